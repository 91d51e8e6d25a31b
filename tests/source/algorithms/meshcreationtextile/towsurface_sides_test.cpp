// Tests of the shared operations of the textile pipeline that count element sides: the open edges of a
// surface (get_unmatched_edges) and the surface mesh of the faces met once in a volume mesh
// (detail::create_external_face_mesh). Both count on the element connectivities; each is checked
// against the plain definition over the elements' cached edge and face objects on small fixtures:
// open and closed surfaces, mixed and quadratic element types, two tetrahedra sharing a face, a
// mixed volume of a hexahedron, a pyramid, a tetrahedron and a wedge.

#include "source/algorithms/meshcreation.h"
#include "source/algorithms/meshcreationtextile.h"
#include "source/algorithms/meshcreationtextile/internal/towsurface.h"
#include "source/algorithms/meshio.h"

#include "source/algorithms/meshsearch.h"
#include "source/topology/mesh.h"
#include "support/exceptiontext.h"
#include "support/gridmeshes.h"
#include "support/scratchdir.h"
#include "support/textfiles.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace meshcreationtextile_test {

using namespace OrvikMesh;
using Coord = std::vector<double>;

template <class MeshT>
class TextileSides : public ::testing::Test {};
using MeshForms = ::testing::Types<StandardMesh, FMMesh>;
TYPED_TEST_SUITE(TextileSides, MeshForms);

// A fixture: builds its mesh into an empty one.
template <class MeshT>
struct Fixture {
    const char* name;
    std::function<void(MeshT&)> build;
};

using OrvikTest::add_nodes;

// Surfaces (their faces are their sides).
template <class MeshT>
std::vector<Fixture<MeshT>> surface_fixtures() {
    using OrvikTest::add_element;
    return {
        {"empty mesh", [](MeshT&) {}},
        {"open triangle fan",
         [](MeshT& m) {
             const auto n = add_nodes(m, {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}, {-1, 0, 0}});
             add_element(m, T2D3N, {n[0], n[1], n[2]});
             add_element(m, T2D3N, {n[0], n[2], n[3]});
             add_element(m, T2D3N, {n[0], n[3], n[4]});
         }},
        {"closed tetrahedron surface",
         [](MeshT& m) {
             const auto n = add_nodes(m, {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}});
             add_element(m, T2D3N, {n[0], n[2], n[1]});
             add_element(m, T2D3N, {n[0], n[1], n[3]});
             add_element(m, T2D3N, {n[1], n[2], n[3]});
             add_element(m, T2D3N, {n[2], n[0], n[3]});
         }},
        {"mixed quadrilateral, triangle and polygon",
         [](MeshT& m) {
             const auto n = add_nodes(m, {{0, 0, 0},
                                          {1, 0, 0},
                                          {1, 1, 0},
                                          {0, 1, 0},
                                          {2, 0.5, 0},
                                          {1, 2, 0},
                                          {0, 2, 0},
                                          {-1, 1.5, 0}});
             add_element(m, Q2D4N, {n[0], n[1], n[2], n[3]});
             add_element(m, T2D3N, {n[2], n[1], n[4]}); // the shared side runs the other way
             add_element(m, POLYGON, {n[3], n[2], n[5], n[6], n[7]});
         }},
        {"quadratic triangles beside a linear one",
         [](MeshT& m) {
             const auto n = add_nodes(m, {{0, 0, 0},
                                          {0.5, 0, 0},
                                          {1, 0, 0},
                                          {0.5, 0.5, 0},
                                          {0, 1, 0},
                                          {0, 0.5, 0},
                                          {1, 1, 0},
                                          {1, 0.5, 0},
                                          {-1, 0.5, 0},
                                          {0.5, 1, 0}});
             add_element(m, T2D6N, {n[0], n[1], n[2], n[3], n[4], n[5]});
             add_element(m, T2D6N, {n[2], n[7], n[6], n[9], n[4], n[3]});
             // On the corners of a quadratic side only: a two-node edge is not the three-node one.
             add_element(m, T2D3N, {n[4], n[8], n[0]});
         }},
        {"three triangles on one edge and a repeated node",
         [](MeshT& m) {
             const auto n = add_nodes(m, {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, -1, 0}, {0, 0, 1}, {2, 0, 0}});
             add_element(m, T2D3N, {n[0], n[1], n[2]});
             add_element(m, T2D3N, {n[1], n[0], n[3]});
             add_element(m, T2D3N, {n[0], n[1], n[4]});
             add_element(m, T2D3N, {n[1], n[5], n[5]});
         }},
    };
}

