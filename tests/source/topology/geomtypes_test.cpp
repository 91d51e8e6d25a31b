// Element geometry types: every lookup swept over all 256 codes against an expectation table, the
// pinned edge, face, corner, midside and VTK tables, the invariants that tie them together, face
// normals on reference elements, and VTK's own cell definitions as an independent check of the VTK
// node orders.
#include "source/topology/internal/geomtypes.h"

#include "common/utility/orvikexception.h"

#include <gtest/gtest.h>

#include <vtkCell.h>
#include <vtkCellType.h>
#include <vtkGenericCell.h>
#include <vtkIdList.h>
#include <vtkNew.h>
#include <vtkPoints.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <optional>
#include <set>
#include <string>
#include <vector>

using namespace OrvikMesh;

namespace {

using Lists = std::vector<std::vector<unsigned int>>;
using Positions = std::vector<unsigned int>;

// Both markers are -1, which lies outside the swept codes 0..255 and is not a VTK cell type, so a
// table entry cannot be mistaken for a real answer. Test for them before casting an entry to an
// enum.
constexpr int kRefuses = -1;
// Kept apart from kRefuses because the two gaps are independent: L1D2N has a VTK cell but no
// quadratic partner, C2D4N has the partner 28 but no VTK cell.
constexpr int kNoVtk = -1;

// Also turns codes that name no enumerator into a GeomType, which is how the sweeps reach values
// such as 0 or 99.
GeomType geom(int code) {
    return static_cast<GeomType>(code);
}
// Face codes overlap with element codes: 21 is FACE_LINE_2N here but T2D3N as a GeomType. The enum
// type picks the overload of get_num_nodes, is_linear and the like, so a bare int must go through
// the right one of these two helpers.
FaceGeomType face_geom(int code) {
    return static_cast<FaceGeomType>(code);
}

// ---- Expectations -------------------------------------------------------------------------------

struct TypeCase {
    const char* name;
    int code;
    // 0 for POLYGON, whose node count belongs to the single element; its side lookups therefore
    // take the count as an argument.
    int nodes;
    int dimension;
    bool linear;
    // A linear type is its own linear partner, a quadratic one names its corner-only partner (43
    // gives 33), and POLYGON gives 0.
    int linearized;
    int quadratic; // kRefuses: get_quadratic_type throws
    bool keyed;    // produced by get_type_from_dim_and_num_nodes
    int vtkCell;
};

// The partner columns are not mirror images. L1D3N linearizes to 12 and Q3D8N to 36, yet L1D2N and
// Q3D4N refuse to name a quadratic type. The keyed flag settles shared pairs: dimension 3 with 8
// nodes fits H3D8N, C3D8N and Q3D8N, and H3D8N alone is keyed. C3D16N is keyed because no other
// row has 16 nodes. A new row must keep the keyed pairs unique.
const TypeCase kTypeCases[] = {
    {"POLYGON", 2, 0, 2, false, 0, kRefuses, false, VTK_POLYGON},
    {"L1D2N", 12, 2, 1, true, 12, kRefuses, true, VTK_LINE},
    {"L1D3N", 13, 3, 1, false, 12, kRefuses, true, VTK_QUADRATIC_EDGE},
    {"T2D3N", 21, 3, 2, true, 21, 25, true, VTK_TRIANGLE},
    {"Q2D4N", 22, 4, 2, true, 22, 26, true, VTK_QUAD},
    {"C2D4N", 24, 4, 2, true, 24, 28, false, kNoVtk},
    {"T2D6N", 25, 6, 2, false, 21, kRefuses, true, VTK_QUADRATIC_TRIANGLE},
    {"Q2D8N", 26, 8, 2, false, 22, kRefuses, true, VTK_QUADRATIC_QUAD},
    {"C2D6N", 28, 6, 2, false, 24, kRefuses, false, kNoVtk},
    {"T3D4N", 31, 4, 3, true, 31, 41, true, VTK_TETRA},
    {"W3D6N", 32, 6, 3, true, 32, 42, true, VTK_WEDGE},
    {"H3D8N", 33, 8, 3, true, 33, 43, true, VTK_HEXAHEDRON},
    {"P3D5N", 35, 5, 3, true, 35, 45, true, VTK_PYRAMID},
    {"Q3D4N", 36, 4, 3, true, 36, kRefuses, false, kNoVtk},
    {"C3D8N", 38, 8, 3, true, 38, 48, false, kNoVtk},
    {"T3D10N", 41, 10, 3, false, 31, kRefuses, true, VTK_QUADRATIC_TETRA},
    {"W3D15N", 42, 15, 3, false, 32, kRefuses, true, VTK_QUADRATIC_WEDGE},
    {"H3D20N", 43, 20, 3, false, 33, kRefuses, true, VTK_QUADRATIC_HEXAHEDRON},
    {"P3D13N", 45, 13, 3, false, 35, kRefuses, true, VTK_QUADRATIC_PYRAMID},
    {"Q3D8N", 46, 8, 3, false, 36, kRefuses, false, kNoVtk},
    {"C3D16N", 48, 16, 3, false, 38, kRefuses, true, kNoVtk},
};

// Every code 0..255, with a name and the row it should behave like (none: like 0).
struct CodeUnderTest {
    int code;
    std::string name;
    // Points into kTypeCases, which lives as long as the program, so copying the vector leaves it
    // valid. Null for a code without a row; check it before reading expectations.
    const TypeCase* row;
};

// Builds one entry per code by scanning the table, so the sweeps also cover the 235 codes that
// belong to no type. Those are named by number, for example code 99, to make a failure traceable.
std::vector<CodeUnderTest> every_code() {
    std::vector<CodeUnderTest> codes;
    for (int c = 0; c < 256; ++c) {
        const TypeCase* row = nullptr;
        for (const auto& t : kTypeCases) {
            if (t.code == c) {
                row = &t;
            }
        }
        codes.push_back({c, row != nullptr ? row->name : "code " + std::to_string(c), row});
    }
    return codes;
}

// Expected answers for one face code. In contrast to the element table, a linear face has no
// linear partner: linearized is 0 for FACE_TRI_3N, whereas T2D3N maps to itself. The surface
// column holds an element code, not a face code.
struct FaceTypeCase {
    const char* name;
    int code;
    int nodes;
    bool linear;
    int linearized;
    int surface;
    // One value suffices because the edges of a face share a type; the test repeats it once per
    // edge.
    int edgeType;
    // Positions within the face's own node list, not within the element's.
    Lists edges;
};

// Quadratic rings alternate corner and midside node. Each edge of FACE_TRI_6N therefore starts
// where the previous one ended, and the last, {4, 5, 0}, closes the ring.
const FaceTypeCase kFaceTypeCases[] = {
    {"FACE_LINE_2N", 21, 2, true, 0, 12, EDGE_2N, {{0, 1}}},
    {"FACE_LINE_3N", 22, 3, false, 21, 13, EDGE_3N, {{0, 1, 2}}},
    {"FACE_TRI_3N", 31, 3, true, 0, 21, EDGE_2N, {{0, 1}, {1, 2}, {2, 0}}},
    {"FACE_QUAD_4N", 32, 4, true, 0, 22, EDGE_2N, {{0, 1}, {1, 2}, {2, 3}, {3, 0}}},
    {"FACE_TRI_6N", 41, 6, false, 31, 25, EDGE_3N, {{0, 1, 2}, {2, 3, 4}, {4, 5, 0}}},
    {"FACE_QUAD_8N", 42, 8, false, 32, 26, EDGE_3N, {{0, 1, 2}, {2, 3, 4}, {4, 5, 6}, {6, 7, 0}}},
};

// Edges of every type that has them (POLYGON apart); all others refuse.
struct EdgeCase {
    GeomType type;
    EdgeGeomType edgeType;
    // Positions in the element's node list. Two-node edges list their ends; three-node edges list
    // end, middle, end, so the midside node is at index 1.
    Lists edges;
};

// Row k of a quadratic type must describe the same edge as row k of its linear partner, as a later
// test compares them by index: T3D4N has {0, 2} second and T3D10N has {0, 6, 2} second. The
// numbering style differs between types: T3D10N and P3D13N put midside nodes after the corners,
// the other quadratic types weave them into the rings.
const EdgeCase kEdgeCases[] = {
    {T2D3N, EDGE_2N, {{0, 1}, {1, 2}, {2, 0}}},
    {Q2D4N, EDGE_2N, {{0, 1}, {1, 2}, {2, 3}, {3, 0}}},
    {T2D6N, EDGE_3N, {{0, 1, 2}, {2, 3, 4}, {4, 5, 0}}},
    {Q2D8N, EDGE_3N, {{0, 1, 2}, {2, 3, 4}, {4, 5, 6}, {6, 7, 0}}},
    {T3D4N, EDGE_2N, {{0, 1}, {0, 2}, {0, 3}, {1, 2}, {1, 3}, {2, 3}}},
    {P3D5N, EDGE_2N, {{0, 1}, {1, 2}, {2, 3}, {3, 0}, {0, 4}, {1, 4}, {2, 4}, {3, 4}}},
    {W3D6N, EDGE_2N, {{0, 1}, {1, 2}, {2, 0}, {0, 3}, {1, 4}, {2, 5}, {3, 4}, {4, 5}, {5, 3}}},
    {H3D8N,
     EDGE_2N,
     {{0, 1}, {1, 2}, {2, 3}, {3, 0}, {0, 4}, {1, 5}, {2, 6}, {3, 7}, {4, 5}, {5, 6}, {6, 7}, {7, 4}}},
    {T3D10N, EDGE_3N, {{0, 4, 1}, {0, 6, 2}, {0, 7, 3}, {1, 5, 2}, {1, 8, 3}, {2, 9, 3}}},
    {P3D13N,
     EDGE_3N,
     {{0, 5, 1}, {1, 6, 2}, {2, 7, 3}, {3, 8, 0}, {0, 9, 4}, {1, 10, 4}, {2, 11, 4}, {3, 12, 4}}},
    {W3D15N,
     EDGE_3N,
     {{0, 1, 2},
      {2, 3, 4},
      {4, 5, 0},
      {0, 6, 9},
      {2, 7, 11},
      {4, 8, 13},
      {9, 10, 11},
      {11, 12, 13},
      {13, 14, 9}}},
    {H3D20N,
     EDGE_3N,
     {{0, 1, 2},
      {2, 3, 4},
      {4, 5, 6},
      {6, 7, 0},
      {0, 8, 12},
      {2, 9, 14},
      {4, 10, 16},
      {6, 11, 18},
      {12, 13, 14},
      {14, 15, 16},
      {16, 17, 18},
      {18, 19, 12}}},
};

// Faces of every type that has them (POLYGON apart); all others refuse.
struct FaceCase {
    GeomType type;
    // Runs parallel to faces: entry k is the type of face k, and that type fixes how many
    // positions the face lists.
    std::vector<FaceGeomType> faceTypes;
    Lists faces;
};

// The order within a face carries its orientation, so a reversed list is a different expectation
// even with the same nodes. Sides of the 2-D types run against their edges: edge {0, 1} of T2D3N
// is face {1, 0}, so that turning the side direction by 90 degrees counter-clockwise points out of
// the element. For 3-D faces the right-hand normal of the ring points out.
const FaceCase kFaceCases[] = {
    {T2D3N, {FACE_LINE_2N, FACE_LINE_2N, FACE_LINE_2N}, {{1, 0}, {2, 1}, {0, 2}}},
    {Q2D4N, {FACE_LINE_2N, FACE_LINE_2N, FACE_LINE_2N, FACE_LINE_2N}, {{1, 0}, {2, 1}, {3, 2}, {0, 3}}},
    {C2D4N, {FACE_LINE_2N, FACE_LINE_2N}, {{1, 0}, {2, 3}}},
    {T2D6N, {FACE_LINE_3N, FACE_LINE_3N, FACE_LINE_3N}, {{2, 1, 0}, {4, 3, 2}, {0, 5, 4}}},
    {Q2D8N,
     {FACE_LINE_3N, FACE_LINE_3N, FACE_LINE_3N, FACE_LINE_3N},
     {{2, 1, 0}, {4, 3, 2}, {6, 5, 4}, {0, 7, 6}}},
    {C2D6N, {FACE_LINE_3N, FACE_LINE_3N}, {{2, 1, 0}, {3, 4, 5}}},
    {T3D4N,
     {FACE_TRI_3N, FACE_TRI_3N, FACE_TRI_3N, FACE_TRI_3N},
     {{0, 2, 1}, {0, 3, 2}, {1, 2, 3}, {0, 1, 3}}},
    {P3D5N,
     {FACE_QUAD_4N, FACE_TRI_3N, FACE_TRI_3N, FACE_TRI_3N, FACE_TRI_3N},
     {{0, 3, 2, 1}, {0, 1, 4}, {1, 2, 4}, {2, 3, 4}, {3, 0, 4}}},
    {W3D6N,
     {FACE_TRI_3N, FACE_TRI_3N, FACE_QUAD_4N, FACE_QUAD_4N, FACE_QUAD_4N},
     {{0, 2, 1}, {3, 4, 5}, {0, 1, 4, 3}, {0, 3, 5, 2}, {1, 2, 5, 4}}},
    {H3D8N,
     std::vector<FaceGeomType>(6, FACE_QUAD_4N),
     {{0, 3, 2, 1}, {0, 4, 7, 3}, {0, 1, 5, 4}, {4, 5, 6, 7}, {1, 2, 6, 5}, {2, 3, 7, 6}}},
    {C3D8N, {FACE_QUAD_4N, FACE_QUAD_4N}, {{3, 2, 1, 0}, {4, 5, 6, 7}}},
    {T3D10N,
     std::vector<FaceGeomType>(4, FACE_TRI_6N),
     {{0, 6, 2, 5, 1, 4}, {0, 7, 3, 9, 2, 6}, {1, 5, 2, 9, 3, 8}, {0, 4, 1, 8, 3, 7}}},
    {P3D13N,
     {FACE_QUAD_8N, FACE_TRI_6N, FACE_TRI_6N, FACE_TRI_6N, FACE_TRI_6N},
     {{0, 8, 3, 7, 2, 6, 1, 5},
      {0, 5, 1, 10, 4, 9},
      {1, 6, 2, 11, 4, 10},
      {2, 7, 3, 12, 4, 11},
      {3, 8, 0, 9, 4, 12}}},
    {W3D15N,
     {FACE_TRI_6N, FACE_TRI_6N, FACE_QUAD_8N, FACE_QUAD_8N, FACE_QUAD_8N},
     {{0, 5, 4, 3, 2, 1},
      {9, 10, 11, 12, 13, 14},
      {0, 1, 2, 7, 11, 10, 9, 6},
      {0, 6, 9, 14, 13, 8, 4, 5},
      {2, 3, 4, 8, 13, 12, 11, 7}}},
    {H3D20N,
     std::vector<FaceGeomType>(6, FACE_QUAD_8N),
     {{0, 7, 6, 5, 4, 3, 2, 1},
      {0, 8, 12, 19, 18, 11, 6, 7},
      {0, 1, 2, 9, 14, 13, 12, 8},
      {12, 13, 14, 15, 16, 17, 18, 19},
      {2, 3, 4, 10, 16, 15, 14, 9},
      {4, 5, 6, 11, 18, 17, 16, 10}}},
    // The first face starts at a corner, as the first face of H3D20N does.
    {C3D16N, {FACE_QUAD_8N, FACE_QUAD_8N}, {{0, 7, 6, 5, 4, 3, 2, 1}, {8, 9, 10, 11, 12, 13, 14, 15}}},
};

// Keyed by the linear type, while the positions refer to the node list of its quadratic partner.
// Entry i of corners is where linear node i ends up, and midside k lies between the two corners of
// pair k, so midsides and pairs must stay the same length and order.
struct QuadraticCase {
    GeomType linear;
    Positions corners;
    Positions midsides;
    std::vector<std::pair<unsigned int, unsigned int>> pairs;
};

// In W3D6N the second ring starts at linear node 3, which moves to position 9, because six ring
// nodes and three upright midside nodes come before it. The order inside a pair is compared
// exactly as well: W3D6N lists {0, 4} for midside node 5 where Q2D4N closes its ring with {6, 0}.
const QuadraticCase kQuadraticCases[] = {
    {T2D3N, {0, 2, 4}, {1, 3, 5}, {{0, 2}, {2, 4}, {4, 0}}},
    {Q2D4N, {0, 2, 4, 6}, {1, 3, 5, 7}, {{0, 2}, {2, 4}, {4, 6}, {6, 0}}},
    {C2D4N, {0, 2, 3, 5}, {1, 4}, {{0, 2}, {3, 5}}},
    {T3D4N, {0, 1, 2, 3}, {4, 5, 6, 7, 8, 9}, {{0, 1}, {1, 2}, {2, 0}, {0, 3}, {1, 3}, {2, 3}}},
    {P3D5N,
     {0, 1, 2, 3, 4},
     {5, 6, 7, 8, 9, 10, 11, 12},
     {{0, 1}, {1, 2}, {2, 3}, {3, 0}, {0, 4}, {1, 4}, {2, 4}, {3, 4}}},
    {W3D6N,
     {0, 2, 4, 9, 11, 13},
     {1, 3, 5, 6, 7, 8, 10, 12, 14},
     {{0, 2}, {2, 4}, {0, 4}, {0, 9}, {2, 11}, {4, 13}, {9, 11}, {11, 13}, {9, 13}}},
    {H3D8N,
     {0, 2, 4, 6, 12, 14, 16, 18},
     {1, 3, 5, 7, 8, 9, 10, 11, 13, 15, 17, 19},
     {{0, 2},
      {2, 4},
      {4, 6},
      {6, 0},
      {0, 12},
      {2, 14},
      {4, 16},
      {6, 18},
      {12, 14},
      {14, 16},
      {16, 18},
      {18, 12}}},
    {C3D8N,
     {0, 2, 4, 6, 8, 10, 12, 14},
     {1, 3, 5, 7, 9, 11, 13, 15},
     {{0, 2}, {2, 4}, {4, 6}, {6, 0}, {8, 10}, {10, 12}, {12, 14}, {14, 8}}},
};

// The positions list which nodes of the given type remain, in order, when it is reduced to its
// linear partner.
struct LinearizationCase {
    GeomType type;
    Positions positions;
};

// The rows do not follow from linearity alone: P3D13N is supported but P3D5N is not, and neither
// C3D8N nor C3D16N has a row. A type missing here is expected to refuse, so extending the lookup
// means adding a row.
const LinearizationCase kLinearizationCases[] = {
    {L1D2N, {0, 1}},
    {L1D3N, {0, 2}},
    {T2D3N, {0, 1, 2}},
    {Q2D4N, {0, 1, 2, 3}},
    {C2D4N, {0, 1, 2, 3}},
    {T2D6N, {0, 2, 4}},
    {Q2D8N, {0, 2, 4, 6}},
    {C2D6N, {0, 2, 3, 5}},
    {T3D4N, {0, 1, 2, 3}},
    {W3D6N, {0, 1, 2, 3, 4, 5}},
    {H3D8N, {0, 1, 2, 3, 4, 5, 6, 7}},
    {T3D10N, {0, 1, 2, 3}},
    {P3D13N, {0, 1, 2, 3, 4}},
    {W3D15N, {0, 2, 4, 9, 11, 13}},
    {H3D20N, {0, 2, 4, 6, 12, 14, 16, 18}},
};

struct VtkOrderCase {
    GeomType type;
    // Read as a gather list: VTK point k is taken from element position order[k]. Read the other
    // way round, an order that is not its own inverse, such as that of T2D6N, would place nodes
    // wrongly.
    Positions order;
};

// Types with a VTK order (POLYGON: empty, nodes as stored); L1D3N refuses whatever the flag.
const VtkOrderCase kVtkOrderCases[] = {
    {L1D2N, {0, 1}},
    {T2D3N, {0, 1, 2}},
    {Q2D4N, {0, 1, 2, 3}},
    {T2D6N, {0, 2, 4, 1, 3, 5}},
    {Q2D8N, {0, 2, 4, 6, 1, 3, 5, 7}},
    {POLYGON, {}},
    {T3D4N, {0, 1, 2, 3}},
    {P3D5N, {0, 1, 2, 3, 4}},
    {W3D6N, {0, 2, 1, 3, 5, 4}},
    {H3D8N, {0, 1, 2, 3, 4, 5, 6, 7}},
    {T3D10N, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9}},
    {P3D13N, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}},
    {W3D15N, {0, 4, 2, 9, 13, 11, 5, 3, 1, 14, 12, 10, 6, 8, 7}},
    {H3D20N, {0, 2, 4, 6, 12, 14, 16, 18, 1, 3, 5, 7, 13, 15, 17, 19, 8, 9, 10, 11}},
};

