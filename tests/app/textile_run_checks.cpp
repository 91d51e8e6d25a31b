// Checks of one native file set of a finished textile run (textile_run_checks.h): the mesh invariants
// and the tow data, read through the project's own readers.
#include "app/textile_run_checks.h"

#include <gtest/gtest.h>

#include <Eigen/Core>

#include <algorithm>
#include <array>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <map>
#include <numbers>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "source/algorithms/meshio_trel.h"
#include "source/topology/geomtypes.h"
#include "source/topology/mesh.h"
#include "trel/source/treldatareader.h"
#include "trel/source/trelmetareader.h"

namespace TextileRunCheck {

namespace {

// ---------------------------------------------------------------------------------------------------
// Tow geometry written by the run: the surface (legacy VTK triangles) and the medial listing.

struct TowGeometry {
    std::vector<Coord> medials;
    std::vector<std::array<Coord, 3>> triangles;
};

TowGeometry read_tow_geometry(const fs::path& dir, const std::string& towFile) {
    TowGeometry tow;
    const std::string stem = stem_of(towFile);
    std::ifstream medials(dir / (stem + "_Surface_Medials.txt"));
    std::string line;
    std::getline(medials, line); // header
    while (std::getline(medials, line)) {
        std::replace(line.begin(), line.end(), ',', ' ');
        std::istringstream in(line);
        Coord p(3);
        if (in >> p[0] >> p[1] >> p[2]) {
            tow.medials.push_back(p);
        }
    }
    std::ifstream vtk(dir / (stem + "_Surface.vtk"));
    std::string word;
    std::vector<Coord> points;
    while (vtk >> word) {
        if (word == "POINTS") {
            std::size_t n = 0;
            vtk >> n >> word;
            points.assign(n, Coord(3));
            for (auto& p : points) {
                vtk >> p[0] >> p[1] >> p[2];
            }
        } else if (word == "CELLS") {
            std::size_t n = 0;
            std::size_t size = 0;
            vtk >> n >> size;
            for (std::size_t c = 0; c < n; ++c) {
                std::size_t count = 0;
                std::size_t a = 0, b = 0, d = 0;
                vtk >> count >> a >> b >> d;
                tow.triangles.push_back({points.at(a), points.at(b), points.at(d)});
            }
            break;
        }
    }
    return tow;
}

Coord sub(const Coord& a, const Coord& b) {
    return {a[0] - b[0], a[1] - b[1], a[2] - b[2]};
}
double dot(const Coord& a, const Coord& b) {
    return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
}
double norm(const Coord& a) {
    return std::sqrt(dot(a, a));
}

// The winding number of a closed triangle surface about a point (1 inside, 0 outside; either sign of
// the surface's orientation gives +-1 inside).
double winding_number(const Coord& p, const std::vector<std::array<Coord, 3>>& triangles) {
    double total = 0.0;
    for (const auto& t : triangles) {
        const Coord a = sub(t[0], p), b = sub(t[1], p), c = sub(t[2], p);
        const double la = norm(a), lb = norm(b), lc = norm(c);
        const double det = a[0] * (b[1] * c[2] - b[2] * c[1]) - a[1] * (b[0] * c[2] - b[2] * c[0]) +
                           a[2] * (b[0] * c[1] - b[1] * c[0]);
        const double den = la * lb * lc + dot(a, b) * lc + dot(b, c) * la + dot(c, a) * lb;
        total += 2.0 * std::atan2(det, den);
    }
    return total / (4.0 * std::numbers::pi);
}

// The unit direction of the medial polyline segment nearest the point, in medial order.
Coord path_direction_near(const Coord& p, const std::vector<Coord>& medials) {
    double best = 1e300;
    Coord direction{1, 0, 0};
    for (std::size_t i = 0; i + 1 < medials.size(); ++i) {
        const Coord d = sub(medials[i + 1], medials[i]);
        const double length = norm(d);
        if (length == 0.0) {
            continue;
        }
        const double u = std::clamp(dot(sub(p, medials[i]), d) / (length * length), 0.0, 1.0);
        const Coord foot{medials[i][0] + u * d[0], medials[i][1] + u * d[1], medials[i][2] + u * d[2]};
        const double distance = norm(sub(p, foot));
        if (distance < best) {
            best = distance;
            direction = {d[0] / length, d[1] / length, d[2] / length};
        }
    }
    return direction;
}

double polyline_length(const std::vector<Coord>& points) {
    double length = 0.0;
    for (std::size_t i = 0; i + 1 < points.size(); ++i) {
        length += norm(sub(points[i + 1], points[i]));
    }
    return length;
}

// ---------------------------------------------------------------------------------------------------
// Checks of one native file set.

double tet_volume(const Coord& p0, const Coord& p1, const Coord& p2, const Coord& p3) {
    const Coord a = sub(p1, p0), b = sub(p2, p0), c = sub(p3, p0);
    return (a[0] * (b[1] * c[2] - b[2] * c[1]) - a[1] * (b[0] * c[2] - b[2] * c[0]) +
            a[2] * (b[0] * c[1] - b[1] * c[0])) /
           6.0;
}

std::array<NodeTopology*, 4> corners_of(const OrvikMesh::ElementTopology& e) {
    const auto& c = e.get_connectivity();
    return {c[0], c[1], c[2], c[3]}; // the corners lead in T3D4N and T3D10N alike
}

// The seven element arrays of a set, in id order: names, labels and values per element.
struct TowArrays {
    std::vector<std::string> names;
    std::vector<std::string> labels;
    std::vector<std::vector<double>> values; // [array][element]
};

TowArrays read_tow_arrays(const fs::path& metaPath) {
    TRELNativeInterface::MetaReader meta;
    meta.read_meta_file(metaPath.string());
    const auto data = meta.get_data_reader(0);
    TowArrays arrays;
    if (!data) {
        ADD_FAILURE() << metaPath << " has no data file";
        return arrays;
    }
    for (const auto& d : data->get_data_meta()) {
        EXPECT_EQ(d.type, TRELNativeInterface::DataType::Element) << d.name;
        EXPECT_EQ(d.numComponents, 1) << d.name;
        arrays.names.push_back(d.name);
        arrays.labels.push_back(d.componentNames.size() == 1 ? d.componentNames[0] : "?");
        std::vector<std::vector<double>> values;
        data->read_part_unique_data(0, d.id, values);
        std::vector<double> flat;
        for (const auto& v : values) {
            flat.push_back(v.empty() ? std::nan("") : v[0]);
        }
        arrays.values.push_back(flat);
    }
    return arrays;
}

} // namespace

// Reads the set and checks the mesh invariants; returns the mesh (empty after a fatal failure).
StandardMesh check_mesh_set(const fs::path& metaPath, bool quadratic, std::uint16_t towCount) {
    SCOPED_TRACE(metaPath.filename().string());
    StandardMesh mesh;
    OrvikMesh::read_trel_partition(mesh, metaPath.string(), 0, 0);
    EXPECT_GT(mesh.get_num_elements(), 0u);

    // Types, positive volumes, domains, attached nodes.
    const GeomType expectedType = quadratic ? GeomType::T3D10N : GeomType::T3D4N;
    std::set<const NodeTopology*> attached;
    std::set<std::uint16_t> domains;
    double volume = 0.0;
    std::size_t wrongType = 0, nonPositive = 0, badMidside = 0;
    std::vector<unsigned int> midsides;
    std::vector<std::pair<unsigned int, unsigned int>> pairs;
    OrvikMesh::get_quadratic_indices_of_midside_nodes(GeomType::T3D4N, midsides, pairs);
    for (const auto& e : mesh.get_elements()) {
        if (e->get_type() != expectedType) {
            ++wrongType;
            continue;
        }
        const auto c = corners_of(*e);
        const double v =
            tet_volume(c[0]->get_coords(), c[1]->get_coords(), c[2]->get_coords(), c[3]->get_coords());
        if (!(v > 0.0)) {
            ++nonPositive;
        }
        volume += v;
        domains.insert(e->get_domain());
        for (const NodeTopology* n : e->get_connectivity()) {
            attached.insert(n);
        }
        if (quadratic) {
            const auto& conn = e->get_connectivity();
            for (std::size_t m = 0; m < midsides.size(); ++m) {
                const Coord& a = conn[pairs[m].first]->get_coords();
                const Coord& b = conn[pairs[m].second]->get_coords();
                const Coord& x = conn[midsides[m]]->get_coords();
                for (int k = 0; k < 3; ++k) {
                    if (std::abs(x[k] - (a[k] + b[k]) * 0.5) > 1e-18) {
                        ++badMidside;
                        break;
                    }
                }
            }
        }
    }
    EXPECT_EQ(wrongType, 0u);
    EXPECT_EQ(nonPositive, 0u);
    EXPECT_EQ(badMidside, 0u);
    EXPECT_EQ(attached.size(), mesh.get_num_nodes()) << "nodes without an element";
    std::set<std::uint16_t> expectedDomains;
    for (std::uint16_t d = 0; d <= towCount; ++d) {
        expectedDomains.insert(d);
    }
    EXPECT_EQ(domains, expectedDomains);

    // No two nodes at one position (1e-12 apart at most, far below the element sizes of the run).
    std::vector<Coord> coords;
    for (const auto& n : mesh.get_nodes()) {
        coords.push_back(n->get_coords());
    }
    std::sort(coords.begin(), coords.end());
    std::size_t coincident = 0;
    for (std::size_t i = 0; i < coords.size(); ++i) {
        for (std::size_t j = i + 1; j < coords.size() && coords[j][0] - coords[i][0] <= 1e-12; ++j) {
            if (norm(sub(coords[j], coords[i])) <= 1e-12) {
                ++coincident;
            }
        }
    }
    EXPECT_EQ(coincident, 0u);

    // Conformity: every corner triangle in one or two tetrahedra, the single ones on the box.
    Coord lo = mesh.get_nodes().front()->get_coords();
    Coord hi = lo;
    for (const auto& n : mesh.get_nodes()) {
        for (int k = 0; k < 3; ++k) {
            lo[k] = std::min(lo[k], n->get_coord(k));
            hi[k] = std::max(hi[k], n->get_coord(k));
        }
    }
    const double planeTolerance = 1e-12 * std::max({hi[0] - lo[0], hi[1] - lo[1], hi[2] - lo[2]});
    std::map<std::array<const NodeTopology*, 3>, int> faces;
    for (const auto& e : mesh.get_elements()) {
        const auto c = corners_of(*e);
        for (int skip = 0; skip < 4; ++skip) {
            std::array<const NodeTopology*, 3> face{};
            int k = 0;
            for (int i = 0; i < 4; ++i) {
                if (i != skip) {
                    face[k++] = c[i];
                }
            }
            std::sort(face.begin(), face.end());
            ++faces[face];
        }
    }
    std::size_t overused = 0, interiorSingles = 0;
    for (const auto& [face, count] : faces) {
        if (count > 2) {
            ++overused;
        } else if (count == 1) {
            // On a box face up to rounding (the tows' turn onto z leaves cap nodes some 1e-20 off it).
            bool onBox = false;
            for (int k = 0; k < 3 && !onBox; ++k) {
                for (const double plane : {lo[k], hi[k]}) {
                    if (std::all_of(face.begin(), face.end(), [&](const NodeTopology* n) {
                            return std::abs(n->get_coord(k) - plane) <= planeTolerance;
                        })) {
                        onBox = true;
                    }
                }
            }
            interiorSingles += onBox ? 0 : 1;
        }
    }
    EXPECT_EQ(overused, 0u) << "faces in more than two tetrahedra";
    EXPECT_EQ(interiorSingles, 0u) << "faces of one tetrahedron inside the box: the mesh has gaps";
    const double boxVolume = (hi[0] - lo[0]) * (hi[1] - lo[1]) * (hi[2] - lo[2]);
    EXPECT_NEAR(volume, boxVolume, 1e-9 * boxVolume);
    return mesh;
}

// Orientations along the tow path, the seven arrays in their ranges, tow elements inside their tow and
// the fibre volume fractions of every tow against the tow's volume and path length.
void check_tow_data(const fs::path& dir, const fs::path& metaPath, const StandardMesh& mesh,
                    const std::vector<std::string>& towFiles, double fiberVolumeFraction) {
    SCOPED_TRACE(metaPath.filename().string());
    std::vector<TowGeometry> tows;
    for (const auto& file : towFiles) {
        tows.push_back(read_tow_geometry(dir, file));
        ASSERT_GE(tows.back().medials.size(), 4u) << file;
        ASSERT_FALSE(tows.back().triangles.empty()) << file;
    }
    const TowArrays arrays = read_tow_arrays(metaPath);
    const std::vector<std::string> names = {"TowParametricCoord", "NaturalAspectRatio", "EllipticalRotation",
                                            "EllipticalVariance", "CrossSectionArea",   "FiberVf",
                                            "MinBoundaryAngle"};
    const std::vector<std::string> labels = {"S", "AR", "Theta", "EVAR", "A", "Vf", "Theta"};
    ASSERT_EQ(arrays.names, names);
    ASSERT_EQ(arrays.labels, labels);
    for (const auto& values : arrays.values) {
        ASSERT_EQ(values.size(), mesh.get_num_elements());
    }

    std::size_t badAxis = 0, outOfPlane = 0, outside = 0, orientationCount = 0, badMatrix = 0;
    std::vector<std::size_t> badRange(7, 0);
    std::vector<double> towVolume(tows.size(), 0.0), weightedVf(tows.size(), 0.0);
    std::vector<std::vector<std::array<double, 4>>> towElements(tows.size()); // volume, s, area, vf
    std::size_t e = 0;
    for (const auto& element : mesh.get_elements()) {
        const std::size_t index = e++;
        const std::uint16_t domain = element->get_domain();
        std::vector<double> v(7);
        for (int a = 0; a < 7; ++a) {
            v[a] = arrays.values[a][index];
        }
        if (domain == 0) {
            badMatrix += std::any_of(v.begin(), v.end(), [](double x) { return x != 0.0; }) ? 1 : 0;
            continue;
        }
        const TowGeometry& tow = tows[domain - 1];
        // Orientations: the global x axis turned (rotate_vector, column 0 of the direction cosines)
        // along the path, the global y axis turned into the fabric plane.
        const auto& orientations = element->get_orientations();
        for (std::size_t i = 0; i < orientations.size(); ++i) {
            ++orientationCount;
            const Eigen::Matrix3d m = orientations[i].get_DCM();
            const Coord first{m(0, 0), m(1, 0), m(2, 0)};
            const auto& x = element->get_connectivity()[std::min(i, element->get_connectivity().size() - 1)]
                                ->get_coords();
            if (dot(first, path_direction_near(x, tow.medials)) <= 0.95) {
                ++badAxis;
            }
            if (std::abs(m(2, 1)) > 1e-9) {
                ++outOfPlane;
            }
        }
        const Coord centroid = element->get_centroid();
        if (winding_number(centroid, tow.triangles) < 0.5 && winding_number(centroid, tow.triangles) > -0.5) {
            ++outside;
        }
        const double s = v[0], ar = v[1], theta = v[2], evar = v[3], area = v[4], vf = v[5], angle = v[6];
        const double pi = std::numbers::pi;
        const bool ok[7] = {s >= -0.05 && s <= 1.05,
                            ar > 0.0 && ar <= 1.05,
                            theta >= -pi / 4 - 0.1 && theta <= 3 * pi / 4 + 0.1,
                            std::isfinite(evar),
                            area > 0.0 && std::isfinite(area),
                            vf > 0.0 && vf<1.0, angle> 0.0 && angle <= pi};
        for (int a = 0; a < 7; ++a) {
            badRange[a] += ok[a] ? 0 : 1;
        }
        const auto c = corners_of(*element);
        const double volume =
            tet_volume(c[0]->get_coords(), c[1]->get_coords(), c[2]->get_coords(), c[3]->get_coords());
        towVolume[domain - 1] += volume;
        weightedVf[domain - 1] += volume * vf;
        towElements[domain - 1].push_back({volume, s, area, vf});
    }
    EXPECT_GT(orientationCount, 0u);
    EXPECT_EQ(badAxis, 0u) << "orientations whose first axis leaves the tow path";
    EXPECT_EQ(outOfPlane, 0u) << "second local axes with an out-of-plane component";
    EXPECT_EQ(outside, 0u) << "tow elements outside their tow's surface";
    EXPECT_EQ(badMatrix, 0u) << "matrix elements with tow values";
    for (int a = 0; a < 7; ++a) {
        EXPECT_EQ(badRange[a], 0u) << names[a] << " out of range";
    }
    for (std::size_t t = 0; t < tows.size(); ++t) {
        // Each station carries fiberVolumeFraction V / (L A) (V the tow's volume, L the fitted path's length,
        // about that of the medial polyline, A the section's area); away from the ends, whose values the
        // end correction replaces, so does every element. The volume-weighted mean is then
        // fiberVolumeFraction x (tow length / L): fiberVolumeFraction itself when the medial points span
        // the tow, as the generated cells' do.
        const double pathLength = polyline_length(tows[t].medials);
        std::size_t offFormula = 0;
        for (const auto& [volume, s, area, vf] : towElements[t]) {
            const double formula = fiberVolumeFraction * towVolume[t] / (pathLength * area);
            if (s > 0.2 && s < 0.8 && std::abs(vf - formula) > 0.05 * formula) {
                ++offFormula;
            }
        }
        EXPECT_EQ(offFormula, 0u) << towFiles[t] << ": elements whose FiberVf is not the formula's";
        const double mean = weightedVf[t] / towVolume[t];
        EXPECT_NEAR(mean, fiberVolumeFraction, 0.05 * fiberVolumeFraction) << towFiles[t];
    }
}

} // namespace TextileRunCheck
