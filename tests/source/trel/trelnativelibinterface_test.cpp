// The native-format node and element iterators over both mesh forms: what each answers, the
// connectivity buffer's growth and ownership, the element types the native files know, a real walk
// through MeshWriter and MeshReader, and the part-count and orientation-descriptor helpers.
#include "source/trel/trelnativelibinterface.h"

#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "source/topology/mesh.h"
#include "support/gridmeshes.h"
#include "support/scratchdir.h"
#include "trel/source/trelmeshreader.h"
#include "trel/source/trelmeshwriter.h"

using namespace OrvikMesh;
using TRELNativeInterface::ElemGeomType;
using TRELNativeInterface::MsgErrorCode;
using TRELNativeInterface::MsgException;

using NodeListIt = StandardMesh::ConstNodeIterator;
using NodeSetIt = std::set<NodeTopology*>::const_iterator;
using NodeVectorIt = std::vector<NodeTopology*>::const_iterator;
using ElementListIt = StandardMesh::ConstElementIterator;
using FMElementListIt = FMMesh::ConstElementIterator;
using ElementSetIt = std::set<ElementTopology*>::const_iterator;
using FMElementSetIt = std::set<FMElementTopology*>::const_iterator;
using FMElementVectorIt = std::vector<FMElementTopology*>::const_iterator;

// Checks the iterators that present mesh nodes and elements to the TREL writer. They are
// instantiated explicitly for each container they are used with, so that members no test calls are
// compiled too. The typed tests run once per mesh form: each builds a small mesh, numbers it,
// wraps its const iterators and compares their answers with the mesh. Ids come from the global
// numbers and connectivity from the nodes' local numbers, so both must be set before an iterator
// is read. One test carries the data through a file in a scratch directory and back.
template class OrvikMesh::TRELNodeIterator<NodeListIt>;
template class OrvikMesh::TRELNodeIterator<NodeSetIt>;
template class OrvikMesh::TRELNodeIterator<NodeVectorIt>;
template class OrvikMesh::TRELElementIterator<ElementListIt>;
template class OrvikMesh::TRELElementIterator<FMElementListIt>;
template class OrvikMesh::TRELElementIterator<ElementSetIt>;
template class OrvikMesh::TRELElementIterator<FMElementSetIt>;
template class OrvikMesh::TRELElementIterator<FMElementVectorIt>;
template int OrvikMesh::get_num_partitions(const StandardMesh&);
template int OrvikMesh::get_num_partitions(const FMMesh&);

