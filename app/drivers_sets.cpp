// The drivers that work on the native file sets of the working directory: recombination, quadratic
// conversion and partitioning.
#include "app/drivers.h"

#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "common/utility/orvikexception.h"
#include "source/algorithms/meshio_trel.h"
#include "source/algorithms/meshiodistributed_partition.h"
#include "source/algorithms/meshiodistributed_trel.h"
#include "source/algorithms/meshmanipulation.h"
#include "source/misc/fileutils.h"
#include "trel/source/trelmetareader.h"

namespace OrvikMesh {

namespace {

constexpr std::size_t kMetaExtensionLength = 6; // ".trelx", in any case

// The ".trelx" files of the working directory, bare names in natural order. Each is checked to hold
// one part before the caller reads or writes anything: reading part 0 alone of a set of several parts
// would silently drop the rest of its mesh.
std::vector<std::string> list_single_part_sets(const char* driver) {
    std::vector<std::string> sets = get_files_with_extension(".", ".trelx", false);
    for (const std::string& file : sets) {
        TRELNativeInterface::MetaReader meta;
        meta.read_meta_file(file);
        const std::shared_ptr<TRELNativeInterface::MeshReader> mesh = meta.get_mesh_reader(0);
        if (mesh && mesh->get_num_parts() > 1) {
            ORVIK_THROW(ERR_GENERAL_PROBLEM_IN_FILE,
                        file + " holds " + std::to_string(mesh->get_num_parts()) +
                            " parts; this driver reads sets of one part only.",
                        .function = driver);
        }
    }
    return sets;
}

std::string set_name_of(const std::string& metaFile) {
    return metaFile.substr(0, metaFile.size() - kMetaExtensionLength);
}

} // namespace

void combine_trel_partitions() {
    const std::vector<std::string> sets = list_single_part_sets(__func__);
    if (sets.empty()) {
        return;
    }
    StandardMesh combined;
    for (const std::string& file : sets) {
        std::cout << "Combining: " << file << std::endl;
        StandardMesh part;
        read_trel_partition(part, file, 0, 0);
        combined.absorb_mesh(part);
    }
    merge_duplicate_nodes(combined);
    write_trel_files(combined, "CombinedMesh");
}

void convert_trel_mesh_to_quadratic() {
    for (const std::string& file : list_single_part_sets(__func__)) {
        std::cout << "Converting to quadratic: " << file << std::endl;
        StandardMesh mesh;
        read_trel_partition(mesh, file, 0, 0);
        std::cout << "Finished reading mesh." << std::endl;
        make_mesh_quadratic(mesh);
        std::cout << "Finished making mesh quadratic." << std::endl;
        write_trel_files(mesh, set_name_of(file) + "_Quadratic");
    }
}

void partition_trel_mesh() {
    for (const std::string& file : list_single_part_sets(__func__)) {
        std::cout << "Partitioning: " << file << std::endl;
        StandardMesh mesh;
        read_trel_partition(mesh, file, 0, 0);
        std::cout << "Finished reading mesh." << std::endl;
        partition_geometric(mesh, 12, 12, 5);
        write_trel_files(mesh, set_name_of(file) + "_Partitioned");
    }
}

} // namespace OrvikMesh
