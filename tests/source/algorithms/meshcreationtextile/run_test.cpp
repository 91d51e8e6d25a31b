// Tests of create_textile_mesh run in-process on the example cell in a scratch working directory: a run
// with every output flag off, partitioned 2 x 2 x 1, and the lists and partition counts it refuses; runs
// one after the other in the process, and runs on one thread or on many, write the same bytes. Then the
// run's last steps (the quadratic and the partitioned set) on a small block: the files, lines and
// failures of the steps in turn, whether the partitioned set is copied from the quadratic one or written.

#include "stage_fixture.h"

#include "common/math/rotation/rotation.h"
#include "common/platform/parallel.h"
#include "common/utility/orvikexception.h"
#include "source/algorithms/meshcreationtextile/internal/run.h"
#include "source/algorithms/meshcreationtextile/towdata.h"
#include "source/algorithms/meshiodistributed_partition.h"
#include "source/algorithms/meshmanipulation.h"
#include "support/gridmeshes.h"
#include "trel/source/trelexception.h"

#include "trel/source/trelmeshreader.h"
#include "trel/source/trelmetareader.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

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
    const double callers = OrvikMesh::NodeTopology::get_tolerance();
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
    EXPECT_EQ(OrvikMesh::NodeTopology::get_tolerance(), callers);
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

// What a run with every output flag set leaves in a fresh scratch directory (the tow files, in "cell",
// left out) and prints. The cell is the example's with the node "148" of tow1, on the cap in the upper x
// face, moved by 3e-10 along the fabric plane (its z coordinate in the file): once the run has scaled the
// cell, a few 1e-13 from its partner on the cap in the lower x face. The caps and the faces pair at the
// run's tolerance but not at the finer one of the joined mesh's merge, so that the mesh depends on the
// tolerance the run starts from.
struct RunOutputs {
    std::map<std::string, std::string> files;
    std::string printed;
};

void move_cap_node(const fs::path& towFile) {
    std::ifstream in(towFile);
    std::ostringstream text;
    for (std::string line; std::getline(in, line);) {
        std::istringstream fields(line);
        std::string number;
        std::array<double, 3> x{};
        if (fields >> number >> x[0] >> x[1] >> x[2] && number == "148") {
            std::ostringstream moved;
            moved.precision(17);
            moved << number << ' ' << x[0] << ' ' << x[1] << ' ' << x[2] + 3e-10;
            line = moved.str();
        }
        text << line << '\n';
    }
    in.close();
    std::ofstream(towFile) << text.str();
}

RunOutputs run_moved_cap_cell() {
    OrvikTest::ScratchDir scratch;
    OrvikTest::WorkingDirGuard cwd(scratch.path());
    fs::create_directory(scratch.path() / "cell");
    std::vector<std::string> files;
    for (const char* tow : {"tow1.qyv", "tow2.qyv", "tow3.qyv", "tow4.qyv"}) {
        fs::copy_file(kExampleDir / tow, scratch.path() / "cell" / tow);
        files.push_back(std::string("cell/") + tow);
    }
    move_cap_node(scratch.path() / "cell" / "tow1.qyv");
    TextileMeshParameters params = OrvikMesh::textile_run_parameters();
    RunOutputs outputs;
    {
        CaptureStdout out;
        OrvikMesh::create_textile_mesh("Cell", files, params);
        outputs.printed = out.text();
    }
    outputs.files = snapshot(scratch.path());
    return outputs;
}