// Volumes.
template <class MeshT>
std::vector<Fixture<MeshT>> volume_fixtures() {
    using OrvikTest::add_element;
    return {
        {"two tetrahedra sharing a face",
         [](MeshT& m) {
             const auto n = add_nodes(m, {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {0, 0, -1}});
             add_element(m, T3D4N, {n[0], n[1], n[2], n[3]});
             add_element(m, T3D4N, {n[0], n[2], n[1], n[4]});
         }},
        {"tetrahedral grid", [](MeshT& m) { OrvikTest::make_tet_grid(m, 2, 2, 1); }},
        {"hexahedron, pyramid, tetrahedron and wedge",
         [](MeshT& m) {
             const auto n = add_nodes(m, {{0, 0, 0},
                                          {1, 0, 0},
                                          {1, 1, 0},
                                          {0, 1, 0},
                                          {0, 0, 1},
                                          {1, 0, 1},
                                          {1, 1, 1},
                                          {0, 1, 1},
                                          {0.5, 0.5, 1.5},
                                          {0.5, -0.5, 1.5},
                                          {1.5, 0.5, 0},
                                          {1.5, 0.5, 1}});
             add_element(m, H3D8N, {n[0], n[1], n[2], n[3], n[4], n[5], n[6], n[7]});
             add_element(m, P3D5N, {n[4], n[5], n[6], n[7], n[8]});
             add_element(m, T3D4N, {n[4], n[8], n[5], n[9]});
             add_element(m, W3D6N, {n[1], n[10], n[2], n[5], n[11], n[6]});
         }},
        {"two quadratic tetrahedra sharing a face",
         [](MeshT& m) {
             const auto c = add_nodes(m, {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {0, 0, -1}});
             const auto mid = [&](NodeTopology* a, NodeTopology* b) {
                 Coord x(3);
                 for (int i = 0; i < 3; ++i) {
                     x[i] = (a->get_coords()[i] + b->get_coords()[i]) / 2;
                 }
                 return m.add_node(x);
             };
             NodeTopology* m01 = mid(c[0], c[1]);
             NodeTopology* m12 = mid(c[1], c[2]);
             NodeTopology* m20 = mid(c[2], c[0]);
             add_element(
                 m, T3D10N,
                 {c[0], c[1], c[2], c[3], m01, m12, m20, mid(c[0], c[3]), mid(c[1], c[3]), mid(c[2], c[3])});
             add_element(
                 m, T3D10N,
                 {c[0], c[2], c[1], c[4], m20, m12, m01, mid(c[0], c[4]), mid(c[2], c[4]), mid(c[1], c[4])});
         }},
    };
}

// ---- Open edges ---------------------------------------------------------------------------------------

// The plain definition: every element's cached edges counted in an ordered map keyed by node set.
template <class MeshT>
std::vector<EdgeTopology*> plain_unmatched_edges(MeshT& mesh) {
    std::map<EdgeTopology*, std::pair<int, typename MeshT::ElementType*>, ConnHashComparison<EdgeTopology>>
        count;
    for (auto& element : mesh.get_elements()) {
        for (auto& edge : element->get_edges()) {
            auto [entry, inserted] = count.try_emplace(edge.get(), 0, element.get());
            ++entry->second.first;
        }
    }
    for (auto& [edge, entry] : count) {
        if (entry.first == 1) {
            entry.second->set_domain(kUnmatchedEdgeDomain);
        }
    }
    std::vector<EdgeTopology*> result;
    for (auto& element : mesh.get_elements()) {
        for (auto& edge : element->get_edges()) {
            if (count.find(edge.get())->second.first == 1) {
                result.push_back(edge.get());
            }
        }
    }
    return result;
}

template <class MeshT>
std::vector<std::uint16_t> domains_of(const MeshT& mesh) {
    std::vector<std::uint16_t> domains;
    for (const auto& element : mesh.get_elements()) {
        domains.push_back(element->get_domain());
    }
    return domains;
}

// Every fixture, the volume ones first (the faces of surface elements are their sides).
template <class MeshT>
std::vector<Fixture<MeshT>> volume_then_surface_fixtures() {
    std::vector<Fixture<MeshT>> fixtures = volume_fixtures<MeshT>();
    for (auto& f : surface_fixtures<MeshT>()) {
        fixtures.push_back(f);
    }
    return fixtures;
}

