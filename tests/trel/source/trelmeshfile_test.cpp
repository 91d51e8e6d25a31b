// Native mesh files: exact bytes of a hand-computed file, round trips of every element type over
// several parts through both writer forms, and the writer's and reader's refusals.
#include <gtest/gtest.h>

#include <memory>

#include "common/platform/parallel.h"
#include "trel/source/trelmeshreader.h"
#include "trel/source/trelmeshwriter.h"
#include "trel_test_support.h"

using namespace TRELNativeInterface;
using namespace trel_test;

namespace {

// Builds small and large mesh lists in memory, writes them through the mesh writer and compares
// the files with bytes assembled field by field, or reads them back and compares the lists. The
// two structs hold one record each, and the two iterator classes present vectors of them to the
// writer's iterator form, while the list form takes one vector per field. A writer needs open,
// then the header naming its parts, then blocks in whichever order, then close, which fills the
// offset tables. The last test writes the same lists whole, as lists and in ranges, and uses the
// first file as the reference for the others.
struct TestNode {
    std::int64_t id;
    std::int32_t partition;
    std::vector<double> coords;
};

// The connectivity length is stored apart from the type, so a test can build an element whose list
// does not fit its type and see the writer refuse it.
struct TestElement {
    std::int64_t id;
    std::int32_t partition;
    std::int32_t domain;
    ElemGeomType type;
    std::vector<std::int32_t> connectivity;
};

using NodeIt = std::vector<TestNode>::const_iterator;
using ElemIt = std::vector<TestElement>::const_iterator;

// The adapter reads straight from the vector element under the iterator and copies nothing. The
// coordinate pointer therefore holds only while the list is alive and its vectors are not resized.
class TestNodeIterator : public NodeIteratorAdapter<NodeIt> {
public:
    explicit TestNodeIterator(NodeIt i) : NodeIteratorAdapter<NodeIt>(i) {}
    std::int64_t get_id() override { return it->id; }
    std::int32_t get_partition() override { return it->partition; }
    // Reports the length of this node's own vector, not the header's dimension, so a node with two
    // coordinates in a three-dimensional file reaches the writer as such and triggers its size
    // check.
    std::int32_t get_num_coords() override { return static_cast<std::int32_t>(it->coords.size()); }
    const double* get_coords() override { return it->coords.data(); }
};

class TestElementIterator : public ElementIteratorAdapter<ElemIt> {
public:
    explicit TestElementIterator(ElemIt i) : ElementIteratorAdapter<ElemIt>(i) {}
    std::int64_t get_id() override { return it->id; }
    std::int32_t get_partition() override { return it->partition; }
    std::int32_t get_domain() override { return it->domain; }
    ElemGeomType get_geom_type() override { return it->type; }
    // Counts the stored list and does not derive the number from the type. A T3D4N element whose
    // list was cut to three entries reports 3, which is what the failure cases depend on.
    std::int32_t get_num_nodes() override { return static_cast<std::int32_t>(it->connectivity.size()); }
    const std::int32_t* get_connectivity() override { return it->connectivity.data(); }
};

// Three nodes of a triangle with coordinates that have no finite decimal expansion.
std::vector<TestNode> triangle_nodes() {
    // The third id is 2 to the power 32, which a 32-bit field would turn into 0, so the byte
    // comparison also proves that ids keep their full width.
    return {{10, 0, {0.1, 1.0 / 3.0, -2.0 / 7.0}},
            {11, 0, {1.0, 0.0, 1e-300}},
            {4294967296LL, 0, {0.0, 1.0, 0.0}}};
}

std::vector<TestElement> triangle_element() {
    // Connectivity holds positions in the node list (0, 1, 2), not the node ids 10, 11 and
    // 4294967296. Domain 2 is not in the header's domain list {0} and is still expected in the
    // file unchanged.
    return {{7, 0, 2, ElemGeomType::T2D3N, {0, 1, 2}}};
}

// The expected file for triangle_nodes and triangle_element as part 0, from the format's field list.
Bytes expected_triangle_file() {
    // Header: 64 bytes, nodal table at 40, element table at 52.
    ByteBuilder b;
    // After the leading 7 come the node count, element count, dimension, number of domains, the
    // one domain id, the total number of partitions and the number of parts: 4 + 8 + 8 + 4 + 4 + 4
    // + 4 + 4 = 40 bytes. Each further domain id would move the tables by 4.
    b.i32(7).i64(3).i64(1).i32(3).i32(1).i32(0).i32(1).i32(1);
    EXPECT_EQ(b.size(), 40u);
    // A table entry is a part id and a 64-bit offset, 12 bytes together. Offsets count from the
    // end of the tables, here byte 64, and not from the start of the file, so 0 is a valid
    // position.
    b.i32(0).i64(0);   // nodal block at the data start
    b.i32(0).i64(116); // element block behind the 116-byte nodal block
    EXPECT_EQ(b.size(), 64u);
    // A block starts with its part id and record count, 8 bytes. Each node then takes 8 + 4 + 3 *
    // 8 = 36 bytes, so the block is 8 + 3 * 36 = 116 bytes, the offset of the element block above.
    b.i32(0).i32(3);
    for (const auto& n : triangle_nodes()) {
        b.i64(n.id).i32(n.partition);
        for (double c : n.coords) {
            b.f64(c);
        }
    }
    EXPECT_EQ(b.size(), 64u + 116u);
    // Part 0 with one element: id 7, partition 0, domain 2, type value 21 for T2D3N, then the
    // three node positions. No node count is stored in the record, so a reader has to get the
    // length of the connectivity from the type.
    b.i32(0).i32(1).i64(7).i32(0).i32(2).i32(21).i32(0).i32(1).i32(2);
    return b.bytes;
}

} // namespace

