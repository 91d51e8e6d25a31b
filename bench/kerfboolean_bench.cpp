// The boolean engine's difference against CGAL's corefinement difference of the same pair, side by
// side: crossing tow-like prisms (elliptic sections swept along waving paths, crossing at right
// angles) at three resolutions, and pairs of 10k to 30k triangles each (two spheres, two tori, two
// dense prisms). Each iteration times the engine's booleanDifference on exchange records and CGAL's
// corefine_and_compute_difference on Surface_mesh copies over the inexact kernel (Epick) and, where the
// tests' CGAL reference is built, over the exact kernel (Epeck, the reference's cgalSurfaceBoolean); the
// records and CGAL's copies are made outside the timed parts. Counters: the triangles of one operand,
// of the engine's result, the mean milliseconds of each and the ratios engine / CGAL, and the peak
// memory of one run of each side (peakGrowthInChild, below) and their ratio. Also coincident operands
// and an operand the engine refuses (BM_CoincidentAndRefusedOperands), engine against CGAL.
#include "kerf/kerf.h"
#include "kerf/report.h"

#include "tests/kerf/isctfixtures.h"
#include "tests/kerf/meshfixtures.h"

#if ORVIK_BENCH_EXACT_CGAL
#include "tests/kerf/cgalsurfaces.h"
#endif

#include <CGAL/Exact_predicates_inexact_constructions_kernel.h>
#include <CGAL/Polygon_mesh_processing/corefinement.h>
#include <CGAL/Surface_mesh.h>

#include <benchmark/benchmark.h>

#include <malloc.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <fstream>
#include <functional>
#include <iostream>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace {

using namespace OrvikKerf;
using namespace OrvikKerfTest;
using Kernel = CGAL::Exact_predicates_inexact_constructions_kernel;
using Surface = CGAL::Surface_mesh<Kernel::Point_3>;
using Clock = std::chrono::steady_clock;

Surface surfaceOf(const KerfMesh& mesh) {
    Surface surface;
    std::vector<Surface::Vertex_index> vertices;
    for (const KerfVertex& v : mesh.vertices) {
        vertices.push_back(surface.add_vertex(Kernel::Point_3(v.position.x, v.position.y, v.position.z)));
    }
    for (const KerfMesh::Tri& tri : mesh.triangles) {
        surface.add_face(vertices[tri.corners[0]], vertices[tri.corners[1]], vertices[tri.corners[2]]);
    }
    return surface;
}

double secondsBetween(Clock::time_point from, Clock::time_point to) {
    return std::chrono::duration<double>(to - from).count();
}

// A field of /proc/self/status in kB ("VmRSS", "VmHWM"); -1 when it cannot be read.
long statusKilobytes(const std::string& field) {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind(field + ":", 0) == 0) {
            return std::stol(line.substr(field.size() + 1));
        }
    }
    return -1;
}

// The two ends of a pipe, closed when it goes.
class Pipe {
public:
    Pipe() {
        if (::pipe(m_ends) != 0) {
            m_ends[0] = m_ends[1] = -1;
        }
    }
    ~Pipe() {
        closeEnd(0);
        closeEnd(1);
    }
    Pipe(const Pipe&) = delete;
    Pipe& operator=(const Pipe&) = delete;
    bool open() const { return m_ends[0] >= 0; }
    int end(int k) const { return m_ends[k]; }
    void closeEnd(int k) {
        if (m_ends[k] >= 0) {
            ::close(m_ends[k]);
            m_ends[k] = -1;
        }
    }

private:
    int m_ends[2] = {-1, -1};
};

