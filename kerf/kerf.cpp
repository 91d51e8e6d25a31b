#include "kerf/kerf.h"

#include "kerf/isct/crossings.h"
#include "kerf/mesh/boolproblem.h"
#include "kerf/random.h"
#include "kerf/report.h"

#include <cmath>
#include <cstddef>
#include <limits>
#include <optional>
#include <sstream>
#include <string>
#include <utility>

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

void loadKerfMesh(const KerfSurfaceMesh& record, KerfMesh& mesh) {
    if (record.triangle_count == 0 || record.vertex_count == 0) {
        reportError(KERF_SOURCE, EMPTY_INPUT_LINE, "empty mesh input to Kerf routine.");
        mesh = KerfMesh();
        return;
    }
    // From here on the target is emptied before any refusal, as after the empty report.
    if (record.triangle_indices == nullptr) {
        mesh = KerfMesh();
        refuse(__LINE__, "mesh input to Kerf routine has no triangle index array for its " +
                             std::to_string(record.triangle_count) + " triangles.");
    }
    if (record.vertex_coords == nullptr) {
        mesh = KerfMesh();
        refuse(__LINE__, "mesh input to Kerf routine has no coordinate array for its " +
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
        refuse(OUT_OF_RANGE_LINE, "mesh input to Kerf routine has an out of range reference to a vertex.");
    }
    if (repeated != triangleCount) {
        mesh = KerfMesh();
        refuse(__LINE__, "mesh input to Kerf routine has a triangle with a repeated vertex: " +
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
                refuse(__LINE__, text.str());
            }
        }
        // Plain copies of doubles keep every bit of a finite value (-0.0 and subnormals included).
        flat.vertices[v].position = Vec3<double>(source[0], source[1], source[2]);
    }

    mesh = KerfMesh(flat);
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

// Six times the volume the triangles enclose (positive for an outward closed surface).
double sixTimesVolume(const KerfMesh& mesh) {
    double sum = 0.0;
    for (const KerfMesh::Tri& tri : mesh.triangles) {
        sum += determinant(mesh.vertices[tri.corners[0]].position, mesh.vertices[tri.corners[1]].position,
                           mesh.vertices[tri.corners[2]].position);
    }
    return sum;
}

// Refuses an operand of a boolean that is not empty and not a closed surface enclosing a positive
// volume.
void requireSolidOperand(const KerfMesh& mesh, const char* function, const char* which) {
    if (mesh.triangles.empty()) {
        return;
    }
    if (!mesh.isClosedSurface()) {
        raiseError(KERF_SOURCE, __LINE__,
                   std::string(function) + "() was given a non-closed mesh as its " + which + " operand.");
    }
    if (!(sixTimesVolume(mesh) > 0.0)) {
        raiseError(KERF_SOURCE, __LINE__,
                   std::string(function) +
                       "() was given a mesh that encloses no positive volume (inward or " + "flat) as its " +
                       which + " operand.");
    }
}

std::string pointText(const Vec3<double>& p) {
    std::ostringstream text;
    text.precision(17);
    text << "(" << p.x << ", " << p.y << ", " << p.z << ")";
    return text.str();
}

// Refuses a result of a boolean that is not a closed manifold surface or crosses itself (the
// engine's exact crossing search): a mesher could not fill it.
void requireSoundResult(const KerfMesh& mesh, const char* function) {
    if (const auto edge = findUnpairedEdge(mesh)) {
        raiseError(KERF_SOURCE, __LINE__,
                   std::string(function) + "() made a result that is not a closed manifold surface at " +
                       pointText(*edge));
    }
    // Triangles the split left whole are input triangles: two of one operand do not cross, and two of
    // different operands met nowhere (or the split would have cut them) but in shared vertices.
    CrossingSearch search;
    search.examined.resize(mesh.triangles.size());
    for (std::size_t t = 0; t < mesh.triangles.size(); ++t) {
        search.examined[t] = mesh.triangles[t].triangleData.madeBySplit;
    }
    if (const auto crossing = findCrossing(mesh, search)) {
        raiseError(KERF_SOURCE, __LINE__,
                   std::string(function) + "() made a result that crosses itself at " +
                       pointText(crossing->point));
    }
}

// Loads both operands of a boolean and refuses what is not a solid.
void loadOperands(const char* function, const KerfSurfaceMesh& a, const KerfSurfaceMesh& b, KerfMesh& first,
                  KerfMesh& second) {
    loadKerfMesh(a, first);
    loadKerfMesh(b, second);
    requireSolidOperand(first, function, "first");
    requireSolidOperand(second, function, "second");
}

// The single-result booleans: load, run the operation on the first mesh, store it.
void runBoolean(const char* function, void (KerfMesh::*operation)(KerfMesh&), const KerfSurfaceMesh& a,
                const KerfSurfaceMesh& b, KerfSurfaceMesh& result) {
    seedRandom();
    KerfMesh first;
    KerfMesh second;
    loadOperands(function, a, b, first, second);
    (first.*operation)(second);
    requireSoundResult(first, function);
    storeKerfMesh(first, result);
}

} // namespace

bool isSolid(KerfSurfaceMesh record) {
    seedRandom();
    KerfMesh mesh;
    loadKerfMesh(record, mesh);
    if (mesh.triangles.empty()) {
        return false;
    }
    bool solid = true;
    if (mesh.hasSelfIntersections()) {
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
    loadOperands("booleanDifferencePair", a, b, first, second);
    first.differencePairWith(second);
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
    loadKerfMesh(a, first);
    loadKerfMesh(b, second);
    // Inputs that do not cross themselves (and have no triangle without area) are split exactly where
    // they meet each other; otherwise every crossing is searched on the perturbed positions.
    const bool exactly = !findCrossing(first).has_value() && !findCrossing(second).has_value();
    for (auto& tri : second.triangles) {
        tri.triangleData.boolFlags = 1;
    }
    first.appendDisjoint(second);
    first.splitAtIntersections(exactly);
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
    storeKerfMesh(first, result);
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