// Runs in one process depend neither on one another nor on the caller's node tolerance: a second run, and
// a third under another tolerance, write the first's files byte for byte and print its lines, and each run
// gives the caller's tolerance back.
TEST(CreateTextileMesh, RunsInOneProcessAndOnAnyThreadBudgetWriteTheSameBytes) {
    const double callers = OrvikMesh::NodeTopology::get_tolerance();
    const RunOutputs first = run_moved_cap_cell();
    EXPECT_EQ(OrvikMesh::NodeTopology::get_tolerance(), callers);
    ASSERT_GT(first.files.size(), 20u);
    const auto expect_first = [&first](const RunOutputs& again, const std::string& which) {
        EXPECT_EQ(again.printed, first.printed) << which;
        ASSERT_EQ(again.files.size(), first.files.size()) << which;
        for (const auto& [name, bytes] : first.files) {
            const auto found = again.files.find(name);
            ASSERT_NE(found, again.files.end()) << which << ": " << name;
            EXPECT_TRUE(found->second == bytes) << which << ": " << name << " differs";
        }
    };
    expect_first(run_moved_cap_cell(), "second run");
    {
        const OrvikMesh::ScopedNodeTolerance other(1e-9);
        expect_first(run_moved_cap_cell(), "run under the tolerance 1e-9");
        EXPECT_EQ(OrvikMesh::NodeTopology::get_tolerance(), 1e-9);
    }
    EXPECT_EQ(OrvikMesh::NodeTopology::get_tolerance(), callers);
    // The thread budget decides only how the work is shared out: on one thread, and on eight in parts
    // small enough that every stage's threaded paths run on this small cell, the same bytes.
    {
        const OrvikPlatform::ScopedThreadBudget alone(1);
        expect_first(run_moved_cap_cell(), "run on one thread");
    }
    {
        const OrvikPlatform::ScopedThreadBudget many(8, 64);
        expect_first(run_moved_cap_cell(), "run on eight threads in small parts");
    }
}

// A quadratic block of tetrahedra with the textile data: rotated orientations and tow values on half of
// the elements, so that the sets have orientation and data files; nodes and elements in partition 0
// unless `partitionedElement` gives one element partition 1.
void make_textile_block(FMMesh& mesh, bool partitionedElement = false) {
    OrvikTest::make_tet_grid(mesh, 3, 2, 2);
    mesh.renumber();
    OrvikMesh::make_mesh_quadratic(mesh);
    int k = 0;
    for (const auto& element : mesh.get_elements()) {
        if (k % 2 == 0) {
            element->get_orientations().assign(element->get_num_nodes(),
                                               Rotation(CoordinateAxis::Z, 0.1 * k));
            element->set_fiber_vf(0.5 + 0.01 * k);
            element->set_area(1.0 + k);
        }
        ++k;
    }
    if (partitionedElement) {
        mesh.get_elements().back()->set_partition(1);
    }
}

// What a directory holds: per entry its kind, permissions, link count and size, and its bytes (a link:
// its target).
struct EntryState {
    std::string kind;
    std::string bytes;
};

std::map<std::string, EntryState> directory_state(const fs::path& dir) {
    std::map<std::string, EntryState> state;
    for (const auto& entry : fs::directory_iterator(dir)) {
        struct stat status {};
        ::lstat(entry.path().c_str(), &status);
        EntryState& e = state[entry.path().filename().string()];
        e.kind = std::to_string(status.st_mode) + ":" + std::to_string(status.st_nlink) + ":" +
                 std::to_string(S_ISREG(status.st_mode) ? status.st_size : 0);
        if (S_ISLNK(status.st_mode)) {
            e.bytes = fs::read_symlink(entry.path()).string();
        } else if (S_ISREG(status.st_mode)) {
            std::ifstream in(entry.path(), std::ios::binary);
            e.bytes = std::string(std::istreambuf_iterator<char>(in), {});
        }
    }
    return state;
}

// The failure a call throws, as "<kind>|<message>" (empty when it succeeds).
std::string failure_of(const std::function<void()>& call) {
    try {
        call();
    } catch (const OrvikMesh::OrvikException& e) {
        return std::string("OrvikException|") + e.what();
    } catch (const TRELNativeInterface::MsgException& e) {
        return std::string("MsgException|") + e.what();
    } catch (const std::exception& e) {
        return std::string("exception|") + e.what();
    }
    return {};
}

// A directory, not empty, at a file's name: no writer can remove it.
void directory_in_the_way(const char* name) {
    fs::create_directory(name);
    std::ofstream(fs::path(name) / "inside") << "x";
}

