// SurfPolyGeom: one tow of a textile unit cell as read from its ".qyv" file: the closed tow surface as
// a mesh of planar polygons (later of triangles), the material id, the medial points (the points of
// the line along the middle of the tow), the file name, the axis the tow runs along and the flag that
// tells whether the surface keeps the node order of the file. Also the reader of ".qyv" files and the
// conditioning of the tow polygons before they are triangulated.
//
// The ".qyv" file is a sequence of white-space separated words (line ends carry no meaning):
//   three words (not interpreted), the material id, one word, the node count N,
//   N times: id x y z                  (ids are not used; node k of the file is the k-th, from 0),
//   one word, the polygon count P,
//   P times: id n k1 .. kn             (k are 0-based positions in the node list, not node ids),
//   any words up to and including "*Medials:" (exact case), the medial count M,
//   M times: id c1 c2 c3               (each c by its numeric prefix, 0 without one; a point with a
//                                       word "-1.#IND00000", in any case, is dropped).
// Every coordinate must be a finite number of magnitude at most kMaxTowCoordinateMagnitude: a node
// coordinate is one whole number word; a medial word that begins with an infinity or a not-a-number
// ("inf", "nan", in any case, signed or not), or whose numeric prefix overflows a double, is refused.
// Nothing after the last medial point is read.
//
// Tow direction: with d = last kept medial point - first, the axis of the largest |d_i| (0 x, 1 y,
// 2 z); ties go to the later axis, so d = 0 gives 2. A tow listed towards decreasing coordinates
// therefore gets the axis it really runs along.
//
// Ownership: the object owns its mesh (nodes and elements). It is movable, not copyable; a move keeps
// every node and element object, so pointers to them stay valid.
//
// Failures are OrvikMesh::OrvikException (see each operation). Lengths are in the file's units.
#pragma once

#include <cstdint>
#include <istream>
#include <string>
#include <vector>

#include "source/topology/elementtopology.h"
#include "source/topology/mesh.h"
#include "source/topology/nodetopology.h"

namespace OrvikMesh {

// The largest magnitude a coordinate of a tow file (node or medial point) may have. Lengths have no unit,
// so the bound only keeps the cell's arithmetic finite: the stages multiply up to three coordinate
// differences (volumes, orientation tests, cross products of sides) and sum squares of them; from
// coordinates within 1e100 a difference is at most 2e100 and a product of three at most 8e300, below
// the largest double (1.8e308). A coordinate beyond it lies far beyond any cell the other tows can span
// with meaningful precision, and is refused when the file is read.
inline constexpr double kMaxTowCoordinateMagnitude = 1e100;

class SurfPolyGeom {
public:
    using SurfaceMesh = Mesh<NodeTopology, ElementTopology>;

    // An empty tow: no nodes, elements or medial points, empty file name; material id, tow direction
    // and flag have meaning only after read_qyv_file.
    SurfPolyGeom() = default;
    // Default-constructs, then move-assigns.
    SurfPolyGeom(SurfPolyGeom&& other) noexcept;
    // Takes over the mesh (its node and element objects), the medial points and the file name;
    // copies material id, tow direction and flag. The other object is left empty.
    SurfPolyGeom& operator=(SurfPolyGeom&& other) noexcept;
    SurfPolyGeom(const SurfPolyGeom&) = delete;
    SurfPolyGeom& operator=(const SurfPolyGeom&) = delete;
    ~SurfPolyGeom() = default;

    // ---- reading ----

    // Fills the (freshly constructed) object from the tow file at path (opened unchanged); sets the
    // file name first. Afterwards: node k has coordinates (x, y, z) and number and local number k;
    // polygon j is a POLYGON element with its nodes in file order and number j (local number 0); the
    // mesh's lookup vectors are built; the flag is true; the kept medial points are stored in file
    // order and the tow direction is set.
    // Throws (empty class name, function "read_qyv_file"):
    //   ERR_COULDNT_OPEN_STREAM "Cannot find file <path>" when the file cannot be opened;
    //   ERR_GENERAL "EOF reached before the medials data was found.  Looking for: *Medials:" when the
    //     words after the polygons hold no "*Medials:";
    //   ERR_GENERAL "Malformed tow file <path>: <fault>" for a word where a number belongs, a
    //     coordinate that is not finite or beyond kMaxTowCoordinateMagnitude (the fault names the
    //     line, "line <n>: ", and the coordinate), a count
    //     or reference that is negative, a polygon of fewer than 3 nodes or with a repeated node, a
    //     node reference not below the node count, a file without polygons, a file that ends before
    //     the counts are satisfied, and a medial section from which no point is kept.
    // After a failure the object holds whatever was read; discard it.
    void read_qyv_file(const std::string& path);

