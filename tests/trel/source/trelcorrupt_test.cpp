// Damaged native files: tables of single-field mutations of valid tiny files, and every truncation of
// them. Each must end in MsgException with the expected code; no crash, no hang, and no allocation
// larger than the file could justify (checked through the replaced global operator new below).
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>

#include "trel/source/treldatareader.h"
#include "trel/source/treldatawriter.h"
#include "trel/source/trelgroupreader.h"
#include "trel/source/trelgroupwriter.h"
#include "trel/source/trelmeshreader.h"
#include "trel/source/trelmeshwriter.h"
#include "trel_test_support.h"

namespace {
// The largest single request since the last reset, not a sum. It is atomic because operator new
// can be called from several threads at once.
std::atomic<std::size_t> g_largestAllocation{0};
}

// The replacements pair malloc with free; GCC cannot see that through operator new and delete.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

void* operator new(std::size_t size) {
    std::size_t seen = g_largestAllocation.load();
    // A failed exchange reloads seen with the current maximum, so the loop ends either when this
    // size is stored or when another thread has stored one at least as large.
    while (size > seen && !g_largestAllocation.compare_exchange_weak(seen, size)) {
    }
    // malloc may return null for a size of zero, while operator new must return a usable pointer,
    // so at least one byte is requested.
    if (void* p = std::malloc(size == 0 ? 1 : size)) {
        return p;
    }
    throw std::bad_alloc();
}
// Memory now comes from malloc, so both forms of delete must hand it to free. The standard array
// forms of new and delete forward to these functions and are therefore covered as well.
void operator delete(void* p) noexcept {
    std::free(p);
}
void operator delete(void* p, std::size_t) noexcept {
    std::free(p);
}

using namespace TRELNativeInterface;
using namespace trel_test;

namespace {

constexpr auto FORMAT = MsgErrorCode::ERR_FILE_FORMAT_MISMATCH;
constexpr auto LOOKUP = MsgErrorCode::ERR_LOOKUP_TABLE_CORRUPT;
// 65536 bytes. A reader that reserves room for a claimed count such as 0x7FFFFFFF before comparing
// it with the file size goes over this at once.
constexpr std::size_t kAllocationLimit = 1 << 16; // far above what a tiny file needs

// One damaged field: run_mutations writes value at position with set_le and expects the read to
// end with code.
struct Mutation {
    const char* name;
    std::size_t position;
    // Stored in two's complement and cut to width bytes, so -1 gives all 0xFF bytes in either
    // width.
    std::int64_t value;
    int width; // bytes of the field
    MsgErrorCode code;
};

// Runs read on the damaged file and checks the code (or one of the two file codes when code is 0).
void expect_refused(const std::function<void()>& read, MsgErrorCode code, const std::string& label) {
    // Reset right before the read, so that building and writing the damaged file does not count.
    g_largestAllocation = 0;
    try {
        read();
        ADD_FAILURE() << label << ": read without complaint";
    } catch (const MsgException& e) {
        const auto got = e.get_code();
        // Truncated files pass 0 because the cut decides what is noticed first: a header that ends
        // too early, or a table entry that points past the end.
        if (static_cast<int>(code) == 0) {
            EXPECT_TRUE(got == FORMAT || got == LOOKUP) << label << "\n" << e.what();
        } else {
            EXPECT_EQ(static_cast<int>(got), static_cast<int>(code)) << label << "\n" << e.what();
        }
    } catch (const std::exception& e) {
        // A std::bad_alloc or std::length_error from an oversized request ends here and fails the
        // test, even if the process could survive it.
        ADD_FAILURE() << label << ": " << e.what();
    }
    EXPECT_LT(g_largestAllocation.load(), kAllocationLimit) << label;
}

// Reads both blocks of every part, since damage inside a block shows only when that block is read,
// not at open.
void read_whole_mesh(const std::string& file) {
    MeshReader reader;
    reader.open(file);
    // The loop runs over its own copy of the ids, so it does not depend on what the reader calls
    // in the body do to the reader's list.
    for (const auto part : std::vector<std::int32_t>(reader.get_part_ids())) {
        std::int32_t n = 0, m = 0, d = 0;
        reader.get_part_info(part, n, m, d);
        reader.read_part_nodal(part);
        reader.read_part_element(part);
    }
}

// Every group is read for every part, because a record's part id, name and id count are checked
// only when that record is read.
void read_whole_group_file(const std::string& file) {
    GroupReader reader;
    reader.open(file);
    std::vector<std::string> nodeGroups, elemGroups;
    reader.get_group_names(nodeGroups, elemGroups);
    std::vector<std::uint64_t> ids;
    bool local = false;
    for (const auto part : std::vector<std::int32_t>(reader.get_part_ids())) {
        for (const auto& g : nodeGroups) {
            reader.read_part_node_group(part, g, ids, local);
        }
        for (const auto& g : elemGroups) {
            reader.read_part_elem_group(part, g, ids, local);
        }
    }
}

void read_whole_data_file(const std::string& file) {
    DataReader reader;
    reader.open(file);
    std::vector<std::vector<double>> tuples;
    std::vector<std::vector<std::vector<double>>> byElement;
    std::vector<std::vector<std::array<double, 4>>> quaternions;
    for (const auto part : std::vector<std::int32_t>(reader.get_part_ids())) {
        for (const auto& meta : reader.get_data_meta()) {
            // The read method has to match the type of the array: a mismatch would be refused with
            // ERR_USED_WRONG_DATA_READ_METHOD and hide the damage under test.
            switch (meta.type) {
            case DataType::Nodal:
            case DataType::Element:
                reader.read_part_unique_data(part, meta.id, tuples);
                break;
            case DataType::NodalByElement:
            case DataType::QuadPoint:
                reader.read_part_by_elem_data(part, meta.id, byElement);
                break;
            case DataType::Orientation:
                reader.read_part_orientation_data(part, meta.id, quaternions);
                break;
            }
        }
    }
}

void run_mutations(const std::string& file, const Bytes& valid, const std::vector<Mutation>& mutations,
                   void (*readAll)(const std::string&)) {
    write_bytes(file, valid);
    // Without this check a reader that refuses every file would pass all the cases below.
    ASSERT_NO_THROW(readAll(file)) << "the valid file must read";
    for (const auto& m : mutations) {
        // Each mutation starts from a fresh copy, so exactly one field is wrong at a time.
        Bytes damaged = valid;
        set_le(damaged, m.position, m.value, m.width);
        write_bytes(file, damaged);
        expect_refused([&] { readAll(file); }, m.code, m.name);
    }
    // Covers every length from the empty file to one byte short. All of them must be refused, so
    // the valid file may not end in bytes that readAll does not need.
    for (std::size_t length = 0; length < valid.size(); ++length) {
        write_bytes(file, Bytes(valid.begin(), valid.begin() + static_cast<long>(length)));
        expect_refused([&] { readAll(file); }, static_cast<MsgErrorCode>(0),
                       "truncated to " + std::to_string(length) + " bytes");
    }
}

} // namespace

