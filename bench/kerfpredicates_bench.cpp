// Throughput of the boolean engine's exact predicates on random grid points: the emptiness tests as
// the intersection search calls them (filter, exact test only when undecided), the filters and exact
// tests on their own, and the exact intersection points.
//
//   build/bench/kerfpredicates_bench
//
// Two input mixes: "general" (points spread over the whole grid: the filter decides) and "far"
// (small configurations far from the origin: the filter's bounds are large against its values, so
// nearly every query falls through to the exact test, the worst case).
#include "kerf/isct/predicates.h"
#include "kerf/quantization.h"

#include <benchmark/benchmark.h>

#include <functional>
#include <random>
#include <vector>

namespace {

using namespace OrvikKerf;

constexpr long long GRID_LIMIT = (1LL << 29) - 1;
constexpr int INPUTS = 4096;

Vec3<double> gridPoint(std::mt19937_64& rng, long long centre, long long spread) {
    auto coordinate = [&] {
        const long long k = centre + static_cast<long long>(rng() % (2 * spread + 1)) - spread;
        return double(k) * shrink();
    };
    const double x = coordinate(), y = coordinate(), z = coordinate();
    return Vec3<double>(x, y, z);
}

void fill(EdgeTriangleInput& input, const std::function<Vec3<double>()>& next) {
    for (Vec3<double>& p : input.tri) {
        p = next();
    }
    for (Vec3<double>& p : input.edge) {
        p = next();
    }
}

void fill(TriangleTripleInput& input, const std::function<Vec3<double>()>& next) {
    for (auto& triangle : input.tri) {
        for (Vec3<double>& p : triangle) {
            p = next();
        }
    }
}

// mix 0: general, mix 1: far.
template <class Input>
std::vector<Input> makeInputs(int mix) {
    setQuantizationScale(1.0);
    std::mt19937_64 rng(7 + mix);
    const long long centre = mix == 0 ? 0 : GRID_LIMIT - 16;
    const long long spread = mix == 0 ? GRID_LIMIT : 6;
    std::vector<Input> inputs(INPUTS);
    for (Input& input : inputs) {
        fill(input, [&] { return gridPoint(rng, centre, spread); });
    }
    return inputs;
}

template <class Input, class Query>
void run(benchmark::State& state, Query query) {
    const std::vector<Input> inputs = makeInputs<Input>(static_cast<int>(state.range(0)));
    std::size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(query(inputs[i]));
        i = (i + 1) % inputs.size();
    }
    state.SetItemsProcessed(state.iterations());
    state.SetLabel(state.range(0) == 0 ? "general" : "far");
}

void edgeTriangleEmptyBench(benchmark::State& state) {
    run<EdgeTriangleInput>(state, [](const EdgeTriangleInput& in) { return edgeTriangleEmpty(in); });
}
void edgeTriangleFilterBench(benchmark::State& state) {
    run<EdgeTriangleInput>(state, [](const EdgeTriangleInput& in) { return edgeTriangleFilter(in); });
}
void edgeTriangleExactBench(benchmark::State& state) {
    run<EdgeTriangleInput>(state, [](const EdgeTriangleInput& in) { return edgeTriangleExact(in); });
}
void edgeTrianglePointBench(benchmark::State& state) {
    run<EdgeTriangleInput>(state, [](const EdgeTriangleInput& in) { return edgeTrianglePoint(in).x; });
}
void triangleTripleEmptyBench(benchmark::State& state) {
    run<TriangleTripleInput>(state, [](const TriangleTripleInput& in) { return triangleTripleEmpty(in); });
}
void triangleTripleFilterBench(benchmark::State& state) {
    run<TriangleTripleInput>(state, [](const TriangleTripleInput& in) { return triangleTripleFilter(in); });
}
void triangleTripleExactBench(benchmark::State& state) {
    run<TriangleTripleInput>(state, [](const TriangleTripleInput& in) { return triangleTripleExact(in); });
}
void triangleTriplePointBench(benchmark::State& state) {
    run<TriangleTripleInput>(state, [](const TriangleTripleInput& in) { return triangleTriplePoint(in).x; });
}

BENCHMARK(edgeTriangleEmptyBench)->Arg(0)->Arg(1);
BENCHMARK(edgeTriangleFilterBench)->Arg(0)->Arg(1);
BENCHMARK(edgeTriangleExactBench)->Arg(0)->Arg(1);
BENCHMARK(edgeTrianglePointBench)->Arg(0);
BENCHMARK(triangleTripleEmptyBench)->Arg(0)->Arg(1);
BENCHMARK(triangleTripleFilterBench)->Arg(0)->Arg(1);
BENCHMARK(triangleTripleExactBench)->Arg(0)->Arg(1);
BENCHMARK(triangleTriplePointBench)->Arg(0);

} // namespace
