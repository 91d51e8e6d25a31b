// AABVH: the boolean engine's axis-aligned bounding-volume tree over boxed items (GeomBlob), built
// once and queried for the items whose boxes overlap a box. The intersection search builds one over
// the edges of the mesh per attempt and queries it with each triangle's box.
//
// Build: the root covers all blobs; a range of at most 8 blobs is a leaf; a larger range is split at
// its middle (the left child gets floor(n / 2) blobs) by a randomised selection on the blob centres
// along an axis that cycles x, y, z, x, ... with depth, starting with x at the root. The pivots come
// from the engine's generator (kerf/random.h), so the tree depends on the generator's state; any
// state gives a tree that reports the same items. Expected O(n log n).
//
// Query: visitOverlapping(box, action) calls action(item) once for every blob whose box overlaps the
// box (closed intervals), walking the tree with an explicit stack, right subtree first.
//
// Failures are consistency checks (kerf/report.h): an empty blob list ("blobs.size() > 0") and an
// empty range in the build ("end - begin > 0", which the build itself never produces) write their
// report and throw KerfError.
//
// The tree owns its copy of the blobs, its index list and its nodes (from an ObjectPool); node
// addresses stay valid while the tree lives. Not copyable.
#pragma once

#include "kerf/box3.h"
#include "kerf/objectpool.h"
#include "kerf/random.h"
#include "kerf/report.h"
#include "kerf/shortvec.h"
#include "kerf/vec3.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

namespace OrvikKerf {

// One item of the tree: its box, the point by which items are partitioned (the caller fills it with
// the box's centre, (low + high) / 2), and the payload handed back by queries.
template <class T>
struct GeomBlob {
    Box3 box;
    Vec3<double> centre;
    T item;
};

// A tree node: a leaf exactly when left is null (then right is null too). A leaf's box is the union
// of its blobs' boxes and blobIndices (at most 8, so always in the short vector's pool item) index
// the tree's blobs; an inner node's box is the union of its children's boxes.
template <class T>
struct AABVHNode {
    Box3 box;
    AABVHNode* left = nullptr;
    AABVHNode* right = nullptr;
    ShortVec<std::uint32_t, 8> blobIndices;
};

template <class T>
class AABVH {
public:
    // Largest number of blobs in a leaf.
    static constexpr std::uint32_t LEAF_SIZE = 8;

    // Copies the blobs and builds the tree; the list must not be empty.
    explicit AABVH(const std::vector<GeomBlob<T>>& blobs) : m_nodePool(10), m_blobs(blobs) {
        KERF_ENSURE(blobs.size() > 0);
        m_indices.resize(m_blobs.size());
        for (std::uint32_t i = 0; i < m_indices.size(); ++i) {
            m_indices[i] = i;
        }
        m_root = buildSubtree(0, static_cast<std::uint32_t>(m_indices.size()), 2);
    }

    AABVH(const AABVH&) = delete;
    AABVH& operator=(const AABVH&) = delete;

    // Calls action(item) for the item of every blob whose box overlaps box, each such blob once.
    template <class Action>
    void visitOverlapping(const Box3& box, Action action) const {
        // The tree is balanced (each split halves its range), at most 30 levels deep for 32-bit counts:
        // the stack never holds more than one node per level and one more. No allocation per query.
        std::array<const AABVHNode<T>*, 64> stack{};
        std::size_t size = 0;
        stack[size++] = m_root;
        while (size > 0) {
            const AABVHNode<T>* node = stack[--size];
            if (!boxesOverlap(node->box, box)) {
                continue;
            }
            if (node->left != nullptr) {
                stack[size++] = node->left;
                stack[size++] = node->right;
                continue;
            }
            for (const std::uint32_t k : node->blobIndices) {
                if (boxesOverlap(box, m_blobs[k].box)) {
                    action(m_blobs[k].item);
                }
            }
        }
    }

    // The tree as built, for inspection.
    const AABVHNode<T>* root() const { return m_root; }
    const std::vector<GeomBlob<T>>& blobs() const { return m_blobs; }

private:
    // Builds the subtree over indices [begin, end); lastAxis is the parent's split axis.
    AABVHNode<T>* buildSubtree(std::uint32_t begin, std::uint32_t end, int lastAxis) {
        KERF_ENSURE(end - begin > 0);
        if (end - begin <= LEAF_SIZE) {
            AABVHNode<T>* node = m_nodePool.create();
            node->blobIndices.resize(end - begin);
            for (std::uint32_t i = 0; i < end - begin; ++i) {
                const std::uint32_t blob = m_indices[begin + i];
                node->blobIndices[i] = blob;
                node->box = boxUnion(node->box, m_blobs[blob].box);
            }
            return node;
        }
        const int axis = (lastAxis + 1) % 3;
        const std::uint32_t mid = begin + (end - begin) / 2;
        selectAlongAxis(mid, begin, end, axis);
        AABVHNode<T>* node = m_nodePool.create();
        node->left = buildSubtree(begin, mid, axis);
        node->right = buildSubtree(mid, end, axis);
        node->box = boxUnion(node->left->box, node->right->box);
        return node;
    }

    // Randomised selection on indices [begin, end) by the centres' component `axis` (begin <= select <
    // end): afterwards no centre in [begin, select) is greater and none in [select, end) is smaller
    // than the centre at select. Elements equal to a pivot may end up on either side. Each round
    // partitions the range around a random pivot and goes on in the part that holds select, until
    // that part is select alone. A round whose scan moves past every element keeps the range and
    // draws a new pivot; every other round shrinks it, since front ends at least one past begin.
    void selectAlongAxis(std::uint32_t select, std::uint32_t begin, std::uint32_t end, int axis) {
        const auto centre = [&](std::int64_t k) { return m_blobs[m_indices[k]].centre[axis]; };
        while (end - begin > 1) {
            const std::uint32_t pivotPosition = begin + randomIndex(end - begin);
            const double pivot = centre(pivotPosition);
            std::int64_t front = begin;
            std::int64_t back = static_cast<std::int64_t>(end) - 1;
            while (front < back) {
                if (centre(front) < pivot) {
                    ++front;
                } else if (centre(back) > pivot) {
                    --back;
                } else {
                    std::swap(m_indices[front], m_indices[back]);
                    ++front;
                    --back;
                }
            }
            if (front == back && centre(front) <= pivot) {
                ++front;
            }
            if (select < front) {
                end = static_cast<std::uint32_t>(front);
            } else {
                begin = static_cast<std::uint32_t>(front);
            }
        }
    }

    AABVHNode<T>* m_root = nullptr;
    ObjectPool<AABVHNode<T>> m_nodePool;
    std::vector<GeomBlob<T>> m_blobs;
    std::vector<std::uint32_t> m_indices;
};

} // namespace OrvikKerf
