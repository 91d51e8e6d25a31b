#include "kerf/kerf.h"

#include "kerf/isct/crossings.h"
#include "kerf/isct/trianglecontact.h"
#include "kerf/mesh/boolproblem.h"
#include "kerf/random.h"
#include "kerf/report.h"
#include "kerf/surfacecheck.h"

#include <cmath>
#include <cstddef>
#include <limits>
#include <optional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace OrvikKerf {

namespace {

// Lines under which the record's two long-standing reports are known.
constexpr int EMPTY_INPUT_LINE = 120;
constexpr int OUT_OF_RANGE_LINE = 139;
// Lines under which the two reports of isSolid are known.
constexpr int SELF_INTERSECTING_LINE = 188;
constexpr int NOT_CLOSED_LINE = 193;

[[noreturn]] void refuse(int line, const std::string& message) {
    raiseError(KERF_SOURCE, line, message);
}

std::string triangleText(std::size_t t, const std::uint32_t* corners) {
    std::ostringstream text;
    text << "triangle " << t << " (" << corners[0] << ", " << corners[1] << ", " << corners[2] << ")";
    return text.str();
}

} // namespace

void releaseKerfSurfaceMesh(KerfSurfaceMesh& record) {
    delete[] record.triangle_indices;
    delete[] record.vertex_coords;
    record.triangle_indices = nullptr;
    record.vertex_coords = nullptr;
    record.triangle_count = 0;
    record.vertex_count = 0;
}

namespace {

// loadKerfMesh with `context` put before the text of every refusal (the empty record's report stays
// as it is): an entry function names itself and the operand there.
void loadRecord(const KerfSurfaceMesh& record, KerfMesh& mesh, const std::string& context) {
    if (record.triangle_count == 0 || record.vertex_count == 0) {
        reportError(KERF_SOURCE, EMPTY_INPUT_LINE, "empty mesh input to Kerf routine.");
        mesh = KerfMesh();
        return;
    }
    // From here on the target is emptied before any refusal, as after the empty report.
    if (record.triangle_indices == nullptr) {
        mesh = KerfMesh();
        refuse(__LINE__, context + "mesh input to Kerf routine has no triangle index array for its " +
                             std::to_string(record.triangle_count) + " triangles.");
    }
    if (record.vertex_coords == nullptr) {
        mesh = KerfMesh();
        refuse(__LINE__, context + "mesh input to Kerf routine has no coordinate array for its " +
                             std::to_string(record.vertex_count) + " vertices.");
    }

    const std::size_t triangleCount = record.triangle_count;
    const std::size_t vertexCount = record.vertex_count;
    FlatKerfMesh flat;
    flat.vertices.resize(vertexCount);
    flat.triangles.resize(triangleCount);

    std::uint32_t largest = 0;
    std::size_t repeated = triangleCount; // the first triangle with two equal indices, if any
    for (std::size_t t = 0; t < triangleCount; ++t) {
        const std::uint32_t* source = record.triangle_indices + 3 * t;
        auto& corners = flat.triangles[t].corners;
        for (int k = 0; k < 3; ++k) {
            corners[k] = source[k];
            if (corners[k] > largest) {
                largest = corners[k];
            }
        }
        if (repeated == triangleCount &&
            (corners[0] == corners[1] || corners[1] == corners[2] || corners[0] == corners[2])) {
            repeated = t;
        }
    }
    if (largest >= record.vertex_count) {
        mesh = KerfMesh();
        refuse(OUT_OF_RANGE_LINE,
               context + "mesh input to Kerf routine has an out of range reference to a vertex.");
    }
    if (repeated != triangleCount) {
        mesh = KerfMesh();
        refuse(__LINE__, context + "mesh input to Kerf routine has a triangle with a repeated vertex: " +
                             triangleText(repeated, record.triangle_indices + 3 * repeated) + ".");
    }

    for (std::size_t v = 0; v < vertexCount; ++v) {
        const double* source = record.vertex_coords + 3 * v;
        for (int k = 0; k < 3; ++k) {
            if (!std::isfinite(source[k])) {
                std::ostringstream text;
                text << "mesh input to Kerf routine has a coordinate that is not finite: vertex " << v << ", "
                     << "xyz"[k] << " = " << source[k] << ".";
                mesh = KerfMesh();
                refuse(__LINE__, context + text.str());
            }
        }
        // Plain copies of doubles keep every bit of a finite value (-0.0 and subnormals included).
        flat.vertices[v].position = Vec3<double>(source[0], source[1], source[2]);
    }

    mesh = KerfMesh(flat);
}

// The context of the refusals of an entry function's load: "booleanUnion() was given a record it
// cannot load as its second operand: ", or without the operand for a function of one record.
std::string loadContext(const char* function, const char* which) {
    return std::string(function) + "() was given a record it cannot load" +
           (which != nullptr ? std::string(" as its ") + which + " operand" : std::string()) + ": ";
}

} // namespace

