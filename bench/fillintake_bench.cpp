// A fill's tetrahedra taken into a mesh (detail::absorb_fill into an empty mesh, as the textile run
// takes its matrix fill): in one pass on one thread (a thread budget of 1), and in slices side by side
// (the default budget). The fill is a grid of n x n x n cubes of six tetrahedra each
// (neighbouring tetrahedra share points, as in a fill); the mesh's destruction is not timed.
//
//   fillintake_bench [--benchmark_filter=...] [--benchmark_repetitions=N]
//     Argument pairs: cubes along an edge (40: 384,000 tetrahedra; 56: about 1.05 million, the matrix
//     fill of the large cell), then 0 for one pass or 1 for slices.
#include <benchmark/benchmark.h>

#include <cstddef>
#include <memory>

#include "common/platform/parallel.h"
#include "source/algorithms/internal/meshcreation.h"
#include "source/topology/mesh.h"

namespace {

using namespace OrvikMesh;

detail::TetOutput grid_fill(int n) {
    const int side = n + 1;
    detail::TetOutput fill;
    fill.numPoints = side * side * side;
    fill.points = std::make_unique<double[]>(3 * static_cast<std::size_t>(fill.numPoints));
    for (int k = 0; k < side; ++k) {
        for (int j = 0; j < side; ++j) {
            for (int i = 0; i < side; ++i) {
                double* p = fill.points.get() + 3 * static_cast<std::size_t>((k * side + j) * side + i);
                p[0] = i;
                p[1] = j;
                p[2] = k;
            }
        }
    }
    // The six tetrahedra around the cube's diagonal from corner 0 to corner 7.
    constexpr int kTets[6][4] = {{0, 1, 3, 7}, {0, 3, 2, 7}, {0, 2, 6, 7},
                                 {0, 6, 4, 7}, {0, 4, 5, 7}, {0, 5, 1, 7}};
    fill.numTetrahedra = 6 * n * n * n;
    fill.tetrahedra = std::make_unique<int[]>(4 * static_cast<std::size_t>(fill.numTetrahedra));
    int* t = fill.tetrahedra.get();
    for (int k = 0; k < n; ++k) {
        for (int j = 0; j < n; ++j) {
            for (int i = 0; i < n; ++i) {
                int corner[8];
                for (int c = 0; c < 8; ++c) {
                    corner[c] = ((k + (c >> 2 & 1)) * side + j + (c >> 1 & 1)) * side + i + (c & 1);
                }
                for (const auto& tet : kTets) {
                    for (int c = 0; c < 4; ++c) {
                        *t++ = corner[tet[c]];
                    }
                }
            }
        }
    }
    return fill;
}

void BM_FillIntake(benchmark::State& state) {
    const detail::TetOutput fill = grid_fill(static_cast<int>(state.range(0)));
    const OrvikPlatform::ScopedThreadBudget budget(state.range(1) != 0 ? 0 : 1);
    for (auto _ : state) {
        auto mesh = std::make_unique<FMMesh>();
        detail::absorb_fill(*mesh, fill);
        benchmark::DoNotOptimize(mesh->get_last_element());
        state.PauseTiming();
        mesh.reset();
        state.ResumeTiming();
    }
    state.counters["tetrahedra"] = fill.numTetrahedra;
}
BENCHMARK(BM_FillIntake)
    ->ArgsProduct({{40, 56}, {0, 1}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(5);

} // namespace
