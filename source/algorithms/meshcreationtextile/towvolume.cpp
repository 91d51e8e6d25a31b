// The tow volume stage of the textile pipeline (see meshcreationtextile/towvolume.h).
#include "source/algorithms/meshcreationtextile/towvolume.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <exception>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <type_traits>
#include <vector>

#include "common/platform/platform.h"
#include "common/utility/orvikexception.h"
#include "source/algorithms/meshcreation.h"
#include "source/algorithms/meshcreationtextile/orderedwork.h"
#include "source/algorithms/meshcreationtextile/towdata.h"
#include "source/algorithms/meshcreationtextile/towwrites.h"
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

// The lines the messages of the stage's failures name, as they named them when the whole stage ran on
// one thread.
constexpr int kTowFillLine = 137;
constexpr int kPathFitFillLine = 148;

// The failure of a tow's volume fill, with the tow named.
[[noreturn]] void throw_naming_tow(const OrvikException& e, const std::string& towFile) {
    ORVIK_THROW(e.get_code(), "Tow " + towFile + ": " + e.what(), .file = kRunFile,
                .function = "create_tow_volume_meshes", .line = kTowFillLine);
}

// A tow's volume fill taken from the pool, waiting to be taken into the tow's mesh on the file queue's
// thread, with the elements' orientation vectors: allocated on the stage's thread (room for the four
// of a tetrahedron each), because the quadratic conversion frees them after the stage, and memory taken
// on another thread stays with that thread's heap, where this thread could not use it again.
struct PendingVolume {
    detail::TetOutput fill;
    std::vector<std::vector<Rotation>> orientations;

    explicit PendingVolume(detail::TetOutput taken)
        : fill(std::move(taken)), orientations(static_cast<std::size_t>(std::max(fill.numTetrahedra, 0))) {
        for (auto& vector : orientations) {
            vector.reserve(4);
        }
    }
};

