// Internals of the tow volume stage of the textile pipeline (namespace OrvikMesh::detail; bodies in
// meshcreationtextile/towvolume.cpp): the steps the stage's own source, the run and the tests call, apart
// from the stage's header meshcreationtextile/towvolume.h.
#pragma once

#include <array>
#include <cstddef>
#include <iosfwd>
#include <vector>

#include "source/algorithms/meshcreationtextile/towvolume.h"

namespace OrvikMesh {

namespace detail {

class TetFillPool;
class TowWriteGate;

// The fills of every tow, started in a pool before their turn: the tow's volume fill and the coarse
// fill of its path fit, per tow in tow order.
struct TowFills {
    TetFillPool* pool = nullptr;
    std::vector<std::array<std::size_t, 2>> tickets; // TetFillPool tickets
};

// Submits the two fills of every tow to the pool, to be taken in the order of the tow stage after a
// fill of order 0 (the matrix): tow i's volume fill has order 1 + 2i, its path fit's 2 + 2i. The
// surfaces keep their numbering until their fills are taken.
TowFills submit_tow_fills(TetFillPool& pool, std::vector<SurfPolyGeom>& tows,
                          const TextileMeshParameters& params);

// The tow volume stage as the run calls it; as OrvikMesh::create_tow_volume_meshes(tows, params), and:
// with `fills` set, each tow's volume fill and path-fit fill are taken from the pool (submit_tow_fills)
// instead of run here (null: run here); the progress lines are written (and flushed) to `progress`
// instead of standard output; with `writes` set, the table and files are held back until the gate is
// opened (the run opens it once the matrix stage has succeeded): the stage computes its tows meanwhile
// and writes nothing in place; when the gate has a staging folder, each finished tow's files are written
// into it meanwhile (stage_tow_files, one tow at a time) and moved into place once the gate opens
// (commit_tow_files). Returns no mesh when `writes` is closed instead: the stage then ends, writing and
// printing nothing. Refuses: as create_tow_volume_meshes; the table's failure (kept by the gate) is the
// stage's first.
std::vector<FMMesh> create_tow_volume_meshes(std::vector<SurfPolyGeom>& tows, TextileMeshParameters& params,
                                             const TowFills* fills, std::ostream& progress,
                                             TowWriteGate* writes = nullptr);

} // namespace detail

} // namespace OrvikMesh
