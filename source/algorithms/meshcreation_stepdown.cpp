#include "source/algorithms/meshcreation_stepdown.h"

#include "common/utility/orvikexception.h"
#include "source/topology/geomtypes.h"
#include "source/topology/mesh.h"
#include <cstddef>
#include <set>
#include <string>
#include <vector>

namespace OrvikMesh {

namespace detail {

// One element of a step-down strip: its type and its nodes as (row, index), row 0 = L, row 1 = S.
struct StepDownElement {
    GeomType type;
    std::vector<std::pair<int, std::size_t>> nodes;
};

// The elements of a strip between a row of n nodes and a row of m <= n nodes, n >= 1, m >= 1.
inline std::vector<StepDownElement> plan_step_down_strip(std::size_t n, std::size_t m) {
    const std::size_t d = n - m;
    std::size_t t = d;
    bool centrePair = false;
    if (d % 2 == 1 && n % 2 == 1) {
        t = d + 1;
        centrePair = true;
    }

    std::set<std::size_t> triangleNodes;
    if (t == 1) {
        triangleNodes.insert(n / 2 - 1);
    } else if (t > 1) {
        // Centres c_k = h/2 + (1 - h) k / (t - 1) with h = 1 / (n - 1) and node positions p_i = i / (n - 1),
        // compared exactly: both scaled by 2 (n - 1)(t - 1) are the integers C_k and P_i below.
        const auto centre = [n, t](std::size_t k) { return (t - 1) + 2 * k * (n - 2); };
        const auto p = [t](std::size_t i) { return 2 * i * (t - 1); };
        std::size_t start = 0;
        for (std::size_t k = 0; k < t; ++k) {
            const std::size_t c = centre(k);
            // A centre exactly on node n/2 + 1 matches the intervals on both sides of it; it takes the
            // later one only, as every other centre on a node of the second half does, so that each centre
            // places one triangle and the placement stays symmetric.
            std::size_t found = n;
            for (std::size_t i = start; i + 1 < n; ++i) {
                const bool firstHalf = i <= n / 2;
                const bool match = firstHalf ? (p(i) < c && c <= p(i + 1)) : (p(i) <= c && c < p(i + 1));
                if (match) {
                    found = i;
                }
            }
            if (found < n) {
                triangleNodes.insert(found);
                start = found;
            }
        }
    }
    std::size_t reverseNode = n; // none
    if (centrePair) {
        reverseNode = n / 2;
        if (t == 2) {
            triangleNodes = {n / 2, n / 2 - 1};
        }
    }

    std::vector<StepDownElement> plan;
    std::ptrdiff_t offset = 0;
    for (std::size_t i = 0; i + 1 < n; ++i) {
        std::size_t j = static_cast<std::size_t>(offset + static_cast<std::ptrdiff_t>(i));
        if (i == reverseNode) {
            plan.push_back({GeomType::T2D3N, {{0, i}, {1, j}, {1, j + 1}}});
            ++offset;
            ++j;
        }
        if (triangleNodes.count(i) != 0) {
            plan.push_back({GeomType::T2D3N, {{0, i}, {1, j}, {0, i + 1}}});
            --offset;
        } else {
            plan.push_back({GeomType::Q2D4N, {{0, i}, {1, j}, {1, j + 1}, {0, i + 1}}});
        }
    }
    return plan;
}

// Whether a plan uses only nodes of the rows and ends at the last node of S.
inline bool is_complete_step_down_strip(const std::vector<StepDownElement>& plan, std::size_t n,
                                        std::size_t m) {
    std::size_t lastS = 0;
    for (const auto& element : plan) {
        for (const auto& [row, index] : element.nodes) {
            if (index >= (row == 0 ? n : m)) {
                return false;
            }
            if (row == 1) {
                lastS = index;
            }
        }
    }
    return n == 1 || lastS == m - 1;
}

} // namespace detail

template <class NodeT, class ElementT>
std::vector<ElementT*> make_step_down_mesh(Mesh<NodeT, ElementT>& mesh, const std::vector<NodeT*>& Nodes1,
                                           const std::vector<NodeT*>& Nodes2) {
    for (const auto* row : {&Nodes1, &Nodes2}) {
        for (const NodeT* node : *row) {
            if (node == nullptr) {
                ORVIK_THROW(OrvikErrorCode::ERR_PARAMETER_INVALID_VALUE, "A node row holds a null node.",
                            .file = "source/algorithms/meshcreation", .function = "make_step_down_mesh");
            }
            if (node->get_dimension() != 2) {
                ORVIK_THROW(OrvikErrorCode::ERR_PARAMETER_INVALID_VALUE,
                            "This method is only valid for 2D meshes, but nodes of another "
                            "dimensionality were given.",
                            .file = "source/algorithms/meshcreation", .function = "make_step_down_mesh");
            }
        }
    }
    if (Nodes1.empty() || Nodes2.empty()) {
        ORVIK_THROW(OrvikErrorCode::ERR_PARAMETER_WRONG_SIZE, "Both node rows must hold at least one node.",
                    .file = "source/algorithms/meshcreation", .function = "make_step_down_mesh");
    }
    const bool swapped = Nodes1.size() < Nodes2.size();
    const std::vector<NodeT*>& longRow = swapped ? Nodes2 : Nodes1;
    const std::vector<NodeT*>& shortRow = swapped ? Nodes1 : Nodes2;
    const std::size_t n = longRow.size();
    const std::size_t m = shortRow.size();

    const std::vector<detail::StepDownElement> plan = detail::plan_step_down_strip(n, m);
    if (!detail::is_complete_step_down_strip(plan, n, m)) {
        ORVIK_THROW(OrvikErrorCode::ERR_LOGIC_GENERAL,
                    "The step-down strip between rows of " + std::to_string(n) + " and " + std::to_string(m) +
                        " nodes does not close.",
                    .file = "source/algorithms/meshcreation", .function = "make_step_down_mesh");
    }

    std::vector<ElementT*> result;
    result.reserve(plan.size());
    for (const auto& planned : plan) {
        std::vector<NodeTopology*> nodes;
        for (const auto& [row, index] : planned.nodes) {
            nodes.push_back(row == 0 ? longRow[index] : shortRow[index]);
        }
        ElementT* element = mesh.add_element();
        element->initialize(planned.type, nodes, false, false);
        element->correct_element_connectivity_order();
        result.push_back(element);
    }
    return result;
}

// ---- instantiations for the two mesh forms -------------------------------------------------------------

#define ORVIK_INSTANTIATE_MESH_CREATION_STEPDOWN(MeshT)                                                      \
    template std::vector<typename MeshT::ElementType*> make_step_down_mesh(                                  \
        MeshT& mesh, const std::vector<NodeTopology*>& Nodes1, const std::vector<NodeTopology*>& Nodes2);

ORVIK_INSTANTIATE_MESH_CREATION_STEPDOWN(StandardMesh)
ORVIK_INSTANTIATE_MESH_CREATION_STEPDOWN(FMMesh)

#undef ORVIK_INSTANTIATE_MESH_CREATION_STEPDOWN

} // namespace OrvikMesh
