// TetGen alone on closed triangle surfaces, one after another in this process: the figure the textile
// run's fills are compared with (bench/run_floor.py writes the surfaces a run filled as .smesh files and
// runs this program on them).
//
//   tetgenfill_bench [--max-volume V] [--min-dihedral D] [--ratio R] FILE.smesh ...
//     Defaults: the textile run's settings (5e-6, 14 degrees, 1.2). Each surface is read into TetGen's
//     input record as the run builds it (one facet of one polygon per triangle, point numbers from 0) and
//     filled with the run's TetGen switches (make_surface_tetgen_flags, no Steiner limit). Only the
//     tetrahedralize call is timed. Prints per file "<file> <seconds> <tetrahedra>" and at the end
//     "total <seconds> <tetrahedra>"; exit status 1 when a file cannot be read or TetGen fails on it.
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include "source/algorithms/internal/meshcreation.h" // the surface record and its TetGen input
#include "source/algorithms/tetgenwrapper.h"         // TetGen itself, set up to throw its errors

namespace {

// Reads a .smesh file of triangles (".smesh": points with three coordinates, then "3 a b c" facets,
// numbered from 0) into the surface record the run fills; false when it is not one.
bool read_smesh(const std::string& path, OrvikMesh::detail::TetInput& surface) {
    std::ifstream file(path);
    int numPoints = 0;
    int dim = 0;
    int attributes = 0;
    int markers = 0;
    if (!(file >> numPoints >> dim >> attributes >> markers) || numPoints < 4 || dim != 3) {
        return false;
    }
    surface.points.resize(3 * static_cast<std::size_t>(numPoints));
    for (int i = 0; i < numPoints; ++i) {
        int index = 0;
        double* x = &surface.points[3 * static_cast<std::size_t>(i)];
        if (!(file >> index >> x[0] >> x[1] >> x[2])) {
            return false;
        }
    }
    int numFacets = 0;
    int facetMarkers = 0;
    if (!(file >> numFacets >> facetMarkers) || numFacets < 4) {
        return false;
    }
    for (int f = 0; f < numFacets; ++f) {
        int corners = 0;
        if (!(file >> corners) || corners != 3) {
            return false;
        }
        for (int k = 0; k < 3; ++k) {
            int node = -1;
            if (!(file >> node) || node < 0 || node >= numPoints) {
                return false;
            }
            surface.facetNodes.push_back(node);
        }
        surface.facetStart.push_back(surface.facetNodes.size());
        surface.facetNumber.push_back(static_cast<std::uint32_t>(f));
    }
    return true;
}

} // namespace

int main(int argc, char** argv) {
    double maxVolume = 5e-6;
    double minDihedral = 14.0;
    double ratio = 1.2;
    std::vector<std::string> files;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--max-volume" && i + 1 < argc) {
            maxVolume = std::atof(argv[++i]);
        } else if (arg == "--min-dihedral" && i + 1 < argc) {
            minDihedral = std::atof(argv[++i]);
        } else if (arg == "--ratio" && i + 1 < argc) {
            ratio = std::atof(argv[++i]);
        } else if (!arg.empty() && arg[0] == '-') {
            std::cerr << "usage: " << argv[0]
                      << " [--max-volume V] [--min-dihedral D] [--ratio R] FILE.smesh ...\n";
            return 2;
        } else {
            files.push_back(arg);
        }
    }
    double total = 0.0;
    long long totalTets = 0;
    for (const std::string& path : files) {
        OrvikMesh::detail::TetInput surface;
        if (!read_smesh(path, surface)) {
            std::cerr << path << ": not a .smesh file of triangles\n";
            return 1;
        }
        tetgenio in;
        OrvikMesh::detail::fill_plc(in, surface);
        tetgenio out;
        tetgenbehavior flags = OrvikMesh::make_surface_tetgen_flags(maxVolume, minDihedral, ratio, -1);
        const auto start = std::chrono::steady_clock::now();
        try {
            tetrahedralize(&flags, &in, &out);
        } catch (...) {
            std::cerr << path << ": TetGen failed\n";
            return 1;
        }
        const double seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        total += seconds;
        totalTets += out.numberoftetrahedra;
        std::printf("%s %.3f %d\n", path.c_str(), seconds, out.numberoftetrahedra);
        std::fflush(stdout);
    }
    std::printf("total %.3f %lld\n", total, totalTets);
    return 0;
}
