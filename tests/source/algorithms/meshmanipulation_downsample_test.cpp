// Downsampling tetrahedral meshes: a block without inner surfaces and a block with a cubic cavity.
// The operation always ends with its exception for the missing clean-up, after writing
// "RefinedSurface.vtk" (the cavity walls only); the coarse mesh it has built by then is checked through
// the stage function: no inverted tetrahedra, the block's volume, nothing left deep inside the cavity, and
// the same result for the same seed. Each test runs in a scratch working directory.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <limits>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "source/algorithms/internal/meshmanipulation_downsample.h"
#include "source/algorithms/meshmanipulation_downsample.h"
#include "source/algorithms/meshsearch.h"
#include "tests/support/elementmeasures.h"
#include "tests/support/exceptiontext.h"
#include "tests/support/gridmeshes.h"
#include "tests/support/scratchdir.h"

using namespace OrvikMesh;

namespace meshmanipulation_downsample_test {

using Coords = std::vector<double>;
const char* const kFile = "source/algorithms/meshmanipulation";
const char* const kUnfinished =
    "Need to finish implementation to clean up bad elements. Or abandon this algorithm.";

// A 6 x 6 x 6 tetrahedral block over [0, 1]^3 without the 2 x 2 x 2 cells of [1/3, 2/3]^3: a cubic cavity
// whose walls are the block's inner surface.
template <class MeshT>
void make_block_with_cavity(MeshT& mesh) {
    OrvikTest::make_tet_grid(mesh, 6, 6, 6);
    mesh.remove_element_if([](const auto& e) {
        const Coords c = e->get_centroid();
        return std::all_of(c.begin(), c.end(), [](double v) { return v > 1.0 / 3.0 && v < 2.0 / 3.0; });
    });
    mesh.remove_unattached_nodes(0);
    mesh.renumber();
}

template <class MeshT>
double total_volume(const MeshT& mesh) {
    double volume = 0.0;
    for (const auto& e : mesh.get_elements()) {
        volume += OrvikTest::signed_volume(*e);
    }
    return volume;
}

template <class MeshT>
std::vector<Coords> sorted_node_coords(const MeshT& mesh) {
    std::vector<Coords> coords;
    for (const auto& n : mesh.get_nodes()) {
        coords.push_back(n->get_coords());
    }
    std::sort(coords.begin(), coords.end());
    return coords;
}

// The counts after "POINTS" and "CELLS" in a legacy VTK file.
std::pair<long, long> vtk_counts(const std::filesystem::path& file) {
    std::ifstream in(file);
    std::string word;
    long points = -1;
    long cells = -1;
    while (in >> word) {
        if (word == "POINTS") {
            in >> points;
        } else if (word == "CELLS") {
            in >> cells;
        }
    }
    return {points, cells};
}

template <class MeshT>
class Downsample : public ::testing::Test {
protected:
    OrvikTest::ScratchDir scratch;
    OrvikTest::WorkingDirGuard cwd{scratch.path()};
    std::filesystem::path refined() const { return scratch.path() / "RefinedSurface.vtk"; }
};
using MeshForms = ::testing::Types<StandardMesh, FMMesh>;
TYPED_TEST_SUITE(Downsample, MeshForms);

TYPED_TEST(Downsample, RefusesBadArgumentsAndTooCoarseRequestsBeforeWritingAnything) {
    TypeParam mesh;
    OrvikTest::make_tet_grid(mesh, 4, 4, 4);
    // 98 boundary nodes, 44 of them on the box edges: a fraction of 0.44 keeps 43 (too few), 0.45 keeps 44.
    for (const double fraction : {0.0, 0.44, -1.0}) {
        SCOPED_TRACE(fraction);
        EXPECT_TRUE(OrvikTest::throws_orvik(
            [&] { downsample_tet_mesh(mesh, 0.1, fraction); }, OrvikErrorCode::ERR_GENERAL,
            "Too coarse of a mesh was requested.", kFile, "downsample_tet_mesh"));
    }
    EXPECT_FALSE(std::filesystem::exists(this->refined()));
    EXPECT_TRUE(OrvikTest::throws_orvik([&] { downsample_tet_mesh(mesh, 0.1, 0.45, 1u); },
                                        OrvikErrorCode::ERR_GENERAL, kUnfinished, kFile,
                                        "downsample_tet_mesh"));

    for (const double spacing : {-0.1, std::numeric_limits<double>::quiet_NaN()}) {
        EXPECT_TRUE(OrvikTest::throws_orvik(
            [&] { downsample_tet_mesh(mesh, spacing, 0.5); }, OrvikErrorCode::ERR_PARAMETER_INVALID_VALUE,
            "The spacing must be a finite length of 0 or more.", kFile, "downsample_tet_mesh"));
    }
    EXPECT_TRUE(OrvikTest::throws_orvik(
        [&] { downsample_tet_mesh(mesh, 0.1, std::numeric_limits<double>::infinity()); },
        OrvikErrorCode::ERR_PARAMETER_INVALID_VALUE, "The fraction must be finite.", kFile,
        "downsample_tet_mesh"));
}

TYPED_TEST(Downsample, EndsWithItsExceptionAfterWritingTheInnerSurface) {
    TypeParam mesh;
    make_block_with_cavity(mesh);
    const std::size_t nodes = mesh.get_num_nodes();
    const std::size_t elements = mesh.get_num_elements();
    const double volume = total_volume(mesh);
    EXPECT_TRUE(OrvikTest::throws_orvik([&] { downsample_tet_mesh(mesh, 0.1, 0.5); },
                                        OrvikErrorCode::ERR_GENERAL, kUnfinished, kFile,
                                        "downsample_tet_mesh"));
    // The cavity's six walls of 2 x 2 squares, two triangles each, on the 26 nodes of the cavity surface.
    EXPECT_EQ(vtk_counts(this->refined()), std::make_pair(26L, 48L));
    EXPECT_EQ(mesh.get_num_nodes(), nodes);
    EXPECT_EQ(mesh.get_num_elements(), elements);
    EXPECT_DOUBLE_EQ(total_volume(mesh), volume);
    EXPECT_TRUE(mesh.vectors_built());

    // Without inner surfaces the file holds an empty surface.
    TypeParam block;
    OrvikTest::make_tet_grid(block, 4, 4, 4);
    EXPECT_THROW(downsample_tet_mesh(block, 0.1, 0.8), OrvikException);
    EXPECT_EQ(vtk_counts(this->refined()), std::make_pair(0L, 0L));
}

TYPED_TEST(Downsample, CoarseBlockKeepsTheBoxAndRepeatsWithTheSameSeed) {
    TypeParam mesh;
    OrvikTest::make_tet_grid(mesh, 4, 4, 4);
    const std::set<NodeTopology*> edgeNodes = get_bounding_box_edge_nodes(mesh);
    for (const double fraction : {0.45, 0.8, 1.0}) {
        SCOPED_TRACE(fraction);
        const TypeParam coarse =
            OrvikMesh::detail::downsample_tet_mesh_before_cleanup(mesh, 0.2, fraction, 17u);
        // The kept points are all box-edge nodes and picked boundary nodes, so the hull is the box.
        EXPECT_NEAR(total_volume(coarse), 1.0, 1e-12);
        for (const auto& e : coarse.get_elements()) {
            EXPECT_EQ(e->get_type(), T3D4N);
            EXPECT_GT(OrvikTest::signed_volume(*e), -1e-15);
        }
        std::set<Coords> kept;
        for (const auto& n : coarse.get_nodes()) {
            kept.insert(n->get_coords());
        }
        for (const NodeTopology* n : edgeNodes) {
            EXPECT_EQ(kept.count(n->get_coords()), 1u);
        }
        EXPECT_LE(coarse.get_num_nodes(), static_cast<std::size_t>(fraction * 98));
        const TypeParam again =
            OrvikMesh::detail::downsample_tet_mesh_before_cleanup(mesh, 0.2, fraction, 17u);
        EXPECT_EQ(sorted_node_coords(again), sorted_node_coords(coarse));
    }
}

TYPED_TEST(Downsample, CavityIsCarvedOutToWithinTheSpacing) {
    TypeParam mesh;
    make_block_with_cavity(mesh);
    const double spacing = 0.05;
    const double cavityVolume = 1.0 / 27.0;
    for (const std::uint64_t seed : {1u, 2u, 3u}) {
        SCOPED_TRACE(seed);
        const TypeParam coarse =
            OrvikMesh::detail::downsample_tet_mesh_before_cleanup(mesh, spacing, 0.9, seed);
        ASSERT_GT(coarse.get_num_elements(), 0u);
        for (const auto& e : coarse.get_elements()) {
            // Flat slivers between cospherical lattice points may remain (the bad elements the clean-up
            // would remove); none is inverted.
            EXPECT_GT(OrvikTest::signed_volume(*e), -1e-15);
            // No centroid lies deeper than the spacing inside the cavity.
            const Coords c = e->get_centroid();
            double depth = std::numeric_limits<double>::max();
            for (const double v : c) {
                depth = std::min(depth, std::min(v - 1.0 / 3.0, 2.0 / 3.0 - v));
            }
            EXPECT_LE(depth, spacing + 1e-12);
        }
        // Stated tolerance: tetrahedra near the cavity's walls stay, so the volume lies above that of
        // the block minus the cavity by less than the cavity's volume; at least a fifth of the cavity
        // is carved out.
        const double volume = total_volume(coarse);
        EXPECT_GE(volume, 1.0 - cavityVolume - 1e-12);
        EXPECT_LE(volume, 1.0 - cavityVolume / 5.0);
    }
}

} // namespace meshmanipulation_downsample_test
