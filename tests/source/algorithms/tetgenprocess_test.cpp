// Tests of running TetGen in a child process: every way the child can end (an abort, a crash, TetGen's int,
// other exceptions, exit statuses, a missing, short or inconsistent record) becomes an OrvikException in a
// process that goes on, leaves no child behind and keeps the output record untouched; a large record
// arrives intact; what the child prints is captured, never printed; and a real surface on which TetGen 1.5.0
// fails an assertion is refused with ERR_GENERAL while the same surface in another node order is meshed. The
// children of a fill server end in the same words, and a server that ends is reported.

#include "source/algorithms/internal/tetgenwrapper.h"

#include "common/utility/orvikexception.h"
#include "source/algorithms/meshcreation.h"
#include "source/topology/mesh.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <new>
#include <numbers>
#include <optional>
#include <span>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "support/childprocess.h"
#include "support/testpaths.h"

using namespace OrvikMesh;

namespace tetgenprocess_test {

using Work = std::function<int(tetgenio&)>;

// The OrvikException the call throws, or a failure.
template <class F>
OrvikException thrown_by(F&& f) {
    try {
        f();
    } catch (const OrvikException& e) {
        return e;
    }
    ADD_FAILURE() << "no OrvikException thrown";
    return OrvikException(OrvikErrorCode::ERR_GENERAL, "", "", "", 0, "nothing thrown");
}

// True when the exception's text begins with the message (the source location follows it).
bool has_message(const OrvikException& e, const std::string& message) {
    return std::string(e.what()).rfind(message + "\n", 0) == 0;
}

// True when this process has no child left, running or unreaped.
bool no_child_left() {
    int status = 0;
    return ::waitpid(-1, &status, WNOHANG) == -1 && errno == ECHILD;
}

// A list of `count` doubles whose first page is readable and the rest not: sending it fails midway.
REAL* half_readable_list(std::size_t count) {
    const long page = ::sysconf(_SC_PAGESIZE);
    void* map = ::mmap(nullptr, 2 * static_cast<std::size_t>(page), PROT_READ | PROT_WRITE,
                       MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (map == MAP_FAILED ||
        ::mprotect(static_cast<char*>(map) + page, static_cast<std::size_t>(page), PROT_NONE) != 0) {
        std::abort(); // only ever in the child
    }
    if (count * sizeof(REAL) <= static_cast<std::size_t>(page)) {
        std::abort();
    }
    return static_cast<REAL*>(map);
}

struct Case {
    const char* name;
    Work work;
    std::string message;
};

// Every way a child can end abnormally, with the message it gives.
std::vector<Case> abnormal_ends() {
    return {
        {"assertion abort", [](tetgenio&) -> int { std::abort(); },
         "TetGen ended abnormally (signal 6: Aborted)."},
        {"segmentation fault",
         [](tetgenio&) -> int {
             ::raise(SIGSEGV);
             return 0;
         },
         "TetGen ended abnormally (signal 11: Segmentation fault)."},
        {"killed",
         [](tetgenio&) -> int {
             ::raise(SIGKILL);
             return 0;
         },
         "TetGen ended abnormally (signal 9: Killed)."},
        {"TetGen's int error", [](tetgenio&) -> int { throw 3; },
         "TetGen failed with error 3: a self-intersection was detected."},
        {"an int TetGen does not name", [](tetgenio&) -> int { throw 42; },
         "TetGen failed with error 42: unknown error."},
        {"an int beyond 0..99", [](tetgenio&) -> int { throw -1; },
         "TetGen failed with an unknown error code."},
        {"out of memory", [](tetgenio&) -> int { throw std::bad_alloc(); }, "TetGen ran out of memory."},
        {"another exception", [](tetgenio&) -> int { throw std::runtime_error("x"); },
         "TetGen ended abnormally (an unexpected exception in its process)."},
        {"exit with a status", [](tetgenio&) -> int { ::_exit(7); },
         "TetGen ended abnormally (exit status 7)."},
        {"exit 0 before the record", [](tetgenio&) -> int { ::_exit(0); },
         "TetGen ended abnormally: no result arrived."},
        {"record with a negative count",
         [](tetgenio& out) {
             out.numberofpoints = -5;
             return 0;
         },
         "TetGen ended abnormally: its result record is inconsistent (a count is out of range)."},
        {"record cut off while sending",
         [](tetgenio& out) {
             out.numberofpoints = 1000;
             out.pointlist = half_readable_list(3000);
             return 0;
         },
         "TetGen ended abnormally (its result could not be sent)."},
    };
}

TEST(TetGenProcess, EveryAbnormalEndOfTheChildIsAnExceptionInTheParent) {
    for (const Case& c : abnormal_ends()) {
        tetgenio out;
        const OrvikException e = thrown_by([&] { OrvikMesh::detail::run_in_tetgen_process(c.work, out); });
        EXPECT_EQ(e.get_code(), OrvikErrorCode::ERR_GENERAL) << c.name;
        EXPECT_TRUE(has_message(e, c.message)) << c.name << ": " << e.what();
        EXPECT_EQ(out.numberofpoints, 0) << c.name;
        EXPECT_EQ(out.pointlist, nullptr) << c.name;
        EXPECT_TRUE(no_child_left()) << c.name;
    }
}

TEST(TetGenProcess, LargeRecordArrivesWholeWithEveryList) {
    // About 90 MB: many times the pipe's buffer.
    const int points = 600000;
    const int tetrahedra = 3000000;
    const int trifaces = 200000;
    const Work work = [&](tetgenio& out) {
        out.firstnumber = 0;
        out.numberofpoints = points;
        out.pointlist = new REAL[3 * static_cast<std::size_t>(points)];
        for (std::size_t i = 0; i < 3 * static_cast<std::size_t>(points); ++i) {
            out.pointlist[i] = 0.5 * static_cast<double>(i);
        }
        out.numberofpointattributes = 1;
        out.pointattributelist = new REAL[static_cast<std::size_t>(points)];
        out.pointmarkerlist = new int[static_cast<std::size_t>(points)];
        for (int i = 0; i < points; ++i) {
            out.pointattributelist[i] = -i;
            out.pointmarkerlist[i] = i % 7;
        }
        out.numberoftetrahedra = tetrahedra;
        out.numberofcorners = 4;
        out.tetrahedronlist = new int[4 * static_cast<std::size_t>(tetrahedra)];
        for (std::size_t i = 0; i < 4 * static_cast<std::size_t>(tetrahedra); ++i) {
            out.tetrahedronlist[i] = static_cast<int>((i * 7919) % points);
        }
        out.numberoftrifaces = trifaces;
        out.trifacelist = new int[3 * static_cast<std::size_t>(trifaces)];
        for (std::size_t i = 0; i < 3 * static_cast<std::size_t>(trifaces); ++i) {
            out.trifacelist[i] = static_cast<int>(i % points);
        }
        // trifacemarkerlist stays null
        return 7;
    };
    tetgenio out;
    out.pointlist = new REAL[3]{1, 2, 3}; // replaced (and released)
    ASSERT_EQ(OrvikMesh::detail::run_in_tetgen_process(work, out), 7);
    EXPECT_TRUE(no_child_left());
    ASSERT_EQ(out.numberofpoints, points);
    ASSERT_EQ(out.numberofpointattributes, 1);
    ASSERT_EQ(out.numberoftetrahedra, tetrahedra);
    ASSERT_EQ(out.numberofcorners, 4);
    ASSERT_EQ(out.numberoftrifaces, trifaces);
    ASSERT_NE(out.pointlist, nullptr);
    ASSERT_NE(out.pointattributelist, nullptr);
    ASSERT_NE(out.pointmarkerlist, nullptr);
    ASSERT_NE(out.tetrahedronlist, nullptr);
    ASSERT_NE(out.trifacelist, nullptr);
    EXPECT_EQ(out.trifacemarkerlist, nullptr);
    std::size_t wrong = 0;
    for (std::size_t i = 0; i < 3 * static_cast<std::size_t>(points); ++i) {
        wrong += out.pointlist[i] != 0.5 * static_cast<double>(i) ? 1 : 0;
    }
    for (int i = 0; i < points; ++i) {
        wrong += out.pointattributelist[i] != -i || out.pointmarkerlist[i] != i % 7 ? 1 : 0;
    }
    for (std::size_t i = 0; i < 4 * static_cast<std::size_t>(tetrahedra); ++i) {
        wrong += out.tetrahedronlist[i] != static_cast<int>((i * 7919) % points) ? 1 : 0;
    }
    for (std::size_t i = 0; i < 3 * static_cast<std::size_t>(trifaces); ++i) {
        wrong += out.trifacelist[i] != static_cast<int>(i % points) ? 1 : 0;
    }
    EXPECT_EQ(wrong, 0u);
}

// What the child prints, on either stream, is captured for the caller and never reaches the caller's
// streams (a crashing child's C library message included); the caller's own output appears once.
TEST(TetGenProcess, OutputOfTheChildIsCapturedAndTheCallersAppearsOnce) {
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    std::printf("parent before, "); // no line end: still in the buffer when the child is forked
    std::optional<detail::TetGenProcess> process;
    process.emplace([](tetgenio&) -> int {
        std::printf("child diagnosis\n"); // printed, then the child dies before any flush
        const char crash[] = "free(): invalid pointer\n";
        (void)::write(2, crash, sizeof crash - 1); // as the C library reports a broken heap
        std::abort();
    });
    tetgenio out;
    const OrvikException e = thrown_by([&] { (void)process->finish(out); });
    std::printf("parent after\n");
    const std::string err = testing::internal::GetCapturedStderr();
    const std::string text = testing::internal::GetCapturedStdout();
    EXPECT_EQ(text, "parent before, parent after\n");
    EXPECT_EQ(err, "");
    EXPECT_EQ(process->output(), "child diagnosis\nfree(): invalid pointer\n");
    EXPECT_TRUE(has_message(e, "TetGen ended abnormally (signal 6: Aborted)."));
    // Only the last 64 KiB of a long output are kept.
    process.emplace([](tetgenio&) {
        for (int i = 0; i < 20000; ++i) {
            std::printf("line %05d\n", i); // 11 bytes each
        }
        return 0;
    });
    (void)process->finish(out);
    const std::string& kept = process->output();
    EXPECT_EQ(kept.size(), std::size_t{1} << 16);
    EXPECT_EQ(kept.substr(kept.size() - 11), "line 19999\n");
    EXPECT_TRUE(no_child_left());
}

// ---- children of a fill server

// The work of a server whose request is the index of the case its child runs.
detail::TetGenServer::Work case_work(const std::vector<Case>& cases) {
    return [&cases](std::span<const std::byte> request, tetgenio& out) {
        std::size_t i = 0;
        std::memcpy(&i, request.data(), std::min(sizeof i, request.size()));
        return cases.at(i).work(out);
    };
}

// Runs case i in a child of the server.
int run_served(detail::TetGenServer& server, std::size_t i, tetgenio& out) {
    const std::span<const std::byte> request[] = {std::as_bytes(std::span(&i, 1))};
    detail::TetGenProcess process(server, request);
    return process.finish(out);
}

// A server's children end as a caller's own do, in the same words; a record arrives whole; what the
// caller and the child print comes out once and in order on the caller's standard output of the moment;
// a child killed from outside, or left unfinished, is reaped by the server.
TEST(TetGenServer, ItsChildrenEndAsTheCallersOwnDo) {
    std::vector<Case> cases = abnormal_ends();
    const std::size_t abnormal = cases.size();
    cases.push_back({"a record",
                     [](tetgenio& out) {
                         out.numberofpoints = 2;
                         out.pointlist = new REAL[6]{1, 2, 3, 4, 5, 6};
                         return 5;
                     },
                     ""});
    cases.push_back({"printing",
                     [](tetgenio&) -> int {
                         std::printf("child diagnosis\n"); // printed, then the child dies before any flush
                         const char crash[] = "free(): invalid pointer\n";
                         (void)::write(2, crash, sizeof crash - 1);
                         std::abort();
                     },
                     "TetGen ended abnormally (signal 6: Aborted)."});
    cases.push_back({"waiting",
                     [](tetgenio&) -> int {
                         for (;;) {
                             ::pause();
                         }
                     },
                     "TetGen ended abnormally (signal 9: Killed)."});
    detail::TetGenServer server(case_work(cases));
    ASSERT_GT(server.pid(), 0);
    for (std::size_t i = 0; i < abnormal; ++i) {
        tetgenio out;
        const OrvikException e = thrown_by([&] { (void)run_served(server, i, out); });
        EXPECT_EQ(e.get_code(), OrvikErrorCode::ERR_GENERAL) << cases[i].name;
        EXPECT_TRUE(has_message(e, cases[i].message)) << cases[i].name << ": " << e.what();
        EXPECT_EQ(out.numberofpoints, 0) << cases[i].name;
        EXPECT_EQ(out.pointlist, nullptr) << cases[i].name;
        EXPECT_TRUE(OrvikTest::children_of(server.pid()).empty()) << cases[i].name;
    }
    tetgenio out;
    ASSERT_EQ(run_served(server, abnormal, out), 5);
    ASSERT_EQ(out.numberofpoints, 2);
    EXPECT_EQ(std::vector<double>(out.pointlist, out.pointlist + 6), (std::vector<double>{1, 2, 3, 4, 5, 6}));

    testing::internal::CaptureStdout(); // after the server was made
    testing::internal::CaptureStderr();
    std::printf("parent before, ");
    std::string childOutput;
    const OrvikException printed = thrown_by([&] {
        const std::size_t printing = abnormal + 1;
        const std::span<const std::byte> request[] = {std::as_bytes(std::span(&printing, 1))};
        detail::TetGenProcess process(server, request);
        try {
            (void)process.finish(out);
        } catch (...) {
            childOutput = process.output();
            throw;
        }
    });
    std::printf("parent after\n");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "parent before, parent after\n");
    EXPECT_EQ(childOutput, "child diagnosis\nfree(): invalid pointer\n");
    EXPECT_TRUE(has_message(printed, cases[abnormal + 1].message)) << printed.what();

    // Killed from outside while it waits.
    const OrvikException killed = thrown_by([&] {
        const std::size_t waiting = abnormal + 2;
        const std::span<const std::byte> request[] = {std::as_bytes(std::span(&waiting, 1))};
        detail::TetGenProcess process(server, request);
        const std::vector<int> children = OrvikTest::wait_for_children(server.pid(), 1);
        ASSERT_EQ(children.size(), 1u);
        ::kill(children[0], SIGKILL);
        (void)process.finish(out);
    });
    EXPECT_TRUE(has_message(killed, cases[abnormal + 2].message)) << killed.what();

    // Two under way; one is left unfinished, the other still arrives.
    std::vector<int> left;
    {
        const std::size_t waiting = abnormal + 2;
        const std::span<const std::byte> request[] = {std::as_bytes(std::span(&waiting, 1))};
        const detail::TetGenProcess unfinished(server, request);
        left = OrvikTest::wait_for_children(server.pid(), 1);
        ASSERT_EQ(left.size(), 1u);
        tetgenio other;
        ASSERT_EQ(run_served(server, abnormal, other), 5);
        EXPECT_EQ(other.numberofpoints, 2);
    }
    EXPECT_TRUE(OrvikTest::wait_until_ended(left[0]));
    EXPECT_EQ(out.numberofpoints, 2); // untouched by the failures
}

// A request reaches the child whole and in order whatever its size: empty, a few bytes, just below, at
// and past 2 MiB, sent in parts of uneven sizes.
TEST(TetGenServer, RequestsOfEverySizeArriveWhole) {
    // The child answers with the request's size and an FNV-1a hash of its bytes (two 32-bit halves).
    const auto hash_of = [](std::span<const std::byte> bytes) {
        std::uint64_t h = 1469598103934665603ull;
        for (const std::byte b : bytes) {
            h = (h ^ static_cast<std::uint64_t>(b)) * 1099511628211ull;
        }
        return h;
    };
    detail::TetGenServer server([&hash_of](std::span<const std::byte> request, tetgenio& out) {
        const std::uint64_t h = hash_of(request);
        out.numberofpoints = 1;
        out.pointlist = new REAL[3]{static_cast<double>(request.size()), static_cast<double>(h >> 32),
                                    static_cast<double>(h & 0xffffffffu)};
        return 0;
    });
    ASSERT_GT(server.pid(), 0);
    constexpr std::size_t kHuge = std::size_t{2} << 20;
    for (const std::size_t size : {std::size_t{0}, std::size_t{7}, kHuge - 1, kHuge, 5 * kHuge / 2 + 3}) {
        SCOPED_TRACE(size);
        std::vector<std::byte> bytes(size);
        for (std::size_t k = 0; k < size; ++k) {
            bytes[k] = static_cast<std::byte>((k * 131 + k / 4099) & 0xff);
        }
        const std::span<const std::byte> all(bytes);
        const std::size_t cut1 = size / 3;
        const std::size_t cut2 = size - size / 7;
        const std::span<const std::byte> parts[] = {all.subspan(0, cut1), all.subspan(cut1, cut2 - cut1),
                                                    all.subspan(cut2)};
        detail::TetGenProcess process(server, parts);
        tetgenio out;
        ASSERT_EQ(process.finish(out), 0);
        ASSERT_EQ(out.numberofpoints, 1);
        const std::uint64_t h = hash_of(all);
        EXPECT_EQ(out.pointlist[0], static_cast<double>(size));
        EXPECT_EQ(out.pointlist[1], static_cast<double>(h >> 32));
        EXPECT_EQ(out.pointlist[2], static_cast<double>(h & 0xffffffffu));
    }
}

// A server that ends (killed here) fails the child under way and every later start with a message
// that says so, without waiting for anything; its child goes with it and nothing is left unreaped.
TEST(TetGenServer, AServerThatEndsIsReportedAndLeavesNothingBehind) {
    const std::vector<Case> cases = {{"waiting",
                                      [](tetgenio&) -> int {
                                          for (;;) {
                                              ::pause();
                                          }
                                      },
                                      ""}};
    int child = 0;
    {
        detail::TetGenServer server(case_work(cases));
        const std::size_t waiting = 0;
        const std::span<const std::byte> request[] = {std::as_bytes(std::span(&waiting, 1))};
        detail::TetGenProcess process(server, request);
        const std::vector<int> children = OrvikTest::wait_for_children(server.pid(), 1);
        ASSERT_EQ(children.size(), 1u);
        child = children[0];
        ASSERT_EQ(::kill(server.pid(), SIGKILL), 0);
        tetgenio out;
        const OrvikException finished = thrown_by([&] { (void)process.finish(out); });
        EXPECT_TRUE(
            has_message(finished, "TetGen ended abnormally: its fill server has ended (signal 9: Killed)."))
            << finished.what();
        const OrvikException started = thrown_by([&] { (void)run_served(server, 0, out); });
        EXPECT_TRUE(has_message(started,
                                "TetGen could not be started: its fill server has ended (signal 9: Killed)."))
            << started.what();
        EXPECT_EQ(out.numberofpoints, 0);
    }
    EXPECT_TRUE(no_child_left());
    EXPECT_TRUE(OrvikTest::wait_until_ended(child));

    // A server that could not be made (no descriptor left for its channel) fails each start.
    rlimit files{};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &files), 0);
    const int lowestFree = ::dup(2);
    ASSERT_GE(lowestFree, 0);
    ::close(lowestFree);
    rlimit none = files;
    none.rlim_cur = static_cast<rlim_t>(lowestFree);
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &none), 0);
    std::optional<detail::TetGenServer> unmade;
    unmade.emplace(case_work(cases));
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &files), 0);
    EXPECT_EQ(unmade->pid(), -1);
    tetgenio out;
    const OrvikException e = thrown_by([&] { (void)run_served(*unmade, 0, out); });
    EXPECT_TRUE(has_message(e, "TetGen could not be started: no fill server for it (Too many open files)."))
        << e.what();
    EXPECT_TRUE(no_child_left());
}