// Needs a row type with a member called type; the tables keyed by code or linear are searched by
// their own loops. Returns null when nothing matches, which callers read as an expected refusal.
template <class Row, class Key>
const Row* find_row(const Row* begin, const Row* end, Key key) {
    const Row* found = std::find_if(begin, end, [&](const Row& r) { return r.type == key; });
    return found == end ? nullptr : found;
}

// Takes the array by reference so that its length is deduced and the end cannot drift from the
// table. The result points into the table itself.
template <class Row, std::size_t N>
const Row* find_row(const Row (&rows)[N], GeomType type) {
    return find_row(rows, rows + N, type);
}

// ---- Refusals -----------------------------------------------------------------------------------

// The call throws ERR_NOT_IMPLEMENTED from geomtypes with exactly this message and function name.
template <class Call>
void expect_refusal(Call&& call, const std::string& message, const std::string& function,
                    OrvikErrorCode code = OrvikErrorCode::ERR_NOT_IMPLEMENTED) {
    // The message is compared at both ends and the text between them is left open, so a change
    // there does not break the tests. A missing exception is a non-fatal failure, and the caller
    // carries on with its next code.
    try {
        call();
        ADD_FAILURE() << "no exception; expected \"" << message << "\" from " << function;
    } catch (const OrvikException& e) {
        const std::string text = e.what();
        EXPECT_EQ(e.get_code(), code) << text;
        const std::string head = message + "\n\t\tOrvikErrorCode::" + std::string(error_code_name(code)) +
                                 " occured in \n\t\tsource/topology/geomtypes:";
        // substr shortens itself when the text is too short, so a truncated message fails the
        // comparison instead of throwing.
        EXPECT_EQ(text.substr(0, head.size()), head) << text;
        const std::string tail = " in\n\t\t function " + function;
        // Must come before the next line: the sizes are unsigned, so with a shorter text the
        // difference would wrap and substr would throw. The assertion leaves this helper but not
        // the calling test.
        ASSERT_GE(text.size(), tail.size());
        EXPECT_EQ(text.substr(text.size() - tail.size()), tail) << text;
    }
}

