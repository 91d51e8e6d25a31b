/*
 * Bends a flat mesh, whose two coordinates are read as radius and angle, into a disc that widens
 * to a square, then mends the elements squashed at the origin. Work runs in stages: check the
 * input, compute the new positions into a side list, plan the collapse of quadrilaterals into
 * triangles, and only then move nodes and rewrite connectivity. The stages share node-list order,
 * since the computed positions are matched to nodes by index alone. The ring helper decides from
 * centre flags which nodes a collapsed element keeps. Surplus centre nodes are merged last, once
 * the rewritten elements no longer rely on two of them.
 */
#include "source/algorithms/meshtransform_circle.h"

#include <cmath>
#include <cstddef>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "common/utility/orvikexception.h"
#include "source/algorithms/internal/meshmanipulation.h"
#include "source/algorithms/meshsearch.h"
#include "source/topology/geomtypes.h"
#include "source/topology/mesh.h"

namespace OrvikMesh {

namespace detail {

// Distance from the origin to the edge of the square of half-width `halfWidth` along the angle (degrees).
inline double distance_to_square_edge(double halfWidth, double angleDegrees) {
    constexpr double kDegToRad = 0.017453292519943295;
    // std::fmod keeps the sign of its first argument, so -30 stays -30 and needs the added turn to
    // become 330. The reduced angle only picks the edge; the trigonometry below can use the
    // unreduced one because it is periodic.
    double a = std::fmod(angleDegrees, 360.0);
    if (a < 0.0) {
        a += 360.0;
    }
    const double rad = angleDegrees * kDegToRad;
    // Each branch divides by the cosine or sine that is large in its quarter, so the divisor stays
    // at about 0.707 or more in magnitude. With half-width 2, 0 degrees gives 2 and 45 degrees
    // gives 2 / sin(45) = 2.828, the corner.
    if (a < 45.0 || a > 315.0) {
        return halfWidth / std::cos(rad);
    }
    if (a < 135.0) {
        return halfWidth / std::sin(rad);
    }
    if (a < 225.0) {
        // The cosine is negative on the left edge, and the sine on the bottom edge below, so the
        // minus sign keeps the distance positive for a positive half-width.
        return -halfWidth / std::cos(rad);
    }
    return -halfWidth / std::sin(rad);
}

// Positions of a Q2D4N or Q2D8N ring that remain when the element's side at the centre collapses: the
// last centre position of that side, then the rest of the ring in order. Empty when the centre positions
// do not form exactly one such side.
inline std::vector<std::size_t> collapsed_ring_positions(GeomType type, const std::vector<bool>& atCentre) {
    const std::size_t n = atCentre.size();
    if (!((type == GeomType::Q2D4N && n == 4) || (type == GeomType::Q2D8N && n == 8))) {
        return {};
    }
    // One collapsed side spans two ring positions without midside nodes and three with them.
    const std::size_t run = n == 4 ? 2 : 3;
    std::size_t count = 0;
    std::size_t start = n;
    for (std::size_t k = 0; k < n; ++k) {
        if (!atCentre[k]) {
            continue;
        }
        ++count;
        // Adding n before subtracting avoids unsigned wrap-around at k = 0. A run crossing the end
        // of the ring is found too: with positions 3 and 0 of four at the centre, position 0 has a
        // centre predecessor, so start becomes 3.
        if (!atCentre[(k + n - 1) % n]) {
            start = k;
        }
    }
    // When all positions are at the centre none has an outside predecessor and start remains n. In
    // an eight-node ring corners sit at even positions, so an odd start would mean a run beginning
    // on a midside node.
    if (count != run || start == n || (n == 8 && start % 2 != 0)) {
        return {};
    }
    // The count alone does not prove the positions are adjacent: with 0 and 2 of four at the
    // centre, count is 2 and start is 2, but position 3 fails here.
    for (std::size_t k = 0; k < run; ++k) {
        if (!atCentre[(start + k) % n]) {
            return {};
        }
    }
    std::vector<std::size_t> kept;
    const std::size_t last = (start + run - 1) % n;
    // Yields n - run + 1 positions, 3 from four nodes and 6 from eight. For 6, 7 and 0 at the
    // centre, start is 6, last is 0 and the kept positions are 0 to 5.
    for (std::size_t k = 0; k <= n - run; ++k) {
        kept.push_back((last + k) % n);
    }
    return kept;
}

} // namespace detail

template <class NodeT, class ElementT>
void map_to_circle_to_square(Mesh<NodeT, ElementT>& mesh, const double& outerSize, const double& circleRadius,
                             const double& endAngle, const double& startAngle) {
    constexpr double kDegToRad = 0.017453292519943295;
    if (mesh.get_num_nodes() == 0) {
        return;
    }
    for (const auto& node : mesh.get_nodes()) {
        if (node->get_dimension() < 2) {
            ORVIK_THROW(OrvikErrorCode::ERR_GENERAL, "Mesh must be at least 2D.",
                        .file = "source/algorithms/meshtransform", .function = "map_to_circle_to_square");
        }
    }
    const double yMin = get_min_coords(mesh)[1];
    const double yMax = get_max_coords(mesh)[1];
    // Written as a negation so that a NaN extent is refused as well; the extent is the divisor of
    // the angle formula.
    if (!(yMax > yMin)) {
        ORVIK_THROW(OrvikErrorCode::ERR_PARAMETER_INVALID_VALUE,
                    "The mesh has no extent in its second coordinate.",
                    .file = "source/algorithms/meshtransform", .function = "map_to_circle_to_square");
    }

    // Every new position first, so that a refusal leaves the mesh as it was.
    std::vector<std::pair<double, double>> mapped;
    mapped.reserve(mesh.get_num_nodes());
    bool hasCentreNodes = false;
    for (const auto& node : mesh.get_nodes()) {
        const double x = node->get_coord(0);
        const double y = node->get_coord(1);
        // For y from 0 to 2 and angles from 0 to 360, y = 0.5 gives 90 degrees, while y = 2 gives
        // 360, which fmod turns into 0. The first and last rows then coincide in position but
        // remain separate nodes away from the centre.
        const double theta = startAngle + std::fmod(y * (endAngle - startAngle) / (yMax - yMin), 360.0);
        double rho = x;
        if (x > circleRadius) {
            // With outerSize 2 and circleRadius 1, x = 1.5 gives f = 0.5. At 0 degrees rho is 1 +
            // 0.5 * (2 - 1) = 1.5; at 45 degrees it is 1 + 0.5 * (2.828 - 1) = 1.914.
            const double f = (x - circleRadius) / (outerSize - circleRadius);
            rho = circleRadius + f * (detail::distance_to_square_edge(outerSize, theta) - circleRadius);
        }
        const double newX = rho * std::cos(theta * kDegToRad);
        const double newY = rho * std::sin(theta * kDegToRad);
        if (!std::isfinite(newX) || !std::isfinite(newY)) {
            ORVIK_THROW(OrvikErrorCode::ERR_PARAMETER_INVALID_VALUE,
                        "Mapping node " + std::to_string(mapped.size()) +
                            " gives a coordinate that is not a finite number.",
                        .file = "source/algorithms/meshtransform", .function = "map_to_circle_to_square");
        }
        // An exact comparison is enough to trigger the repair, since x = 0 makes both products
        // zero whatever the angle. The wider tolerance applies only once the repair is under way.
        hasCentreNodes = hasCentreNodes || (newX == 0.0 && newY == 0.0);
        mapped.emplace_back(newX, newY);
    }
    // Pairs positions with nodes by counting, so the node list must keep its order and length
    // between the mapping loop and this call.
    const auto apply = [&mesh, &mapped]() {
        std::size_t i = 0;
        for (auto& node : mesh.get_nodes()) {
            node->get_coord(0) = mapped[i].first;
            node->get_coord(1) = mapped[i].second;
            ++i;
        }
    };
    if (!hasCentreNodes) {
        apply();
        return;
    }
    if (mesh.get_first_node()->get_dimension() != 2) {
        apply();
        ORVIK_THROW(
            OrvikErrorCode::ERR_GENERAL,
            "There are probably some messed up elements near the center of the circle. The short algorithm "
            "to "
            "fix the elements has not been implemented for 3D yet, so check the mesh or implement the fix.",
            .file = "source/algorithms/meshtransform", .function = "map_to_circle_to_square");
    }

    // Plan the centre repair on the new positions.
    const double tolerance = std::abs(outerSize) / 1e8;
    std::unordered_map<const NodeTopology*, bool> isCentre;
    NodeT* survivor = nullptr;
    {
        std::size_t i = 0;
        for (const auto& node : mesh.get_nodes()) {
            const bool centre =
                std::abs(mapped[i].first) <= tolerance && std::abs(mapped[i].second) <= tolerance;
            isCentre.emplace(node.get(), centre);
            if (centre && survivor == nullptr) {
                survivor = node.get();
            }
            ++i;
        }
    }
    // Elements to collapse with the ring positions they keep. Collected before anything moves, so
    // that an element that cannot be repaired is refused while the mesh is still unchanged.
    std::vector<std::pair<ElementT*, std::vector<std::size_t>>> collapses;
    {
        std::size_t index = 0;
        for (const auto& element : mesh.get_elements()) {
            const auto& nodes = element->get_connectivity();
            std::vector<bool> atCentre(nodes.size());
            std::size_t count = 0;
            for (std::size_t k = 0; k < nodes.size(); ++k) {
                const auto found = isCentre.find(nodes[k]);
                atCentre[k] = found != isCentre.end() && found->second;
                count += atCentre[k] ? 1 : 0;
            }
            // A single centre position needs no collapse; if its node is not the survivor, the
            // later merge redirects it.
            if (count >= 2) {
                std::vector<std::size_t> kept =
                    detail::collapsed_ring_positions(element->get_type(), atCentre);
                if (kept.empty()) {
                    ORVIK_THROW(OrvikErrorCode::ERR_GENERAL,
                                "Element " + std::to_string(index) +
                                    " collapses at the centre of the circle in a way that cannot "
                                    "be repaired.",
                                .file = "source/algorithms/meshtransform",
                                .function = "map_to_circle_to_square");
                }
                collapses.emplace_back(element.get(), std::move(kept));
            }
            ++index;
        }
    }

    apply();
    for (auto& [element, kept] : collapses) {
        // A copy, because initialize sets new connectivity on the same element while the old order
        // is still the source of the kept nodes.
        const std::vector<NodeTopology*> old = element->get_connectivity();
        std::vector<NodeTopology*> nodes;
        for (const std::size_t k : kept) {
            nodes.push_back(old[k]);
        }
        auto& orientations = element->get_orientations();
        // Only a per-node list has to be thinned in step with the ring; a single orientation
        // serves the whole element and stays.
        if (orientations.size() > 1) {
            std::vector<Rotation> keptOrientations;
            for (const std::size_t k : kept) {
                keptOrientations.push_back(orientations[k]);
            }
            orientations = std::move(keptOrientations);
        }
        element->initialize(kept.size() == 3 ? GeomType::T2D3N : GeomType::T2D6N, nodes, false, false);
    }
    // Collapsed elements have dropped nodes, so parent lists built earlier no longer match the
    // connectivity.
    mesh.update_parents();
    detail::NodeRemovals<NodeT, ElementT> removals;
    for (auto it = mesh.nodes_begin(); it != mesh.nodes_end(); ++it) {
        // The entries hold iterators into the node list, so that list must not be altered until
        // the removals are applied. With one centre node nothing is collected and the lookup
        // vectors are kept.
        if (it->get() != survivor && isCentre[it->get()]) {
            removals.emplace_back(it, survivor);
        }
    }
    if (!removals.empty()) {
        mesh.clear_vectors();
        detail::apply_node_removals(mesh, removals, "map_to_circle_to_square", __LINE__);
    }
}

// ---- instantiations for the two mesh forms -------------------------------------------------------------

#define ORVIK_INSTANTIATE_MESH_TRANSFORM_CIRCLE(MeshT)                                                       \
    template void map_to_circle_to_square(MeshT& mesh, const double& outerSize, const double& circleRadius,  \
                                          const double& endAngle, const double& startAngle);

// The template bodies live in this source file, so a further mesh form can be linked against only
// after it gets a line here.
ORVIK_INSTANTIATE_MESH_TRANSFORM_CIRCLE(StandardMesh)
ORVIK_INSTANTIATE_MESH_TRANSFORM_CIRCLE(FMMesh)

#undef ORVIK_INSTANTIATE_MESH_TRANSFORM_CIRCLE

} // namespace OrvikMesh