// The peak memory one run of `work` adds, in MB: it runs once in a forked child, which first runs
// `prepare` (copies the work consumes), gives the allocator's free memory back to the system
// (malloc_trim), sets its high-water mark to its resident size (clear_refs 5) and reads that size; the
// peak resident size (VmHWM) after the work less that size is what the work made resident at its most.
// Pages the child shares with the benchmark are resident from the start, so only what the work
// allocates and touches counts. nullopt when the child could not be run or read.
std::optional<double> peakGrowthInChild(const std::function<void()>& prepare,
                                        const std::function<void()>& work) {
    Pipe pipe;
    if (!pipe.open()) {
        return std::nullopt;
    }
    const pid_t child = ::fork();
    if (child < 0) {
        return std::nullopt;
    }
    if (child == 0) {
        pipe.closeEnd(0);
        prepare();
        ::malloc_trim(0);
        std::ofstream("/proc/self/clear_refs") << "5";
        const long before = statusKilobytes("VmRSS");
        work();
        const long peak = statusKilobytes("VmHWM");
        const double growth = before >= 0 && peak >= 0 ? static_cast<double>(peak - before) / 1024.0 : -1.0;
        const ssize_t written = ::write(pipe.end(1), &growth, sizeof growth);
        ::_exit(written == sizeof growth ? 0 : 1);
    }
    pipe.closeEnd(1);
    double growth = -1.0;
    const ssize_t got = ::read(pipe.end(0), &growth, sizeof growth);
    int status = 0;
    ::waitpid(child, &status, 0);
    if (got != sizeof growth || !WIFEXITED(status) || WEXITSTATUS(status) != 0 || growth < 0.0) {
        return std::nullopt;
    }
    return growth;
}

// The peaks of the engine's difference of two records and of CGAL's difference of copies of two
// surfaces (made before the measure), as counters engine_peak_mb, cgal_peak_mb and peak_ratio. Measured
// at a pair's first run only and repeated at its later runs (the benchmark calls a row's function more
// than once): the engine's pooled lists (kerf/shortvec.h), kept by the process once used, would hold
// the pair's memory by then and hide it. A row run alone in its process starts from empty pools.
template <class S>
void measurePeaks(benchmark::State& state, const KerfSurfaceMesh& recordA, const KerfSurfaceMesh& recordB,
                  const S& surfaceA, const S& surfaceB, const std::function<bool(S&, S&, S&)>& difference) {
    // Engine and CGAL peaks by pair: the hashes of the two records' coordinates and indices.
    static std::map<std::array<std::size_t, 4>, std::pair<double, double>> measured;
    const auto bytesHash = [](const void* data, std::size_t size) {
        return std::hash<std::string_view>()(std::string_view(static_cast<const char*>(data), size));
    };
    const std::array<std::size_t, 4> pair{
        bytesHash(recordA.vertex_coords, 3 * sizeof(double) * recordA.vertex_count),
        bytesHash(recordA.triangle_indices, 3 * sizeof(std::uint32_t) * recordA.triangle_count),
        bytesHash(recordB.vertex_coords, 3 * sizeof(double) * recordB.vertex_count),
        bytesHash(recordB.triangle_indices, 3 * sizeof(std::uint32_t) * recordB.triangle_count)};
    const auto known = measured.find(pair);
    if (known != measured.end()) {
        const auto [engine, cgal] = known->second;
        state.counters["engine_peak_mb"] = engine;
        state.counters["cgal_peak_mb"] = cgal;
        state.counters["peak_ratio"] = cgal > 0.0 ? engine / cgal : 0.0;
        return;
    }
    const std::optional<double> engine =
        peakGrowthInChild([] {},
                          [&] {
                              KerfSurfaceMesh result;
                              std::streambuf* errors = std::cerr.rdbuf(nullptr);
                              try {
                                  booleanDifference(recordA, recordB, result);
                              } catch (const KerfError&) {
                              }
                              std::cerr.rdbuf(errors);
                              releaseKerfSurfaceMesh(result);
                          });
    S first;
    S second;
    S result;
    const std::optional<double> cgal = peakGrowthInChild(
        [&] {
            first = surfaceA;
            second = surfaceB;
        },
        [&] { difference(first, second, result); });
    if (engine && cgal) {
        measured[pair] = {*engine, *cgal};
        state.counters["engine_peak_mb"] = *engine;
        state.counters["cgal_peak_mb"] = *cgal;
        state.counters["peak_ratio"] = *cgal > 0.0 ? *engine / *cgal : 0.0;
    }
}