using MeshFile = ScratchDir;

// Pins what the header call alone leaves on disk. Both table offsets are -1, seen as eight bytes
// of 255, until a block is written for the part; the integers are little-endian.
TEST_F(MeshFile, HeaderBytesBeforeAnyBlock) {
    MeshWriter writer;
    writer.open(path("m.trelm"), false);
    writer.write_header_info(3, 1, 3, {0}, 1, {0});
    writer.close();
    const Bytes expected = {7,   0,   0,   0,   3, 0, 0, 0, 0,   0,   0,   0,   1,   0,   0,   0,
                            0,   0,   0,   0,   3, 0, 0, 0, 1,   0,   0,   0,   0,   0,   0,   0,
                            1,   0,   0,   0,   1, 0, 0, 0, 0,   0,   0,   0,   255, 255, 255, 255,
                            255, 255, 255, 255, 0, 0, 0, 0, 255, 255, 255, 255, 255, 255, 255, 255};
    EXPECT_EQ(read_bytes(path("m.trelm")), expected);
}

// Both writer forms must give the same hand-computed file, so a change to the format has to be
// made in both, and in expected_triangle_file as well.
TEST_F(MeshFile, TinyFileByteForByteFromAdaptersAndLists) {
    const auto nodes = triangle_nodes();
    const auto elems = triangle_element();
    {
        MeshWriter writer;
        writer.open(path("adapters.trelm"), false);
        writer.write_header_info(3, 1, 3, {0}, 1, {0});
        writer.write_part_nodal(0, TestNodeIterator(nodes.begin()), TestNodeIterator(nodes.end()));
        writer.write_part_element(0, TestElementIterator(elems.begin()), TestElementIterator(elems.end()));
    } // the destructor closes and patches the tables
    {
        MeshWriter writer;
        writer.open(path("lists.trelm"), false);
        writer.write_header_info(3, 1, 3, {0}, 1, {0});
        // The list form wants one vector per field, all of the same length, with entry i of each
        // describing node i.
        NodePartData nd;
        for (const auto& n : nodes) {
            nd.ids.push_back(n.id);
            nd.partitions.push_back(n.partition);
            nd.coords.push_back(n.coords);
        }
        writer.write_part_nodal(0, nd);
        writer.write_part_element(0, {7}, {0}, {2}, {ElemGeomType::T2D3N}, {{0, 1, 2}});
        writer.close();
    }
    EXPECT_EQ(read_bytes(path("adapters.trelm")), expected_triangle_file());
    EXPECT_EQ(read_bytes(path("lists.trelm")), expected_triangle_file());

    MeshReader reader;
    reader.open(path("lists.trelm"));
    const auto readNodes = reader.read_part_nodal(0);
    ASSERT_EQ(readNodes.ids.size(), 3u);
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(readNodes.ids[i], nodes[i].id);
        EXPECT_EQ(readNodes.coords[i], nodes[i].coords); // exact: no precision lost
    }
    // The three results come back through reference arguments: the part's node count, its element
    // count and the file's dimension, 3 here.
    std::int32_t n = 0, m = 0, d = 0;
    reader.get_part_info(0, n, m, d);
    EXPECT_EQ(n, 3);
    EXPECT_EQ(m, 1);
    EXPECT_EQ(d, 3);
    EXPECT_EQ(reader.get_domain_ids(), std::vector<std::int32_t>{0});
}

