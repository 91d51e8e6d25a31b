// Tow data of the textile pipeline: the tow path fit, the orientations and the tow values (see
// meshcreationtextile/towdata.h).
#include "source/algorithms/meshcreationtextile/towdata.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <complex>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <ios>
#include <iterator>
#include <limits>
#include <map>
#include <numbers>
#include <optional>
#include <ostream>
#include <sstream>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include <CGAL/Exact_rational.h>
#include <CGAL/Interval_nt.h>
#include <Eigen/Dense>
#include <Eigen/Eigenvalues>

#include "common/math/curvefit/spatialfit.h"
#include "common/math/curvefit/spline.h"
#include "common/math/rotation/rotation.h"
#include "common/utility/orvikexception.h"
#include "source/algorithms/internal/meshcreation.h"
#include "source/algorithms/meshadaptivity.h"
#include "source/algorithms/meshcreationtextile/internal/matrix.h"
#include "source/algorithms/meshcreationtextile/internal/towdata.h"
#include "source/algorithms/meshcreationtextile/matrix.h"
#include "source/algorithms/meshcreationtextile/section.h"
#include "source/algorithms/meshiodistributed_trel.h"
#include "source/algorithms/meshmanipulation.h"
#include "source/algorithms/meshsearch.h"
#include "source/misc/surfpolygeom.h"
#include "source/misc/utility.h"
#include "source/topology/elementdomains.h"
#include "source/topology/elementtopology.h"
#include "source/topology/geomtypes.h"
#include "source/topology/mesh.h"
#include "source/topology/nodetopology.h"
#include "source/trel/datacallbacks.h"
#include "trel/source/treldatametadata.h"
#include "trel/source/treltypes.h"

