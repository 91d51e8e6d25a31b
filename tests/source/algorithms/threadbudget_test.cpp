// Every threaded algorithm of the library on one thread and on several: the node merge, the quadratic
// plan and conversion, the external faces, the fill check and the fill intake, the VTK sections and the
// native set writers. Each runs on small meshes cut into parts of a few items, so that every threaded
// path is taken, and must give what the run on one thread gives: the same result, the same printed
// lines and the same failure.
#include "common/platform/parallel.h"
#include "common/utility/orvikexception.h"
#include "source/algorithms/internal/meshcreation.h"
#include "source/algorithms/meshio.h"
#include "source/algorithms/meshiodistributed_trel.h"
#include "source/algorithms/meshmanipulation.h"
#include "source/algorithms/meshsearch.h"
#include "source/topology/mesh.h"
#include "support/gridmeshes.h"
#include "support/meshlistings.h"
#include "support/scratchdir.h"
#include "support/streamcapture.h"
#include "support/textfiles.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstddef>
#include <exception>
#include <filesystem>
#include <iostream>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace threadbudget_test {

using OrvikMesh::StandardMesh;

// What one run gives: its result written out as text, what it printed and how it failed (empty: it
// did not).
struct Outcome {
    std::string result;
    std::string printed;
    std::string failure;

