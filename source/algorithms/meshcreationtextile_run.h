// The textile run (namespace OrvikMesh): the tow volume stage and the driver that takes the ".qyv" tow
// files of one unit cell through every stage of the pipeline to the linear, quadratic and partitioned
// native file sets.
//
//   create_tow_volume_meshes(tows, params) -> one FMMesh per tow, in tow order
//     Prints "Writing tow cross section area to: TowAreas.txt" and creates (empties) "TowAreas.txt" in
//     the working directory; then per tow i: "Processing tow file: <file>", "  Creating volume mesh for
//     the tow." (TetGen fills the tow's closed surface with maxTetVolume, minDihedralAngle,
//     maxRadiusEdgeRatio, no Steiner limit and no point on the surface), "  Determining a fit for the
//     tow path and local fiber volume fraction." (calculate_spatial_fit appends the tow's block to
//     "TowAreas.txt"), "  Assigning orientation and fiber volume fraction data." (orientations and the
//     seven tow values), domain i + 1 on every element; with writeVolumeVTK "  Writing tow mesh to a
//     VTK file." and "<base>.vtk" (partition ids and local material axes), with writeTowTRELFiles
//     "  Writing tow mesh to a TREL file." and the set "<base>", with writeQuadraticTowTRELFiles the
//     same line and a quadratic copy as the set "<base>" or, when the linear set is written too,
//     "<base>_Quadratic" (so neither replaces the other); then an empty line. <base> is the tow file's
//     name without folder and extension; every file goes to the working directory. Lines are flushed.
//     Throws ERR_COULDNT_OPEN_STREAM "Could not create file TowAreas.txt" when the table cannot be
//     created; a tow surface TetGen refuses (open, not a manifold, ...) throws the wrapper's error with
//     "Tow <file>: " in front of its message. The failures of the fit and of the writers pass through;
//     "TowAreas.txt" keeps the blocks of the tows finished before a failure.
//   create_tow_volume_meshes(tows, params, fills)
//     The same, with each tow's volume fill and path-fit fill taken from the pool fills (see
//     detail::submit_tow_fills) instead of run there; null: as above.
//
//   create_textile_mesh(baseName, towFiles, params) -> the joined mesh (quadratic, partitioned)
//     Tow surfaces (create_tow_surface_meshes), matrix volume (create_matrix_mesh), tow volumes
//     (create_tow_volume_meshes), all moved into one mesh (matrix first, domain 0; tow i domain i + 1);
//     node tolerance 1e-13 (left in force) and duplicate nodes merged, so the mesh is conforming; the
//     tow geometry released. With writeIntermediateFiles the external faces go to "<baseName>_Boundary"
//     (legacy VTK, no extension). Prints "Finished making linear textile mesh.", writes the set
//     "<baseName>_Linear" (write_textile_trel_files), makes the mesh quadratic, writes
//     "<baseName>_Quadratic", prints "Finished making quadratic textile mesh.", partitions it
//     (numPartitionsX x Y x Z) and writes "<baseName>", prints "Finished partitioning textile mesh.".
//     The TetGen fills (matrix, every tow and every tow's path fit) run side by side in a pool
//     (detail::TetFillPool, one child per processor at most): the tows' are submitted after the tow
//     surfaces, the matrix's when its surface is ready; each result is taken where the stage needs it,
//     so outputs and progress lines are those of fills run one after another.
//     Before anything is read or written: throws ERR_PARAMETER_INVALID_VALUE for an empty file list or
//     a partition count below 1, then removes the meta files of every set the run will write
//     (textile_set_meta_files), so that a failed run leaves no earlier set that looks like its result;
//     something other than a file in the place of one (a directory) throws ERR_COULDNT_OPEN_STREAM
//     naming it. Every stage's failure passes through (the sets finished before it stay).
//
//   textile_set_meta_files(baseName, towFiles, params) -> the ".trelx" names of those sets: per tow
//     "<tow>.trelx" (writeTowTRELFiles) and "<tow>_Quadratic.trelx" (writeQuadraticTowTRELFiles; plain
//     "<tow>.trelx" when only the quadratic set is written), then "<baseName>_Linear.trelx",
//     "<baseName>_Quadratic.trelx" and "<baseName>.trelx".
//
//   textile_run_parameters() -> the settings of the run: fiberVolumeFraction 0.7, outOfPlaneDirection 1,
//     unitCellThickness 0.001, thicknessGapFraction 0.1, towShrinkFraction 0.03, maxTetVolume 5e-6,
//     minDihedralAngle 14, maxRadiusEdgeRatio 1.2, elementsThroughThickness 10, one partition along
//     each axis, all five output flags set.
//
//   run_textile_mesh()
//     The program's run: the ".qyv" files of the working directory (extension compared without regard
//     to case, natural order of the names) through create_textile_mesh with textile_run_parameters()
//     and the base name "TextileMesh"; the mesh is then released. Fails up front, before any file is
//     written: ERR_PARAMETER_INVALID_VALUE "No .qyv tow files were found in the directory <dir>." and
//     ERR_COULDNT_OPEN_STREAM "The output directory <dir> cannot be written (<reason>)." (<dir> the
//     absolute path of the working directory).
#pragma once

