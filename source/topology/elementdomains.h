// Element domains: free function templates (namespace OrvikMesh, mesh first) that set, find, number
// and group the domain ids of elements (16-bit unsigned), and two geometric helpers of the same
// family: the distance of a point from a line and the congruence test of two node groups.
//
// - assign_domain_ids(mesh): numbers the connected pieces of the mesh (elements holding a common node
//   object, directly or through a chain) 0, 1, 2, ... in the mesh order of each piece's first element
//   and returns the highest id handed out (65535 for a mesh without elements). Rebuilds the parent
//   lists and renumbers the mesh (nodes and elements 0, 1, 2, ... in mesh order). Ids 0..65534 can be
//   handed out (65535 marks an element not yet numbered): a mesh of more pieces throws
//   ERR_VALUE_GENERAL, its first 65535 pieces numbered and the remaining elements left at 65535.
// - make_domain_groups(mesh): one element group "Domain<id>" per domain id, emptied first; other
//   groups are untouched.
// - get_domain_ids, get_elements_with_domain (mesh or element set), replace_domain,
//   set_domain_of_all_elements, set_partition_of_all_elements (elements only), set_domain_of_elements.
// - get_point_line_distance(p1, p2, x, distance, parameter): distance of x from the line p1-p2 and
//   the parameter of its foot point (0 at p1, 1 at p2). Three-component points; coincident p1 and p2
//   throw ERR_PARAMETER_INVALID_VALUE (the line has no direction).
// - node_groups_are_congruent(mesh, nameA, nameB): whether two node groups have the same shape, node
//   by node in the tolerant coordinate order made strict (coordinate_run_order with the node tolerance, so
//   that rounding noise in a coordinate does not change the order), within the node tolerance. Groups of
//   different sizes are not; two empty groups and two one-node groups are. A mismatch in the pairwise walks
//   prints one line to standard output. Asking for a missing group creates it empty (Mesh::get_node_group).
//
// None throws on its own account except as stated; the vector helpers' failures pass through.
#pragma once

#include <cmath>
#include <cstdint>
#include <iostream>
#include <queue>
#include <set>
#include <string>
#include <vector>

#include "common/utility/orvikexception.h"
#include "source/misc/utility.h"
#include "source/topology/nodetopology.h"