void timeDifference(benchmark::State& state, const KerfMesh& a, const KerfMesh& b) {
    KerfSurfaceMesh recordA;
    KerfSurfaceMesh recordB;
    storeKerfMesh(a, recordA);
    storeKerfMesh(b, recordB);
    const Surface surfaceA = surfaceOf(a);
    const Surface surfaceB = surfaceOf(b);
#if ORVIK_BENCH_EXACT_CGAL
    const std::optional<ExactSurface> exactA = exactSurfaceOf(a);
    const std::optional<ExactSurface> exactB = exactSurfaceOf(b);
    if (!exactA || !exactB) {
        state.SkipWithError("the pair has no exact copy");
        return;
    }
#endif
    // Peaks against CGAL over Epeck where it is built, else over Epick, before the timed runs.
#if ORVIK_BENCH_EXACT_CGAL
    measurePeaks<ExactSurface>(state, recordA, recordB, *exactA, *exactB,
                               [](ExactSurface& first, ExactSurface& second, ExactSurface& result) {
                                   return cgalSurfaceBoolean(CgalOperation::Difference, first, second,
                                                             result);
                               });
#else
    measurePeaks<Surface>(
        state, recordA, recordB, surfaceA, surfaceB, [](Surface& first, Surface& second, Surface& result) {
            return CGAL::Polygon_mesh_processing::corefine_and_compute_difference(first, second, result);
        });
#endif
    double engineSeconds = 0.0;
    double cgalSeconds = 0.0;
    double exactSeconds = 0.0;
    std::size_t resultTriangles = 0;
    for (auto _ : state) {
        KerfSurfaceMesh result;
        const Clock::time_point engineStart = Clock::now();
        try {
            booleanDifference(recordA, recordB, result);
        } catch (const KerfError& e) {
            state.SkipWithError(e.what());
            break;
        }
        const Clock::time_point engineEnd = Clock::now();
        resultTriangles = result.triangle_count;
        releaseKerfSurfaceMesh(result);

        Surface first = surfaceA;
        Surface second = surfaceB;
        Surface difference;
        const Clock::time_point cgalStart = Clock::now();
        const bool done =
            CGAL::Polygon_mesh_processing::corefine_and_compute_difference(first, second, difference);
        const Clock::time_point cgalEnd = Clock::now();
        if (!done) {
            state.SkipWithError("CGAL's corefinement refused the pair");
            break;
        }
        double iterationSeconds = secondsBetween(engineStart, engineEnd) + secondsBetween(cgalStart, cgalEnd);
#if ORVIK_BENCH_EXACT_CGAL
        ExactSurface exactFirst = *exactA;
        ExactSurface exactSecond = *exactB;
        ExactSurface exactDifference;
        const Clock::time_point exactStart = Clock::now();
        const bool exactDone =
            cgalSurfaceBoolean(CgalOperation::Difference, exactFirst, exactSecond, exactDifference);
        const Clock::time_point exactEnd = Clock::now();
        if (!exactDone) {
            state.SkipWithError("CGAL's exact corefinement refused the pair");
            break;
        }
        exactSeconds += secondsBetween(exactStart, exactEnd);
        iterationSeconds += secondsBetween(exactStart, exactEnd);
#endif
        engineSeconds += secondsBetween(engineStart, engineEnd);
        cgalSeconds += secondsBetween(cgalStart, cgalEnd);
        state.SetIterationTime(iterationSeconds);
    }
    releaseKerfSurfaceMesh(recordA);
    releaseKerfSurfaceMesh(recordB);
    const double iterations = static_cast<double>(std::max<benchmark::IterationCount>(state.iterations(), 1));
    state.counters["triangles"] = static_cast<double>(a.triangles.size());
    state.counters["result"] = static_cast<double>(resultTriangles);
    state.counters["engine_ms"] = 1e3 * engineSeconds / iterations;
    state.counters["cgal_ms"] = 1e3 * cgalSeconds / iterations;
    state.counters["ratio"] = cgalSeconds > 0.0 ? engineSeconds / cgalSeconds : 0.0;
#if ORVIK_BENCH_EXACT_CGAL
    state.counters["epeck_ms"] = 1e3 * exactSeconds / iterations;
    state.counters["epeck_ratio"] = exactSeconds > 0.0 ? engineSeconds / exactSeconds : 0.0;
#endif
}

