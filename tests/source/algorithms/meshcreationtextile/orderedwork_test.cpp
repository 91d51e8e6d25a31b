// Tests of the textile run's ordered work: OrderedWork (items computed side by side, committed and taken in
// queue order; with held streams, steps on a thread beside the caller, their printing held back and
// replayed, their failure rethrown, as if they had run in the caller's thread) and
// write_linear_and_make_quadratic (the boundary file, the progress line and the linear set written beside
// the planning of the quadratic conversion). Fixtures: small step lists printing on the three standard
// streams, and a block of tetrahedra for the run's steps.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <iostream>
#include <map>
#include <memory>
#include <mutex>
#include <new>
#include <sstream>
#include <stdexcept>
#include <streambuf>
#include <string>
#include <thread>
#include <typeinfo>
#include <utility>
#include <vector>

#include "stage_fixture.h"

#include "common/utility/orvikexception.h"
#include "source/algorithms/meshcreationtextile/internal/run.h"
#include "source/algorithms/meshcreationtextile/orderedwork.h"
#include "source/algorithms/meshcreationtextile/run.h"
#include "source/algorithms/meshcreationtextile/towwrites.h"
#include "source/algorithms/meshmanipulation.h"
#include "support/gridmeshes.h"
#include "support/scratchdir.h"
#include "trel/source/trelexception.h"

namespace {

using OrvikMesh::OrvikErrorCode;
using OrvikMesh::OrvikException;
using OrvikMesh::detail::OrderedWork;

// The steps as the one item of held work on a thread beside this one.
std::unique_ptr<OrderedWork> held_work(std::vector<std::function<void()>> steps) {
    auto work = std::make_unique<OrderedWork>(1, OrderedWork::Streams::held);
    work->push([steps = std::move(steps)](std::ostream&) {
        for (const std::function<void()>& step : steps) {
            step();
        }
    });
    return work;
}

// One buffer behind std::cout, std::cerr and std::clog: what they print, with "[out]", "[err]" or "[log]"
// where the printing stream changes and '#' where a stream is flushed (a flush right after a flush of the
// same stream adds nothing: it has nothing to flush), so that order and flushes show. The streams get
// their buffers back at the end.
class TaggedStreams {
public:
    TaggedStreams() : m_out(*this, "[out]"), m_err(*this, "[err]"), m_log(*this, "[log]") {
        m_saved[0] = std::cout.rdbuf(&m_out);
        m_saved[1] = std::cerr.rdbuf(&m_err);
        m_saved[2] = std::clog.rdbuf(&m_log);
    }
    ~TaggedStreams() {
        std::cout.rdbuf(m_saved[0]);
        std::cerr.rdbuf(m_saved[1]);
        std::clog.rdbuf(m_saved[2]);
    }
    TaggedStreams(const TaggedStreams&) = delete;
    TaggedStreams& operator=(const TaggedStreams&) = delete;

    const std::string& text() const { return m_text; }

private:
    class Buffer : public std::streambuf {
    public:
        Buffer(TaggedStreams& owner, std::string tag) : m_owner(owner), m_tag(std::move(tag)) {}

    protected:
        int_type overflow(int_type c) override {
            if (!traits_type::eq_int_type(c, traits_type::eof())) {
                const char ch = traits_type::to_char_type(c);
                xsputn(&ch, 1);
            }
            return traits_type::not_eof(c);
        }
        std::streamsize xsputn(const char* data, std::streamsize size) override {
            if (size > 0) {
                m_owner.mark(m_tag);
                m_owner.m_text.append(data, static_cast<std::size_t>(size));
            }
            return size;
        }
        int sync() override {
            m_owner.mark(m_tag);
            if (m_owner.m_text.back() != '#') {
                m_owner.m_text += '#';
            }
            return 0;
        }

    private:
        TaggedStreams& m_owner;
        std::string m_tag;
    };

    void mark(const std::string& tag) {
        if (m_last != tag) {
            m_text += tag;
            m_last = tag;
        }
    }

