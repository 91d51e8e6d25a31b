// Callbacks through which the native file-set writer (write_trel_files) and the partitioned VTU output
// ask the caller for the values of one data array at one element.
//
//   ElementDataCallback<ElementT>: (data id, element) -> the value tuple of that array at that element
//     (one value per component of the array).
//   ElementDataAppendCallback<ElementT>: (data id, element, values) appends the value tuple of that
//     array at that element to values (one value per component), leaving the values already there:
//     the form of ElementDataCallback without a new vector per call (write_trel_files).
//   ElementArrayAppendCallback<ElementT>: (data id, elements, values) appends the value tuples of that
//     array at every element of the list, in list order, to values: the form of
//     ElementDataAppendCallback with one call per array and part instead of one per element
//     (write_trel_files_by_array).
//   NodalByElementDataCallback<ElementT>: (data id, element) -> one value tuple per element node, in the
//     element's connectivity order.
//
// ElementT is the element type of the mesh being written (ElementTopology or FMElementTopology). The
// element pointers are valid for the length of the call; a callback must not change the mesh.
#pragma once

#include <functional>
#include <vector>

namespace OrvikMesh {

template <class ElementT>
using ElementDataCallback = std::function<std::vector<double>(int, ElementT*)>;

template <class ElementT>
using ElementDataAppendCallback = std::function<void(int, ElementT*, std::vector<double>&)>;

template <class ElementT>
using ElementArrayAppendCallback =
    std::function<void(int, const std::vector<ElementT*>&, std::vector<double>&)>;

template <class ElementT>
using NodalByElementDataCallback = std::function<std::vector<std::vector<double>>(int, ElementT*)>;

} // namespace OrvikMesh
