// Element geometry types: the one-byte codes of elements (GeomType), element faces (FaceGeomType) and
// element edges (EdgeGeomType), the node numbering of every element type, and the tables over them:
// node counts, linear and quadratic partners, surface elements of faces, edges and faces of elements,
// corner and midside positions of quadratic elements, linearizing permutations, VTK cell types and
// VTK node orders, and the Abaqus conversions.
//
// Every function is a stateless free function over constant tables; any thread may call any of them.
// Each mapping is held in one table in geomtypes.cpp; reverse lookups (the quadratic partner, the type
// of a dimension and node count, the faces and edges of quadratic elements) are derived from it.
//
// Node numbering (0-based positions into an element's node list):
//   L1D2N  ends 0, 1.                      L1D3N  end 0, middle 1, end 2.
//   T2D3N  corners 0..2 in ring order.     Q2D4N  corners 0..3 in ring order.
//   T2D6N  ring 0..5, corners at 0, 2, 4, midside 1 between 0 and 2, 3 between 2 and 4, 5 between 4, 0.
//   Q2D8N  ring 0..7 likewise, corners at 0, 2, 4, 6.
//   C2D4N  two sides 0-1 and 2-3.          C2D6N  two sides 0, 1, 2 and 3, 4, 5 (end, middle, end).
//   T3D4N  corners 0..3; the right-hand normal of 0, 1, 2 points towards 3.
//   P3D5N  base 0..3 in ring order (right-hand normal towards the apex), apex 4.
//   W3D6N  triangles 0, 1, 2 and 3, 4, 5 (first ring's normal towards the second); 3 + i joins i.
//   H3D8N  quadrilaterals 0..3 and 4..7 (first ring's normal towards the second); 4 + i joins i.
//   T3D10N corners 0..3, then midsides 4 (0,1), 5 (1,2), 6 (2,0), 7 (0,3), 8 (1,3), 9 (2,3).
//   P3D13N corners 0..4, then midsides 5 (0,1), 6 (1,2), 7 (2,3), 8 (3,0), 9..12 (0..3 to the apex 4).
//   W3D15N first ring 0..5 (corners 0, 2, 4), joining midsides 6 (0,9), 7 (2,11), 8 (4,13),
//          second ring 9..14 (corners 9, 11, 13).
//   H3D20N first ring 0..7 (corners 0, 2, 4, 6), joining midsides 8..11 (0,12), (2,14), (4,16),
//          (6,18), second ring 12..19 (corners 12, 14, 16, 18).
//   C3D8N  two quadrilateral sides 0..3 and 4..7.   C3D16N two 8-node rings 0..7 and 8..15, corners even.
//   POLYGON any number of nodes in ring order.      Q3D4N, Q3D8N: node counts only, no tables.
// A quadratic element's corners are its linear partner's nodes in the same order.
//
// Refusals throw OrvikException with ERR_NOT_IMPLEMENTED, an empty class name and the function's own
// name; the plain lookups (get_num_nodes, is_linear, get_linearized_type,
// get_type_from_dim_and_num_nodes) never throw and answer 0 or false for codes they do not know.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace OrvikMesh {

// Element geometry type. The digit after the first letter is the dimension, the number before the final
// N the node count. The codes equal those of the native file library's element types. 0 (GeomType{})
// means no type; any code without an enumerator behaves like 0.
enum GeomType : std::uint8_t {
    POLYGON = 2,
    L1D2N = 12,
    L1D3N = 13,
    T2D3N = 21,
    Q2D4N = 22,
    C2D4N = 24,
    T2D6N = 25,
    Q2D8N = 26,
    C2D6N = 28,
    T3D4N = 31,
    W3D6N = 32,
    H3D8N = 33,
    P3D5N = 35,
    Q3D4N = 36,
    C3D8N = 38,
    T3D10N = 41,
    W3D15N = 42,
    H3D20N = 43,
    P3D13N = 45,
    Q3D8N = 46,
    C3D16N = 48,
};

// Element edge type: two nodes, or three (end, middle, end).
enum EdgeGeomType : std::uint8_t {
    EDGE_2N = 10,
    EDGE_3N = 11,
};

