// The boolean engine's difference of two crossing tow-like prisms (elliptic sections swept along
// waving paths, crossing at right angles) at three resolutions, against CGAL's corefinement
// difference of the same pair (Surface_mesh over Epick); and of coincident operands and an operand the
// engine refuses (BM_CoincidentAndRefusedOperands). Each iteration times both; the exchange
// records and CGAL's copies are made outside the timed parts. Counters: the triangles of one prism,
// the mean milliseconds of each and their ratio (engine / CGAL).
#include "kerf/kerf.h"
#include "kerf/report.h"

#include "tests/kerf/isctfixtures.h"

#include <CGAL/Exact_predicates_inexact_constructions_kernel.h>
#include <CGAL/Polygon_mesh_processing/corefinement.h>
#include <CGAL/Surface_mesh.h>

#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <iostream>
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

void BM_DifferenceOfCrossingTows(benchmark::State& state) {
    const int sides = static_cast<int>(state.range(0));
    const int segments = static_cast<int>(state.range(1));
    const KerfMesh a = towPrism(0, 2.0, 0.5, 0.15, 0.1, 0.0, sides, segments);
    const KerfMesh b = towPrism(1, 2.0, 0.5, 0.15, 0.1, 0.12, sides, segments);
    KerfSurfaceMesh recordA;
    KerfSurfaceMesh recordB;
    storeKerfMesh(a, recordA);
    storeKerfMesh(b, recordB);
    const Surface surfaceA = surfaceOf(a);
    const Surface surfaceB = surfaceOf(b);
    double engineSeconds = 0.0;
    double cgalSeconds = 0.0;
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
        engineSeconds += secondsBetween(engineStart, engineEnd);
        cgalSeconds += secondsBetween(cgalStart, cgalEnd);
        state.SetIterationTime(secondsBetween(engineStart, engineEnd) + secondsBetween(cgalStart, cgalEnd));
    }
    releaseKerfSurfaceMesh(recordA);
    releaseKerfSurfaceMesh(recordB);
    const double iterations = static_cast<double>(std::max<benchmark::IterationCount>(state.iterations(), 1));
    state.counters["triangles"] = static_cast<double>(a.triangles.size());
    state.counters["result"] = static_cast<double>(resultTriangles);
    state.counters["engine_ms"] = 1e3 * engineSeconds / iterations;
    state.counters["cgal_ms"] = 1e3 * cgalSeconds / iterations;
    state.counters["ratio"] = cgalSeconds > 0.0 ? engineSeconds / cgalSeconds : 0.0;
}
BENCHMARK(BM_DifferenceOfCrossingTows)
    ->Args({16, 24})
    ->Args({32, 96})
    ->Args({64, 384})
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

} // namespace

namespace {

// Coincident operands (an icosphere of 10,240 triangles and the same sphere, identical, moved by 1e-9,
// turned by 1e-7 rad) and an operand that crosses itself (two such spheres in one record): the
// engine's difference or refusal against CGAL's corefinement difference of the same pair (for the
// refused pair, of the first sphere alone against the second operand). Counters as above.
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
// 0 identical, 1 moved by 1e-9, 2 turned by 1e-7 rad about z, 3 a first operand that crosses itself.
BENCHMARK(BM_CoincidentAndRefusedOperands)
    ->Arg(0)
    ->Arg(1)
    ->Arg(2)
    ->Arg(3)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

} // namespace