void loadKerfMesh(const KerfSurfaceMesh& record, KerfMesh& mesh) {
    loadRecord(record, mesh, "");
}

void storeKerfMesh(const KerfMesh& mesh, KerfSurfaceMesh& record) {
    const FlatKerfMesh flat = mesh.flatCopy();
    constexpr std::size_t LIMIT = std::numeric_limits<std::uint32_t>::max();
    if (flat.triangles.size() > LIMIT || flat.vertices.size() > LIMIT) {
        refuse(__LINE__,
               "mesh output of Kerf routine has more triangles or vertices than its record can count.");
    }
    const std::size_t triangleCount = flat.triangles.size();
    const std::size_t vertexCount = flat.vertices.size();
    std::uint32_t* indices = new std::uint32_t[3 * triangleCount];
    double* coords = nullptr;
    try {
        coords = new double[3 * vertexCount];
    } catch (...) {
        delete[] indices;
        throw;
    }
    for (std::size_t t = 0; t < triangleCount; ++t) {
        for (int k = 0; k < 3; ++k) {
            indices[3 * t + k] = flat.triangles[t].corners[k];
        }
    }
    for (std::size_t v = 0; v < vertexCount; ++v) {
        const Vec3<double>& p = flat.vertices[v].position;
        coords[3 * v] = p.x;
        coords[3 * v + 1] = p.y;
        coords[3 * v + 2] = p.z;
    }
    record.triangle_count = static_cast<std::uint32_t>(triangleCount);
    record.vertex_count = static_cast<std::uint32_t>(vertexCount);
    record.triangle_indices = indices;
    record.vertex_coords = coords;
}

