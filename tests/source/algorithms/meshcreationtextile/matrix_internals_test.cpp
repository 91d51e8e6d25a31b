// Tests of the internal shortcuts of the matrix stage against the plain operations they stand for: the
// plane clearance test that spares the face search (it may only claim "nothing on the plane" when the
// search finds nothing), the removal of nodes without elements (the same nodes as
// Mesh::remove_unattached_nodes, groups included), and the fault description of the matrix surface (the
// same text as a description built with an ordered map of edges), and the fill input computed from the
// tow sides and the faces (the same input as that of the surface made of them step by step). The shortcuts
// of the unit-cell faces are tested in matrix_faceinternals_test.cpp.

#include "matrix_fixtures.h"

#include "source/algorithms/internal/meshcreation.h"
#include "source/algorithms/internal/meshmanipulation.h"
#include "source/algorithms/meshmanipulation.h"
#include "source/topology/elementdomains.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace textile_matrix_internals_test {

using namespace OrvikTextileTest;
using OrvikMesh::ElementTopology;

// The fault description built the plain way: an ordered map from each edge to the elements naming it.
template <class MeshT>
std::string plain_fault_description(const MeshT& surface, const std::vector<SurfPolyGeom>& tows,
                                    const Coord& lower, const Coord& upper) {
    using Edge = std::pair<NodeTopology*, NodeTopology*>;
    const auto edge_of = [](NodeTopology* a, NodeTopology* b) { return a < b ? Edge(a, b) : Edge(b, a); };
    std::map<Edge, std::vector<const ElementTopology*>> edgeElements;
    for (const auto& element : surface.get_elements()) {
        const auto& nodes = element->get_connectivity();
        for (std::size_t i = 0; i < nodes.size(); ++i) {
            edgeElements[edge_of(nodes[i], nodes[(i + 1) % nodes.size()])].push_back(element.get());
        }
    }
    std::size_t open = 0;
    std::size_t crowded = 0;
    std::set<std::string> sources;
    for (const auto& [edge, elements] : edgeElements) {
        if (elements.size() != 2) {
            (elements.size() < 2 ? open : crowded) += 1;
            for (const ElementTopology* e : elements) {
                sources.insert(OrvikMesh::detail::matrix_surface_source(*e, tows, lower, upper));
            }
        }
    }
    if (open == 0 && crowded == 0) {
        return {};
    }
    std::string first;
    for (const auto& element : surface.get_elements()) {
        const auto& nodes = element->get_connectivity();
        for (std::size_t i = 0; i < nodes.size() && first.empty(); ++i) {
            NodeTopology* a = nodes[i];
            NodeTopology* b = nodes[(i + 1) % nodes.size()];
            const std::size_t count = edgeElements.at(edge_of(a, b)).size();
            if (count != 2) {
                first = "the edge from " + OrvikMesh::detail::point_text(a) + " to " +
                        OrvikMesh::detail::point_text(b) + " lies in " + std::to_string(count) +
                        (count == 1 ? " triangle" : " triangles") + ", one of " +
                        OrvikMesh::detail::matrix_surface_source(*element, tows, lower, upper);
            }
        }
        if (!first.empty()) {
            break;
        }
    }
    std::string text = "The matrix surface is not closed: ";
    if (open > 0) {
        text += std::to_string(open) + (open == 1 ? " edge lies" : " edges lie") + " in only one triangle";
    }
    if (crowded > 0) {
        text += std::string(open > 0 ? " and " : "") + std::to_string(crowded) +
                (crowded == 1 ? " edge lies" : " edges lie") + " in more than two triangles";
    }
    text += ", on the triangles of ";
    bool firstSource = true;
    for (const std::string& source : sources) {
        text += (firstSource ? "" : ", ") + source;
        firstSource = false;
    }
    return text + "; " + first + ".";
}

// The two prism tows as one surface, tow i's elements with domain i + 1 (as the matrix stage has them).
StandardMesh joined_tow_surfaces(std::vector<SurfPolyGeom>& tows) {
    StandardMesh surface;
    for (std::size_t i = 0; i < tows.size(); ++i) {
        OrvikMesh::set_domain_of_all_elements(tows[i].get_mesh(), static_cast<std::uint16_t>(i + 1));
        surface.append_mesh(tows[i].get_mesh());
    }
    return surface;
}

