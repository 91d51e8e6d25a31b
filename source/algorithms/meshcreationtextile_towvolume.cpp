// The tow volume stage of the textile pipeline (see meshcreationtextile_towvolume.h).
#include "source/algorithms/meshcreationtextile_towvolume.h"

#include <array>
#include <cstdint>
#include <fstream>
#include <functional>
#include <iostream>
#include <optional>
#include <string>
#include <type_traits>
#include <vector>

#include "common/utility/orvikexception.h"
#include "source/algorithms/meshcreation.h"
#include "source/algorithms/meshcreationtextile_towdata.h"
#include "source/algorithms/meshio.h"
#include "source/algorithms/meshmanipulation.h"
#include "source/misc/fileutils.h"
#include "source/misc/stagetimer.h"
#include "source/topology/elementdomains.h"

namespace OrvikMesh {

namespace {

// The file the failures of this stage name (it began in the run's file).
constexpr const char* kRunFile = "source/algorithms/meshcreationtextile_run";

} // namespace

static_assert(std::is_same_v<detail::TetFillPool::Ticket, std::size_t>);

namespace detail {

// Submits the two fills of every tow to the pool, to be taken in the order of the tow stage after a
// fill of order 0 (the matrix): tow i's volume fill has order 1 + 2i, its path fit's 2 + 2i. The
// surfaces keep their numbering until their fills are taken.
TowFills submit_tow_fills(TetFillPool& pool, std::vector<SurfPolyGeom>& tows,
                          const TextileMeshParameters& params) {
    TowFills fills;
    fills.pool = &pool;
    const FillSettings volumeSettings{params.maxTetVolume, params.minDihedralAngle, params.maxRadiusEdgeRatio,
                                      -1};
    // The path fit's fill only measures the tow's volume: a flat tetrahedron there adds nothing.
    const FillSettings coarseSettings{-1.0, 1.0, 10.0, 10, true};
    for (std::size_t i = 0; i < tows.size(); ++i) {
        auto& surface = tows[i].get_mesh();
        // Both fills take the same input: built once (a surface it fails on fails both as before).
        std::optional<TetInput> built;
        const auto volumeInput = [&] {
            built = surface_tet_input_keeping_numbers(surface);
            return *built;
        };
        const auto coarseInput = [&] { return built ? *built : surface_tet_input_keeping_numbers(surface); };
        const TetFillPool::Ticket volumeTicket = pool.submit(volumeInput, volumeSettings, 1 + 2 * i);
        fills.tickets.push_back({volumeTicket, pool.submit(coarseInput, coarseSettings, 2 + 2 * i)});
    }
    return fills;
}

} // namespace detail

std::vector<FMMesh> create_tow_volume_meshes(std::vector<SurfPolyGeom>& tows, TextileMeshParameters& params,
                                             const detail::TowFills* fills, std::ostream& progress) {
    progress << "Writing tow cross section area to: TowAreas.txt" << std::endl;
    std::ofstream towAreaOutput("TowAreas.txt", std::ios::out | std::ios::trunc);
    if (!towAreaOutput) {
        ORVIK_THROW(ERR_COULDNT_OPEN_STREAM, "Could not create file TowAreas.txt", .file = kRunFile);
    }
    std::vector<FMMesh> towMeshes;
    towMeshes.reserve(tows.size());
    for (std::size_t i = 0; i < tows.size(); ++i) {
        mark_stage("tow volumes");
        SurfPolyGeom& tow = tows[i];
        progress << "Processing tow file: " << tow.get_file_name() << std::endl;
        progress << "  Creating volume mesh for the tow." << std::endl;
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
            ORVIK_THROW(e.get_code(), "Tow " + tow.get_file_name() + ": " + e.what(), .file = kRunFile);
        }

        progress << "  Determining a fit for the tow path and local fiber volume fraction." << std::endl;
        std::function<detail::TetOutput()> coarseFill;
        if (fills != nullptr) {
            coarseFill = [fills, i] { return fills->pool->take(fills->tickets[i][1]); };
        }
        const OrvikMath::SpatialFit spatialFit =
            calculate_spatial_fit(tow, params.fiberVolumeFraction, towAreaOutput, coarseFill);

        progress << "  Assigning orientation and fiber volume fraction data." << std::endl;
        assign_orientation_and_fiber_data(towMesh, spatialFit);
        set_domain_of_all_elements(towMesh, static_cast<std::uint16_t>(i + 1));

        const std::string baseName = get_file_base_name(tow.get_file_name());
        mark_stage("tow writes");
        if (params.writeVolumeVTK) {
            progress << "  Writing tow mesh to a VTK file." << std::endl;
            write_VTK_mesh_file(towMesh, baseName + ".vtk", true, true);
        }
        if (params.writeTowTRELFiles) {
            progress << "  Writing tow mesh to a TREL file." << std::endl;
            write_textile_trel_files(towMesh, baseName);
        }
        if (params.writeQuadraticTowTRELFiles) {
            progress << "  Writing tow mesh to a TREL file." << std::endl;
            FMMesh quadraticMesh;
            quadraticMesh.append_mesh(towMesh);
            make_mesh_quadratic(quadraticMesh);
            write_textile_trel_files(quadraticMesh,
                                     params.writeTowTRELFiles ? baseName + "_Quadratic" : baseName);
        }
        progress << std::endl;
    }
    towAreaOutput.close();
    if (!towAreaOutput) {
        ORVIK_THROW(ERR_GENERAL, "Could not write file TowAreas.txt", .file = kRunFile);
    }
    return towMeshes;
}

std::vector<FMMesh> create_tow_volume_meshes(std::vector<SurfPolyGeom>& tows, TextileMeshParameters& params,
                                             const detail::TowFills* fills) {
    return create_tow_volume_meshes(tows, params, fills, std::cout);
}

std::vector<FMMesh> create_tow_volume_meshes(std::vector<SurfPolyGeom>& tows, TextileMeshParameters& params) {
    return create_tow_volume_meshes(tows, params, nullptr, std::cout);
}

} // namespace OrvikMesh