    bool operator==(const Outcome&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Outcome& o) {
    return out << "result of " << o.result.size() << " characters, printed \"" << o.printed
               << "\", failure \"" << o.failure << "\"";
}

template <class Run>
Outcome outcome_of(const Run& run) {
    Outcome o;
    const OrvikTest::StreamCapture out(std::cout);
    try {
        o.result = run();
    } catch (const std::exception& e) {
        o.failure = e.what();
    }
    o.printed = out.text();
    return o;
}

// A mesh's nodes (coordinates, numbers) and elements (type, nodes by local number), in mesh order.
template <class MeshT>
std::string listing(const MeshT& mesh) {
    std::ostringstream text;
    text.precision(17);
    for (const auto& n : mesh.get_nodes()) {
        text << n->get_number() << ' ' << n->get_local_number();
        for (const double c : n->get_coords()) {
            text << ' ' << c;
        }
        text << '\n';
    }
    for (const auto& e : mesh.get_elements()) {
        text << static_cast<int>(e->get_type());
        for (const OrvikMesh::NodeTopology* n : e->get_connectivity()) {
            text << ' ' << n->get_local_number();
        }
        text << '\n';
    }
    return text.str();
}

// A tetrahedral grid of 3 x 2 x 2 cells (72 elements).
StandardMesh grid() {
    StandardMesh mesh;
    OrvikTest::make_tet_grid(mesh, 3, 2, 2, 3.0, 2.0, 2.0);
    return mesh;
}

// ---- The algorithms, each with the inputs it is run on ------------------------------------------------

// Two copies of a grid in one mesh, the second's nodes moved well within the node tolerance or exactly
// onto the first's: every node of the second copy merges away.
struct NodeMerge {
    static constexpr int kVariants = 1;
    static std::string run(int) {
        StandardMesh mesh;
        OrvikTest::make_tet_grid(mesh, 3, 2, 2);
        OrvikTest::make_tet_grid(mesh, 3, 2, 2);
        std::size_t k = 0;
        for (const auto& n : mesh.get_nodes()) {
            if (k++ % 3 == 1) {
                n->get_coord(k % 3) += 1e-15;
            }
        }
        const std::uint32_t removed = OrvikMesh::merge_duplicate_nodes(mesh);
        mesh.renumber();
        return std::to_string(removed) + "\n" + listing(mesh);
    }
};

// A grid made quadratic; and a mesh of one element already quadratic beside linear ones, refused.
struct QuadraticConversion {
    static constexpr int kVariants = 2;
    static std::string run(int variant) {
        StandardMesh mesh = grid();
        if (variant == 1) {
            OrvikTest::make_tet_grid(mesh, 1, 1, 1, 1.0, 1.0, 1.0);
            OrvikMesh::make_mesh_quadratic(mesh);
            OrvikTest::make_tet_grid(mesh, 2, 1, 1, 1.0, 1.0, 1.0);
        }
        OrvikMesh::make_mesh_quadratic(mesh);
        mesh.renumber();
        return listing(mesh);
    }
};

// The faces met once, as sorted node numbers, in order.
struct ExternalFaces {
    static constexpr int kVariants = 1;
    static std::string run(int) {
        const StandardMesh mesh = grid();
        std::vector<std::vector<std::uint32_t>> faces;
        for (const OrvikMesh::FaceTopology* face : OrvikMesh::get_external_faces(mesh)) {
            std::vector<std::uint32_t> numbers;
            for (const OrvikMesh::NodeTopology* n : face->get_connectivity()) {
                numbers.push_back(n->get_number());
            }
            faces.push_back(numbers);
        }
        std::sort(faces.begin(), faces.end());
        std::ostringstream text;
        for (const auto& face : faces) {
            for (const std::uint32_t n : face) {
                text << n << ' ';
            }
            text << '\n';
        }
        return text.str();
    }
};

// The grid's corners as a fill record, its tetrahedra as listed.
OrvikMesh::detail::TetOutput fill_of(const StandardMesh& mesh) {
    OrvikMesh::detail::TetOutput fill;
    fill.numPoints = static_cast<int>(mesh.get_num_nodes());
    fill.points = std::make_unique<double[]>(3 * mesh.get_num_nodes());
    std::size_t k = 0;
    for (const auto& n : mesh.get_nodes()) {
        std::copy(n->get_coords().begin(), n->get_coords().end(), fill.points.get() + 3 * k++);
    }
    fill.numTetrahedra = static_cast<int>(mesh.get_num_elements());
    fill.tetrahedra = std::make_unique<int[]>(4 * mesh.get_num_elements());
    k = 0;
    for (const auto& e : mesh.get_elements()) {
        for (const OrvikMesh::NodeTopology* n : e->get_connectivity()) {
            fill.tetrahedra[k++] = static_cast<int>(n->get_local_number());
        }
    }
    return fill;
}

// The grid's fill checked against its boundary (the faces met once): accepted; one tetrahedron turned
// inside out; two left out.
struct FillCheck {
    static constexpr int kVariants = 3;
    static std::string run(int variant) {
        StandardMesh mesh = grid();
        OrvikMesh::detail::TetOutput fill = fill_of(mesh);
        OrvikMesh::detail::TetInput input;
        for (const auto& n : mesh.get_nodes()) {
            input.points.insert(input.points.end(), n->get_coords().begin(), n->get_coords().end());
        }
        for (const OrvikMesh::FaceTopology* face : OrvikMesh::get_external_faces(mesh)) {
            for (const OrvikMesh::NodeTopology* n : face->get_connectivity()) {
                input.facetNodes.push_back(static_cast<int>(n->get_local_number()));
            }
            input.facetStart.push_back(input.facetNodes.size());
            input.facetNumber.push_back(0);
        }
        if (variant == 1) {
            std::swap(fill.tetrahedra[4 * 40], fill.tetrahedra[4 * 40 + 1]);
        } else if (variant == 2) {
            fill.numTetrahedra -= 2;
        }
        OrvikMesh::detail::check_fill_volume(input, fill);
        return "accepted";
    }
};

// The grid's fill taken into a new mesh, and into a mesh that holds a grid already.
struct FillIntake {
    static constexpr int kVariants = 2;
    static std::string run(int variant) {
        const OrvikMesh::detail::TetOutput fill = fill_of(grid());
        if (variant == 0) {
            return listing(OrvikMesh::detail::make_tet_mesh<StandardMesh>(
                fill.numPoints, fill.points.get(), fill.numTetrahedra, fill.tetrahedra.get()));
        }
        StandardMesh target;
        OrvikTest::make_tet_grid(target, 2, 1, 1);
        OrvikMesh::detail::absorb_fill(target, fill);
        return listing(target);
    }
};

// The grid written as a legacy VTK file, with and without partition ids.
struct VTKSections {
    static constexpr int kVariants = 2;
    static std::string run(int variant) {
        StandardMesh mesh = grid();
        const OrvikTest::ScratchDir scratch;
        const std::filesystem::path path = scratch.path() / "grid.vtk";
        OrvikMesh::write_VTK_mesh_file(mesh, path.string(), variant == 1, false);
        return OrvikTest::read_text(path);
    }
};

// The grid written as a native file set; and a set whose base name has no file name, refused.
struct NativeSet {
    static constexpr int kVariants = 2;
    static std::string run(int variant) {
        StandardMesh mesh = grid();
        const OrvikTest::ScratchDir scratch;
        try {
            OrvikMesh::write_trel_files(mesh, (scratch.path() / (variant == 0 ? "grid" : "")).string());
        } catch (const std::exception& e) {
            // The scratch folder's name differs from run to run.
            std::string text = e.what();
            const std::string folder = scratch.path().string();
            for (std::size_t at = text.find(folder); at != std::string::npos; at = text.find(folder)) {
                text.replace(at, folder.size(), "<folder>");
            }
            throw std::runtime_error(text);
        }
        std::string files;
        for (const std::string& name : OrvikTest::files_in(scratch.path())) {
            files += name + "\n" + OrvikTest::read_text(scratch.path() / name);
        }
        return files;
    }
};

// ---- The table -----------------------------------------------------------------------------------------

template <class Algorithm>
class OneThreadAndSeveral : public ::testing::Test {};

using Algorithms = ::testing::Types<NodeMerge, QuadraticConversion, ExternalFaces, FillCheck, FillIntake,
                                    VTKSections, NativeSet>;
TYPED_TEST_SUITE(OneThreadAndSeveral, Algorithms);

TYPED_TEST(OneThreadAndSeveral, GiveTheSameResultsLinesAndFailures) {
    for (int variant = 0; variant < TypeParam::kVariants; ++variant) {
        Outcome alone;
        {
            const OrvikPlatform::ScopedThreadBudget budget(1, 1);
            alone = outcome_of([variant] { return TypeParam::run(variant); });
        }
        EXPECT_FALSE(alone.result.empty() && alone.failure.empty()) << "variant " << variant;
        struct Budget {
            std::size_t threads, minPartItems;
        };
        for (const Budget b : {Budget{2, 1}, Budget{3, 5}, Budget{8, 1}, Budget{8, 16}}) {
            const OrvikPlatform::ScopedThreadBudget budget(b.threads, b.minPartItems);
            EXPECT_EQ(outcome_of([variant] { return TypeParam::run(variant); }), alone)
                << "variant " << variant << " on " << b.threads << " threads, parts of " << b.minPartItems
                << " items at least";
        }
    }
}

// The variants that must fail do, and those that must not do not, so the table compares failures
// where it means to.
TEST(OneThreadAndSeveralInputs, FailWhereTheyShould) {
    const OrvikPlatform::ScopedThreadBudget budget(1);
    EXPECT_EQ(outcome_of([] { return FillCheck::run(0); }).failure, "");
    EXPECT_NE(outcome_of([] { return FillCheck::run(1); }).failure, "");
    EXPECT_NE(outcome_of([] { return FillCheck::run(2); }).failure, "");
    EXPECT_NE(outcome_of([] { return QuadraticConversion::run(1); }).failure, "");
    EXPECT_NE(outcome_of([] { return NativeSet::run(1); }).failure, "");
    EXPECT_EQ(outcome_of([] { return NativeSet::run(0); }).failure, "");
}

} // namespace threadbudget_test
