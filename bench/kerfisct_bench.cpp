// The boolean engine's intersection search: the whole search (quantization, tree over the edges, exact
// tests, points, closing of the segments) on two crossing spheres of growing fineness, and detection
// only on one sphere without contacts.
#include "kerf/isct/isctproblem.h"
#include "kerf/random.h"

#include "tests/kerf/isctfixtures.h"

#include <benchmark/benchmark.h>

namespace {

using namespace OrvikKerf;
using namespace OrvikKerfTest;

// Two spheres of 20 * 4^levels triangles each, crossing along a circle.
void BM_FindAllIntersections(benchmark::State& state) {
    const int levels = static_cast<int>(state.range(0));
    const KerfMesh both =
        joined(icosphere({0, 0, 0}, 1.0, levels), icosphere({0.71, 0.33, 0.12}, 0.8, levels));
    std::size_t markers = 0;
    for (auto _ : state) {
        KerfMesh mesh = both;
        seedRandom();
        IsctProblem problem(mesh);
        problem.findAllIntersections();
        markers = problem.gluePoints.size();
        benchmark::DoNotOptimize(markers);
    }
    state.counters["triangles"] = static_cast<double>(both.triangles.size());
    state.counters["markers"] = static_cast<double>(markers);
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(both.triangles.size()));
}
BENCHMARK(BM_FindAllIntersections)->DenseRange(2, 6)->Unit(benchmark::kMillisecond);

void BM_HasSelfIntersections(benchmark::State& state) {
    const int levels = static_cast<int>(state.range(0));
    KerfMesh sphere = icosphere({0.1, 0.2, 0.3}, 1.0, levels);
    for (auto _ : state) {
        benchmark::DoNotOptimize(sphere.hasSelfIntersections());
    }
    state.counters["triangles"] = static_cast<double>(sphere.triangles.size());
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(sphere.triangles.size()));
}
BENCHMARK(BM_HasSelfIntersections)->DenseRange(2, 6)->Unit(benchmark::kMillisecond);

} // namespace