namespace OrvikMesh {

namespace detail {

// Text of a number in the stream's default general notation with six significant digits.
std::string general_6(double value) {
    std::ostringstream out;
    out.imbue(std::locale::classic());
    out << value;
    return out.str();
}

} // namespace detail

// ---------------------------------------------------------------------------------------------------
// Tow path fit

std::string parametric_tow_coord_fit_name() {
    return "ParametricTowCoord";
}
std::string natural_aspect_ratio_fit_name() {
    return "NaturalAspectRatio";
}
std::string elliptical_rotation_fit_name() {
    return "EllipticalRotation";
}
std::string elliptical_variance_fit_name() {
    return "EllipticalVariance";
}
std::string area_fit_name() {
    return "Area";
}
std::string fiber_vf_fit_name() {
    return "FiberVf";
}
std::string min_boundary_angle_fit_name() {
    return "MinBoundaryAngle";
}

std::vector<std::vector<double>> get_medials_in_extent(const std::vector<double>& lowerCorner,
                                                       const std::vector<double>& upperCorner,
                                                       const SurfPolyGeom& tow) {
    std::vector<std::vector<double>> inside;
    for (const auto& point : tow.get_medials()) {
        bool in = true;
        for (std::size_t k = 0; k < point.size() && k < lowerCorner.size() && k < upperCorner.size(); ++k) {
            if (lowerCorner[k] > point[k] || point[k] > upperCorner[k]) {
                in = false;
                break;
            }
        }
        if (in) {
            inside.push_back(point);
        }
    }
    if (inside.size() <= 3) {
        ORVIK_THROW(ERR_GENERAL,
                    "Not enought medials for the tow were found within the bounds.  Something "
                    "is wrong with the .qyv file.",
                    .file = "algorithms/meshcreationtextile", .function = "get_medials_in_extent",
                    .line = 1423);
    }
    return inside;
}

template <class MeshT>
std::vector<std::pair<std::uint16_t, std::vector<double>>> get_domain_centers(const MeshT& mesh) {
    // Centroids are summed in element-list order, so the result does not depend on addresses.
    std::map<std::uint16_t, std::pair<std::vector<double>, std::size_t>> sums;
    for (const auto& element : mesh.get_elements()) {
        auto& entry = sums.try_emplace(element->get_domain(), std::vector<double>(3, 0.0), 0).first->second;
        const std::vector<double> centroid = element->get_centroid();
        for (std::size_t k = 0; k < 3 && k < centroid.size(); ++k) {
            entry.first[k] += centroid[k];
        }
        ++entry.second;
    }
    std::vector<std::pair<std::uint16_t, std::vector<double>>> centres;
    centres.reserve(sums.size());
    for (auto& [domain, entry] : sums) {
        for (double& value : entry.first) {
            value /= static_cast<double>(entry.second);
        }
        centres.emplace_back(domain, std::move(entry.first));
    }
    return centres;
}

bool nearest_domain_less::operator()(const std::pair<std::uint16_t, std::vector<double>>& a,
                                     const std::pair<std::uint16_t, std::vector<double>>& b) const {
    return distance(a.second, m_point) < distance(b.second, m_point);
}

void write_tow_area_block(std::ostream& out, const SurfPolyGeom& tow, const TowStations& stations) {
    std::string block =
        tow.get_file_name() + ",Material," + std::to_string(tow.get_material_id()) + ",Areas,";
    const auto row = [&block](const std::vector<double>& values) {
        for (const double value : values) {
            block += detail::general_6(value);
            block += ',';
        }
        block += '\n';
    };
    row(stations.area);
    const std::pair<const char*, const std::vector<double>*> rows[] = {
        {",,,X Coords,", &stations.x},
        {",,,Y Coords,", &stations.y},
        {",,,Z Coords,", &stations.z},
        {",,,s (parametric coord),", &stations.s},
        {",,,Natural Aspect Ratio,", &stations.naturalAspectRatio},
        {",,,Elliptical Variance,", &stations.ellipticalVariance},
        {",,,Min Boundary Angle,", &stations.minBoundaryAngle}};
    for (const auto& [label, values] : rows) {
        block += label;
        row(*values);
    }
    out << block;
    out.flush();
}

namespace detail {

// Sum of the absolute volumes of the T3D4N elements of a mesh.
template <class MeshT>
double absolute_tet_volume(const MeshT& mesh) {
    double volume = 0.0;
    for (const auto& element : mesh.get_elements()) {
        if (element->get_type() != GeomType::T3D4N) {
            continue;
        }
        const auto& conn = element->get_connectivity();
        const std::vector<double>& p0 = conn[0]->get_coords();
        const std::vector<double> e1 = subtract_vec(conn[1]->get_coords(), p0);
        const std::vector<double> e2 = subtract_vec(conn[2]->get_coords(), p0);
        const std::vector<double> e3 = subtract_vec(conn[3]->get_coords(), p0);
        volume += std::abs(dot_product(cross_product(e1, e2), e3)) / 6.0;
    }
    return volume;
}

// The same sum over TetGen's tetrahedra, in their order (the order of the elements of the mesh made of
// them), each volume computed as above from the same coordinates.
double absolute_tet_volume_of(const TetOutput& tets) {
    double volume = 0.0;
    for (int k = 0; k < tets.numTetrahedra; ++k) {
        const int* t = tets.tetrahedra.get() + 4 * static_cast<std::size_t>(k);
        for (int c = 0; c < 4; ++c) {
            if (t[c] < 0 || t[c] >= tets.numPoints) {
                ORVIK_THROW(ERR_GENERAL, "TetGen returned tetrahedron " + std::to_string(k) +
                                             " with a point index out of range.");
            }
        }
        const double* p0 = tets.points.get() + 3 * static_cast<std::size_t>(t[0]);
        const double* p1 = tets.points.get() + 3 * static_cast<std::size_t>(t[1]);
        const double* p2 = tets.points.get() + 3 * static_cast<std::size_t>(t[2]);
        const double* p3 = tets.points.get() + 3 * static_cast<std::size_t>(t[3]);
        const double e1[3] = {p1[0] - p0[0], p1[1] - p0[1], p1[2] - p0[2]};
        const double e2[3] = {p2[0] - p0[0], p2[1] - p0[1], p2[2] - p0[2]};
        const double e3[3] = {p3[0] - p0[0], p3[1] - p0[1], p3[2] - p0[2]};
        const double c[3] = {e1[1] * e2[2] - e1[2] * e2[1], e1[2] * e2[0] - e1[0] * e2[2],
                             e1[0] * e2[1] - e1[1] * e2[0]};
        double dot = 0.0;
        for (int i = 0; i < 3; ++i) {
            dot += c[i] * e3[i];
        }
        volume += std::abs(dot) / 6.0;
    }
    return volume;
}

// Sum of the areas of the T2D3N elements of a mesh (line elements are skipped).
template <class MeshT>
double triangle_area(const MeshT& mesh) {
    double area = 0.0;
    for (const auto& element : mesh.get_elements()) {
        if (element->get_type() != GeomType::T2D3N) {
            continue;
        }
        const auto& conn = element->get_connectivity();
        const std::vector<double>& p0 = conn[0]->get_coords();
        const std::vector<double>& p1 = conn[1]->get_coords();
        const std::vector<double>& p2 = conn[2]->get_coords();
        if (p0.size() == 3 && p1.size() == 3 && p2.size() == 3) {
            // The same operations on three-component arrays, without a vector per step.
            const std::array<double, 3> e1{p1[0] - p0[0], p1[1] - p0[1], p1[2] - p0[2]};
            const std::array<double, 3> e2{p2[0] - p0[0], p2[1] - p0[1], p2[2] - p0[2]};
            area += magnitude(cross_product(e1, e2)) / 2.0;
        } else {
            area += magnitude(cross_product(subtract_vec(p1, p0), subtract_vec(p2, p0))) / 2.0;
        }
    }
    return area;
}

namespace {

// The values before index first take the value at first, then those after index last the value at
// last (in this order, which decides the result when first lies beyond last).
void hold_end_values(std::vector<double>& v, std::size_t first, std::size_t last) {
    for (std::size_t i = 0; i < first; ++i) {
        v[i] = v[first];
    }
    for (std::size_t i = last + 1; i < v.size(); ++i) {
        v[i] = v[last];
    }
}

} // namespace

// Replaces the fractions outside the in-band run by the values at its ends; false when the run is
// shorter than half the stations.
bool correct_fiber_fraction_ends(std::vector<double>& f) {
    const auto n = static_cast<std::int64_t>(f.size());
    if (n == 0) {
        return false;
    }
    const double m = mean(f);
    const double d = standard_deviation(f);
    const double allowance = 1e-9 * std::abs(m);
    const auto inBand = [&](double value) { return std::abs(value - m) <= d + allowance; };
    std::int64_t first = n - 1;
    for (std::int64_t i = 0; i < n; ++i) {
        if (inBand(f[static_cast<std::size_t>(i)])) {
            first = i;
            break;
        }
    }
    std::int64_t last = 0;
    for (std::int64_t i = n - 1; i >= 1; --i) {
        if (inBand(f[static_cast<std::size_t>(i)])) {
            last = i;
            break;
        }
    }
    hold_end_values(f, static_cast<std::size_t>(first), static_cast<std::size_t>(last));
    return last - first >= n / 2;
}

template <class MeshT>
TowEndCaps tow_end_caps(const MeshT& surface, int axis) {
    TowEndCaps caps;
    caps.axis = axis;
    if (axis < 0 || axis > 2 || surface.get_num_nodes() == 0) {
        return caps;
    }
    const auto a = static_cast<std::size_t>(axis);
    caps.lower = std::numeric_limits<double>::infinity();
    caps.upper = -std::numeric_limits<double>::infinity();
    for (const auto& node : surface.get_nodes()) {
        caps.lower = std::min(caps.lower, node->get_coords()[a]);
        caps.upper = std::max(caps.upper, node->get_coords()[a]);
    }
    // The caps as the matrix stage recognises them: triangles whose centroid lies in the face within a
    // bound relative to the tow's length along the axis (the turn of the thickness axis onto z leaves
    // the nodes of one cap of a tow off its face by rounding, some 1e-17 of the cell).
    const double tolerance = kCapPlaneTolerance * (caps.upper - caps.lower);
    for (const auto& element : surface.get_elements()) {
        const auto& conn = element->get_connectivity();
        if (element->get_type() != GeomType::T2D3N || conn.size() != 3) {
            continue;
        }
        double centroid = 0.0;
        for (const NodeTopology* node : conn) {
            centroid += node->get_coords()[a];
        }
        centroid /= 3.0;
        for (const auto& [plane, points] :
             {std::pair{caps.lower, &caps.lowerPoints}, std::pair{caps.upper, &caps.upperPoints}}) {
            if (!(std::abs(centroid - plane) < tolerance)) {
                continue;
            }
            for (const NodeTopology* node : conn) {
                const std::vector<double>& x = node->get_coords();
                points->push_back({x[0], x[1], x[2]});
            }
        }
    }
    return caps;
}

int side_of_plane(const std::array<double, 3>& x, const std::vector<double>& point,
                  const std::vector<double>& normal) {
    {
        // Upward rounding for the intervals while the guard lives.
        const CGAL::Protect_FPU_rounding<true> rounding;
        CGAL::Interval_nt<false> sum(0.0);
        for (std::size_t k = 0; k < 3; ++k) {
            sum += (CGAL::Interval_nt<false>(x[k]) - CGAL::Interval_nt<false>(point[k])) *
                   CGAL::Interval_nt<false>(normal[k]);
        }
        if (sum.inf() > 0.0) {
            return 1;
        }
        if (sum.sup() < 0.0) {
            return -1;
        }
    }
    CGAL::Exact_rational sum(0);
    for (std::size_t k = 0; k < 3; ++k) {
        sum +=
            (CGAL::Exact_rational(x[k]) - CGAL::Exact_rational(point[k])) * CGAL::Exact_rational(normal[k]);
    }
    return static_cast<int>(CGAL::sign(sum));
}

bool plane_cuts_end_cap(const std::vector<std::array<double, 3>>& capPoints, const std::vector<double>& point,
                        const std::vector<double>& normal) {
    bool above = false;
    bool below = false;
    for (const auto& x : capPoints) {
        const int side = side_of_plane(x, point, normal);
        above = above || side > 0;
        below = below || side < 0;
        if (above && below) {
            return true;
        }
    }
    return false;
}

template <class MeshT>
void project_section_along(MeshT& section, const std::vector<double>& point,
                           const std::vector<double>& direction) {
    for (const auto& node : section.get_nodes()) {
        std::vector<double>& x = node->get_coords();
        double height = 0.0;
        for (std::size_t k = 0; k < 3; ++k) {
            height += (x[k] - point[k]) * direction[k];
        }
        for (std::size_t k = 0; k < 3; ++k) {
            x[k] -= height * direction[k];
        }
    }
}

// Contracts every line element of a cut whose two ends coincide within the node tolerance (every
// coordinate within it): such a segment, left where the plane passes within a rounding error of a
// surface node, carries no shape. The ends join the one earlier in the node list (chains join
// transitively); the element goes, and nodes left without an element (also those that only touched
// the plane) leave the mesh. Contracting along elements keeps a closed loop closed.
template <class MeshT>
void contract_short_segments(MeshT& section) {
    const double tolerance = NodeTopology::get_tolerance();
    section.renumber();
    std::vector<NodeTopology*> nodes;
    nodes.reserve(section.get_num_nodes());
    for (const auto& node : section.get_nodes()) {
        nodes.push_back(node.get());
    }
    std::vector<std::uint32_t> root(nodes.size());
    for (std::uint32_t k = 0; k < root.size(); ++k) {
        root[k] = k;
    }
    const auto find = [&root](std::uint32_t k) {
        while (root[k] != k) {
            root[k] = root[root[k]];
            k = root[k];
        }
        return k;
    };
    bool contracted = false;
    for (const auto& element : section.get_elements()) {
        const auto& conn = element->get_connectivity();
        const std::vector<double>& a = conn[0]->get_coords();
        const std::vector<double>& b = conn[1]->get_coords();
        bool within = a.size() == b.size();
        for (std::size_t c = 0; c < a.size() && within; ++c) {
            within = a[c] - tolerance <= b[c] && b[c] <= a[c] + tolerance;
        }
        if (!within) {
            continue;
        }
        const std::uint32_t ra = find(conn[0]->get_number());
        const std::uint32_t rb = find(conn[1]->get_number());
        root[std::max(ra, rb)] = std::min(ra, rb);
        contracted = true;
    }
    if (!contracted) {
        return;
    }
    for (const auto& element : section.get_elements()) {
        for (NodeTopology* node : std::vector<NodeTopology*>(element->get_connectivity())) {
            NodeTopology* target = nodes[find(node->get_number())];
            if (target != node) {
                element->replace_node(node, target);
            }
        }
    }
    section.remove_element_if(
        [](const auto& element) { return element->get_connectivity()[0] == element->get_connectivity()[1]; });
    section.update_parents();
    section.remove_unattached_nodes(0);
}

// The cross-section of a tow at one station of its path: the cut of the tow surface by the plane
// through point normal to tangent, its crossing points joined by the surface edges they lie on
// (slice_triangle_surface_loops), segments shorter than the node tolerance contracted; of its connected
// pieces the one whose centre is nearest point (the lower domain id on ties), which must be one closed
// loop: at least three nodes, each in exactly two line elements. Throws ERR_GENERAL when the plane
// misses the surface and ERR_VALUE_GENERAL when the piece is not a closed loop, both naming the tow
// file, the station and its path parameter.
StandardMesh tow_section(const StandardMesh& surface, const std::vector<double>& point,
                         const std::vector<double>& tangent, const std::string& towFile, std::size_t station,
                         double t) {
    return tow_section(TriangleSurfaceSlicer<NodeTopology, ElementTopology>(surface), point, tangent, towFile,
                       station, t);
}

StandardMesh tow_section(const TriangleSurfaceSlicer<NodeTopology, ElementTopology>& surface,
                         const std::vector<double>& point, const std::vector<double>& tangent,
                         const std::string& towFile, std::size_t station, double t) {
    const auto where = [&] {
        return "tow " + towFile + " at station " + to_string(station) + " (path parameter " + to_string(t) +
               ")";
    };
    StandardMesh section = surface.loops(point, tangent);
    contract_short_segments(section);
    assign_domain_ids(section);
    auto centres = get_domain_centers(section);
    if (centres.empty()) {
        ORVIK_THROW(ERR_GENERAL,
                    "The plane normal to the path of " + where() + " does not cut the tow surface.");
    }
    std::stable_sort(centres.begin(), centres.end(), nearest_domain_less(point));
    const std::uint16_t chosen = centres.front().first;
    section.remove_element_if([chosen](const auto& element) { return element->get_domain() != chosen; });
    section.remove_unattached_nodes(0);

    section.update_parents();
    const auto notClosed = [&] { return "The section of " + where() + " is not a closed loop: "; };
    if (section.get_num_nodes() < 3) {
        ORVIK_THROW(ERR_VALUE_GENERAL,
                    notClosed() + "it has " + to_string(section.get_num_nodes()) + " nodes.");
    }
    for (const auto& node : section.get_nodes()) {
        const auto& parents = section.get_parent_elements_of_node(node.get());
        const auto count = std::distance(parents.begin(), parents.end());
        if (count != 2) {
            const std::vector<double>& x = node->get_coords();
            ORVIK_THROW(ERR_VALUE_GENERAL, notClosed() + "its point (" + to_string(x[0]) + ", " +
                                               to_string(x[1]) + ", " + to_string(x[2]) + ") lies in " +
                                               to_string(count) + " line elements, not 2.");
        }
    }
    return section;
}

StandardMesh station_section(const TriangleSurfaceSlicer<NodeTopology, ElementTopology>& surface,
                             const TowEndCaps& caps, const std::vector<double>& point,
                             const std::vector<double>& tangent, const std::string& towFile,
                             std::size_t station, double t) {
    const bool cutsCap = plane_cuts_end_cap(caps.lowerPoints, point, tangent) ||
                         plane_cuts_end_cap(caps.upperPoints, point, tangent);
    if (!cutsCap) {
        return tow_section(surface, point, tangent, towFile, station, t);
    }
    // The plane parallel to the caps through the point (kept between the caps: the fit reproduces a
    // medial point on a face up to rounding).
    const auto a = static_cast<std::size_t>(caps.axis);
    std::vector<double> planePoint = point;
    planePoint[a] = std::clamp(planePoint[a], caps.lower, caps.upper);
    std::vector<double> capNormal(3, 0.0);
    capNormal[a] = 1.0;
    StandardMesh section = tow_section(surface, planePoint, capNormal, towFile, station, t);
    project_section_along(section, point, tangent);
    return section;
}

} // namespace detail

OrvikMath::SpatialFit calculate_spatial_fit(SurfPolyGeom& tow, double fiberVolumeFraction,
                                            std::ostream& towAreaOutput,
                                            const std::function<detail::TetOutput()>& coarseFill) {
    auto& surface = tow.get_mesh();
    const std::vector<double> lower = get_min_coords(surface);
    const std::vector<double> upper = get_max_coords(surface);
    const std::vector<std::vector<double>> medials = get_medials_in_extent(lower, upper, tow);

    OrvikMath::SpatialFit fit;
    const std::vector<double> stations = fit.initialize(medials);

    // Tow volume from a coarse tetrahedralization of the surface (tetrahedralize_surface_mesh's run,
    // summed straight from TetGen's lists instead of a mesh built only to be measured).
    const double volume = detail::absolute_tet_volume_of(
        coarseFill
            ? coarseFill()
            : detail::tetrahedralize_plc(detail::surface_tet_input(surface), -1.0, 1.0, 10.0, 10, true));

    // Path length and the normalised arc length s(t).
    constexpr int kSamples = 1000;
    std::vector<double> tTable{0.0};
    std::vector<double> sTable{0.0};
    double length = 0.0;
    std::vector<double> previous = fit.get_point(0.0);
    for (int i = 1; i < kSamples; ++i) {
        const double t = static_cast<double>(i) / static_cast<double>(kSamples - 1);
        std::vector<double> p = fit.get_point(t);
        length += distance(p, previous);
        tTable.push_back(t);
        sTable.push_back(length);
        previous = std::move(p);
    }
    if (!(length > 0.0) || !(volume > 0.0)) {
        ORVIK_THROW(ERR_VALUE_GENERAL, "The tow " + tow.get_file_name() + " has a path of length " +
                                           to_string(length) + " and a volume of " + to_string(volume) +
                                           "; neither may be zero.");
    }
    for (double& s : sTable) {
        s /= length;
    }
    OrvikMath::Spline arcLength;
    arcLength.initialize(tTable, sTable, true);

    const double fiberArea = fiberVolumeFraction * volume / length;

    // The stations cut the one surface: its triangles are indexed once.
    const TriangleSurfaceSlicer<NodeTopology, ElementTopology> slicer(surface);
    // The end caps lie in the faces of the tow's box across the tow direction.
    const detail::TowEndCaps caps = detail::tow_end_caps(surface, tow.get_tow_direction());
    TowStations values;
    for (std::size_t station = 0; station < stations.size(); ++station) {
        const double t = stations[station];
        const std::vector<double> p = fit.get_point(t);
        values.x.push_back(p[0]);
        values.y.push_back(p[1]);
        values.z.push_back(p[2]);
        values.s.push_back(arcLength.eval(t));
        const std::vector<double> tangent = fit.get_tangent(t);

        StandardMesh section =
            detail::station_section(slicer, caps, p, tangent, tow.get_file_name(), station, t);

        try {
            const SectionProjection projection = project_to_plane(section, tangent);
            values.naturalAspectRatio.push_back(natural_aspect_ratio_of_section(projection));
            const SectionEllipse ellipse = fit_cross_section_ellipse(projection);
            values.ellipticalRotation.push_back(ellipse.angle);
            values.ellipticalVariance.push_back(ellipse.residual);
            values.minBoundaryAngle.push_back(get_min_boundary_angle(section));
        } catch (const OrvikException& e) {
            if (e.get_code() != OrvikErrorCode::ERR_VALUE_GENERAL) {
                throw;
            }
            ORVIK_THROW(ERR_VALUE_GENERAL, "The section of tow " + tow.get_file_name() + " at station " +
                                               to_string(station) + " (path parameter " + to_string(t) +
                                               ") cannot be measured:\n" + e.what());
        }

        std::vector<std::vector<NodeTopology*>> edges;
        edges.reserve(section.get_num_elements());
        for (const auto& element : section.get_elements()) {
            edges.push_back({element->get_connectivity()[0], element->get_connectivity()[1]});
        }
        triangulate_polygon(section, edges, false, true);
        const double area = detail::triangle_area(section);
        values.area.push_back(area);
        values.fiberVf.push_back(fiberArea / area);
    }

    if (!detail::correct_fiber_fraction_ends(values.fiberVf)) {
        ORVIK_THROW(ERR_GENERAL, "Not enough points within one standard deviation were found.",
                    .file = "algorithms/meshcreationtextile", .function = "calculate_spatial_fit",
                    .line = 1181);
    }

    fit.add_scalar_to_fit(parametric_tow_coord_fit_name(), values.s);
    fit.add_scalar_to_fit(natural_aspect_ratio_fit_name(), values.naturalAspectRatio);
    fit.add_scalar_to_fit(elliptical_rotation_fit_name(), values.ellipticalRotation);
    fit.add_scalar_to_fit(elliptical_variance_fit_name(), values.ellipticalVariance);
    fit.add_scalar_to_fit(area_fit_name(), values.area);
    fit.add_scalar_to_fit(fiber_vf_fit_name(), values.fiberVf);
    fit.add_scalar_to_fit(min_boundary_angle_fit_name(), values.minBoundaryAngle);

    write_tow_area_block(towAreaOutput, tow, values);
    if (!towAreaOutput) {
        ORVIK_THROW(ERR_GENERAL,
                    "Could not write the cross-section table block of tow " + tow.get_file_name() + ".");
    }
    return fit;
}

OrvikMath::SpatialFit calculate_spatial_fit(SurfPolyGeom& tow, double fiberVolumeFraction,
                                            std::ostream& towAreaOutput) {
    return calculate_spatial_fit(tow, fiberVolumeFraction, towAreaOutput, {});
}

// ---------------------------------------------------------------------------------------------------
// Tow orientation and tow values

namespace detail {

// The global axes the material frames are built from.
struct TowFrameAxes {
    std::vector<double> globalZVector{0.0, 0.0, 1.0};
    std::vector<double> globalYVector{0.0, 1.0, 0.0};
};

// The material frame of a tow at path parameter t: the rotation of the transpose of the direction-cosine
// matrix with the rows fibre direction, local y and local z (see assign_orientation_and_fiber_data),
// normalised.
// directionCosine is the caller's 3 x 3 work matrix.
Rotation tow_frame_at(const OrvikMath::SpatialFit& fit, double t, const TowFrameAxes& axes,
                      Eigen::MatrixXd& directionCosine) {
    const std::vector<double>& globalZVector = axes.globalZVector;
    const std::vector<double>& globalYVector = axes.globalYVector;
    const std::vector<double> fiberDirectionVector = fit.get_tangent(t);
    std::vector<double> localYVector = cross_product(globalZVector, fiberDirectionVector);
    if (magnitude(localYVector) < 1e-8) {
        localYVector = cross_product(globalYVector, fiberDirectionVector);
    }
    normalize(localYVector);
    std::vector<double> localZVector = cross_product(fiberDirectionVector, localYVector);
    normalize(localZVector);
    // directionCosine holds the transpose of the direction-cosine matrix with the rows fibre
    // direction, local y and local z: its columns are the local axes. The rotation built from it turns
    // the global x axis into the fibre direction (rotate_vector, the material axes of the VTK files),
    // which is how the readers of the native sets interpret the stored quaternions.
    for (int c = 0; c < 3; ++c) {
        directionCosine(c, 0) = fiberDirectionVector[static_cast<std::size_t>(c)];
        directionCosine(c, 1) = localYVector[static_cast<std::size_t>(c)];
        directionCosine(c, 2) = localZVector[static_cast<std::size_t>(c)];
    }
    Rotation orientation(directionCosine);
    orientation.normalize();
    return orientation;
}

// The element centroid as ElementTopology::get_centroid computes it (first node's coordinates, the
// others added in order, divided by the node count), into the caller's vector.
void element_centroid(const ElementTopology& element, std::vector<double>& c) {
    const auto& conn = element.get_connectivity();
    const std::vector<double>& first = conn.front()->get_coords();
    c.assign(first.begin(), first.begin() + element.get_dimension());
    for (std::size_t k = 1; k < conn.size(); ++k) {
        const std::vector<double>& x = conn[k]->get_coords();
        for (std::size_t i = 0; i < c.size(); ++i) {
            c[i] += x[i];
        }
    }
    for (double& v : c) {
        v /= static_cast<double>(conn.size());
    }
}

} // namespace detail

void assign_orientation_and_fiber_data(FMMesh& towMesh, const OrvikMath::SpatialFit& fit) {
    constexpr double kTolerance = 1e-7;
    constexpr std::size_t kNumValues = 7;
    const std::string names[kNumValues] = {parametric_tow_coord_fit_name(),
                                           natural_aspect_ratio_fit_name(),
                                           elliptical_rotation_fit_name(),
                                           elliptical_variance_fit_name(),
                                           area_fit_name(),
                                           fiber_vf_fit_name(),
                                           min_boundary_angle_fit_name()};
    // The sampling pass of the nearest-parameter search is the same for every point: prepared once.
    std::optional<OrvikMath::detail::ClosestParameterSearch> search;
    if (fit.is_initialized()) {
        search.emplace(fit);
    }
    const auto closest = [&](const std::vector<double>& point) {
        return search ? search->find(point, kTolerance) : fit.closest_parameter(point, kTolerance);
    };
    // The positions of the named fields; a name the fit lacks is asked for by name, which throws.
    std::array<std::optional<int>, kNumValues> valueIndex;
    for (std::size_t v = 0; v < kNumValues; ++v) {
        try {
            valueIndex[v] = static_cast<int>(fit.get_index(names[v]));
        } catch (const OrvikException&) {
        }
    }
    const auto value_at = [&](double t, std::size_t v) {
        return valueIndex[v] ? fit.eval_variable(t, *valueIndex[v]) : fit.get_value(t, names[v]);
    };
    // The fields are fitted over the same knots: the piece of a parameter is then found once for all
    // seven (the same values as value_at).
    std::array<const OrvikMath::detail::SplineBase*, kNumValues> valueSplines{};
    bool sharedKnots = true;
    for (std::size_t v = 0; v < kNumValues && sharedKnots; ++v) {
        sharedKnots = valueIndex[v].has_value();
        if (sharedKnots) {
            valueSplines[v] = &fit.get_spline(*valueIndex[v]).get_data();
            sharedKnots = valueSplines[v]->knots() == valueSplines[0]->knots();
        }
    }
    // The elliptical variance is a residual, never below zero. Its fit can dip below zero between an end
    // station whose section samples an exact ellipse (an end cap moved onto the plane normal to the
    // path: no residual) and a plain cut beside it (a small one): such an element takes zero.
    const auto set_values = [](FMElementTopology& element, const auto& value) {
        element.set_parametric_tow_coord(value(0));
        element.set_natural_aspect_ratio(value(1));
        element.set_elliptical_rotation(value(2));
        const double variance = value(3);
        element.set_elliptical_variance(variance < 0.0 ? 0.0 : variance);
        element.set_area(value(4));
        element.set_fiber_vf(value(5));
        element.set_min_boundary_angle(value(6));
    };

    // The frame at a node depends on the node alone, so each node's frame is computed once, when an
    // element first names the node (a node of a tetrahedral mesh lies in some twenty elements). Nodes
    // are found by their numbers where these identify them, else by their addresses.
    const NumberedNodes numbered(towMesh);
    std::vector<std::optional<Rotation>> frameOfNumber(numbered.end());
    std::unordered_map<const NodeTopology*, Rotation> frameOfOther;
    const detail::TowFrameAxes axes;
    Eigen::MatrixXd directionCosine(3, 3);
    const auto frame_of = [&](const NodeTopology* node) -> const Rotation& {
        const std::uint32_t number = numbered.number_of(node);
        if (number != NumberedNodes::kNone) {
            std::optional<Rotation>& frame = frameOfNumber[number];
            if (!frame) {
                frame = detail::tow_frame_at(fit, closest(node->get_coords()), axes, directionCosine);
            }
            return *frame;
        }
        const auto found = frameOfOther.find(node);
        if (found != frameOfOther.end()) {
            return found->second;
        }
        return frameOfOther
            .emplace(node, detail::tow_frame_at(fit, closest(node->get_coords()), axes, directionCosine))
            .first->second;
    };

    std::vector<double> centroid;
    for (auto& iElem : towMesh.get_elements()) {
        iElem->allocate_orientations(false);
        const std::vector<NodeTopology*>& conn = iElem->get_connectivity();
        for (std::size_t i = 0; i < conn.size(); ++i) {
            iElem->get_orientation(static_cast<unsigned int>(i)) = frame_of(conn[i]);
        }
        detail::element_centroid(*iElem, centroid);
        const double tc = closest(centroid);
        if (sharedKnots) {
            const std::size_t piece = valueSplines[0]->piece_of(tc);
            set_values(*iElem, [&](std::size_t v) { return valueSplines[v]->evaluate_on_piece(piece, tc); });
        } else {
            set_values(*iElem, [&](std::size_t v) { return value_at(tc, v); });
        }
    }
}

namespace {

// The getter of each tow value array, by data id (the arrays of textile_data_meta).
constexpr double (FMElementTopology::*kTowValueGetters[])() const = {
    &FMElementTopology::get_parametric_tow_coord,
    &FMElementTopology::get_natural_aspect_ratio,
    &FMElementTopology::get_elliptical_rotation,
    &FMElementTopology::get_elliptical_variance,
    &FMElementTopology::get_area,
    &FMElementTopology::get_fiber_vf,
    &FMElementTopology::get_min_boundary_angle};
constexpr int kNumTowValues = static_cast<int>(std::size(kTowValueGetters));

} // namespace

namespace detail {
// The one value of tow array dataId at the element (the arrays of textile_data_meta).
double textile_data_value(int dataId, const FMElementTopology& element) {
    if (dataId < 0 || dataId >= kNumTowValues) {
        ORVIK_THROW(OrvikErrorCode::ERR_GENERAL,
                    "Something went wrong when writing the area and volume fractions.  The data ID is "
                    "not recognized.",
                    .file = "algorithms/meshcreationtextile", .function = "operator ()", .line = 759);
    }
    return (element.*kTowValueGetters[dataId])();
}

} // namespace detail

std::vector<double> textile_data_callback(int dataId, const FMElementTopology& element) {
    return {detail::textile_data_value(dataId, element)};
}

std::vector<TRELNativeInterface::DataMetaData> textile_data_meta() {
    using TRELNativeInterface::DataMetaData;
    using TRELNativeInterface::DataType;
    return {DataMetaData(0, DataType::Element, 1, "TowParametricCoord", {"S"}),
            DataMetaData(1, DataType::Element, 1, "NaturalAspectRatio", {"AR"}),
            DataMetaData(2, DataType::Element, 1, "EllipticalRotation", {"Theta"}),
            DataMetaData(3, DataType::Element, 1, "EllipticalVariance", {"EVAR"}),
            DataMetaData(4, DataType::Element, 1, "CrossSectionArea", {"A"}),
            DataMetaData(5, DataType::Element, 1, "FiberVf", {"Vf"}),
            DataMetaData(6, DataType::Element, 1, "MinBoundaryAngle", {"Theta"})};
}

namespace {

// Appends the value of tow array Id at every element, in list order (the getter known at compile time).
template <int Id>
void append_tow_values(const std::vector<FMElementTopology*>& elements, std::vector<double>& values) {
    constexpr auto get = kTowValueGetters[Id];
    // Appended one by one into the room reserved: the values are not zeroed first.
    values.reserve(values.size() + elements.size());
    for (const FMElementTopology* element : elements) {
        values.push_back((element->*get)());
    }
}

using TowValueAppend = void (*)(const std::vector<FMElementTopology*>&, std::vector<double>&);

template <int... Ids>
constexpr std::array<TowValueAppend, sizeof...(Ids)> tow_value_appends(std::integer_sequence<int, Ids...>) {
    return {&append_tow_values<Ids>...};
}

} // namespace

void write_textile_trel_files(FMMesh& mesh, const std::string& baseName) {
    // The values of one array are appended in place for all the elements of a part at once: the same
    // files as textile_data_callback gives, without a vector or a call per element and array.
    static constexpr std::array<TowValueAppend, kNumTowValues> appends =
        tow_value_appends(std::make_integer_sequence<int, kNumTowValues>());
    const ElementArrayAppendCallback<FMElementTopology> elementArrays =
        [](int dataId, const std::vector<FMElementTopology*>& elements, std::vector<double>& values) {
            if (dataId >= 0 && dataId < kNumTowValues) {
                appends[static_cast<std::size_t>(dataId)](elements, values);
                return;
            }
            // Refused as textile_data_value refuses it, at the first element asked for.
            for (const FMElementTopology* element : elements) {
                values.push_back(detail::textile_data_value(dataId, *element));
            }
        };
    write_trel_files_by_array(mesh, baseName, textile_data_meta(), elementArrays,
                              NodalByElementDataCallback<FMElementTopology>());
}

// The templates of the tow data for one mesh form.
#define ORVIK_INSTANTIATE_TEXTILE_TOWDATA(MeshT)                                                             \
    template std::vector<std::pair<std::uint16_t, std::vector<double>>> get_domain_centers(const MeshT&);    \
    template double detail::absolute_tet_volume(const MeshT&);                                               \
    template double detail::triangle_area(const MeshT&);                                                     \
    template detail::TowEndCaps detail::tow_end_caps(const MeshT&, int);                                     \
    template void detail::project_section_along(MeshT&, const std::vector<double>&,                          \
                                                const std::vector<double>&);

ORVIK_INSTANTIATE_TEXTILE_TOWDATA(StandardMesh)
ORVIK_INSTANTIATE_TEXTILE_TOWDATA(FMMesh)

#undef ORVIK_INSTANTIATE_TEXTILE_TOWDATA

} // namespace OrvikMesh