    // The same from a stream; `path` names the source in the object and in messages.
    void read_qyv_stream(std::istream& in, const std::string& path);

    // ---- accessors ----

    SurfaceMesh& get_mesh() { return m_mesh; }
    const SurfaceMesh& get_mesh() const { return m_mesh; }
    std::vector<std::vector<double>>& get_medials() { return m_medials; }
    const std::vector<std::vector<double>>& get_medials() const { return m_medials; }
    const std::string& get_file_name() const { return m_fileName; }
    std::int32_t get_material_id() const { return m_materialId; }
    std::int32_t get_tow_direction() const { return m_towDirection; }
    bool get_polygons_read() const { return m_polygonsRead; }
    bool polygons_reversed() const { return !m_polygonsRead; }

    // ---- conditioning of the polygon surface ----

    // Mean and population standard deviation of the lengths of all polygon sides (each element's
    // sides (i, i+1) and the closing side (n-1, 0), in element order). Not-a-number for no sides.
    void get_segment_length_statistics(double& mean, double& standardDeviation) const;

    // Flattens every end cap (element of more than 10 nodes) onto the nearer box face: the clip axis
    // is the component of the unit normal of (node1 - node0) x (centroid - node0) above 0.8 in
    // absolute value; every node of the cap gets minCoords[axis] when node 0 is nearer to it than to
    // maxCoords[axis], else maxCoords[axis] (ties to the maximum). minCoords and maxCoords need three
    // entries. Throws ERR_GENERAL "Something went wrong while detecting clip plane for the polygons."
    // (class "class OrvikMesh::SurfPolyGeom", file misc/surfpolygeom, line 200) for a cap without
    // such a component or without a normal; earlier caps stay flattened.
    void adjust_nodes_to_lie_on_extent(const std::vector<double>& minCoords,
                                       const std::vector<double>& maxCoords);

    // Collapses every polygon side shorter than factor x mean side length: the end node on more
    // polygons of more than 6 nodes survives (on a tie the one that has already taken another node's
    // place, else the side's first node), the other is replaced by it in every polygon and removed
    // from the mesh; polygons left with 2 nodes or fewer are removed. A node that has taken another's
    // place is never removed (a side whose other end would survive it stays), so every removed node
    // goes to one less than the threshold away. Renumbers the mesh first; drops lookup vectors and
    // parent lists at the end.
    void collapse_short_segments(double factor);

    // Splits every polygon side longer than mean + k x standard deviation into round(length / mean)
    // pieces (half up) with new nodes on the side; both polygons of a side get the same new nodes.
    // New nodes are numbered 0 until the next renumbering.
    void refine_long_segments(unsigned int k);

    // Narrows the tow along `axis` towards the mean of the medial points on that axis: every node
    // farther than the node tolerance from both min and max moves by fraction x its offset from the
    // mean. Medial points do not move. Throws ERR_PARAMETER_INVALID_VALUE for an axis outside 0..2.
    void shrink_towards_medial(int axis, double min, double max, double fraction);

    // Recomputes the tow direction from the first and the last medial point (rule above); 2 when
    // there are no medial points.
    void update_tow_direction();

    // Renumbers nodes and elements 0, 1, 2, ... in list order, empties the lookup vectors and drops
    // every element's cached faces and edges.
    void refresh_mesh();

    // Reverses the node list of every element (a normal flips), re-initialising each with its own type
    // and no orientations, and toggles the flag.
    void reverse_element_connectivity();

private:
    SurfaceMesh m_mesh;
    std::int32_t m_materialId = 0;
    std::vector<std::vector<double>> m_medials;
    std::string m_fileName;
    std::int32_t m_towDirection = 0;
    bool m_polygonsRead = false;
};

// The tow direction rule: the axis (0, 1, 2) of the largest absolute component of last - first (three
// components each), ties to the later axis.
std::int32_t tow_direction_of(const std::vector<double>& first, const std::vector<double>& last);

} // namespace OrvikMesh