// The type appears as its number, not its name, so L1D2N reads as type 12.
std::string quadratic_refusal(int code) {
    return "Quadratic mapping not implemented for type " + std::to_string(code);
}

// ---- Reference elements -------------------------------------------------------------------------

using Point = std::array<double, 3>;

// Point is an alias of std::array, so argument-dependent lookup would search std. The operator is
// found because its callers are in this source file, where the unnamed namespace is visible.
Point operator-(const Point& a, const Point& b) {
    return {a[0] - b[0], a[1] - b[1], a[2] - b[2]};
}
double dot(const Point& a, const Point& b) {
    return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
}
Point midpoint(const Point& a, const Point& b) {
    return {(a[0] + b[0]) / 2, (a[1] + b[1]) / 2, (a[2] + b[2]) / 2};
}
// The average of the nodes, not the centroid of the volume. That is enough to get a point inside
// the convex reference shapes. An empty list gives the origin, as the loop with the division is
// not entered.
Point mean(const std::vector<Point>& points) {
    Point m{0, 0, 0};
    for (const auto& p : points) {
        for (int i = 0; i < 3; ++i) {
            m[i] += p[i] / static_cast<double>(points.size());
        }
    }
    return m;
}
// The tolerance is absolute, which fits the unit-sized reference elements but would not suit
// coordinates of another scale.
bool same_point(const Point& a, const Point& b) {
    const Point d = a - b;
    return std::sqrt(dot(d, d)) < 1e-12;
}
// Newell's normal of a polygon: robust for non-planar quadrilaterals, exact for planar ones.
Point polygon_normal(const std::vector<Point>& ring) {
    // The result is not normalized; its length is twice the area and its direction follows the
    // right-hand rule. For the unit square (0,0), (1,0), (1,1), (0,1) just the third side adds to
    // z: (1 - 0) * (1 + 1) = 2, so the normal is (0, 0, 2).
    Point n{0, 0, 0};
    for (std::size_t i = 0; i < ring.size(); ++i) {
        const Point& a = ring[i];
        // The modulo adds the closing side from the last point back to the first, without which
        // the sum would depend on where the ring starts.
        const Point& b = ring[(i + 1) % ring.size()];
        n[0] += (a[1] - b[1]) * (a[2] + b[2]);
        n[1] += (a[2] - b[2]) * (a[0] + b[0]);
        n[2] += (a[0] - b[0]) * (a[1] + b[1]);
    }
    return n;
}