// Element face type. A face lists its nodes in the order of its surface element
// (get_surface_element_type): 6- and 8-node faces run around the ring starting at a corner, corners
// and midside nodes alternating, so their corners stand at the even positions.
enum FaceGeomType : std::uint8_t {
    FACE_LINE_2N = 21,
    FACE_LINE_3N = 22,
    FACE_TRI_3N = 31,
    FACE_QUAD_4N = 32,
    FACE_TRI_6N = 41,
    FACE_QUAD_8N = 42,
};

// Key under which the Abaqus writer groups elements. No Abaqus element type is defined: the three
// conversions below refuse every call.
enum AbaqusElementType : int {};

// ---- Element types ------------------------------------------------------------------------------

// Node count of the type; 0 for POLYGON (any number of nodes), 0 and unknown codes.
int get_num_nodes(GeomType type);

// Node count of a face type; 0 for unknown codes.
int get_num_nodes(FaceGeomType type);

// True exactly for L1D2N, T2D3N, Q2D4N, C2D4N, T3D4N, W3D6N, H3D8N, P3D5N, Q3D4N, C3D8N.
bool is_linear(GeomType type);

// True for FACE_LINE_2N, FACE_TRI_3N and FACE_QUAD_4N.
bool is_linear(FaceGeomType type);

// The linear partner of a quadratic type (L1D3N -> L1D2N, T3D10N -> T3D4N, Q3D8N -> Q3D4N, ...), a
// linear type itself, and 0 for POLYGON, 0 and unknown codes.
GeomType get_linearized_type(GeomType type);

// The linear partner of a quadratic face (FACE_TRI_6N -> FACE_TRI_3N, ...); 0 for a linear face and
// for unknown codes.
FaceGeomType get_linearized_type(FaceGeomType type);

// The quadratic partner of a linear type that has corner positions (T2D3N, Q2D4N, C2D4N, T3D4N,
// P3D5N, W3D6N, H3D8N, C3D8N). Throws ERR_NOT_IMPLEMENTED "Quadratic mapping not implemented for type
// <code>" for every other code (L1D2N and Q3D4N included).
GeomType get_quadratic_type(GeomType type);

// The element type whose node list equals a face of this type (FACE_TRI_6N -> T2D6N, ...). Throws
// ERR_NOT_IMPLEMENTED "Type not implemented." for unknown codes.
GeomType get_surface_element_type(FaceGeomType type);

// The type produced from a dimension and a node count: (1, 2) L1D2N, (1, 3) L1D3N, (2, 3) T2D3N,
// (2, 4) Q2D4N, (2, 6) T2D6N, (2, 8) Q2D8N, (3, 4) T3D4N, (3, 5) P3D5N, (3, 6) W3D6N, (3, 8) H3D8N,
// (3, 10) T3D10N, (3, 13) P3D13N, (3, 15) W3D15N, (3, 16) C3D16N, (3, 20) H3D20N; 0 for any other
// pair. C2D4N, C2D6N, C3D8N, Q3D4N and Q3D8N are never produced.
GeomType get_type_from_dim_and_num_nodes(int dimension, int numNodes);

// The code as decimal text ("43" for H3D20N).
std::string geom_type_to_string(GeomType type);

// Cuts a flat array of node positions into numLists lists: list k takes the next numEntries[k]
// entries. The flat array must hold the sum of the entry counts. Throws ERR_PARAMETER_INVALID_VALUE
// when numLists or an entry count is negative.
std::vector<std::vector<unsigned int>> build_connectivities(int numLists, const int* numEntries,
                                                            const unsigned int* positions);

// ---- Edges and faces ----------------------------------------------------------------------------
// A set of edges or faces is two parallel lists: the types, and for each the node positions within
// the element (or face). A 3-node edge or line face lists end, middle, end.

// Edges of an element. numNodes is read only for POLYGON: n two-node edges {i, i + 1} and {n - 1, 0};
// a polygon of 0 nodes has no edges. Quadratic types have the edges of their linear partner in the
// same order, each with its midside node between its ends. edgePositions is cleared on entry; on
// success both lists are replaced. Throws ERR_NOT_IMPLEMENTED "Edge connectivity not implemented." for
// L1D2N, L1D3N, C2D4N, C2D6N, Q3D4N, C3D8N, Q3D8N, C3D16N, 0 and unknown codes; edgePositions is then
// empty and edgeTypes unchanged.
void get_edge_info(GeomType type, unsigned int numNodes, std::vector<EdgeGeomType>& edgeTypes,
                   std::vector<std::vector<unsigned int>>& edgePositions);

