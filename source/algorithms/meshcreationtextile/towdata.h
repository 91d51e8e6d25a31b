// Tow data of the textile pipeline (namespace OrvikMesh; bodies in meshcreationtextile/towdata.cpp): the
// fit of the tow path with its seven cross-section measures (and the tow's block of the cross-section
// table "TowAreas.txt"), and the material orientation and tow values of every element of a tow volume
// mesh. The shape measures of one cross-section are in meshcreationtextile/section.h; the station
// sections and end caps in meshcreationtextile/internal/towdata.h. Unless a comment says otherwise,
// failures name the file algorithms/meshcreationtextile and an empty class name.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "common/math/curvefit/internal/spatialfit.h"
#include "source/algorithms/meshadaptivity.h"
#include "source/algorithms/meshiodistributed_trel.h"
#include "source/misc/surfpolygeom.h"
#include "source/topology/mesh.h"
#include "trel/source/treldatametadata.h"

namespace OrvikMesh {

namespace detail {
struct TetOutput;
} // namespace detail

// ---------------------------------------------------------------------------------------------------
// Tow path fit (one tow, a SurfPolyGeom with a closed T2D3N surface and its medial points)

// The names of the seven fields of the fit: "ParametricTowCoord", "NaturalAspectRatio",
// "EllipticalRotation", "EllipticalVariance", "Area", "FiberVf", "MinBoundaryAngle".
std::string parametric_tow_coord_fit_name();
std::string natural_aspect_ratio_fit_name();
std::string elliptical_rotation_fit_name();
std::string elliptical_variance_fit_name();
std::string area_fit_name();
std::string fiber_vf_fit_name();
std::string min_boundary_angle_fit_name();

// The medial points of the tow inside the box.
// Returns: those inside [lowerCorner, upperCorner], faces included, in medial order.
// Refuses: ERR_GENERAL "Not enought medials for the tow were found within the bounds.  Something is wrong
// with the .qyv file." (function get_medials_in_extent, line 1423) when three or fewer lie inside.
std::vector<std::vector<double>> get_medials_in_extent(const std::vector<double>& lowerCorner,
                                                       const std::vector<double>& upperCorner,
                                                       const SurfPolyGeom& tow);

// Returns: (domain id, mean of the centroids of its elements) for every domain id present, ascending.
template <class MeshT>
std::vector<std::pair<std::uint16_t, std::vector<double>>> get_domain_centers(const MeshT& mesh);

// Orders domain centres by their distance from a point, nearer first.
class nearest_domain_less {
public:
    explicit nearest_domain_less(std::vector<double> point) : m_point(std::move(point)) {}
    bool operator()(const std::pair<std::uint16_t, std::vector<double>>& a,
                    const std::pair<std::uint16_t, std::vector<double>>& b) const;

private:
    std::vector<double> m_point;
};

// The measured values of the stations of one tow, one entry per station.
struct TowStations {
    std::vector<double> x, y, z, s;
    std::vector<double> naturalAspectRatio, ellipticalRotation, ellipticalVariance, minBoundaryAngle;
    std::vector<double> area, fiberVf;
};

// The tow's block of the cross-section table.
// Writes, to `out`: the eight lines "<file>,Material,<id>,Areas,", ",,,X Coords,", ",,,Y Coords,", ",,,Z
// Coords,", ",,,s (parametric coord),", ",,,Natural Aspect Ratio,", ",,,Elliptical Variance,", ",,,Min
// Boundary Angle,", each followed by its station values, every value with a "," after it, numbers in
// general notation with six significant digits, lines ended by "\n". Refuses: nothing.
void write_tow_area_block(std::ostream& out, const SurfPolyGeom& tow, const TowStations& stations);

// The path fit of the tow with its seven fields.
// Takes: the tow, the mean fibre volume fraction and the stream of its table block; coarseFill, when
// set, gives the coarse tetrahedralization of the surface (a fill started earlier, with the same
// settings, on the surface numbered in list order) instead of running it here.
// Returns: the fit of the path through the medial points inside the tow's box (station i at
// t = i / (n - 1)) with the seven fields (names above, the corrected fractions as "FiberVf"). The tow
// volume V is the sum of the absolute volumes of the coarse tetrahedralization, the path length L the
// length of the 1000-point polyline of the fit, s(t) the normalised arc length. At every station the
// tow surface is cut by the plane through the path point normal to the path, the crossing points joined
// by the surface edge they lie on (exact identity, not distance; segments shorter than the node tolerance
// contracted); of the connected pieces of the cut the one whose centre is nearest the path point (lower
// domain id on ties) is the section, which must be one closed loop before anything is measured
// (detail::tow_section). Per station: the path point, s, the natural aspect ratio, the elliptical
// rotation and variance, the minimum boundary angle, the area of the section and the fibre volume
// fraction fiberVolumeFraction V / L / area.
// End sections: the end caps lie in the faces of the tow's box across the tow direction (recognised as
// the matrix stage recognises them, detail::tow_end_caps). Where the plane normal to the path at a
// station next to a face cuts through the cap (cap nodes strictly on both sides, decided exactly), the
// station measures instead the section of the tow in the plane through the path point parallel to the
// cap, moved along the path tangent onto the plane normal to the path (detail::station_section): the
// tow's cross-section normal to the path as the tow runs there, of the area of the cap-plane section
// times the cosine of the angle between cap normal and tangent.
// End correction: with m and d the mean and population standard deviation of the fractions, a fraction
// is in band when |f - m| <= d plus a rounding allowance of 1e-9 |m| (so a tow of constant section is
// entirely in band); the values before the first and after the last in-band station take those
// stations' values.
// Refuses: ERR_GENERAL "Not enough points within one standard deviation were found." (function
// calculate_spatial_fit, line 1181) when the in-band run is shorter than half the stations; ERR_GENERAL
// naming the tow file and the station when the plane at a station does not cut the tow surface;
// ERR_VALUE_GENERAL naming the tow file for a path of zero length or a tow of zero volume, for a section
// that is not a closed loop ("The section of tow <file> at station <i> (path parameter <t>) is not a
// closed loop: ..." with a point where it is open), and for a degenerate section (the shape measures'
// error, with the tow and station added); ERR_GENERAL when the block cannot be written. The failures of
// get_medials_in_extent, SpatialFit, TetGen and the triangulator pass through.
// Writes: the tow's block (write_tow_area_block, the values the fit takes at each station) to
// towAreaOutput, all at once and only when the fit succeeded. The tow's surface is renumbered (by the
// tetrahedralization).
OrvikMath::SpatialFit calculate_spatial_fit(SurfPolyGeom& tow, double fiberVolumeFraction,
                                            std::ostream& towAreaOutput,
                                            const std::function<detail::TetOutput()>& coarseFill);

// The path fit with the coarse tetrahedralization run here; otherwise as calculate_spatial_fit(tow,
// fiberVolumeFraction, towAreaOutput, coarseFill).
OrvikMath::SpatialFit calculate_spatial_fit(SurfPolyGeom& tow, double fiberVolumeFraction,
                                            std::ostream& towAreaOutput);

// ---------------------------------------------------------------------------------------------------
// Tow orientation and tow values

// Orientations and the seven tow values of every element of the tow mesh.
// Takes: the tow's volume mesh and its path fit. Returns: nothing.
// Writes, into the mesh: one orientation per node of every element (allocated as identities first when
// it has none): with the path tangent f at the node's nearest path parameter (closest_parameter, 1e-7),
// local y = normalise(z x f) and local z = normalise(f x local y); the rotation is built from the
// transpose of the direction-cosine matrix with the rows f, local y, local z (whose columns are then the
// local axes), so that rotate_vector turns the global x, y and z axes into the fibre direction, the
// in-plane normal to it and the third axis (LocalMaterialX/Y/Z of the VTK files): a tow along x gets
// (1, 0, 0, 0), one along y (sqrt 0.5, 0, 0, -sqrt 0.5). A tangent within 1e-8 (sine of the angle) of the
// z axis takes the y axis in place of z as the reference: local y = normalise(y x f). The seven tow
// values are the fields of the fit at the parameter nearest the element centroid, the elliptical
// variance (a residual) taken as zero where its fit dips below zero.
// Refuses: nothing of its own; the fit's failures pass through.
void assign_orientation_and_fiber_data(FMMesh& towMesh, const OrvikMath::SpatialFit& fit);

// The tow value of one array for the native writer.
// Returns: {the element's tow value of array dataId}: 0 ParametricTowCoord, 1 NaturalAspectRatio,
// 2 EllipticalRotation, 3 EllipticalVariance, 4 Area, 5 FiberVf, 6 MinBoundaryAngle. Matrix elements give
// 0 (the values of a new element).
// Refuses: another id with ERR_GENERAL "Something went wrong when writing the area and volume fractions.
// The data ID is not recognized." (function "operator ()", line 759).
std::vector<double> textile_data_callback(int dataId, const FMElementTopology& element);

// Returns: the descriptors of the seven tow arrays: ids 0..6, DataType Element, one component, names
// "TowParametricCoord", "NaturalAspectRatio", "EllipticalRotation", "EllipticalVariance",
// "CrossSectionArea", "FiberVf", "MinBoundaryAngle" with the component labels "S", "AR", "Theta", "EVAR",
// "A", "Vf", "Theta".
std::vector<TRELNativeInterface::DataMetaData> textile_data_meta();

// The mesh as a native file set with the seven tow arrays.
// Writes: the set baseName (write_trel_files_by_array: baseName.trelx with .trelm, .trelo when some
// orientation is not the identity, .trelg when the mesh has groups, and .treld holding the seven element
// arrays in id order); a large mesh has its orientation and data files written on threads beside the
// mesh file (as write_trel_files_by_array; the same files). Refuses: the writer's failures pass through
// (OrvikException, TRELNativeInterface::MsgException).
void write_textile_trel_files(FMMesh& mesh, const std::string& baseName);

} // namespace OrvikMesh
