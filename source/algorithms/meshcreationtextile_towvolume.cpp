// The tow volume stage of the textile pipeline (see meshcreationtextile_towvolume.h).
#include "source/algorithms/meshcreationtextile_towvolume.h"

#include <array>
#include <cstdint>
#include <exception>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <optional>
#include <sstream>
#include <string>
#include <type_traits>
#include <vector>

#include "common/utility/orvikexception.h"
#include "source/algorithms/meshcreation.h"
#include "source/algorithms/meshcreationtextile_towdata.h"
#include "source/algorithms/meshcreationtextile_towwrites.h"
#include "source/algorithms/meshio.h"
#include "source/algorithms/meshmanipulation.h"
#include "source/misc/fileutils.h"
#include "source/misc/stagetimer.h"
#include "source/topology/elementdomains.h"

namespace OrvikMesh {

namespace {

// The file the failures of this stage name (it began in the run's file).
constexpr const char* kRunFile = "source/algorithms/meshcreationtextile_run";

// renumber, writing no number when the nodes and elements are numbered 0, 1, 2, ... in list order
// already (number and local number), as a surface whose fills took its numbering is: the fill
// children may still share the surface's pages with this process, and a page written is copied.
void renumber_unless_numbered(StandardMesh& surface) {
    const auto numbered = [](const auto& list) {
        std::uint32_t counter = 0;
        for (const auto& item : list) {
            if (item->get_number() != counter || item->get_local_number() != counter) {
                return false;
            }
            ++counter;
        }
        return true;
    };
    if (numbered(surface.get_nodes()) && numbered(surface.get_elements())) {
        surface.clear_vectors();
    } else {
        surface.renumber();
    }
}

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
    towMeshes.reserve(tows.size()); // the meshes stay in place while their files are written
    // The tows' orientations and files are done beside the next tows' work. Per tow, what its work
    // printed and the table's length after its block wait until its files are done; then the lines
    // follow in the order of the tows done one after the other. A failed orientation pass or write
    // leaves the table as it was after that tow's block (the later tows' blocks are cut off again).
    detail::TowFileQueue files;
    std::vector<std::string> towLines;
    std::vector<std::streamoff> tableEnds;
    std::size_t handedOut = 0;
    const auto hand_out = [&](std::size_t end) {
        for (; handedOut < end; ++handedOut) {
            progress << towLines[handedOut] << std::flush;
            try {
                files.take_next(progress);
            } catch (...) {
                towAreaOutput.close();
                std::error_code ignored;
                std::filesystem::resize_file("TowAreas.txt",
                                             static_cast<std::uintmax_t>(tableEnds[handedOut]), ignored);
                throw;
            }
        }
    };
    for (std::size_t i = 0; i < tows.size(); ++i) {
        mark_stage("tow volumes");
        std::ostringstream lines;
        try {
            SurfPolyGeom& tow = tows[i];
            lines << "Processing tow file: " << tow.get_file_name() << std::endl;
            lines << "  Creating volume mesh for the tow." << std::endl;
            FMMesh& towMesh = towMeshes.emplace_back();
            try {
                if (fills != nullptr) {
                    renumber_unless_numbered(tow.get_mesh());
                    detail::absorb_fill(towMesh, fills->pool->take(fills->tickets[i][0]));
                } else {
                    tetrahedralize_surface_mesh(towMesh, tow.get_mesh(), params.maxTetVolume,
                                                params.minDihedralAngle, params.maxRadiusEdgeRatio, -1);
                }
            } catch (const OrvikException& e) {
                ORVIK_THROW(e.get_code(), "Tow " + tow.get_file_name() + ": " + e.what(), .file = kRunFile);
            }

            lines << "  Determining a fit for the tow path and local fiber volume fraction." << std::endl;
            // The path fit's coarse fill fails with the tow named, as the volume fill does.
            std::function<detail::TetOutput()> coarseFill;
            if (fills != nullptr) {
                coarseFill = [fills, i, &tow]() -> detail::TetOutput {
                    try {
                        return fills->pool->take(fills->tickets[i][1]);
                    } catch (const OrvikException& e) {
                        ORVIK_THROW(e.get_code(), "Tow " + tow.get_file_name() + ": " + e.what(),
                                    .file = kRunFile);
                    }
                };
            }
            OrvikMath::SpatialFit spatialFit =
                calculate_spatial_fit(tow, params.fiberVolumeFraction, towAreaOutput, coarseFill);

            lines << "  Assigning orientation and fiber volume fraction data." << std::endl;
            // The orientations and tow values are computed on the file queue's thread, before the
            // tow's writes and beside the next tow's fill and fit; a failure there ends the stage at
            // this tow as a failed write does. The orientation vectors are allocated here: memory
            // taken on another thread stays with that thread's heap when the quadratic conversion
            // frees the vectors, where this thread's later allocations could not use it again.
            for (auto& element : towMesh.get_elements()) {
                element->allocate_orientations(false);
            }
            // The pass frees the fit when done: kept with the turn until the stage takes it, the fits
            // raised the large cell's peak by a few percent.
            files.push(towMesh, get_file_base_name(tow.get_file_name()), params,
                       [&towMesh, fit = std::optional<OrvikMath::SpatialFit>(std::move(spatialFit)),
                        domain = static_cast<std::uint16_t>(i + 1)]() mutable {
                           assign_orientation_and_fiber_data(towMesh, *fit);
                           fit.reset();
                           set_domain_of_all_elements(towMesh, domain);
                       });
        } catch (...) {
            const std::exception_ptr failure = std::current_exception();
            mark_stage("tow writes");
            hand_out(i);
            progress << lines.str() << std::flush;
            std::rethrow_exception(failure);
        }
        towLines.push_back(lines.str());
        tableEnds.push_back(towAreaOutput.tellp());
    }
    mark_stage("tow writes");
    hand_out(tows.size());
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
