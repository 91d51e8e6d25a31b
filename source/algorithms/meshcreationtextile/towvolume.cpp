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
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <type_traits>
#include <vector>

#include "common/platform/orderedwork.h"
#include "common/platform/platform.h"
#include "common/utility/orvikexception.h"
#include "source/algorithms/internal/meshcreation.h"
#include "source/algorithms/meshcreationtextile/internal/towvolume.h"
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
    if (surface.numbered_in_list_order()) {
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

namespace {

// One tow's turn in the stage: its progress lines and how far they go when a step fails, and what its
// finishing step (on the work's threads) and its commit report back, read once the turn is taken.
struct TowTurn {
    std::string lines;
    std::size_t volumeLinesEnd = 0; // the length of the lines through the volume step
    std::size_t fitLinesEnd = 0;    // the length of the lines through the fit
    bool volumeFailed = false;      // set by the finishing step: the volume was never made
    bool blockFailed = false;       // set by the commit: the table block could not be written
    std::exception_ptr finishFailure;
    detail::StagedTowFiles staged; // the tow's files written ahead by the finishing step
};

// The tow volume stage between its tows. This thread takes each tow's fills and fits its path; the
// work's threads take a pooled volume fill into the tow's mesh, run the orientation pass and, when the
// gate has a staging folder, write the tow's files into it (one tow's files at a time, so that no two
// quadratic copies are made at once), and append the tow's table block and write or move its files into
// place (once the gate is open), beside the next tows' work. Per tow, what its work printed waits until its
// turn is done; then the lines follow in the order of the tows done one after the other. A failure there ends
// the stage at that tow as in that order: a failed volume step prints the tow's lines up to that step and
// leaves out the tow's block; a failed orientation pass or write keeps the block; no later tow's block or
// file follows.
class TowVolumeStage {
public:
    TowVolumeStage(std::vector<SurfPolyGeom>& tows, const TextileMeshParameters& params,
                   const detail::TowFills* fills, std::ostream& progress, detail::TowWriteGate& writes)
        : m_tows(tows), m_params(params), m_fills(fills), m_progress(progress), m_writes(writes),
          m_turns(tows.size()), m_work(2) {
        m_meshes.reserve(tows.size()); // the meshes stay in place while their files are written
        m_work.hold_commits([&writes] { return writes.wait(); });
    }

    // Computes tow i (volume, fit) and queues its finishing step and commit. On a failure, prints the
    // turns before it and the tow's lines up to the failed step, then rethrows it. False when the gate
    // was closed meanwhile: the stage ends, writing nothing.
    bool compute_tow(std::size_t i);

    // Prints the turns before `end`, waiting for their commits; rethrows the first failure among them
    // after printing that tow's lines up to its failed step. False when the gate was closed.
    bool hand_out(std::size_t end);

    std::vector<FMMesh> take_meshes() { return std::move(m_meshes); }

private:
    std::shared_ptr<PendingVolume> start_volume(SurfPolyGeom& tow, FMMesh& towMesh, std::size_t i);
    OrvikMath::SpatialFit fit_path(std::size_t i, FMMesh& towMesh, PendingVolume* pending,
                                   std::ostream& tableBlock, bool& volumeFailed);
    void queue_finish(std::size_t i, FMMesh& towMesh, std::shared_ptr<PendingVolume> pending,
                      OrvikMath::SpatialFit fit, std::string tableBlock);

    std::vector<SurfPolyGeom>& m_tows;
    const TextileMeshParameters& m_params;
    const detail::TowFills* m_fills;
    std::ostream& m_progress;
    detail::TowWriteGate& m_writes;
    std::mutex m_staging; // held while a tow's files are written ahead
    std::vector<FMMesh> m_meshes;
    std::vector<TowTurn> m_turns; // one per tow, never moved: the work's steps write into them
    std::size_t m_handedOut = 0;
    NodeToleranceReaders m_toleranceReaders; // the steps read the node tolerance: it stays as it is
    OrvikPlatform::OrderedWork m_work;       // last: its queued steps finish before what they use goes
};

bool TowVolumeStage::compute_tow(std::size_t i) {
    std::ostringstream lines;
    TowTurn& turn = m_turns[i];
    bool volumeFailed = false;
    try {
        SurfPolyGeom& tow = m_tows[i];
        lines << "Processing tow file: " << tow.get_file_name() << std::endl;
        lines << "  Creating volume mesh for the tow." << std::endl;
        turn.volumeLinesEnd = lines.str().size();
        FMMesh& towMesh = m_meshes.emplace_back();
        std::shared_ptr<PendingVolume> pending = start_volume(tow, towMesh, i);
        lines << "  Determining a fit for the tow path and local fiber volume fraction." << std::endl;
        std::ostringstream tableBlock; // the tow's block of the table, appended when it is committed
        OrvikMath::SpatialFit fit = fit_path(i, towMesh, pending.get(), tableBlock, volumeFailed);
        turn.fitLinesEnd = lines.str().size();
        lines << "  Assigning orientation and fiber volume fraction data." << std::endl;
        queue_finish(i, towMesh, std::move(pending), std::move(fit), tableBlock.str());
    } catch (...) {
        const std::exception_ptr failure = std::current_exception();
        mark_stage("tow writes");
        if (!hand_out(i)) {
            return false;
        }
        m_progress << (volumeFailed ? lines.str().substr(0, turn.volumeLinesEnd) : lines.str()) << std::flush;
        std::rethrow_exception(failure);
    }
    turn.lines = lines.str();
    return true;
}

// The tow's volume: a pooled fill taken (to be taken into the mesh by the finishing step), or without
// a pool filled here. The fill's failure names the tow.
std::shared_ptr<PendingVolume> TowVolumeStage::start_volume(SurfPolyGeom& tow, FMMesh& towMesh,
                                                            std::size_t i) {
    try {
        if (m_fills != nullptr) {
            renumber_unless_numbered(tow.get_mesh());
            return std::make_shared<PendingVolume>(m_fills->pool->take(m_fills->tickets[i][0]));
        }
        tetrahedralize_surface_mesh(towMesh, tow.get_mesh(), m_params.maxTetVolume, m_params.minDihedralAngle,
                                    m_params.maxRadiusEdgeRatio, -1);
        for (auto& element : towMesh.get_elements()) {
            element->allocate_orientations(false);
        }
        return nullptr;
    } catch (const OrvikException& e) {
        throw_naming_tow(e, tow.get_file_name());
    }
}

// The tow's path fit, its table block written to `tableBlock`. The path fit's coarse fill fails with the
// tow named, as the volume fill does. When the fit fails, the pending volume is taken into the mesh
// first, whose failure comes first (volumeFailed set).
OrvikMath::SpatialFit TowVolumeStage::fit_path(std::size_t i, FMMesh& towMesh, PendingVolume* pending,
                                               std::ostream& tableBlock, bool& volumeFailed) {
    SurfPolyGeom& tow = m_tows[i];
    std::function<detail::TetOutput()> coarseFill;
    if (m_fills != nullptr) {
        coarseFill = [fills = m_fills, i, &tow]() -> detail::TetOutput {
            try {
                return fills->pool->take(fills->tickets[i][1]);
            } catch (const OrvikException& e) {
                ORVIK_THROW(e.get_code(), "Tow " + tow.get_file_name() + ": " + e.what(), .file = kRunFile,
                            .line = kPathFitFillLine);
            }
        };
    }
    try {
        return calculate_spatial_fit(tow, m_params.fiberVolumeFraction, tableBlock, coarseFill);
    } catch (...) {
        if (pending != nullptr) {
            try {
                take_pending_volume(towMesh, *pending, tow.get_file_name());
            } catch (...) {
                volumeFailed = true;
                throw;
            }
        }
        throw;
    }
}

// Queues the tow's finishing step, on the work's thread beside the next tow's fill and fit (a pooled
// fill taken into the mesh, then the orientations and tow values; the pass frees the fit when done:
// kept with the turn until the stage takes it, the fits raised the large cell's peak by a few
// percent; then, unless the gate was closed, the tow's files written into the gate's staging folder),
// and its commit (the table block, kept unless the volume was never made, then the tow's files, moved
// into place or written, unless the finishing step failed, whose failure the commit throws).
void TowVolumeStage::queue_finish(std::size_t i, FMMesh& towMesh, std::shared_ptr<PendingVolume> pending,
                                  OrvikMath::SpatialFit fit, std::string tableBlock) {
    TowTurn& turn = m_turns[i];
    const std::string& towFile = m_tows[i].get_file_name();
    m_work.push(
        [&towMesh, pending = std::move(pending), towFile, &turn, fit = std::optional(std::move(fit)),
         domain = static_cast<std::uint16_t>(i + 1), &writes = m_writes, &params = m_params,
         &staging = m_staging](std::ostream&) mutable {
            try {
                if (pending != nullptr) {
                    try {
                        take_pending_volume(towMesh, *pending, towFile);
                    } catch (...) {
                        turn.volumeFailed = true;
                        throw;
                    }
                    pending.reset();
                }
                assign_orientation_and_fiber_data(towMesh, *fit);
                fit.reset();
                set_domain_of_all_elements(towMesh, domain);
            } catch (...) {
                turn.finishFailure = std::current_exception();
                return;
            }
            if (const std::string* folder = writes.staging_folder(); folder != nullptr && !writes.closed()) {
                const std::lock_guard<std::mutex> lock(staging);
                turn.staged = detail::stage_tow_files(towMesh, get_file_base_name(towFile), params, *folder);
            }
        },
        [&towMesh, &writes = m_writes, &params = m_params, baseName = get_file_base_name(towFile),
         block = std::move(tableBlock), &turn, towFile](std::ostream& printed) {
            if (!turn.volumeFailed) {
                writes.table() << block << std::flush;
                if (!writes.table()) {
                    turn.blockFailed = true;
                    ORVIK_THROW(ERR_GENERAL,
                                "Could not write the cross-section table block of tow " + towFile + ".");
                }
            }
            if (turn.finishFailure) {
                std::rethrow_exception(turn.finishFailure);
            }
            detail::commit_tow_files(towMesh, baseName, params, turn.staged, printed);
        });
}

bool TowVolumeStage::hand_out(std::size_t end) {
    if (!m_writes.wait()) {
        return false;
    }
    for (; m_handedOut < end; ++m_handedOut) {
        const TowTurn& turn = m_turns[m_handedOut];
        std::ostringstream written;
        try {
            if (!m_work.take_next(written)) {
                return false;
            }
        } catch (...) {
            if (turn.volumeFailed) {
                m_progress << turn.lines.substr(0, turn.volumeLinesEnd) << std::flush;
            } else if (turn.blockFailed) {
                m_progress << turn.lines.substr(0, turn.fitLinesEnd) << std::flush;
            } else {
                m_progress << turn.lines << written.str() << std::flush;
            }
            throw;
        }
        m_progress << turn.lines << written.str() << std::flush;
    }
    return true;
}

} // namespace

namespace {

// The stage with its writes held by the gate `writes`.
std::vector<FMMesh> run_tow_volume_stage(std::vector<SurfPolyGeom>& tows, TextileMeshParameters& params,
                                         const detail::TowFills* fills, std::ostream& progress,
                                         detail::TowWriteGate& writes) {
    progress << "Writing tow cross section area to: TowAreas.txt" << std::endl;
    TowVolumeStage stage(tows, params, fills, progress, writes);
    for (std::size_t i = 0; i < tows.size(); ++i) {
        if (writes.closed()) {
            return {};
        }
        mark_stage("tow volumes");
        if (!stage.compute_tow(i)) {
            return {};
        }
    }
    mark_stage("tow writes");
    if (!stage.hand_out(tows.size())) {
        return {};
    }
    writes.close_table();
    return stage.take_meshes();
}

} // namespace

std::vector<FMMesh> detail::create_tow_volume_meshes(std::vector<SurfPolyGeom>& tows,
                                                     TextileMeshParameters& params, const TowFills* fills,
                                                     std::ostream& progress, TowWriteGate* writes) {
    if (writes != nullptr) {
        return run_tow_volume_stage(tows, params, fills, progress, *writes);
    }
    TowWriteGate openWrites;
    openWrites.open();
    return run_tow_volume_stage(tows, params, fills, progress, openWrites);
}

std::vector<FMMesh> create_tow_volume_meshes(std::vector<SurfPolyGeom>& tows, TextileMeshParameters& params) {
    return detail::create_tow_volume_meshes(tows, params, nullptr, std::cout);
}

} // namespace OrvikMesh
