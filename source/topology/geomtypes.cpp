#include "source/topology/internal/geomtypes.h"

#include "common/utility/orvikexception.h"

#include <algorithm>
#include <array>
#include <numeric>
#include <optional>
#include <span>

namespace OrvikMesh {

namespace {

constexpr GeomType kNoType{};
constexpr FaceGeomType kNoFace{};

// ---- Element types ------------------------------------------------------------------------------
// One row per code. `linearized` is the type itself for a linear type, the linear partner for a
// quadratic one and 0 for POLYGON; is_linear, get_linearized_type and the quadratic partner all read
// it. `keyed` says whether get_type_from_dim_and_num_nodes produces the type from its dimension and
// node count: the two-sided elements and Q3D4N/Q3D8N share their pair with another type and are
// never produced.
struct TypeRow {
    GeomType type;
    int numNodes;
    int dimension;
    GeomType linearized;
    bool keyed;
};

// clang-format off
constexpr TypeRow kTypes[] = {
    // type    nodes dim  linearized keyed
    {POLYGON,   0,   2,   kNoType,   false},
    {L1D2N,     2,   1,   L1D2N,     true},
    {L1D3N,     3,   1,   L1D2N,     true},
    {T2D3N,     3,   2,   T2D3N,     true},
    {Q2D4N,     4,   2,   Q2D4N,     true},
    {C2D4N,     4,   2,   C2D4N,     false},
    {T2D6N,     6,   2,   T2D3N,     true},
    {Q2D8N,     8,   2,   Q2D4N,     true},
    {C2D6N,     6,   2,   C2D4N,     false},
    {T3D4N,     4,   3,   T3D4N,     true},
    {W3D6N,     6,   3,   W3D6N,     true},
    {H3D8N,     8,   3,   H3D8N,     true},
    {P3D5N,     5,   3,   P3D5N,     true},
    {Q3D4N,     4,   3,   Q3D4N,     false},
    {C3D8N,     8,   3,   C3D8N,     false},
    {T3D10N,   10,   3,   T3D4N,     true},
    {W3D15N,   15,   3,   W3D6N,     true},
    {H3D20N,   20,   3,   H3D8N,     true},
    {P3D13N,   13,   3,   P3D5N,     true},
    {Q3D8N,     8,   3,   Q3D4N,     false},
    {C3D16N,   16,   3,   C3D8N,     true},
};
// clang-format on

const TypeRow* find_type(GeomType type) {
    for (const auto& row : kTypes) {
        if (row.type == type) {
            return &row;
        }
    }
    return nullptr;
}

// ---- Face types ---------------------------------------------------------------------------------
// A face's node list is that of its surface element; node count, linearity and the linear partner of
// a face are read through it.
struct FaceRow {
    FaceGeomType face;
    GeomType surface;
};

constexpr FaceRow kFaceTypes[] = {
    {FACE_LINE_2N, L1D2N}, {FACE_LINE_3N, L1D3N}, {FACE_TRI_3N, T2D3N},
    {FACE_QUAD_4N, Q2D4N}, {FACE_TRI_6N, T2D6N},  {FACE_QUAD_8N, Q2D8N},
};

const FaceRow* find_face(FaceGeomType face) {
    for (const auto& row : kFaceTypes) {
        if (row.face == face) {
            return &row;
        }
    }
    return nullptr;
}

FaceGeomType face_of_surface(GeomType surface) {
    for (const auto& row : kFaceTypes) {
        if (row.surface == surface) {
            return row.face;
        }
    }
    return kNoFace;
}

// ---- Corner positions ---------------------------------------------------------------------------
// Keyed by the linear type: where node k of the linear element sits in its quadratic partner. The
// quadratic partner itself is the type whose `linearized` column names this linear type.
constexpr unsigned kTriangleRingCorners[] = {0, 2, 4};
constexpr unsigned kQuadRingCorners[] = {0, 2, 4, 6};
constexpr unsigned kTwoSidedLineCorners[] = {0, 2, 3, 5};
constexpr unsigned kTetCorners[] = {0, 1, 2, 3};        // corners first
constexpr unsigned kPyramidCorners[] = {0, 1, 2, 3, 4}; // corners first
constexpr unsigned kWedgeCorners[] = {0, 2, 4, 9, 11, 13};
constexpr unsigned kHexCorners[] = {0, 2, 4, 6, 12, 14, 16, 18};
constexpr unsigned kTwoSidedQuadCorners[] = {0, 2, 4, 6, 8, 10, 12, 14};

struct CornerRow {
    GeomType linear;
    std::span<const unsigned> corners;
};

constexpr CornerRow kCorners[] = {
    {T2D3N, kTriangleRingCorners}, {Q2D4N, kQuadRingCorners},     {C2D4N, kTwoSidedLineCorners},
    {T3D4N, kTetCorners},          {P3D5N, kPyramidCorners},      {W3D6N, kWedgeCorners},
    {H3D8N, kHexCorners},          {C3D8N, kTwoSidedQuadCorners},
};

const CornerRow* find_corners(GeomType linear) {
    for (const auto& row : kCorners) {
        if (row.linear == linear) {
            return &row;
        }
    }
    return nullptr;
}

// ---- Midside nodes ------------------------------------------------------------------------------
// Keyed by the linear type: each midside position of the quadratic partner, in rising order, and the
// two corner positions it sits between. The edges and faces of quadratic elements find their midside
// nodes here.
struct Midside {
    unsigned position;
    unsigned cornerA;
    unsigned cornerB;
};

constexpr Midside kTriangleMidsides[] = {{1, 0, 2}, {3, 2, 4}, {5, 4, 0}};
constexpr Midside kQuadMidsides[] = {{1, 0, 2}, {3, 2, 4}, {5, 4, 6}, {7, 6, 0}};
constexpr Midside kTwoSidedLineMidsides[] = {{1, 0, 2}, {4, 3, 5}};
constexpr Midside kTetMidsides[] = {{4, 0, 1}, {5, 1, 2}, {6, 2, 0}, {7, 0, 3}, {8, 1, 3}, {9, 2, 3}};
constexpr Midside kPyramidMidsides[] = {{5, 0, 1}, {6, 1, 2},  {7, 2, 3},  {8, 3, 0},
                                        {9, 0, 4}, {10, 1, 4}, {11, 2, 4}, {12, 3, 4}};
constexpr Midside kWedgeMidsides[] = {{1, 0, 2},  {3, 2, 4},   {5, 0, 4},    {6, 0, 9},  {7, 2, 11},
                                      {8, 4, 13}, {10, 9, 11}, {12, 11, 13}, {14, 9, 13}};
constexpr Midside kHexMidsides[] = {{1, 0, 2},    {3, 2, 4},    {5, 4, 6},    {7, 6, 0},
                                    {8, 0, 12},   {9, 2, 14},   {10, 4, 16},  {11, 6, 18},
                                    {13, 12, 14}, {15, 14, 16}, {17, 16, 18}, {19, 18, 12}};
constexpr Midside kTwoSidedQuadMidsides[] = {{1, 0, 2},  {3, 2, 4},    {5, 4, 6},    {7, 6, 0},
                                             {9, 8, 10}, {11, 10, 12}, {13, 12, 14}, {15, 14, 8}};

struct MidsideRow {
    GeomType linear;
    std::span<const Midside> midsides;
};

constexpr MidsideRow kMidsides[] = {
    {T2D3N, kTriangleMidsides}, {Q2D4N, kQuadMidsides},         {C2D4N, kTwoSidedLineMidsides},
    {T3D4N, kTetMidsides},      {P3D5N, kPyramidMidsides},      {W3D6N, kWedgeMidsides},
    {H3D8N, kHexMidsides},      {C3D8N, kTwoSidedQuadMidsides},
};

const MidsideRow* find_midsides(GeomType linear) {
    for (const auto& row : kMidsides) {
        if (row.linear == linear) {
            return &row;
        }
    }
    return nullptr;
}

// The midside node between two corner positions of a quadratic element.
unsigned midside_between(std::span<const Midside> midsides, unsigned a, unsigned b) {
    for (const auto& m : midsides) {
        if ((m.cornerA == a && m.cornerB == b) || (m.cornerA == b && m.cornerB == a)) {
            return m.position;
        }
    }
    ORVIK_THROW(ERR_GENERAL, "No midside node between corners " + std::to_string(a) + " and " +
                                 std::to_string(b) + " in the element tables.");
}

// ---- Edges of linear elements -------------------------------------------------------------------
// Two positions per edge. The edges of a quadratic element are derived from these.
// clang-format off
constexpr unsigned kTriangleEdges[] = {0, 1,  1, 2,  2, 0};
constexpr unsigned kQuadEdges[] = {0, 1,  1, 2,  2, 3,  3, 0};
constexpr unsigned kTetEdges[] = {0, 1,  0, 2,  0, 3,  1, 2,  1, 3,  2, 3};
// Base ring, then the four edges to the apex.
constexpr unsigned kPyramidEdges[] = {0, 1,  1, 2,  2, 3,  3, 0,
                                      0, 4,  1, 4,  2, 4,  3, 4};
// First triangle, joining edges, second triangle.
constexpr unsigned kWedgeEdges[] = {0, 1,  1, 2,  2, 0,
                                    0, 3,  1, 4,  2, 5,
                                    3, 4,  4, 5,  5, 3};
// First ring, joining edges, second ring.
constexpr unsigned kHexEdges[] = {0, 1,  1, 2,  2, 3,  3, 0,
                                  0, 4,  1, 5,  2, 6,  3, 7,
                                  4, 5,  5, 6,  6, 7,  7, 4};
// clang-format on

struct EdgeRow {
    GeomType type;
    std::span<const unsigned> pairs;
};

constexpr EdgeRow kEdges[] = {
    {T2D3N, kTriangleEdges}, {Q2D4N, kQuadEdges},  {T3D4N, kTetEdges},
    {P3D5N, kPyramidEdges},  {W3D6N, kWedgeEdges}, {H3D8N, kHexEdges},
};

const EdgeRow* find_edges(GeomType type) {
    for (const auto& row : kEdges) {
        if (row.type == type) {
            return &row;
        }
    }
    return nullptr;
}

// ---- Faces of linear elements (and C3D16N) ------------------------------------------------------
// Reasons for the node orders:
// - 2-D elements: each side runs against the element's ring ({1, 0} for the side from 0 to 1), so on
//   a counter-clockwise element z x (side direction) points out of the element.
// - Two-sided elements: the first side reversed, the second forward. With the second side moved off
//   the first (as a hexahedron's second ring sits off its first), both point away from each other.
// - 3-D elements: the first ring's right-hand normal points into the element, so that ring is listed
//   reversed and every other face is ordered so that its right-hand normal points out.
// The faces of a quadratic element are those of its linear partner in the same order, each corner
// taken through the corner positions with its midside node between consecutive corners.
// clang-format off
constexpr FaceGeomType kTriangleSideTypes[] = {FACE_LINE_2N, FACE_LINE_2N, FACE_LINE_2N};
constexpr unsigned kTriangleSides[] = {1, 0,  2, 1,  0, 2};
constexpr FaceGeomType kQuadSideTypes[] = {FACE_LINE_2N, FACE_LINE_2N, FACE_LINE_2N, FACE_LINE_2N};
constexpr unsigned kQuadSides[] = {1, 0,  2, 1,  3, 2,  0, 3};
constexpr FaceGeomType kTwoSidedLineTypes[] = {FACE_LINE_2N, FACE_LINE_2N};
constexpr unsigned kTwoSidedLineSides[] = {1, 0,  2, 3};

constexpr FaceGeomType kTetFaceTypes[] = {FACE_TRI_3N, FACE_TRI_3N, FACE_TRI_3N, FACE_TRI_3N};
constexpr unsigned kTetFaces[] = {
    0, 2, 1,  // 0, 1, 2 reversed
    0, 3, 2,  // then the three faces through the apex 3
    1, 2, 3,
    0, 1, 3,
};
constexpr FaceGeomType kPyramidFaceTypes[] = {FACE_QUAD_4N, FACE_TRI_3N, FACE_TRI_3N, FACE_TRI_3N,
                                              FACE_TRI_3N};
constexpr unsigned kPyramidFaces[] = {
    0, 3, 2, 1,  // the base reversed
    0, 1, 4,     // then each base side, in ring order, with the apex
    1, 2, 4,
    2, 3, 4,
    3, 0, 4,
};
constexpr FaceGeomType kWedgeFaceTypes[] = {FACE_TRI_3N, FACE_TRI_3N, FACE_QUAD_4N, FACE_QUAD_4N,
                                            FACE_QUAD_4N};
constexpr unsigned kWedgeFaces[] = {
    0, 2, 1,     // first triangle reversed
    3, 4, 5,     // second triangle forward
    0, 1, 4, 3,  // side 0-1
    0, 3, 5, 2,  // side 2-0
    1, 2, 5, 4,  // side 1-2
};
constexpr FaceGeomType kHexFaceTypes[] = {FACE_QUAD_4N, FACE_QUAD_4N, FACE_QUAD_4N,
                                          FACE_QUAD_4N, FACE_QUAD_4N, FACE_QUAD_4N};
constexpr unsigned kHexFaces[] = {
    0, 3, 2, 1,  // first ring reversed
    0, 4, 7, 3,  // side 3-0
    0, 1, 5, 4,  // side 0-1
    4, 5, 6, 7,  // second ring forward
    1, 2, 6, 5,  // side 1-2
    2, 3, 7, 6,  // side 2-3
};
constexpr FaceGeomType kTwoSidedQuadTypes[] = {FACE_QUAD_4N, FACE_QUAD_4N};
constexpr unsigned kTwoSidedQuadFaces[] = {
    3, 2, 1, 0,  // first side reversed
    4, 5, 6, 7,  // second side forward
};
// C3D16N has a row of its own: derived from C3D8N's {3, 2, 1, 0} its first face would start at
// corner 6. It starts at corner 0 instead, as the first face of H3D20N does, so that the face is
// read corner first and its corners stand at its even positions whichever ring it belongs to.
constexpr FaceGeomType kTwoSidedQuad8Types[] = {FACE_QUAD_8N, FACE_QUAD_8N};
constexpr unsigned kTwoSidedQuad8Faces[] = {
    0, 7, 6, 5, 4, 3, 2, 1,         // first ring reversed, from corner 0
    8, 9, 10, 11, 12, 13, 14, 15,   // second ring forward
};
// clang-format on

struct FaceTableRow {
    GeomType type;
    std::span<const FaceGeomType> faceTypes;
    std::span<const unsigned> positions;
};

constexpr FaceTableRow kFaces[] = {
    {T2D3N, kTriangleSideTypes, kTriangleSides},
    {Q2D4N, kQuadSideTypes, kQuadSides},
    {C2D4N, kTwoSidedLineTypes, kTwoSidedLineSides},
    {T3D4N, kTetFaceTypes, kTetFaces},
    {P3D5N, kPyramidFaceTypes, kPyramidFaces},
    {W3D6N, kWedgeFaceTypes, kWedgeFaces},
    {H3D8N, kHexFaceTypes, kHexFaces},
    {C3D8N, kTwoSidedQuadTypes, kTwoSidedQuadFaces},
    {C3D16N, kTwoSidedQuad8Types, kTwoSidedQuad8Faces},
};

const FaceTableRow* find_faces(GeomType type) {
    for (const auto& row : kFaces) {
        if (row.type == type) {
            return &row;
        }
    }
    return nullptr;
}

// ---- Linearization ------------------------------------------------------------------------------
// The types get_linearized_permutation answers. A linear type keeps all its nodes; a quadratic type
// keeps the corner positions of its linear partner, except L1D3N, whose partner has no corner row:
// its ends are listed. P3D5N and C3D16N have no row.
constexpr unsigned kLineEnds[] = {0, 2};

struct LinearizationRow {
    GeomType type;
    std::span<const unsigned> listed; // empty: identity (linear) or the partner's corners (quadratic)
};

constexpr LinearizationRow kLinearizations[] = {
    {L1D2N, {}}, {L1D3N, kLineEnds}, {T2D3N, {}},  {Q2D4N, {}},  {C2D4N, {}},
    {T2D6N, {}}, {Q2D8N, {}},        {C2D6N, {}},  {T3D4N, {}},  {W3D6N, {}},
    {H3D8N, {}}, {T3D10N, {}},       {P3D13N, {}}, {W3D15N, {}}, {H3D20N, {}},
};

// ---- VTK ----------------------------------------------------------------------------------------
enum class VtkOrder { identity, as_stored, refused, listed };

// Tetrahedron, pyramid and hexahedron: VTK's first face has the right-hand normal pointing into the
// cell, as ours, so the order is the identity. VTK's wedge has the normal of its first triangle
// pointing out of the cell: the second and third corner of each triangle are exchanged.
constexpr unsigned kVtkWedge[] = {0, 2, 1, 3, 5, 4};
// VTK's quadratic cells list their corners first, then one midside node per edge of the linear
// cell in VTK's edge order.
// Triangle: corners, then the midsides of the sides from corner 0, 2 and 4.
constexpr unsigned kVtkQuadraticTriangle[] = {0, 2, 4, 1, 3, 5};
// Quadrilateral: corners, then the midsides of the sides from corner 0, 2, 4 and 6.
constexpr unsigned kVtkQuadraticQuad[] = {0, 2, 4, 6, 1, 3, 5, 7};
// Wedge: the corners exchanged as for the linear wedge (0, 4, 2 and 9, 13, 11); then the midsides of
// the first triangle's edges (0-4, 4-2, 2-0), of the second's (9-13, 13-11, 11-9), and of the joining
// edges (0-9, 4-13, 2-11).
// clang-format off
constexpr unsigned kVtkQuadraticWedge[] = {0, 4, 2, 9, 13, 11,
                                           5, 3, 1,
                                           14, 12, 10,
                                           6, 8, 7};
// clang-format on
// Hexahedron: the eight corners; the midsides of the first ring, of the second ring, then of the
// four joining edges.
// clang-format off
constexpr unsigned kVtkQuadraticHex[] = {0, 2, 4, 6, 12, 14, 16, 18,
                                         1, 3, 5, 7,
                                         13, 15, 17, 19,
                                         8, 9, 10, 11};
// clang-format on

struct VtkRow {
    GeomType type;
    int cellType;
    VtkOrder order;
    std::span<const unsigned> listed;
};

// L1D3N has a VTK cell (quadratic edge) but no node order: VTK lists end, end, middle.
constexpr VtkRow kVtk[] = {
    {L1D2N, 3, VtkOrder::identity, {}},
    {L1D3N, 21, VtkOrder::refused, {}},
    {T2D3N, 5, VtkOrder::identity, {}},
    {Q2D4N, 9, VtkOrder::identity, {}},
    {T2D6N, 22, VtkOrder::listed, kVtkQuadraticTriangle},
    {Q2D8N, 23, VtkOrder::listed, kVtkQuadraticQuad},
    {POLYGON, 7, VtkOrder::as_stored, {}},
    {T3D4N, 10, VtkOrder::identity, {}},
    {P3D5N, 14, VtkOrder::identity, {}},
    {W3D6N, 13, VtkOrder::listed, kVtkWedge},
    {H3D8N, 12, VtkOrder::identity, {}},
    {T3D10N, 24, VtkOrder::identity, {}},
    {P3D13N, 27, VtkOrder::identity, {}},
    {W3D15N, 26, VtkOrder::listed, kVtkQuadraticWedge},
    {H3D20N, 25, VtkOrder::listed, kVtkQuadraticHex},
};

const VtkRow* find_vtk(GeomType type) {
    for (const auto& row : kVtk) {
        if (row.type == type) {
            return &row;
        }
    }
    return nullptr;
}

// ---- Helpers ------------------------------------------------------------------------------------
std::vector<unsigned int> identity(int count) {
    std::vector<unsigned int> order(static_cast<std::size_t>(std::max(count, 0)));
    std::iota(order.begin(), order.end(), 0u);
    return order;
}

std::vector<std::vector<unsigned int>> polygon_sides(unsigned int numNodes) {
    std::vector<std::vector<unsigned int>> sides;
    if (numNodes == 0) {
        return sides;
    }
    sides.reserve(numNodes);
    for (unsigned int i = 0; i + 1 < numNodes; ++i) {
        sides.push_back({i, i + 1});
    }
    sides.push_back({numNodes - 1, 0});
    return sides;
}

// A quadratic element's linear partner with the corner and midside rows the derivations need.
struct QuadraticMaps {
    GeomType linear;
    std::span<const unsigned> corners;
    std::span<const Midside> midsides;
};

std::optional<QuadraticMaps> quadratic_maps(GeomType type) {
    const TypeRow* row = find_type(type);
    if (row == nullptr || row->linearized == kNoType || row->linearized == type) {
        return std::nullopt;
    }
    const CornerRow* corners = find_corners(row->linearized);
    const MidsideRow* midsides = find_midsides(row->linearized);
    if (corners == nullptr || midsides == nullptr) {
        return std::nullopt;
    }
    return QuadraticMaps{row->linearized, corners->corners, midsides->midsides};
}

// A linear edge or line face {a, b} of the partner, as end, middle, end of the quadratic element.
std::vector<unsigned int> quadratic_segment(const QuadraticMaps& maps, unsigned a, unsigned b) {
    const unsigned ca = maps.corners[a];
    const unsigned cb = maps.corners[b];
    return {ca, midside_between(maps.midsides, ca, cb), cb};
}

// A linear face ring of the partner, as a ring of corners and midside nodes of the quadratic element.
std::vector<unsigned int> quadratic_ring(const QuadraticMaps& maps, const std::vector<unsigned int>& ring) {
    std::vector<unsigned int> out;
    out.reserve(2 * ring.size());
    for (std::size_t i = 0; i < ring.size(); ++i) {
        const unsigned ca = maps.corners[ring[i]];
        const unsigned cb = maps.corners[ring[(i + 1) % ring.size()]];
        out.push_back(ca);
        out.push_back(midside_between(maps.midsides, ca, cb));
    }
    return out;
}

// The quadratic face type whose linear partner is the given linear face.
FaceGeomType quadratic_face(FaceGeomType linearFace) {
    for (const auto& row : kFaceTypes) {
        if (get_linearized_type(row.face) == linearFace) {
            return row.face;
        }
    }
    return kNoFace;
}

// Faces of a table row, cut with build_connectivities.
void faces_of_row(const FaceTableRow& row, std::vector<FaceGeomType>& types,
                  std::vector<std::vector<unsigned int>>& positions) {
    std::vector<int> counts;
    counts.reserve(row.faceTypes.size());
    for (const FaceGeomType face : row.faceTypes) {
        counts.push_back(get_num_nodes(face));
    }
    types.assign(row.faceTypes.begin(), row.faceTypes.end());
    positions = build_connectivities(static_cast<int>(counts.size()), counts.data(), row.positions.data());
}

// Edges of a linear element's table row, cut with build_connectivities.
std::vector<std::vector<unsigned int>> edges_of_row(const EdgeRow& row) {
    const std::vector<int> counts(row.pairs.size() / 2, 2);
    return build_connectivities(static_cast<int>(counts.size()), counts.data(), row.pairs.data());
}

[[noreturn]] void refuse_quadratic_mapping(GeomType type, const char* function) {
    ORVIK_THROW(OrvikErrorCode::ERR_NOT_IMPLEMENTED,
                "Quadratic mapping not implemented for type " + geom_type_to_string(type),
                .function = function);
}

} // namespace

// ---- Element types ------------------------------------------------------------------------------

int get_num_nodes(GeomType type) {
    const TypeRow* row = find_type(type);
    return row != nullptr ? row->numNodes : 0;
}

int get_num_nodes(FaceGeomType type) {
    const FaceRow* row = find_face(type);
    return row != nullptr ? get_num_nodes(row->surface) : 0;
}

bool is_linear(GeomType type) {
    const TypeRow* row = find_type(type);
    return row != nullptr && row->linearized == type;
}

bool is_linear(FaceGeomType type) {
    const FaceRow* row = find_face(type);
    return row != nullptr && is_linear(row->surface);
}

GeomType get_linearized_type(GeomType type) {
    const TypeRow* row = find_type(type);
    return row != nullptr ? row->linearized : kNoType;
}

FaceGeomType get_linearized_type(FaceGeomType type) {
    const FaceRow* row = find_face(type);
    if (row == nullptr || is_linear(row->surface)) {
        return kNoFace;
    }
    return face_of_surface(get_linearized_type(row->surface));
}

GeomType get_quadratic_type(GeomType type) {
    if (find_corners(type) != nullptr) {
        for (const auto& row : kTypes) {
            if (row.linearized == type && row.type != type) {
                return row.type;
            }
        }
    }
    refuse_quadratic_mapping(type, __func__);
}

GeomType get_surface_element_type(FaceGeomType type) {
    const FaceRow* row = find_face(type);
    if (row == nullptr) {
        ORVIK_THROW(ERR_NOT_IMPLEMENTED, "Type not implemented.");
    }
    return row->surface;
}

GeomType get_type_from_dim_and_num_nodes(int dimension, int numNodes) {
    for (const auto& row : kTypes) {
        if (row.keyed && row.dimension == dimension && row.numNodes == numNodes) {
            return row.type;
        }
    }
    return kNoType;
}

std::string geom_type_to_string(GeomType type) {
    return std::to_string(static_cast<int>(type));
}

std::vector<std::vector<unsigned int>> build_connectivities(int numLists, const int* numEntries,
                                                            const unsigned int* positions) {
    if (numLists < 0) {
        ORVIK_THROW(ERR_PARAMETER_INVALID_VALUE, "Negative list count " + std::to_string(numLists) + ".");
    }
    std::vector<std::vector<unsigned int>> lists(static_cast<std::size_t>(numLists));
    std::size_t next = 0;
    for (int k = 0; k < numLists; ++k) {
        if (numEntries[k] < 0) {
            ORVIK_THROW(ERR_PARAMETER_INVALID_VALUE, "Negative entry count " + std::to_string(numEntries[k]) +
                                                         " for list " + std::to_string(k) + ".");
        }
        auto& list = lists[static_cast<std::size_t>(k)];
        list.assign(positions + next, positions + next + numEntries[k]);
        next += static_cast<std::size_t>(numEntries[k]);
    }
    return lists;
}

// ---- Edges and faces ----------------------------------------------------------------------------

void get_edge_info(GeomType type, unsigned int numNodes, std::vector<EdgeGeomType>& edgeTypes,
                   std::vector<std::vector<unsigned int>>& edgePositions) {
    edgePositions.clear();
    if (type == POLYGON) {
        edgeTypes.clear();
        edgePositions = polygon_sides(numNodes);
        edgeTypes.assign(edgePositions.size(), EDGE_2N);
        return;
    }
    if (const EdgeRow* row = find_edges(type)) {
        edgePositions = edges_of_row(*row);
        edgeTypes.assign(edgePositions.size(), EDGE_2N);
        return;
    }
    if (const auto maps = quadratic_maps(type)) {
        if (const EdgeRow* row = find_edges(maps->linear)) {
            std::vector<std::vector<unsigned int>> edges;
            for (const auto& edge : edges_of_row(*row)) {
                edges.push_back(quadratic_segment(*maps, edge[0], edge[1]));
            }
            edgePositions = std::move(edges);
            edgeTypes.assign(edgePositions.size(), EDGE_3N);
            return;
        }
    }
    ORVIK_THROW(ERR_NOT_IMPLEMENTED, "Edge connectivity not implemented.");
}

void get_edge_info(FaceGeomType type, std::vector<EdgeGeomType>& edgeTypes,
                   std::vector<std::vector<unsigned int>>& edgePositions) {
    edgePositions.clear();
    const FaceRow* row = find_face(type);
    if (row == nullptr) {
        ORVIK_THROW(ERR_NOT_IMPLEMENTED, "Edge connectivity not implemented.");
    }
    const TypeRow* surface = find_type(row->surface);
    if (surface->dimension == 1) {
        // A line face is its own single edge.
        edgePositions.push_back(identity(surface->numNodes));
        edgeTypes.assign(1, is_linear(type) ? EDGE_2N : EDGE_3N);
        return;
    }
    get_edge_info(row->surface, 0, edgeTypes, edgePositions);
}

void get_face_info(GeomType type, unsigned int numNodes, std::vector<FaceGeomType>& faceTypes,
                   std::vector<std::vector<unsigned int>>& facePositions) {
    if (type == POLYGON) {
        faceTypes.clear();
        facePositions = polygon_sides(numNodes);
        faceTypes.assign(facePositions.size(), FACE_LINE_2N);
        return;
    }
    if (const FaceTableRow* row = find_faces(type)) {
        faces_of_row(*row, faceTypes, facePositions);
        return;
    }
    if (const auto maps = quadratic_maps(type)) {
        if (const FaceTableRow* row = find_faces(maps->linear)) {
            std::vector<FaceGeomType> linearTypes;
            std::vector<std::vector<unsigned int>> linearFaces;
            faces_of_row(*row, linearTypes, linearFaces);
            std::vector<FaceGeomType> types;
            std::vector<std::vector<unsigned int>> faces;
            for (std::size_t k = 0; k < linearFaces.size(); ++k) {
                const auto& face = linearFaces[k];
                types.push_back(quadratic_face(linearTypes[k]));
                faces.push_back(face.size() == 2 ? quadratic_segment(*maps, face[0], face[1])
                                                 : quadratic_ring(*maps, face));
            }
            faceTypes = std::move(types);
            facePositions = std::move(faces);
            return;
        }
    }
    ORVIK_THROW(ERR_NOT_IMPLEMENTED, "Face connectivity not implemented.");
}

namespace detail {

const ElementSides& element_sides(GeomType type) {
    static const std::array<ElementSides, 256> table = [] {
        std::array<ElementSides, 256> built{};
        for (const TypeRow& row : kTypes) {
            if (row.type == POLYGON) {
                continue;
            }
            ElementSides& sides = built[row.type];
            try {
                get_edge_info(row.type, 0, sides.edgeTypes, sides.edgePositions);
                sides.hasEdges = true;
            } catch (const OrvikException&) {
                sides.edgeTypes.clear();
                sides.edgePositions.clear();
            }
            try {
                get_face_info(row.type, 0, sides.faceTypes, sides.facePositions);
                sides.hasFaces = true;
            } catch (const OrvikException&) {
                sides.faceTypes.clear();
                sides.facePositions.clear();
            }
        }
        return built;
    }();
    return table[static_cast<std::uint8_t>(type)];
}

} // namespace detail

// ---- Linear and quadratic node maps -------------------------------------------------------------

std::vector<unsigned int> get_linearized_permutation(GeomType type) {
    for (const auto& row : kLinearizations) {
        if (row.type != type) {
            continue;
        }
        if (!row.listed.empty()) {
            return {row.listed.begin(), row.listed.end()};
        }
        if (is_linear(type)) {
            return identity(get_num_nodes(type));
        }
        const CornerRow* corners = find_corners(get_linearized_type(type));
        if (corners != nullptr) {
            return {corners->corners.begin(), corners->corners.end()};
        }
        break;
    }
    ORVIK_THROW(ERR_NOT_IMPLEMENTED, "Unsupported geom type.");
}

std::vector<unsigned int> get_linearized_permutation(FaceGeomType type) {
    const FaceRow* row = find_face(type);
    if (row == nullptr || is_linear(row->surface)) {
        ORVIK_THROW(ERR_NOT_IMPLEMENTED, "Unsupported geom type.");
    }
    return get_linearized_permutation(row->surface);
}

std::vector<unsigned int> get_quadratic_indices_of_linear_nodes(GeomType linearType) {
    const CornerRow* row = find_corners(linearType);
    if (row == nullptr) {
        refuse_quadratic_mapping(linearType, __func__);
    }
    return {row->corners.begin(), row->corners.end()};
}

void get_quadratic_indices_of_midside_nodes(GeomType linearType, std::vector<unsigned int>& midsidePositions,
                                            std::vector<std::pair<unsigned int, unsigned int>>& cornerPairs) {
    const MidsideRow* row = find_midsides(linearType);
    if (row == nullptr) {
        refuse_quadratic_mapping(linearType, __func__);
    }
    midsidePositions.clear();
    cornerPairs.clear();
    for (const auto& m : row->midsides) {
        midsidePositions.push_back(m.position);
        cornerPairs.emplace_back(m.cornerA, m.cornerB);
    }
}

// ---- VTK ----------------------------------------------------------------------------------------

int get_VTK_element_type(GeomType type) {
    const VtkRow* row = find_vtk(type);
    if (row == nullptr) {
        ORVIK_THROW(ERR_NOT_IMPLEMENTED, "Type not implemented.");
    }
    return row->cellType;
}

std::vector<unsigned int> get_VTK_permutation(GeomType type, bool refuseUnsupported) {
    const VtkRow* row = find_vtk(type);
    if (row == nullptr) {
        if (refuseUnsupported) {
            ORVIK_THROW(ERR_NOT_IMPLEMENTED, "Type not implemented.");
        }
        return {};
    }
    switch (row->order) {
    case VtkOrder::identity:
        return identity(get_num_nodes(type));
    case VtkOrder::as_stored:
        return {};
    case VtkOrder::listed:
        return {row->listed.begin(), row->listed.end()};
    case VtkOrder::refused:
        break;
    }
    ORVIK_THROW(ERR_NOT_IMPLEMENTED, "Type not implemented.");
}

// ---- Abaqus -------------------------------------------------------------------------------------

AbaqusElementType get_Abaqus_element_type(GeomType) {
    ORVIK_THROW(ERR_NOT_IMPLEMENTED, "TODO");
}

std::string get_Abaqus_element_type_string(AbaqusElementType) {
    ORVIK_THROW(ERR_NOT_IMPLEMENTED, "TODO");
}

std::vector<unsigned int> get_Abaqus_permutation(GeomType) {
    ORVIK_THROW(ERR_NOT_IMPLEMENTED, "TODO");
}

} // namespace OrvikMesh
