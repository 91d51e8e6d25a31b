// The bounding-volume tree: shapes for small blob counts, structure invariants, and queries that report
// exactly what a brute-force scan reports.
#include "kerf/accel/aabvh.h"
#include "kerf/random.h"
#include "kerf/report.h"

#include "support/scratchdir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

namespace {

using OrvikKerf::AABVH;
using OrvikKerf::AABVHNode;
using OrvikKerf::Box3;
using OrvikKerf::GeomBlob;
using V = OrvikKerf::Vec3<double>;
using Node = AABVHNode<int>;

GeomBlob<int> blob(const V& low, const V& high, int item) {
    return GeomBlob<int>{Box3(low, high), 0.5 * (low + high), item};
}

// Blobs along a line: blob i is the unit cube at (i, 0, 0) for the x order, shuffled.
std::vector<GeomBlob<int>> row(int n, unsigned seed) {
    std::vector<GeomBlob<int>> blobs;
    for (int i = 0; i < n; ++i) {
        blobs.push_back(blob(V(i, (i * 7) % 5, (i * 3) % 4), V(i + 1, (i * 7) % 5 + 1, (i * 3) % 4 + 1), i));
    }
    std::shuffle(blobs.begin(), blobs.end(), std::mt19937(seed));
    return blobs;
}

std::vector<int> visited(const AABVH<int>& tree, const Box3& box) {
    std::vector<int> items;
    tree.visitOverlapping(box, [&](int item) { items.push_back(item); });
    return items;
}

std::vector<std::uint32_t> indices(const Node* node) {
    return std::vector<std::uint32_t>(node->blobIndices.begin(), node->blobIndices.end());
}

// Checks the invariants of the subtree and returns its blob indices. axis is the node's split axis.
std::vector<std::uint32_t> checkSubtree(const AABVH<int>& tree, const Node* node, int axis) {
    EXPECT_EQ(node->left == nullptr, node->right == nullptr);
    const auto& blobs = tree.blobs();
    if (node->left == nullptr) {
        EXPECT_GE(node->blobIndices.size(), 1u);
        EXPECT_LE(node->blobIndices.size(), 8u);
        Box3 box;
        for (const std::uint32_t k : node->blobIndices) {
            box = OrvikKerf::boxUnion(box, blobs[k].box);
        }
        EXPECT_EQ(node->box.low, box.low);
        EXPECT_EQ(node->box.high, box.high);
        return indices(node);
    }
    EXPECT_EQ(node->blobIndices.size(), 0u);
    const std::vector<std::uint32_t> left = checkSubtree(tree, node->left, (axis + 1) % 3);
    const std::vector<std::uint32_t> right = checkSubtree(tree, node->right, (axis + 1) % 3);
    // The left child gets floor(n / 2) blobs, and no centre on the left lies beyond one on the right.
    EXPECT_EQ(left.size(), (left.size() + right.size()) / 2);
    double leftMost = -DBL_MAX;
    double rightLeast = DBL_MAX;
    for (const std::uint32_t k : left) {
        leftMost = std::max(leftMost, blobs[k].centre[axis]);
    }
    for (const std::uint32_t k : right) {
        rightLeast = std::min(rightLeast, blobs[k].centre[axis]);
    }
    EXPECT_LE(leftMost, rightLeast) << "split along axis " << axis;
    const Box3 box = OrvikKerf::boxUnion(node->left->box, node->right->box);
    EXPECT_EQ(node->box.low, box.low);
    EXPECT_EQ(node->box.high, box.high);
    std::vector<std::uint32_t> all = left;
    all.insert(all.end(), right.begin(), right.end());
    return all;
}

void checkTree(const AABVH<int>& tree) {
    std::vector<std::uint32_t> all = checkSubtree(tree, tree.root(), 0);
    std::sort(all.begin(), all.end());
    ASSERT_EQ(all.size(), tree.blobs().size());
    for (std::uint32_t i = 0; i < all.size(); ++i) {
        ASSERT_EQ(all[i], i) << "every blob in exactly one leaf";
    }
}

bool isLeaf(const Node* node, std::uint32_t count) {
    return node != nullptr && node->left == nullptr && node->right == nullptr &&
           node->blobIndices.size() == count;
}

TEST(KerfAABVH, OneBlobIsALeafAndTouchingCounts) {
    OrvikKerf::seedRandom();
    const AABVH<int> tree({blob(V(0, 0, 0), V(1, 1, 1), 42)});
    ASSERT_TRUE(isLeaf(tree.root(), 1));
    EXPECT_EQ(indices(tree.root()), std::vector<std::uint32_t>{0});
    EXPECT_EQ(tree.root()->box.low, V(0, 0, 0));
    EXPECT_EQ(tree.root()->box.high, V(1, 1, 1));
    EXPECT_EQ(visited(tree, Box3(V(1, 0.25, 0.25), V(2, 0.5, 0.5))), std::vector<int>{42}); // face contact
    EXPECT_EQ(visited(tree, Box3(V(1.5, 0, 0), V(2, 1, 1))), std::vector<int>{});
}

TEST(KerfAABVH, ShapesForSmallCounts) {
    for (const unsigned seed : {1u, 2u, 3u}) {
        OrvikKerf::seedRandom();
        const AABVH<int> eight(row(8, seed));
        EXPECT_TRUE(isLeaf(eight.root(), 8));
        checkTree(eight);

        // 9 blobs: the root splits along x into leaves of 4 and 5.
        const AABVH<int> nine(row(9, seed));
        const Node* root = nine.root();
        ASSERT_FALSE(isLeaf(root, 0));
        EXPECT_TRUE(isLeaf(root->left, 4));
        EXPECT_TRUE(isLeaf(root->right, 5));
        checkTree(nine);
        // The blobs of the row are ordered by x, so the left leaf holds the items 0..3.
        std::vector<int> leftItems;
        for (const std::uint32_t k : root->left->blobIndices) {
            leftItems.push_back(nine.blobs()[k].item);
        }
        std::sort(leftItems.begin(), leftItems.end());
        EXPECT_EQ(leftItems, (std::vector<int>{0, 1, 2, 3}));
        // The right subtree is visited first, each leaf in stored order.
        std::vector<int> expected;
        for (const Node* leaf : {root->right, root->left}) {
            for (const std::uint32_t k : leaf->blobIndices) {
                expected.push_back(nine.blobs()[k].item);
            }
        }
        EXPECT_EQ(visited(nine, Box3(V(-1, -1, -1), V(20, 20, 20))), expected);

        // 17 blobs: 8 and 9, the right child split along y into 4 and 5.
        const AABVH<int> seventeen(row(17, seed));
        root = seventeen.root();
        EXPECT_TRUE(isLeaf(root->left, 8));
        ASSERT_FALSE(isLeaf(root->right, 0));
        EXPECT_TRUE(isLeaf(root->right->left, 4));
        EXPECT_TRUE(isLeaf(root->right->right, 5));
        checkTree(seventeen);
    }
}

// Random boxes with repeated centres (on a coarse lattice) and repeated boxes: every query reports
// exactly the blobs a scan finds, each once.
TEST(KerfAABVH, QueriesMatchBruteForce) {
    std::mt19937 random(20240611);
    const auto coordinate = [&](int steps) {
        return std::uniform_int_distribution<int>(0, steps)(random) * 0.5;
    };
    for (const int n : {1, 2, 7, 8, 9, 16, 17, 33, 100, 1000, 5000}) {
        SCOPED_TRACE("blobs: " + std::to_string(n));
        std::vector<GeomBlob<int>> blobs;
        for (int i = 0; i < n; ++i) {
            if (i % 7 == 3) { // a copy of an earlier blob: identical centre and box
                GeomBlob<int> copy = blobs[static_cast<std::size_t>(i) / 2];
                copy.item = i;
                blobs.push_back(copy);
                continue;
            }
            const V centre(coordinate(8), coordinate(8), coordinate(8));
            const V half(coordinate(2), coordinate(2), coordinate(2));
            blobs.push_back(blob(centre - half, centre + half, i));
        }
        OrvikKerf::seedRandom();
        const AABVH<int> tree(blobs);
        checkTree(tree);
        for (int q = 0; q < 60; ++q) {
            const V low(coordinate(10) - 1, coordinate(10) - 1, coordinate(10) - 1);
            const V size(coordinate(3), coordinate(3), coordinate(3));
            const Box3 box(low, low + size);
            std::vector<int> expected;
            for (const auto& b : blobs) {
                if (OrvikKerf::boxesOverlap(box, b.box)) {
                    expected.push_back(b.item);
                }
            }
            std::vector<int> got = visited(tree, box);
            std::sort(got.begin(), got.end());
            ASSERT_EQ(got, expected) << "query " << q;
        }
        // A box covering everything reports every blob once; one far away reports none.
        std::vector<int> all = visited(tree, Box3(V(-10, -10, -10), V(10, 10, 10)));
        std::sort(all.begin(), all.end());
        ASSERT_EQ(all.size(), static_cast<std::size_t>(n));
        for (int i = 0; i < n; ++i) {
            ASSERT_EQ(all[i], i);
        }
        EXPECT_TRUE(visited(tree, Box3(V(50, 50, 50), V(60, 60, 60))).empty());

        // The order of the blob list changes at most the order of the calls.
        std::vector<GeomBlob<int>> shuffled = blobs;
        std::shuffle(shuffled.begin(), shuffled.end(), random);
        const AABVH<int> other(shuffled);
        const Box3 box(V(1, 1, 1), V(2.5, 3, 2));
        std::vector<int> a = visited(tree, box);
        std::vector<int> b = visited(other, box);
        std::sort(a.begin(), a.end());
        std::sort(b.begin(), b.end());
        EXPECT_EQ(a, b);
    }
}

TEST(KerfAABVH, AllCentresEqual) {
    std::vector<GeomBlob<int>> blobs;
    for (int i = 0; i < 300; ++i) {
        blobs.push_back(blob(V(-i, -1, -1), V(i, 1, 1), i)); // one centre, nested boxes
    }
    OrvikKerf::seedRandom();
    const AABVH<int> tree(blobs);
    checkTree(tree);
    std::vector<int> hit = visited(tree, Box3(V(100.5, 0, 0), V(120, 0, 0)));
    std::sort(hit.begin(), hit.end());
    ASSERT_EQ(hit.size(), 199u); // the blobs reaching x = 100.5: i >= 101
    EXPECT_EQ(hit.front(), 101);
    EXPECT_EQ(hit.back(), 299);
}

TEST(KerfAABVH, EmptyBlobListIsFailedCheck) {
    OrvikTest::ScratchDir dir;
    OrvikTest::WorkingDirGuard cwd(dir.path());
    testing::internal::CaptureStderr();
    try {
        const AABVH<int> tree(std::vector<GeomBlob<int>>{});
        ADD_FAILURE() << "no failed check";
    } catch (const OrvikKerf::KerfError& e) {
        const std::string text = e.what();
        EXPECT_EQ(text.rfind("ENSURE FAILED at kerf/accel/aabvh, line #", 0), 0u) << text;
        EXPECT_EQ(text.substr(text.size() - 22), ":\n    blobs.size() > 0");
    }
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find(":\n    blobs.size() > 0\n"), std::string::npos) << err;
    // The next tree is built as usual.
    const AABVH<int> tree({blob(V(0, 0, 0), V(1, 1, 1), 1)});
    EXPECT_EQ(visited(tree, Box3(V(0, 0, 0), V(1, 1, 1))), std::vector<int>{1});
}

} // namespace
