// Internals of the element type tables (geomtypes.h): each type's edge and face lists built once per
// process. Included by elementtopology.h, whose inline edge and face lookups read them, by the mesh
// manipulation source and by tests.
#pragma once

#include "source/topology/geomtypes.h"

#include <vector>

namespace OrvikMesh {

namespace detail {
// The edge and face lists of one element type as get_edge_info and get_face_info give them, built once
// per process on first use (any thread may call). hasEdges / hasFaces are false where those functions
// refuse the type (the lists are then empty). POLYGON is never held (its lists follow its node count):
// its entry has neither.
struct ElementSides {
    bool hasEdges = false;
    std::vector<EdgeGeomType> edgeTypes;
    std::vector<std::vector<unsigned int>> edgePositions;
    bool hasFaces = false;
    std::vector<FaceGeomType> faceTypes;
    std::vector<std::vector<unsigned int>> facePositions;
};
const ElementSides& element_sides(GeomType type);
} // namespace detail

} // namespace OrvikMesh
