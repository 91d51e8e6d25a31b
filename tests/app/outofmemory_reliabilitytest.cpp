// The textile run when memory runs out: the example cell run under limits of the address space (the
// shell's ulimit -v) small enough that some stage cannot have its memory. The run ends with status 1 and
// one line "error: out of memory while <stage>" on standard error, never with a signal, a bare
// std::bad_alloc or the triangulator's critical error, and leaves its staging folder behind no more than
// any failed run. Where memory runs out depends on the threads' timing: the larger limits may let the
// run finish, or fail in another stage than the last time.

#include "textile_run_checks.h"

#include "support/scratchdir.h"
#include "support/testpaths.h"
#include "support/textfiles.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

namespace outofmemory_reliabilitytest {

namespace fs = std::filesystem;
using namespace TextileRunCheck;
using OrvikTest::lines_of;

// The stages the run names when memory runs out.
const std::vector<std::string> kStages = {
    "starting the tetrahedral meshing processes",
    "making the tow surfaces",
    "meshing the matrix",
    "meshing the tows",
    "joining the matrix and the tows",
    "writing the linear mesh",
    "making the mesh quadratic",
    "writing the quadratic mesh",
    "partitioning the mesh",
    "writing the partitioned mesh",
};

TEST(TextileRunOutOfMemory, EndsWithStatusOneAndOneLineNamingTheStage) {
    const struct {
        int limitKiB;  // of the address space (ulimit -v)
        bool mustFail; // far below what the run needs (about 400 MB on this cell)
    } cases[] = {
        // Below about 20 MB the program's libraries cannot even be loaded.
        {40000, true}, {80000, true}, {120000, false}, {160000, false}, {220000, false}, {300000, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("ulimit -v " + std::to_string(c.limitKiB));
        OrvikTest::ScratchDir scratch;
        const fs::path run = scratch.make_dir("run");
        const fs::path logs = scratch.make_dir("logs");
        for (const auto& tow : kExampleTows) {
            fs::copy_file(kExampleDir / tow, run / tow);
        }
        const RunResult result =
            run_program(run, logs, "", "ulimit -c 0 && ulimit -v " + std::to_string(c.limitKiB) + " &&");
        ASSERT_TRUE(result.status == 0 || result.status == 1) << "status " << result.status << "\n"
                                                              << result.err;
        if (c.mustFail) {
            EXPECT_EQ(result.status, 1) << result.out;
        }
        EXPECT_FALSE(fs::exists(fs::symlink_status(run / ".orvik_textile_tow_staging")));
        if (result.status == 0) {
            EXPECT_EQ(result.err, "");
            continue;
        }
        // One report, the last line; the triangulator may have said before it that it ran out.
        const std::vector<std::string> lines = lines_of(result.err);
        ASSERT_FALSE(lines.empty());
        EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                                [](const std::string& line) { return line.starts_with("error: "); }),
                  1)
            << result.err;
        const std::string prefix = "error: out of memory while ";
        const std::string& last = lines.back();
        ASSERT_TRUE(last.starts_with(prefix)) << result.err;
        EXPECT_NE(std::find(kStages.begin(), kStages.end(), last.substr(prefix.size())), kStages.end())
            << last;
    }
}

} // namespace outofmemory_reliabilitytest