// Linear reference elements in the numbering of geomtypes.h: 2-D rings counter-clockwise, 3-D
// elements with the first ring's right-hand normal pointing into the element. The two-sided elements
// are opened: their second side sits one unit along the first side's normal.
std::optional<std::vector<Point>> linear_reference(GeomType type) {
    switch (type) {
    case T2D3N:
        return std::vector<Point>{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
    case Q2D4N:
        return std::vector<Point>{{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}};
    case C2D4N:
        // Not a ring: nodes 2 and 3 run in the same direction as 0 and 1, one unit above them.
        // That is why its second face is {2, 3} while the first is the reversed {1, 0}.
        return std::vector<Point>{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 0}};
    case T3D4N:
        return std::vector<Point>{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    case P3D5N:
        return std::vector<Point>{{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}, {0.5, 0.5, 1}};
    case W3D6N:
        return std::vector<Point>{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {1, 0, 1}, {0, 1, 1}};
    case H3D8N:
    case C3D8N:
        // One cube serves both types, since opening C3D8N by one unit puts its second ring where
        // the top of H3D8N is.
        return std::vector<Point>{{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0},
                                  {0, 0, 1}, {1, 0, 1}, {1, 1, 1}, {0, 1, 1}};
    default:
        // Reached by types without a reference shape here, such as the line types, POLYGON, Q3D4N
        // and unknown codes. Callers have to test the optional.
        return std::nullopt;
    }
}

// A reference element of any type with faces: linear ones as above, quadratic ones with the corners
// of their linear partner at the corner positions and each midside node halfway between its corners.
std::optional<std::vector<Point>> reference_element(GeomType type) {
    if (is_linear(type)) {
        return linear_reference(type);
    }
    const GeomType linear = get_linearized_type(type);
    const auto corners = linear_reference(linear);
    // Must come before the index lookups below, which throw for a linear type without a quadratic
    // partner. L1D3N, for example, linearizes to L1D2N, gets no corners and ends here.
    if (!corners) {
        return std::nullopt;
    }
    const Positions cornerPositions = get_quadratic_indices_of_linear_nodes(linear);
    Positions midsides;
    std::vector<std::pair<unsigned int, unsigned int>> pairs;
    get_quadratic_indices_of_midside_nodes(linear, midsides, pairs);
    // Slots start empty so that a position the tables forget is noticed: value() throws on it,
    // where a plain Point would pass as the origin.
    std::vector<std::optional<Point>> placed(static_cast<std::size_t>(get_num_nodes(type)));
    // Corners go first because the midside loop reads them. For T2D6N they fill 0, 2 and 4;
    // midside 1 with pair {0, 2} then becomes (0.5, 0, 0).
    for (std::size_t k = 0; k < cornerPositions.size(); ++k) {
        placed.at(cornerPositions[k]) = (*corners)[k];
    }
    for (std::size_t k = 0; k < midsides.size(); ++k) {
        placed.at(midsides[k]) =
            midpoint(placed.at(pairs[k].first).value(), placed.at(pairs[k].second).value());
    }
    std::vector<Point> points;
    for (const auto& p : placed) {
        points.push_back(p.value());
    }
    return points;
}

// Gathers: output k is points[positions[k]], so a position may repeat or be left out. An index
// beyond the list throws through at().
std::vector<Point> pick(const std::vector<Point>& points, const Positions& positions) {
    std::vector<Point> out;
    for (const unsigned int p : positions) {
        out.push_back(points.at(p));
    }
    return out;
}

} // namespace

// ---- Element type lookups over every code -------------------------------------------------------

TEST(GeomTypes, LookupsOverEveryCode) {
    for (const auto& c : every_code()) {
        SCOPED_TRACE(c.name);
        const GeomType type = geom(c.code);
        const bool known = c.row != nullptr;
        // An unknown code must give 0 here, and likewise false or type 0 from the next two
        // lookups; the quadratic and VTK lookups throw instead. Callers can thus query any code
        // for its size without a guard.
        EXPECT_EQ(get_num_nodes(type), known ? c.row->nodes : 0);
        EXPECT_EQ(is_linear(type), known && c.row->linear);
        EXPECT_EQ(get_linearized_type(type), geom(known ? c.row->linearized : 0));
        EXPECT_EQ(geom_type_to_string(type), std::to_string(c.code));
        if (known && c.row->quadratic != kRefuses) {
            EXPECT_EQ(get_quadratic_type(type), geom(c.row->quadratic));
            // The partner's linear partner is the type itself.
            EXPECT_EQ(get_linearized_type(get_quadratic_type(type)), type);
        } else {
            expect_refusal([&] { get_quadratic_type(type); }, quadratic_refusal(c.code),
                           "get_quadratic_type");
        }
        if (known && c.row->vtkCell != kNoVtk) {
            EXPECT_EQ(get_VTK_element_type(type), c.row->vtkCell);
        } else {
            expect_refusal([&] { get_VTK_element_type(type); }, "Type not implemented.",
                           "get_VTK_element_type");
        }
    }
}

TEST(GeomTypes, TypeFromDimensionAndNodeCount) {
    // The ranges reach past the valid values on both sides, negative ones included, to show that a
    // pair without a type gives 0 and not an exception.
    for (int dimension = -1; dimension <= 4; ++dimension) {
        for (int nodes = -1; nodes <= 25; ++nodes) {
            SCOPED_TRACE("dimension " + std::to_string(dimension) + ", nodes " + std::to_string(nodes));
            int expected = 0;
            // The loop does not stop at the first hit, so a second keyed row with the same pair is
            // reported by the check inside.
            for (const auto& t : kTypeCases) {
                if (t.keyed && t.dimension == dimension && t.nodes == nodes) {
                    EXPECT_EQ(expected, 0) << "two keyed types share the pair";
                    expected = t.code;
                }
            }
            EXPECT_EQ(get_type_from_dim_and_num_nodes(dimension, nodes), geom(expected));
        }
    }
    EXPECT_EQ(get_type_from_dim_and_num_nodes(3, 16), C3D16N);
    EXPECT_EQ(get_type_from_dim_and_num_nodes(3, 8), H3D8N);
    EXPECT_EQ(get_type_from_dim_and_num_nodes(2, 4), Q2D4N);
    EXPECT_EQ(get_type_from_dim_and_num_nodes(3, 4), T3D4N);
    EXPECT_EQ(get_type_from_dim_and_num_nodes(1, 4), geom(0));
    EXPECT_EQ(get_type_from_dim_and_num_nodes(0, 2), geom(0));
}