TEST_F(MeshFile, EveryElementTypeOverSeveralPartsRoundTrips) {
    // Parts with non-contiguous ids, written in an order other than the header's.
    const std::vector<std::int32_t> parts = {5, 9, 2};
    const auto connMap = get_conn_map();
    std::map<std::int32_t, NodePartData> nodeData;
    std::map<std::int32_t, ElementPartData> elemData;
    // One counter serves nodes and elements of all parts, so no id occurs twice and a block read
    // from the wrong part cannot compare equal by chance.
    std::int64_t nextId = 100;
    std::size_t typeIndex = 0;
    for (const auto part : parts) {
        auto& nd = nodeData[part];
        // The parts get 4 + part nodes, that is 9, 13 and 6, so their blocks differ in length and
        // a wrong offset shows.
        for (int i = 0; i < 4 + part; ++i) {
            nd.ids.push_back(nextId++);
            nd.partitions.push_back(part);
            nd.coords.push_back({i / 3.0, -i / 7.0});
        }
        auto& ed = elemData[part];
        // Spread all 23 types over the three parts.
        for (auto it = std::next(connMap.begin(), static_cast<long>(typeIndex)); it != connMap.end(); ++it) {
            ++typeIndex;
            ed.ids.push_back(nextId++);
            ed.partitions.push_back(part);
            ed.domains.push_back(part + 1);
            ed.types.push_back(it->first);
            std::vector<std::int32_t> conn;
            for (int k = 0; k < it->second; ++k) {
                // The values only have to differ and survive the round trip; they need not be
                // positions of existing nodes. In part 2, which has 6 nodes, k = 1 gives (7 + 2) %
                // 11 = 9.
                conn.push_back((k * 7 + part) % 11);
            }
            ed.connectivity.push_back(conn);
            if (ed.ids.size() == 8) {
                break;
            }
        }
    }
    // Fails when the connectivity map gains or loses a type, or when three parts of at most 8
    // types no longer hold them all. The element count in the header below has to change along
    // with it.
    ASSERT_EQ(typeIndex, 23u);
    {
        MeshWriter writer;
        writer.open(path("m.trelm"), false);
        // Header numbers are stored as given and not counted from the blocks: 40 nodes are
        // announced while the parts hold 9 + 13 + 6 = 28, and the reader must return 40.
        writer.write_header_info(40, 23, 2, {1, 3, 6, 10}, 12, parts);
        // Nodal and element blocks are mixed across parts on purpose. The reader can find them
        // only through the offset tables, not by assuming a sequence.
        writer.write_part_element(2, elemData[2]);
        writer.write_part_nodal(9, nodeData[9]);
        writer.write_part_nodal(2, nodeData[2]);
        writer.write_part_element(5, elemData[5]);
        writer.write_part_nodal(5, nodeData[5]);
        writer.write_part_element(9, elemData[9]);
        writer.close();
    }
    MeshReader reader;
    reader.open(path("m.trelm"));
    EXPECT_EQ(reader.get_part_ids(), parts);
    EXPECT_EQ(reader.get_num_nodes(), 40);
    EXPECT_EQ(reader.get_num_elements(), 23);
    EXPECT_EQ(reader.get_dimension(), 2);
    EXPECT_EQ(reader.get_domain_ids(), (std::vector<std::int32_t>{1, 3, 6, 10}));
    EXPECT_EQ(reader.get_num_partitions_total(), 12);
    // Reads in a third order, elements before nodes, so a read must not depend on where the
    // previous one left the file position.
    for (const auto part : {9, 2, 5}) {
        const auto ed = reader.read_part_element(part);
        const auto nd = reader.read_part_nodal(part);
        EXPECT_EQ(nd.ids, nodeData[part].ids) << part;
        EXPECT_EQ(nd.partitions, nodeData[part].partitions) << part;
        EXPECT_EQ(nd.coords, nodeData[part].coords) << part;
        EXPECT_EQ(ed.ids, elemData[part].ids) << part;
        EXPECT_EQ(ed.partitions, elemData[part].partitions) << part;
        EXPECT_EQ(ed.domains, elemData[part].domains) << part;
        EXPECT_EQ(ed.types, elemData[part].types) << part;
        EXPECT_EQ(ed.connectivity, elemData[part].connectivity) << part;
    }
    expect_msg([&] { reader.read_part_nodal(3); }, MsgErrorCode::ERR_PART_ID_OUT_OF_BOUND);
    reader.close();
    // Part 5 was readable a moment ago. After close it is refused with the same code as a part the
    // header never listed.
    expect_msg([&] { reader.read_part_nodal(5); }, MsgErrorCode::ERR_PART_ID_OUT_OF_BOUND, "after close");
}