namespace {

// What an entry function demands of its operands beyond a loadable record.
enum class OperandDemand {
    Surface, // a manifold surface that does not touch itself
    Solid,   // and closed, enclosing a positive volume
};

// What is wrong with an operand, as a plain value: the first of its faults in the order below.
struct OperandVerdict {
    enum class Problem {
        None,
        NotManifold, // a face listed twice, an edge used by more than two triangles, a pinched vertex
        NotClosed,
        NoVolume, // inward or flat
        SelfContact,
        WrongWayShell, // a shell facing the wrong way for its place among the others
    };
    Problem problem = Problem::None;
    SurfaceFault fault; // for NotManifold, SelfContact and WrongWayShell
};

// The operand's verdict: for a Surface, manifold and not touching itself; for a Solid also closed,
// enclosing a positive volume and every shell facing the way its place demands (outward, or inward
// inside an odd number of others). The signs and the nesting are decided exactly. An empty operand is
// fine. Pure: no report, no engine state.
OperandVerdict checkOperand(const KerfMesh& mesh, OperandDemand demand) {
    using Problem = OperandVerdict::Problem;
    if (mesh.triangles.empty()) {
        return {};
    }
    const SurfaceCheck check(mesh);
    if (const std::optional<SurfaceFault> fault = check.nonManifoldFault()) {
        return {Problem::NotManifold, *fault};
    }
    if (demand == OperandDemand::Solid) {
        if (!check.closed()) {
            return {Problem::NotClosed, {}};
        }
        if (check.volumeSign() <= 0) {
            return {Problem::NoVolume, {}};
        }
    }
    if (const std::optional<SurfaceFault> fault = check.selfContact()) {
        return {Problem::SelfContact, *fault};
    }
    if (demand == OperandDemand::Solid) {
        if (const std::optional<SurfaceFault> fault = check.shellFault()) {
            return {Problem::WrongWayShell, *fault};
        }
    }
    return {};
}

// The refusal's message for a verdict other than None.
std::string refusalText(const OperandVerdict& verdict, const char* function, const char* which) {
    using Problem = OperandVerdict::Problem;
    const std::string given = std::string(function) + "() was given ";
    const std::string operand = std::string(" as its ") + which + " operand";
    const std::string where = faultText(verdict.fault) + " at " + pointText(verdict.fault.point) + ".";
    switch (verdict.problem) {
    case Problem::NotManifold:
        return given + "a mesh that is not a manifold surface" + operand + ": " + where;
    case Problem::NotClosed:
        return given + "a non-closed mesh" + operand + ".";
    case Problem::NoVolume:
        return given + "a mesh that encloses no positive volume (inward or flat)" + operand + ".";
    case Problem::SelfContact:
        return given + "a mesh that crosses itself" + operand + ": " + where;
    case Problem::WrongWayShell:
        return given + "a mesh with a shell facing the wrong way" + operand + ": " + where;
    case Problem::None:
        break;
    }
    return "";
}

// The first fault of a result of a boolean (an edge not run once each way, then a crossing by the
// engine's exact crossing search: a mesher could not fill it): the line its report carries and its
// text; nothing for a sound result. With `manifold` false (the symmetric difference, whose two parts
// meet along the curves where the operands cross) a closed surface that meets itself along edges is
// sound.
std::optional<std::pair<int, std::string>> resultFault(const KerfMesh& mesh, const char* function,
                                                       bool manifold = true) {
    if (const auto edge = findUnpairedEdge(mesh, manifold)) {
        return std::pair<int, std::string>{
            __LINE__, std::string(function) + "() made a result that is not a closed " +
                          (manifold ? "manifold " : "") + "surface at " + pointText(*edge)};
    }
    // Triangles the split left whole are input triangles: two of one operand do not cross, and two of
    // different operands met nowhere (or the split would have cut them) but in shared vertices.
    CrossingSearch search;
    search.examined.resize(mesh.triangles.size());
    for (std::size_t t = 0; t < mesh.triangles.size(); ++t) {
        search.examined[t] = mesh.triangles[t].triangleData.madeBySplit;
    }
    if (const auto crossing = findCrossing(mesh, search)) {
        return std::pair<int, std::string>{__LINE__, std::string(function) +
                                                         "() made a result that crosses itself at " +
                                                         pointText(crossing->point)};
    }
    return std::nullopt;
}

// Refuses a result with a fault (resultFault).
void requireSoundResult(const KerfMesh& mesh, const char* function, bool manifold = true) {
    if (const auto fault = resultFault(mesh, function, manifold)) {
        raiseError(KERF_SOURCE, fault->first, fault->second);
    }
}

// Loads both operands of an entry function and drops the vertices no triangle uses (they neither set
// the quantization grid nor enter the search). Returns the kept vertices' indices in each record.
std::pair<std::vector<std::uint32_t>, std::vector<std::uint32_t>>
loadUsedVertices(const char* function, const KerfSurfaceMesh& a, const KerfSurfaceMesh& b, KerfMesh& first,
                 KerfMesh& second) {
    loadRecord(a, first, loadContext(function, "first"));
    loadRecord(b, second, loadContext(function, "second"));
    std::vector<std::uint32_t> keptFirst = dropUnusedVertices(first);
    std::vector<std::uint32_t> keptSecond = dropUnusedVertices(second);
    return {std::move(keptFirst), std::move(keptSecond)};
}

// loadUsedVertices, then refuses what the function cannot take (the first operand's fault first).
std::pair<std::vector<std::uint32_t>, std::vector<std::uint32_t>>
loadOperands(const char* function, OperandDemand demand, const KerfSurfaceMesh& a, const KerfSurfaceMesh& b,
             KerfMesh& first, KerfMesh& second) {
    auto kept = loadUsedVertices(function, a, b, first, second);
    const OperandVerdict firstVerdict = checkOperand(first, demand);
    const OperandVerdict secondVerdict = checkOperand(second, demand);
    if (firstVerdict.problem != OperandVerdict::Problem::None) {
        refuse(__LINE__, refusalText(firstVerdict, function, "first"));
    }
    if (secondVerdict.problem != OperandVerdict::Problem::None) {
        refuse(__LINE__, refusalText(secondVerdict, function, "second"));
    }
    return kept;
}

// The single-result booleans: load, run the operation on the first mesh, store it.
void runBoolean(const char* function, void (KerfMesh::*operation)(KerfMesh&, SplitRounding),
                const KerfSurfaceMesh& a, const KerfSurfaceMesh& b, KerfSurfaceMesh& result) {
    const bool manifold = operation != &KerfMesh::xorWith;
    seedRandom();
    KerfMesh first;
    KerfMesh second;
    loadOperands(function, OperandDemand::Solid, a, b, first, second);
    // The split rounds its new points to the nearest doubles; only where the result shows a fault is
    // the operation run again with the split mending the crossings its rounding made (its search of
    // every piece costs about as much as the result's check, and most operations need no mend).
    (first.*operation)(second, SplitRounding::Nearest);
    if (resultFault(first, function, manifold)) {
        // The operands as loaded again (already checked; the operation emptied the second and changed
        // the first).
        seedRandom();
        loadUsedVertices(function, a, b, first, second);
        (first.*operation)(second, SplitRounding::MendCrossings);
        requireSoundResult(first, function, manifold);
    }
    storeKerfMesh(first, result);
}

} // namespace

