// Internals of the tow volume stage of the textile pipeline (namespace OrvikMesh::detail; bodies in
// meshcreationtextile/towvolume.cpp): the steps the stage's own source, the run and the tests call, apart
// from the stage's header meshcreationtextile/towvolume.h.
#pragma once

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

} // namespace detail

} // namespace OrvikMesh