TEST_F(MeshFile, TablesFollowHeaderOrderAndMissingBlocksStayMinusOne) {
    {
        MeshWriter writer;
        writer.open(path("m.trelm"), false);
        writer.write_header_info(1, 0, 1, {}, 2, {5, 9});
        // Only part 9 gets a block, and only a nodal one. The other three table entries keep their
        // -1, which the reader must report as a missing block and not confuse with offset 0.
        writer.write_part_nodal(9, {1}, {9}, {{0.5}});
        writer.close();
    }
    const auto bytes = read_bytes(path("m.trelm"));
    // Header: 36 bytes of fields (no domains), then two tables of two 12-byte entries.
    EXPECT_EQ(get_le(bytes, 36, 4), 5);
    EXPECT_EQ(get_le(bytes, 40, 8), -1);
    EXPECT_EQ(get_le(bytes, 48, 4), 9);
    EXPECT_EQ(get_le(bytes, 52, 8), 0);
    EXPECT_EQ(get_le(bytes, 60, 4), 5);
    EXPECT_EQ(get_le(bytes, 64, 8), -1);
    EXPECT_EQ(get_le(bytes, 72, 4), 9);
    EXPECT_EQ(get_le(bytes, 76, 8), -1);
    EXPECT_EQ(get_le(bytes, 84, 4), 9); // the block of part 9 at the data start
    MeshReader reader;
    reader.open(path("m.trelm"));
    EXPECT_EQ(reader.read_part_nodal(9).coords, (std::vector<std::vector<double>>{{0.5}}));
    expect_msg([&] { reader.read_part_nodal(5); }, MsgErrorCode::ERR_LOOKUP_TABLE_CORRUPT, "no nodal block");
    expect_msg([&] { reader.read_part_element(9); }, MsgErrorCode::ERR_LOOKUP_TABLE_CORRUPT,
               "no element block");
}

TEST_F(MeshFile, EmptyBlocksAndDimensionZero) {
    const std::vector<TestNode> none;
    {
        MeshWriter writer;
        writer.open(path("m.trelm"), false);
        writer.write_header_info(0, 0, 0, {}, 1, {0});
        writer.write_part_nodal(0, TestNodeIterator(none.begin()), TestNodeIterator(none.end()));
        writer.write_part_element(0, {}, {}, {}, {}, {});
        writer.close();
    }
    MeshReader reader;
    reader.open(path("m.trelm"));
    // The output vectors start with one entry each, so the test fails if the reader appends to
    // them or leaves them alone when the block is empty.
    std::vector<std::int64_t> ids = {1};
    std::vector<std::int32_t> parts = {1};
    std::vector<std::vector<double>> coords = {{1.0}};
    reader.read_part_nodal(0, ids, parts, coords);
    EXPECT_TRUE(ids.empty() && parts.empty() && coords.empty());
    EXPECT_TRUE(reader.read_part_element(0).ids.empty());
}