void BM_DifferenceOfCrossingTows(benchmark::State& state) {
    const int sides = static_cast<int>(state.range(0));
    const int segments = static_cast<int>(state.range(1));
    timeDifference(state, towPrism(0, 2.0, 0.5, 0.15, 0.1, 0.0, sides, segments),
                   towPrism(1, 2.0, 0.5, 0.15, 0.1, 0.12, sides, segments));
}
BENCHMARK(BM_DifferenceOfCrossingTows)
    ->Args({16, 24})
    ->Args({32, 96})
    ->Args({64, 384})
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

// Pairs of 10k to 30k triangles each.
void BM_DifferenceOfSpheres(benchmark::State& state) {
    // An icosahedron subdivided five times: 20480 triangles.
    timeDifference(state, icosphere({0, 0, 0}, 1.0, 5), icosphere({0.7, 0.3, 0.2}, 0.8, 5));
}
BENCHMARK(BM_DifferenceOfSpheres)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_DifferenceOfTori(benchmark::State& state) {
    // 128 x 80 grid cells, two triangles each: 20480 triangles; the second moved so that the tubes cross
    // along long curves.
    timeDifference(state, torus(128, 80), translated(torus(128, 80), {1.1, 0.3, 0.4}));
}
BENCHMARK(BM_DifferenceOfTori)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_DifferenceOfDenseTows(benchmark::State& state) {
    // 48 sides, 200 segments: 19296 triangles.
    timeDifference(state, towPrism(0, 2.0, 0.5, 0.15, 0.1, 0.0, 48, 200),
                   towPrism(1, 2.0, 0.5, 0.15, 0.1, 0.12, 48, 200));
}
BENCHMARK(BM_DifferenceOfDenseTows)->UseManualTime()->Unit(benchmark::kMillisecond);

// Larger pairs: dense prisms of about 50k, 100k, 200k and 1M triangles each (48 sides, the given number
// of segments), one iteration each.
void BM_DifferenceOfLargeTows(benchmark::State& state) {
    const int segments = static_cast<int>(state.range(0));
    timeDifference(state, towPrism(0, 2.0, 0.5, 0.15, 0.1, 0.0, 48, segments),
                   towPrism(1, 2.0, 0.5, 0.15, 0.1, 0.12, 48, segments));
}
BENCHMARK(BM_DifferenceOfLargeTows)
    ->Arg(520)
    ->Arg(1040)
    ->Arg(2080)
    ->Arg(10400)
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

} // namespace

