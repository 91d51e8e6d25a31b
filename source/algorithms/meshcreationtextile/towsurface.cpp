// The tow surface stage of the textile pipeline and the operations the later stages share with it (see
// meshcreationtextile/towsurface.h). Its failures name the file algorithms/meshcreationtextile, where the
// pipeline began: source/algorithms/meshcreationtextile for the ones without a fixed place.
#include "source/algorithms/meshcreationtextile/towsurface.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <fstream>
#include <functional>
#include <iostream>
#include <limits>
#include <locale>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "common/platform/orderedwork.h"
#include "common/platform/parallel.h"
#include "common/platform/platform.h"
#include "common/utility/orvikexception.h"
#include "kerf/orientation.h"
#include "source/algorithms/internal/meshcreation.h"
#include "source/algorithms/internal/meshio_vtk.h"
#include "source/algorithms/meshcreation.h"
#include "source/algorithms/meshcreationtextile/cellbox.h"
#include "source/algorithms/meshcreationtextile/internal/towsurface.h"
#include "source/algorithms/meshcreationtextile/towwrites.h"
#include "source/algorithms/meshio.h"
#include "source/algorithms/meshsearch.h"
#include "source/algorithms/meshtransform.h"
#include "source/misc/comparators.h"
#include "source/misc/geometry.h"
#include "source/topology/edgetopology.h"
#include "source/topology/geomtypes.h"
#include "source/topology/nodetopology.h"

