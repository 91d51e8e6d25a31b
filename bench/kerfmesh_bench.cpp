// The boolean engine's mesh structures on closed surfaces of 2e3 to 2e6 triangles (tori): loading and
// storing exchange records, the edge graph and the closed-surface test, building the topology cache,
// and deleting half the triangles through the cache followed by the compacting commit; and the checks
// the entry functions make of an operand (kerf/surfacecheck.h), on one torus and on many small ones
// as voids in a box.
#include "kerf/kerf.h"
#include "kerf/mesh/edgegraph.h"
#include "kerf/mesh/topocache.h"
#include "kerf/surfacecheck.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <random>
#include <vector>

namespace {

using OrvikKerf::KerfMesh;

// A torus on an n x n/2 grid: n * n triangles, every vertex with six neighbours.
KerfMesh torus(std::uint32_t n) {
    const std::uint32_t m = n / 2;
    const double pi = 3.14159265358979323846;
    KerfMesh mesh;
    for (std::uint32_t i = 0; i < n; ++i) {
        for (std::uint32_t j = 0; j < m; ++j) {
            const double u = 2 * pi * i / n;
            const double w = 2 * pi * j / m;
            OrvikKerf::KerfVertex vertex;
            vertex.position = {(3 + std::cos(w)) * std::cos(u), (3 + std::cos(w)) * std::sin(u), std::sin(w)};
            mesh.vertices.push_back(vertex);
        }
    }
    for (std::uint32_t i = 0; i < n; ++i) {
        for (std::uint32_t j = 0; j < m; ++j) {
            const std::uint32_t a = i * m + j;
            const std::uint32_t b = ((i + 1) % n) * m + j;
            const std::uint32_t c = ((i + 1) % n) * m + (j + 1) % m;
            const std::uint32_t d = i * m + (j + 1) % m;
            KerfMesh::Tri tri;
            tri.corners = {a, b, c};
            mesh.triangles.push_back(tri);
            tri.corners = {a, c, d};
            mesh.triangles.push_back(tri);
        }
    }
    return mesh;
}

void sizes(benchmark::internal::Benchmark* b) {
    for (int n : {32, 100, 316, 1000, 1414}) { // 1e3 .. 2e6 triangles
        b->Arg(n);
    }
}

void setCounters(benchmark::State& state, const KerfMesh& mesh) {
    state.counters["triangles"] = static_cast<double>(mesh.triangles.size());
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * mesh.triangles.size()));
}

void BM_LoadAndStore(benchmark::State& state) {
    const KerfMesh source = torus(static_cast<std::uint32_t>(state.range(0)));
    OrvikKerf::KerfSurfaceMesh record;
    OrvikKerf::storeKerfMesh(source, record);
    for (auto _ : state) {
        KerfMesh mesh;
        OrvikKerf::loadKerfMesh(record, mesh);
        OrvikKerf::KerfSurfaceMesh out;
        OrvikKerf::storeKerfMesh(mesh, out);
        benchmark::DoNotOptimize(out.vertex_coords);
        OrvikKerf::releaseKerfSurfaceMesh(out);
    }
    OrvikKerf::releaseKerfSurfaceMesh(record);
    setCounters(state, source);
}
BENCHMARK(BM_LoadAndStore)->Apply(sizes)->Unit(benchmark::kMillisecond);

void BM_EdgeGraph(benchmark::State& state) {
    const KerfMesh mesh = torus(static_cast<std::uint32_t>(state.range(0)));
    for (auto _ : state) {
        auto graph = OrvikKerf::buildEdgeGraph<int>(mesh);
        benchmark::DoNotOptimize(graph.data());
    }
    setCounters(state, mesh);
}
BENCHMARK(BM_EdgeGraph)->Apply(sizes)->Unit(benchmark::kMillisecond);

void BM_IsClosedSurface(benchmark::State& state) {
    const KerfMesh mesh = torus(static_cast<std::uint32_t>(state.range(0)));
    for (auto _ : state) {
        benchmark::DoNotOptimize(mesh.isClosedSurface());
    }
    setCounters(state, mesh);
}
BENCHMARK(BM_IsClosedSurface)->Apply(sizes)->Unit(benchmark::kMillisecond);

void BM_TopoCacheBuild(benchmark::State& state) {
    KerfMesh mesh = torus(static_cast<std::uint32_t>(state.range(0)));
    for (auto _ : state) {
        OrvikKerf::TopoCache cache(mesh);
        benchmark::DoNotOptimize(cache.edgePool.size());
    }
    setCounters(state, mesh);
}
BENCHMARK(BM_TopoCacheBuild)->Apply(sizes)->Unit(benchmark::kMillisecond);