using DamagedFiles = ScratchDir;

TEST_F(DamagedFiles, MeshFile) {
    {
        MeshWriter writer;
        writer.open(path("m.trelm"), false);
        writer.write_header_info(3, 1, 3, {0}, 1, {0});
        writer.write_part_nodal(0, {10, 11, 12}, {0, 0, 0}, {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}});
        writer.write_part_element(0, {7}, {0}, {2}, {ElemGeomType::T2D3N}, {{0, 1, 2}});
    }
    const Bytes valid = read_bytes(path("m.trelm"));
    // The mutations address fields by byte position. If the layout changes, the test stops here
    // instead of damaging the wrong fields. The 220 bytes are 64 of header and tables, 116 of
    // nodal block and 40 of element block.
    ASSERT_EQ(valid.size(), 220u);
    // Field positions: header 0..63 (node count 4, dimension 20, domain count 24, total partitions 32,
    // part count 36, nodal table 40, element table 52); nodal block 64 (count 68); element block 180
    // (count 184, type 204).
    const std::vector<Mutation> mutations = {
        {"version 8", 0, 8, 4, FORMAT},
        {"negative node count", 4, -1, 8, FORMAT},
        {"negative element count", 12, -3, 8, FORMAT},
        {"negative dimension", 20, -1, 4, FORMAT},
        {"huge dimension", 20, 0x7FFFFFFF, 4, FORMAT},
        {"negative domain count", 24, -1, 4, FORMAT},
        {"huge domain count", 24, 1000000000, 4, FORMAT},
        {"negative total partitions", 32, -2, 4, FORMAT},
        {"negative part count", 36, -1, 4, FORMAT},
        {"huge part count", 36, 0x7FFFFFFF, 4, FORMAT},
        {"nodal offset -1", 44, -1, 8, LOOKUP},
        {"nodal offset beyond the end", 44, std::int64_t{1} << 40, 8, LOOKUP},
        {"element offset negative", 56, -5, 8, LOOKUP},
        {"element offset into the nodal block", 56, 8, 8, LOOKUP},
        {"tables list other parts", 52, 1, 4, LOOKUP},
        {"wrong part id at the block", 64, 3, 4, LOOKUP},
        {"negative node count in block", 68, -1, 4, FORMAT},
        {"huge node count in block", 68, 0x7FFFFFFF, 4, FORMAT},
        {"negative element count in block", 184, -7, 4, FORMAT},
        {"huge element count in block", 184, 1 << 30, 4, FORMAT},
        {"unknown element type", 204, 99, 4, FORMAT},
        {"element type 0", 204, 0, 4, FORMAT},
        {"type with more nodes than the file holds", 204, 41, 4, FORMAT},
    };
    run_mutations(path("damaged.trelm"), valid, mutations, read_whole_mesh);
    MeshReader reader;
    reader.open(path("m.trelm"));
    // The file is intact here and only the request is wrong, so the code names the part id and not
    // the file.
    expect_refused([&] { reader.read_part_nodal(1); }, MsgErrorCode::ERR_PART_ID_OUT_OF_BOUND,
                   "wrong part id");
}

