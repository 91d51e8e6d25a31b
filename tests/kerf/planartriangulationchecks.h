// The planar graphs of the in-plane triangulation's table test (planartriangulation_test.cpp) and the
// checks of a triangulated graph, which decide with CGAL's predicates; those are compiled apart, in
// planartriangulation_checks_test.cpp (CGAL's kernel is slow to compile).
#pragma once

#include "kerf/isct/planartriangulation.h"

#include <utility>
#include <vector>

namespace PlanarTriangulationTest {

enum class Outcome { Triangulated, PointAdded, PointMergedOrLost };

struct Graph {
    const char* name;
    std::vector<std::pair<double, double>> points;
    std::vector<int> pointMarkers; // empty: all 1
    std::vector<std::pair<int, int>> segments;
    std::vector<int> segmentMarkers; // empty: all 1
    Outcome outcome;
    double area;                                    // of the domain, for a triangulated graph
    std::vector<std::vector<int>> expectedSegments; // the output chains, pieces in order: (a, b, marker)
};

// The checks of a triangulated graph, independent of the adapter's own walk (Google Test assertions).
void expectTriangulated(const Graph& graph, const OrvikKerf::TriangulateIO& in,
                        const OrvikKerf::TriangulateIO& out);

} // namespace PlanarTriangulationTest