TEST_F(MeshFile, WriterRefusals) {
    const auto nodes = triangle_nodes();
    MeshWriter writer;
    expect_msg([&] { writer.write_part_nodal(0, {}, {}, {}); }, MsgErrorCode::ERR_PART_ID_OUT_OF_BOUND,
               "no header");
    writer.open(path("m.trelm"), false);
    // Lists part 1 besides part 0, so the adapter case has a legal part to fail on and the end of
    // the test can show that this part has no block.
    writer.write_header_info(3, 1, 3, {0}, 1, {0, 1});
    const struct {
        const char* name;
        std::function<void()> call;
        MsgErrorCode code;
    } cases[] = {
        {"unknown part", [&] { writer.write_part_nodal(2, {}, {}, {}); },
         MsgErrorCode::ERR_PART_ID_OUT_OF_BOUND},
        {"node lists differ",
         [&] {
             // Two ids and two coordinate sets but one partition: a single list of another length
             // is enough for the refusal.
             writer.write_part_nodal(0, {1, 2}, {0}, {{0, 0, 0}, {0, 0, 0}});
         },
         MsgErrorCode::ERR_PARAMETERS_DIFF_SIZE},
        {"element lists differ",
         [&] {
             writer.write_part_element(0, {1}, {0}, {0}, {}, {{0, 1, 2}});
         },
         MsgErrorCode::ERR_PARAMETERS_DIFF_SIZE},
        {"short coordinates",
         [&] {
             writer.write_part_nodal(0, {1}, {0}, {{0.0, 1.0}});
         },
         MsgErrorCode::ERR_PARAMETER_WRONG_SIZE},
        {"adapter coordinate count",
         [&] {
             // Unlike the lists, an iterator shows its coordinate count only when the writer
             // reaches the node. The failed block must stay unrecorded in the table, which the
             // read of part 1 at the end checks.
             const std::vector<TestNode> flat = {{1, 0, {0.0, 1.0}}};
             writer.write_part_nodal(1, TestNodeIterator(flat.begin()), TestNodeIterator(flat.end()));
         },
         MsgErrorCode::ERR_PARAMETER_WRONG_SIZE},
        {"connectivity length",
         [&] {
             writer.write_part_element(0, {1}, {0}, {0}, {ElemGeomType::T3D4N}, {{0, 1, 2}});
         },
         MsgErrorCode::ERR_PARAMETER_WRONG_SIZE},
        {"unknown type",
         [&] { writer.write_part_element(0, {1}, {0}, {0}, {static_cast<ElemGeomType>(99)}, {{0}}); },
         MsgErrorCode::ERR_NOT_IMPLEMENTED},
    };
    // All cases run on the same open writer, so each refusal must leave it usable and must not
    // mark the part as written. Otherwise the real write of part 0 after the loop would be
    // refused.
    for (const auto& c : cases) {
        expect_msg(c.call, c.code, c.name);
    }
    writer.write_part_nodal(0, TestNodeIterator(nodes.begin()), TestNodeIterator(nodes.end()));
    const auto e =
        expect_msg([&] { writer.write_part_nodal(0, {}, {}, {}); }, MsgErrorCode::ERR_PART_ALREADY_WRITTEN);
    // Pins the location text of the message, including the number 177. Rewording or renumbering it
    // in the writer breaks this check.
    EXPECT_NE(std::string(e.what()).find(
                  "trel/source/trelmeshwriter:177 in \n\t\tcommon_error_checks method of class "
                  "TRELNativeInterface::MeshWriter"),
              std::string::npos);
    writer.close();
    expect_msg([&] { writer.write_part_element(0, {}, {}, {}, {}, {}); },
               MsgErrorCode::ERR_PART_ID_OUT_OF_BOUND, "after close");
    // The refused calls wrote nothing: part 0's nodes read back, part 1 never got a block.
    MeshReader reader;
    reader.open(path("m.trelm"));
    EXPECT_EQ(reader.read_part_nodal(0).ids.size(), 3u);
    expect_msg([&] { reader.read_part_nodal(1); }, MsgErrorCode::ERR_LOOKUP_TABLE_CORRUPT);
}

// Closing without an open file must not throw, and the same object must work afterwards. The file
// is the 36 bytes of header fields without domains plus two 12-byte table entries for the one
// part.
TEST_F(MeshFile, ClosingNeverOpenedWriterIsSilentAndReusable) {
    MeshWriter writer;
    writer.close();
    writer.open(path("m.trelm"), false);
    writer.write_header_info(0, 0, 3, {}, 1, {0});
    writer.close();
    EXPECT_EQ(read_bytes(path("m.trelm")).size(), 36u + 24u);
}

// Writes to /dev/full fail with a no-space error on Linux. The block is 8 + 20000 * 36 bytes,
// about 720 KB, yet the write call is expected to return normally and the error to surface at
// close.
TEST_F(MeshFile, FullDiskIsAnErrorAtClose) {
    if (!std::filesystem::exists("/dev/full")) {
        GTEST_SKIP() << "no /dev/full";
    }
    std::vector<TestNode> nodes(20000, TestNode{1, 0, {0.0, 1.0, 2.0}});
    MeshWriter writer;
    writer.open("/dev/full", false);
    writer.write_header_info(20000, 0, 3, {}, 1, {0});
    writer.write_part_nodal(0, TestNodeIterator(nodes.begin()), TestNodeIterator(nodes.end()));
    expect_msg([&] { writer.close(); }, MsgErrorCode::ERR_STREAM_ALREADY_CLOSED);
    // A destructor that meets the same failure reports it without throwing.
    auto dropped = std::make_unique<MeshWriter>();
    dropped->open("/dev/full", false);
    dropped->write_header_info(20000, 0, 3, {}, 1, {0});
    dropped->write_part_nodal(0, TestNodeIterator(nodes.begin()), TestNodeIterator(nodes.end()));
    testing::internal::CaptureStderr();
    EXPECT_NO_THROW(dropped.reset());
    EXPECT_NE(testing::internal::GetCapturedStderr().find("ERR_STREAM_ALREADY_CLOSED"), std::string::npos);
}