TEST_F(DamagedFiles, GroupFile) {
    {
        GroupWriter writer;
        writer.open(path("g.trelg"), false);
        writer.write_header_info({0}, {"A", "B"}, {});
        // B is written before A although the names are declared as A, B. The table stays in
        // declared order, so the row of A holds offset 34 and the row of B holds 0, both counted
        // from the first record at 46.
        writer.write_part_node_group(0, "B", {3, 4}, true);
        // An empty group still gets a record, with an id count of 0. Without it the group could
        // not be read back.
        writer.write_part_node_group(0, "A", {}, false);
    }
    const Bytes valid = read_bytes(path("g.trelg"));
    // The record of B takes 34 bytes: part id 4, name length 4, name 1, local flag 1, id count 8
    // and two ids of 8 bytes. The record of A is 18 bytes, as it has no ids, and 46 + 34 + 18 =
    // 98. Writing 34 into the row of B makes it point at A's record, which is noticed because each
    // record repeats its group name.
    ASSERT_EQ(valid.size(), 98u);
    // Positions: counts 4, 8, 12; part id 16; name lengths 20 and 25; table rows 30 (A) and 38 (B);
    // record of B at 46 (name length 50, count 56); record of A at 80 (count 90).
    const std::vector<Mutation> mutations = {
        {"version 6", 0, 6, 4, FORMAT},
        {"negative part count", 4, -1, 4, FORMAT},
        {"huge part count", 4, 0x7FFFFFFF, 4, FORMAT},
        {"negative node group count", 8, -1, 4, FORMAT},
        {"huge node group count", 8, 0x7FFFFFFF, 4, FORMAT},
        {"huge element group count", 12, 1 << 28, 4, FORMAT},
        {"negative name length", 20, -1, 4, FORMAT},
        {"huge name length", 20, 0x7FFFFFFF, 4, FORMAT},
        {"offset -1", 30, -1, 8, LOOKUP},
        {"offset beyond the end", 30, 1000, 8, LOOKUP},
        {"offset of the other group's record", 38, 34, 8, LOOKUP},
        {"wrong part id in a record", 46, 5, 4, LOOKUP},
        {"huge name length in a record", 50, 0x7FFFFFFF, 4, FORMAT},
        {"huge id count", 56, std::int64_t{1} << 40, 8, FORMAT},
        {"id count beyond int64", 56, -1, 8, FORMAT},
        {"one id more than the file holds", 90, 1, 8, FORMAT},
    };
    run_mutations(path("damaged.trelg"), valid, mutations, read_whole_group_file);
}

