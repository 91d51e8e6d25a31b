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

// write_trel_files with the element values from either callback form (one of them set). A one-part
// set of at least sideBySideFrom elements has its orientation and data files written on threads beside
// the mesh file's (the callbacks then run on another thread than the caller's, beside reads of the
// mesh), and its mesh file's node and element records put together in stretches of kTrelNodeStretch
// nodes and kTrelElementStretch elements on up to kTrelElementThreads threads (the caller's among them), its
// orientation file's records in stretches of kTrelOrientationStretch on up to kTrelOrientationThreads threads
// (the orientation step's among them); the files, and which failure is thrown, are those of the serial order.
inline constexpr std::size_t kTrelElementStretch = 16384;
inline constexpr std::size_t kTrelNodeStretch = 32768;
inline constexpr std::size_t kTrelElementThreads = 4;
inline constexpr std::size_t kTrelOrientationStretch = 8192;
inline constexpr std::size_t kTrelOrientationThreads = 3;
template <class NodeT, class ElementT>
void write_trel_files_with(Mesh<NodeT, ElementT>& mesh, const std::string& baseName,
                           std::vector<TRELNativeInterface::DataMetaData> dataMeta,
                           ElementDataCallback<ElementT> elementData,
                           ElementDataAppendCallback<ElementT> elementDataAppend,
                           NodalByElementDataCallback<ElementT> nodalByElementData,
                           ElementArrayAppendCallback<ElementT> elementArrays = {},
                           std::size_t sideBySideFrom = std::numeric_limits<std::size_t>::max());

} // namespace detail

} // namespace OrvikMesh