// Takes the pending fill into the empty tow mesh (absorb_fill, its failure with the tow named) and
// hands its elements their orientation vectors, allocated as absorb_fill's elements' own would be.
void take_pending_volume(FMMesh& towMesh, PendingVolume& pending, const std::string& towFile) {
    try {
        detail::absorb_fill(towMesh, pending.fill);
    } catch (const OrvikException& e) {
        throw_naming_tow(e, towFile);
    }
    pending.fill = detail::TetOutput{};
    if (pending.orientations.size() == towMesh.get_num_elements()) {
        auto given = pending.orientations.begin();
        for (auto& element : towMesh.get_elements()) {
            element->get_orientations().swap(*given++);
        }
    }
    std::vector<std::vector<Rotation>>().swap(pending.orientations);
    for (auto& element : towMesh.get_elements()) {
        element->allocate_orientations(false);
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
                                             const detail::TowFills* fills, std::ostream& progress,
                                             detail::TowWriteGate& writes) {
    progress << "Writing tow cross section area to: TowAreas.txt" << std::endl;
    std::vector<FMMesh> towMeshes;
    towMeshes.reserve(tows.size()); // the meshes stay in place while their files are written
    // This thread takes each tow's fills and fits its path; the file queue's threads take a pooled
    // volume fill into the tow's mesh and run the orientation pass (one thread), and append the tow's
    // table block and write its files (the other, once the gate is open), beside the next tows' work.
    // Per tow, what its work printed waits until its turn is done; then the lines follow in the order
    // of the tows done one after the other. A failure there ends the stage at that tow as in that
    // order: a failed volume step prints the tow's lines up to that step and leaves out the tow's
    // block; a failed orientation pass or write keeps the block; no later tow's block or file follows.
    // Two threads: a tow's finishing step (compute) beside an earlier tow's table block and files
    // (commit, in tow order, once the gate is open).
    detail::OrderedWork files(2);
    files.hold_commits([&writes] { return writes.wait(); });
    std::vector<std::string> towLines;
    std::vector<std::size_t> volumeLinesEnds; // the length of a tow's lines through its volume step
    // Set by a tow's finishing step, read by its commit and once take_next has taken the tow.
    const std::unique_ptr<bool[]> volumeFailed(new bool[tows.size()]());
    std::vector<std::exception_ptr> finishFailures(tows.size()); // a tow's finishing step's failure
    // Set by a tow's commit when its table block could not be written (the fit's failure, as it was
    // when the fit wrote the block itself).
    const std::unique_ptr<bool[]> blockFailed(new bool[tows.size()]());
    std::vector<std::size_t> fitLinesEnds; // the length of a tow's lines through its fit
    std::size_t handedOut = 0;
    // Prints the turns before `end`; false when the gate was closed (the stage ends, writing nothing).
    const auto hand_out = [&](std::size_t end) {
        if (!writes.wait()) {
            return false;
        }
        for (; handedOut < end; ++handedOut) {
            std::ostringstream written;
            try {
                if (!files.take_next(written)) {
                    return false;
                }
            } catch (...) {
                if (volumeFailed[handedOut]) {
                    progress << towLines[handedOut].substr(0, volumeLinesEnds[handedOut]) << std::flush;
                } else if (blockFailed[handedOut]) {
                    progress << towLines[handedOut].substr(0, fitLinesEnds[handedOut]) << std::flush;
                } else {
                    progress << towLines[handedOut] << written.str() << std::flush;
                }
                throw;
            }
            progress << towLines[handedOut] << written.str() << std::flush;
        }
        return true;
    };
    for (std::size_t i = 0; i < tows.size(); ++i) {
        if (writes.closed()) {
            return {};
        }
        mark_stage("tow volumes");
        std::ostringstream lines;
        std::size_t volumeLinesEnd = 0;
        std::size_t fitLinesEnd = 0;
        bool volumeFailedHere = false;
        try {
            SurfPolyGeom& tow = tows[i];
            lines << "Processing tow file: " << tow.get_file_name() << std::endl;
            lines << "  Creating volume mesh for the tow." << std::endl;
            volumeLinesEnd = lines.str().size();
            FMMesh& towMesh = towMeshes.emplace_back();
            std::shared_ptr<PendingVolume> pending; // a pooled fill, taken into the mesh by the queue
            try {
                if (fills != nullptr) {
                    renumber_unless_numbered(tow.get_mesh());
                    pending = std::make_shared<PendingVolume>(fills->pool->take(fills->tickets[i][0]));
                } else {
                    tetrahedralize_surface_mesh(towMesh, tow.get_mesh(), params.maxTetVolume,
                                                params.minDihedralAngle, params.maxRadiusEdgeRatio, -1);
                    for (auto& element : towMesh.get_elements()) {
                        element->allocate_orientations(false);
                    }
                }
            } catch (const OrvikException& e) {
                throw_naming_tow(e, tow.get_file_name());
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
                                    .file = kRunFile, .line = kPathFitFillLine);
                    }
                };
            }
            std::ostringstream tableBlock; // the tow's block of the table, appended when it is written
            std::optional<OrvikMath::SpatialFit> spatialFit;
            try {
                spatialFit.emplace(
                    calculate_spatial_fit(tow, params.fiberVolumeFraction, tableBlock, coarseFill));
            } catch (...) {
                // The fit ran before the volume fill was taken into the mesh, whose failure comes first.
                if (pending != nullptr) {
                    try {
                        take_pending_volume(towMesh, *pending, tow.get_file_name());
                    } catch (...) {
                        volumeFailedHere = true;
                        throw;
                    }
                }
                throw;
            }

            fitLinesEnd = lines.str().size();
            lines << "  Assigning orientation and fiber volume fraction data." << std::endl;
            // The tow's finishing step, on the queue's thread beside the next tow's fill and fit: a
            // pooled fill taken into the mesh, then the orientations and tow values. The pass frees the
            // fit when done: kept with the turn until the stage takes it, the fits raised the large
            // cell's peak by a few percent.
            // The finishing step's failure is taken by the commit, which keeps the tow's block unless
            // the volume was never made, and writes no file.
            files.push(
                [&towMesh, pending, towFile = tow.get_file_name(), failed = &volumeFailed[i],
                 failure = &finishFailures[i], fit = std::move(spatialFit),
                 domain = static_cast<std::uint16_t>(i + 1)](std::ostream&) mutable {
                    try {
                        if (pending != nullptr) {
                            try {
                                take_pending_volume(towMesh, *pending, towFile);
                            } catch (...) {
                                *failed = true;
                                throw;
                            }
                            pending.reset();
                        }
                        assign_orientation_and_fiber_data(towMesh, *fit);
                        fit.reset();
                        set_domain_of_all_elements(towMesh, domain);
                    } catch (...) {
                        *failure = std::current_exception();
                    }
                },
                [&towMesh, &writes, &params, baseName = get_file_base_name(tow.get_file_name()),
                 block = tableBlock.str(), failed = &volumeFailed[i], blockFailed = &blockFailed[i],
                 towFile = tow.get_file_name(), failure = &finishFailures[i]](std::ostream& printed) {
                    if (!*failed) {
                        writes.table() << block << std::flush;
                        if (!writes.table()) {
                            *blockFailed = true;
                            ORVIK_THROW(ERR_GENERAL, "Could not write the cross-section table block of tow " +
                                                         towFile + ".");
                        }
                    }
                    if (*failure) {
                        std::rethrow_exception(*failure);
                    }
                    detail::write_tow_files(towMesh, baseName, params, printed);
                });
        } catch (...) {
            const std::exception_ptr failure = std::current_exception();
            mark_stage("tow writes");
            if (!hand_out(i)) {
                return {};
            }
            progress << (volumeFailedHere ? lines.str().substr(0, volumeLinesEnd) : lines.str())
                     << std::flush;
            std::rethrow_exception(failure);
        }
        towLines.push_back(lines.str());
        volumeLinesEnds.push_back(volumeLinesEnd);
        fitLinesEnds.push_back(fitLinesEnd);
    }
    mark_stage("tow writes");
    if (!hand_out(tows.size())) {
        return {};
    }
    writes.close_table();
    return towMeshes;
}

std::vector<FMMesh> create_tow_volume_meshes(std::vector<SurfPolyGeom>& tows, TextileMeshParameters& params,
                                             const detail::TowFills* fills, std::ostream& progress) {
    detail::TowWriteGate writes;
    writes.open();
    return create_tow_volume_meshes(tows, params, fills, progress, writes);
}

std::vector<FMMesh> create_tow_volume_meshes(std::vector<SurfPolyGeom>& tows, TextileMeshParameters& params,
                                             const detail::TowFills* fills) {
    return create_tow_volume_meshes(tows, params, fills, std::cout);
}

std::vector<FMMesh> create_tow_volume_meshes(std::vector<SurfPolyGeom>& tows, TextileMeshParameters& params) {
    return create_tow_volume_meshes(tows, params, nullptr, std::cout);
}

} // namespace OrvikMesh
