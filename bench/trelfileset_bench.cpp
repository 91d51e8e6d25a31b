// Geometric partitioning and native file-set writing of quadratic tetrahedral boxes of the size the
// textile run produces (1e4 to 3e5 T3D10N elements, orientations and seven element arrays), and the
// writers alone on meshes like the textile run's tows: one orientation per node, seven element arrays
// through a per-element callback, one part or eight; the legacy VTK writer of the same meshes.
#include <benchmark/benchmark.h>

#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include "common/platform/parallel.h"
#include "source/algorithms/meshio_trel.h"
#include "source/algorithms/meshio_vtk.h"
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

// A box of 6 n^3 tetrahedra (quadratic on request) with one orientation per node and varying values.
FMMesh tow_like_box(int n, bool quadratic) {
    FMMesh mesh;
    OrvikTest::make_tet_grid(mesh, n, n, n);
    if (quadratic) {
        make_mesh_quadratic(mesh);
    }
    int k = 0;
    for (auto& e : mesh.get_elements()) {
        e->allocate_orientations(false);
        for (auto& orientation : e->get_orientations()) {
            orientation = Rotation(std::vector<double>{0.0, 0.0, 1.0}, 0.01 * ++k);
        }
        e->set_fiber_vf(0.5 + 1e-6 * k);
        e->set_area(1e-3 * k);
    }
    return mesh;
}

std::vector<double> tow_value(int id, FMElementTopology* e) {
    return {id == 4 ? e->get_area() : e->get_fiber_vf()};
}

// range(0): 0 linear, 1 quadratic; range(1): part count (1 or 8); range(2): 1 for the element values
// through the appending callback form.
void BM_WriteSet(benchmark::State& state) {
    const bool quadratic = state.range(0) != 0;
    FMMesh mesh = tow_like_box(24, quadratic);
    if (state.range(1) > 1) {
        partition_geometric(mesh, 2, 2, 2);
    }
    const std::filesystem::path dir = std::filesystem::temp_directory_path() / "orvik-trel-write-bench";
    std::filesystem::create_directories(dir);
    const auto append = [](int id, FMElementTopology* e, std::vector<double>& values) {
        values.push_back(id == 4 ? e->get_area() : e->get_fiber_vf());
    };
    for (auto _ : state) {
        if (state.range(2) != 0) {
            write_trel_files(mesh, (dir / "set").string(), seven_arrays(), append, {});
        } else {
            write_trel_files(mesh, (dir / "set").string(), seven_arrays(), tow_value, {});
        }
    }
    state.counters["elements"] = static_cast<double>(mesh.get_num_elements());
    std::filesystem::remove_all(dir);
}
BENCHMARK(BM_WriteSet)
    ->Args({0, 1, 0})
    ->Args({1, 1, 0})
    ->Args({1, 8, 0})
    ->Args({1, 1, 1})
    ->Args({1, 8, 1})
    ->Unit(benchmark::kMillisecond);

// A one-part quadratic set of range(0) = n (6 n^3 elements, one orientation per node, seven element
// arrays appended per array as the textile run does) written with its files one after the other
// (range(1) = 0) or side by side (range(1) = 1).
void BM_WriteSetByArray(benchmark::State& state) {
    FMMesh mesh = tow_like_box(static_cast<int>(state.range(0)), true);
    const std::filesystem::path dir = std::filesystem::temp_directory_path() / "orvik-trel-array-bench";
    std::filesystem::create_directories(dir);
    const ElementArrayAppendCallback<FMElementTopology> byArray =
        [](int id, const std::vector<FMElementTopology*>& elements, std::vector<double>& values) {
            for (const FMElementTopology* e : elements) {
                values.push_back(id == 4 ? e->get_area() : e->get_fiber_vf());
            }
        };
    // Side by side: parts of one element at the default budget, so that every size takes that path.
    const OrvikPlatform::ScopedThreadBudget budget(state.range(1) != 0 ? 0 : 1, 1);
    for (auto _ : state) {
        // Into new files, as a run writes them (truncating the last round's files would be timed too).
        state.PauseTiming();
        std::filesystem::remove_all(dir);
        std::filesystem::create_directories(dir);
        state.ResumeTiming();
        write_trel_files_by_array(mesh, (dir / "set").string(), seven_arrays(), byArray, {});
    }
    state.counters["elements"] = static_cast<double>(mesh.get_num_elements());
    std::filesystem::remove_all(dir);
}
BENCHMARK(BM_WriteSetByArray)
    ->Args({24, 0})
    ->Args({24, 1})
    ->Args({48, 0})
    ->Args({48, 1})
    ->Unit(benchmark::kMillisecond);

// range(0): 0 linear, 1 quadratic; partition ids and orientations written, as for a tow.
void BM_WriteVTK(benchmark::State& state) {
    const bool quadratic = state.range(0) != 0;
    FMMesh mesh = tow_like_box(quadratic ? 16 : 24, quadratic);
    const std::filesystem::path dir = std::filesystem::temp_directory_path() / "orvik-vtk-write-bench";
    std::filesystem::create_directories(dir);
    for (auto _ : state) {
        write_VTK_mesh_file(mesh, (dir / "mesh.vtk").string(), true, true);
    }
    state.counters["elements"] = static_cast<double>(mesh.get_num_elements());
    std::filesystem::remove_all(dir);
}
BENCHMARK(BM_WriteVTK)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

} // namespace
