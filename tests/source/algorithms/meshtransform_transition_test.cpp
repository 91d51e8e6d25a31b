// Transition meshes from faces on a z plane to a uniform grid: the slab is filled exactly (volume, no
// inverted element, a closed conforming boundary on the slab's box), every face quadrilateral and grid
// cell is the base of exactly one pyramid, the grid lies on the side the faces' normals point to, the
// pyramid heights (with the clamp that keeps the two layers apart), triangular and quadratic faces,
// faces whose opposite sides do not match, and the refusals.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <limits>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "source/algorithms/meshsearch.h"
#include "source/algorithms/meshtransform.h"
#include "source/algorithms/meshtransform_transition.h"
#include "tests/support/elementmeasures.h"
#include "tests/support/exceptiontext.h"

using namespace OrvikMesh;

namespace meshtransform_transition_test {

using Coords = std::vector<double>;
const char* const kFile = "source/algorithms/meshtransform";
const char* const kFunction = "extrude_faces_on_z_plane_to_uniform_grid";

enum class FaceKind { Quads, Triangles, QuadraticQuads };

// Faces over [0, 1]^2 on the plane z0: an n x n grid of quadrilaterals (or each cut into two triangles,
// or 8-node quadrilaterals), counter-clockwise seen from +z unless `down`. The y position of the row
// lines may be skewed towards the right side (y + rightSkew x y (1 - y)) so that opposite sides do not
// match.
class PlaneFaces {
public:
    PlaneFaces(int n, double z0, FaceKind kind, bool down, double rightSkew = 0.0) {
        const int m = kind == FaceKind::QuadraticQuads ? 2 * n : n;
        std::vector<std::vector<NodeTopology*>> grid(static_cast<std::size_t>(m + 1));
        for (int i = 0; i <= m; ++i) {
            for (int j = 0; j <= m; ++j) {
                const double x = double(i) / m;
                double y = double(j) / m;
                y += rightSkew * x * y * (1.0 - y);
                grid[i].push_back(add_node({x, y, z0}));
            }
        }
        const auto at = [&](int i, int j) { return grid[i][j]; };
        for (int i = 0; i < n; ++i) {
            for (int j = 0; j < n; ++j) {
                std::vector<NodeTopology*> ring;
                FaceGeomType type = FACE_QUAD_4N;
                if (kind == FaceKind::QuadraticQuads) {
                    const int a = 2 * i;
                    const int b = 2 * j;
                    ring = {at(a, b),         at(a + 1, b),     at(a + 2, b), at(a + 2, b + 1),
                            at(a + 2, b + 2), at(a + 1, b + 2), at(a, b + 2), at(a, b + 1)};
                    type = FACE_QUAD_8N;
                } else {
                    ring = {at(i, j), at(i + 1, j), at(i + 1, j + 1), at(i, j + 1)};
                }
                if (down) {
                    std::reverse(ring.begin() + 1, ring.end());
                }
                if (kind == FaceKind::Triangles) {
                    add_face(FACE_TRI_3N, {ring[0], ring[1], ring[2]});
                    add_face(FACE_TRI_3N, {ring[0], ring[2], ring[3]});
                } else {
                    add_face(type, ring);
                }
            }
        }
    }

    FaceTopology* add_face(FaceGeomType type, const std::vector<NodeTopology*>& nodes) {
        m_faces.push_back(std::make_unique<FaceTopology>(type, nodes));
        set.insert(m_faces.back().get());
        return m_faces.back().get();
    }
    NodeTopology* add_node(const Coords& c) {
        m_nodes.push_back(std::make_unique<NodeTopology>(c));
        return m_nodes.back().get();
    }