// Blocks far larger than the writer's internal block (64 KiB), with the element type changing along
// the list: adapters and lists give the bytes of the field list, and so do adapters in ranges put
// together on several threads, however the list is cut (elements and nodes); an adapter that fails in
// the middle leaves exactly the fields written before the failure, in ranges too.
TEST_F(MeshFile, LargeBlocksAreTheFieldListAndFailuresKeepTheFieldsBefore) {
    const std::int32_t numNodes = 9001;
    std::vector<TestNode> nodes;
    for (std::int32_t i = 0; i < numNodes; ++i) {
        // Ids run 1, 4, 7 and so on, so they never equal the list position, and writing the
        // position by mistake would show.
        nodes.push_back({3 * std::int64_t{i} + 1, i % 5, {i / 7.0, -i / 3.0, 1e-3 * i}});
    }
    std::vector<TestElement> elems;
    for (std::int32_t i = 0; i < 7001; ++i) {
        // The type changes every 100 elements: 0-99 are T3D4N with records of 20 + 16 = 36 bytes,
        // 100-199 are T3D10N with 20 + 40 = 60 bytes. Record positions thus cannot be computed
        // from the index alone.
        const bool quadratic = (i / 100) % 2 == 1;
        TestElement e{
            std::int64_t{i} << 20, i % 3, i % 4, quadratic ? ElemGeomType::T3D10N : ElemGeomType::T3D4N, {}};
        for (int k = 0; k < (quadratic ? 10 : 4); ++k) {
            e.connectivity.push_back((i + 13 * k) % numNodes);
        }
        elems.push_back(e);
    }
    ByteBuilder nodal;
    nodal.i32(0).i32(numNodes);
    for (const auto& n : nodes) {
        nodal.i64(n.id).i32(n.partition).f64(n.coords[0]).f64(n.coords[1]).f64(n.coords[2]);
    }
    ByteBuilder element;
    element.i32(0).i32(static_cast<std::int32_t>(elems.size()));
    for (const auto& e : elems) {
        element.i64(e.id).i32(e.partition).i32(e.domain).i32(static_cast<std::int32_t>(e.type));
        for (const auto k : e.connectivity) {
            element.i32(k);
        }
    }
    // Keeps the test meaningful if the list sizes change: both blocks have to fill the writer's
    // internal block more than four times.
    ASSERT_GT(nodal.size(), 4u * 65536u);
    ASSERT_GT(element.size(), 4u * 65536u);

    // Works only for a file with both blocks complete; for a shorter one the unsigned subtraction
    // would wrap around. It is applied to the adapters file alone, and the result is reused
    // because all files here have the same header layout.
    const auto header_size = [&](const Bytes& file) { return file.size() - nodal.size() - element.size(); };
    {
        MeshWriter writer;
        writer.open(path("adapters.trelm"), false);
        writer.write_header_info(numNodes, 7001, 3, {0}, 1, {0});
        writer.write_part_nodal(0, TestNodeIterator(nodes.begin()), TestNodeIterator(nodes.end()));
        writer.write_part_element(0, TestElementIterator(elems.begin()), TestElementIterator(elems.end()));
        writer.close();
    }
    {
        MeshWriter writer;
        writer.open(path("lists.trelm"), false);
        writer.write_header_info(numNodes, 7001, 3, {0}, 1, {0});
        NodePartData nd;
        for (const auto& n : nodes) {
            nd.ids.push_back(n.id);
            nd.partitions.push_back(n.partition);
            nd.coords.push_back(n.coords);
        }
        ElementPartData ed;
        for (const auto& e : elems) {
            ed.ids.push_back(e.id);
            ed.partitions.push_back(e.partition);
            ed.domains.push_back(e.domain);
            ed.types.push_back(e.type);
            ed.connectivity.push_back(e.connectivity);
        }
        writer.write_part_nodal(0, nd);
        writer.write_part_element(0, ed);
        writer.close();
    }
    const Bytes adapters = read_bytes(path("adapters.trelm"));
    const std::size_t header = header_size(adapters);
    Bytes blocks(adapters.begin() + static_cast<std::ptrdiff_t>(header), adapters.end());
    EXPECT_EQ(blocks, ByteBuilder().raw(nodal.bytes).raw(element.bytes).bytes);
    EXPECT_EQ(read_bytes(path("lists.trelm")), adapters);

    // The list cut where `cuts` say (empty ranges and ranges of one element among them), written in
    // ranges on `threads` threads; a failure is expected when the list holds a refused element.
    using Range = MeshWriter::ElementRange<TestElementIterator>;
    const auto write_in_ranges = [&](const std::string& name, std::vector<std::size_t> cuts,
                                     std::size_t threads, bool fails) {
        // Adds both ends, so callers give only the inner cuts. An empty list makes one range of
        // everything, and {1, 1, 2, ...} begins with the ranges 0-1, 1-1 and 1-2: one element,
        // none, one element.
        cuts.insert(cuts.begin(), 0);
        cuts.push_back(elems.size());
        std::vector<Range> ranges;
        for (std::size_t k = 0; k + 1 < cuts.size(); ++k) {
            ranges.push_back(
                Range{TestElementIterator(elems.begin() + static_cast<std::ptrdiff_t>(cuts[k])),
                      TestElementIterator(elems.begin() + static_cast<std::ptrdiff_t>(cuts[k + 1])),
                      cuts[k + 1] - cuts[k]});
        }
        // Named so that it lasts until the lambda returns; an unnamed object would be gone before
        // the write starts.
        const OrvikPlatform::ScopedThreadBudget budget(threads);
        MeshWriter writer;
        writer.open(path(name), false);
        writer.write_header_info(numNodes, 7001, 3, {0}, 1, {0});
        writer.write_part_nodal(0, TestNodeIterator(nodes.begin()), TestNodeIterator(nodes.end()));
        if (fails) {
            // The failure must reach the calling thread as the ordinary exception, even when the
            // range with the bad element is handled on another thread.
            expect_msg([&] { writer.write_part_element(0, ranges); }, MsgErrorCode::ERR_PARAMETER_WRONG_SIZE);
        } else {
            writer.write_part_element(0, ranges);
        }
        writer.close();
        return read_bytes(path(name));
    };
    struct Cut {
        std::vector<std::size_t> cuts;
        std::size_t threads;
    };
    // Chosen around element 6000, which is broken later: it stands in the only range, inside a
    // larger one, or alone in the range 6000-6001. The cuts at 100, 200 and so on fall exactly
    // where the type changes.
    const std::vector<Cut> cuts = {
        {{}, 1},
        {{}, 4},
        {{3500}, 2},
        {{1, 1, 2, 1000, 2000, 3000, 4000, 5000, 5999, 6000, 6001, 7000}, 3},
        {{100, 200, 300, 400, 500, 600, 700, 800, 900, 1000, 6500, 6500}, 4},
    };
    for (std::size_t i = 0; i < cuts.size(); ++i) {
        // Compares whole files, so the offsets in the tables have to agree as well as the blocks.
        EXPECT_EQ(write_in_ranges("ranges.trelm", cuts[i].cuts, cuts[i].threads, false), adapters) << i;
    }

    // Element 6000 has a connectivity of the wrong length: the block holds every field before its
    // type (the count stays 0, the block is not recorded).
    const std::int32_t removed = elems[6000].connectivity.back();
    elems[6000].connectivity.pop_back();
    // The adapter's write of the list, the nodal block before it or not.
    const auto write_failing = [&](const std::string& name, bool withNodes) {
        MeshWriter writer;
        writer.open(path(name), false);
        writer.write_header_info(numNodes, 7001, 3, {0}, 1, {0});
        if (withNodes) {
            writer.write_part_nodal(0, TestNodeIterator(nodes.begin()), TestNodeIterator(nodes.end()));
        }
        expect_msg(
            [&] {
                writer.write_part_element(0, TestElementIterator(elems.begin()),
                                          TestElementIterator(elems.end()));
            },
            MsgErrorCode::ERR_PARAMETER_WRONG_SIZE);
        writer.close();
        return read_bytes(path(name));
    };
    ByteBuilder partial;
    // Part id and a count of 0: the real count is expected only in a block that was completed.
    partial.i32(0).i32(0);
    for (std::size_t i = 0; i <= 6000; ++i) {
        const auto& e = elems[i];
        partial.i64(e.id).i32(e.partition).i32(e.domain);
        // Element 6000 contributes id, partition and domain, 16 bytes, and nothing more. With 3000
        // elements of each type before it, the partial block is 8 + 3000 * 36 + 3000 * 60 + 16 =
        // 288024 bytes.
        if (i == 6000) {
            break;
        }
        partial.i32(static_cast<std::int32_t>(e.type));
        for (const auto k : e.connectivity) {
            partial.i32(k);
        }
    }
    const Bytes failed = write_failing("failed.trelm", false);
    ASSERT_EQ(failed.size(), header + partial.size());
    EXPECT_EQ(Bytes(failed.begin() + static_cast<std::ptrdiff_t>(header), failed.end()), partial.bytes);
    // With the nodal block before it, as the ranged writes write it: the adapter's file.
    const Bytes failedAfterNodes = write_failing("failed-after-nodes.trelm", true);
    ASSERT_EQ(failedAfterNodes.size(), header + nodal.size() + partial.size());
    // Only the tail is compared here. The complete file then serves as the reference for the
    // ranged writes, which must leave the same bytes however many threads had already gone past
    // element 6000.
    EXPECT_EQ(
        Bytes(failedAfterNodes.end() - static_cast<std::ptrdiff_t>(partial.size()), failedAfterNodes.end()),
        partial.bytes);
    for (std::size_t i = 0; i < cuts.size(); ++i) {
        EXPECT_EQ(write_in_ranges("ranges-failed.trelm", cuts[i].cuts, cuts[i].threads, true),
                  failedAfterNodes)
            << i;
    }

    // The nodal block in ranges, cut as the elements were (the elements written whole after it): the
    // adapter's file; with node 6000 of two coordinates, the file the adapter leaves when it fails
    // there (the records before it, the block not recorded).
    elems[6000].connectivity.push_back(removed);
    // The counterpart of write_in_ranges: here the nodes are cut and the elements follow whole, so
    // a wrong length of the nodal block would also shift the element block and its offset.
    const auto write_nodes_in_ranges = [&](const std::string& name, std::vector<std::size_t> cuts,
                                           std::size_t threads, bool fails) {
        cuts.insert(cuts.begin(), 0);
        cuts.push_back(nodes.size());
        std::vector<MeshWriter::NodeRange<TestNodeIterator>> ranges;
        for (std::size_t k = 0; k + 1 < cuts.size(); ++k) {
            ranges.push_back({TestNodeIterator(nodes.begin() + static_cast<std::ptrdiff_t>(cuts[k])),
                              TestNodeIterator(nodes.begin() + static_cast<std::ptrdiff_t>(cuts[k + 1])),
                              cuts[k + 1] - cuts[k]});
        }
        const OrvikPlatform::ScopedThreadBudget budget(threads);
        MeshWriter writer;
        writer.open(path(name), false);
        writer.write_header_info(numNodes, 7001, 3, {0}, 1, {0});
        if (fails) {
            expect_msg([&] { writer.write_part_nodal(0, ranges); }, MsgErrorCode::ERR_PARAMETER_WRONG_SIZE);
        } else {
            writer.write_part_nodal(0, ranges);
        }
        // Runs after a refused nodal write too. That failure must not stop later blocks, and the
        // element offset has to count the bytes the failed block left behind.
        writer.write_part_element(0, TestElementIterator(elems.begin()), TestElementIterator(elems.end()));
        writer.close();
        return read_bytes(path(name));
    };
    for (std::size_t i = 0; i < cuts.size(); ++i) {
        EXPECT_EQ(write_nodes_in_ranges("node-ranges.trelm", cuts[i].cuts, cuts[i].threads, false), adapters)
            << i;
    }
    // From here on node 6000 has two coordinates in a three-dimensional file, and the list is not
    // repaired again, so comparisons with the complete file have to come before this.
    nodes[6000].coords.pop_back();
    Bytes failedNodes;
    {
        MeshWriter writer;
        writer.open(path("failed-nodes.trelm"), false);
        writer.write_header_info(numNodes, 7001, 3, {0}, 1, {0});
        expect_msg(
            [&] {
                writer.write_part_nodal(0, TestNodeIterator(nodes.begin()), TestNodeIterator(nodes.end()));
            },
            MsgErrorCode::ERR_PARAMETER_WRONG_SIZE);
        writer.write_part_element(0, TestElementIterator(elems.begin()), TestElementIterator(elems.end()));
        writer.close();
        failedNodes = read_bytes(path("failed-nodes.trelm"));
    }
    // The records of nodes 0-5999 stand before the element block.
    ASSERT_EQ(failedNodes.size(), header + 8 + 6000 * 36 + element.size());
    for (std::size_t i = 0; i < cuts.size(); ++i) {
        EXPECT_EQ(write_nodes_in_ranges("node-ranges-failed.trelm", cuts[i].cuts, cuts[i].threads, true),
                  failedNodes)
            << i;
    }
}
