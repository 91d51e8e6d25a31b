/*
 * Builds simple meshes directly from parameters (grid, circle sector, pyramid) and converts the
 * polygons of a TetGen input record into a surface mesh. The builders share one pattern: nodes are
 * added in a fixed order, their pointers are kept in local vectors, and elements pick their nodes
 * from those vectors by index arithmetic. The order of the node loops and the index formulas
 * therefore have to change together. Grid and circle check their arguments before the first node
 * is added and renumber the whole mesh at the end, while the pyramid and the TetGen conversion
 * leave numbering to the caller.
 */
#include "source/algorithms/meshcreation_structured.h"

#include <tetgen.h>

#include "common/utility/orvikexception.h"
#include "source/topology/geomtypes.h"
#include "source/topology/mesh.h"
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <iostream>
#include <string>
#include <vector>

namespace OrvikMesh {

namespace detail {

// Degrees to radians with the constant the generators share.
inline constexpr double kStructuredDegToRad = 0.017453292519943295;

// Appends an element of the type over the nodes, without orientations.
template <class NodeT, class ElementT>
ElementT* add_structured_element(Mesh<NodeT, ElementT>& mesh, GeomType type,
                                 const std::vector<NodeTopology*>& nodes) {
    // The nodes are passed on exactly in the order given, so each caller has to supply the order
    // that the element type expects.
    ElementT* element = mesh.add_element();
    element->initialize(type, nodes, false, false);
    return element;
}

} // namespace detail

// Both forms first create the nodes into one flat vector and then address it by computed
// positions. The linear form stores rows of n1 nodes, the quadratic form stores columns of
// alternating length, so the two index schemes are not interchangeable.
template <class NodeT, class ElementT>
void make_grid_mesh(Mesh<NodeT, ElementT>& mesh, const std::vector<double>& Coord1Vals,
                    const std::vector<double>& Coord2Vals, const bool& quadratic) {
    const std::size_t n1 = Coord1Vals.size();
    const std::size_t n2 = Coord2Vals.size();
    // An empty list counts as even here, so a quadratic call with one reports the odd-count
    // message rather than the one below.
    if (quadratic && (n1 % 2 == 0 || n2 % 2 == 0)) {
        ORVIK_THROW(OrvikErrorCode::ERR_PARAMETER_WRONG_SIZE,
                    "Coord1Vals and Coord2Vals must have odd number of values for quadratic meshes",
                    .file = "source/algorithms/meshcreation", .function = "make_grid_mesh");
    }
    // Past this point both counts are at least 1, which keeps the unsigned subtractions n2 - 1 and
    // n1 - 1 further down from wrapping around.
    if (n1 == 0 || n2 == 0) {
        ORVIK_THROW(OrvikErrorCode::ERR_PARAMETER_WRONG_SIZE,
                    "Coord1Vals and Coord2Vals must each hold at least one value.",
                    .file = "source/algorithms/meshcreation", .function = "make_grid_mesh");
    }

    std::vector<NodeTopology*> nodes;
    if (!quadratic) {
        nodes.reserve(n1 * n2);
        for (std::size_t j = 0; j < n2; ++j) {
            for (std::size_t i = 0; i < n1; ++i) {
                nodes.push_back(mesh.add_node(std::vector<double>{Coord1Vals[i], Coord2Vals[j]}));
            }
        }
        // The bounds are written as j + 1 < n2 so that a single row or column gives no cell. With
        // n1 = 3, cell j = 1, k = 0 uses nodes 3, 4, 7 and 6.
        for (std::size_t j = 0; j + 1 < n2; ++j) {
            for (std::size_t k = 0; k + 1 < n1; ++k) {
                detail::add_structured_element(mesh, GeomType::Q2D4N,
                                               {nodes[j * n1 + k], nodes[j * n1 + k + 1],
                                                nodes[(j + 1) * n1 + k + 1], nodes[(j + 1) * n1 + k]});
            }
        }
        mesh.renumber();
        return;
    }

    // Quadratic: every pair of columns (even column 2a, odd column 2a + 1) holds 3m + 2 nodes.
    const std::size_t m = (n2 - 1) / 2;
    // Even columns hold a node for each of the 2m + 1 second coordinates, odd columns only for the
    // m + 1 even ones, because a Q2D8N has no centre node. With n2 = 5, m is 2 and a pair of
    // columns holds 5 + 3 = 8 nodes, which is 3m + 2.
    for (std::size_t i = 0; i < n1; ++i) {
        const std::size_t step = i % 2 == 0 ? 1 : 2;
        for (std::size_t j = 0; j < n2; j += step) {
            nodes.push_back(mesh.add_node(std::vector<double>{Coord1Vals[i], Coord2Vals[j]}));
        }
    }
    // Block column a lies between the full columns starting at base and next, with the short
    // column of midside nodes starting at mid. For m = 2, a = 0 and b = 0 these are 0, 8 and 5,
    // and the element gets nodes 0, 5, 8, 9, 10, 6, 2, 1. The full columns advance by two nodes
    // per block, the short one by one.
    for (std::size_t a = 0; a < (n1 - 1) / 2; ++a) {
        const std::size_t base = (3 * m + 2) * a;
        const std::size_t next = (3 * m + 2) * (a + 1);
        const std::size_t mid = base + 2 * m + 1;
        for (std::size_t b = 0; b < m; ++b) {
            detail::add_structured_element(mesh, GeomType::Q2D8N,
                                           {nodes[base + 2 * b], nodes[mid + b], nodes[next + 2 * b],
                                            nodes[next + 2 * b + 1], nodes[next + 2 * b + 2],
                                            nodes[mid + b + 1], nodes[base + 2 * b + 2],
                                            nodes[base + 2 * b + 1]});
        }
    }
    mesh.renumber();
}

// Tabulates radii and angles first, then creates the centre, the ring corners and, for quadratic
// meshes, the arc and radial midside nodes, each group in its own vector. The innermost ring
// becomes triangles around the centre, and the rings outside it become quadrilaterals.
template <class NodeT, class ElementT>
void make_circle_mesh(Mesh<NodeT, ElementT>& mesh, const double& radius, const double& theta,
                      const std::uint32_t& numRadial, const std::uint32_t& numCircumferential,
                      const bool& quadratic) {
    // The negated comparison also rejects NaN, for which radius > 0.0 is false; infinity is caught
    // by isfinite. The check of theta works the same way.
    if (!(radius > 0.0) || !std::isfinite(radius)) {
        ORVIK_THROW(OrvikErrorCode::ERR_PARAMETER_INVALID_VALUE, "Bad radius.",
                    .file = "source/algorithms/meshcreation", .function = "make_circle_mesh");
    }
    if (!(theta > 0.0) || !std::isfinite(theta)) {
        ORVIK_THROW(OrvikErrorCode::ERR_PARAMETER_INVALID_VALUE, "Bad theta.",
                    .file = "source/algorithms/meshcreation", .function = "make_circle_mesh");
    }
    if (numRadial == 0) {
        ORVIK_THROW(OrvikErrorCode::ERR_PARAMETER_INVALID_VALUE, "Bad number of radial elements.",
                    .file = "source/algorithms/meshcreation", .function = "make_circle_mesh");
    }
    if (numCircumferential == 0) {
        ORVIK_THROW(OrvikErrorCode::ERR_PARAMETER_INVALID_VALUE, "Bad number of circumferential elements.",
                    .file = "source/algorithms/meshcreation", .function = "make_circle_mesh");
    }
    // Widened to size_t so that nr + 1, nc + 1 and their products are not computed in 32 bits
    // where size_t is wider.
    const std::size_t nr = numRadial;
    const std::size_t nc = numCircumferential;

    // Dividing before multiplying makes the last ratio exactly 1, so the outer ring gets the given
    // radius itself. With nr = 4 and radius 2 the values are 0, 0.5, 1, 1.5 and 2.
    std::vector<double> radii(nr + 1);
    for (std::size_t i = 0; i <= nr; ++i) {
        radii[i] = (static_cast<double>(i) / static_cast<double>(nr)) * radius;
    }
    std::vector<double> angles(nc + 1);
    for (std::size_t j = 0; j <= nc; ++j) {
        angles[j] = (static_cast<double>(j) / static_cast<double>(nc)) * theta;
    }
    // Angles stay in degrees everywhere else in this function; this is the one place where they
    // become radians.
    const auto add_polar = [&mesh](double r, double angle) {
        const double a = angle * detail::kStructuredDegToRad;
        return mesh.add_node(std::vector<double>{r * std::cos(a), r * std::sin(a)});
    };

    // Radius 0 is a single shared node and not a ring, since a ring there would be nc + 1
    // coinciding nodes. That is why the ring loops start at 1.
    NodeTopology* centre = mesh.add_node(std::vector<double>{0.0, 0.0});
    std::vector<NodeTopology*> ring; // ring i (1..Nr), angle j at (i - 1)(Nc + 1) + j
    ring.reserve(nr * (nc + 1));
    for (std::size_t i = 1; i <= nr; ++i) {
        for (std::size_t j = 0; j <= nc; ++j) {
            ring.push_back(add_polar(radii[i], angles[j]));
        }
    }
    // Valid for i from 1 to nr and j from 0 to nc; i = 0 would wrap the unsigned index. With nc =
    // 4, corner(2, 1) is ring[6].
    const auto corner = [&ring, nc](std::size_t i, std::size_t j) { return ring[(i - 1) * (nc + 1) + j]; };

    if (!quadratic) {
        for (std::size_t k = 0; k < nc; ++k) {
            detail::add_structured_element(mesh, GeomType::T2D3N, {centre, corner(1, k), corner(1, k + 1)});
        }
        // Each pass joins ring n to ring n + 1, so one radial division gives triangles only.
        for (std::size_t n = 1; n < nr; ++n) {
            for (std::size_t c = 0; c < nc; ++c) {
                detail::add_structured_element(
                    mesh, GeomType::Q2D4N,
                    {corner(n, c), corner(n + 1, c), corner(n + 1, c + 1), corner(n, c + 1)});
            }
        }
        mesh.renumber();
        return;
    }

    // The middle is taken in angle, not between the two corners, so the node lies on the circle.
    // For radius 1 and a single 90 degree sector it is at about (0.707, 0.707), whereas the
    // chord's middle would be (0.5, 0.5).
    std::vector<NodeTopology*> arc; // ring i (1..Nr), between angles j and j + 1, at (i - 1) Nc + j
    arc.reserve(nr * nc);
    for (std::size_t i = 1; i <= nr; ++i) {
        for (std::size_t j = 0; j < nc; ++j) {
            arc.push_back(add_polar(radii[i], (angles[j] + angles[j + 1]) / 2.0));
        }
    }
    // Row 0 runs from the centre to ring 1, because radii[0] is 0; the triangles below use that
    // row.
    std::vector<NodeTopology*> radial; // between rings i and i + 1 (0..Nr-1), angle j, at i (Nc + 1) + j
    radial.reserve(nr * (nc + 1));
    for (std::size_t i = 0; i < nr; ++i) {
        for (std::size_t j = 0; j <= nc; ++j) {
            radial.push_back(add_polar((radii[i] + radii[i + 1]) / 2.0, angles[j]));
        }
    }
    // Corners and midside nodes alternate around the triangle, starting at the centre.
    // Neighbouring sectors share the radial node between them: radial[k + 1] here is radial[k] of
    // the next one.
    for (std::size_t k = 0; k < nc; ++k) {
        detail::add_structured_element(
            mesh, GeomType::T2D6N,
            {centre, radial[k], corner(1, k), arc[k], corner(1, k + 1), radial[k + 1]});
    }
    // Arc rows are counted from ring 1, so row n belongs to the outer ring n + 1 and row n - 1 to
    // the inner ring n. Radial row n lies between the two. With nc = 4, n = 1 and c = 0 the
    // midside nodes are radial[5], arc[4], radial[6] and arc[0].
    for (std::size_t n = 1; n < nr; ++n) {
        for (std::size_t c = 0; c < nc; ++c) {
            detail::add_structured_element(mesh, GeomType::Q2D8N,
                                           {corner(n, c), radial[n * (nc + 1) + c], corner(n + 1, c),
                                            arc[n * nc + c], corner(n + 1, c + 1),
                                            radial[n * (nc + 1) + c + 1], corner(n, c + 1),
                                            arc[(n - 1) * nc + c]});
        }
    }
    mesh.renumber();
}

template <class NodeT, class ElementT>
void make_3D_grid_mesh(Mesh<NodeT, ElementT>& /*mesh*/, int /*n1*/, int /*n2*/, int /*n3*/) {
    ORVIK_THROW(OrvikErrorCode::ERR_NOT_IMPLEMENTED,
                "This was a work in process, not even close to finished.",
                .file = "source/algorithms/meshcreation", .function = "make_3D_grid_mesh");
}

// The node list is handed to the element as built: all corners first, then all midside nodes,
// unlike the alternating order of the plane quadratic elements. Each entry of kMidsides is the
// mean of two corners, for example (-1, -1, 0) and the apex (0, 0, 1) give (-0.5, -0.5, 0.5), so
// moving a corner means updating its midside entries too.
template <class NodeT, class ElementT>
void make_pyramid_mesh(Mesh<NodeT, ElementT>& mesh, bool quadratic) {
    static const std::vector<std::vector<double>> kCorners = {
        {-1.0, -1.0, 0.0}, {1.0, -1.0, 0.0}, {1.0, 1.0, 0.0}, {-1.0, 1.0, 0.0}, {0.0, 0.0, 1.0}};
    // Middles of the base edges 0-1, 1-2, 2-3, 3-0, then of the edges from the base corners to the apex.
    static const std::vector<std::vector<double>> kMidsides = {
        {0.0, -1.0, 0.0},  {1.0, 0.0, 0.0},  {0.0, 1.0, 0.0}, {-1.0, 0.0, 0.0},
        {-0.5, -0.5, 0.5}, {0.5, -0.5, 0.5}, {0.5, 0.5, 0.5}, {-0.5, 0.5, 0.5}};
    std::vector<NodeTopology*> nodes;
    for (const auto& c : kCorners) {
        nodes.push_back(mesh.add_node(c));
    }
    if (quadratic) {
        for (const auto& c : kMidsides) {
            nodes.push_back(mesh.add_node(c));
        }
    }
    detail::add_structured_element(mesh, quadratic ? GeomType::P3D13N : GeomType::P3D5N, nodes);
}

// Points are converted first, so that a vertex index can be looked up directly in the points
// vector. Polygons are then checked one at a time as they are reached, which means that a bad one
// is found after earlier elements were already made in the local mesh.
template <class MeshT, class TetgenRecord>
MeshT create_surface_mesh_from_tetgen_input(TetgenRecord& record) {
    const char* const function = "create_surface_mesh_from_tetgen_input";
    // Takes the line from the call so that the exception names the check that failed and not this
    // lambda. The function name is held in a variable because __func__ inside a lambda would name
    // the lambda's own call operator.
    const auto refuse = [function](int line, const std::string& message) {
        ORVIK_THROW(OrvikErrorCode::ERR_PARAMETER_INVALID_VALUE, message,
                    .file = "source/algorithms/meshcreation", .function = function, .line = line);
    };
    // A count of 0 with a null list is accepted. Negative counts have to be refused before the
    // cast to size_t in reserve, which would turn them into huge values.
    if (record.numberofpoints < 0 || (record.numberofpoints > 0 && record.pointlist == nullptr)) {
        refuse(__LINE__, "The TetGen input record holds no point list behind its point count.");
    }
    if (record.numberoffacets < 0 || (record.numberoffacets > 0 && record.facetlist == nullptr)) {
        refuse(__LINE__, "The TetGen input record holds no facet list behind its facet count.");
    }

    MeshT mesh;
    std::vector<NodeTopology*> points;
    points.reserve(static_cast<std::size_t>(record.numberofpoints));
    for (int i = 0; i < record.numberofpoints; ++i) {
        // The index is widened before the multiplication by 3, so that large point counts do not
        // overflow int.
        const auto* p = record.pointlist + 3 * static_cast<std::size_t>(i);
        points.push_back(mesh.add_node(std::vector<double>{p[0], p[1], p[2]}));
    }
    for (int f = 0; f < record.numberoffacets; ++f) {
        const auto& facet = record.facetlist[f];
        if (facet.numberofpolygons < 0 || (facet.numberofpolygons > 0 && facet.polygonlist == nullptr)) {
            refuse(__LINE__,
                   "Facet " + std::to_string(f) + " of the TetGen input record holds no polygon list.");
        }
        for (int q = 0; q < facet.numberofpolygons; ++q) {
            const auto& polygon = facet.polygonlist[q];
            const std::string name = "Polygon " + std::to_string(q) + " of facet " + std::to_string(f);
            if (polygon.numberofvertices <= 0 || polygon.vertexlist == nullptr) {
                refuse(__LINE__, name + " of the TetGen input record has no vertices.");
            }
            // Skipping comes before the vertex loop, so the indices of a skipped polygon are not
            // checked.
            if (polygon.numberofvertices > 4) {
                std::cout << "Skipping a polygon with more than 4 points for surface mesh." << std::endl;
                continue;
            }
            std::vector<NodeTopology*> nodes;
            for (int v = 0; v < polygon.numberofvertices; ++v) {
                const int index = polygon.vertexlist[v];
                // With 8 points the accepted indices are 0 to 7. The test has to come before the
                // lookup, as operator[] does no range check.
                if (index < 0 || index >= record.numberofpoints) {
                    refuse(__LINE__, name + " of the TetGen input record names vertex " +
                                         std::to_string(index) + ", outside the " +
                                         std::to_string(record.numberofpoints) + " points.");
                }
                nodes.push_back(points[static_cast<std::size_t>(index)]);
            }
            auto* element = mesh.add_element();
            // The 2 is the dimension of the element, not of its nodes, which have three
            // coordinates here. The vertex count then selects the type.
            element->initialize(get_type_from_dim_and_num_nodes(2, polygon.numberofvertices), nodes, false,
                                false);
        }
    }
    return mesh;
}

// ---- instantiations for the two mesh forms -------------------------------------------------------------

#define ORVIK_INSTANTIATE_MESH_CREATION_STRUCTURED(MeshT)                                                    \
    template void make_grid_mesh(MeshT& mesh, const std::vector<double>& Coord1Vals,                         \
                                 const std::vector<double>& Coord2Vals, const bool& quadratic);              \
    template void make_circle_mesh(MeshT& mesh, const double& radius, const double& theta,                   \
                                   const std::uint32_t& numRadial, const std::uint32_t& numCircumferential,  \
                                   const bool& quadratic);                                                   \
    template void make_3D_grid_mesh(MeshT& mesh, int n1, int n2, int n3);                                    \
    template void make_pyramid_mesh(MeshT& mesh, bool quadratic);                                            \
    template MeshT create_surface_mesh_from_tetgen_input<MeshT, tetgenio>(tetgenio & record);

// The templates are defined in this source file, so other code can link only against the forms
// instantiated here. A further mesh type or generator needs its own entry.
ORVIK_INSTANTIATE_MESH_CREATION_STRUCTURED(StandardMesh)
ORVIK_INSTANTIATE_MESH_CREATION_STRUCTURED(FMMesh)

#undef ORVIK_INSTANTIATE_MESH_CREATION_STRUCTURED

} // namespace OrvikMesh