namespace OrvikMesh {

// The marker of an element without a domain while domains are numbered.
inline constexpr std::uint16_t kNoDomain = 65535;

template <class MeshT>
std::uint16_t assign_domain_ids(MeshT& mesh) {
    using ElementT = typename MeshT::ElementType;
    using NodeT = typename MeshT::NodeType;
    mesh.update_parents();
    for (auto& e : mesh.get_elements()) {
        e->set_domain(kNoDomain);
    }
    mesh.renumber();
    std::uint32_t current = 0;
    for (auto& first : mesh.get_elements()) {
        if (first->get_domain() != kNoDomain) {
            continue;
        }
        if (current >= kNoDomain) {
            ORVIK_THROW(ERR_VALUE_GENERAL,
                        "The mesh has more than 65535 connected pieces; their domain ids do "
                        "not fit in 16 bits.");
        }
        const auto id = static_cast<std::uint16_t>(current);
        std::queue<ElementT*> queue;
        queue.push(first.get());
        while (!queue.empty()) {
            ElementT* e = queue.front();
            queue.pop();
            if (e->get_domain() != kNoDomain) {
                continue;
            }
            e->set_domain(id);
            for (auto* n : e->get_connectivity()) {
                for (ElementT* parent : mesh.get_parent_elements_of_node(static_cast<NodeT*>(n))) {
                    if (parent->get_domain() == kNoDomain) {
                        queue.push(parent);
                    }
                }
            }
        }
        ++current;
    }
    return static_cast<std::uint16_t>(current - 1); // 65535 when there was no element
}

// The distinct domain ids of the mesh's elements (empty for a mesh without elements).
template <class MeshT>
std::set<std::uint16_t> get_domain_ids(const MeshT& mesh) {
    std::set<std::uint16_t> ids;
    for (const auto& e : mesh.get_elements()) {
        ids.insert(e->get_domain());
    }
    return ids;
}

// "Domain" followed by the id in decimal.
inline std::string domain_group_name(std::uint16_t id) {
    return "Domain" + std::to_string(id);
}

template <class MeshT>
void make_domain_groups(MeshT& mesh) {
    for (const std::uint16_t id : get_domain_ids(mesh)) {
        mesh.remove_element_group(domain_group_name(id));
        mesh.add_element_group(domain_group_name(id));
    }
    for (auto& e : mesh.get_elements()) {
        mesh.add_element_to_group(domain_group_name(e->get_domain()), e.get());
    }
}

// The elements of the mesh, or of the element set, whose domain id is domain.
template <class MeshT>
std::set<typename MeshT::ElementType*> get_elements_with_domain(MeshT& mesh, std::uint16_t domain) {
    std::set<typename MeshT::ElementType*> result;
    for (auto& e : mesh.get_elements()) {
        if (e->get_domain() == domain) {
            result.insert(e.get());
        }
    }
    return result;
}

template <class ElementT>
std::set<ElementT*> get_elements_with_domain(const std::set<ElementT*>& elements, std::uint16_t domain) {
    std::set<ElementT*> result;
    for (ElementT* e : elements) {
        if (e->get_domain() == domain) {
            result.insert(e);
        }
    }
    return result;
}

// Every element of domain oldDomain gets newDomain; the others keep theirs.
template <class MeshT>
void replace_domain(MeshT& mesh, std::uint16_t oldDomain, std::uint16_t newDomain) {
    for (auto& e : mesh.get_elements()) {
        if (e->get_domain() == oldDomain) {
            e->set_domain(newDomain);
        }
    }
}

// Every element of the mesh gets the domain id.
template <class MeshT>
void set_domain_of_all_elements(MeshT& mesh, std::uint16_t domain) {
    for (auto& e : mesh.get_elements()) {
        e->set_domain(domain);
    }
}

// Every element gets the partition id; the nodes are not touched.
template <class MeshT>
void set_partition_of_all_elements(MeshT& mesh, std::uint16_t partition) {
    for (auto& e : mesh.get_elements()) {
        e->set_partition(partition);
    }
}

// Every element of the set gets the domain id.
template <class ElementT>
void set_domain_of_elements(const std::set<ElementT*>& elements, std::uint16_t domain) {
    for (ElementT* e : elements) {
        e->set_domain(domain);
    }
}

// With v = p2 - p1, w = x - p1: parameter = (w . v) / |v|^2, distance = |v x w| / |v|.
inline void get_point_line_distance(const std::vector<double>& p1, const std::vector<double>& p2,
                                    const std::vector<double>& x, double& distance, double& parameter) {
    const std::vector<double> v = subtract_vec(p2, p1);
    const std::vector<double> w = subtract_vec(x, p1);
    const double length = std::sqrt(dot_product(v, v));
    if (length == 0.0) {
        ORVIK_THROW(ERR_PARAMETER_INVALID_VALUE, "The line has no direction: its two points coincide.");
    }
    parameter = dot_product(w, v) / (length * length);
    distance = magnitude(cross_product(v, w)) / length;
}

template <class MeshT>
bool node_groups_are_congruent(MeshT& mesh, const std::string& nameA, const std::string& nameB) {
    const auto groupA = mesh.get_node_group(nameA);
    const auto groupB = mesh.get_node_group(nameB);
    if (groupA.size() != groupB.size()) {
        return false;
    }
    if (groupA.size() <= 1) {
        return true;
    }
    const double t = NodeTopology::get_tolerance();
    // Each group in the tolerant coordinate order made strict: rounding noise does not change it.
    const auto in_order = [t](const auto& group) {
        const std::vector<NodeTopology*> nodes(group.begin(), group.end());
        std::vector<std::vector<double>> coords;
        coords.reserve(nodes.size());
        for (const NodeTopology* n : nodes) {
            coords.push_back(n->get_coords());
        }
        std::vector<NodeTopology*> ordered;
        ordered.reserve(nodes.size());
        for (const std::uint32_t k : coordinate_run_order(coords, t)) {
            ordered.push_back(nodes[k]);
        }
        return ordered;
    };
    const std::vector<NodeTopology*> a = in_order(groupA);
    const std::vector<NodeTopology*> b = in_order(groupB);
    const auto& a0 = a.front()->get_coords();
    const auto& b0 = b.front()->get_coords();

    // The farthest node of A from a0 (first on ties), beyond the tolerance.
    std::size_t f = 0;
    double farthest = t;
    for (std::size_t k = 0; k < a.size(); ++k) {
        const double d = distance(a0, a[k]->get_coords());
        if (d > farthest) {
            farthest = d;
            f = k;
        }
    }
    if (f == 0) {
        for (const NodeTopology* n : b) {
            if (distance(b0, n->get_coords()) > t) {
                return false;
            }
        }
        return true;
    }
    const auto& fa = a[f]->get_coords();
    const auto& fb = b[f]->get_coords(); // B's counterpart of F sits at F's position in the walk

    // The node of A farthest from the line a0-F (first on ties), beyond the tolerance.
    std::size_t s = 0;
    double d2 = t;
    for (std::size_t k = 0; k < a.size(); ++k) {
        double d = 0.0;
        double param = 0.0;
        get_point_line_distance(a0, fa, a[k]->get_coords(), d, param);
        if (d > d2) {
            d2 = d;
            s = k;
        }
    }
    if (s == 0) {
        // A lies on a line: compare distances along it.
        const double la = distance(a0, fa);
        const double lb = distance(b0, fb);
        if (lb == 0.0) {
            return false;
        }
        for (std::size_t k = 0; k < a.size(); ++k) {
            double da = 0.0;
            double ta = 0.0;
            double db = 0.0;
            double tb = 0.0;
            get_point_line_distance(a0, fa, a[k]->get_coords(), da, ta);
            get_point_line_distance(b0, fb, b[k]->get_coords(), db, tb);
            if (!(db < t && std::fabs(ta * la - tb * lb) < t)) {
                std::cout << "Nodes " << a[k]->get_number() << " and " << b[k]->get_number()
                          << " do not match." << '\n';
                return false;
            }
        }
        return true;
    }

    const auto& sa = a[s]->get_coords();
    const auto& sb = b[s]->get_coords();
    if (distance(b0, fb) == 0.0) {
        return false;
    }
    double dB = 0.0;
    double paramB = 0.0;
    get_point_line_distance(b0, fb, sb, dB, paramB);
    if (std::fabs(dB - d2) > t) {
        return false;
    }
    std::vector<double> h = subtract_vec(fa, a0);
    normalize(h);
    std::vector<double> fAxis = cross_product(h, subtract_vec(sa, a0));
    normalize(fAxis);
    std::vector<double> e = cross_product(h, fAxis);
    normalize(e);
    std::vector<double> hB = subtract_vec(fb, b0);
    normalize(hB);
    std::vector<double> jB = cross_product(hB, subtract_vec(sb, b0));
    normalize(jB);
    std::vector<double> kB = cross_product(hB, jB);
    normalize(kB);
    for (std::size_t k = 0; k < a.size(); ++k) {
        const std::vector<double> wa = subtract_vec(a[k]->get_coords(), a0);
        const std::vector<double> wb = subtract_vec(b[k]->get_coords(), b0);
        const std::vector<double> ya = {dot_product(wa, h), dot_product(wa, fAxis), dot_product(wa, e)};
        const std::vector<double> yb = {dot_product(wb, hB), dot_product(wb, jB), dot_product(wb, kB)};
        if (distance(ya, yb) > t) {
            std::cout << "Node # " << a[k]->get_number() << " did not match node " << b[k]->get_number()
                      << '\n';
            return false;
        }
    }
    return true;
}

} // namespace OrvikMesh
