// Binary conventions: lookup tables, strings, the version check, get_directory, safe_getline and
// the reporting of failed writes.
#include <gtest/gtest.h>

#include <sstream>

#include "trel/source/trelbasereader.h"
#include "trel/source/trelbasewriter.h"
#include "trel_test_support.h"

using namespace TRELNativeInterface;
using namespace trel_test;

namespace {

// Exposes the protected table reader so a hand-made table can be read.
class TableReader : public BaseReader {
public:
    // open calls this override, so a test only has to open a file to get its table read. The base
    // step must come first: it consumes and checks the four version bytes, which leaves the stream
    // at the count.
    void read_header_info() override {
        BaseReader::read_header_info();
        // The table has no row count of its own, so numParts must be set before
        // read_part_lookup_table runs.
        numParts = read_int32("read_header_info", "count");
        read_part_lookup_table(offsets);
    }
    std::vector<std::int64_t> offsets;
    const std::map<std::int32_t, std::int32_t>& map() const { return partIDMap; }
};

} // namespace

using BaseIOFiles = ScratchDir;

// A table row is an int32 id followed by an int64 offset, 12 bytes. Two rows take 24 bytes, which
// is why the second call returns 24: the return value is the position where the table starts.
TEST_F(BaseIOFiles, LookupTableBytes) {
    BaseWriter writer;
    writer.open(path("t.bin"), false);
    // With an empty offset list each row gets -1 as its offset, seen below as eight 0xFF bytes.
    EXPECT_EQ(writer.write_part_lookup_table({3, 5}, {}), std::streampos(0));
    EXPECT_EQ(writer.write_part_lookup_table({3, 5}, {0, 100}), std::streampos(24));
    // One offset for two ids is refused before anything is written; otherwise the name below would
    // not start at byte 48.
    expect_msg([&] { writer.write_part_lookup_table({3, 5}, {7}); }, MsgErrorCode::ERR_PARAMETERS_DIFF_SIZE);
    writer.write_name("ab");
    writer.close();
    const Bytes expected = {3, 0, 0,    0,    0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 5,   0,
                            0, 0, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 3,    0,    0,   0,
                            0, 0, 0,    0,    0,    0,    0,    0,    5,    0,    0,    0,    100, 0,
                            0, 0, 0,    0,    0,    0,    2,    0,    0,    0,    'a',  'b'};
    EXPECT_EQ(read_bytes(path("t.bin")), expected);
}

TEST_F(BaseIOFiles, VersionCheck) {
    // Files shorter than the four version bytes get the same code as a wrong version. The last
    // case fixes the byte order: read as little-endian, those bytes are 0x07000000, not 7.
    const struct {
        const char* name;
        Bytes bytes;
        bool ok;
    } cases[] = {{"empty", {}, false},
                 {"one byte", {7}, false},
                 {"three bytes", {7, 0, 0}, false},
                 {"version 8", {8, 0, 0, 0}, false},
                 {"version 6", {6, 0, 0, 0}, false},
                 {"version 7", {7, 0, 0, 0}, true},
                 {"big-endian 7", {0, 0, 0, 7}, false}};
    for (const auto& c : cases) {
        write_bytes(path("v.bin"), c.bytes);
        BaseReader reader;
        if (c.ok) {
            reader.open(path("v.bin"));
            EXPECT_TRUE(reader.is_open());
        } else {
            const auto e = expect_msg([&] { reader.open(path("v.bin")); },
                                      MsgErrorCode::ERR_FILE_FORMAT_MISMATCH, c.name);
            EXPECT_NE(std::string(e.what()).find(
                          "read_header_info method of class TRELNativeInterface::BaseReader"),
                      std::string::npos);
            // The reported source position is matched too, so the number 67 is part of the
            // expected text.
            EXPECT_NE(std::string(e.what()).find(":67 in"), std::string::npos);
            // Closing after a refused open must not throw, since nothing here would catch it.
            reader.close();
        }
    }
}

TEST_F(BaseIOFiles, OpenFailures) {
    BaseReader reader;
    const auto e =
        expect_msg([&] { reader.open(path("missing.bin")); }, MsgErrorCode::ERR_COULDNT_OPEN_STREAM);
    EXPECT_NE(std::string(e.what()).find("Comments: Was trying to open " + path("missing.bin")),
              std::string::npos);
    BaseWriter writer;
    // The writer does not create missing directories.
    expect_msg([&] { writer.open(path("no/such/dir/x.bin"), false); }, MsgErrorCode::ERR_COULDNT_OPEN_STREAM);
    // With true as second argument the file must already exist; with false, as below, it is
    // created.
    expect_msg([&] { writer.open(path("missing.bin"), true); }, MsgErrorCode::ERR_COULDNT_OPEN_STREAM);
    writer.close(); // never opened: silent
    writer.open(path("x.bin"), false);
    expect_msg([&] { writer.open(path("y.bin"), false); }, MsgErrorCode::ERR_COULDNT_OPEN_STREAM,
               "already open");
    writer.close();
}