TEST(MatrixStageShortcuts, FaultDescriptionMatchesThePlainOne) {
    std::vector<SurfPolyGeom> tows = make_tows(crossed_prisms());
    Coord lower;
    Coord upper;
    unit_cell_box(tows, 2, 0.1, lower, upper);
    struct Case {
        const char* name;
        int removeFromA; // elements of tow A to remove (from the front), open edges
        int twinsOfB;    // elements of tow B added a second time, crowded edges
        bool polygonOfB; // one element of B replaced by a polygon through a repeated node
    };
    const std::vector<Case> cases = {
        {"closed", 0, 0, false},
        {"open", 1, 0, false},
        {"crowded", 0, 1, false},
        {"open and crowded", 2, 3, false},
        {"repeated node in a polygon", 0, 0, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        StandardMesh surface = joined_tow_surfaces(tows);
        const std::size_t numA = tows[0].get_mesh().get_num_elements();
        for (int k = 0; k < c.removeFromA; ++k) {
            surface.remove_element(std::next(surface.elements_begin(), 3 * k));
        }
        auto inB = std::next(surface.elements_begin(), static_cast<std::ptrdiff_t>(numA) - c.removeFromA);
        for (int k = 0; k < c.twinsOfB; ++k, ++inB) {
            const std::vector<NodeTopology*> nodes = (*inB)->get_connectivity();
            auto* twin = surface.add_element();
            twin->initialize(GeomType::T2D3N, nodes, false, false);
            twin->set_domain(2);
        }
        if (c.polygonOfB) {
            std::vector<NodeTopology*> nodes = (*inB)->get_connectivity();
            nodes.push_back(nodes[0]);
            (*inB)->initialize(GeomType::POLYGON, nodes, false, false);
        }
        const std::string fast =
            OrvikMesh::detail::describe_matrix_surface_fault(surface, tows, lower, upper);
        EXPECT_EQ(fast, plain_fault_description(surface, tows, lower, upper));
        EXPECT_EQ(fast.empty(), std::string(c.name) == "closed") << fast;
    }
}

// Wherever the clearance test says no face can lie on the plane, the face search finds none; planes far
// from the tow are cleared, planes through it are not.
TEST(MatrixStageShortcuts, PlaneClearanceNeverHidesAFaceOnThePlane) {
    std::vector<SurfPolyGeom> tows = make_tows(crossed_prisms());
    for (SurfPolyGeom& tow : tows) {
        const auto& mesh = tow.get_mesh();
        for (int d = 0; d < 3; ++d) {
            SCOPED_TRACE(tow.get_file_name() + " direction " + std::to_string(d));
            std::set<double> values;
            for (const auto& node : mesh.get_nodes()) {
                const double x = node->get_coord(d);
                for (const double offset : {-1e-3, -2e-8, -1e-8, 0.0, 1e-8, 2e-8, 1e-3}) {
                    values.insert(x + offset);
                }
            }
            values.insert({-100.0, 100.0});
            std::size_t cleared = 0;
            for (const double value : values) {
                for (const double tolerance : {1e-8, 1e-6, 0.3}) {
                    if (OrvikMesh::detail::mesh_clear_of_plane(mesh, d, value, tolerance)) {
                        ++cleared;
                        EXPECT_TRUE(OrvikMesh::get_faces_on_plane(mesh, d, value, tolerance).empty())
                            << "plane " << value << ", tolerance " << tolerance;
                    }
                }
            }
            EXPECT_GT(cleared, 0u);
            EXPECT_TRUE(OrvikMesh::detail::mesh_clear_of_plane(mesh, d, 100.0, 1e-8));
            const double middle =
                0.5 * (OrvikMesh::get_min_coords(mesh)[d] + OrvikMesh::get_max_coords(mesh)[d]);
            EXPECT_FALSE(OrvikMesh::detail::mesh_clear_of_plane(mesh, d, middle, 1e-8));
        }
    }
    StandardMesh empty;
    EXPECT_TRUE(OrvikMesh::detail::mesh_clear_of_plane(empty, 0, 0.0, 1e-8));
    EXPECT_FALSE(OrvikMesh::detail::mesh_clear_of_plane(tows[0].get_mesh(), -1, 0.0, 1e-8));
}

// Free nodes at the front, in the middle and at the end go, the others stay in their order: with local
// numbers that index the nodes, with repeated local numbers (the address search), and with a node group
// (the group loses the removed nodes too). A node of another mesh named by an element keeps no node of
// this mesh that has its local number.
TEST(MatrixStageShortcuts, RemovingNodesWithoutElementsMatchesRemoveUnattachedNodes) {
    std::vector<SurfPolyGeom> tows = make_tows(crossed_prisms());
    StandardMesh other;
    NodeTopology* foreign = other.add_node(std::vector<double>{9.0, 9.0, 9.0});
    enum class Variant { renumbered, repeatedNumbers, nodeGroup };
    const auto build = [&](Variant variant) {
        StandardMesh mesh;
        mesh.add_node(std::vector<double>{-1.0, 0.0, 0.0});
        mesh.append_mesh(tows[0].get_mesh());
        mesh.add_node(std::vector<double>{-2.0, 0.0, 0.0});
        mesh.append_mesh(tows[1].get_mesh());
        NodeTopology* last = mesh.add_node(std::vector<double>{-3.0, 0.0, 0.0});
        last->set_local_number(static_cast<std::uint32_t>(mesh.get_num_nodes() - 1));
        // The foreign node takes the local number of the last (free) node.
        foreign->set_local_number(last->get_local_number());
        std::vector<NodeTopology*> nodes = (*mesh.elements_begin())->get_connectivity();
        nodes[0] = foreign;
        mesh.add_element()->initialize(GeomType::T2D3N, nodes, false, false);
        if (variant == Variant::repeatedNumbers) {
            (*std::next(mesh.nodes_begin(), 5))->set_local_number(3);
        }
        if (variant == Variant::nodeGroup) {
            mesh.add_node_group("all");
            for (const auto& node : mesh.get_nodes()) {
                mesh.add_node_to_group("all", node.get());
            }
        }
        return mesh;
    };
    const auto positions = [](const StandardMesh& mesh) {
        std::vector<Point> result;
        for (const auto& node : mesh.get_nodes()) {
            result.push_back(point_of(node.get()));
        }
        return result;
    };
    for (const Variant variant : {Variant::renumbered, Variant::repeatedNumbers, Variant::nodeGroup}) {
        SCOPED_TRACE(static_cast<int>(variant));
        StandardMesh plain = build(variant);
        StandardMesh fast = build(variant);
        const std::size_t before = plain.get_num_nodes();
        plain.remove_unattached_nodes(0);
        OrvikMesh::detail::remove_nodes_without_elements(fast);
        EXPECT_EQ(positions(fast), positions(plain));
        EXPECT_EQ(before - fast.get_num_nodes(), 3u);
        EXPECT_FALSE(fast.parents_updated());
        if (variant == Variant::nodeGroup) {
            EXPECT_EQ(fast.get_node_group("all").size(), plain.get_node_group("all").size());
        }
    }
}

// The matrix surface made of the tow sides and the faces step by step, as the matrix stage makes it, and
// the fill input of that surface. Changes both meshes.
OrvikMesh::detail::TetInput stepwise_matrix_surface_input(StandardMesh& towSides, StandardMesh& faces,
                                                          double tolerance) {
    OrvikMesh::reverse_element_connectivity(towSides);
    OrvikMesh::set_domain_of_all_elements(faces, 0);
    towSides.absorb_mesh(faces);
    const double kept = NodeTopology::get_tolerance();
    NodeTopology::set_tolerance(tolerance);
    OrvikMesh::merge_duplicate_nodes(towSides);
    NodeTopology::set_tolerance(kept);
    towSides.clear_derived_data();
    OrvikMesh::detail::remove_nodes_without_elements(towSides);
    return OrvikMesh::detail::surface_tet_input(towSides);
}

// The input computed from the parts equals the input of the surface made step by step: for the parts as
// the stage has them (caps off, faces merged), faces not merged (their shared edges merge with the tows'),
// node numbers that do not index the nodes (found by address), a chain of nodes each within the tolerance
// of the next (merged by the merge's rule), such a chain of face nodes that starts at a tow side node (the
// tow sides' share is made apart from the faces') and nodes without elements. Parts the fill could not
// take this way give no input and leave the input as it was.
TEST(MatrixStageShortcuts, FillInputFromThePartsMatchesTheSurfaceMadeStepByStep) {
    constexpr double kTolerance = 1e-12;
    std::vector<SurfPolyGeom> tows = make_tows(crossed_prisms());
    Coord lower;
    Coord upper;
    unit_cell_box(tows, 2, 0.1, lower, upper);
    TextileMeshParameters params = prism_parameters();
    enum class Variant { asTheStage, facesNotMerged, numbersRepeated, chainAndFreeNodes, chainFromATowSide };
    enum class Refused { none, twoCoordinates, lineElement, nodeOfTheOtherMesh };
    const auto build = [&](Variant variant, StandardMesh& towSides, StandardMesh& faces) {
        towSides = joined_tow_surfaces(tows);
        for (int k = 0; k < 3; ++k) {
            const double t = (upper[k] - lower[k]) * OrvikMesh::detail::kCapPlaneTolerance;
            OrvikMesh::remove_elements_on_plane(towSides, k, lower[k], t);
            OrvikMesh::remove_elements_on_plane(towSides, k, upper[k], t);
        }
        for (StandardMesh& face : six_faces(lower, upper, tows, params)) {
            faces.absorb_mesh(face);
        }
        if (variant != Variant::facesNotMerged) {
            OrvikMesh::merge_duplicate_nodes(faces);
            faces.clear_derived_data();
        }
        if (variant == Variant::numbersRepeated) {
            (*std::next(towSides.nodes_begin(), 4))->set_number(1);
            (*std::next(faces.nodes_begin(), 7))->set_number(2);
        }
        if (variant == Variant::chainAndFreeNodes) {
            towSides.add_node(std::vector<double>{-5.0, 0.0, 0.0});
            NodeTopology* start = (*faces.elements_begin())->get_connectivity()[0];
            std::vector<NodeTopology*> chain{start};
            for (const double step : {0.8, 1.6}) {
                std::vector<double> c = start->get_coords();
                c[0] += step * kTolerance;
                chain.push_back(faces.add_node(c));
            }
            faces.add_element()->initialize(GeomType::T2D3N, chain, false, false);
            faces.add_node(std::vector<double>{-6.0, 0.0, 0.0});
        }
        if (variant == Variant::chainFromATowSide) {
            // Merged into the tow side node, surviving (the node before it within the tolerance is
            // merged), merged into the survivor before it.
            const NodeTopology* start = (*towSides.elements_begin())->get_connectivity()[0];
            std::vector<NodeTopology*> chain;
            for (const double step : {0.6, 1.2, 1.5}) {
                std::vector<double> c = start->get_coords();
                c[0] += step * kTolerance;
                chain.push_back(faces.add_node(c));
            }
            faces.add_element()->initialize(GeomType::T2D3N, chain, false, false);
        }
    };
    for (const Variant variant : {Variant::asTheStage, Variant::facesNotMerged, Variant::numbersRepeated,
                                  Variant::chainAndFreeNodes, Variant::chainFromATowSide}) {
        SCOPED_TRACE(static_cast<int>(variant));
        StandardMesh towSides;
        StandardMesh faces;
        build(variant, towSides, faces);
        OrvikMesh::detail::TetInput fromParts;
        ASSERT_TRUE(OrvikMesh::detail::matrix_surface_tet_input(towSides, faces, kTolerance, fromParts));
        const OrvikMesh::detail::TetInput stepwise =
            stepwise_matrix_surface_input(towSides, faces, kTolerance);
        EXPECT_EQ(fromParts.points, stepwise.points);
        EXPECT_EQ(fromParts.facetNodes, stepwise.facetNodes);
        EXPECT_EQ(fromParts.facetStart, stepwise.facetStart);
        EXPECT_EQ(fromParts.facetNumber, stepwise.facetNumber);
        EXPECT_GT(stepwise.num_facets(), 0u);
    }
    for (const Refused refused :
         {Refused::twoCoordinates, Refused::lineElement, Refused::nodeOfTheOtherMesh}) {
        SCOPED_TRACE(static_cast<int>(refused));
        StandardMesh towSides;
        StandardMesh faces;
        build(Variant::asTheStage, towSides, faces);
        NodeTopology* towNode = (*towSides.nodes_begin()).get();
        NodeTopology* faceNode = (*faces.nodes_begin()).get();
        switch (refused) {
        case Refused::twoCoordinates:
            faces.add_node(std::vector<double>{1.0, 2.0});
            break;
        case Refused::lineElement:
            towSides.add_element()->initialize(
                GeomType::L1D2N, {towNode, std::next(towSides.nodes_begin())->get()}, false, false);
            break;
        default:
            faces.add_element()->initialize(GeomType::T2D3N, {faceNode, towNode, towNode}, false, false);
            break;
        }
        OrvikMesh::detail::TetInput input;
        input.points = {42.0};
        EXPECT_FALSE(OrvikMesh::detail::matrix_surface_tet_input(towSides, faces, kTolerance, input));
        EXPECT_EQ(input.points, std::vector<double>{42.0});
    }
}

} // namespace textile_matrix_internals_test