template <class MeshT>
void set_domains(MeshT& mesh, std::uint16_t domain) {
    for (auto& element : mesh.get_elements()) {
        element->set_domain(domain);
    }
}

TYPED_TEST(TextileSides, UnmatchedEdgesAgreeWithThePlainCount) {
    std::vector<Fixture<TypeParam>> fixtures = surface_fixtures<TypeParam>();
    for (auto& f : volume_fixtures<TypeParam>()) {
        fixtures.push_back(f);
    }
    for (const auto& fixture : fixtures) {
        SCOPED_TRACE(fixture.name);
        TypeParam mesh;
        fixture.build(mesh);
        set_domains(mesh, 7);
        const std::vector<EdgeTopology*> fast = get_unmatched_edges(mesh);
        const auto fastDomains = domains_of(mesh);
        set_domains(mesh, 7);
        // The plain count reads the same edge caches, so the pointers must be the same ones.
        EXPECT_EQ(fast, plain_unmatched_edges(mesh));
        EXPECT_EQ(fastDomains, domains_of(mesh));
    }
}

TYPED_TEST(TextileSides, UnmatchedEdgesOfTheFixtures) {
    const auto fixtures = surface_fixtures<TypeParam>();
    // Open edges and the elements marked, per surface fixture.
    const std::vector<std::pair<std::size_t, std::vector<std::uint16_t>>> expected = {
        {0, {}},
        {5, {1000, 1000, 1000}},
        {0, {7, 7, 7, 7}},
        {8, {1000, 1000, 1000}},
        // The linear triangle's side on two quadratic corners counts apart from the quadratic side.
        {7, {1000, 1000, 1000}},
        // The edge met three times is not open; of the repeated-node triangle, only {5, 5} is.
        {7, {1000, 1000, 1000, 1000}},
    };
    ASSERT_EQ(fixtures.size(), expected.size());
    for (std::size_t k = 0; k < fixtures.size(); ++k) {
        SCOPED_TRACE(fixtures[k].name);
        TypeParam mesh;
        fixtures[k].build(mesh);
        set_domains(mesh, 7);
        EXPECT_EQ(get_unmatched_edges(mesh).size(), expected[k].first);
        EXPECT_EQ(domains_of(mesh), expected[k].second);
    }
}

TYPED_TEST(TextileSides, UnmatchedEdgesRefuseTypesWithoutEdgesBeforeMarking) {
    TypeParam mesh;
    const auto n = add_nodes(mesh, {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}});
    OrvikTest::add_element(mesh, T2D3N, {n[0], n[1], n[2]});
    OrvikTest::add_element(mesh, L1D2N, {n[0], n[1]});
    std::string fastText;
    try {
        get_unmatched_edges(mesh);
    } catch (const OrvikException& e) {
        fastText = e.what();
    }
    EXPECT_EQ(domains_of(mesh), (std::vector<std::uint16_t>{0, 0}));
    std::string plainText;
    try {
        plain_unmatched_edges(mesh);
    } catch (const OrvikException& e) {
        plainText = e.what();
    }
    EXPECT_NE(fastText.find("Edge connectivity not implemented."), std::string::npos) << fastText;
    EXPECT_EQ(fastText, plainText);
}

// ---- The surface mesh of the external faces -----------------------------------------------------------

// A face as the coordinates of its nodes in its order, with the element type it becomes.
using FaceKey = std::pair<GeomType, std::vector<Coord>>;

template <class MeshT>
std::vector<FaceKey> faces_of(const MeshT& surface) {
    std::vector<FaceKey> faces;
    for (const auto& element : surface.get_elements()) {
        FaceKey key{element->get_type(), {}};
        for (const NodeTopology* node : element->get_connectivity()) {
            key.second.push_back(node->get_coords());
        }
        faces.push_back(std::move(key));
    }
    return faces;
}