TEST_F(DamagedFiles, DataFile) {
    {
        DataWriter writer(path("d.treld"));
        // One array for each of the three block layouts: a flat list of tuples, tuples per
        // element, and quaternions per element with a width field.
        writer.start_buffered_data({0},
                                   {DataMetaData(3, DataType::Nodal, 1, "n", {"c"}),
                                    DataMetaData(5, DataType::QuadPoint, 1, "q", {"c"}),
                                    DataMetaData(0, DataType::Orientation, 4, "o", {"w", "x", "y", "z"})});
        writer.write_part_unique_data(0, 3, {{1.5}});
        writer.write_part_by_elem_data(0, 5, {{{2.5}}});
        writer.write_part_orientation_data(0, 0, {{{1.0, 0.0, 0.0, 0.0}}});
        writer.finalize_streams();
    }
    const Bytes valid = read_bytes(path("d.treld"));
    // The descriptors take 22, 22 and 37 bytes after the 20-byte start, which puts the part table
    // at 101. Array offsets count from the end of the data table at 153, so id 5 has offset 16.
    // Setting that to 0 leads to the block of id 3, and the id stored at the start of the block
    // gives the mistake away.
    ASSERT_EQ(valid.size(), 237u);
    // Positions: part count 12, array count 16; first descriptor 20 (components 28, name length 32);
    // part table 101 (offset 105); part block 113 with its data table 117 (entries of 12 bytes: id 3 at
    // 117, offset 121; id 5 at 129, offset 133); blocks: id 3 at 153 (count 157), id 5 at 169 (element
    // count 173, tuple count 177), id 0 at 189 (element count 193, quaternion count 197, width 201).
    const std::vector<Mutation> mutations = {
        {"version 9", 0, 9, 4, FORMAT},
        {"negative part count", 12, -1, 4, FORMAT},
        {"huge part count", 12, 0x7FFFFFFF, 4, FORMAT},
        {"negative array count", 16, -1, 4, FORMAT},
        {"huge array count", 16, 0x7FFFFFFF, 4, FORMAT},
        {"negative component count", 28, -1, 4, FORMAT},
        {"huge component count", 28, 0x7FFFFFFF, 4, FORMAT},
        {"negative name length", 32, -4, 4, FORMAT},
        {"huge name length", 32, 0x7FFFFFFF, 4, FORMAT},
        {"part offset -1", 105, -1, 8, LOOKUP},
        {"part offset beyond the end", 105, std::int64_t{1} << 33, 8, LOOKUP},
        {"wrong part id in the table", 101, 4, 4, LOOKUP},
        {"wrong part id at the block", 113, 1, 4, LOOKUP},
        {"array offset -1", 121, -1, 8, LOOKUP},
        {"array offset beyond the end", 121, 1 << 20, 8, LOOKUP},
        {"array missing from the data table", 117, 7, 4, LOOKUP},
        {"array offset of another block", 133, 0, 8, LOOKUP},
        {"negative tuple count", 157, -1, 4, FORMAT},
        {"huge tuple count", 157, 0x7FFFFFFF, 4, FORMAT},
        {"huge element count", 173, 0x7FFFFFFF, 4, FORMAT},
        {"negative tuples of an element", 177, -1, 4, FORMAT},
        {"huge tuples of an element", 177, 0x7FFFFFFF, 4, FORMAT},
        {"huge orientation element count", 193, 0x7FFFFFFF, 4, FORMAT},
        {"huge quaternion count", 197, 0x7FFFFFFF, 4, FORMAT},
        {"five values per quaternion", 201, 5, 4, FORMAT},
        {"three values per quaternion", 201, 3, 4, FORMAT},
    };
    // The arrays are read in descriptor order, so a damaged field is met only after the blocks
    // before it have been read without complaint.
    run_mutations(path("damaged.treld"), valid, mutations, read_whole_data_file);
}

// A tuple without components takes no bytes in the file, so comparing the claimed data size with
// the file size can never refuse the count. In memory each empty vector still takes room, so the
// reader needs a bound of another kind.
TEST_F(DamagedFiles, DataFileWithoutComponentsCannotClaimEndlessTuples) {
    {
        DataWriter writer(path("z.treld"));
        writer.start_buffered_data({0}, {DataMetaData(1, DataType::Element, 0, "z", {})});
        writer.write_part_unique_data(0, 1, {{}, {}, {}});
        writer.finalize_streams();
    }
    Bytes bytes = read_bytes(path("z.treld"));
    // Three empty tuples add nothing after the count, so the count at 69 is the last field: 69 + 4
    // = 73.
    ASSERT_EQ(bytes.size(), 73u);
    // The honest count of three must still be accepted; only the absurd one is refused.
    ASSERT_NO_THROW(read_whole_data_file(path("z.treld")));
    set_le(bytes, 69, 0x7FFFFFFF, 4); // the tuple count
    write_bytes(path("z.treld"), bytes);
    expect_refused([&] { read_whole_data_file(path("z.treld")); }, FORMAT, "2^31 - 1 empty tuples");
}
