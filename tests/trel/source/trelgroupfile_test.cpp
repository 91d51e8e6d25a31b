// Native group files: exact bytes, round trips with several parts and groups, refusals, and a
// writer dropped without close.
#include <gtest/gtest.h>

#include <memory>

#include "trel/source/trelgroupreader.h"
#include "trel/source/trelgroupwriter.h"
#include "trel_test_support.h"

using namespace TRELNativeInterface;
using namespace trel_test;

using GroupFile = ScratchDir;

namespace {

// Parts (0); node groups A, B; records of B (flag 1, ids 3 and 2^40) then A (flag 0, no ids).
Bytes expected_two_group_file() {
    ByteBuilder b;
    b.i32(7).i32(1).i32(2).i32(0).i32(0).str("A").str("B");
    // Rows follow the order of names in the header, while offsets count from the end of the table.
    // B's record comes first at 0 and takes 4 + 5 + 1 + 8 + 16 = 34 bytes, so A's begins at 34.
    b.i64(34).i64(0); // node table: row A, row B
    // Five 4-byte integers, two names of 4 + 1 bytes and two 8-byte offsets make 20 + 10 + 16 =
    // 46, the position from which the offsets count.
    EXPECT_EQ(b.size(), 46u);
    // A record repeats its part id and group name before the flag, the id count and the ids, which
    // lets a reader check that an offset led to the right place.
    b.i32(0).str("B").u8(1).u64(2).u64(3).u64(1ULL << 40);
    b.i32(0).str("A").u8(0).u64(0);
    return b.bytes;
}

} // namespace

TEST_F(GroupFile, TwoGroupFileByteForByte) {
    GroupWriter writer;
    writer.open(path("g.trelg"), false);
    writer.write_header_info({0}, {"A", "B"}, {});
    // B is written before A although the header lists A first, so the file is right only if
    // offsets are stored by group and not by order of writing. The id 2^40 does not fit in 32 bits
    // and would expose a narrowing.
    writer.write_part_node_group(0, "B", {3, 1ULL << 40}, true);
    writer.write_part_node_group(0, "A", {}, false);
    writer.close();
    EXPECT_EQ(read_bytes(path("g.trelg")), expected_two_group_file());

    GroupReader reader;
    reader.open(path("g.trelg"));
    std::vector<std::string> nodeGroups, elemGroups;
    reader.get_group_names(nodeGroups, elemGroups);
    EXPECT_EQ(nodeGroups, (std::vector<std::string>{"A", "B"}));
    EXPECT_TRUE(elemGroups.empty());
    // Both outputs start with values that differ from A's record, so the read must clear the
    // vector and overwrite the flag even when the record has no ids.
    std::vector<std::uint64_t> ids = {99};
    bool local = true;
    reader.read_part_node_group(0, "A", ids, local);
    EXPECT_TRUE(ids.empty());
    EXPECT_FALSE(local);
    reader.read_part_node_group(0, "B", ids, local);
    EXPECT_EQ(ids, (std::vector<std::uint64_t>{3, 1ULL << 40}));
    EXPECT_TRUE(local);
}