// Deleting every other triangle (in a fixed random order) and committing; the build is not timed.
void BM_TopoCacheDeleteHalfAndCommit(benchmark::State& state) {
    const KerfMesh source = torus(static_cast<std::uint32_t>(state.range(0)));
    for (auto _ : state) {
        state.PauseTiming();
        KerfMesh mesh = source;
        auto cache = std::make_unique<OrvikKerf::TopoCache>(mesh);
        std::vector<OrvikKerf::TopoTri*> tris;
        cache->trianglePool.forEach([&tris](OrvikKerf::TopoTri* t) { tris.push_back(t); });
        std::shuffle(tris.begin(), tris.end(), std::mt19937(11));
        tris.resize(tris.size() / 2);
        state.ResumeTiming();
        for (OrvikKerf::TopoTri* t : tris) {
            cache->deleteTriangle(t);
        }
        cache->commitChanges();
        benchmark::DoNotOptimize(mesh.triangles.data());
        state.PauseTiming();
        cache.reset();
        state.ResumeTiming();
    }
    setCounters(state, source);
}
BENCHMARK(BM_TopoCacheDeleteHalfAndCommit)->Apply(sizes)->Unit(benchmark::kMillisecond);

// The checks of an operand, one by one: manifold (faces, edges and pinched vertices), closed, the
// volume's exact sign, contacts with itself, and the shells' nesting.
enum class Check { NonManifold, Closed, VolumeSign, SelfContact, Shells };

void runCheck(benchmark::State& state, const KerfMesh& mesh, Check which) {
    for (auto _ : state) {
        const OrvikKerf::SurfaceCheck check(mesh);
        switch (which) {
        case Check::NonManifold:
            benchmark::DoNotOptimize(check.nonManifoldFault());
            break;
        case Check::Closed:
            benchmark::DoNotOptimize(check.closed());
            break;
        case Check::VolumeSign:
            benchmark::DoNotOptimize(check.volumeSign());
            break;
        case Check::SelfContact:
            benchmark::DoNotOptimize(check.selfContact());
            break;
        case Check::Shells:
            benchmark::DoNotOptimize(check.shellFault());
            break;
        }
    }
    setCounters(state, mesh);
}

void BM_OperandCheck(benchmark::State& state) {
    runCheck(state, torus(static_cast<std::uint32_t>(state.range(0))), static_cast<Check>(state.range(1)));
}
BENCHMARK(BM_OperandCheck)
    ->ArgsProduct({{100, 316, 1000}, {0, 1, 2, 3, 4}})
    ->ArgNames({"n", "check"})
    ->Unit(benchmark::kMillisecond);

// A box holding k x k small tori as voids (inward), each of 16 x 16 triangles: many shells, each
// tried against the box and its overlapping neighbours.
KerfMesh toriInBox(std::uint32_t k) {
    KerfMesh mesh;
    const auto add = [&mesh](const KerfMesh& part) {
        const auto offset = static_cast<std::uint32_t>(mesh.vertices.size());
        mesh.vertices.insert(mesh.vertices.end(), part.vertices.begin(), part.vertices.end());
        for (KerfMesh::Tri tri : part.triangles) {
            for (std::uint32_t& corner : tri.corners) {
                corner += offset;
            }
            mesh.triangles.push_back(tri);
        }
    };
    // The box [-5, 10k - 5] x [-5, 10k - 5] x [-2, 2], outward.
    KerfMesh box;
    for (std::uint32_t i = 0; i < 8; ++i) {
        OrvikKerf::KerfVertex vertex;
        vertex.position = {(i & 1u) ? 10.0 * k - 5 : -5.0, (i & 2u) ? 10.0 * k - 5 : -5.0,
                           (i & 4u) ? 2.0 : -2.0};
        box.vertices.push_back(vertex);
    }
    const std::uint32_t faces[12][3] = {{0, 2, 3}, {0, 3, 1}, {4, 5, 7}, {4, 7, 6}, {0, 1, 5}, {0, 5, 4},
                                        {2, 6, 7}, {2, 7, 3}, {0, 4, 6}, {0, 6, 2}, {1, 3, 7}, {1, 7, 5}};
    for (const auto& face : faces) {
        KerfMesh::Tri tri;
        tri.corners = {face[0], face[1], face[2]};
        box.triangles.push_back(tri);
    }
    add(box);
    const KerfMesh small = torus(16);
    for (std::uint32_t i = 0; i < k; ++i) {
        for (std::uint32_t j = 0; j < k; ++j) {
            KerfMesh part = small;
            for (auto& vertex : part.vertices) {
                vertex.position = vertex.position + OrvikKerf::Vec3<double>(10.0 * i, 10.0 * j, 0.0);
            }
            for (auto& tri : part.triangles) {
                std::swap(tri.corners[0], tri.corners[1]);
            }
            add(part);
        }
    }
    return mesh;
}

void BM_ShellNesting(benchmark::State& state) {
    const KerfMesh mesh = toriInBox(static_cast<std::uint32_t>(state.range(0)));
    runCheck(state, mesh, Check::Shells);
    state.counters["faulty"] = OrvikKerf::SurfaceCheck(mesh).shellFault() ? 1.0 : 0.0;
}
BENCHMARK(BM_ShellNesting)->Arg(4)->Arg(16)->Arg(64)->Unit(benchmark::kMillisecond);

} // namespace
