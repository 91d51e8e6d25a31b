// Every member of both mesh forms must compile (the tests instantiate only what they call). The
// topology tests use these instantiations (meshforms.h).
#include "source/topology/mesh.h"

template class OrvikMesh::MeshBase<OrvikMesh::NodeTopology, OrvikMesh::ElementTopology>;
template class OrvikMesh::MeshBase<OrvikMesh::NodeTopology, OrvikMesh::FMElementTopology>;
template class OrvikMesh::Mesh<OrvikMesh::NodeTopology, OrvikMesh::ElementTopology>;
template class OrvikMesh::Mesh<OrvikMesh::NodeTopology, OrvikMesh::FMElementTopology>;