// Edges of a face, as positions within the face: a line face is its own single edge, a triangle or
// quadrilateral face has the edges of its surface element. edgePositions is cleared on entry; on
// success both lists are replaced. Throws ERR_NOT_IMPLEMENTED "Edge connectivity not implemented." for
// unknown codes; edgePositions is then empty and edgeTypes unchanged.
void get_edge_info(FaceGeomType type, std::vector<EdgeGeomType>& edgeTypes,
                   std::vector<std::vector<unsigned int>>& edgePositions);

// Faces of an element. numNodes is read only for POLYGON (its sides, as get_edge_info, as
// FACE_LINE_2N; none for 0 nodes). The sides of 2-D elements run against the element's ring; the
// faces of 3-D elements list their corners so that the right-hand normal points out of the element;
// two-sided elements list their first side reversed and their second forward. On success both lists
// are replaced. Throws ERR_NOT_IMPLEMENTED "Face connectivity not implemented." for L1D2N, L1D3N,
// Q3D4N, Q3D8N, 0 and unknown codes, leaving both lists unchanged.
void get_face_info(GeomType type, unsigned int numNodes, std::vector<FaceGeomType>& faceTypes,
                   std::vector<std::vector<unsigned int>>& facePositions);

// ---- Linear and quadratic node maps -------------------------------------------------------------

// Positions, within an element of this type, of the nodes of its linear partner in the partner's order
// (the identity for a linear type). Defined for L1D2N, L1D3N, T2D3N, Q2D4N, C2D4N, T2D6N, Q2D8N,
// C2D6N, T3D4N, W3D6N, H3D8N, T3D10N, P3D13N, W3D15N, H3D20N; throws ERR_NOT_IMPLEMENTED
// "Unsupported geom type." for every other code (P3D5N and C3D16N included).
std::vector<unsigned int> get_linearized_permutation(GeomType type);

// The corner positions of a quadratic face (the even positions); throws ERR_NOT_IMPLEMENTED
// "Unsupported geom type." for linear faces and unknown codes.
std::vector<unsigned int> get_linearized_permutation(FaceGeomType type);

// Entry k: the position that node k of a linear element takes in its quadratic partner. Defined for
// the linear types of get_quadratic_type; throws ERR_NOT_IMPLEMENTED "Quadratic mapping not implemented
// for type <code>" for every other code.
std::vector<unsigned int> get_quadratic_indices_of_linear_nodes(GeomType linearType);

// The midside positions of the quadratic partner of a linear type, in rising order, and for each the
// pair of corner positions (in the quadratic element) it sits between. Defined and refused as
// get_quadratic_indices_of_linear_nodes; on refusal both lists are unchanged, on success replaced.
void get_quadratic_indices_of_midside_nodes(GeomType linearType, std::vector<unsigned int>& midsidePositions,
                                            std::vector<std::pair<unsigned int, unsigned int>>& cornerPairs);

// ---- VTK ----------------------------------------------------------------------------------------

// VTK cell type number: L1D2N 3, L1D3N 21, T2D3N 5, Q2D4N 9, T2D6N 22, Q2D8N 23, POLYGON 7, T3D4N 10,
// P3D5N 14, W3D6N 13, H3D8N 12, T3D10N 24, P3D13N 27, W3D15N 26, H3D20N 25. Throws
// ERR_NOT_IMPLEMENTED "Type not implemented." for every other code.
int get_VTK_element_type(GeomType type);

// VTK node order: point k of the VTK cell is the element node at position order[k]. Empty for POLYGON
// (nodes as stored). For a type without a VTK order: throws ERR_NOT_IMPLEMENTED "Type not implemented."
// when refuseUnsupported is set, returns an empty order when it is not. L1D3N is refused whatever the
// flag.
std::vector<unsigned int> get_VTK_permutation(GeomType type, bool refuseUnsupported);

// ---- Abaqus -------------------------------------------------------------------------------------

// Not available: each throws ERR_NOT_IMPLEMENTED "TODO" on every call.
AbaqusElementType get_Abaqus_element_type(GeomType type);
std::string get_Abaqus_element_type_string(AbaqusElementType type);
std::vector<unsigned int> get_Abaqus_permutation(GeomType type);

} // namespace OrvikMesh