TEST(GeomTypes, FaceTypeLookupsOverEveryCode) {
    for (int code = 0; code < 256; ++code) {
        const FaceTypeCase* row = nullptr;
        for (const auto& f : kFaceTypeCases) {
            if (f.code == code) {
                row = &f;
            }
        }
        SCOPED_TRACE(row != nullptr ? row->name : "face code " + std::to_string(code));
        const FaceGeomType face = face_geom(code);
        EXPECT_EQ(get_num_nodes(face), row != nullptr ? row->nodes : 0);
        EXPECT_EQ(is_linear(face), row != nullptr && row->linear);
        EXPECT_EQ(get_linearized_type(face), face_geom(row != nullptr ? row->linearized : 0));

        // The outputs are filled beforehand so that the refusal branch can see what the call did
        // to them: the edge lists are emptied before the throw, the edge types stay as they were.
        std::vector<EdgeGeomType> edgeTypes{EDGE_3N, EDGE_3N};
        Lists edges{{7, 7}};
        if (row == nullptr) {
            expect_refusal([&] { get_surface_element_type(face); }, "Type not implemented.",
                           "get_surface_element_type");
            expect_refusal([&] { get_edge_info(face, edgeTypes, edges); },
                           "Edge connectivity not implemented.", "get_edge_info");
            EXPECT_TRUE(edges.empty());
            EXPECT_EQ(edgeTypes, (std::vector<EdgeGeomType>{EDGE_3N, EDGE_3N}));
            expect_refusal([&] { get_linearized_permutation(face); }, "Unsupported geom type.",
                           "get_linearized_permutation");
            continue;
        }
        EXPECT_EQ(get_surface_element_type(face), geom(row->surface));
        // A face turns into its surface element with the same node list.
        EXPECT_EQ(get_num_nodes(get_surface_element_type(face)), row->nodes);
        get_edge_info(face, edgeTypes, edges);
        EXPECT_EQ(edges, row->edges);
        EXPECT_EQ(edgeTypes,
                  std::vector<EdgeGeomType>(row->edges.size(), static_cast<EdgeGeomType>(row->edgeType)));
        // Linear faces refuse this lookup although linear elements such as T2D3N answer it with
        // the identity. Code that may hold either kind of face must check is_linear first.
        if (row->linear) {
            expect_refusal([&] { get_linearized_permutation(face); }, "Unsupported geom type.",
                           "get_linearized_permutation");
        } else {
            // Corners of a quadratic face stand at its even positions.
            Positions even;
            // FACE_LINE_3N gives 0, 2 and FACE_QUAD_8N gives 0, 2, 4, 6, which is also the node
            // count of the linear partner checked below.
            for (unsigned int p = 0; p < static_cast<unsigned int>(row->nodes); p += 2) {
                even.push_back(p);
            }
            EXPECT_EQ(get_linearized_permutation(face), even);
            EXPECT_EQ(get_num_nodes(get_linearized_type(face)), static_cast<int>(even.size()));
        }
    }
}

// ---- Edges and faces ----------------------------------------------------------------------------

TEST(GeomTypes, EdgesOverEveryCode) {
    for (const auto& c : every_code()) {
        // Its sides depend on the node count passed in, so a fixed table row cannot describe them.
        if (c.code == POLYGON) {
            continue;
        }
        SCOPED_TRACE(c.name);
        const GeomType type = geom(c.code);
        std::vector<EdgeGeomType> edgeTypes{EDGE_2N};
        Lists edges{{9, 9}, {8}};
        const EdgeCase* expected = find_row(kEdgeCases, type);
        if (expected == nullptr) {
            // Passing a plausible count of 4 shows that a node count does not make an unsupported
            // type acceptable.
            expect_refusal([&] { get_edge_info(type, 4, edgeTypes, edges); },
                           "Edge connectivity not implemented.", "get_edge_info");
            EXPECT_TRUE(edges.empty());
            EXPECT_EQ(edgeTypes, std::vector<EdgeGeomType>{EDGE_2N});
            continue;
        }
        // A count of 0 is passed although the type has nodes: fixed types must take their sides
        // from the type alone and ignore this argument.
        get_edge_info(type, 0, edgeTypes, edges);
        EXPECT_EQ(edges, expected->edges);
        EXPECT_EQ(edgeTypes, std::vector<EdgeGeomType>(expected->edges.size(), expected->edgeType));
        EXPECT_EQ(expected->edgeType == EDGE_2N, is_linear(type));
    }
}

TEST(GeomTypes, FacesOverEveryCode) {
    for (const auto& c : every_code()) {
        if (c.code == POLYGON) {
            continue;
        }
        SCOPED_TRACE(c.name);
        const GeomType type = geom(c.code);
        // Copies of the starting values are kept because a refused face lookup must leave both
        // outputs untouched, in contrast to the edge lookup, which empties its lists.
        const std::vector<FaceGeomType> oldTypes{FACE_TRI_3N};
        const Lists oldFaces{{9, 9, 9}};
        std::vector<FaceGeomType> faceTypes = oldTypes;
        Lists faces = oldFaces;
        const FaceCase* expected = find_row(kFaceCases, type);
        if (expected == nullptr) {
            expect_refusal([&] { get_face_info(type, 4, faceTypes, faces); },
                           "Face connectivity not implemented.", "get_face_info");
            EXPECT_EQ(faceTypes, oldTypes);
            EXPECT_EQ(faces, oldFaces);
            continue;
        }
        get_face_info(type, 0, faceTypes, faces);
        EXPECT_EQ(faceTypes, expected->faceTypes);
        EXPECT_EQ(faces, expected->faces);
        // Fatal, because the loop indexes both vectors with the same k.
        ASSERT_EQ(faceTypes.size(), faces.size());
        for (std::size_t k = 0; k < faces.size(); ++k) {
            EXPECT_EQ(static_cast<int>(faces[k].size()), get_num_nodes(faceTypes[k])) << "face " << k;
            EXPECT_EQ(is_linear(faceTypes[k]), is_linear(type)) << "face " << k;
        }
    }
}

// The per-type cache the element objects read holds exactly what the two lookups answer.
TEST(GeomTypes, CachedSidesEqualTheLookupsOverEveryCode) {
    for (const auto& c : every_code()) {
        SCOPED_TRACE(c.name);
        const GeomType type = geom(c.code);
        const OrvikMesh::detail::ElementSides& sides = OrvikMesh::detail::element_sides(type);
        std::vector<EdgeGeomType> edgeTypes;
        Lists edges;
        // POLYGON is excluded since a cache per type has no node count to build a ring from; the
        // cache must report no sides for it. When there are none, the local vectors stay empty and
        // the comparisons demand empty cache lists too.
        const bool hasEdges = c.code != POLYGON && find_row(kEdgeCases, type) != nullptr;
        EXPECT_EQ(sides.hasEdges, hasEdges);
        if (hasEdges) {
            get_edge_info(type, 0, edgeTypes, edges);
        }
        EXPECT_EQ(sides.edgeTypes, edgeTypes);
        EXPECT_EQ(sides.edgePositions, edges);
        std::vector<FaceGeomType> faceTypes;
        Lists faces;
        const bool hasFaces = c.code != POLYGON && find_row(kFaceCases, type) != nullptr;
        EXPECT_EQ(sides.hasFaces, hasFaces);
        if (hasFaces) {
            get_face_info(type, 0, faceTypes, faces);
        }
        EXPECT_EQ(sides.faceTypes, faceTypes);
        EXPECT_EQ(sides.facePositions, faces);
    }
}

TEST(GeomTypes, PolygonSidesFollowTheRing) {
    const Lists five{{0, 1}, {1, 2}, {2, 3}, {3, 4}, {4, 0}};
    // The starting sizes are wrong in both directions, seven types and two edges for a five-sided
    // ring, and the other way round for the faces below. The call must both shrink and grow its
    // outputs, and no old entry may survive.
    std::vector<EdgeGeomType> edgeTypes{EDGE_3N, EDGE_3N, EDGE_3N, EDGE_3N, EDGE_3N, EDGE_3N, EDGE_3N};
    Lists edges{{7}, {7}};
    get_edge_info(POLYGON, 5, edgeTypes, edges);
    EXPECT_EQ(edges, five);
    EXPECT_EQ(edgeTypes, std::vector<EdgeGeomType>(5, EDGE_2N));

    std::vector<FaceGeomType> faceTypes{FACE_QUAD_8N};
    Lists faces{{7, 7, 7}, {7}, {7}, {7}, {7}, {7}, {7}};
    get_face_info(POLYGON, 5, faceTypes, faces);
    // Polygon faces run the same way as its edges, unlike those of T2D3N, where each face reverses
    // its edge.
    EXPECT_EQ(faces, five);
    EXPECT_EQ(faceTypes, std::vector<FaceGeomType>(5, FACE_LINE_2N));
}

// A polygon without nodes has no sides; its count must not wrap around to a huge one.
TEST(GeomTypes, PolygonWithoutNodesHasNoSides) {
    // One old entry in each output shows that a count of 0 clears them rather than returning early
    // with the caller's data in place.
    std::vector<EdgeGeomType> edgeTypes{EDGE_2N};
    Lists edges{{0, 1}};
    get_edge_info(POLYGON, 0, edgeTypes, edges);
    EXPECT_TRUE(edges.empty());
    EXPECT_TRUE(edgeTypes.empty());

    std::vector<FaceGeomType> faceTypes{FACE_LINE_2N};
    Lists faces{{0, 1}};
    get_face_info(POLYGON, 0, faceTypes, faces);
    EXPECT_TRUE(faces.empty());
    EXPECT_TRUE(faceTypes.empty());
}

