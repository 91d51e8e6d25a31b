// The members of the two mesh forms are compiled once for the topology tests, in mesh_forms_test.cpp;
// a test file that includes this header calls them instead of compiling its own copies (which made each
// file slow to compile, most of all in the sanitized program).
#pragma once

#include "source/topology/mesh.h"

extern template class OrvikMesh::MeshBase<OrvikMesh::NodeTopology, OrvikMesh::ElementTopology>;
extern template class OrvikMesh::MeshBase<OrvikMesh::NodeTopology, OrvikMesh::FMElementTopology>;
extern template class OrvikMesh::Mesh<OrvikMesh::NodeTopology, OrvikMesh::ElementTopology>;
extern template class OrvikMesh::Mesh<OrvikMesh::NodeTopology, OrvikMesh::FMElementTopology>;