namespace {

using MeshForms = ::testing::Types<StandardMesh, FMMesh>;

template <class MeshT>
class TrelIterators : public ::testing::Test {};
TYPED_TEST_SUITE(TrelIterators, MeshForms);

template <class MeshT>
using ListElementIterator = TRELElementIterator<typename MeshT::ConstElementIterator>;

// n nodes on the x axis, numbered and locally numbered by position.
template <class MeshT>
std::vector<NodeTopology*> add_nodes(MeshT& mesh, int n) {
    std::vector<NodeTopology*> nodes;
    for (int i = 0; i < n; ++i) {
        nodes.push_back(mesh.add_node(std::vector<double>{0.1 * i, 0.0, 0.0}));
    }
    // Connectivity is reported through node numbers, so they must be assigned once the last node
    // has been added.
    mesh.renumber();
    return nodes;
}

using OrvikTest::add_element;

TYPED_TEST(TrelIterators, NodeAnswersFromTheNodeItself) {
    TypeParam mesh;
    auto* node = mesh.add_node(std::vector<double>{1.0 / 3.0, -2.5, 7.0});
    // The largest 32-bit number: it has to come back as a positive 64-bit id and not as -1. The
    // partition 65535 tests the same for the largest 16-bit value.
    node->set_number(4294967295u);
    node->set_partition(65535);
    TRELNodeIterator<typename TypeParam::ConstNodeIterator> it(std::as_const(mesh).nodes_begin());
    EXPECT_EQ(it.get_id(), std::int64_t{4294967295});
    EXPECT_EQ(it.get_partition(), 65535);
    EXPECT_EQ(it.get_num_coords(), 3);
    // Equal addresses show that the coordinates are not copied. The pointer is therefore good only
    // as long as the node keeps its coordinate storage.
    EXPECT_EQ(it.get_coords(), node->get_coords().data());

    auto* flat = mesh.add_node(std::vector<double>{2.0, 3.0});
    flat->set_number(0);
    TRELNodeIterator<typename TypeParam::ConstNodeIterator> second(std::as_const(mesh).nodes_begin());
    // The iterator starts at the first node again and steps to the flat one. The coordinate count
    // must follow the current node, here two instead of three.
    ++second;
    EXPECT_EQ(second.get_num_coords(), 2);
    EXPECT_EQ(second.get_id(), 0);
}

TYPED_TEST(TrelIterators, ElementAnswersAndGrowsItsBufferOnlyWhenNeeded) {
    TypeParam mesh;
    const auto n = add_nodes(mesh, 12);
    // The sizes 3, 10 and 3 take the buffer through its cases in order: first allocation, growth,
    // and reuse for a smaller element.
    auto* t1 = add_element(mesh, T2D3N, {n[2], n[0], n[1]});
    add_element(mesh, T3D10N, {n[11], n[10], n[9], n[8], n[7], n[6], n[5], n[4], n[3], n[2]});
    add_element(mesh, T2D3N, {n[5], n[6], n[7]});
    t1->set_number(4294967295u);
    t1->set_partition(65535);
    t1->set_domain(65534);

    ListElementIterator<TypeParam> it(std::as_const(mesh).elements_begin());
    // Nothing is allocated until connectivity is asked for, so walking elements for their ids or
    // types alone costs no buffer.
    EXPECT_EQ(it.get_buffer_capacity(), 0);
    EXPECT_EQ(it.get_id(), std::int64_t{4294967295});
    EXPECT_EQ(it.get_partition(), 65535);
    EXPECT_EQ(it.get_domain(), 65534);
    EXPECT_EQ(it.get_geom_type(), ElemGeomType::T2D3N);
    ASSERT_EQ(it.get_num_nodes(), 3);
    const std::int32_t* first = it.get_connectivity();
    // The values are copied out before the iterator moves on, because the next call writes into
    // the same buffer or replaces it with a larger one.
    EXPECT_EQ(std::vector<std::int32_t>(first, first + 3), (std::vector<std::int32_t>{2, 0, 1}));
    EXPECT_EQ(it.get_buffer_capacity(), 3);

    ++it;
    ASSERT_EQ(it.get_num_nodes(), 10);
    const std::int32_t* tet = it.get_connectivity();
    EXPECT_EQ(std::vector<std::int32_t>(tet, tet + 10),
              (std::vector<std::int32_t>{11, 10, 9, 8, 7, 6, 5, 4, 3, 2}));
    EXPECT_EQ(it.get_buffer_capacity(), 10);

    ++it;
    const std::int32_t* last = it.get_connectivity();
    EXPECT_EQ(last, tet) << "a large enough buffer is reused";
    EXPECT_EQ(it.get_buffer_capacity(), 10);
    EXPECT_EQ(std::vector<std::int32_t>(last, last + 3), (std::vector<std::int32_t>{5, 6, 7}));
    // Slot 3 still holds the 8 from the ten-node list 11, 10, 9, 8 and so on. Callers must read no
    // more than get_num_nodes entries.
    EXPECT_EQ(last[3], 8) << "slots past the node count keep what the larger element left";
}

TYPED_TEST(TrelIterators, CopyTakesThePositionButNotTheBuffer) {
    TypeParam mesh;
    const auto n = add_nodes(mesh, 4);
    add_element(mesh, T3D4N, {n[0], n[1], n[2], n[3]});
    ListElementIterator<TypeParam> original(std::as_const(mesh).elements_begin());
    const std::int32_t* mine = original.get_connectivity();
    ListElementIterator<TypeParam> copy(original);
    // The original has filled its buffer by now, so a capacity of 0 shows that the copy starts
    // without one.
    EXPECT_EQ(copy.get_buffer_capacity(), 0);
    const std::int32_t* theirs = copy.get_connectivity();
    // Separate buffers mean that reading through one iterator cannot overwrite what the other has
    // returned.
    EXPECT_NE(mine, theirs);
    EXPECT_EQ(std::vector<std::int32_t>(theirs, theirs + 4), (std::vector<std::int32_t>{0, 1, 2, 3}));
    // It starts at the end of the range, so comparing equal to the original afterwards shows that
    // the assignment really took over the position.
    ListElementIterator<TypeParam> assigned(std::as_const(mesh).elements_end());
    assigned = original;
    EXPECT_FALSE(assigned != original);
    EXPECT_EQ(assigned.get_buffer_capacity(), 0);
}

// Made with the end of its range, an iterator (and a copy of it taken on the way) reports what one
// without reports, element by element to the end, for ranges shorter and longer than its look-ahead.
TYPED_TEST(TrelIterators, IteratorWithItsRangeReportsTheSame) {
    for (const int count : {0, 1, 5, 13, 40}) {
        TypeParam mesh;
        // Element i uses nodes i to i + 3, so the last one, count - 1, needs node count + 2.
        const auto n = add_nodes(mesh, count + 3);
        for (int i = 0; i < count; ++i) {
            add_element(mesh, T3D4N, {n[i + 3], n[i + 1], n[i], n[i + 2]});
        }
        // The first numbering ran inside add_nodes, when there were no elements yet. This second
        // one gives the elements their ids.
        mesh.renumber();
        const TypeParam& view = mesh;
        using It = typename TypeParam::ConstElementIterator;
        const TRELElementIterator<It> end(view.elements_end());
        TRELElementIterator<It> plain(view.elements_begin());
        TRELElementIterator<It> ranged(view.elements_begin(), view.elements_end());
        int walked = 0;
        for (; ranged != end; ++ranged, ++plain, ++walked) {
            // Checked before plain is read, so a range that ends too late stops the test instead
            // of reading past the end.
            ASSERT_TRUE(plain != end) << count;
            EXPECT_EQ(ranged.get_id(), plain.get_id());
            ASSERT_EQ(ranged.get_num_nodes(), 4);
            const std::int32_t* a = ranged.get_connectivity();
            const std::int32_t* b = plain.get_connectivity();
            EXPECT_EQ(std::vector<std::int32_t>(a, a + 4), std::vector<std::int32_t>(b, b + 4)) << walked;
            // Copying halfway shows that a copy carries on correctly from the middle of a range.
            // With five elements the copy is made at 2 and must still count 3, the current one
            // included.
            if (walked == count / 2) {
                TRELElementIterator<It> copy(ranged);
                int rest = 0;
                for (; copy != end; ++copy) {
                    ++rest;
                }
                EXPECT_EQ(rest, count - walked);
            }
        }
        EXPECT_EQ(walked, count);
        // Both iterators have to reach the end together. With a count of 0 the loop is never
        // entered and this is the check that matters.
        EXPECT_FALSE(plain != end);
    }
}

TYPED_TEST(TrelIterators, GeometryTypesThatTheNativeFilesKnowPassUnchanged) {
    const std::vector<GeomType> known = {L1D2N, L1D3N, T2D3N, Q2D4N, C2D4N,  T2D6N,  Q2D8N,  C2D6N,  T3D4N,
                                         W3D6N, H3D8N, P3D5N, C3D8N, T3D10N, W3D15N, H3D20N, P3D13N, C3D16N};
    for (const GeomType type : known) {
        TypeParam mesh;
        // The node list is made to the size the type demands, since initialize refuses fixed-size
        // types with another count.
        const auto n = add_nodes(mesh, static_cast<int>(get_num_nodes(type)));
        add_element(mesh, type, n);
        ListElementIterator<TypeParam> it(std::as_const(mesh).elements_begin());
        // The two enumerations are compared by numeric value, so a renumbering of either one shows
        // up here.
        EXPECT_EQ(static_cast<int>(it.get_geom_type()), static_cast<int>(type)) << geom_type_to_string(type);
    }
}

TYPED_TEST(TrelIterators, OtherGeometryTypesAreRefused) {
    struct Case {
        const char* name;
        GeomType type;
        int nodes;
    };
    const Case cases[] = {
        {"Q3D4N", Q3D4N, 4}, {"Q3D8N", Q3D8N, 8}, {"POLYGON", POLYGON, 5}, {"none", GeomType{}, 0}};
    for (const Case& c : cases) {
        TypeParam mesh;
        const auto n = add_nodes(mesh, c.nodes);
        auto* e = mesh.add_element();
        try {
            e->initialize(c.type, n, false, false);
        } catch (const OrvikException&) {
            // Type 0 takes no nodes; the element keeps its type all the same.
        }
        ListElementIterator<TypeParam> it(std::as_const(mesh).elements_begin());
        try {
            it.get_geom_type();
            // Records the failure without leaving the loop, so the remaining types are still
            // tried.
            ADD_FAILURE() << c.name << ": nothing thrown";
        } catch (const MsgException& error) {
            EXPECT_EQ(error.get_code(), MsgErrorCode::ERR_NOT_IMPLEMENTED) << c.name;
            const std::string text = error.what();
            // The expected text holds the place in the header where the exception is raised, so
            // moving that statement changes it. The class name is cut at the bracket because its
            // template arguments differ between the mesh forms.
            EXPECT_NE(text.find("source/trel/trelnativelibinterface:99 in \n\t\tget_geom_type method of "
                                "class OrvikMesh::TRELElementIterator<"),
                      std::string::npos)
                << c.name << "\n"
                << text;
        }
    }
}

// The adapters drive the real writer: list variants for a whole mesh, set variants for a part, and
// the reader gives back what the mesh holds.
TYPED_TEST(TrelIterators, MeshWriterWalksListsAndSets) {
    TypeParam mesh;
    const auto n = add_nodes(mesh, 6);
    add_element(mesh, T3D4N, {n[0], n[1], n[2], n[3]});
    add_element(mesh, T2D3N, {n[3], n[4], n[5]});
    mesh.renumber();
    (*std::next(mesh.elements_begin()))->set_domain(7);
    OrvikTest::ScratchDir dir;
    const std::string path = (dir.path() / "walk.trelm").string();
    std::set<NodeTopology*> partNodes;
    std::set<typename TypeParam::ElementType*> partElements;
    {
        TRELNativeInterface::MeshWriter writer;
        writer.open(path, false);
        // The 6 and 2 are the node and element counts of the whole mesh. Part 1 writes the
        // triangle and its nodes a second time without raising them.
        writer.write_header_info(6, 2, 3, {0, 7}, 2, {0, 1});
        const TypeParam& view = mesh;
        using NodeIt = typename TypeParam::ConstNodeIterator;
        writer.write_part_nodal(0, TRELNodeIterator<NodeIt>(view.nodes_begin()),
                                TRELNodeIterator<NodeIt>(view.nodes_end()));
        writer.write_part_element(0, ListElementIterator<TypeParam>(view.elements_begin()),
                                  ListElementIterator<TypeParam>(view.elements_end()));
        // Part 1: the triangle alone, its nodes numbered within the part.
        auto* triangle = mesh.get_last_element();
        partElements.insert(triangle);
        // The set orders the nodes by address, which need not be the order of the triangle's
        // corners.
        partNodes.insert(triangle->get_connectivity().begin(), triangle->get_connectivity().end());
        std::uint32_t k = 0;
        for (NodeTopology* node : partNodes) {
            // The local number is the node's rank in the set, the same order in which the nodes
            // are written below, so connectivity points at the right entries. It replaces the
            // numbering used by part 0, which therefore has to be written first.
            node->set_local_number(k++);
        }
        triangle->set_local_number(0);
        writer.write_part_nodal(1, TRELNodeIterator<NodeSetIt>(partNodes.cbegin()),
                                TRELNodeIterator<NodeSetIt>(partNodes.cend()));
        using SetIt = typename std::set<typename TypeParam::ElementType*>::const_iterator;
        writer.write_part_element(1, TRELElementIterator<SetIt>(partElements.cbegin()),
                                  TRELElementIterator<SetIt>(partElements.cend()));
        // The file is closed, and the writer destroyed at the end of the block, before the reader
        // opens the same path.
        writer.close();
    }
    TRELNativeInterface::MeshReader reader;
    reader.open(path);
    const auto whole = reader.read_part_nodal(0);
    ASSERT_EQ(whole.ids.size(), 6u);
    for (std::size_t i = 0; i < 6; ++i) {
        EXPECT_EQ(whole.ids[i], static_cast<std::int64_t>(i));
        // Exact comparison is meant: values such as 0.1 * i must come back bit for bit, with no
        // rounding through text or a shorter type.
        EXPECT_EQ(whole.coords[i], n[i]->get_coords());
    }
    const auto elements = reader.read_part_element(0);
    ASSERT_EQ(elements.ids.size(), 2u);
    EXPECT_EQ(elements.types[0], ElemGeomType::T3D4N);
    EXPECT_EQ(elements.connectivity[0], (std::vector<std::int32_t>{0, 1, 2, 3}));
    EXPECT_EQ(elements.domains[1], 7);
    EXPECT_EQ(elements.connectivity[1], (std::vector<std::int32_t>{3, 4, 5}));

    const auto partOne = reader.read_part_nodal(1);
    ASSERT_EQ(partOne.ids.size(), 3u);
    const auto partOneElements = reader.read_part_element(1);
    ASSERT_EQ(partOneElements.ids.size(), 1u);
    // The element was given local number 0 for this part, yet its id is still the global number 1.
    EXPECT_EQ(partOneElements.ids[0], 1);
    for (std::size_t k = 0; k < 3; ++k) {
        const auto local = static_cast<std::size_t>(partOneElements.connectivity[0][k]);
        // Corner k of the triangle is node 3 + k whatever the address order. If the set held nodes
        // 4, 3, 5, the connectivity would be 1, 0, 2, and looking those up in the ids gives 3, 4,
        // 5 again.
        EXPECT_EQ(partOne.ids.at(local), static_cast<std::int64_t>(3 + k));
    }
}

TYPED_TEST(TrelIterators, PartCountIsTheLargestNodePartitionPlusOne) {
    TypeParam empty;
    // A mesh without nodes still counts as one part.
    EXPECT_EQ(get_num_partitions(empty), 1);
    TypeParam mesh;
    // The largest partition stands in the middle, so the answer 4 can come neither from the last
    // node nor from the number of nodes, which is 3.
    for (const std::uint16_t p : {0, 3, 1}) {
        mesh.add_node(std::vector<double>{0.0, 0.0, 0.0})->set_partition(p);
    }
    EXPECT_EQ(get_num_partitions(mesh), 4);
    // Element partitions are not looked at.
    const auto n = add_nodes(mesh, 1);
    // If element partitions counted, the 9 would raise the answer to 10.
    add_element(mesh, L1D2N, {n[0], n[0]})->set_partition(9);
    EXPECT_EQ(get_num_partitions(mesh), 4);
    mesh.get_first_node()->set_partition(65535);
    // 65535 + 1 does not fit in 16 bits, so the sum has to be formed in a wider type or it would
    // wrap to 0.
    EXPECT_EQ(get_num_partitions(mesh), 65536);
}

TEST(TrelOrientationMeta, DescribesTheQuaternionArray) {
    const auto meta = get_orientation_meta();
    EXPECT_EQ(meta.id, 0);
    EXPECT_EQ(static_cast<int>(meta.type), 9);
    EXPECT_EQ(meta.numComponents, 4);
    // The name and labels are compared letter for letter, spelling included, so a change to the
    // descriptor's text has to be made here as well.
    EXPECT_EQ(meta.name, "Quaterions");
    EXPECT_EQ(meta.componentNames, (std::vector<std::string>{"b0", "b1", "b2", "b3"}));
}

} // namespace