// What the run's last steps leave in a directory prepared by `prepare`, what they print and throw, and
// how they leave the mesh: each node's and then each element's number, local number and partition in
// list order, and whether its lookup vectors are built.
struct LastSteps {
    std::map<std::string, EntryState> files;
    std::string printed;
    std::string failure;
    std::vector<std::array<std::uint32_t, 3>> numbering;
    bool vectorsBuilt = false;
};

LastSteps run_last_steps(const std::function<void(FMMesh&, const std::string&)>& steps,
                         const std::function<void()>& prepare, bool partitionedElement) {
    OrvikTest::ScratchDir dir;
    OrvikTest::WorkingDirGuard cwd(dir.path());
    prepare();
    FMMesh mesh;
    make_textile_block(mesh, partitionedElement);
    mesh.build_vectors();
    LastSteps result;
    {
        CaptureStdout out;
        result.failure = failure_of([&] { steps(mesh, "Cell"); });
        result.printed = out.text();
    }
    result.files = directory_state(dir.path());
    for (const auto& node : mesh.get_nodes()) {
        result.numbering.push_back({node->get_number(), node->get_local_number(), node->get_partition()});
    }
    for (const auto& element : mesh.get_elements()) {
        result.numbering.push_back(
            {element->get_number(), element->get_local_number(), element->get_partition()});
    }
    result.vectorsBuilt = mesh.vectors_built();
    return result;
}