#include <array>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <string>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

#include "common/utility/orvikexception.h"
#include "source/algorithms/meshcreation.h"
#include "source/algorithms/meshcreationtextile.h"
#include "source/algorithms/meshcreationtextile_matrix.h"
#include "source/algorithms/meshcreationtextile_towdata.h"
#include "source/algorithms/meshio.h"
#include "source/algorithms/meshiodistributed_partition.h"
#include "source/algorithms/meshmanipulation.h"
#include "source/algorithms/meshsearch.h"
#include "source/algorithms/textilemeshparameters.h"
#include "source/misc/fileutils.h"
#include "source/misc/stagetimer.h"
#include "source/misc/surfpolygeom.h"
#include "source/topology/elementdomains.h"
#include "source/topology/mesh.h"
#include "source/topology/nodetopology.h"

namespace OrvikMesh {

namespace detail {

// The fills of every tow, started in a pool before their turn: the tow's volume fill and the coarse
// fill of its path fit, per tow in tow order.
struct TowFills {
    TetFillPool* pool = nullptr;
    std::vector<std::array<TetFillPool::Ticket, 2>> tickets;
};

// Submits the two fills of every tow to the pool, to be taken in the order of the tow stage after a
// fill of order 0 (the matrix): tow i's volume fill has order 1 + 2i, its path fit's 2 + 2i. The
// surfaces keep their numbering until their fills are taken.
inline TowFills submit_tow_fills(TetFillPool& pool, std::vector<SurfPolyGeom>& tows,
                                 const TextileMeshParameters& params) {
    TowFills fills;
    fills.pool = &pool;
    const FillSettings volumeSettings{params.maxTetVolume, params.minDihedralAngle, params.maxRadiusEdgeRatio,
                                      -1};
    const FillSettings coarseSettings{-1.0, 1.0, 10.0, 10};
    for (std::size_t i = 0; i < tows.size(); ++i) {
        auto& surface = tows[i].get_mesh();
        const auto input = [&surface] { return surface_tet_input_keeping_numbers(surface); };
        fills.tickets.push_back(
            {pool.submit(input, volumeSettings, 1 + 2 * i), pool.submit(input, coarseSettings, 2 + 2 * i)});
    }
    return fills;
}

} // namespace detail

inline std::vector<FMMesh> create_tow_volume_meshes(std::vector<SurfPolyGeom>& tows,
                                                    TextileMeshParameters& params,
                                                    const detail::TowFills* fills) {
    std::cout << "Writing tow cross section area to: TowAreas.txt" << std::endl;
    std::ofstream towAreaOutput("TowAreas.txt", std::ios::out | std::ios::trunc);
    if (!towAreaOutput) {
        ORVIK_THROW(ERR_COULDNT_OPEN_STREAM, "Could not create file TowAreas.txt");
    }
    std::vector<FMMesh> towMeshes;
    towMeshes.reserve(tows.size());
    for (std::size_t i = 0; i < tows.size(); ++i) {
        mark_stage("tow volumes");
        SurfPolyGeom& tow = tows[i];
        std::cout << "Processing tow file: " << tow.get_file_name() << std::endl;
        std::cout << "  Creating volume mesh for the tow." << std::endl;
        FMMesh& towMesh = towMeshes.emplace_back();
        try {
            if (fills != nullptr) {
                tow.get_mesh().renumber();
                detail::absorb_fill(towMesh, fills->pool->take(fills->tickets[i][0]));
            } else {
                tetrahedralize_surface_mesh(towMesh, tow.get_mesh(), params.maxTetVolume,
                                            params.minDihedralAngle, params.maxRadiusEdgeRatio, -1);
            }
        } catch (const OrvikException& e) {
            ORVIK_THROW(e.get_code(), "Tow " + tow.get_file_name() + ": " + e.what());
        }

        std::cout << "  Determining a fit for the tow path and local fiber volume fraction." << std::endl;
        std::function<detail::TetOutput()> coarseFill;
        if (fills != nullptr) {
            coarseFill = [fills, i] { return fills->pool->take(fills->tickets[i][1]); };
        }
        const OrvikMath::SpatialFit spatialFit =
            calculate_spatial_fit(tow, params.fiberVolumeFraction, towAreaOutput, coarseFill);

        std::cout << "  Assigning orientation and fiber volume fraction data." << std::endl;
        assign_orientation_and_fiber_data(towMesh, spatialFit);
        set_domain_of_all_elements(towMesh, static_cast<std::uint16_t>(i + 1));

        const std::string baseName = get_file_base_name(tow.get_file_name());
        mark_stage("tow writes");
        if (params.writeVolumeVTK) {
            std::cout << "  Writing tow mesh to a VTK file." << std::endl;
            write_VTK_mesh_file(towMesh, baseName + ".vtk", true, true);
        }
        if (params.writeTowTRELFiles) {
            std::cout << "  Writing tow mesh to a TREL file." << std::endl;
            write_textile_trel_files(towMesh, baseName);
        }
        if (params.writeQuadraticTowTRELFiles) {
            std::cout << "  Writing tow mesh to a TREL file." << std::endl;
            FMMesh quadraticMesh;
            quadraticMesh.append_mesh(towMesh);
            make_mesh_quadratic(quadraticMesh);
            write_textile_trel_files(quadraticMesh,
                                     params.writeTowTRELFiles ? baseName + "_Quadratic" : baseName);
        }
        std::cout << std::endl;
    }
    towAreaOutput.close();
    if (!towAreaOutput) {
        ORVIK_THROW(ERR_GENERAL, "Could not write file TowAreas.txt");
    }
    return towMeshes;
}

inline std::vector<FMMesh> create_tow_volume_meshes(std::vector<SurfPolyGeom>& tows,
                                                    TextileMeshParameters& params) {
    return create_tow_volume_meshes(tows, params, nullptr);
}

// The meta files (".trelx") of the native file sets a run writes: per tow (in the working directory,
// named by the tow file's name without folder and extension) the linear and quadratic sets its flags
// ask for, then "<baseName>_Linear", "<baseName>_Quadratic" and "<baseName>".
inline std::vector<std::string> textile_set_meta_files(const std::string& baseName,
                                                       const std::vector<std::string>& towFiles,
                                                       const TextileMeshParameters& params) {
    std::vector<std::string> metaFiles;
    for (const std::string& towFile : towFiles) {
        const std::string towBase = get_file_base_name(towFile);
        if (params.writeTowTRELFiles) {
            metaFiles.push_back(towBase + ".trelx");
        }
        if (params.writeQuadraticTowTRELFiles) {
            metaFiles.push_back(towBase + (params.writeTowTRELFiles ? "_Quadratic" : "") + ".trelx");
        }
    }
    for (const char* suffix : {"_Linear", "_Quadratic", ""}) {
        metaFiles.push_back(baseName + suffix + ".trelx");
    }
    return metaFiles;
}

// Removes the meta files of the sets the run is about to write, so that a run that fails half-way
// leaves no set of an earlier run that could be read back as its own result. Throws
// ERR_COULDNT_OPEN_STREAM naming the path when one cannot be removed or something other than a file
// (a directory) stands in its place.
inline void remove_stale_textile_sets(const std::vector<std::string>& metaFiles) {
    namespace fs = std::filesystem;
    for (const std::string& metaFile : metaFiles) {
        std::error_code error;
        const fs::file_status status = fs::symlink_status(metaFile, error);
        if (!fs::exists(status)) {
            continue;
        }
        if (!fs::is_regular_file(status) && !fs::is_symlink(status)) {
            ORVIK_THROW(ERR_COULDNT_OPEN_STREAM,
                        "The meta file " + fs::absolute(metaFile, error).string() +
                            " of a file set this run writes cannot be written: " +
                            (fs::is_directory(status) ? "a directory" : "something other than a file") +
                            " has that name.");
        }
        if (!fs::remove(metaFile, error) && error) {
            ORVIK_THROW(ERR_COULDNT_OPEN_STREAM, "Could not remove the meta file " + metaFile +
                                                     " of an earlier run (" + error.message() + ").");
        }
    }
}

inline FMMesh create_textile_mesh(const std::string& baseName, std::vector<std::string> towFiles,
                                  TextileMeshParameters& params) {
    if (towFiles.empty()) {
        ORVIK_THROW(ERR_PARAMETER_INVALID_VALUE, "No tow files were given.");
    }
    if (params.numPartitionsX < 1 || params.numPartitionsY < 1 || params.numPartitionsZ < 1) {
        ORVIK_THROW(ERR_PARAMETER_INVALID_VALUE, "Every partition count must be at least 1.");
    }
    remove_stale_textile_sets(textile_set_meta_files(baseName, towFiles, params));
    mark_stage("tow surfaces");
    std::vector<SurfPolyGeom> towSurfaces = create_tow_surface_meshes(std::move(towFiles), params);

    // The TetGen fills do not depend on each other: the tows' start now and run beside the matrix
    // stage and each other, at most one child per processor; every result is taken where the stages
    // took it one after another, so the outputs and the progress lines do not change.
    detail::TetFillPool fills;
    const detail::TowFills towFills = detail::submit_tow_fills(fills, towSurfaces, params);

    FMMesh matrixVolumeMesh;
    create_matrix_mesh(matrixVolumeMesh, towSurfaces, params, &fills);
    FMMesh textileMeshResult;
    textileMeshResult.absorb_mesh(matrixVolumeMesh);

    std::vector<FMMesh> towVolumeMeshes = create_tow_volume_meshes(towSurfaces, params, &towFills);
    mark_stage("merge");
    for (FMMesh& towMesh : towVolumeMeshes) {
        textileMeshResult.absorb_mesh(towMesh);
    }
    towVolumeMeshes.clear();

    NodeTopology::set_tolerance(1e-13);
    merge_duplicate_nodes(textileMeshResult);
    towSurfaces.clear();

    if (params.writeIntermediateFiles) {
        mark_stage("boundary write");
        StandardMesh boundaryMesh;
        detail::create_external_face_mesh(boundaryMesh, textileMeshResult);
        write_VTK_mesh_file(boundaryMesh, baseName + "_Boundary", false, false);
    }

    std::cout << "Finished making linear textile mesh." << std::endl;
    mark_stage("write linear");
    write_textile_trel_files(textileMeshResult, baseName + "_Linear");

    mark_stage("quadratic conversion");
    make_mesh_quadratic(textileMeshResult);
    mark_stage("write quadratic");
    write_textile_trel_files(textileMeshResult, baseName + "_Quadratic");
    std::cout << "Finished making quadratic textile mesh." << std::endl;

    mark_stage("partitioning");
    partition_geometric(textileMeshResult, static_cast<std::uint32_t>(params.numPartitionsX),
                        static_cast<std::uint32_t>(params.numPartitionsY),
                        static_cast<std::uint32_t>(params.numPartitionsZ));
    mark_stage("write partitioned");
    write_textile_trel_files(textileMeshResult, baseName);
    std::cout << "Finished partitioning textile mesh." << std::endl;
    mark_stage(nullptr);
    return textileMeshResult;
}

inline TextileMeshParameters textile_run_parameters() {
    TextileMeshParameters params;
    params.fiberVolumeFraction = 0.7;
    params.outOfPlaneDirection = 1;
    params.unitCellThickness = 0.001;
    params.thicknessGapFraction = 0.1;
    params.towShrinkFraction = 0.03;
    params.maxTetVolume = 5e-6;
    params.minDihedralAngle = 14.0;
    params.maxRadiusEdgeRatio = 1.2;
    params.elementsThroughThickness = 10;
    params.numPartitionsX = 1;
    params.numPartitionsY = 1;
    params.numPartitionsZ = 1;
    params.writeIntermediateFiles = true;
    params.writeSurfaceVTK = true;
    params.writeVolumeVTK = true;
    params.writeTowTRELFiles = true;
    params.writeQuadraticTowTRELFiles = true;
    return params;
}

namespace detail {

// Throws unless a file can be created in the directory: creates and removes a probe file of a name
// no run writes.
inline void check_directory_writable(const std::filesystem::path& directory) {
    const std::string probe = (directory / ".orvik_textile_write_probe").string();
    const int fd = ::open(probe.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (fd < 0) {
        const int error = errno;
        ORVIK_THROW(ERR_COULDNT_OPEN_STREAM, "The output directory " + directory.string() +
                                                 " cannot be written (" + std::strerror(error) + ").");
    }
    ::close(fd);
    ::unlink(probe.c_str());
}

} // namespace detail

inline void run_textile_mesh() {
    TextileMeshParameters params = textile_run_parameters();
    const std::filesystem::path directory = std::filesystem::current_path();
    std::vector<std::string> towFiles = get_files_with_extension(".", ".qyv", false);
    if (towFiles.empty()) {
        ORVIK_THROW(ERR_PARAMETER_INVALID_VALUE,
                    "No .qyv tow files were found in the directory " + directory.string() + ".");
    }
    detail::check_directory_writable(directory);
    create_textile_mesh("TextileMesh", towFiles, params);
}

} // namespace OrvikMesh