// ---- Linear and quadratic node maps -------------------------------------------------------------

TEST(GeomTypes, CornerAndMidsidePositionsOverEveryCode) {
    for (const auto& c : every_code()) {
        SCOPED_TRACE(c.name);
        const GeomType type = geom(c.code);
        // Recognizable starting values: if the lookup refuses, both outputs must still hold them
        // afterwards.
        std::vector<unsigned int> midsides{42};
        std::vector<std::pair<unsigned int, unsigned int>> pairs{{4, 2}};
        const QuadraticCase* expected = nullptr;
        for (const auto& q : kQuadraticCases) {
            if (q.linear == type) {
                expected = &q;
            }
        }
        if (expected == nullptr) {
            expect_refusal([&] { get_quadratic_indices_of_linear_nodes(type); }, quadratic_refusal(c.code),
                           "get_quadratic_indices_of_linear_nodes");
            expect_refusal([&] { get_quadratic_indices_of_midside_nodes(type, midsides, pairs); },
                           quadratic_refusal(c.code), "get_quadratic_indices_of_midside_nodes");
            EXPECT_EQ(midsides, std::vector<unsigned int>{42});
            EXPECT_EQ(pairs, (std::vector<std::pair<unsigned int, unsigned int>>{{4, 2}}));
            continue;
        }
        EXPECT_EQ(get_quadratic_indices_of_linear_nodes(type), expected->corners);
        get_quadratic_indices_of_midside_nodes(type, midsides, pairs);
        EXPECT_EQ(midsides, expected->midsides);
        EXPECT_EQ(pairs, expected->pairs);

        // Corners and midside nodes together number the quadratic partner exactly once each.
        const GeomType quadratic = get_quadratic_type(type);
        EXPECT_EQ(expected->corners.size(), static_cast<std::size_t>(get_num_nodes(type)));
        // Counts how often each position of the quadratic type is named. T3D4N has 4 corners and 6
        // midside nodes, which must fill its 10 slots once each; a duplicate shows as 2, a gap as
        // 0, and a position out of range throws.
        std::vector<int> seen(static_cast<std::size_t>(get_num_nodes(quadratic)), 0);
        for (const unsigned int p : expected->corners) {
            ++seen.at(p);
        }
        for (const unsigned int p : midsides) {
            ++seen.at(p);
        }
        EXPECT_EQ(seen, std::vector<int>(seen.size(), 1));
        // Each pair names two corners.
        const std::set<unsigned int> corners(expected->corners.begin(), expected->corners.end());
        for (const auto& [a, b] : pairs) {
            EXPECT_TRUE(corners.count(a) == 1 && corners.count(b) == 1 && a != b) << a << ", " << b;
        }
    }
}

TEST(GeomTypes, LinearizedPermutationOverEveryCode) {
    for (const auto& c : every_code()) {
        SCOPED_TRACE(c.name);
        const GeomType type = geom(c.code);
        const LinearizationCase* expected = find_row(kLinearizationCases, type);
        if (expected == nullptr) {
            expect_refusal([&] { get_linearized_permutation(type); }, "Unsupported geom type.",
                           "get_linearized_permutation");
            continue;
        }
        const Positions permutation = get_linearized_permutation(type);
        EXPECT_EQ(permutation, expected->positions);
        EXPECT_EQ(static_cast<int>(permutation.size()), get_num_nodes(get_linearized_type(type)));
        // For a quadratic type it equals the corner positions of its linear partner.
        const GeomType linear = get_linearized_type(type);
        // L1D3N has to be left out: its partner L1D2N has no quadratic mapping, so the lookup
        // would throw. Its {0, 2} is covered by the table comparison above.
        if (!is_linear(type) && linear != L1D2N) {
            EXPECT_EQ(permutation, get_quadratic_indices_of_linear_nodes(linear));
        }
    }
}

// The invariants that tie the edge, face, corner and midside tables together.
TEST(GeomTypes, QuadraticEdgesAndFacesFollowTheirLinearPartner) {
    for (const auto& q : kQuadraticCases) {
        const GeomType quadratic = get_quadratic_type(q.linear);
        SCOPED_TRACE(geom_type_to_string(quadratic));
        const Positions& corners = q.corners;
        // Accepts the pair in either direction because edges and faces may cross it backwards: the
        // W3D15N edge {4, 5, 0} meets the stored pair {0, 4}. If no pair matches, the empty
        // optional compares unequal to the expected position and the check fails with the trace of
        // that edge or face.
        auto midside_of = [&](unsigned int a, unsigned int b) -> std::optional<unsigned int> {
            for (std::size_t k = 0; k < q.pairs.size(); ++k) {
                if ((q.pairs[k].first == a && q.pairs[k].second == b) ||
                    (q.pairs[k].first == b && q.pairs[k].second == a)) {
                    return q.midsides[k];
                }
            }
            return std::nullopt;
        };

        // C2D4N and C3D8N have faces but no edges, and the edge lookup would throw for them.
        if (find_row(kEdgeCases, q.linear) != nullptr) {
            std::vector<EdgeGeomType> linearTypes, edgeTypes;
            Lists linearEdges, edges;
            get_edge_info(q.linear, 0, linearTypes, linearEdges);
            get_edge_info(quadratic, 0, edgeTypes, edges);
            ASSERT_EQ(edges.size(), linearEdges.size());
            for (std::size_t k = 0; k < edges.size(); ++k) {
                SCOPED_TRACE("edge " + std::to_string(k));
                ASSERT_EQ(edges[k].size(), 3u);
                // Ends: the linear edge taken through the corner positions, in the same order.
                EXPECT_EQ(edges[k][0], corners[linearEdges[k][0]]);
                // For H3D20N, linear edge 4 is {0, 4}; corner 4 sits at position 12, so the
                // quadratic edge must start at 0 and end at 12, as {0, 8, 12} does.
                EXPECT_EQ(edges[k][2], corners[linearEdges[k][1]]);
                // Middle: the midside node of the corner pair at the ends.
                EXPECT_EQ(midside_of(edges[k][0], edges[k][2]), std::optional<unsigned int>(edges[k][1]));
            }
        }

        std::vector<FaceGeomType> linearTypes, faceTypes;
        Lists linearFaces, faces;
        get_face_info(q.linear, 0, linearTypes, linearFaces);
        get_face_info(quadratic, 0, faceTypes, faces);
        ASSERT_EQ(faces.size(), linearFaces.size());
        for (std::size_t k = 0; k < faces.size(); ++k) {
            SCOPED_TRACE("face " + std::to_string(k));
            EXPECT_EQ(get_linearized_type(faceTypes[k]), linearTypes[k]);
            const Positions facePositions = get_linearized_permutation(faceTypes[k]);
            Positions faceCorners, mapped;
            // Two routes to the same corners: here from the even positions of the quadratic face,
            // below from the linear face mapped through the corner table. For face 0 of W3D15N
            // both give 0, 4, 2. Comparing them in order also checks the orientation.
            for (const unsigned int p : facePositions) {
                faceCorners.push_back(faces[k].at(p));
            }
            for (const unsigned int p : linearFaces[k]) {
                mapped.push_back(corners[p]);
            }
            // Mapping the linear face {3, 2, 1, 0} gives 6, 4, 2, 0. Rotated to start at 0 it
            // reads 0, 6, 4, 2, the corners of the quadratic face. A rotation keeps the direction,
            // so the orientation is still tested.
            if (quadratic == C3D16N && k == 0) {
                // The same ring, started at corner 0 rather than at the image of the linear face's
                // first node.
                std::rotate(mapped.begin(), std::find(mapped.begin(), mapped.end(), 0u), mapped.end());
            }
            EXPECT_EQ(faceCorners, mapped);
            // Every odd position of a ring (the middle of a line) is the midside node of its neighbours.
            const std::size_t n = faces[k].size();
            const bool line = n == 3;
            // The neighbour after the last odd position wraps around: position 7 of an eight-node
            // face lies between positions 6 and 0.
            for (std::size_t i = 1; i < n; i += 2) {
                const unsigned int before = faces[k][i - 1];
                const unsigned int after = faces[k][line ? 2 : (i + 1) % n];
                EXPECT_EQ(midside_of(before, after), std::optional<unsigned int>(faces[k][i]))
                    << "position " << i;
            }
        }
    }
}