namespace OrvikMesh {

namespace detail {
namespace {

// Marks every element bearing an edge met once among all element edges (the node set, either order,
// as ConnHashComparison keys edges) with kUnmatchedEdgeDomain and, when `collect` is set, returns
// those edges in element order and edge-table order. The counting works on the connectivities; only
// the elements with such an edge get their edge cache built, and only when collecting.
template <class MeshT>
std::vector<EdgeTopology*> mark_unmatched_edges(MeshT& mesh, bool collect) {
    ElementSideTables<EdgeGeomType> tables;
    const std::vector<unsigned char> metOnce = sides_met_once(mesh, tables);
    std::vector<EdgeTopology*> unmatchedEdges;
    std::size_t first = 0;
    for (auto& element : mesh.get_elements()) {
        const std::size_t numEdges =
            tables.of(element->get_type(), element->get_num_nodes()).positions.size();
        const auto begin = metOnce.begin() + static_cast<std::ptrdiff_t>(first);
        const auto end = begin + static_cast<std::ptrdiff_t>(numEdges);
        first += numEdges;
        if (std::none_of(begin, end, [](unsigned char once) { return once != 0; })) {
            continue;
        }
        element->set_domain(kUnmatchedEdgeDomain);
        if (collect) {
            auto& edges = element->get_edges();
            for (std::size_t e = 0; e < numEdges && e < edges.size(); ++e) {
                if (begin[static_cast<std::ptrdiff_t>(e)] != 0) {
                    unmatchedEdges.push_back(edges[e].get());
                }
            }
        }
    }
    return unmatchedEdges;
}

} // namespace
} // namespace detail

template <class MeshT>
std::vector<EdgeTopology*> get_unmatched_edges(MeshT& mesh) {
    return detail::mark_unmatched_edges(mesh, true);
}

template <class MeshT>
void reverse_element_connectivity(MeshT& mesh) {
    for (auto& element : mesh.get_elements()) {
        std::vector<NodeTopology*> nodes = element->get_connectivity();
        std::reverse(nodes.begin(), nodes.end());
        element->initialize(element->get_type(), nodes, false, false);
    }
}

void get_tows_bounding_box(const std::vector<SurfPolyGeom>& tows, std::vector<double>& minCoords,
                           std::vector<double>& maxCoords) {
    minCoords.assign(3, std::numeric_limits<double>::infinity());
    maxCoords.assign(3, -std::numeric_limits<double>::infinity());
    for (const SurfPolyGeom& tow : tows) {
        for (const auto& node : tow.get_mesh().get_nodes()) {
            const auto& c = node->get_coords();
            for (std::size_t i = 0; i < c.size() && i < 3; ++i) {
                if (c[i] < minCoords[i]) {
                    minCoords[i] = c[i];
                }
                if (c[i] > maxCoords[i]) {
                    maxCoords[i] = c[i];
                }
            }
        }
    }
}

void write_tow_medials_file(const SurfPolyGeom& tow, const std::string& path) {
    std::ofstream out;
    OrvikPlatform::open_output(out, path, std::ios::out | std::ios::trunc);
    if (!out) {
        ORVIK_THROW(ERR_COULDNT_OPEN_STREAM, "Could not create file " + path,
                    .file = "source/algorithms/meshcreationtextile");
    }
    out.imbue(std::locale::classic());
    out << "x_coord,y_coord,z_coord\n";
    for (const auto& p : tow.get_medials()) {
        out << p.at(0) << ',' << p.at(1) << ',' << p.at(2) << '\n';
    }
    out.flush();
    if (!out) {
        ORVIK_THROW(ERR_GENERAL, "Could not write file " + path,
                    .file = "source/algorithms/meshcreationtextile");
    }
}

namespace detail {
namespace {

// ---- One tow's surface ---------------------------------------------------------------------------------

void print_tow_surface_lines(const SurfPolyGeom& tow) {
    std::cout << "Processing tow file: " << tow.get_file_name() << std::endl;
    std::cout << "  Creating surface mesh for the tow." << std::endl;
}

// Collapses the short sides, splits the long ones and renumbers.
void condition_tow_polygons(SurfPolyGeom& tow) {
    tow.collapse_short_segments(0.25);
    tow.refine_long_segments(4);
    tow.refresh_mesh();
}

// The sides of a polygon element, each as its two nodes, in the order of the element's edges: (node i,
// node i + 1), the last back to node 0. Built from the nodes, without the element's edge cache.
std::vector<std::vector<NodeTopology*>> polygon_sides_of(ElementTopology& element) {
    std::vector<std::vector<NodeTopology*>> sides;
    if (element.get_type() != GeomType::POLYGON) {
        for (const auto& side : element.get_edges()) {
            sides.push_back(side->get_connectivity());
        }
        return sides;
    }
    const std::vector<NodeTopology*>& nodes = element.get_connectivity();
    sides.reserve(nodes.size());
    for (std::size_t i = 0; i < nodes.size(); ++i) {
        sides.push_back({nodes[i], nodes[(i + 1) % nodes.size()]});
    }
    return sides;
}

// Replaces every polygon of the tow by triangles (see create_tow_surface); with writeDebugFiles the
// polygons of more than 20 nodes write the triangulator's debug files.
void triangulate_tow_polygons(SurfPolyGeom& tow, bool writeDebugFiles, const char* function,
                              int badElementLine) {
    auto& mesh = tow.get_mesh();
    auto& elements = mesh.get_elements();
    // The tow's sides are mostly quadrilaterals of a few shapes: each shape is triangulated once.
    QuadrilateralMemo quadrilaterals;
    for (auto it = elements.begin(); it != elements.end();) {
        ElementTopology* element = it->get();
        const std::size_t n = element->get_num_nodes();
        if (n < 3) {
            ORVIK_THROW(OrvikErrorCode::ERR_GENERAL, "Bad element in surface.",
                        .file = "algorithms/meshcreationtextile", .function = function,
                        .line = badElementLine);
        }
        if (n == 3) {
            const std::vector<NodeTopology*> nodes = element->get_connectivity();
            element->initialize(GeomType::T2D3N, nodes, false, false);
            ++it;
            continue;
        }
        detail::triangulate_polygon_remembering(mesh, polygon_sides_of(*element), n > 20 && writeDebugFiles,
                                                true, &quadrilaterals);
        it = mesh.remove_element(it);
    }
    tow.refresh_mesh();
}

// The names of the surface file and the medial listing next to the tow file, in the order they are
// written.
std::array<std::string, 2> tow_surface_file_names(const SurfPolyGeom& tow) {
    const std::string& fileName = tow.get_file_name();
    const std::string prefix = fileName.size() >= 4 ? fileName.substr(0, fileName.size() - 4) : std::string();
    return {prefix + "_Surface" + ".vtk", prefix + "_Surface" + "_Medials.txt"};
}

// The surface file and the medial listing next to the tow file, or in `folder` under the same names.
void write_tow_surface_files(SurfPolyGeom& tow, const std::string& folder = {}) {
    const std::array<std::string, 2> names = tow_surface_file_names(tow);
    const std::string prefix = folder.empty() ? std::string() : folder + "/";
    write_VTK_mesh_file(tow.get_mesh(), prefix + names[0], false, false);
    write_tow_medials_file(tow, prefix + names[1]);
}

// Step 9 of the tow surface stage for one tow, after its two lines: conditioning, triangulation and
// the optional outputs. `function` and `badElementLine` name the stage in the "Bad element in
// surface." failure.
void create_tow_surface_after_lines(SurfPolyGeom& tow, const TextileMeshParameters& params,
                                    const char* function, int badElementLine) {
    condition_tow_polygons(tow);
    if (params.writeIntermediateFiles) {
        write_VTK_mesh_file(tow.get_mesh(), "BeforeSubMesh.vtk", false, false);
    }
    triangulate_tow_polygons(tow, params.writeIntermediateFiles, function, badElementLine);
    if (params.writeSurfaceVTK) {
        mark_unmatched_edges(tow.get_mesh(), false);
        write_tow_surface_files(tow);
    }
}

void create_tow_surface(SurfPolyGeom& tow, const TextileMeshParameters& params, const char* function,
                        int badElementLine) {
    print_tow_surface_lines(tow);
    create_tow_surface_after_lines(tow, params, function, badElementLine);
}

// ---- Placing a tow in the cell ----------------------------------------------------------------------------

// The thickness axis y turned onto z.
void rotate_tow_thickness_onto_z(SurfPolyGeom& tow) {
    rotate_mesh(tow.get_mesh(), {1.0, 0.0, 0.0}, -90.0);
    rotate_coords(tow.get_medials(), {1.0, 0.0, 0.0}, -90.0);
    tow.update_tow_direction();
}

void scale_tow(SurfPolyGeom& tow, double scaleFactor) {
    scale_mesh(tow.get_mesh(), scaleFactor, std::vector<double>{0.0, 0.0, 0.0});
    for (int i = 0; i < 3; ++i) {
        scale_coords(tow.get_medials(), scaleFactor, i, 0.0);
    }
}

void translate_tow(SurfPolyGeom& tow, const std::vector<double>& translation) {
    translate_mesh(tow.get_mesh(), translation);
    translate_coords(tow.get_medials(), translation);
}

// ---- Tows side by side ---------------------------------------------------------------------------------

// Threads for the tows' independent work: a few, never more than there are tows or the thread budget
// allows. The surfaces they make live on until the merge in their threads' malloc arenas, which the rest
// of the run cannot reuse: each further thread raises the run's memory peak a little (three: about
// 1.5 %), so fewer than the budget may be used.
std::size_t tow_thread_count(std::size_t tows) {
    return std::min({tows, OrvikPlatform::thread_budget(), std::size_t{3}});
}

// Threads for the tows' surfaces once the tow files are read: tow_thread_count, and on a cell with many
// surface points one per kSurfacePointsPerThread points, up to kMostSurfaceThreads (never more than tows
// or the thread budget): the matrix fill waits for the surfaces. (A tow's surface is far more work per
// point than the items the budget's part size is set for: this is the memory bound on the threads whose
// heaps keep the surfaces, not a part size.) The surfaces stay in the threads' heaps until the merge, so
// the further threads raise the run's peak a little (large8, eight threads: about 4 % of its own peak).
constexpr std::size_t kSurfacePointsPerThread = 2500;
constexpr std::size_t kMostSurfaceThreads = 8;
std::size_t tow_surface_thread_count(const std::vector<SurfPolyGeom>& tows) {
    std::size_t points = 0;
    for (const SurfPolyGeom& tow : tows) {
        points += tow.get_mesh().get_num_nodes();
    }
    const std::size_t wanted = std::min(kMostSurfaceThreads, points / kSurfacePointsPerThread);
    return std::max(tow_thread_count(tows.size()),
                    std::min({tows.size(), OrvikPlatform::thread_budget(), wanted}));
}

// Reads the tow files side by side; the first failing file in list order gives the failure.
std::vector<SurfPolyGeom> read_tow_files(const std::vector<std::string>& towFiles, std::size_t threads) {
    std::vector<SurfPolyGeom> tows(towFiles.size());
    const NodeToleranceReaders toleranceReaders; // the reads see the node tolerance: it stays as it is
    OrvikPlatform::OrderedWork reads(threads);
    for (std::size_t i = 0; i < towFiles.size(); ++i) {
        reads.push([&tows, &towFiles, i](std::ostream&) { tows[i].read_qyv_file(towFiles[i]); });
    }
    std::ostringstream printed; // the reads print nothing
    for (std::size_t i = 0; i < towFiles.size(); ++i) {
        reads.take_next(printed);
    }
    return tows;
}

bool coordinates_finite(const SurfPolyGeom& tow) {
    for (const auto& node : tow.get_mesh().get_nodes()) {
        for (const double c : node->get_coords()) {
            if (!std::isfinite(c)) {
                return false;
            }
        }
    }
    return true;
}

// What a helper thread leaves of one tow for the pipeline's thread: the polygons as conditioned (for
// "BeforeSubMesh.vtk" and the large polygons' debug files), or the word that the tow is the pipeline
// thread's to make; and whether its surface files were written ahead into the staging folder.
struct TowSurfaceWork {
    std::shared_ptr<SurfPolyGeom::SurfaceMesh> polygons;
    bool onPipelineThread = false;
    bool filesStaged = false;
};

// The part of create_tow_surface that prints and writes nothing, on a helper thread. A tow with a
// coordinate that is not finite is left as it is, for the pipeline's thread (the triangulator reports
// such input on standard output).
void make_tow_surface_quietly(SurfPolyGeom& tow, const TextileMeshParameters& params, TowSurfaceWork& work,
                              const char* function, int badElementLine) {
    if (!coordinates_finite(tow)) {
        work.onPipelineThread = true;
        return;
    }
    condition_tow_polygons(tow);
    if (params.writeIntermediateFiles) {
        work.polygons = std::make_unique<SurfPolyGeom::SurfaceMesh>();
        work.polygons->append_mesh(tow.get_mesh());
    }
    triangulate_tow_polygons(tow, false, function, badElementLine);
    if (params.writeSurfaceVTK) {
        mark_unmatched_edges(tow.get_mesh(), false);
    }
}

// The tow's surface files written ahead into `folder` by the thread that made it, when its file name has
// no folder part. Returns whether both were written; when not, they are written in place in the tow's
// turn, meeting the failure there (what is left in the folder goes with it).
bool stage_tow_surface_files(SurfPolyGeom& tow, const std::string& folder) noexcept {
    if (tow.get_file_name().find_first_of("/\\") != std::string::npos) {
        return false;
    }
    try {
        write_tow_surface_files(tow, folder);
        return true;
    } catch (...) {
        return false;
    }
}

// The large polygons (more than 20 corners) of a tow's conditioned polygons triangulated again, apart,
// for their debug files; from `from` on (the element list's end: none).
void write_large_polygon_debug_files(SurfPolyGeom::SurfaceMesh& polygons,
                                     SurfPolyGeom::SurfaceMesh::ElementList::iterator from) {
    for (auto it = from; it != polygons.get_elements().end(); ++it) {
        if ((*it)->get_num_nodes() <= 20) {
            continue;
        }
        SurfPolyGeom::SurfaceMesh triangles;
        triangulate_polygon(triangles, polygon_sides_of(**it), true, true);
    }
}

// The debug files every tow writes under the same names ("BeforeSubMesh.vtk" from its conditioned
// polygons, "PolygonTri_Before.vtk" and "PolygonTri_After.vtk" from each large polygon triangulated again):
// each tow's replace those of the tows before it. The first tow's are written in its turn, as one tow
// after another (a name that cannot be written fails there). Of the later tows', only those that would
// stand last are written, once the tows before a given point have all been taken (write_pending): the
// latest tow's "BeforeSubMesh.vtk" and the triangulation files of the last large polygon of the latest
// tow that has one.
class SharedDebugFiles {
public:
    void add(std::shared_ptr<SurfPolyGeom::SurfaceMesh> polygons) {
        if (!m_anyTaken) {
            m_anyTaken = true;
            write_VTK_mesh_file(*polygons, "BeforeSubMesh.vtk", false, false);
            write_large_polygon_debug_files(*polygons, polygons->get_elements().begin());
            return;
        }
        auto& elements = polygons->get_elements();
        for (auto it = elements.end(); it != elements.begin();) {
            --it;
            if ((*it)->get_num_nodes() > 20) {
                m_largeHolder = polygons;
                m_lastLarge = it;
                break;
            }
        }
        m_before = std::move(polygons);
    }