// ---- a surface TetGen 1.5.0 aborts on

// Reads the points and triangles of a surface file in tests/data/tetgen into a new mesh, its nodes in file
// order or in the opposite order.
StandardMesh read_surface(const std::string& name, bool reverseNodes) {
    std::ifstream in(std::filesystem::path(OrvikTest::test_data_dir()) / "tetgen" / name);
    std::string line;
    std::string word;
    std::size_t count = 0;
    while (std::getline(in, line) && line.rfind('#', 0) == 0) {
    }
    std::istringstream(line) >> word >> count;
    EXPECT_EQ(word, "points");
    std::vector<std::vector<double>> coords(count, std::vector<double>(3));
    for (auto& c : coords) {
        in >> c[0] >> c[1] >> c[2];
    }
    StandardMesh mesh;
    std::vector<NodeTopology*> nodes(count);
    for (std::size_t k = 0; k < count; ++k) {
        const std::size_t i = reverseNodes ? count - 1 - k : k;
        nodes[i] = mesh.add_node(coords[i]);
    }
    in >> word >> count;
    EXPECT_EQ(word, "triangles");
    for (std::size_t t = 0; t < count; ++t) {
        std::size_t a = 0, b = 0, c = 0;
        in >> a >> b >> c;
        mesh.add_element()->initialize(GeomType::T2D3N, {nodes.at(a), nodes.at(b), nodes.at(c)}, false,
                                       false);
    }
    EXPECT_TRUE(in) << name;
    return mesh;
}