TEST_F(GroupFile, SeveralPartsAndGroupsRoundTrip) {
    const std::vector<std::int32_t> parts = {7, 3, 11};
    const std::vector<std::string> nodeGroups = {"left", "right", ""};
    const std::vector<std::string> elemGroups = {"tow_1", "matrix"};
    // Gives each pair of group and part its own list, so a mixed-up offset is noticed. The length
    // is group + part % 5: group 1 with part 3 has 1 + 3 = 4 ids, 1030 to 1033 for nodes and
    // 501030 to 501033 for elements.
    auto ids_for = [](int group, int part, bool elem) {
        std::vector<std::uint64_t> ids;
        for (int i = 0; i < group + part % 5; ++i) {
            ids.push_back(static_cast<std::uint64_t>(1000 * group + 10 * part + i + (elem ? 500000 : 0)));
        }
        return ids;
    };
    {
        GroupWriter writer;
        writer.open(path("g.trelg"), false);
        writer.write_header_info(parts, nodeGroups, elemGroups);
        for (int g = 0; g < 3; ++g) {
            // Parts are written in another order than the header declares them, and the element
            // groups further down run backwards, so neither order may matter to the table.
            for (const auto p : {11, 7}) { // part 3 gets no node records
                writer.write_part_node_group(p, nodeGroups[g], ids_for(g, p, false), g % 2 == 0);
            }
        }
        for (int g = 1; g >= 0; --g) {
            for (const auto p : parts) {
                writer.write_part_elem_group(p, elemGroups[g], ids_for(g, p, true), true);
            }
        }
        writer.close();
    }
    GroupReader reader;
    reader.open(path("g.trelg"));
    EXPECT_EQ(reader.get_part_ids(), parts);
    std::vector<std::uint64_t> ids;
    bool local = false;
    for (int g = 0; g < 3; ++g) {
        for (const auto p : {7, 11}) {
            reader.read_part_node_group(p, nodeGroups[g], ids, local);
            EXPECT_EQ(ids, ids_for(g, p, false)) << g << " " << p;
            EXPECT_EQ(local, g % 2 == 0);
        }
        // Part 3 and the group are both declared, so the part and name checks pass; it is the
        // table entry never filled by a write that causes the refusal.
        expect_msg([&] { reader.read_part_node_group(3, nodeGroups[g], ids, local); },
                   MsgErrorCode::ERR_LOOKUP_TABLE_CORRUPT, "no record");
    }
    for (int g = 0; g < 2; ++g) {
        for (const auto p : parts) {
            reader.read_part_elem_group(p, elemGroups[g], ids, local);
            EXPECT_EQ(ids, ids_for(g, p, true));
        }
    }
    expect_msg([&] { reader.read_part_node_group(4, "left", ids, local); },
               MsgErrorCode::ERR_PART_ID_OUT_OF_BOUND);
    // Names are looked up separately for each kind: "tow_1" exists as an element group but is
    // unknown to the node call.
    expect_msg([&] { reader.read_part_node_group(7, "tow_1", ids, local); },
               MsgErrorCode::ERR_GROUP_ID_OUT_OF_BOUND);
    reader.close();
    // This same read succeeded before close. Closing drops the part list, so part 7 now counts as
    // unknown.
    expect_msg([&] { reader.read_part_elem_group(7, "tow_1", ids, local); },
               MsgErrorCode::ERR_PART_ID_OUT_OF_BOUND, "after close");
}

TEST_F(GroupFile, WriterRefusalsLeaveTheFileAsItWas) {
    GroupWriter writer;
    // A writer that was never opened reports the same code as one already closed. The group write
    // that follows fails on the missing header instead, so that condition is the one reported
    // there.
    expect_msg([&] { writer.write_header_info({0}, {"a"}, {}); }, MsgErrorCode::ERR_STREAM_ALREADY_CLOSED);
    expect_msg([&] { writer.write_part_node_group(0, "a", {}, true); }, MsgErrorCode::ERR_HEADER_NOT_WRITTEN);
    writer.open(path("g.trelg"), false);
    writer.write_header_info({0, 1}, {"a"}, {"e"});
    expect_msg([&] { writer.write_header_info({0}, {}, {}); }, MsgErrorCode::ERR_HEADER_ALREADY_WRITTEN);
    writer.write_part_node_group(1, "a", {5}, true);
    // Each call breaks one rule and leaves the rest satisfied. Part 0 has no record yet, so its
    // two cases can fail only on the group name, and the last case repeats the pair written just
    // above.
    const struct {
        const char* name;
        std::function<void()> call;
        MsgErrorCode code;
    } cases[] = {
        {"unknown part", [&] { writer.write_part_node_group(2, "a", {1}, true); },
         MsgErrorCode::ERR_PART_ID_OUT_OF_BOUND},
        {"other kind's name", [&] { writer.write_part_node_group(0, "e", {1}, true); },
         MsgErrorCode::ERR_GROUP_ID_OUT_OF_BOUND},
        {"unknown element group", [&] { writer.write_part_elem_group(0, "a", {1}, true); },
         MsgErrorCode::ERR_GROUP_ID_OUT_OF_BOUND},
        {"second record", [&] { writer.write_part_node_group(1, "a", {6}, true); },
         MsgErrorCode::ERR_PART_ALREADY_WRITTEN},
    };
    for (const auto& c : cases) {
        expect_msg(c.call, c.code, c.name);
    }
    writer.close();
    GroupReader reader;
    reader.open(path("g.trelg"));
    std::vector<std::uint64_t> ids;
    bool local = false;
    reader.read_part_node_group(1, "a", ids, local);
    // The refused second write carried id 6; reading back 5 shows that the first record was not
    // replaced.
    EXPECT_EQ(ids, std::vector<std::uint64_t>{5});
    // Six header integers, two names of 5 bytes, four table offsets (one node and one element
    // group for two parts) and one record of 26 bytes give 24 + 10 + 32 + 26 = 92. A refused call
    // that had written even part of a record would make the file longer.
    EXPECT_EQ(std::filesystem::file_size(path("g.trelg")),
              4u * 6u + 2u * 5u + 4u * 8u + 4u + 5u + 1u + 8u + 8u);
}

