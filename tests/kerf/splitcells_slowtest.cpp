// The split on plain-weave cells from scripts/weave_cell.py (label "slow"): more tows, finer surfaces
// and both sections, the wefts lifted into the warps. Warps and wefts each stay closed, one new vertex
// per marker, and no two triangles cross at the positions the search decided on.
#include "kerf/isct/isctproblem.h"
#include "kerf/random.h"

#include "isctfixtures.h"
#include "meshfixtures.h"
#include "splitchecks.h"
#include "support/python.h"
#include "support/scratchdir.h"
#include "support/testpaths.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace splitcells_slowtest {

using namespace OrvikKerf;
using namespace OrvikKerfTest;

// Runs a Python script per cell into a scratch directory, reads back the .qyv tow files and
// gathers them by material id into one warp mesh and one weft mesh. For each lift the two are
// joined, with the wefts flagged in bit 0, and split step by step through IsctProblem. The
// quantized positions are saved between the search and the retriangulation, then put back into the
// split mesh before the exact crossing check.
struct Cell {
    const char* name;
    std::vector<std::string> arguments;
};

// The material id a tow file names after "*MaterialId".
int materialOf(const std::filesystem::path& path) {
    // Reads word by word, so the id may follow the keyword on the same line or the next. A file
    // that lacks the keyword or can't be opened gives 0, which the test below counts as a weft.
    std::ifstream in(path);
    std::string word;
    while (in >> word) {
        if (word == "*MaterialId") {
            int id = 0;
            in >> id;
            return id;
        }
    }
    return 0;
}

TEST(SplitCells, WeftsLiftedIntoWarps) {
    const std::vector<Cell> cells = {
        {"ellipse, two tows each way", {"--section", "ellipse"}},
        {"lens, four tows each way, finer",
         {"--section", "lens", "--tows-per-direction", "4", "--cell-size", "8", "--points-around", "20",
          "--points-along", "31"}},
    };
    for (const Cell& cell : cells) {
        SCOPED_TRACE(cell.name);
        OrvikTest::ScratchDir scratch;
        std::vector<std::string> arguments = {OrvikTest::source_dir() + "/scripts/weave_cell.py",
                                              "--output-dir", scratch.path().string()};
        arguments.insert(arguments.end(), cell.arguments.begin(), cell.arguments.end());
        // ASSERT leaves the whole test, so a failed script run also skips the cells after it.
        ASSERT_EQ(OrvikTest::run_python(arguments, true), 0);

        KerfMesh warps;
        KerfMesh wefts;
        for (const auto& entry : std::filesystem::directory_iterator(scratch.path())) {
            if (entry.path().extension() != ".qyv") {
                continue;
            }
            const KerfMesh tow = towFileSurface(entry.path().string());
            // Each tow is checked before merging, so a failure names its file.
            ASSERT_TRUE(tow.isClosedSurface()) << entry.path();
            (materialOf(entry.path()) == 1 ? warps : wefts).appendDisjoint(tow);
        }
        ASSERT_GT(warps.triangles.size(), 0u);
        ASSERT_GT(wefts.triangles.size(), 0u);
        for (const double lift : {0.25, -0.25}) {
            SCOPED_TRACE(lift);
            const KerfMesh original = joined(warps, markedAsSecond(translated(wefts, {0, lift, 0})));
            KerfMesh mesh = original;
            std::vector<Vec3<double>> searched(original.vertices.size());
            std::uint32_t markers = 0;
            {
                // Seeding for each lift makes its random draws independent of the splits that ran
                // before.
                seedRandom();
                IsctProblem problem(mesh);
                problem.findAllIntersections();
                markers = problem.gluePoints.size();
                // Taken before retriangulateAll, because searched has one slot per original vertex
                // and none for the markers' new vertices.
                problem.vertexPool.forEach(
                    [&](TopoVert* v) { searched[v->index] = problem.quantizedPosition(v); });
                problem.retriangulateAll();
                problem.commitChanges();
            }
            EXPECT_GT(markers, 0u);
            EXPECT_EQ(mesh.vertices.size(), original.vertices.size() + markers);
            EXPECT_TRUE(operandPart(mesh, 0).isClosedSurface());
            EXPECT_TRUE(operandPart(mesh, 1).isClosedSurface());
            // Relies on the original vertices keeping their indices at the front of the split
            // mesh. The new vertices after them keep the positions the split gave them.
            for (std::size_t i = 0; i < searched.size(); ++i) {
                mesh.vertices[i].position = searched[i];
            }
            const std::vector<std::string> faults = crossingTriangles(mesh);
            EXPECT_TRUE(faults.empty()) << faults.size() << " faults, the first: " << faults.front();
            std::cout << cell.name << ", lift " << lift << ": " << original.triangles.size() << " triangles, "
                      << markers << " markers, " << mesh.triangles.size() << " after the split\n";
        }
    }
}

} // namespace splitcells_slowtest
