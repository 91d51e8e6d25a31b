// Transition mesh of a fine face grid: 40 x 40 quadrilaterals on z = 0.3 over [0, 1]^2 to a 6 x 6 grid at
// height 0.3, on both sides of the plane: the slab's volume, no inverted element, and every face
// quadrilateral and grid cell the base of exactly one pyramid.
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <memory>
#include <set>
#include <vector>

#include "source/algorithms/meshtransform.h"
#include "source/algorithms/meshtransform_transition.h"
#include "tests/support/elementmeasures.h"

using namespace OrvikMesh;

namespace {

// Builds a structured face grid, extrudes it to a coarse uniform grid and checks the resulting
// mesh element by element, once with the face normals up and once with them down. Nodes and faces
// are owned by the local vectors, while the grid and the face set hold plain pointers into them,
// so the owners must outlive the extrusion. One pass over the elements sums the volume and counts
// pyramid bases by position, and the totals are judged afterwards.
TEST(TransitionSlow, FortyByFortyFacesToASixBySixGrid) {
    for (const bool down : {false, true}) {
        SCOPED_TRACE(down ? "normals to -z" : "normals to +z");
        const int n = 40;
        std::vector<std::unique_ptr<NodeTopology>> nodes;
        std::vector<std::unique_ptr<FaceTopology>> owned;
        std::set<FaceTopology*> faces;
        std::vector<std::vector<NodeTopology*>> grid(n + 1);
        for (int i = 0; i <= n; ++i) {
            for (int j = 0; j <= n; ++j) {
                nodes.push_back(
                    std::make_unique<NodeTopology>(std::vector<double>{double(i) / n, double(j) / n, 0.3}));
                grid[i].push_back(nodes.back().get());
            }
        }
        for (int i = 0; i < n; ++i) {
            for (int j = 0; j < n; ++j) {
                std::vector<NodeTopology*> ring = {grid[i][j], grid[i + 1][j], grid[i + 1][j + 1],
                                                   grid[i][j + 1]};
                if (down) {
                    // The ring is counter-clockwise seen from +z. Swapping its second and fourth
                    // nodes keeps the same quadrilateral but reverses its normal, which sends the
                    // grid to z = 0.0 instead of 0.6.
                    std::swap(ring[1], ring[3]);
                }
                owned.push_back(std::make_unique<FaceTopology>(FACE_QUAD_4N, ring));
                faces.insert(owned.back().get());
            }
        }
        StandardMesh mesh = extrude_faces_on_z_plane_to_uniform_grid(faces, 6, 6, 0.3);
        const double zGrid = down ? 0.0 : 0.6;
        double volume = 0.0;
        std::map<std::set<std::vector<long long>>, int> bases;
        for (const auto& e : mesh.get_elements()) {
            const double v = OrvikTest::signed_volume(*e);
            EXPECT_GT(v, 1e-12);
            volume += v;
            if (e->get_type() == P3D5N) {
                std::set<std::vector<long long>> base;
                for (int k = 0; k < 4; ++k) {
                    const auto& c = e->get_connectivity()[k]->get_coords();
                    // Rounding to 1e-9 gives integer keys that absorb small errors, and the set
                    // makes the key independent of the order of the corners.
                    base.insert(
                        {std::llround(c[0] * 1e9), std::llround(c[1] * 1e9), std::llround(c[2] * 1e9)});
                }
                ++bases[base];
            } else {
                EXPECT_EQ(e->get_type(), T3D4N);
            }
        }
        EXPECT_NEAR(volume, 0.3, 1e-9);
        // 40 * 40 face quadrilaterals and 6 * 6 grid cells make 1636 distinct bases.
        EXPECT_EQ(bases.size(), std::size_t(n * n + 36));
        for (const auto& [base, uses] : bases) {
            EXPECT_EQ(uses, 1);
            const long long z = (*base.begin())[2];
            EXPECT_TRUE(z == std::llround(0.3 * 1e9) || z == std::llround(zGrid * 1e9));
        }
    }
}

} // namespace
