// Tests of create_textile_mesh run in-process on the example cell in a scratch working directory: a run
// with every output flag off, partitioned 2 x 2 x 1, and the lists and partition counts it refuses.

#include "stage_fixture.h"

#include "trel/source/trelmeshreader.h"
#include "trel/source/trelmetareader.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace textile_run_test_inprocess {

namespace fs = std::filesystem;
using namespace textile_stage_fixture;
using OrvikMesh::FMMesh;
using OrvikMesh::GeomType;
using OrvikMesh::StandardMesh;
using OrvikMesh::SurfPolyGeom;
using OrvikMesh::TextileMeshParameters;

TEST(CreateTextileMesh, WithoutOutputFlagsWritesTheThreeSetsAndTheTable) {
    ToleranceGuard tolerance;
    OrvikTest::ScratchDir scratch;
    OrvikTest::WorkingDirGuard cwd(scratch.path());
    std::vector<std::string> files;
    for (const char* tow : {"tow1.qyv", "tow2.qyv", "tow3.qyv", "tow4.qyv"}) {
        fs::copy_file(kExampleDir / tow, scratch.path() / tow);
        files.push_back(tow);
    }
    TextileMeshParameters params = quiet_run_parameters();
    params.numPartitionsX = 2;
    params.numPartitionsY = 2;
    params.numPartitionsZ = 1;
    FMMesh mesh;
    {
        CaptureStdout out;
        mesh = OrvikMesh::create_textile_mesh("Cell", files, params);
        const std::string text = out.text();
        const auto linear = text.find("Finished making linear textile mesh.\n");
        const auto quadratic = text.find("Finished making quadratic textile mesh.\n");
        const auto partitioned = text.find("Finished partitioning textile mesh.\n");
        ASSERT_NE(linear, std::string::npos);
        EXPECT_LT(linear, quadratic);
        EXPECT_LT(quadratic, partitioned);
        EXPECT_EQ(partitioned + std::string("Finished partitioning textile mesh.\n").size(), text.size());
    }
    EXPECT_EQ(params.outOfPlaneDirection, 2);
    EXPECT_EQ(OrvikMesh::NodeTopology::get_tolerance(), 1e-13);
    EXPECT_EQ(mesh.get_elements().front()->get_type(), GeomType::T3D10N);
    std::set<std::string> expected = {"tow1.qyv", "tow2.qyv", "tow3.qyv", "tow4.qyv", "TowAreas.txt"};
    for (const std::string set : {"Cell_Linear", "Cell_Quadratic", "Cell"}) {
        for (const char* companion : {".trelx", ".trelm", ".trelo", ".treld"}) {
            expected.insert(set + companion);
        }
    }
    EXPECT_EQ(files_in(scratch.path()), expected);

    // The partitioned set has 2 x 2 x 1 parts; the others one.
    for (const auto& [set, parts] : {std::pair<std::string, int>{"Cell_Quadratic", 1}, {"Cell", 4}}) {
        TRELNativeInterface::MetaReader meta;
        meta.read_meta_file((scratch.path() / (set + ".trelx")).string());
        EXPECT_EQ(meta.get_mesh_reader(0)->get_num_partitions_total(), parts) << set;
    }
}

TEST(CreateTextileMesh, RefusesEmptyListsAndPartitionCounts) {
    TextileMeshParameters params = quiet_run_parameters();
    EXPECT_THROW(OrvikMesh::create_textile_mesh("x", {}, params), OrvikMesh::OrvikException);
    params.numPartitionsY = 0;
    EXPECT_THROW(OrvikMesh::create_textile_mesh("x", {"tow1.qyv"}, params), OrvikMesh::OrvikException);
}

} // namespace textile_run_test_inprocess
