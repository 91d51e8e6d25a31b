// Internals of writing a native file set (meshiodistributed_trel.h): the writer the header's
// forwarding templates call. Included by that header, whose template bodies call it.
#pragma once

#include <cstddef>
#include <limits>
#include <string>
#include <vector>

#include "source/topology/mesh.h"
#include "source/trel/datacallbacks.h"
#include "trel/source/treldatametadata.h"

namespace OrvikMesh {

namespace detail {

// write_trel_files with the element values from either callback form (one of them set). With
// companionsBeside (callbacks that may run beside reads of the mesh on another thread than the caller's),
// a one-part set large enough to cut into parts (OrvikPlatform::parts_for) has its orientation and data
// files written on threads beside the mesh file's (OrvikPlatform::SideTask), and its mesh file's node and
// element records put together side by side in stretches of kTrelNodeStretch nodes and
// kTrelElementStretch elements, its orientation file's records in stretches of kTrelOrientationStretch;
// the files, and which failure is thrown, are those of the serial order.
inline constexpr std::size_t kTrelElementStretch = 16384;
inline constexpr std::size_t kTrelNodeStretch = 32768;
inline constexpr std::size_t kTrelOrientationStretch = 8192;
template <class NodeT, class ElementT>
void write_trel_files_with(Mesh<NodeT, ElementT>& mesh, const std::string& baseName,
                           std::vector<TRELNativeInterface::DataMetaData> dataMeta,
                           ElementDataCallback<ElementT> elementData,
                           ElementDataAppendCallback<ElementT> elementDataAppend,
                           NodalByElementDataCallback<ElementT> nodalByElementData,
                           ElementArrayAppendCallback<ElementT> elementArrays = {},
                           bool companionsBeside = false);

} // namespace detail

} // namespace OrvikMesh