double tet_volume(const ElementTopology& e) {
    const auto& c = e.get_connectivity();
    const std::vector<double>& a = c[0]->get_coords();
    return dot_product(
               cross_product(subtract_vec(c[1]->get_coords(), a), subtract_vec(c[2]->get_coords(), a)),
               subtract_vec(c[3]->get_coords(), a)) /
           6.0;
}

TEST(TetGenProcess, AssertionAbortOnAValidSurfaceLeavesTheProgramRunning) {
    const std::string file = "crossed_prisms_matrix_surface.txt";
    // The box less the two prisms (12-gon of radii 0.6 x 0.4 over length 3, 14-gon likewise).
    const auto prism = [](int around) {
        return 0.5 * around * 0.6 * 0.4 * std::sin(2.0 * std::numbers::pi / around) * 3.0;
    };
    const double matrixVolume =
        3.0 * 3.0 * (2.4794697231163658 - 0.51050144175636347) - prism(12) - prism(14);

    StandardMesh surface = read_surface(file, false);
    ASSERT_EQ(surface.get_num_nodes(), 580u);
    ASSERT_EQ(surface.get_num_elements(), 1164u);
    StandardMesh target;
    target.add_node(std::vector<double>{9, 9, 9});
    // TetGen's assertion message stays in the child's capture: nothing reaches standard error.
    testing::internal::CaptureStderr();
    const OrvikException e =
        thrown_by([&] { tetrahedralize_surface_mesh(target, surface, 0.05, 14.0, 1.2, -1); });
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(e.get_code(), OrvikErrorCode::ERR_GENERAL);
    EXPECT_TRUE(has_message(e, "TetGen ended abnormally (signal 6: Aborted).")) << e.what();
    EXPECT_EQ(target.get_num_nodes(), 1u);
    EXPECT_EQ(target.get_num_elements(), 0u);
    EXPECT_TRUE(no_child_left());

    // The same surface with its nodes in the opposite order is meshed, by the same program.
    StandardMesh reversed = read_surface(file, true);
    FMMesh volume;
    tetrahedralize_surface_mesh(volume, reversed, 0.05, 14.0, 1.2, -1);
    ASSERT_GT(volume.get_num_elements(), 0u);
    double total = 0.0;
    for (const auto& t : volume.get_elements()) {
        EXPECT_GT(tet_volume(*t), 0.0);
        total += tet_volume(*t);
    }
    EXPECT_NEAR(total, matrixVolume, 1e-9 * matrixVolume);
    EXPECT_TRUE(no_child_left());
}

} // namespace tetgenprocess_test