// The quadratic and partitioned sets as the run writes them equal the steps one after the other: with
// one part (the partitioned set then copied from the quadratic one) and with several, with earlier files
// and links at the partitioned set's names, with a file that writing would keep (other permissions), a
// mesh not all in partition 0, and a directory at a file of either set (the quadratic set's failure
// leaves nothing of the partitioned set, and an earlier file of its name unchanged). No staging folder
// is left.
TEST(QuadraticAndPartitioned, FilesLinesAndFailuresAreThoseOfTheStepsInTurn) {
    const struct {
        const char* name;
        std::uint32_t nx, ny, nz;
        bool partitionedElement;
        std::function<void()> prepare;
        bool fails;
    } cases[] = {
        {"one part", 1, 1, 1, false, [] {}, false},
        {"two parts", 2, 1, 1, false, [] {}, false},
        {"two by two parts", 2, 2, 1, false, [] {}, false},
        {"one part, an element in partition 1", 1, 1, 1, true, [] {}, false},
        {"one part, an earlier run's files", 1, 1, 1, false,
         [] {
             for (const char* file : {"Cell.trelx", "Cell.trelm", "Cell.trelo", "Cell.treld", "Cell.trelg"}) {
                 std::ofstream(file) << "earlier";
             }
         },
         false},
        {"one part, links at the names", 1, 1, 1, false,
         [] {
             std::ofstream("target") << "kept";
             fs::create_symlink("target", "Cell.trelm");
             fs::create_symlink("target", "Cell.trelo");
         },
         false},
        {"one part, a file of other permissions", 1, 1, 1, false,
         [] {
             std::ofstream("Cell.treld") << "earlier";
             fs::permissions("Cell.treld", fs::perms::owner_read | fs::perms::owner_write);
         },
         false},
        {"one part, a file with a second link", 1, 1, 1, false,
         [] {
             std::ofstream("other") << "earlier";
             fs::create_hard_link("other", "Cell.trelo");
         },
         false},
        {"quadratic set refused", 1, 1, 1, false,
         [] {
             directory_in_the_way("Cell_Quadratic.trelo");
             std::ofstream("Cell.trelm") << "earlier";
         },
         true},
        {"quadratic set refused, two parts", 2, 1, 1, false,
         [] {
             directory_in_the_way("Cell_Quadratic.treld");
             std::ofstream("Cell.trelm") << "earlier";
         },
         true},
        {"partitioned data file refused", 1, 1, 1, false, [] { directory_in_the_way("Cell.treld"); }, true},
        {"partitioned mesh file refused", 1, 1, 1, false, [] { directory_in_the_way("Cell.trelm"); }, true},
        {"partitioned set refused, two parts", 2, 1, 1, false, [] { directory_in_the_way("Cell.trelo"); },
         true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const LastSteps inTurn = run_last_steps(
            [&c](FMMesh& mesh, const std::string& baseName) {
                OrvikMesh::write_textile_trel_files(mesh, baseName + "_Quadratic");
                std::cout << "Finished making quadratic textile mesh." << std::endl;
                OrvikMesh::partition_geometric(mesh, c.nx, c.ny, c.nz);
                OrvikMesh::write_textile_trel_files(mesh, baseName);
                std::cout << "Finished partitioning textile mesh." << std::endl;
            },
            c.prepare, c.partitionedElement);
        const LastSteps run = run_last_steps(
            [&c](FMMesh& mesh, const std::string& baseName) {
                OrvikMesh::detail::write_quadratic_and_partitioned(mesh, baseName, c.nx, c.ny, c.nz);
            },
            c.prepare, c.partitionedElement);
        EXPECT_EQ(inTurn.failure.empty(), !c.fails) << inTurn.failure;
        EXPECT_EQ(run.failure, inTurn.failure);
        EXPECT_EQ(run.printed, inTurn.printed);
        // A set of several parts gives each part's nodes and elements local numbers in the order of
        // their addresses, which differ between the two meshes: those are not compared.
        const bool severalParts = c.nx * c.ny * c.nz > 1;
        const auto numbers = [severalParts](std::vector<std::array<std::uint32_t, 3>> numbering) {
            if (severalParts) {
                for (auto& entry : numbering) {
                    entry[1] = 0;
                }
            }
            return numbering;
        };
        EXPECT_TRUE(numbers(run.numbering) == numbers(inTurn.numbering));
        EXPECT_EQ(run.vectorsBuilt, inTurn.vectorsBuilt);
        EXPECT_EQ(run.files.size(), inTurn.files.size());
        // For the same reason a set of several parts holds each part's nodes and elements in orders
        // that differ between the two meshes: its files are compared by size.
        for (const auto& [file, state] : inTurn.files) {
            const auto found = run.files.find(file);
            ASSERT_NE(found, run.files.end()) << file;
            EXPECT_EQ(found->second.kind, state.kind) << file;
            if (!severalParts || file.rfind("Cell.", 0) != 0) {
                EXPECT_TRUE(found->second.bytes == state.bytes) << file;
            }
        }
        EXPECT_EQ(run.files.count(OrvikMesh::detail::TowStagingFolder::kName), 0U);
        if (!c.fails) {
            EXPECT_TRUE(run.files.count("Cell.trelx") == 1 && run.files.count("Cell.treld") == 1);
        }
    }
}

// A staged copy of a set commits nothing when its source set is missing or incomplete, and leaves no
// staging folder; committed, the copy reads back as a set of its own.
TEST(QuadraticAndPartitioned, StagedSetCopyOfAMissingSetCommitsNothing) {
    OrvikTest::ScratchDir dir;
    OrvikTest::WorkingDirGuard cwd(dir.path());
    {
        OrvikMesh::detail::StagedSetCopy copy("Missing", "Cell");
        EXPECT_FALSE(copy.commit());
    }
    FMMesh mesh;
    make_textile_block(mesh);
    OrvikMesh::write_textile_trel_files(mesh, "Source");
    fs::rename("Source.treld", "Moved.treld");
    {
        OrvikMesh::detail::StagedSetCopy copy("Source", "Cell");
        EXPECT_FALSE(copy.commit());
    }
    EXPECT_FALSE(fs::exists("Cell.trelx"));
    fs::rename("Moved.treld", "Source.treld");
    {
        OrvikMesh::detail::StagedSetCopy copy("Source", "Cell");
        EXPECT_TRUE(copy.commit());
        EXPECT_FALSE(copy.commit());
    }
    EXPECT_FALSE(fs::exists(OrvikMesh::detail::TowStagingFolder::kName));
    TRELNativeInterface::MetaReader meta;
    meta.read_meta_file("Cell.trelx");
    EXPECT_EQ(meta.get_mesh_reader(0)->get_num_partitions_total(), 1);
    EXPECT_TRUE(meta.get_orient_reader(0) != nullptr);
}

} // namespace textile_run_test_inprocess
