// Ordering function objects of the mesh library's ordered containers, at global scope:
//
// - ConnHashComparison<T>: by connectivity hash. For pointers to edges or faces (T has
//   get_conn_hash()) and for values such as periodic node pairs (T has get_hash()). Equal hashes
//   are not trusted: a tie is broken by the pointer-sorted node lists (size first, then the
//   addresses in ascending order), so two objects are one key exactly when they hold the same set
//   of node objects. The node list comes from get_connectivity(), get_nodes(), or the pair
//   get_first_node()/get_second_node(), whichever T has.
// - ObjectComparison<T>: by the objects' own operator< (nodes: tolerant coordinate order with the
//   node tolerance; edges and faces: the same order of their centroids). Takes raw pointers or
//   std::shared_ptr<T>; the pointed-to objects are compared. Objects within the tolerance of each
//   other are one key.
// - ObjectComparisonWithNumber<T>: node pointers by their coordinates compared exactly
//   (exact_coords_before: a strict weak order, unlike the nodes' tolerant operator<), nodes at one
//   place by get_local_number() compared as unsigned 32-bit values, so nodes at one place stay
//   distinct while their local numbers differ. Nodes whose coordinates differ by less than the node
//   tolerance are distinct keys.
//
// The comparators are stateless and read only what the objects give. Exceptions of the objects'
// operator< and of exact_coords_before (compare_coords, exact_coords_before: coordinates of different
// sizes or of a size outside 1..3, ERR_PARAMETER_INVALID_VALUE) pass out of the container operation
// unchanged.
#pragma once

#include "source/misc/utility.h"

#include <algorithm>
#include <array>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <type_traits>
#include <vector>

namespace orvik_detail {

// P dereferences to a T (a raw pointer, a std::shared_ptr or another smart pointer to T).
template <class P, class T>
concept PointsTo = requires(const P& p) {
    { *p } -> std::convertible_to<const T&>;
};

template <class T>
concept HasConnHash = requires(T& t) {
    { t.get_conn_hash() } -> std::convertible_to<std::uint64_t>;
};

template <class T>
concept HasPairHash = requires(T& t) {
    { t.get_hash() } -> std::convertible_to<std::uint64_t>;
};

template <class T>
concept HasConnectivity = requires(T& t) {
    t.get_connectivity().size();
};

template <class T>
concept HasNodeList = requires(T& t) {
    t.get_nodes().size();
};

template <class T>
concept HasNodePair = requires(T& t) {
    t.get_first_node();
    t.get_second_node();
};

template <class T, class X>
decltype(auto) object_of(X& x) {
    if constexpr (std::is_same_v<std::remove_cv_t<X>, T>) {
        return (x);
    } else {
        return *x;
    }
}

template <class T>
std::uint64_t conn_hash_of(T& object) {
    if constexpr (HasConnHash<T>) {
        return static_cast<std::uint64_t>(object.get_conn_hash());
    } else {
        static_assert(HasPairHash<T>, "ConnHashComparison needs get_conn_hash() or get_hash()");
        return static_cast<std::uint64_t>(object.get_hash());
    }
}

template <class Ptr>
std::uintptr_t address_of(const Ptr& p) {
    return reinterpret_cast<std::uintptr_t>(std::to_address(p));
}

// Calls f(first, last) with the node addresses of object in ascending order.
template <class T, class F>
decltype(auto) with_sorted_node_addresses(T& object, F&& f) {
    constexpr std::size_t kInline = 32;
    std::array<std::uintptr_t, kInline> inlineBuffer{};
    std::vector<std::uintptr_t> heapBuffer;
    const auto fill = [&](const auto& nodes) -> std::uintptr_t* {
        const std::size_t n = nodes.size();
        std::uintptr_t* first = inlineBuffer.data();
        if (n > kInline) {
            heapBuffer.resize(n);
            first = heapBuffer.data();
        }
        std::size_t i = 0;
        for (const auto& node : nodes) {
            first[i++] = address_of(node);
        }
        std::sort(first, first + n);
        return first;
    };
    if constexpr (HasConnectivity<T>) {
        const auto& nodes = object.get_connectivity();
        std::uintptr_t* first = fill(nodes);
        return f(first, first + nodes.size());
    } else if constexpr (HasNodeList<T>) {
        const auto& nodes = object.get_nodes();
        std::uintptr_t* first = fill(nodes);
        return f(first, first + nodes.size());
    } else {
        static_assert(
            HasNodePair<T>,
            "ConnHashComparison needs get_connectivity(), get_nodes() or get_first_node()/get_second_node() "
            "to break hash ties");
        const std::array<std::uintptr_t, 2> pair = {address_of(object.get_first_node()),
                                                    address_of(object.get_second_node())};
        std::uintptr_t* first = inlineBuffer.data();
        std::copy(pair.begin(), pair.end(), first);
        std::sort(first, first + 2);
        return f(first, first + 2);
    }
}

// Strict order of the pointer-sorted node lists of a and b: shorter first, then by addresses.
template <class T>
bool node_set_less(T& a, T& b) {
    return with_sorted_node_addresses(a, [&](const std::uintptr_t* aFirst, const std::uintptr_t* aLast) {
        return with_sorted_node_addresses(b, [&](const std::uintptr_t* bFirst, const std::uintptr_t* bLast) {
            const auto aSize = aLast - aFirst;
            const auto bSize = bLast - bFirst;
            if (aSize != bSize) {
                return aSize < bSize;
            }
            return std::lexicographical_compare(aFirst, aLast, bFirst, bLast);
        });
    });
}

} // namespace orvik_detail

// Order by connectivity hash, ties broken by the pointer-sorted node lists. Use with pointers to T
// (std::set<FaceTopology*, ConnHashComparison<FaceTopology>>) or with values of T
// (std::set<PeriodicNodePair, ConnHashComparison<PeriodicNodePair>>).
template <class T>
struct ConnHashComparison {
    template <class A>
    requires(std::is_same_v<A, T> || orvik_detail::PointsTo<A, T>) bool operator()(const A& a,
                                                                                   const A& b) const {
        auto& x = orvik_detail::object_of<T>(a);
        auto& y = orvik_detail::object_of<T>(b);
        const std::uint64_t hx = orvik_detail::conn_hash_of(x);
        const std::uint64_t hy = orvik_detail::conn_hash_of(y);
        if (hx != hy) {
            return hx < hy;
        }
        return orvik_detail::node_set_less(x, y);
    }
};

// Order by the pointed-to objects' operator< (raw pointers or std::shared_ptr<T>).
template <class T>
struct ObjectComparison {
    template <class P>
    requires orvik_detail::PointsTo<P, T>
    bool operator()(const P& a, const P& b) const { return *a < *b; }
};

// Order of node pointers by their exact coordinates, nodes at one place by their local numbers.
template <class T>
struct ObjectComparisonWithNumber {
    template <class P>
    requires orvik_detail::PointsTo<P, T>
    bool operator()(const P& a, const P& b) const {
        if (exact_coords_before((*a).get_coords(), (*b).get_coords())) {
            return true;
        }
        if (exact_coords_before((*b).get_coords(), (*a).get_coords())) {
            return false;
        }
        return static_cast<std::uint32_t>((*a).get_local_number()) <
               static_cast<std::uint32_t>((*b).get_local_number());
    }
};
