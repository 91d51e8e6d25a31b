// The boolean engine's acceleration structures: building the bounding-volume tree over the boxes of a
// mesh's edges and querying it with triangle-sized boxes, and short lists in pooled storage.
#include "kerf/accel/aabvh.h"
#include "kerf/random.h"
#include "kerf/shortvec.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <initializer_list>
#include <random>
#include <vector>

namespace {

using OrvikKerf::AABVH;
using OrvikKerf::Box3;
using OrvikKerf::GeomBlob;
using V = OrvikKerf::Vec3<double>;

// A surface like the engine meets: two parallel sheets of m x m grid points (jittered), each cell
// split into two triangles. The blobs are the boxes of the edges, the queries the boxes of the
// triangles, as the intersection search uses them.
struct Sheets {
    std::vector<GeomBlob<int>> edges;
    std::vector<Box3> triangles;
};

Sheets sheets(int m) {
    std::mt19937 random(7);
    std::uniform_real_distribution<double> jitter(-0.2, 0.2);
    const double h = 1.0 / m;
    std::vector<V> points;
    for (int sheet = 0; sheet < 2; ++sheet) {
        for (int j = 0; j <= m; ++j) {
            for (int i = 0; i <= m; ++i) {
                points.emplace_back((i + jitter(random)) * h, (j + jitter(random)) * h,
                                    sheet + jitter(random) * h);
            }
        }
    }
    const auto at = [&](int sheet, int i, int j) {
        return points[static_cast<std::size_t>((sheet * (m + 1) + j) * (m + 1) + i)];
    };
    const auto boxOf = [](std::initializer_list<V> corners) {
        Box3 box;
        for (const V& p : corners) {
            box = OrvikKerf::boxUnion(box, Box3(p, p));
        }
        return box;
    };
    Sheets result;
    for (int sheet = 0; sheet < 2; ++sheet) {
        for (int j = 0; j < m; ++j) {
            for (int i = 0; i < m; ++i) {
                const V a = at(sheet, i, j), b = at(sheet, i + 1, j), c = at(sheet, i, j + 1),
                        d = at(sheet, i + 1, j + 1);
                for (const Box3& box : {boxOf({a, b}), boxOf({a, c}), boxOf({a, d})}) {
                    result.edges.push_back(GeomBlob<int>{box, 0.5 * (box.low + box.high),
                                                         static_cast<int>(result.edges.size())});
                }
                result.triangles.push_back(boxOf({a, b, d}));
                result.triangles.push_back(boxOf({a, d, c}));
            }
        }
    }
    return result;
}

void AABVHBuild(benchmark::State& state) {
    const Sheets mesh = sheets(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        OrvikKerf::seedRandom();
        AABVH<int> tree(mesh.edges);
        benchmark::DoNotOptimize(tree.root());
    }
    state.counters["edges"] = static_cast<double>(mesh.edges.size());
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(mesh.edges.size()));
}
BENCHMARK(AABVHBuild)->Arg(20)->Arg(200)->Arg(600)->Unit(benchmark::kMillisecond);

void AABVHQuery(benchmark::State& state) {
    const Sheets mesh = sheets(static_cast<int>(state.range(0)));
    OrvikKerf::seedRandom();
    const AABVH<int> tree(mesh.edges);
    long found = 0;
    for (auto _ : state) {
        for (const Box3& box : mesh.triangles) {
            tree.visitOverlapping(box, [&](int) { ++found; });
        }
    }
    benchmark::DoNotOptimize(found);
    state.counters["candidates per query"] =
        static_cast<double>(found) / static_cast<double>(state.iterations() * mesh.triangles.size());
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(mesh.triangles.size()));
}
BENCHMARK(AABVHQuery)->Arg(20)->Arg(200)->Arg(600)->Unit(benchmark::kMillisecond);

// Many short lists as a topology cache keeps them: most stay within their pooled capacity.
void ShortVecLists(benchmark::State& state) {
    const int lists = 100000;
    for (auto _ : state) {
        std::vector<OrvikKerf::ShortVec<int*, 8>> vertexTriangles(lists);
        for (int i = 0; i < lists; ++i) {
            for (int k = 0; k < 6 + (i % 5); ++k) {
                vertexTriangles[static_cast<std::size_t>(i)].pushBack(nullptr);
            }
        }
        benchmark::DoNotOptimize(vertexTriangles.data());
    }
    state.SetItemsProcessed(state.iterations() * lists);
}
BENCHMARK(ShortVecLists)->Unit(benchmark::kMillisecond);

} // namespace