// On reference elements every face points out: 3-D faces by their right-hand normal, 2-D sides by
// z x (side direction), linear and quadratic, the two-sided elements opened.
TEST(GeomTypes, FaceNormalsPointOutOfReferenceElements) {
    // Counts the types that were really examined, so that a sweep which skips everything cannot
    // pass unnoticed.
    int checked = 0;
    for (const auto& c : every_code()) {
        const GeomType type = geom(c.code);
        const FaceCase* expected = find_row(kFaceCases, type);
        if (expected == nullptr) {
            continue;
        }
        SCOPED_TRACE(c.name);
        const auto points = reference_element(type);
        ASSERT_TRUE(points.has_value());
        ASSERT_EQ(points->size(), static_cast<std::size_t>(get_num_nodes(type)));
        const Point centre = mean(*points);
        std::vector<FaceGeomType> faceTypes;
        Lists faces;
        get_face_info(type, 0, faceTypes, faces);
        for (std::size_t k = 0; k < faces.size(); ++k) {
            SCOPED_TRACE("face " + std::to_string(k));
            // Linear faces get an empty list because the lookup refuses them; the emptiness then
            // serves as the mark for a linear face further down.
            const Positions corners =
                is_linear(faceTypes[k]) ? Positions{} : get_linearized_permutation(faceTypes[k]);
            std::vector<Point> ring = pick(*points, faces[k]);
            if (!corners.empty()) {
                // These positions count within the face, not the element, so they must be applied
                // to the ring already picked. Afterwards it holds corners only, and the normal is
                // taken from the straight-sided face.
                ring = pick(ring, corners);
            }
            // From the element's centre to the middle of the face. A face whose normal has a
            // positive component along this direction points out, as the reference shapes are
            // convex.
            const Point outward = mean(ring) - centre;
            Point normal;
            if (c.row->dimension == 2) {
                const Point d = ring.back() - ring.front();
                // This is z x d. For side {1, 0} of T2D3N, d = (-1, 0, 0) gives the normal (0, -1,
                // 0); outward is (1/6, -1/3, 0), so the product is 1/3 and positive.
                normal = {-d[1], d[0], 0};
            } else {
                normal = polygon_normal(ring);
            }
            // The small positive bound also rejects a degenerate face, whose normal would be zero.
            EXPECT_GT(dot(normal, outward), 1e-9);
            // Midside nodes of a quadratic face lie halfway between their ring neighbours.
            if (!corners.empty()) {
                const std::size_t n = faces[k].size();
                for (std::size_t i = 1; i < n; i += 2) {
                    const unsigned int after = n == 3 ? faces[k][2] : faces[k][(i + 1) % n];
                    EXPECT_TRUE(same_point(points->at(faces[k][i]),
                                           midpoint(points->at(faces[k][i - 1]), points->at(after))))
                        << "position " << i;
                }
            }
        }
        ++checked;
    }
    EXPECT_EQ(checked, 16);
}

// ---- VTK ----------------------------------------------------------------------------------------

TEST(GeomTypes, VtkPermutationOverEveryCode) {
    for (const auto& c : every_code()) {
        SCOPED_TRACE(c.name);
        const GeomType type = geom(c.code);
        if (type == L1D3N) {
            // A VTK cell type, but no node order: refused whatever the flag.
            expect_refusal([&] { get_VTK_permutation(type, false); }, "Type not implemented.",
                           "get_VTK_permutation");
            expect_refusal([&] { get_VTK_permutation(type, true); }, "Type not implemented.",
                           "get_VTK_permutation");
            continue;
        }
        const VtkOrderCase* expected = find_row(kVtkOrderCases, type);
        if (expected == nullptr) {
            // The flag decides what a type without an order does: false returns an empty list,
            // true throws. An empty result alone does not mean failure, since POLYGON gives one
            // with either value.
            EXPECT_TRUE(get_VTK_permutation(type, false).empty());
            expect_refusal([&] { get_VTK_permutation(type, true); }, "Type not implemented.",
                           "get_VTK_permutation");
            continue;
        }
        const Positions order = get_VTK_permutation(type, true);
        EXPECT_EQ(order, expected->order);
        EXPECT_EQ(get_VTK_permutation(type, false), order);
        if (type == POLYGON) {
            continue;
        }
        // Every order is a permutation of the element's node positions.
        Positions sorted = order;
        // Sorting and comparing with 0, 1, 2, ... finds a repeated, missing or out-of-range
        // position in one step.
        std::sort(sorted.begin(), sorted.end());
        Positions all(static_cast<std::size_t>(get_num_nodes(type)));
        for (unsigned int i = 0; i < all.size(); ++i) {
            all[i] = i;
        }
        EXPECT_EQ(sorted, all);
    }
}

// VTK's own cells as the independent reference: with the reference element's nodes handed to VTK in
// the VTK order, every VTK face points out of the cell and every VTK quadratic edge has its middle
// point halfway between its ends.
TEST(GeomTypes, VtkOrdersMatchVtkCells) {
    int checked = 0;
    for (const auto& t : kTypeCases) {
        const GeomType type = geom(t.code);
        // A polygon has no fixed set of points, and L1D3N has a cell type but no order to apply.
        if (t.vtkCell == kNoVtk || type == POLYGON || type == L1D3N) {
            continue;
        }
        SCOPED_TRACE(t.name);
        const Positions order = get_VTK_permutation(type, true);
        vtkNew<vtkGenericCell> cell;
        cell->SetCellType(get_VTK_element_type(type));
        // Fatal, because the points are written by index below and the counts must agree first.
        ASSERT_EQ(cell->GetNumberOfPoints(), static_cast<vtkIdType>(t.nodes));

        std::vector<Point> points;
        // The reference elements do not cover lines, and value() on the empty optional would
        // throw.
        if (t.dimension == 1) {
            points = {{0, 0, 0}, {1, 0, 0}};
        } else {
            points = reference_element(type).value();
        }
        // Reorders to VTK's view: for W3D6N the order starts 0, 2, 1, so VTK point 1 receives
        // element node 2, which is (0, 1, 0).
        std::vector<Point> vtkPoints = pick(points, order);
        for (vtkIdType k = 0; k < cell->GetNumberOfPoints(); ++k) {
            // Each point's id is set to its own index. Faces and edges taken from the cell carry
            // these ids, and point_of relies on them to look up coordinates in vtkPoints.
            cell->GetPointIds()->SetId(k, k);
            const Point& p = vtkPoints[static_cast<std::size_t>(k)];
            cell->GetPoints()->SetPoint(k, p[0], p[1], p[2]);
        }
        const Point centre = mean(vtkPoints);
        auto point_of = [&](vtkCell* part, vtkIdType i) { return vtkPoints.at(part->GetPointId(i)); };

        // VTK reports no faces for 1-D and 2-D cells, so for those the edge loop below is the one
        // that can check anything.
        for (int f = 0; f < cell->GetNumberOfFaces(); ++f) {
            SCOPED_TRACE("VTK face " + std::to_string(f));
            vtkCell* face = cell->GetFace(f);
            // VTK lists the corners of a quadratic face first, followed by as many midside points:
            // 6 points give 3 corners, 8 give 4. The full list would not be a ring and would spoil
            // the normal.
            const vtkIdType numCorners =
                face->IsLinear() ? face->GetNumberOfPoints() : face->GetNumberOfPoints() / 2;
            std::vector<Point> ring;
            for (vtkIdType i = 0; i < numCorners; ++i) {
                ring.push_back(point_of(face, i));
            }
            EXPECT_GT(dot(polygon_normal(ring), mean(ring) - centre), 1e-9);
        }
        for (int e = 0; e < cell->GetNumberOfEdges(); ++e) {
            vtkCell* edge = cell->GetEdge(e);
            if (edge->GetNumberOfPoints() == 3) {
                // VTK's quadratic edge lists end, end, middle.
                EXPECT_TRUE(same_point(point_of(edge, 2), midpoint(point_of(edge, 0), point_of(edge, 1))))
                    << "VTK edge " << e;
            }
        }
        ++checked;
    }
    // Of the types with a VTK cell, POLYGON and L1D3N are skipped, which leaves 13. Adding a type
    // with an order means raising this number.
    EXPECT_EQ(checked, 13);
}