    // Writes the files that stand last of the tows added, in the order their tows wrote them.
    void write_pending() {
        if (m_before) {
            write_VTK_mesh_file(*m_before, "BeforeSubMesh.vtk", false, false);
            m_before.reset();
        }
        if (m_largeHolder) {
            const std::shared_ptr<SurfPolyGeom::SurfaceMesh> holder = std::move(m_largeHolder);
            write_large_polygon_debug_files(*holder, m_lastLarge);
        }
    }

private:
    bool m_anyTaken = false;
    std::shared_ptr<SurfPolyGeom::SurfaceMesh> m_before;      // not yet written
    std::shared_ptr<SurfPolyGeom::SurfaceMesh> m_largeHolder; // holds m_lastLarge, not yet triangulated
    SurfPolyGeom::SurfaceMesh::ElementList::iterator m_lastLarge;
};

// The outputs of a tow made by make_tow_surface_quietly, in the order create_tow_surface writes them.
// The surface files written ahead (work.filesStaged) are moved into place from `staging` (written in
// place when they cannot be moved).
void write_tow_surface_outputs(SurfPolyGeom& tow, const TextileMeshParameters& params, TowSurfaceWork& work,
                               SharedDebugFiles& debugFiles, const TowStagingFolder* staging) {
    if (params.writeIntermediateFiles) {
        debugFiles.add(std::move(work.polygons));
    }
    if (params.writeSurfaceVTK) {
        const std::array<std::string, 2> names = tow_surface_file_names(tow);
        if (!work.filesStaged || !move_staged_files(staging->path(), {names.begin(), names.end()})) {
            // Written in place, where the writing may fail: the debug files stand as they would then.
            debugFiles.write_pending();
            write_tow_surface_files(tow);
        }
    }
}

} // namespace

void create_tow_surfaces_side_by_side(std::vector<SurfPolyGeom>& tows, const TextileMeshParameters& params,
                                      std::size_t threads, const char* function, int badElementLine) {
    std::vector<TowSurfaceWork> work(tows.size());
    // Tows of one surface file name (one tow file given twice) would write one staged file at once.
    std::unique_ptr<TowStagingFolder> staging;
    if (params.writeSurfaceVTK) {
        std::set<std::string> names;
        for (const SurfPolyGeom& tow : tows) {
            names.insert(tow_surface_file_names(tow)[0]);
        }
        if (names.size() == tows.size()) {
            staging = std::make_unique<TowStagingFolder>();
            if (!staging->usable()) {
                staging.reset();
            }
        }
    }
    const auto make_tow = [&](std::size_t t) {
        make_tow_surface_quietly(tows[t], params, work[t], function, badElementLine);
        if (staging && !work[t].onPipelineThread) {
            work[t].filesStaged = stage_tow_surface_files(tows[t], staging->path());
        }
    };
    // The tow this thread makes beside the helpers (at most the thread budget less one): the last, or none
    // (the count).
    const std::size_t onThisThread = tows.size() > 1 ? tows.size() - 1 : tows.size();
    const NodeToleranceReaders toleranceReaders; // the workers read the node tolerance: it stays as it is
    OrvikPlatform::OrderedWork surfaces(threads);
    for (std::size_t t = 0; t < tows.size(); ++t) {
        if (t != onThisThread) {
            surfaces.push([&make_tow, t](std::ostream&) { make_tow(t); });
        }
    }
    std::exception_ptr failureHere;
    if (onThisThread < tows.size()) {
        try {
            make_tow(onThisThread);
        } catch (...) {
            failureHere = std::current_exception();
        }
    }
    SharedDebugFiles debugFiles;
    std::ostringstream printed; // the helpers print nothing
    for (std::size_t t = 0; t < tows.size(); ++t) {
        print_tow_surface_lines(tows[t]);
        std::exception_ptr failure = t == onThisThread ? failureHere : nullptr;
        if (t != onThisThread) {
            try {
                surfaces.take_next(printed);
            } catch (...) {
                failure = std::current_exception();
            }
        }
        if (work[t].onPipelineThread) {
            debugFiles.write_pending();
            create_tow_surface_after_lines(tows[t], params, function, badElementLine);
            continue;
        }
        if (failure) {
            debugFiles.write_pending();
            if (work[t].polygons != nullptr) {
                write_VTK_mesh_file(*work[t].polygons, "BeforeSubMesh.vtk", false, false);
                tows[t].get_mesh() = std::move(*work[t].polygons);
                work[t].polygons.reset();
                triangulate_tow_polygons(tows[t], true, function, badElementLine);
            }
            std::rethrow_exception(failure);
        }
        write_tow_surface_outputs(tows[t], params, work[t], debugFiles, staging.get());
    }
    debugFiles.write_pending();
}

namespace {

// ---- Caps on opposite faces ----------------------------------------------------------------------------

// A connected set of triangles of one tow's surface lying in a face of the tows' joint box: an end cap.
struct TowCap {
    std::size_t tow = 0;
    std::vector<ElementTopology*> triangles;                       // in element order
    std::vector<NodeTopology*> rim;                                // in the order the triangles name them
    std::vector<std::pair<NodeTopology*, NodeTopology*>> rimEdges; // each edge met by one triangle
    std::vector<NodeTopology*> interior;                           // the other nodes, in naming order
};

std::pair<NodeTopology*, NodeTopology*> undirected_edge(NodeTopology* a, NodeTopology* b) {
    return std::less<NodeTopology*>()(a, b) ? std::make_pair(a, b) : std::make_pair(b, a);
}

// The caps of the tows in the plane where coordinate d equals `value`: the triangles whose nodes all lie
// within `planeTol` of it, split into sets connected through shared sides. Tows in list order, caps in
// the order of their first triangle. Nothing here depends on where objects lie in memory (maps keyed by
// address serve lookups only).
std::vector<TowCap> tow_caps_in_plane(std::vector<SurfPolyGeom>& tows, std::size_t d, double value,
                                      double planeTol) {
    std::vector<TowCap> caps;
    for (std::size_t t = 0; t < tows.size(); ++t) {
        std::vector<ElementTopology*> inPlane;
        for (auto& element : tows[t].get_mesh().get_elements()) {
            const auto& nodes = element->get_connectivity();
            const bool flat =
                nodes.size() == 3 && std::all_of(nodes.begin(), nodes.end(), [&](NodeTopology* n) {
                    const auto& c = n->get_coords();
                    return c.size() == 3 && std::fabs(c[d] - value) <= planeTol;
                });
            if (flat) {
                inPlane.push_back(element.get());
            }
        }
        using Edge = std::pair<NodeTopology*, NodeTopology*>;
        std::map<Edge, std::vector<std::size_t>> trianglesOfEdge;
        for (std::size_t i = 0; i < inPlane.size(); ++i) {
            const auto& n = inPlane[i]->get_connectivity();
            for (std::size_t k = 0; k < 3; ++k) {
                trianglesOfEdge[undirected_edge(n[k], n[(k + 1) % 3])].push_back(i);
            }
        }
        std::vector<char> seen(inPlane.size(), 0);
        for (std::size_t first = 0; first < inPlane.size(); ++first) {
            if (seen[first] != 0) {
                continue;
            }
            std::vector<std::size_t> members{first};
            seen[first] = 1;
            for (std::size_t m = 0; m < members.size(); ++m) {
                const auto& n = inPlane[members[m]]->get_connectivity();
                for (std::size_t k = 0; k < 3; ++k) {
                    for (const std::size_t other :
                         trianglesOfEdge.at(undirected_edge(n[k], n[(k + 1) % 3]))) {
                        if (seen[other] == 0) {
                            seen[other] = 1;
                            members.push_back(other);
                        }
                    }
                }
            }
            std::sort(members.begin(), members.end());
            TowCap cap;
            cap.tow = t;
            std::set<NodeTopology*> onRim;
            std::set<NodeTopology*> named;
            std::vector<NodeTopology*> order;
            for (const std::size_t m : members) {
                cap.triangles.push_back(inPlane[m]);
                const auto& n = inPlane[m]->get_connectivity();
                for (std::size_t k = 0; k < 3; ++k) {
                    if (named.insert(n[k]).second) {
                        order.push_back(n[k]);
                    }
                    if (trianglesOfEdge.at(undirected_edge(n[k], n[(k + 1) % 3])).size() == 1) {
                        cap.rimEdges.emplace_back(n[k], n[(k + 1) % 3]);
                        onRim.insert(n[k]);
                        onRim.insert(n[(k + 1) % 3]);
                    }
                }
            }
            for (NodeTopology* node : order) {
                (onRim.count(node) != 0 ? cap.rim : cap.interior).push_back(node);
            }
            caps.push_back(std::move(cap));
        }
    }
    return caps;
}

// Pairs nodes by their two in-plane coordinates (axes u, v): entry i is the node of `to` within `tol` of
// node i of `from` in both. Empty unless every node has exactly one such partner and no node is the
// partner of two.
std::vector<NodeTopology*> pair_nodes_in_plane(const std::vector<NodeTopology*>& from,
                                               const std::vector<NodeTopology*>& to, std::size_t u,
                                               std::size_t v, double tol) {
    if (from.size() != to.size()) {
        return {};
    }
    std::vector<NodeTopology*> partner;
    std::set<NodeTopology*> taken;
    for (NodeTopology* a : from) {
        NodeTopology* found = nullptr;
        for (NodeTopology* b : to) {
            if (std::fabs(a->get_coords()[u] - b->get_coords()[u]) <= tol &&
                std::fabs(a->get_coords()[v] - b->get_coords()[v]) <= tol) {
                if (found != nullptr) {
                    return {};
                }
                found = b;
            }
        }
        if (found == nullptr || !taken.insert(found).second) {
            return {};
        }
        partner.push_back(found);
    }
    return partner;
}

} // namespace

double twice_area_in_plane(const NodeTopology* a, const NodeTopology* b, const NodeTopology* c, std::size_t u,
                           std::size_t v) {
    const auto& p = a->get_coords();
    const auto& q = b->get_coords();
    const auto& r = c->get_coords();
    return (q[u] - p[u]) * (r[v] - p[v]) - (q[v] - p[v]) * (r[u] - p[u]);
}

int turn_in_plane(const NodeTopology* a, const NodeTopology* b, const NodeTopology* c, std::size_t u,
                  std::size_t v) {
    const auto& p = a->get_coords();
    const auto& q = b->get_coords();
    const auto& r = c->get_coords();
    const std::array<double, 2> pp{p[u], p[v]};
    const std::array<double, 2> pq{q[u], q[v]};
    const std::array<double, 2> pr{r[u], r[v]};
    return OrvikKerf::turnSign(pp.data(), pq.data(), pr.data());
}

namespace {

// Makes the cap `upper` the triangulation of the cap `lower` moved across the box along d, when their
// rims are the same outline (rim nodes pair within `tol` in the in-plane axes u, v and the rim edges
// join paired nodes): the rim stays the upper cap's own, the interior nodes take the lower cap's in-plane
// positions, and every triangle keeps the upper cap's facing. Nothing changes when the caps are alike
// already or do not pair; a copy that would turn a triangle over is not made. Returns true when the
// upper tow's surface was changed.
bool copy_cap_across(const TowCap& lower, const TowCap& upper, SurfPolyGeom& upperTow, std::size_t d,
                     std::size_t u, std::size_t v, double tol) {
    const std::vector<NodeTopology*> rimPartner = pair_nodes_in_plane(lower.rim, upper.rim, u, v, tol);
    if (rimPartner.empty() || lower.rimEdges.size() != upper.rimEdges.size()) {
        return false;
    }
    std::map<NodeTopology*, NodeTopology*> rimOf;
    for (std::size_t i = 0; i < lower.rim.size(); ++i) {
        rimOf[lower.rim[i]] = rimPartner[i];
    }
    std::set<std::pair<NodeTopology*, NodeTopology*>> mappedRim;
    std::set<std::pair<NodeTopology*, NodeTopology*>> ownRim;
    for (std::size_t e = 0; e < lower.rimEdges.size(); ++e) {
        mappedRim.insert(
            undirected_edge(rimOf.at(lower.rimEdges[e].first), rimOf.at(lower.rimEdges[e].second)));
        ownRim.insert(undirected_edge(upper.rimEdges[e].first, upper.rimEdges[e].second));
    }
    if (mappedRim != ownRim) {
        return false;
    }
    // The facing of each cap: the sign of its triangles' area in (u, v), one sign per cap.
    const auto facing = [&](const std::vector<ElementTopology*>& triangles) {
        int sign = 0;
        for (const ElementTopology* t : triangles) {
            const auto& n = t->get_connectivity();
            const int s = turn_in_plane(n[0], n[1], n[2], u, v);
            if (s == 0 || (sign != 0 && s != sign)) {
                return 0;
            }
            sign = s;
        }
        return sign;
    };
    const int lowerFacing = facing(lower.triangles);
    const int upperFacing = facing(upper.triangles);
    if (lowerFacing == 0 || upperFacing == 0) {
        return false;
    }
    const bool reverse = lowerFacing != upperFacing;

    // Alike already: the interior nodes pair up and the triangles are the same.
    const std::vector<NodeTopology*> interiorPartner =
        pair_nodes_in_plane(lower.interior, upper.interior, u, v, tol);
    if (!interiorPartner.empty() || lower.interior.empty()) {
        std::map<NodeTopology*, NodeTopology*> nodeOf = rimOf;
        for (std::size_t i = 0; i < interiorPartner.size(); ++i) {
            nodeOf[lower.interior[i]] = interiorPartner[i];
        }
        const auto sortedTriple = [](std::vector<NodeTopology*> n) {
            std::sort(n.begin(), n.end(), std::less<NodeTopology*>());
            return n;
        };
        std::set<std::vector<NodeTopology*>> mapped;
        std::set<std::vector<NodeTopology*>> own;
        for (const ElementTopology* t : lower.triangles) {
            const auto& n = t->get_connectivity();
            mapped.insert(sortedTriple({nodeOf.at(n[0]), nodeOf.at(n[1]), nodeOf.at(n[2])}));
        }
        for (const ElementTopology* t : upper.triangles) {
            own.insert(sortedTriple(t->get_connectivity()));
        }
        if (mapped == own) {
            return false;
        }
    }

    // The plane value of the new interior nodes: the mean of the upper rim's (they agree up to rounding).
    double plane = 0.0;
    for (const NodeTopology* node : upper.rim) {
        plane += node->get_coords()[d];
    }
    plane /= static_cast<double>(upper.rim.size());

    // No copied triangle may turn over or lose its area.
    const auto position = [&](NodeTopology* node) {
        const auto found = rimOf.find(node);
        std::vector<double> c = found != rimOf.end() ? found->second->get_coords() : node->get_coords();
        if (found == rimOf.end()) {
            c[d] = plane;
        }
        return c;
    };
    for (const ElementTopology* t : lower.triangles) {
        const auto& n = t->get_connectivity();
        const std::vector<double> p = position(n[0]);
        const std::vector<double> q = position(n[1]);
        const std::vector<double> r = position(n[2]);
        const std::array<double, 2> pp{p[u], p[v]};
        const std::array<double, 2> pq{q[u], q[v]};
        const std::array<double, 2> pr{r[u], r[v]};
        if (OrvikKerf::turnSign(pp.data(), pq.data(), pr.data()) != lowerFacing) {
            return false;
        }
    }

    auto& mesh = upperTow.get_mesh();
    const std::uint16_t domain = upper.triangles.front()->get_domain();
    const std::set<ElementTopology*> oldTriangles(upper.triangles.begin(), upper.triangles.end());
    const std::set<NodeTopology*> oldInterior(upper.interior.begin(), upper.interior.end());
    for (auto it = mesh.elements_begin(); it != mesh.elements_end();) {
        it = oldTriangles.count(it->get()) != 0 ? mesh.remove_element(it) : std::next(it);
    }
    for (auto it = mesh.nodes_begin(); it != mesh.nodes_end();) {
        it = oldInterior.count(it->get()) != 0 ? mesh.remove_node(it) : std::next(it);
    }
    std::map<NodeTopology*, NodeTopology*> nodeOf = rimOf;
    for (NodeTopology* node : lower.interior) {
        nodeOf[node] = mesh.add_node(position(node));
    }
    for (const ElementTopology* t : lower.triangles) {
        const auto& n = t->get_connectivity();
        std::vector<NodeTopology*> nodes{nodeOf.at(n[0]), nodeOf.at(n[1]), nodeOf.at(n[2])};
        if (reverse) {
            std::reverse(nodes.begin(), nodes.end());
        }
        ElementTopology* element = mesh.add_element();
        element->initialize(GeomType::T2D3N, nodes, false, false);
        element->set_domain(domain);
    }
    return true;
}

} // namespace

void match_caps_across_box(std::vector<SurfPolyGeom>& tows, double tol) {
    std::vector<double> lower;
    std::vector<double> upper;
    get_tows_bounding_box(tows, lower, upper);
    std::vector<char> changed(tows.size(), 0);
    for (std::size_t d = 0; d < 3; ++d) {
        const double extent = upper[d] - lower[d];
        if (!(extent > 0.0) || !std::isfinite(extent)) {
            continue;
        }
        const double planeTol = 1e-6 * extent;
        const std::size_t u = d == 0 ? 1 : 0;
        const std::size_t v = d == 2 ? 1 : 2;
        const std::vector<TowCap> lowerCaps = tow_caps_in_plane(tows, d, lower[d], planeTol);
        if (lowerCaps.empty()) {
            continue;
        }
        std::vector<TowCap> upperCaps = tow_caps_in_plane(tows, d, upper[d], planeTol);
        std::vector<char> used(upperCaps.size(), 0);
        for (const TowCap& cap : lowerCaps) {
            for (std::size_t k = 0; k < upperCaps.size(); ++k) {
                if (used[k] != 0 || upperCaps[k].rim.size() != cap.rim.size() ||
                    pair_nodes_in_plane(cap.rim, upperCaps[k].rim, u, v, tol).empty()) {
                    continue;
                }
                used[k] = 1;
                if (copy_cap_across(cap, upperCaps[k], tows[upperCaps[k].tow], d, u, v, tol)) {
                    changed[upperCaps[k].tow] = 1;
                }
                break;
            }
        }
    }
    for (std::size_t t = 0; t < tows.size(); ++t) {
        if (changed[t] != 0) {
            tows[t].refresh_mesh();
        }
    }
}

} // namespace detail

std::vector<SurfPolyGeom> create_tow_surface_meshes(std::vector<std::string> towFiles,
                                                    TextileMeshParameters& params) {
    if (towFiles.empty()) {
        ORVIK_THROW(ERR_PARAMETER_INVALID_VALUE, "No tow files were given.",
                    .file = "source/algorithms/meshcreationtextile");
    }
    const std::size_t threads = detail::tow_thread_count(towFiles.size());
    std::vector<SurfPolyGeom> towPolygonSurfaces = detail::read_tow_files(towFiles, threads);

    std::vector<double> unitCellMinCoords;
    std::vector<double> unitCellMaxCoords;
    get_tows_bounding_box(towPolygonSurfaces, unitCellMinCoords, unitCellMaxCoords);

    for (SurfPolyGeom& tow : towPolygonSurfaces) {
        std::cout << "Adjusting nodes on boundary for tow file: " << tow.get_file_name() << std::endl;
        tow.adjust_nodes_to_lie_on_extent(unitCellMinCoords, unitCellMaxCoords);
    }

    const int a = params.outOfPlaneDirection;
    if (a < 0 || a > 2) {
        ORVIK_THROW(ERR_PARAMETER_INVALID_VALUE,
                    "The out of plane direction must be 0, 1 or 2, not " + std::to_string(a) + ".",
                    .file = "source/algorithms/meshcreationtextile");
    }
    const double stackHeight = unitCellMaxCoords[a] - unitCellMinCoords[a];
    if (!(stackHeight > 0.0) || !std::isfinite(stackHeight)) {
        ORVIK_THROW(ERR_PARAMETER_INVALID_VALUE,
                    "The tows have no height along the out of plane direction " + std::to_string(a) + ".",
                    .file = "source/algorithms/meshcreationtextile");
    }
    const TowStackPlacement placement = tow_stack_placement(stackHeight, params);

    switch (a) {
    case 1:
        for (SurfPolyGeom& tow : towPolygonSurfaces) {
            detail::rotate_tow_thickness_onto_z(tow);
        }
        params.outOfPlaneDirection = 2;
        break;
    case 0:
        ORVIK_THROW(OrvikErrorCode::ERR_GENERAL,
                    "Unexpected out of plane direction, need to implement rotation for x-axis.",
                    .file = "algorithms/meshcreationtextile", .function = "create_tow_surface_meshes",
                    .line = 346);
    default:
        break;
    }

    for (SurfPolyGeom& tow : towPolygonSurfaces) {
        detail::scale_tow(tow, placement.scaleFactor);
    }

    std::vector<double> boxMin;
    std::vector<double> boxMax;
    get_tows_bounding_box(towPolygonSurfaces, boxMin, boxMax);
    std::vector<double> translation = {-boxMin[0], -boxMin[1], -boxMin[2]};
    translation[params.outOfPlaneDirection] += placement.offset;
    for (SurfPolyGeom& tow : towPolygonSurfaces) {
        detail::translate_tow(tow, translation);
    }

    const std::size_t surfaceThreads = detail::tow_surface_thread_count(towPolygonSurfaces);
    detail::create_tow_surfaces_side_by_side(towPolygonSurfaces, params, surfaceThreads,
                                             "create_tow_surface_meshes", 400);

    if (params.towShrinkFraction > 0.0) {
        std::vector<double> globalMin;
        std::vector<double> globalMax;
        get_tows_bounding_box(towPolygonSurfaces, globalMin, globalMax);
        for (SurfPolyGeom& tow : towPolygonSurfaces) {
            if (tow.get_material_id() == 1) {
                continue;
            }
            std::set<int> axes = {0, 1, 2};
            axes.erase(params.outOfPlaneDirection);
            axes.erase(tow.get_tow_direction());
            const int axis = *axes.begin();
            tow.shrink_towards_medial(axis, globalMin[axis], globalMax[axis], params.towShrinkFraction);
        }
    }

    // Caps that repeat across the cell get one triangulation (each cap polygon was triangulated on its
    // own, and caps one rounding apart can come out differently).
    detail::match_caps_across_box(towPolygonSurfaces, NodeTopology::get_tolerance());
    return towPolygonSurfaces;
}

std::vector<SurfPolyGeom> create_tow_surface_meshes_no_modification(std::vector<std::string> towFiles,
                                                                    TextileMeshParameters& params) {
    std::vector<SurfPolyGeom> towPolygonSurfaces = detail::read_tow_files(towFiles, 0);
    for (SurfPolyGeom& tow : towPolygonSurfaces) {
        detail::create_tow_surface(tow, params, "create_tow_surface_meshes_no_modification", 491);
    }
    return towPolygonSurfaces;
}

namespace {

// The faces met once in a volume mesh, as the face mesh and its file take them.
struct ExternalFaces {
    std::vector<GeomType> types;             // per face, its surface element type
    std::vector<const NodeTopology*> points; // the faces' nodes in the order the faces first name them
    std::vector<std::uint32_t> cellStarts;   // per face, where its nodes start in cellPoints; then the end
    std::vector<std::uint32_t> cellPoints;   // per face, its nodes' positions in `points`, in face order
};

// The faces met once in the mesh (external_element_faces) in element and face-table order. A face
// without a surface element type throws before any node is gathered.
template <class MeshT>
ExternalFaces gather_external_faces(const MeshT& mesh) {
    detail::ElementSideTables<FaceGeomType> tables;
    const auto faces = detail::external_element_faces(mesh, tables);
    ExternalFaces gathered;
    gathered.types.reserve(faces.size());
    for (const auto& face : faces) {
        gathered.types.push_back(get_surface_element_type(face.type));
    }
    std::unordered_map<const NodeTopology*, std::uint32_t> positionOf;
    positionOf.reserve(faces.size());
    gathered.cellStarts.reserve(faces.size() + 1);
    gathered.cellStarts.push_back(0);
    gathered.cellPoints.reserve(3 * faces.size());
    for (const auto& face : faces) {
        const auto& connectivity = face.element->get_connectivity();
        for (const unsigned int p : *face.positions) {
            const auto [entry, inserted] =
                positionOf.try_emplace(connectivity[p], static_cast<std::uint32_t>(gathered.points.size()));
            if (inserted) {
                gathered.points.push_back(connectivity[p]);
            }
            gathered.cellPoints.push_back(entry->second);
        }
        gathered.cellStarts.push_back(static_cast<std::uint32_t>(gathered.cellPoints.size()));
    }
    return gathered;
}

// The face mesh of create_external_face_mesh from the gathered faces: per face, copies of the nodes it
// names first, then its element.
template <class TargetMeshT>
void make_external_face_mesh(TargetMeshT& target, const ExternalFaces& faces) {
    using TargetNodeT = typename TargetMeshT::NodeType;
    std::vector<TargetNodeT*> copies;
    copies.reserve(faces.points.size());
    std::vector<NodeTopology*> nodes;
    for (std::size_t f = 0; f < faces.types.size(); ++f) {
        nodes.clear();
        for (std::size_t k = faces.cellStarts[f]; k < faces.cellStarts[f + 1]; ++k) {
            const std::uint32_t position = faces.cellPoints[k];
            if (position == copies.size()) {
                copies.push_back(target.add_node(std::make_unique<TargetNodeT>(*faces.points[position])));
            }
            nodes.push_back(copies[position]);
        }
        target.add_element()->initialize(faces.types[f], nodes, false, false);
    }
    target.renumber();
}

} // namespace

template <class TargetMeshT, class MeshT>
void detail::create_external_face_mesh(TargetMeshT& target, const MeshT& mesh) {
    make_external_face_mesh(target, gather_external_faces(mesh));
}

template <class MeshT>
void detail::write_external_face_file(const MeshT& mesh, const std::string& path) {
    const ExternalFaces faces = gather_external_faces(mesh);
    if (!write_VTK_cells_file(faces.points, faces.types, faces.cellStarts, faces.cellPoints, path)) {
        StandardMesh faceMesh;
        make_external_face_mesh(faceMesh, faces);
        write_VTK_mesh_file(faceMesh, path, false, false);
    }
}

// The templates of the tow surface stage for one mesh form (the external faces into either form).
#define ORVIK_INSTANTIATE_TEXTILE_TOWSURFACE(MeshT)                                                          \
    template std::vector<EdgeTopology*> get_unmatched_edges(MeshT&);                                         \
    template void reverse_element_connectivity(MeshT&);                                                      \
    template void detail::create_external_face_mesh(MeshT&, const StandardMesh&);                            \
    template void detail::create_external_face_mesh(MeshT&, const FMMesh&);                                  \
    template void detail::write_external_face_file(const MeshT&, const std::string&);

ORVIK_INSTANTIATE_TEXTILE_TOWSURFACE(StandardMesh)
ORVIK_INSTANTIATE_TEXTILE_TOWSURFACE(FMMesh)

#undef ORVIK_INSTANTIATE_TEXTILE_TOWSURFACE

} // namespace OrvikMesh