    Buffer m_out;
    Buffer m_err;
    Buffer m_log;
    std::streambuf* m_saved[3] = {nullptr, nullptr, nullptr};
    std::string m_text;
    std::string m_last;
};

// The failure of a call as "<type>|<text>" (empty without one).
template <class F>
std::string failure_of(F&& f) {
    try {
        f();
    } catch (const OrvikException& e) {
        return "OrvikException " + std::to_string(static_cast<int>(e.get_code())) + "|" + e.what();
    } catch (const TRELNativeInterface::MsgException& e) {
        return "MsgException " + std::to_string(static_cast<int>(e.get_code())) + "|" + e.what();
    } catch (const std::exception& e) {
        return std::string(typeid(e).name()) + "|" + e.what();
    } catch (int code) {
        return "int|" + std::to_string(code);
    }
    return {};
}

// Five items whose computes end in reverse queue order (the earlier, the longer they take) come out in
// queue order: each item's text (its compute's, then its commit's) is taken in order, the commits run in
// order, a failed compute or commit ends the items taken there and leaves the earlier ones committed
// and no later one, and a hold that says no withholds every item. With 0 threads the calling thread
// runs the steps.
TEST(OrderedWork, ItemsAreCommittedAndTakenInQueueOrder) {
    const struct {
        const char* name;
        std::size_t threads;
        int failingCompute; // -1: none
        int failingCommit;  // -1: none
        bool open;
        std::string taken;     // '!': a failure taken, '-': a withheld item
        std::string committed; // the items whose commit ran
    } cases[] = {
        {"three threads", 3, -1, -1, true, "c0w0c1w1c2w2c3w3c4w4", "01234"},
        {"one thread", 1, -1, -1, true, "c0w0c1w1c2w2c3w3c4w4", "01234"},
        {"no thread", 0, -1, -1, true, "c0w0c1w1c2w2c3w3c4w4", "01234"},
        {"third compute fails", 3, 2, -1, true, "c0w0c1w1c2!", "01"},
        {"first compute fails", 3, 0, -1, true, "c0!", ""},
        {"second commit fails", 3, -1, 1, true, "c0w0c1w1!", "01"},
        {"last commit fails, no thread", 0, -1, 4, true, "c0w0c1w1c2w2c3w3c4w4!", "01234"},
        {"hold says no", 3, -1, -1, false, "-----", ""},
        {"hold says no, no thread", 0, -1, -1, false, "-----", ""},
    };
    for (const auto& c : cases) {
        std::mutex mutex;
        std::string committed;
        std::ostringstream taken;
        {
            OrderedWork work(c.threads);
            work.hold_commits([&c] { return c.open; });
            for (int i = 0; i < 5; ++i) {
                work.push(
                    [i, &c](std::ostream& printed) {
                        std::this_thread::sleep_for(std::chrono::milliseconds(4 * (5 - i)));
                        printed << 'c' << i;
                        if (i == c.failingCompute) {
                            throw std::runtime_error("compute failed");
                        }
                    },
                    [i, &c, &mutex, &committed](std::ostream& printed) {
                        {
                            const std::lock_guard<std::mutex> lock(mutex);
                            committed += std::to_string(i);
                        }
                        printed << 'w' << i;
                        if (i == c.failingCommit) {
                            throw std::runtime_error("commit failed");
                        }
                    });
            }
            try {
                for (int i = 0; i < 5; ++i) {
                    if (!work.take_next(taken)) {
                        taken << '-';
                    }
                }
            } catch (const std::runtime_error&) {
                taken << '!';
            }
        }
        EXPECT_EQ(taken.str(), c.taken) << c.name;
        EXPECT_EQ(committed, c.committed) << c.name;
    }
}

// Taking more items than were queued is refused; an item without a commit is done after its compute.
TEST(OrderedWork, TakingPastTheLastItemIsRefused) {
    OrderedWork work(2);
    work.push([](std::ostream& printed) { printed << "only"; });
    std::ostringstream taken;
    EXPECT_TRUE(work.take_next(taken));
    EXPECT_EQ(taken.str(), "only");
    EXPECT_EQ(failure_of([&] { work.take_next(taken); }).substr(0, 17), "OrvikException 1|");
}

// While ordered work lives its workers read the node tolerance: a different value is refused and the
// value stays; the same value is accepted; once the work is gone the value can change again.
TEST(OrderedWork, NodeToleranceCannotChangeWhileTheWorkLives) {
    const double before = OrvikMesh::NodeTopology::get_tolerance();
    {
        OrderedWork work(2);
        work.push([](std::ostream&) {});
        EXPECT_EQ(failure_of([&] { OrvikMesh::NodeTopology::set_tolerance(before * 10.0); }).substr(0, 17),
                  "OrvikException 1|");
        EXPECT_EQ(OrvikMesh::NodeTopology::get_tolerance(), before);
        EXPECT_EQ(failure_of([&] { OrvikMesh::NodeTopology::set_tolerance(before); }), "");
        work.finish();
    }
    EXPECT_EQ(failure_of([&] { OrvikMesh::NodeTopology::set_tolerance(before * 10.0); }), "");
    OrvikMesh::NodeTopology::set_tolerance(before);
}

// Steps that print on every stream with and without flushes, then fail in the way named (or not at all);
// a step after the failing one prints what must never appear.
std::vector<std::function<void()>> printing_steps(const std::string& failure) {
    return {
        [] {
            std::cout << "linear " << 1 << std::endl;
            std::cerr << "warning: a\n";
            std::clog << "log" << '!';
            std::cout << "no flush";
        },
        [failure] {
            std::cerr << "error: closing failed" << std::flush;
            std::cout << 'x';
            if (failure == "orvik") {
                ORVIK_THROW(ERR_COULDNT_OPEN_STREAM, "Could not create file Cell_Boundary");
            } else if (failure == "msg") {
                TREL_THROW(ERR_COULDNT_OPEN_STREAM, "Could not create ./Cell_Linear.trelm (Is a directory)");
            } else if (failure == "int") {
                throw 3;
            } else if (failure == "std") {
                throw std::runtime_error("disk full");
            } else if (failure == "memory") {
                throw std::bad_alloc();
            }
        },
        [] { std::cout << "after" << std::endl; },
    };
}

// Printing and failure through held work are those of the same steps run in turn in this thread, and
// nothing is printed before finish(). Also when this thread prints while the steps run: its lines come
// after the steps' (it should print nothing, but nothing is lost).
TEST(OrderedWorkHeld, PrintingAndFailureAreThoseOfTheStepsInTurn) {
    for (const std::string failure : {"none", "orvik", "msg", "int", "std", "memory"}) {
        std::string direct;
        std::string directFailure;
        {
            TaggedStreams streams;
            directFailure = failure_of([&] {
                for (const auto& step : printing_steps(failure)) {
                    step();
                }
            });
            direct = streams.text();
        }
        TaggedStreams streams;
        std::promise<void> stepsRan;
        std::vector<std::function<void()>> steps = printing_steps(failure);
        steps.insert(steps.begin() + 2, [&stepsRan] { stepsRan.set_value(); });
        const auto work = held_work(steps);
        if (failure == "none") {
            stepsRan.get_future().wait();
            EXPECT_EQ(streams.text(), "") << failure;
        }
        EXPECT_EQ(failure_of([&] { work->finish(); }), directFailure) << failure;
        EXPECT_EQ(streams.text(), direct) << failure;
        EXPECT_EQ(direct.find("after") == std::string::npos, failure != "none") << failure;
        EXPECT_NE(direct.find("[err]error: closing failed#"), std::string::npos) << direct;
    }
}

// finish() once only; a side work left without finish() still waits for its steps and prints what they
// printed (their failure is dropped), and the streams have their buffers back either way.
TEST(OrderedWorkHeld, FinishOnceAndLeavingWithoutFinish) {
    TaggedStreams streams;
    std::streambuf* const out = std::cout.rdbuf();
    std::streambuf* const err = std::cerr.rdbuf();
    {
        const auto work = held_work({[] { std::cout << "done" << std::endl; }});
        work->finish();
        EXPECT_EQ(std::cout.rdbuf(), out);
        EXPECT_EQ(std::cerr.rdbuf(), err);
        EXPECT_EQ(failure_of([&] { work->finish(); }).substr(0, 17), "OrvikException 1|");
    }
    EXPECT_EQ(streams.text(), "[out]done\n#");
    {
        const auto work = held_work({[] {
            std::cout << "left" << std::flush;
            throw 7;
        }});
    }
    EXPECT_EQ(streams.text(), "[out]done\n#left#");
    EXPECT_EQ(std::cout.rdbuf(), out);
    EXPECT_EQ(std::cerr.rdbuf(), err);
}

// The run's steps after the merge on a block of tetrahedra: the files and the line of the steps in turn,
// and the mesh made quadratic as make_mesh_quadratic makes it; a failing boundary file or linear set is
// thrown as it was thrown (the boundary's before the line is printed, the set's after it), nothing later
// is written and the mesh stays linear.
TEST(OrderedWorkHeld, RunStepsAfterTheMergeAreThoseInTurn) {
    const auto make_block = [](OrvikMesh::FMMesh& mesh) {
        OrvikTest::make_tet_grid(mesh, 3, 2, 2);
        mesh.renumber();
    };
    namespace fs = std::filesystem;
    const struct {
        const char* name;
        const char* directoryInTheWay; // an output's name taken by a directory
        bool writeBoundary;
        std::string output;
        std::string failurePrefix;
        std::vector<std::string> files; // written by the steps
    } cases[] = {
        {"all written",
         nullptr,
         true,
         "[out]Finished making linear textile mesh.\n#",
         "",
         {"Cell_Boundary", "Cell_Linear.trelx", "Cell_Linear.trelm", "Cell_Linear.treld"}},
        {"without the boundary",
         nullptr,
         false,
         "[out]Finished making linear textile mesh.\n#",
         "",
         {"Cell_Linear.trelx", "Cell_Linear.trelm"}},
        {"boundary refused",
         "Cell_Boundary",
         true,
         "",
         "OrvikException 7|Could not create file Cell_Boundary",
         {}},
        {"linear set refused",
         "Cell_Linear.trelm",
         true,
         "[out]Finished making linear textile mesh.\n#",
         "MsgException 7|ERR_COULDNT_OPEN_STREAM",
         {"Cell_Boundary"}},
    };
    for (const auto& c : cases) {
        OrvikTest::ScratchDir dir;
        OrvikTest::WorkingDirGuard cwd(dir.path());
        if (c.directoryInTheWay != nullptr) {
            fs::create_directory(c.directoryInTheWay);
        }
        OrvikMesh::FMMesh mesh;
        make_block(mesh);
        const std::size_t linearNodes = mesh.get_num_nodes();
        std::string failure;
        std::string output;
        {
            TaggedStreams streams;
            failure = failure_of(
                [&] { OrvikMesh::detail::write_linear_and_make_quadratic(mesh, "Cell", c.writeBoundary); });
            output = streams.text();
        }
        EXPECT_EQ(output, c.output) << c.name;
        EXPECT_EQ(failure.substr(0, c.failurePrefix.size()), c.failurePrefix) << c.name << ": " << failure;
        for (const std::string& file : c.files) {
            EXPECT_TRUE(fs::is_regular_file(file)) << c.name << ": " << file;
        }
        if (!c.failurePrefix.empty()) {
            EXPECT_EQ(mesh.get_num_nodes(), linearNodes) << c.name;
            EXPECT_EQ(mesh.get_first_element()->get_type(), OrvikMesh::T3D4N) << c.name;
            EXPECT_FALSE(fs::exists("Cell_Linear.trelx") && c.files.empty()) << c.name;
            continue;
        }
        OrvikMesh::FMMesh expected;
        make_block(expected);
        OrvikMesh::make_mesh_quadratic(expected);
        ASSERT_EQ(mesh.get_num_nodes(), expected.get_num_nodes()) << c.name;
        auto it = expected.get_nodes().begin();
        for (const auto& node : mesh.get_nodes()) {
            EXPECT_EQ(node->get_coords(), (*it)->get_coords()) << c.name;
            EXPECT_EQ(node->get_number(), (*it)->get_number()) << c.name;
            ++it;
        }
        auto jt = expected.get_elements().begin();
        for (const auto& element : mesh.get_elements()) {
            ASSERT_EQ(element->get_type(), (*jt)->get_type()) << c.name;
            for (std::size_t k = 0; k < element->get_connectivity().size(); ++k) {
                EXPECT_EQ(element->get_connectivity()[k]->get_number(),
                          (*jt)->get_connectivity()[k]->get_number())
                    << c.name;
            }
            ++jt;
        }
    }
}

// The linear set written ahead beside the boundary file and moved into place after it leaves what the two
// written one after the other leave: the same files (bytes, permissions, links), lines, failure and mesh,
// and no staging folder, with something in the way of each output in turn: a folder at the boundary file
// (no line, no file of the set, an earlier set's file left as it was), a folder at the set's mesh, data
// or meta file, a link or an earlier file of other permissions at the set's files, a file at the staging
// folder's name (then written one after the other). Without the boundary file, and on a block large
// enough for the threaded face count and the set's threaded writing, nothing in the way.
TEST(OrderedWorkHeld, LinearSetBesideTheBoundaryLeavesWhatOneAfterAnotherLeaves) {
    namespace fs = std::filesystem;
    using OrvikMesh::detail::LinearWrites;
    using textile_stage_fixture::Obstacle;
    constexpr const char* kStaging = OrvikMesh::detail::TowStagingFolder::kName;
    struct Outcome {
        std::string output;
        std::string failure;
        std::map<std::string, std::string> files;
        std::string mesh; // per element its type and its nodes' numbers
    };
    const auto run = [](LinearWrites writes, const std::vector<std::pair<std::string, Obstacle>>& obstacles,
                        bool writeBoundary, int cells) {
        OrvikTest::ScratchDir dir;
        OrvikTest::WorkingDirGuard cwd(dir.path());
        for (const auto& [name, obstacle] : obstacles) {
            textile_stage_fixture::put_obstacle(dir.path() / name, obstacle);
        }
        OrvikMesh::FMMesh mesh;
        OrvikTest::make_tet_grid(mesh, cells, cells, cells);
        mesh.renumber();
        Outcome outcome;
        {
            TaggedStreams streams;
            outcome.failure = failure_of([&] {
                OrvikMesh::detail::write_linear_and_make_quadratic(mesh, "Cell", writeBoundary, writes);
            });
            outcome.output = streams.text();
        }
        for (std::size_t at = outcome.failure.find(dir.path().string()); at != std::string::npos;
             at = outcome.failure.find(dir.path().string())) {
            outcome.failure.replace(at, dir.path().string().size(), "<dir>");
        }
        outcome.files = textile_stage_fixture::snapshot(dir.path());
        for (const auto& element : mesh.get_elements()) {
            outcome.mesh += std::to_string(static_cast<int>(element->get_type()));
            for (const OrvikMesh::NodeTopology* node : element->get_connectivity()) {
                outcome.mesh += " " + std::to_string(node->get_number());
            }
            outcome.mesh += "\n";
        }
        return outcome;
    };
    const struct {
        const char* name;
        std::vector<std::pair<std::string, Obstacle>> obstacles;
        bool writeBoundary;
        int cells; // of the block of tetrahedra along each axis
        const char* failurePrefix;
        bool setWritten; // a meta file Cell_Linear.trelx
    } cases[] = {
        {"nothing in the way", {}, true, 3, "", true},
        {"boundary refused, an earlier set's file",
         {{"Cell_Boundary", Obstacle::emptyFolder}, {"Cell_Linear.trelm", Obstacle::privateFile}},
         true,
         3,
         "OrvikException 7|Could not create file Cell_Boundary",
         false},
        {"a folder at the set's mesh file",
         {{"Cell_Linear.trelm", Obstacle::emptyFolder}},
         true,
         3,
         "MsgException 7|ERR_COULDNT_OPEN_STREAM",
         false},
        {"a full folder at the set's data file",
         {{"Cell_Linear.treld", Obstacle::fullFolder}},
         true,
         3,
         "MsgException",
         false},
        {"a folder at the set's meta file",
         {{"Cell_Linear.trelx", Obstacle::emptyFolder}},
         true,
         3,
         "Msg",
         false},
        {"links and earlier files",
         {{"Cell_Linear.trelm", Obstacle::danglingLink}, {"Cell_Linear.treld", Obstacle::privateFile}},
         true,
         3,
         "",
         true},
        {"a file at the staging folder's name", {{kStaging, Obstacle::privateFile}}, true, 3, "", true},
        {"without the boundary", {}, false, 3, "", true},
        {"a large block", {}, true, 24, "", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Outcome serial = run(LinearWrites::oneAfterAnother, c.obstacles, c.writeBoundary, c.cells);
        const Outcome beside = run(LinearWrites::sideBySide, c.obstacles, c.writeBoundary, c.cells);
        EXPECT_EQ(serial.failure.substr(0, std::string(c.failurePrefix).size()), c.failurePrefix)
            << serial.failure;
        const auto meta = serial.files.find("Cell_Linear.trelx");
        EXPECT_EQ(meta != serial.files.end() && meta->second.find(" folder") == std::string::npos,
                  c.setWritten);
        EXPECT_EQ(beside.failure, serial.failure);
        EXPECT_EQ(beside.output, serial.output);
        EXPECT_TRUE(beside.mesh == serial.mesh);
        EXPECT_EQ(beside.files.size(), serial.files.size());
        for (const auto& [path, entry] : serial.files) {
            const auto found = beside.files.find(path);
            ASSERT_NE(found, beside.files.end()) << path;
            EXPECT_TRUE(found->second == entry) << path;
        }
        EXPECT_EQ(beside.files.count(kStaging),
                  c.obstacles.empty() || c.obstacles[0].first != kStaging ? 0u : 1u);
    }
}

} // namespace
