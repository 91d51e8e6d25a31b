/*
 * Searches one mesh for places where edges pass through triangles and turns each hit into linked
 * records for a later split. A search perturbs the snapped positions, collects edge-triangle hits,
 * derives triple points from the segments those hits left, and starts over with empty pools if a
 * predicate counted a degeneracy. The `aux` pointers tie it together: a vertex's leads to its
 * working position, a triangle's to its problem record. The constructor must therefore run before
 * any position is read, and a reset must precede each new attempt. Detection alone uses the same
 * pair walk but makes no records.
 */
#include "kerf/isct/isctproblem.h"

#include "kerf/accel/aabvh.h"
#include "kerf/box3.h"
#include "kerf/isct/predicates.h"
#include "kerf/quantization.h"
#include "kerf/random.h"
#include "kerf/report.h"

#include <cmath>
#include <iostream>

namespace OrvikKerf {

namespace {

// The test-only switch of the perturbation.
bool perturbationOn = true;

Box3 boxOfPoints(const Vec3<double>& a, const Vec3<double>& b) {
    return Box3(componentMin(a, b), componentMax(a, b));
}

Box3 boxOfPoints(const Vec3<double>& a, const Vec3<double>& b, const Vec3<double>& c) {
    return Box3(componentMin(componentMin(a, b), c), componentMax(componentMax(a, b), c));
}

// One perturbation offset in grid steps: an integer in [-amplitude, amplitude].
double offsetSteps(std::int32_t amplitude) {
    // Returns before drawing, so the random generator does not advance while the switch is off.
    if (!perturbationOn) {
        return 0.0;
    }
    const double a = static_cast<double>(amplitude);
    // Truncation goes towards zero: 15.7 gives 15 and -15.7 gives -15. Everything strictly between
    // -1 and 1 gives 0, so zero comes from a range twice as wide as that of any other step.
    return std::trunc(randomInRange(-a, a));
}

} // namespace

std::int32_t IsctProblem::perturbationSteps(std::uint32_t attempt) {
    std::int32_t steps = 16;
    // Attempt 1 skips the loop and keeps 16; attempt 3 multiplies twice, 16 to 64 to 256; attempt
    // 5 reaches 4096, where the second condition stops the growth for all later attempts. Attempt
    // 0 also yields 16.
    for (std::uint32_t k = 1; k < attempt && steps < 4096; ++k) {
        steps *= 4;
    }
    return steps;
}

void IsctProblem::setPerturbationForTesting(bool enabled) {
    perturbationOn = enabled;
}

bool IsctProblem::perturbationEnabled() {
    return perturbationOn;
}

IsctProblem::IsctProblem(KerfMesh& target)
    : TopoCache(target), gluePoints(10), triangleProblems(10), isctVertPool(10), origVertPool(10),
      isctEdgePool(10), origEdgePool(10), splitEdgePool(10), genericTriPool(10) {
    // triangleProblemOf takes any non-null `aux` for a finished problem, so the field must be null
    // before the first request.
    trianglePool.forEach([](TopoTri* t) { t->aux = nullptr; });

    double maxMag = 0.0;
    for (const KerfVertex& vertex : mesh->vertices) {
        for (int axis = 0; axis < 3; ++axis) {
            maxMag = std::fmax(maxMag, std::fabs(vertex.position[axis]));
        }
    }
    // The scale has to be set before the quantize calls below, which snap to the grid it defines.
    // A mesh without vertices passes 0.
    setQuantizationScale(maxMag);

    // Slot n holds the n-th vertex of the pool's order (newest first: the last mesh vertex first).
    quantizedCoords.resize(mesh->vertices.size());
    // The vector already has its full size here, because each vertex keeps a raw pointer to its
    // slot. Resizing it later could move the slots and leave those pointers dangling.
    std::uint32_t slot = 0;
    vertexPool.forEach([this, &slot](TopoVert* v) {
        const Vec3<double>& p = mesh->vertices[v->index].position;
        quantizedCoords[slot] = Vec3<double>(quantize(p.x), quantize(p.y), quantize(p.z));
        v->aux = &quantizedCoords[slot];
        ++slot;
    });
    m_unperturbed = quantizedCoords;
}

// Leaves `quantizedCoords` empty and assigns no slot to any vertex, so quantizedPosition and
// whatever builds on it (the pair walk, the edge and triple tests, both newIsctVert overloads)
// must not be used on such a problem. Read positions through searchPosition instead.
IsctProblem::IsctProblem(KerfMesh& target, ExactSplit)
    : TopoCache(target), gluePoints(10), triangleProblems(10), isctVertPool(10), origVertPool(10),
      isctEdgePool(10), origEdgePool(10), splitEdgePool(10), genericTriPool(10), m_exact(true) {
    trianglePool.forEach([](TopoTri* t) { t->aux = nullptr; });
    m_betweenOperands = true;
}

IsctProblem::~IsctProblem() = default;

void IsctProblem::perturbPositions(std::uint32_t attempt) {
    const std::int32_t amplitude = perturbationSteps(attempt);
    const double step = shrink();
    for (std::size_t i = 0; i < quantizedCoords.size(); ++i) {
        // Draws in the order z, y, x. Grid values and whole steps add exactly: both are multiples of
        // the step below 2^31 steps in size.
        const double z = offsetSteps(amplitude);
        const double y = offsetSteps(amplitude);
        const double x = offsetSteps(amplitude);
        // Starting from the unperturbed copy keeps offsets of failed attempts from adding up.
        // Writing in place keeps the vertices' slot pointers valid.
        quantizedCoords[i] = m_unperturbed[i] + Vec3<double>(x * step, y * step, z * step);
    }
}

void IsctProblem::findAllIntersections(bool betweenOperands) {
    m_attemptsMade = 0;
    m_betweenOperands = betweenOperands;
    for (std::uint32_t attempt = 1;; ++attempt) {
        perturbPositions(attempt);
        if (tryFindIntersections()) {
            m_attemptsMade = attempt;
            break;
        }
        // Runs before the limit is checked, so even the last failed attempt leaves empty pools and
        // null triangle `aux` behind when the error is raised. The positions stay as that attempt
        // perturbed them.
        resetProblem();
        if (attempt == MAX_ATTEMPTS) {
            KERF_RAISE("Ran out of tries to perturb the mesh");
        }
    }
    // Segments are made with one end only; they are closed once an attempt has succeeded, when all
    // crossing and triple points are known.
    triangleProblems.forEach([this](TriangleProblem* problem) { problem->closeOpenEdges(*this); });
}

bool IsctProblem::tryFindIntersections() {
    degeneracyCount = 0;

    forEdgeTrianglePairs([this](TopoEdge* e, TopoTri* t) {
        // The skip test comes first so that a pair within one operand never reaches the predicates
        // and cannot fail the attempt by counting a degeneracy.
        if (!skipsPair(e, t) && testEdgeTriangle(e, t)) {
            GluePointMarker* marker = newGluePoint();
            marker->isEdgeTri = true;
            marker->edge = e;
            marker->tris[0] = t;
            IsctVertType* v = triangleProblemOf(t)->addPiercingPoint(*this, e, marker);
            // The crossing concerns t, which is pierced, and every triangle along e, which has the
            // point on its side. With two triangles on e, three problems take part, all for the
            // same marker.
            for (TopoTri* u : e->triangles) {
                triangleProblemOf(u)->addEdgeCrossing(*this, t, e, v);
            }
        }
        // Returning false only prevents queries for later triangles. Records may still be made for
        // the rest of the current query; they are discarded with the attempt.
        return degeneracyCount == 0;
    });
    if (degeneracyCount != 0) {
        return false;
    }

    // Triples whose three pairs all meet, each listed once from its triangle of lowest index.
    struct Triple {
        TopoTri* t0;
        TopoTri* t1;
        TopoTri* t2;
    };
    // Candidates are gathered first, so the walk over the problems and their segment lists is over
    // before addTriplePoint runs.
    std::vector<Triple> candidates;
    triangleProblems.forEach([&candidates](TriangleProblem* problem) {
        TopoTri* t0 = problem->the_tri;
        const std::uint32_t count = problem->isctEdges.size();
        for (std::uint32_t i = 0; i < count; ++i) {
            for (std::uint32_t j = i + 1; j < count; ++j) {
                TopoTri* t1 = problem->isctEdges[i]->otherTri;
                TopoTri* t2 = problem->isctEdges[j]->otherTri;
                // For mutually crossing triangles 3, 5 and 9, problem 3 sees the pair (5, 9) and
                // passes. Problem 5 sees 3 and problem 9 sees 3, so both stop here and the triple
                // is not listed again.
                if (t0->index >= t1->index || t0->index >= t2->index) {
                    continue;
                }
                // Reads `aux` directly because triangleProblemOf could create a problem in the
                // very pool being walked.
                const auto* other = static_cast<const TriangleProblem*>(t1->aux);
                if (other == nullptr) {
                    continue;
                }
                // t0 is known to meet t1 and t2; a segment of t1 keyed by t2 confirms the third
                // pair.
                for (const IsctEdgeType* segment : other->isctEdges) {
                    if (segment->otherTri == t2) {
                        candidates.push_back({t0, t1, t2});
                    }
                }
            }
        }
    });

    for (const Triple& triple : candidates) {
        if (!testTriangleTriple(triple.t0, triple.t1, triple.t2)) {
            continue;
        }
        // Reached only when the triple tests as meeting. A degeneracy counted by a triple that
        // tests as empty does not end the loop, but the final return still fails the attempt.
        if (degeneracyCount != 0) {
            break;
        }
        GluePointMarker* marker = newGluePoint();
        marker->isEdgeTri = false;
        marker->tris = {triple.t0, triple.t1, triple.t2};
        // Each triangle receives the point under the same marker, with the other two as its
        // partners, so the three copies can later become one vertex.
        triangleProblemOf(triple.t0)->addTriplePoint(*this, triple.t1, triple.t2, marker);
        triangleProblemOf(triple.t1)->addTriplePoint(*this, triple.t0, triple.t2, marker);
        triangleProblemOf(triple.t2)->addTriplePoint(*this, triple.t0, triple.t1, marker);
    }
    return degeneracyCount == 0;
}

void IsctProblem::resetProblem() {
    // Must come before the pools are emptied: it reads the problems to find their triangles, and a
    // stale `aux` would make triangleProblemOf return a destroyed problem. Vertex `aux` stays,
    // since the position slots are reused.
    triangleProblems.forEach([](TriangleProblem* problem) { problem->the_tri->aux = nullptr; });
    gluePoints.clear();
    triangleProblems.clear();
    isctVertPool.clear();
    origVertPool.clear();
    isctEdgePool.clear();
    origEdgePool.clear();
    splitEdgePool.clear();
    genericTriPool.clear();
}

// Tests the positions as they currently stand, which are the unperturbed ones only if
// perturbPositions has not run. Pairs are not filtered by operand, and the walk is cut short at
// the first hit or degeneracy.
bool IsctProblem::hasIntersections() {
    degeneracyCount = 0;
    bool foundIsct = false;
    forEdgeTrianglePairs([this, &foundIsct](TopoEdge* e, TopoTri* t) {
        if (testEdgeTriangle(e, t)) {
            foundIsct = true;
            return false;
        }
        return degeneracyCount == 0;
    });
    if (degeneracyCount != 0 || foundIsct) {
        std::cout << "This self-intersection might be spurious. Degeneracies were detected." << std::endl;
        return true;
    }
    return false;
}

TriangleProblem* IsctProblem::triangleProblemOf(TopoTri* t) {
    if (t->aux != nullptr) {
        return static_cast<TriangleProblem*>(t->aux);
    }
    TriangleProblem* problem = triangleProblems.create();
    // Set before setTriangle, so that a lookup of t during the setup finds this problem and does
    // not make a second one.
    t->aux = problem;
    problem->setTriangle(*this, t);
    return problem;
}

GluePointMarker* IsctProblem::newGluePoint() {
    return gluePoints.create();
}

namespace {

EdgeTriangleInput edgeTriangleInput(const IsctProblem& problem, const TopoEdge* e, const TopoTri* t) {
    EdgeTriangleInput input;
    for (int k = 0; k < 3; ++k) {
        input.tri[k] = problem.quantizedPosition(t->vertices[k]);
    }
    for (int k = 0; k < 2; ++k) {
        input.edge[k] = problem.quantizedPosition(e->vertices[k]);
    }
    return input;
}

TriangleTripleInput triangleTripleInput(const IsctProblem& problem, const TopoTri* t0, const TopoTri* t1,
                                        const TopoTri* t2) {
    TriangleTripleInput input;
    const TopoTri* tris[3] = {t0, t1, t2};
    for (int i = 0; i < 3; ++i) {
        for (int k = 0; k < 3; ++k) {
            input.tri[i][k] = problem.quantizedPosition(tris[i]->vertices[k]);
        }
    }
    return input;
}

} // namespace

IsctVertType* IsctProblem::newIsctVert(TopoEdge* e, TopoTri* t, GluePointMarker* glue) {
    IsctVertType* v = isctVertPool.create();
    // Computed from the current perturbed positions, so the copy belongs to the attempt that made
    // it.
    v->position = edgeTrianglePoint(edgeTriangleInput(*this, e, t));
    v->glue = glue;
    glue->copies.pushBack(v);
    return v;
}

IsctVertType* IsctProblem::newIsctVert(TopoTri* t0, TopoTri* t1, TopoTri* t2, GluePointMarker* glue) {
    IsctVertType* v = isctVertPool.create();
    v->position = triangleTriplePoint(triangleTripleInput(*this, t0, t1, t2));
    v->glue = glue;
    glue->copies.pushBack(v);
    return v;
}

IsctVertType* IsctProblem::copyIsctVert(IsctVertType* v) {
    IsctVertType* copy = isctVertPool.create();
    // Takes over the stored doubles without recomputing, so both copies agree bit for bit.
    copy->position = v->position;
    copy->glue = v->glue;
    copy->glue->copies.pushBack(copy);
    return copy;
}

IsctEdgeType* IsctProblem::newIsctEdge(IsctVertType* v, TopoTri* key) {
    IsctEdgeType* segment = isctEdgePool.create();
    segment->onBoundary = false;
    // The null second end marks the segment as open. Only v lists it so far.
    segment->ends = {v, nullptr};
    segment->otherTri = key;
    v->edges.pushBack(segment);
    return segment;
}

OrigVertType* IsctProblem::newOrigVert(TopoVert* v) {
    OrigVertType* corner = origVertPool.create();
    corner->meshVertex = v;
    // Goes through searchPosition so that corners work in both modes: snapped coordinates in the
    // perturbed search, the mesh's own in the exact split.
    corner->position = searchPosition(v);
    corner->onBoundary = true;
    return corner;
}

OrigEdgeType* IsctProblem::newOrigEdge(TopoEdge* e, OrigVertType* a, OrigVertType* b) {
    OrigEdgeType* side = origEdgePool.create();
    side->meshEdge = e;
    side->onBoundary = true;
    side->ends = {a, b};
    // Both ends list the side, so removing it means unlinking it from both.
    a->edges.pushBack(side);
    b->edges.pushBack(side);
    return side;
}

void IsctProblem::forEdgeTrianglePairs(const std::function<bool(TopoEdge*, TopoTri*)>& callback) {
    std::vector<GeomBlob<TopoEdge*>> edgeGeoms;
    edgePool.forEach([this, &edgeGeoms](TopoEdge* e) {
        const Box3 box = boxOfPoints(quantizedPosition(e->vertices[0]), quantizedPosition(e->vertices[1]));
        edgeGeoms.push_back({box, (box.low + box.high) / 2.0, e});
    });
    if (edgeGeoms.empty()) {
        return; // no triangles, no candidates
    }
    // Built anew on each call because every attempt moves the boxes.
    const AABVH<TopoEdge*> edgeBVH(edgeGeoms);

    bool aborted = false;
    trianglePool.forEach([&](TopoTri* t) {
        // The pool walk itself is not stopped; the flag turns its remaining visits into no-ops.
        if (aborted) {
            return;
        }
        const Box3 box = boxOfPoints(quantizedPosition(t->vertices[0]), quantizedPosition(t->vertices[1]),
                                     quantizedPosition(t->vertices[2]));
        edgeBVH.visitOverlapping(box, [&](TopoEdge* e) {
            if (!callback(e, t)) {
                aborted = true;
            }
        });
    });
}

bool IsctProblem::testEdgeTriangle(TopoEdge* e, TopoTri* t) {
    const Box3 edgeBox = boxOfPoints(quantizedPosition(e->vertices[0]), quantizedPosition(e->vertices[1]));
    const Box3 triBox = boxOfPoints(quantizedPosition(t->vertices[0]), quantizedPosition(t->vertices[1]),
                                    quantizedPosition(t->vertices[2]));
    if (!boxesOverlap(edgeBox, triBox)) {
        return false;
    }
    // An edge and a triangle with a common vertex touch there however the positions are perturbed.
    // They must be rejected before the exact predicate, since no retry could separate them. This
    // also covers a triangle's own edges, which the tree does report.
    if (hasCommonVertex(e, t)) {
        return false;
    }
    return !edgeTriangleEmpty(edgeTriangleInput(*this, e, t));
}

bool IsctProblem::testTriangleTriple(TopoTri* t0, TopoTri* t1, TopoTri* t2) {
    const TopoVert* common = commonVertex(t0, t1);
    if (common != nullptr &&
        (common == t2->vertices[0] || common == t2->vertices[1] || common == t2->vertices[2])) {
        return false;
    }
    return !triangleTripleEmpty(triangleTripleInput(*this, t0, t1, t2));
}

std::uint8_t IsctProblem::operandOf(const TopoTri* t) const {
    return mesh->triangles[t->index].triangleData.boolFlags & 1u;
}

// Needs an edge with at least one triangle, and speaks for the whole edge only if all its
// triangles carry the same bit.
std::uint8_t IsctProblem::operandOf(const TopoEdge* e) const {
    return operandOf(e->triangles[0]);
}

// With the operand filter on, bits 0 and 0 are skipped while 0 and 1 are tested. With it off, no
// pair is skipped.
bool IsctProblem::skipsPair(const TopoEdge* e, const TopoTri* t) const {
    return m_betweenOperands && operandOf(e) == operandOf(t);
}

// The reference points into `quantizedCoords`, so its value changes with the next
// perturbPositions.
const Vec3<double>& IsctProblem::quantizedPosition(const TopoVert* v) const {
    return *static_cast<const Vec3<double>*>(v->aux);
}

Vec3<double> IsctProblem::searchPosition(const TopoVert* v) const {
    return m_exact ? mesh->vertices[v->index].position : quantizedPosition(v);
}

// Compares topology records, not coordinates: two separate vertices at the same position do not
// count as common.
TopoVert* commonVertex(const TopoTri* t, const TopoTri* u) {
    for (TopoVert* v : t->vertices) {
        if (v == u->vertices[0] || v == u->vertices[1] || v == u->vertices[2]) {
            return v;
        }
    }
    return nullptr;
}

bool hasCommonVertex(const TopoEdge* e, const TopoTri* t) {
    for (const TopoVert* end : e->vertices) {
        if (end == t->vertices[0] || end == t->vertices[1] || end == t->vertices[2]) {
            return true;
        }
    }
    return false;
}

template <class V, class T>
bool Mesh<V, T>::hasSelfIntersections() {
    // Constructing the problem also resets the process-wide quantization scale to suit this mesh.
    IsctProblem problem(*this);
    return problem.hasIntersections();
}

// The member template is defined in this source file, so other translation units can link to it
// only through this explicit instantiation.
template bool Mesh<KerfVertex, KerfTriangle>::hasSelfIntersections();

} // namespace OrvikKerf