TEST_F(BaseIOFiles, LookupTableReadKeepsLastOfRepeatedId) {
    ByteBuilder b;
    // Version 7, three rows, then the rows (4, 0), (9, 12) and (4, 24), with id 4 given twice.
    b.i32(7).i32(3).i32(4).i64(0).i32(9).i64(12).i32(4).i64(24);
    write_bytes(path("t.bin"), b.bytes);
    TableReader reader;
    reader.open(path("t.bin"));
    // The id list and the offsets keep every row in file order. Only the map from id to row index
    // drops a duplicate: id 4 is first set to 0 and then overwritten with 2.
    EXPECT_EQ(reader.get_part_ids(), (std::vector<std::int32_t>{4, 9, 4}));
    EXPECT_EQ(reader.offsets, (std::vector<std::int64_t>{0, 12, 24}));
    EXPECT_EQ(reader.map().at(4), 2);
    EXPECT_EQ(reader.map().at(9), 1);
}

TEST_F(BaseIOFiles, ReadNameStopsAtZeroByteAndConsumesAll) {
    ByteBuilder b;
    // The first string declares five bytes but is returned as "ab". The reader must still skip all
    // five, or the next length would be taken from the bytes after "ab".
    b.i32(7).i32(5).raw({'a', 'b', 0, 'c', 'd'}).i32(0).i32(3).raw({'x', 'y', 'z'});
    write_bytes(path("s.bin"), b.bytes);
    BaseReader reader;
    reader.open(path("s.bin"));
    EXPECT_EQ(reader.read_name(), "ab");
    EXPECT_EQ(reader.read_name(), "");
    EXPECT_EQ(reader.read_name(), "xyz");
    expect_msg([&] { reader.read_name(); }, MsgErrorCode::ERR_FILE_FORMAT_MISMATCH, "past the end");
}

TEST_F(BaseIOFiles, ReadNameRefusesBadLengths) {
    const struct {
        const char* name;
        Bytes tail;
    } cases[] = {{"negative", ByteBuilder().i32(-1).bytes},
                 {"huge", ByteBuilder().i32(0x7FFFFFFF).raw({'a'}).bytes},
                 {"one too many", ByteBuilder().i32(3).raw({'a', 'b'}).bytes},
                 {"cut length", {2, 0}}};
    for (const auto& c : cases) {
        // The valid version in front lets open succeed, so the refusal can only come from
        // read_name.
        write_bytes(path("s.bin"), ByteBuilder().i32(7).raw(c.tail).bytes);
        BaseReader reader;
        reader.open(path("s.bin"));
        expect_msg([&] { reader.read_name(); }, MsgErrorCode::ERR_FILE_FORMAT_MISMATCH, c.name);
    }
}

TEST_F(BaseIOFiles, FailedWritesAreReportedAtClose) {
    // A writer that was never opened: the write is lost, and close says so.
    BaseWriter closed;
    // A write on a writer without a file does not throw; the failure is only remembered until
    // close.
    closed.write_format_version();
    expect_msg([&] { closed.close(); }, MsgErrorCode::ERR_STREAM_ALREADY_CLOSED, "never opened");
    closed.close(); // reset: closes silently now
    if (std::filesystem::exists("/dev/full")) {
        BaseWriter full;
        full.open("/dev/full", false);
        // Each name takes 4 + 38 bytes, about 420000 in all, so the buffer is flushed to the full
        // device long before close. The loop itself must not throw.
        for (int i = 0; i < 10000; ++i) {
            full.write_name("some text that fills the stream buffer");
        }
        const auto e =
            expect_msg([&] { full.close(); }, MsgErrorCode::ERR_STREAM_ALREADY_CLOSED, "disk full");
        EXPECT_NE(std::string(e.what()).find("/dev/full"), std::string::npos);
        // The writer counts as closed even though close threw.
        EXPECT_FALSE(full.is_open());
    }
}

// The cut is at the last separator of either kind. A name without a separator gives ".", while a
// file directly under the root gives an empty string.
TEST(BaseIOHelpers, GetDirectory) {
    EXPECT_EQ(get_directory("mesh.trelx"), ".");
    EXPECT_EQ(get_directory("out/mesh.trelx"), "out");
    EXPECT_EQ(get_directory("a\\b/mesh.trelx"), "a\\b");
    EXPECT_EQ(get_directory("a/b\\mesh.trelx"), "a/b");
    EXPECT_EQ(get_directory("/mesh.trelx"), "");
    EXPECT_EQ(get_directory(""), ".");
}

TEST(BaseIOHelpers, Contains) {
    EXPECT_TRUE(contains({1, 5, 3}, 3));
    EXPECT_FALSE(contains({1, 5, 3}, 4));
    EXPECT_FALSE(contains({}, 0));
}

TEST(BaseIOHelpers, SafeGetlineAllLineEnds) {
    std::istringstream in(std::string("a\r\nb\rc\nd"));
    std::string line;
    for (const char* expected : {"a", "b", "c", "d"}) {
        safe_getline(in, line);
        EXPECT_EQ(line, expected);
        // The last line, "d", ends at the end of the input without a line end, and even then eof
        // must not be set yet.
        EXPECT_FALSE(in.eof());
    }
    // Only the call after the last line sets eof. It must also clear the old content of line and
    // leave fail unset.
    line = "stale";
    safe_getline(in, line);
    EXPECT_EQ(line, "");
    EXPECT_TRUE(in.eof());
    EXPECT_FALSE(in.fail());
    std::istringstream blank(std::string("\n\nx"));
    safe_getline(blank, line);
    EXPECT_EQ(line, "");
    EXPECT_TRUE(blank.good());
}
