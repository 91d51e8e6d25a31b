// Geometric partitioning and native file-set writing of quadratic tetrahedral boxes of the size the
// textile run produces (1e4 to 3e5 T3D10N elements, orientations and seven element arrays).
#include <benchmark/benchmark.h>

#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include "source/algorithms/meshio_trel.h"
#include "source/algorithms/meshiodistributed_partition.h"
#include "source/algorithms/meshiodistributed_trel.h"
#include "source/algorithms/meshmanipulation.h"
#include "tests/support/gridmeshes.h"

namespace {

using namespace OrvikMesh;

// A box of 6 n^3 quadratic tetrahedra with one orientation each.
FMMesh quadratic_box(int n) {
    FMMesh mesh;
    OrvikTest::make_tet_grid(mesh, n, n, n);
    make_mesh_quadratic(mesh);
    int k = 0;
    for (auto& e : mesh.get_elements()) {
        e->allocate_orientations(true);
        e->get_orientations()[0] = Rotation(std::vector<double>{0.0, 0.0, 1.0}, 0.01 * ++k);
        e->set_fiber_vf(0.5 + 1e-6 * k);
    }
    return mesh;
}

std::vector<TRELNativeInterface::DataMetaData> seven_arrays() {
    std::vector<TRELNativeInterface::DataMetaData> meta;
    for (int id = 0; id < 7; ++id) {
        meta.emplace_back(id, TRELNativeInterface::DataType::Element, 1, "a" + std::to_string(id),
                          std::vector<std::string>{"v"});
    }
    return meta;
}

void BM_PartitionAndWrite(benchmark::State& state) {
    const auto n = static_cast<int>(state.range(0));
    const std::filesystem::path dir = std::filesystem::temp_directory_path() / "orvik-trel-bench";
    std::filesystem::create_directories(dir);
    const auto value = [](int, FMElementTopology* e) { return std::vector<double>{e->get_fiber_vf()}; };
    for (auto _ : state) {
        state.PauseTiming();
        FMMesh mesh = quadratic_box(n);
        state.ResumeTiming();
        partition_geometric(mesh, 2, 2, 2);
        write_trel_files(mesh, (dir / "box").string(), seven_arrays(), value, {});
        state.counters["elements"] = static_cast<double>(mesh.get_num_elements());
    }
    std::filesystem::remove_all(dir);
}
BENCHMARK(BM_PartitionAndWrite)->Arg(12)->Arg(24)->Arg(36)->Unit(benchmark::kMillisecond)->Iterations(1);

} // namespace