TEST_F(GroupFile, WriterDroppedWithoutCloseKeepsTheGroups) {
    {
        // The shared pointer is the only owner, so the writer is destroyed at the end of this
        // block, before the file is read. Its destructor has to leave the same bytes as an
        // explicit close, offsets included.
        auto writer = std::make_shared<GroupWriter>();
        writer->open(path("g.trelg"), false);
        writer->write_header_info({0}, {"A", "B"}, {});
        writer->write_part_node_group(0, "B", {3, 1ULL << 40}, true);
        writer->write_part_node_group(0, "A", {}, false);
    }
    EXPECT_EQ(read_bytes(path("g.trelg")), expected_two_group_file());
}

TEST_F(GroupFile, ReopeningAReaderReplacesTheNames) {
    {
        GroupWriter a;
        a.open(path("a.trelg"), false);
        // Neither file gets a record, since only the names in the headers matter here. The name
        // "y" is in both, so names kept from the first file would show up as extra entries or a
        // wrong order.
        a.write_header_info({0}, {"x", "y"}, {"z"});
        a.close();
        GroupWriter b;
        b.open(path("b.trelg"), false);
        b.write_header_info({1}, {"y"}, {});
        b.close();
    }
    GroupReader reader;
    reader.open(path("a.trelg"));
    reader.close();
    reader.open(path("b.trelg"));
    std::vector<std::string> nodeGroups, elemGroups;
    reader.get_group_names(nodeGroups, elemGroups);
    EXPECT_EQ(nodeGroups, std::vector<std::string>{"y"});
    EXPECT_TRUE(elemGroups.empty());
    std::vector<std::uint64_t> ids;
    bool local = false;
    // Part 1 is declared in the second file, so the part check passes and the error can come only
    // from "x", a name known to the first file alone.
    expect_msg([&] { reader.read_part_node_group(1, "x", ids, local); },
               MsgErrorCode::ERR_GROUP_ID_OUT_OF_BOUND);
}

TEST_F(GroupFile, MismatchedRecordQuotesAtMostEightyBytesOfItsName) {
    // Node groups A and a name of 5000 bytes; A's table entry is bent to the long group's record.
    const std::string longName(5000, 'g');
    ByteBuilder b;
    b.i32(7).i32(1).i32(2).i32(0).i32(0).str("A").str(longName);
    b.i64(0).i64(0); // both rows point at the first record
    // The only record belongs to the long name. Reading A follows its offset here, and the reader
    // must notice that the stored name differs from the one asked for.
    b.i32(0).str(longName).u8(1).u64(0);
    write_bytes(path("bent.trelg"), b.bytes);
    GroupReader reader;
    reader.open(path("bent.trelg"));
    std::vector<std::uint64_t> ids;
    bool local = false;
    const MsgException e = expect_msg([&] { reader.read_part_node_group(0, "A", ids, local); },
                                      MsgErrorCode::ERR_LOOKUP_TABLE_CORRUPT);
    const std::string text = e.what();
    // The stored name is cut to 80 bytes and followed by its full length, so a damaged file cannot
    // swell the message; the limit below covers the whole text, file and method included.
    EXPECT_NE(
        text.find("belongs to group \"" + longName.substr(0, 80) + "\"... (5000 bytes), expected \"A\""),
        std::string::npos)
        << text;
    EXPECT_LT(text.size(), 600u);
    // The long group's own offset is correct, so this read succeeds and shows that the reader
    // remains usable after a refused one.
    reader.read_part_node_group(0, longName, ids, local);
    EXPECT_TRUE(ids.empty());
}