bool isSolid(KerfSurfaceMesh record) {
    seedRandom();
    KerfMesh mesh;
    loadRecord(record, mesh, loadContext("isSolid", nullptr));
    if (mesh.triangles.empty()) {
        return false;
    }
    dropUnusedVertices(mesh);
    const SurfaceCheck check(mesh);
    bool solid = true;
    if (const std::optional<SurfaceFault> fault = check.nonManifoldFault()) {
        reportError(KERF_SOURCE, __LINE__,
                    "isSolid() was given a mesh that is not a manifold surface: " + faultText(*fault) +
                        " at " + pointText(fault->point));
        solid = false;
    }
    if (check.selfContact()) {
        reportError(KERF_SOURCE, SELF_INTERSECTING_LINE, "isSolid() was given a self-intersecting mesh");
        solid = false;
    }
    if (!mesh.isClosedSurface()) {
        reportError(KERF_SOURCE, NOT_CLOSED_LINE, "isSolid() was given a non-closed mesh");
        solid = false;
    }
    return solid;
}

void booleanUnion(KerfSurfaceMesh a, KerfSurfaceMesh b, KerfSurfaceMesh& result) {
    runBoolean("booleanUnion", &KerfMesh::unionWith, a, b, result);
}

void booleanDifference(KerfSurfaceMesh a, KerfSurfaceMesh b, KerfSurfaceMesh& result) {
    runBoolean("booleanDifference", &KerfMesh::differenceWith, a, b, result);
}

void booleanIntersection(KerfSurfaceMesh a, KerfSurfaceMesh b, KerfSurfaceMesh& result) {
    runBoolean("booleanIntersection", &KerfMesh::intersectionWith, a, b, result);
}

void booleanSymmetricDifference(KerfSurfaceMesh a, KerfSurfaceMesh b, KerfSurfaceMesh& result) {
    runBoolean("booleanSymmetricDifference", &KerfMesh::xorWith, a, b, result);
}

void booleanDifferencePair(KerfSurfaceMesh a, KerfSurfaceMesh b, KerfSurfaceMesh& resultA,
                           KerfSurfaceMesh& resultB) {
    seedRandom();
    KerfMesh first;
    KerfMesh second;
    loadOperands("booleanDifferencePair", OperandDemand::Solid, a, b, first, second);
    // Unlike runBoolean, the split always mends the crossings its rounding made: the two results go to
    // meshers as they are, and where the nearest doubles alone leave sound results, they may still leave
    // needles in thin pieces the mend would have rounded apart (two woven cells of the overlap removal's
    // tests were left needles it could not mend).
    first.differencePairWith(second, SplitRounding::MendCrossings);
    requireSoundResult(first, "booleanDifferencePair");
    requireSoundResult(second, "booleanDifferencePair");
    // Both records are filled or neither: the second store may fail only for want of memory.
    OwnedKerfRecord stored;
    storeKerfMesh(first, stored.get());
    storeKerfMesh(second, resultB);
    resultA = stored.release();
}

