// Tests of running TetGen in a child process: every way the child can end (an abort, a crash, TetGen's int,
// other exceptions, exit statuses, a missing, short or inconsistent record) becomes an OrvikException in a
// process that goes on, leaves no child behind and keeps the output record untouched; a large record
// arrives intact; output of both processes is printed once; and a real surface on which TetGen 1.5.0 fails
// an assertion is refused with ERR_GENERAL while the same surface in another node order is meshed.

#include "source/algorithms/tetgenwrapper.h"

#include "common/utility/orvikexception.h"
#include "source/algorithms/meshcreation.h"
#include "source/topology/mesh.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <new>
#include <numbers>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "support/testpaths.h"

using namespace OrvikMesh;

namespace {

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

TEST(TetGenProcess, EveryAbnormalEndOfTheChildIsAnExceptionInTheParent) {
    struct Case {
        const char* name;
        Work work;
        std::string message;
    };
    const Case cases[] = {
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
    for (const Case& c : cases) {
        tetgenio out;
        const OrvikException e = thrown_by([&] { detail::run_in_tetgen_process(c.work, out); });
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
    ASSERT_EQ(detail::run_in_tetgen_process(work, out), 7);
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

TEST(TetGenProcess, OutputOfBothProcessesAppearsOnce) {
    testing::internal::CaptureStdout();
    std::printf("parent before, "); // no line end: still in the buffer when the child is forked
    tetgenio out;
    const OrvikException e = thrown_by([&] {
        detail::run_in_tetgen_process(
            [](tetgenio&) -> int {
                std::printf("child diagnosis\n"); // printed, then the child dies before any flush
                std::abort();
            },
            out);
    });
    std::printf("parent after\n");
    const std::string text = testing::internal::GetCapturedStdout();
    EXPECT_EQ(text, "parent before, child diagnosis\nparent after\n");
    EXPECT_TRUE(has_message(e, "TetGen ended abnormally (signal 6: Aborted)."));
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
    const OrvikException e =
        thrown_by([&] { tetrahedralize_surface_mesh(target, surface, 0.05, 14.0, 1.2, -1); });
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

} // namespace
