// Internals of writing a native file set (meshiodistributed_trel.h): the writer the header's
// forwarding templates call. Included by that header, whose template bodies call it.
#pragma once

#include <string>
#include <vector>

#include "source/topology/mesh.h"
#include "source/trel/datacallbacks.h"
#include "trel/source/treldatametadata.h"

namespace OrvikMesh {

namespace detail {

// write_trel_files with the element values from either callback form (one of them set).
template <class NodeT, class ElementT>
void write_trel_files_with(Mesh<NodeT, ElementT>& mesh, const std::string& baseName,
                           std::vector<TRELNativeInterface::DataMetaData> dataMeta,
                           ElementDataCallback<ElementT> elementData,
                           ElementDataAppendCallback<ElementT> elementDataAppend,
                           NodalByElementDataCallback<ElementT> nodalByElementData,
                           ElementArrayAppendCallback<ElementT> elementArrays = {});

} // namespace detail

} // namespace OrvikMesh