void resolveMeshIntersections(KerfSurfaceMesh a, KerfSurfaceMesh b, KerfSurfaceMesh& result) {
    seedRandom();
    KerfMesh first;
    KerfMesh second;
    const auto [keptFirst, keptSecond] =
        loadOperands("resolveMeshIntersections", OperandDemand::Surface, a, b, first, second);
    // The inputs do not touch themselves (refused above); without a triangle without area they are
    // split exactly where they meet each other, else every crossing is searched on the perturbed
    // positions.
    bool exactly = true;
    for (const KerfMesh* mesh : {&first, &second}) {
        for (const KerfMesh::Tri& tri : mesh->triangles) {
            const auto& c = tri.corners;
            exactly = exactly && hasArea({mesh->vertices[c[0]].position, mesh->vertices[c[1]].position,
                                          mesh->vertices[c[2]].position});
        }
    }
    for (auto& tri : second.triangles) {
        tri.triangleData.boolFlags = 1;
    }
    const std::size_t keptCount = keptFirst.size() + keptSecond.size();
    first.appendDisjoint(second);
    std::vector<std::uint32_t> vertexMap;
    first.splitAtIntersections(exactly, &vertexMap);
    // Where the inputs overlap in a plane they keep their coincident pieces, each its own.
    CrossingSearch search;
    search.coincidentOperandsAllowed = true;
    search.examined.resize(first.triangles.size());
    for (std::size_t t = 0; t < first.triangles.size(); ++t) {
        search.examined[t] = first.triangles[t].triangleData.madeBySplit;
    }
    if (const auto crossing = findCrossing(first, search)) {
        raiseError(KERF_SOURCE, __LINE__,
                   "resolveMeshIntersections() made a result that crosses itself at " +
                       pointText(crossing->point));
    }
    // Back to the records' numbering: a's vertices, b's vertices (the unused ones, and those the split
    // took as a's, in their places), then the vertices the split made.
    KerfMesh full;
    const std::size_t countA = a.triangle_count == 0 || a.vertex_count == 0 ? 0 : a.vertex_count;
    const std::size_t countB = b.triangle_count == 0 || b.vertex_count == 0 ? 0 : b.vertex_count;
    full.vertices.resize(countA + countB);
    for (std::size_t v = 0; v < countA; ++v) {
        full.vertices[v].position =
            Vec3<double>(a.vertex_coords[3 * v], a.vertex_coords[3 * v + 1], a.vertex_coords[3 * v + 2]);
    }
    for (std::size_t v = 0; v < countB; ++v) {
        full.vertices[countA + v].position =
            Vec3<double>(b.vertex_coords[3 * v], b.vertex_coords[3 * v + 1], b.vertex_coords[3 * v + 2]);
    }
    std::vector<std::uint32_t> index(first.vertices.size(), INVALID_INDEX);
    for (std::size_t v = 0; v < keptCount; ++v) {
        std::uint32_t& slot = index[vertexMap[v]];
        if (slot == INVALID_INDEX) { // a's vertex before a vertex of b taken as it
            slot = v < keptFirst.size()
                       ? keptFirst[v]
                       : static_cast<std::uint32_t>(countA + keptSecond[v - keptFirst.size()]);
        }
    }
    for (std::size_t v = 0; v < first.vertices.size(); ++v) {
        if (index[v] == INVALID_INDEX) {
            index[v] = static_cast<std::uint32_t>(full.vertices.size());
            full.vertices.push_back(first.vertices[v]);
        }
    }
    full.triangles = std::move(first.triangles);
    for (KerfMesh::Tri& tri : full.triangles) {
        for (std::uint32_t& corner : tri.corners) {
            corner = index[corner];
        }
    }
    storeKerfMesh(full, result);
}

OwnedKerfRecord::~OwnedKerfRecord() {
    releaseKerfSurfaceMesh(m_record);
}

OwnedKerfRecord::OwnedKerfRecord(OwnedKerfRecord&& other) noexcept : m_record(other.release()) {}

OwnedKerfRecord& OwnedKerfRecord::operator=(OwnedKerfRecord&& other) noexcept {
    if (this != &other) {
        releaseKerfSurfaceMesh(m_record);
        m_record = other.release();
    }
    return *this;
}

KerfSurfaceMesh OwnedKerfRecord::release() noexcept {
    return std::exchange(m_record, KerfSurfaceMesh{});
}

} // namespace OrvikKerf
