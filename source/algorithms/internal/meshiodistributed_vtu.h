// Internals of the VTK XML analysis output (meshiodistributed_vtu.h): the mesh-form-free writer
// that the header's template hands the mesh to. Included by that header, whose template body calls it.
#pragma once

#include <string>
#include <vector>

#include "source/topology/elementtopology.h"
#include "source/topology/nodetopology.h"

namespace OrvikMesh {

namespace detail {

// The mesh as write_analysis_vtu_files reads it: nodes and elements in list order.
struct AnalysisMeshView {
    std::vector<const NodeTopology*> nodes;
    std::vector<const ElementTopology*> elements;
};

std::string write_analysis_vtu_files(const AnalysisMeshView& mesh, const std::string& baseName,
                                     const std::vector<int>& dataKinds, const std::vector<int>& dataFormats,
                                     const std::vector<int>& numComponents,
                                     const std::vector<std::string>& names,
                                     const std::vector<std::string>& paths, const std::string& outputPrefix,
                                     int timeStep, int part);

} // namespace detail

} // namespace OrvikMesh