TYPED_TEST(TextileSides, ExternalFaceMeshHoldsTheFacesOfThePlainSearchInElementOrder) {
    for (const auto& fixture : volume_then_surface_fixtures<TypeParam>()) {
        SCOPED_TRACE(fixture.name);
        TypeParam mesh;
        fixture.build(mesh);
        StandardMesh fast;
        OrvikMesh::detail::create_external_face_mesh(fast, mesh);

        // The plain way: the external face objects, copied into a mesh of their own.
        StandardMesh plain;
        const std::set<FaceTopology*> external = get_external_faces(mesh);
        create_mesh_from_faces(plain, std::set<FaceTopology*, ConnHashComparison<FaceTopology>>(
                                          external.begin(), external.end()));
        EXPECT_EQ(fast.get_num_nodes(), plain.get_num_nodes());
        auto fastFaces = faces_of(fast);
        auto plainFaces = faces_of(plain);

        // Element order: the volume elements' face caches, in element and face-table order.
        std::vector<FaceKey> inOrder;
        for (auto& element : mesh.get_elements()) {
            for (auto& face : element->get_faces()) {
                if (external.count(face.get()) != 0) {
                    FaceKey key{get_surface_element_type(face->get_type()), {}};
                    for (const NodeTopology* node : face->get_connectivity()) {
                        key.second.push_back(node->get_coords());
                    }
                    inOrder.push_back(std::move(key));
                }
            }
        }
        EXPECT_EQ(fastFaces, inOrder);

        std::sort(fastFaces.begin(), fastFaces.end());
        std::sort(plainFaces.begin(), plainFaces.end());
        EXPECT_EQ(fastFaces, plainFaces);

        // Nodes are numbered in the order the faces first name them.
        std::uint32_t next = 0;
        for (const auto& element : fast.get_elements()) {
            for (const NodeTopology* node : element->get_connectivity()) {
                EXPECT_LE(node->get_number(), next);
                if (node->get_number() == next) {
                    ++next;
                }
            }
        }
        EXPECT_EQ(next, fast.get_num_nodes());
    }
}

// The file of the faces met once: the bytes the face mesh gives written (for every fixture, the faces of
// surface elements included), and the same refusal of the file.
TYPED_TEST(TextileSides, ExternalFaceFileIsTheFileOfTheExternalFaceMesh) {
    const OrvikTest::ScratchDir dir;
    const std::vector<Fixture<TypeParam>> fixtures = volume_then_surface_fixtures<TypeParam>();
    for (const auto& fixture : fixtures) {
        SCOPED_TRACE(fixture.name);
        TypeParam mesh;
        fixture.build(mesh);
        StandardMesh faces;
        OrvikMesh::detail::create_external_face_mesh(faces, mesh);
        // What writing the face mesh gives: the file, or the refusal's text (a face type the file cannot
        // hold), before any file is made.
        const auto written = [&](const std::function<void(const std::string&)>& write, const char* name) {
            const auto path = dir.path() / name;
            std::filesystem::remove(path);
            try {
                write(path.string());
            } catch (const OrvikException& e) {
                EXPECT_FALSE(std::filesystem::exists(path));
                return std::string("refused: ") + e.what();
            }
            return OrvikTest::read_text(path);
        };
        const std::string expected = written(
            [&](const std::string& path) { write_VTK_mesh_file(faces, path, false, false); }, "expected.vtk");
        EXPECT_TRUE(
            written([&](const std::string& path) { OrvikMesh::detail::write_external_face_file(mesh, path); },
                    "faces.vtk") == expected);
    }
    TypeParam mesh;
    fixtures.front().build(mesh);
    const auto folder = dir.path() / "folder.vtk";
    std::filesystem::create_directory(folder);
    EXPECT_TRUE(OrvikTest::throws_orvik(
        [&] { OrvikMesh::detail::write_external_face_file(mesh, folder.string()); },
        OrvikErrorCode::ERR_COULDNT_OPEN_STREAM, "Could not create file " + folder.string(),
        "source/algorithms/meshio", "write_VTK_mesh_file"));
}

TYPED_TEST(TextileSides, ExternalFaceMeshOfTheFixtures) {
    // Faces met once and the surface element types they become.
    const std::vector<std::map<GeomType, std::size_t>> expected = {
        {{T2D3N, 6}},
        {{T2D3N, 32}},
        {{Q2D4N, 6}, {T2D3N, 8}},
        {{T2D6N, 6}},
    };
    const auto fixtures = volume_fixtures<TypeParam>();
    ASSERT_EQ(fixtures.size(), expected.size());
    for (std::size_t k = 0; k < fixtures.size(); ++k) {
        SCOPED_TRACE(fixtures[k].name);
        TypeParam mesh;
        fixtures[k].build(mesh);
        StandardMesh surface;
        OrvikMesh::detail::create_external_face_mesh(surface, mesh);
        std::map<GeomType, std::size_t> types;
        for (const auto& element : surface.get_elements()) {
            ++types[element->get_type()];
        }
        EXPECT_EQ(types, expected[k]);
    }
}

} // namespace meshcreationtextile_test