    std::set<FaceTopology*> set;

private:
    std::vector<std::unique_ptr<NodeTopology>> m_nodes;
    std::vector<std::unique_ptr<FaceTopology>> m_faces;
};

// Coordinates rounded to 1e-9, as a key for matching nodes by place.
using Place = std::array<long long, 3>;
Place place_of(const Coords& c) {
    return {std::llround(c[0] * 1e9), std::llround(c[1] * 1e9), std::llround(c[2] * 1e9)};
}
std::set<Place> places_of(const std::vector<NodeTopology*>& nodes) {
    std::set<Place> places;
    for (const NodeTopology* n : nodes) {
        places.insert(place_of(n->get_coords()));
    }
    return places;
}

struct Expectation {
    int numXCells;
    int numYCells;
    double height;
    double z0;
    double zGrid;
    bool quadratic;
};

// The invariants every transition mesh must meet; returns the pyramids by base (places of its four
// base corners) with their apex.
template <class MeshT>
std::map<std::set<Place>, Coords> check_transition(MeshT& mesh, const PlaneFaces& faces,
                                                   const Expectation& x) {
    const GeomType pyramid = x.quadratic ? P3D13N : P3D5N;
    const GeomType tet = x.quadratic ? T3D10N : T3D4N;
    double volume = 0.0;
    std::map<std::set<Place>, Coords> pyramids;
    std::map<std::set<Place>, int> baseUses;
    for (const auto& e : mesh.get_elements()) {
        EXPECT_TRUE(e->get_type() == pyramid || e->get_type() == tet) << int(e->get_type());
        const double v = OrvikTest::signed_volume(*e);
        EXPECT_GT(v, 1e-12);
        volume += v;
        EXPECT_LT(OrvikTest::midside_offset(*e), 1e-12);
        if (e->get_type() == pyramid) {
            const auto& c = e->get_connectivity();
            const std::set<Place> base = places_of({c[0], c[1], c[2], c[3]});
            ++baseUses[base];
            pyramids[base] = c[4]->get_coords();
        }
    }
    const double zLo = std::min(x.z0, x.zGrid);
    const double zHi = std::max(x.z0, x.zGrid);
    EXPECT_NEAR(volume, x.height, 1e-9) << "the extent is the unit square";
    for (const auto& n : mesh.get_nodes()) {
        const Coords& c = n->get_coords();
        EXPECT_TRUE(c[0] > -1e-12 && c[0] < 1 + 1e-12 && c[1] > -1e-12 && c[1] < 1 + 1e-12 &&
                    c[2] > zLo - 1e-12 && c[2] < zHi + 1e-12);
    }
    // Every face quadrilateral and every grid cell is the base of exactly one pyramid.
    std::size_t quads = 0;
    for (const FaceTopology* f : faces.set) {
        if (f->get_type() == FACE_QUAD_4N || f->get_type() == FACE_QUAD_8N) {
            const auto& c = f->get_connectivity();
            const std::vector<NodeTopology*> corners =
                f->get_type() == FACE_QUAD_4N ? c : std::vector<NodeTopology*>{c[0], c[2], c[4], c[6]};
            EXPECT_EQ(baseUses[places_of(corners)], 1);
            ++quads;
        }
    }
    for (int i = 0; i < x.numXCells; ++i) {
        for (int j = 0; j < x.numYCells; ++j) {
            const double x0 = double(i) / x.numXCells;
            const double x1 = double(i + 1) / x.numXCells;
            const double y0 = double(j) / x.numYCells;
            const double y1 = double(j + 1) / x.numYCells;
            const std::set<Place> cell = {place_of({x0, y0, x.zGrid}), place_of({x1, y0, x.zGrid}),
                                          place_of({x1, y1, x.zGrid}), place_of({x0, y1, x.zGrid})};
            EXPECT_EQ(baseUses[cell], 1) << "grid cell " << i << ", " << j;
        }
    }
    EXPECT_EQ(pyramids.size(), quads + static_cast<std::size_t>(x.numXCells * x.numYCells));
    // Conforming and closed: every face met once lies on the slab's box.
    for (const FaceTopology* f : get_external_faces(mesh)) {
        const Coords c = f->get_centroid();
        const bool onBox = std::fabs(c[0]) < 1e-9 || std::fabs(c[0] - 1) < 1e-9 || std::fabs(c[1]) < 1e-9 ||
                           std::fabs(c[1] - 1) < 1e-9 || std::fabs(c[2] - zLo) < 1e-9 ||
                           std::fabs(c[2] - zHi) < 1e-9;
        EXPECT_TRUE(onBox) << c[0] << ", " << c[1] << ", " << c[2];
    }
    return pyramids;
}

template <class MeshT>
class Transition : public ::testing::Test {};
using MeshForms = ::testing::Types<StandardMesh, FMMesh>;
TYPED_TEST_SUITE(Transition, MeshForms);

TYPED_TEST(Transition, GridGoesWhereTheFaceNormalsPoint) {
    // 12 x 12 quadrilaterals on z = 0.3 over [0, 1]^2, 3 x 3 cells, height 0.3.
    for (const bool down : {false, true}) {
        SCOPED_TRACE(down ? "normals to -z" : "normals to +z");
        const PlaneFaces faces(12, 0.3, FaceKind::Quads, down);
        TypeParam mesh = extrude_faces_on_z_plane_to_uniform_grid<TypeParam>(faces.set, 3, 3, 0.3);
        check_transition(mesh, faces, {3, 3, 0.3, 0.3, down ? 0.0 : 0.6, false});
        std::uint32_t number = 0;
        for (const auto& n : mesh.get_nodes()) {
            EXPECT_EQ(n->get_number(), number++);
        }
    }
}

TEST(Transition, PyramidHeightsFollowTheBaseEdgeUntilTheLayersWouldMeet) {
    struct Case {
        const char* name;
        int faceCells;
        int gridCells;
        double height;
        double facePyramid; // expected apex height above the faces
        double gridPyramid; // expected apex depth below the grid
    };
    const std::vector<Case> cases = {
        // face edge 0.5 < 2, cell edge 1 < 2: both as high as their edges (0.5 + 1 <= 0.9 x 2)
        {"edges shorter than the height", 2, 1, 2.0, 0.5, 1.0},
        // face edge 1 > 0.9: height / 3; cell edge 0.25 (0.3 + 0.25 <= 0.81)
        {"face edge longer than the height", 1, 4, 0.9, 0.3, 0.25},
        // 0.5 + 0.5 > 0.9 x 0.55: the layers would cross, both are lowered to 0.45 x 0.55
        {"layers that would cross are clamped", 2, 2, 0.55, 0.2475, 0.2475},
        // 0.5 + 1/3 > 0.9 x 0.9: only the face pyramids exceed 0.45 x 0.9
        {"only the taller layer is lowered", 2, 3, 0.9, 0.405, 1.0 / 3.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const PlaneFaces faces(c.faceCells, 0.0, FaceKind::Quads, false);
        StandardMesh mesh =
            extrude_faces_on_z_plane_to_uniform_grid(faces.set, c.gridCells, c.gridCells, c.height);
        const auto pyramids =
            check_transition(mesh, faces, {c.gridCells, c.gridCells, c.height, 0.0, c.height, false});
        for (const auto& [base, apex] : pyramids) {
            const bool onFaces = (*base.begin())[2] == 0;
            EXPECT_NEAR(apex[2], onFaces ? c.facePyramid : c.height - c.gridPyramid, 1e-12);
        }
    }
}

TEST(Transition, TriangularFacesAreFacesOfTetrahedra) {
    const PlaneFaces faces(4, -1.0, FaceKind::Triangles, false);
    StandardMesh mesh = extrude_faces_on_z_plane_to_uniform_grid(faces.set, 2, 2, 0.5);
    const auto pyramids = check_transition(mesh, faces, {2, 2, 0.5, -1.0, -0.5, false});
    EXPECT_EQ(pyramids.size(), 4u);
    std::map<std::set<Place>, int> tetFaces;
    for (const auto& e : mesh.get_elements()) {
        if (e->get_type() == T3D4N) {
            for (const auto& f : e->get_faces()) {
                ++tetFaces[places_of(f->get_connectivity())];
            }
        }
    }
    for (const FaceTopology* f : faces.set) {
        EXPECT_EQ(tetFaces[places_of(f->get_connectivity())], 1);
    }
}

TEST(Transition, QuadraticFacesGiveAQuadraticMesh) {
    const PlaneFaces faces(4, 0.0, FaceKind::QuadraticQuads, false);
    StandardMesh mesh = extrude_faces_on_z_plane_to_uniform_grid(faces.set, 2, 2, 0.5);
    check_transition(mesh, faces, {2, 2, 0.5, 0.0, 0.5, true});
    // The given faces keep their type and nodes.
    for (const FaceTopology* f : faces.set) {
        EXPECT_EQ(f->get_type(), FACE_QUAD_8N);
        EXPECT_EQ(f->get_connectivity().size(), 8u);
    }
}

TEST(Transition, WallsFollowTheirOwnEdgeNodesAndHeightsBelowACellLeaveTheirVerticalEdgesBare) {
    // Row lines skewed on the right, so the faces' nodes on x = 0 and x = 1 sit at different y; one face
    // is given in the other orientation. Height 0.3 < cell 0.5: no wall point between the two planes on
    // the vertical edges of the box.
    PlaneFaces faces(4, 0.0, FaceKind::Quads, false, 0.4);
    FaceTopology* flipped = *std::next(faces.set.begin()); // not the first: that one sets the direction
    std::reverse(flipped->get_connectivity().begin() + 1, flipped->get_connectivity().end());
    flipped->update_conn_hash();
    StandardMesh mesh = extrude_faces_on_z_plane_to_uniform_grid(faces.set, 2, 2, 0.3);
    check_transition(mesh, faces, {2, 2, 0.3, 0.0, 0.3, false});
    for (const auto& n : mesh.get_nodes()) {
        const Coords& c = n->get_coords();
        const bool onVerticalEdge = (std::fabs(c[0]) < 1e-12 || std::fabs(c[0] - 1) < 1e-12) &&
                                    (std::fabs(c[1]) < 1e-12 || std::fabs(c[1] - 1) < 1e-12);
        EXPECT_FALSE(onVerticalEdge && c[2] > 1e-12 && c[2] < 0.3 - 1e-12);
    }
}

// The face pyramids come in the order of the face centroids, whatever the addresses of the faces: the
// same quadrilaterals allocated forwards and backwards give the same first elements (the pyramids
// followed the address order of the set).
TEST(Transition, FacePyramidsFollowThePositionsNotTheAddresses) {
    std::vector<std::unique_ptr<NodeTopology>> nodes;
    std::vector<std::vector<NodeTopology*>> grid(3);
    for (int i = 0; i <= 2; ++i) {
        for (int j = 0; j <= 2; ++j) {
            nodes.push_back(std::make_unique<NodeTopology>(Coords{0.5 * i, 0.5 * j, 0.0}));
            grid[i].push_back(nodes.back().get());
        }
    }
    std::vector<std::vector<NodeTopology*>> rings;
    for (int i = 0; i < 2; ++i) {
        for (int j = 0; j < 2; ++j) {
            rings.push_back({grid[i][j], grid[i + 1][j], grid[i + 1][j + 1], grid[i][j + 1]});
        }
    }
    std::vector<std::vector<Coords>> firstElements[2];
    for (const bool backwards : {false, true}) {
        std::vector<FaceTopology> faces;
        faces.reserve(rings.size());
        for (std::size_t k = 0; k < rings.size(); ++k) {
            faces.emplace_back(FACE_QUAD_4N, rings[backwards ? rings.size() - 1 - k : k]);
        }
        std::set<FaceTopology*> set;
        for (FaceTopology& f : faces) {
            set.insert(&f);
        }
        const StandardMesh mesh = extrude_faces_on_z_plane_to_uniform_grid(set, 2, 2, 0.5);
        auto& first = firstElements[backwards ? 1 : 0];
        for (auto it = mesh.elements_begin(); first.size() < rings.size(); ++it) {
            std::vector<Coords> corners;
            for (const NodeTopology* n : (*it)->get_connectivity()) {
                corners.push_back(n->get_coords());
            }
            first.push_back(corners);
        }
    }
    EXPECT_EQ(firstElements[0], firstElements[1]);
    // The first pyramid stands on the face of the least centroid (0.25, 0.25).
    EXPECT_EQ(firstElements[0].front()[0], (Coords{0.0, 0.0, 0.0}));
    EXPECT_EQ(firstElements[0].front()[4][0], 0.25);
    EXPECT_EQ(firstElements[0].front()[4][1], 0.25);
}

TEST(Transition, Refusals) {
    const auto refuse = [](const std::set<FaceTopology*>& faces, int nx, int ny, double height,
                           OrvikErrorCode code, const std::string& message) {
        EXPECT_TRUE(
            OrvikTest::throws_orvik([&] { extrude_faces_on_z_plane_to_uniform_grid(faces, nx, ny, height); },
                                    code, message, kFile, kFunction));
    };
    const auto invalid = OrvikErrorCode::ERR_PARAMETER_INVALID_VALUE;
    PlaneFaces faces(2, 2.0, FaceKind::Quads, false);
    refuse({}, 2, 2, 0.5, invalid, "No faces were given.");
    refuse(faces.set, 0, 2, 0.5, invalid, "The grid needs at least one cell in x and in y.");
    refuse(faces.set, 2, -1, 0.5, invalid, "The grid needs at least one cell in x and in y.");
    for (const double height : {0.0, -1.0, std::numeric_limits<double>::quiet_NaN()}) {
        refuse(faces.set, 2, 2, height, invalid, "The height must be a positive finite number.");
    }

    // A face 1e-6 off the plane z = 2 of the first face's first node (node tolerance 1e-12).
    PlaneFaces tilted(2, 2.0, FaceKind::Quads, false);
    NodeTopology* off = tilted.add_node({2.0, 0.0, 2.0 + 4e-6});
    NodeTopology* a = tilted.add_node({3.0, 0.0, 2.0});
    NodeTopology* b = tilted.add_node({3.0, 1.0, 2.0});
    NodeTopology* c = tilted.add_node({2.0, 1.0, 2.0});
    FaceTopology* last = tilted.add_face(FACE_QUAD_4N, {off, a, b, c});
    std::set<FaceTopology*> ordered = {last};
    ordered.insert(tilted.set.begin(), tilted.set.end());
    refuse(ordered, 2, 2, 0.5, invalid, "One of the faces provided did not lie on the z=0 plane.");

    // A line among the faces.
    NodeTopology* p = faces.add_node({0.0, 0.0, 2.0});
    NodeTopology* q = faces.add_node({1.0, 0.0, 2.0});
    faces.add_face(FACE_LINE_2N, {p, q});
    refuse(faces.set, 2, 2, 0.5, OrvikErrorCode::ERR_GENERAL,
           "This algorithms is only designed to handle quad or triangle faces, but something else was "
           "encountered.");
}

} // namespace meshtransform_transition_test
