// Helpers of the SurfPolyGeom tests (surfpolygeom_test.cpp, surfpolygeom_conditioning_test.cpp): exact
// exception texts, tow files written from text, the polygons of a tow.
#pragma once

#include "source/misc/surfpolygeom.h"

#include "support/scratchdir.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

namespace SurfPolyGeomTest {

using OrvikMesh::ElementTopology;
using OrvikMesh::GeomType;
using OrvikMesh::NodeTopology;
using OrvikMesh::OrvikErrorCode;
using OrvikMesh::OrvikException;
using OrvikMesh::SurfPolyGeom;
using Coord = std::vector<double>;

// f must throw OrvikException with exactly this text (line included).
template <class F>
testing::AssertionResult throws_exactly(F&& f, OrvikErrorCode code, const std::string& file,
                                        const std::string& className, const std::string& function, int line,
                                        const std::string& message) {
    // Building a second exception from the same arguments lets the comparison follow whatever
    // layout OrvikException gives what(), so callers pass only the parts.
    const OrvikException expected(code, file, className, function, line, message);
    try {
        f();
    } catch (const OrvikException& e) {
        if (e.get_code() != code || std::string(e.what()) != expected.what()) {
            return testing::AssertionFailure()
                   << "actual:   [" << e.what() << "]\nexpected: [" << expected.what() << "]";
        }
        return testing::AssertionSuccess();
    } catch (const std::exception& e) {
        // A foreign standard exception becomes a failed assertion carrying its text; a thrown type
        // outside std::exception still escapes to the caller.
        return testing::AssertionFailure() << "other exception: " << e.what();
    }
    return testing::AssertionFailure() << "nothing thrown";
}

// Seventeen significant digits identify a double uniquely, so a correctly rounding parser gets the
// same value back: 0.1 is written as 0.10000000000000001.
inline std::string full(double v) {
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%.17g", v);
    return buffer;
}

// The text of a tow file: nodes and polygons (0-based references), ids from firstId, and medial lines
// given as their three words.
struct TowText {
    int material = 1;
    std::vector<Coord> nodes;
    std::vector<std::vector<int>> polygons;
    // Words go out as given, so a medial line can hold text that is not a number, which the
    // double-typed nodes cannot.
    std::vector<std::vector<std::string>> medials;

    // The counts come from the list sizes and so agree with the lines written. firstId shifts only
    // the leading ids: with firstId 1 the box's first polygon line is "1 4 0 3 2 1", its
    // references still counting from 0. Every node and medial needs at least three entries, as the
    // indexing is unchecked.
    std::string text(int firstId = 1, const std::string& marker = "*Medials:") const {
        std::ostringstream out;
        out << "*Tow T *MaterialId " << material << "\n*Nodes " << nodes.size() << "\n";
        for (std::size_t k = 0; k < nodes.size(); ++k) {
            out << k + firstId << ' ' << full(nodes[k][0]) << ' ' << full(nodes[k][1]) << ' '
                << full(nodes[k][2]) << "\n";
        }
        out << "*Polygons " << polygons.size() << "\n";
        for (std::size_t j = 0; j < polygons.size(); ++j) {
            out << j + firstId << ' ' << polygons[j].size();
            for (int r : polygons[j]) {
                out << ' ' << r;
            }
            out << "\n";
        }
        out << marker << "\n" << medials.size() << "\n";
        for (std::size_t k = 0; k < medials.size(); ++k) {
            out << k + firstId << ' ' << medials[k][0] << ' ' << medials[k][1] << ' ' << medials[k][2]
                << "\n";
        }
        return out.str();
    }
};

inline std::vector<std::string> words(const Coord& p) {
    return {full(p[0]), full(p[1]), full(p[2])};
}

// A closed box [0,2] x [0,1] x [0,1] of six outward quadrilaterals, running along x.
inline TowText box_tow() {
    TowText t;
    // Nodes 0 to 3 go round the face z = 0 and 4 to 7 round z = 1 in the same order, so node k + 4
    // lies above node k.
    t.nodes = {{0, 0, 0}, {2, 0, 0}, {2, 1, 0}, {0, 1, 0}, {0, 0, 1}, {2, 0, 1}, {2, 1, 1}, {0, 1, 1}};
    // Node order sets the direction of the normal. The first polygon starts with edges (0,1,0) and
    // (2,0,0), whose cross product (0,0,-2) points down and out of the box.
    t.polygons = {{0, 3, 2, 1}, {4, 5, 6, 7}, {0, 1, 5, 4}, {1, 2, 6, 5}, {2, 3, 7, 6}, {3, 0, 4, 7}};
    t.medials = {words({0, 0.5, 0.5}), words({1, 0.5, 0.5}), words({2, 0.5, 0.5})};
    return t;
}

// An exception from the reader passes straight through, so this call can be wrapped in
// throws_exactly.
inline SurfPolyGeom read_text(const std::string& text, const std::string& name = "T.qyv") {
    SurfPolyGeom tow;
    std::istringstream in(text);
    tow.read_qyv_stream(in, name);
    return tow;
}

// Coordinates are copied in connectivity order, so the result does not depend on the tow's
// lifetime and still shows each polygon's orientation.
inline std::vector<std::vector<Coord>> polygon_coords(const SurfPolyGeom& tow) {
    std::vector<std::vector<Coord>> result;
    for (const auto& e : tow.get_mesh().get_elements()) {
        std::vector<Coord> p;
        for (const NodeTopology* n : e->get_connectivity()) {
            p.push_back(n->get_coords());
        }
        result.push_back(p);
    }
    return result;
}

} // namespace SurfPolyGeomTest
