// NodeIteratorAdapter and ElementIteratorAdapter: the interfaces through which MeshWriter reads the
// nodes and elements of a mesh without knowing the mesh model.
//
// Each adapter wraps a standard-library const iterator It (of a list of owning pointers or a set of
// plain pointers to nodes or elements) and reports on the object the wrapped iterator points at. The
// writer copies the begin adapter, walks the copy with operator!= against end and prefix operator++,
// and uses each pointer (get_coords, get_connectivity) at once, before advancing. Results are valid
// only while the wrapped iterator is dereferenceable. The adapters have no virtual destructor: they
// are used by value, never deleted through a base pointer.
#pragma once

#include <cstdint>

#include "trel/source/treltypes.h"

namespace TRELNativeInterface {

template <class It>
class NodeIteratorAdapter {
public:
    explicit NodeIteratorAdapter(It iterator) : it(iterator) {}

    virtual std::int64_t get_id() = 0;         // node id
    virtual std::int32_t get_partition() = 0;  // partition that owns the node
    virtual std::int32_t get_num_coords() = 0; // number of coordinates
    virtual const double* get_coords() = 0;    // first of get_num_coords coordinates

    // Compare and advance the wrapped iterator only.
    bool operator!=(const NodeIteratorAdapter& other) const { return it != other.it; }
    NodeIteratorAdapter& operator++() {
        ++it;
        return *this;
    }

protected:
    ~NodeIteratorAdapter() = default;
    NodeIteratorAdapter(const NodeIteratorAdapter&) = default;
    NodeIteratorAdapter& operator=(const NodeIteratorAdapter&) = default;

    It it;
};

template <class It>
class ElementIteratorAdapter {
public:
    explicit ElementIteratorAdapter(It iterator) : it(iterator) {}

    virtual std::int64_t get_id() = 0;                  // element id
    virtual std::int32_t get_partition() = 0;           // partition that owns the element
    virtual std::int32_t get_domain() = 0;              // domain id
    virtual ElemGeomType get_geom_type() = 0;           // native element type
    virtual std::int32_t get_num_nodes() = 0;           // number of connectivity entries
    virtual const std::int32_t* get_connectivity() = 0; // first of get_num_nodes node references

    bool operator!=(const ElementIteratorAdapter& other) const { return it != other.it; }
    ElementIteratorAdapter& operator++() {
        ++it;
        return *this;
    }

protected:
    ~ElementIteratorAdapter() = default;
    ElementIteratorAdapter(const ElementIteratorAdapter&) = default;
    ElementIteratorAdapter& operator=(const ElementIteratorAdapter&) = default;

    It it;
};

} // namespace TRELNativeInterface