namespace {

// The sphere turned by `angle` rad about an axis through its vertex 5.
KerfMesh turnedAboutSurfacePoint(const KerfMesh& sphere, double angle) {
    return OrvikKerfTest::turned(sphere, Point(0.3, 1.0, -0.7), angle, sphere.vertices[5].position);
}

// Coincident operands (an icosphere of 20,480 triangles and the same sphere, identical, moved by 1e-9,
// turned by 1e-7 rad about z or by 3e-7 and 3e-6 rad about a point of its surface) and an operand that
// crosses itself (two such spheres in one record): the engine's difference or refusal against CGAL's
// corefinement difference of the same pair (for the refused pair, of the first sphere alone against the
// second operand). Counters as above.
void BM_CoincidentAndRefusedOperands(benchmark::State& state) {
    const int variant = static_cast<int>(state.range(0));
    const KerfMesh sphere = icosphere({0.1, 0.2, 0.3}, 1.0, 5);
    KerfMesh other = sphere;
    KerfMesh first = sphere;
    switch (variant) {
    case 1:
        for (KerfVertex& v : other.vertices) {
            v.position.x += 1e-9;
        }
        break;
    case 2:
        for (KerfVertex& v : other.vertices) {
            const Point p = v.position;
            const double c = std::cos(1e-7);
            const double s = std::sin(1e-7);
            v.position = Point(c * p.x - s * p.y, s * p.x + c * p.y, p.z);
        }
        break;
    case 4:
    case 5:
        // Turned by 3e-7 rad (variant 4) or 3e-6 rad (variant 5) about an axis through a point of the
        // surface: the two meet at small angles along long curves through that point.
        other = turnedAboutSurfacePoint(sphere, variant == 4 ? 3e-7 : 3e-6);
        break;
    case 3:
        first = joined(sphere, icosphere({0.6, 0.2, 0.3}, 0.8, 5));
        other = icosphere({0.9, 0.6, 0.55}, 0.45, 4);
        break;
    default:
        break;
    }
    KerfSurfaceMesh recordA;
    KerfSurfaceMesh recordB;
    storeKerfMesh(first, recordA);
    storeKerfMesh(other, recordB);
    const Surface surfaceA = surfaceOf(variant == 3 ? sphere : first);
    const Surface surfaceB = surfaceOf(other);
    double engineSeconds = 0.0;
    double cgalSeconds = 0.0;
    bool refused = false;
    for (auto _ : state) {
        KerfSurfaceMesh result;
        const Clock::time_point engineStart = Clock::now();
        // The refusal's report goes to the engine's log (error_log.txt in the working folder), not to
        // the benchmark's output.
        std::streambuf* errors = std::cerr.rdbuf(nullptr);
        try {
            booleanDifference(recordA, recordB, result);
        } catch (const KerfError&) {
            refused = true;
        }
        const Clock::time_point engineEnd = Clock::now();
        std::cerr.rdbuf(errors);
        std::cerr.clear();
        releaseKerfSurfaceMesh(result);
        Surface a = surfaceA;
        Surface b = surfaceB;
        Surface difference;
        const Clock::time_point cgalStart = Clock::now();
        CGAL::Polygon_mesh_processing::corefine_and_compute_difference(a, b, difference);
        const Clock::time_point cgalEnd = Clock::now();
        engineSeconds += secondsBetween(engineStart, engineEnd);
        cgalSeconds += secondsBetween(cgalStart, cgalEnd);
        state.SetIterationTime(secondsBetween(engineStart, engineEnd) + secondsBetween(cgalStart, cgalEnd));
    }
    releaseKerfSurfaceMesh(recordA);
    releaseKerfSurfaceMesh(recordB);
    const double iterations = static_cast<double>(std::max<benchmark::IterationCount>(state.iterations(), 1));
    state.counters["triangles"] = static_cast<double>(first.triangles.size());
    state.counters["refused"] = refused ? 1.0 : 0.0;
    state.counters["engine_ms"] = 1e3 * engineSeconds / iterations;
    state.counters["cgal_ms"] = 1e3 * cgalSeconds / iterations;
    state.counters["ratio"] = cgalSeconds > 0.0 ? engineSeconds / cgalSeconds : 0.0;
}
// 0 identical, 1 moved by 1e-9, 2 turned by 1e-7 rad about z, 3 a first operand that crosses itself,
// 4 and 5 turned by 3e-7 and 3e-6 rad about a point of the surface.
BENCHMARK(BM_CoincidentAndRefusedOperands)
    ->Arg(0)
    ->Arg(1)
    ->Arg(2)
    ->Arg(3)
    ->Arg(4)
    ->Arg(5)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

// Near-coincident curved pairs: an icosphere of 1,280 triangles (levels 3) or 20,480 (levels 5) less
// the same sphere turned by angle x 1e-7 rad about a point of its surface (the second argument); the
// two cross at small angles along curves through that point. Counters as above.
void BM_SpheresTurnedAboutSurfacePoint(benchmark::State& state) {
    const KerfMesh sphere = icosphere({0.1, 0.2, 0.3}, 1.0, static_cast<int>(state.range(0)));
    timeDifference(state, sphere,
                   turnedAboutSurfacePoint(sphere, 1e-7 * static_cast<double>(state.range(1))));
}
BENCHMARK(BM_SpheresTurnedAboutSurfacePoint)
    ->Args({3, 26})
    ->Args({3, 2800})
    ->Args({3, 28000})
    ->Args({5, 26})
    ->Args({5, 28000})
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

} // namespace