// ---- Pinned cases -------------------------------------------------------------------------------

TEST(GeomTypes, NamedLookups) {
    EXPECT_EQ(get_num_nodes(C3D16N), 16);
    EXPECT_EQ(get_num_nodes(Q3D8N), 8);
    EXPECT_EQ(get_num_nodes(P3D13N), 13);
    EXPECT_EQ(get_num_nodes(POLYGON), 0);
    EXPECT_EQ(get_num_nodes(geom(99)), 0);
    EXPECT_EQ(get_linearized_type(H3D20N), H3D8N);
    EXPECT_EQ(get_linearized_type(Q3D8N), Q3D4N);
    EXPECT_EQ(get_linearized_type(POLYGON), geom(0));
    EXPECT_EQ(get_quadratic_type(C3D8N), C3D16N);
    expect_refusal([] { get_quadratic_type(L1D2N); }, "Quadratic mapping not implemented for type 12",
                   "get_quadratic_type");
    EXPECT_EQ(get_linearized_type(FACE_TRI_6N), FACE_TRI_3N);
    EXPECT_EQ(get_surface_element_type(FACE_QUAD_8N), Q2D8N);
    EXPECT_EQ(geom_type_to_string(H3D20N), "43");
    // Written as plain numbers so that these two stay tied to VTK's numeric cell codes and not to
    // the constants used in the table.
    EXPECT_EQ(get_VTK_element_type(POLYGON), 7);
    EXPECT_EQ(get_VTK_element_type(L1D3N), 21);
}

TEST(GeomTypes, NamedEdgeAndFaceCases) {
    std::vector<EdgeGeomType> edgeTypes;
    Lists edges;
    // The same vectors are reused with 9, 12 and then 1 edge, so each call has to replace what the
    // previous one left.
    get_edge_info(W3D15N, 0, edgeTypes, edges);
    EXPECT_EQ(edges.at(2), (Positions{4, 5, 0}));
    get_edge_info(H3D20N, 0, edgeTypes, edges);
    EXPECT_EQ(edges.back(), (Positions{18, 19, 12}));
    get_edge_info(FACE_LINE_3N, edgeTypes, edges);
    EXPECT_EQ(edges, (Lists{{0, 1, 2}}));
    EXPECT_EQ(edgeTypes, std::vector<EdgeGeomType>{EDGE_3N});

    std::vector<FaceGeomType> faceTypes;
    Lists faces;
    get_face_info(P3D5N, 0, faceTypes, faces);
    EXPECT_EQ(faceTypes,
              (std::vector<FaceGeomType>{FACE_QUAD_4N, FACE_TRI_3N, FACE_TRI_3N, FACE_TRI_3N, FACE_TRI_3N}));
    get_face_info(C3D16N, 0, faceTypes, faces);
    EXPECT_EQ(faces, (Lists{{0, 7, 6, 5, 4, 3, 2, 1}, {8, 9, 10, 11, 12, 13, 14, 15}}));
    for (const GeomType refused : {L1D3N, Q3D8N}) {
        expect_refusal([&] { get_face_info(refused, 0, faceTypes, faces); },
                       "Face connectivity not implemented.", "get_face_info");
    }
    for (const GeomType refused : {L1D2N, C3D8N}) {
        // Refilled for each type, as the refusal empties the list and the second pass would
        // otherwise prove nothing.
        edges = {{1, 2}};
        expect_refusal([&] { get_edge_info(refused, 0, edgeTypes, edges); },
                       "Edge connectivity not implemented.", "get_edge_info");
        EXPECT_TRUE(edges.empty());
    }
}

TEST(GeomTypes, NamedLinearizationCases) {
    EXPECT_EQ(get_linearized_permutation(H3D8N), (Positions{0, 1, 2, 3, 4, 5, 6, 7}));
    EXPECT_EQ(get_linearized_permutation(FACE_QUAD_8N), (Positions{0, 2, 4, 6}));
    // P3D5N is refused although it is linear, and C3D16N although its corner positions can be had
    // through C3D8N, as the next lookup shows.
    for (const GeomType refused : {P3D5N, C3D16N}) {
        expect_refusal([&] { get_linearized_permutation(refused); }, "Unsupported geom type.",
                       "get_linearized_permutation");
    }
    expect_refusal([] { get_linearized_permutation(FACE_TRI_3N); }, "Unsupported geom type.",
                   "get_linearized_permutation");
    EXPECT_EQ(get_quadratic_indices_of_linear_nodes(C3D8N), (Positions{0, 2, 4, 6, 8, 10, 12, 14}));
    expect_refusal([] { get_quadratic_indices_of_linear_nodes(L1D2N); },
                   "Quadratic mapping not implemented for type 12", "get_quadratic_indices_of_linear_nodes");
}

TEST(GeomTypes, NamedVtkCases) {
    EXPECT_TRUE(get_VTK_permutation(POLYGON, true).empty());
    EXPECT_TRUE(get_VTK_permutation(POLYGON, false).empty());
    EXPECT_TRUE(get_VTK_permutation(C2D4N, false).empty());
    // The same type with the other flag value: an empty list above, an exception here.
    expect_refusal([] { get_VTK_permutation(C2D4N, true); }, "Type not implemented.", "get_VTK_permutation");
    expect_refusal([] { get_VTK_element_type(C3D8N); }, "Type not implemented.", "get_VTK_element_type");
    expect_refusal([] { get_VTK_element_type(geom(0)); }, "Type not implemented.", "get_VTK_element_type");
    // The VTK wedge's second point is the element's node 2.
    EXPECT_EQ(get_VTK_permutation(W3D6N, true), (Positions{0, 2, 1, 3, 5, 4}));
}

TEST(GeomTypes, BuildConnectivities) {
    // The flat array is cut into consecutive pieces of the given lengths, 0, 1, 2 and 2, 3, 4.
    // Values may repeat between lists, as 2 does.
    const int counts[] = {3, 3};
    const unsigned int flat[] = {0, 1, 2, 2, 3, 4};
    EXPECT_EQ(build_connectivities(2, counts, flat), (Lists{{0, 1, 2}, {2, 3, 4}}));
    // A count of 0 gives an empty list and does not move the read position, so the third list
    // starts at the second entry. The counts add up to 3, and the rest of the flat array is not
    // used.
    const int withEmpty[] = {1, 0, 2};
    EXPECT_EQ(build_connectivities(3, withEmpty, flat), (Lists{{0}, {}, {1, 2}}));
    // With no lists there is nothing to read, so null pointers are accepted.
    EXPECT_TRUE(build_connectivities(0, nullptr, nullptr).empty());
    // A negative count is refused instead of being taken as a huge size.
    expect_refusal([&] { build_connectivities(-1, counts, flat); }, "Negative list count -1.",
                   "build_connectivities", OrvikErrorCode::ERR_PARAMETER_INVALID_VALUE);
    // The message counts lists from 0: the valid 2 is list 0, the -3 is list 1.
    const int negative[] = {2, -3};
    expect_refusal([&] { build_connectivities(2, negative, flat); }, "Negative entry count -3 for list 1.",
                   "build_connectivities", OrvikErrorCode::ERR_PARAMETER_INVALID_VALUE);
}

TEST(GeomTypes, AbaqusConversionsAreNotAvailable) {
    for (const auto& t : kTypeCases) {
        SCOPED_TRACE(t.name);
        expect_refusal([&] { get_Abaqus_element_type(geom(t.code)); }, "TODO", "get_Abaqus_element_type");
        expect_refusal([&] { get_Abaqus_permutation(geom(t.code)); }, "TODO", "get_Abaqus_permutation");
    }
    expect_refusal([] { get_Abaqus_permutation(geom(0)); }, "TODO", "get_Abaqus_permutation");
    expect_refusal([] { get_Abaqus_element_type_string(AbaqusElementType{}); }, "TODO",
                   "get_Abaqus_element_type_string");
}
