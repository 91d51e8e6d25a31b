// Native data and orientation files: exact bytes, round trips of every data location over several
// parts in buffered and serial mode, and the writer's and reader's refusals.
#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>

#include "common/platform/parallel.h"
#include "trel/source/treldatareader.h"
#include "trel/source/treldatawriter.h"
#include "trel_test_support.h"

using namespace TRELNativeInterface;
using namespace trel_test;

namespace {

using Tuples = std::vector<std::vector<double>>;
using ByElement = std::vector<std::vector<std::vector<double>>>;
using Quaternions = std::vector<std::vector<std::array<double, 4>>>;

// Four components, one for each value of a quaternion. The id 0 is the one the orientation tests
// pass to the write and read calls.
DataMetaData orientation_meta() {
    return DataMetaData(0, DataType::Orientation, 4, "Quaterions", {"b0", "b1", "b2", "b3"});
}

// One array of every location kind; ids out of order on purpose.
std::vector<DataMetaData> all_kinds() {
    // write_part writes the arrays in exactly this order. The comparison of serial with buffered
    // bytes relies on that, so change both together.
    return {DataMetaData(3, DataType::Nodal, 2, "temperature", {"t", "dt"}),
            DataMetaData(1, DataType::Element, 1, "volume fraction", {"vf"}),
            DataMetaData(8, DataType::NodalByElement, 3, "strain", {"e11", "e22", "e12"}),
            DataMetaData(4, DataType::QuadPoint, 1, "damage", {"d"}),
            DataMetaData(0, DataType::Orientation, 4, "Quaterions", {"b0", "b1", "b2", "b3"})};
}

// Deterministic values of a part: sizes differ from part to part.
struct PartValues {
    Tuples nodal, element;
    ByElement strain, damage;
    Quaternions orientations;
};

// A part has part + 2 entries: part 0 has 2, part 2 has 4, part 5 has 7 and part 7 has 9. A mix-up
// of two parts therefore shows in the sizes as well as in the values.
PartValues values_for(int part) {
    PartValues v;
    for (int i = 0; i < part + 2; ++i) {
        // Thirds and sevenths have no exact binary form, so a value that went through a narrower
        // type or through text with too few digits would not compare equal.
        v.nodal.push_back({i / 3.0, -part / 7.0});
        v.element.push_back({0.1 * i});
        v.strain.push_back({});
        v.damage.push_back({});
        // One to three tuples per element in turn, so the counts per element have to be stored and
        // not derived from the total.
        for (int t = 0; t < (i % 3) + 1; ++t) {
            v.strain.back().push_back({1.0 / (t + 1), 2.0 / (i + 3), part + 0.5});
        }
        // Elements with an odd index keep an empty list and must come back as empty, not be
        // dropped.
        if (i % 2 == 0) {
            v.damage.back().push_back({i * 1e-3});
        }
        v.orientations.push_back({});
        // The first element of every part has no quaternion, so the block starts with an empty
        // record.
        for (int q = 0; q < i % 3; ++q) {
            v.orientations.back().push_back({1.0, 0.0, q / 3.0, part / 11.0});
        }
    }
    return v;
}

// Writes each array of all_kinds once, using both forms of write_part_unique_data. Part must be
// one the writer was started with; in serial mode it must also be the current one.
void write_part(DataWriter& writer, int part, const PartValues& v) {
    writer.write_part_unique_data(part, 3, v.nodal);
    // The pointer form takes the tuples one after another in a single array, together with the
    // number of tuples. This array has one component, so flat holds one value per element.
    std::vector<double> flat;
    for (const auto& t : v.element) {
        flat.insert(flat.end(), t.begin(), t.end());
    }
    writer.write_part_unique_data(part, 1, static_cast<int>(v.element.size()), flat.data());
    writer.write_part_by_elem_data(part, 8, v.strain);
    writer.write_part_by_elem_data(part, 4, v.damage);
    writer.write_part_orientation_data(part, 0, v.orientations);
}

// Compares exactly, without a tolerance, because the file stores the full eight bytes of each
// double.
void expect_part(DataReader& reader, int part) {
    const auto v = values_for(part);
    Tuples tuples;
    ByElement byElement;
    Quaternions quaternions;
    reader.read_part_unique_data(part, 3, tuples);
    EXPECT_EQ(tuples, v.nodal) << part;
    // tuples still holds the nodal values here, so the reader has to replace the content of its
    // output and not append to it.
    reader.read_part_unique_data(part, 1, tuples);
    EXPECT_EQ(tuples, v.element) << part;
    reader.read_part_by_elem_data(part, 8, byElement);
    EXPECT_EQ(byElement, v.strain) << part;
    reader.read_part_by_elem_data(part, 4, byElement);
    EXPECT_EQ(byElement, v.damage) << part;
    reader.read_part_orientation_data(part, 0, quaternions);
    EXPECT_EQ(quaternions, v.orientations) << part;
}

} // namespace

using DataFile = ScratchDir;

TEST_F(DataFile, OrientationFileByteForByte) {
    // One, zero and two quaternions: the empty element in the middle shows that it still gets a
    // record of its own.
    const Quaternions q = {{{1.0, 0.0, 0.0, 0.0}}, {}, {{0.5, 0.5, 0.5, 0.5}, {0.0, 1.0 / 3.0, 0.0, -1.0}}};
    {
        DataWriter writer(path("o.trelo"));
        writer.start_buffered_data({0}, {orientation_meta()});
        writer.write_part_orientation_data(0, 0, q);
        writer.finalize_streams();
    }
    ByteBuilder b;
    // Version, time, number of parts and number of arrays, 20 bytes together.
    b.i32(7).f64(0.0).i32(1).i32(1);
    // Id, type number and component count, then the name and the component names, each with its
    // length in front: 12 + 14 + 4 * 6 = 50 bytes.
    b.i32(0).i32(9).i32(4).str("Quaterions").str("b0").str("b1").str("b2").str("b3");
    // Offset 0 means the first part block, right behind this table, and not the start of the file.
    b.i32(0).i64(0); // part table
    ASSERT_EQ(b.size(), 82u);
    b.i32(0).i32(0).i64(0); // part block: id, data table
    ASSERT_EQ(b.size(), 98u);
    b.i32(0).i32(3);
    b.i32(1).i32(4).f64(1.0).f64(0.0).f64(0.0).f64(0.0);
    // An element without quaternions still stores its count and the width 4, but no values.
    b.i32(0).i32(4);
    b.i32(2).i32(4).f64(0.5).f64(0.5).f64(0.5).f64(0.5).f64(0.0).f64(1.0 / 3.0).f64(0.0).f64(-1.0);
    EXPECT_EQ(read_bytes(path("o.trelo")), b.bytes);

    DataReader reader;
    reader.open(path("o.trelo"));
    Quaternions back;
    reader.read_part_orientation_data(0, 0, back);
    EXPECT_EQ(back, q);
    const auto meta = reader.get_data_meta();
    ASSERT_EQ(meta.size(), 1u);
    EXPECT_EQ(meta[0].name, "Quaterions");
    EXPECT_EQ(meta[0].componentNames, (std::vector<std::string>{"b0", "b1", "b2", "b3"}));
}

TEST_F(DataFile, NeverStartedWriterWritesTwentyBytes) {
    DataWriter writer(path("empty.treld"));
    writer.finalize_streams();
    // Finalising without a start still gives a complete header: version 4, time 8 and two zero
    // counts of 4 bytes each.
    EXPECT_EQ(read_bytes(path("empty.treld")), ByteBuilder().i32(7).f64(0.0).i32(0).i32(0).bytes);
    // The finalisation reset the writer: it has no path any more.
    expect_msg([&] { writer.finalize_streams(); }, MsgErrorCode::ERR_COULDNT_OPEN_STREAM);
}

TEST_F(DataFile, EveryLocationOverSeveralPartsRoundTrips) {
    // Neither sorted nor the order in which the buffered writer gets the parts below. The id list
    // and the blocks in the file must follow this declared order.
    const std::vector<int> parts = {5, 7, 2};
    {
        DataWriter writer(path("d.treld"));
        writer.start_buffered_data(parts, all_kinds());
        for (const int part : {7, 2, 5}) {
            write_part(writer, part, values_for(part));
        }
        writer.finalize_streams();
    }
    const auto bytes = read_bytes(path("d.treld"));
    DataReader reader;
    reader.open(path("d.treld"));
    EXPECT_EQ(reader.get_time(), 0.0);
    EXPECT_EQ(reader.get_part_ids(), parts);
    const auto meta = reader.get_data_meta();
    const auto expected = all_kinds();
    ASSERT_EQ(meta.size(), expected.size());
    for (std::size_t i = 0; i < meta.size(); ++i) {
        EXPECT_EQ(meta[i].id, expected[i].id);
        EXPECT_EQ(meta[i].type, expected[i].type);
        EXPECT_EQ(meta[i].numComponents, expected[i].numComponents);
        EXPECT_EQ(meta[i].name, expected[i].name);
        EXPECT_EQ(meta[i].componentNames, expected[i].componentNames);
    }
    // A third order: the reader finds each part through the table, so no sequence is required.
    for (const int part : {2, 5, 7}) {
        expect_part(reader, part);
    }
    // Serial mode, arrays in descriptor order: the same bytes.
    {
        DataWriter serial(path("s.treld"));
        // Starting serial mode opens the first part as well, so the step to the next one is needed
        // only from the second part on.
        serial.start_serial_data(parts, all_kinds());
        for (std::size_t i = 0; i < parts.size(); ++i) {
            if (i > 0) {
                serial.start_serial_data_next_partition();
            }
            write_part(serial, parts[i], values_for(parts[i]));
        }
        // After the last part there is nothing to move to. The refusal must leave the file intact,
        // because the destructor completes it at the end of this block.
        expect_msg([&] { serial.start_serial_data_next_partition(); },
                   MsgErrorCode::ERR_PART_ID_OUT_OF_BOUND);
    }
    // Compared only after the serial writer is gone, as its destructor fills in the tables and
    // closes the file.
    EXPECT_EQ(read_bytes(path("s.treld")), bytes);
}

TEST_F(DataFile, ReaderRefusals) {
    {
        DataWriter writer(path("d.treld"));
        writer.start_buffered_data({0}, all_kinds());
        write_part(writer, 0, values_for(0));
        writer.finalize_streams();
    }
    DataReader reader;
    reader.open(path("d.treld"));
    Tuples tuples;
    ByElement byElement;
    Quaternions quaternions;
    // The calls are stored as lambdas and run in the loop below, all on the same open reader. A
    // refused read must therefore leave the reader usable for the next case. When part and array
    // are both unknown, the part is reported.
    const struct {
        const char* name;
        std::function<void()> call;
        MsgErrorCode code;
    } cases[] = {
        {"nodal by element reader on a nodal array", [&] { reader.read_part_by_elem_data(0, 3, byElement); },
         MsgErrorCode::ERR_USED_WRONG_DATA_READ_METHOD},
        {"unique reader on quad points", [&] { reader.read_part_unique_data(0, 4, tuples); },
         MsgErrorCode::ERR_USED_WRONG_DATA_READ_METHOD},
        {"orientation reader on an element array",
         [&] { reader.read_part_orientation_data(0, 1, quaternions); },
         MsgErrorCode::ERR_USED_WRONG_DATA_READ_METHOD},
        {"unknown part before unknown array", [&] { reader.read_part_unique_data(9, 99, tuples); },
         MsgErrorCode::ERR_PART_ID_OUT_OF_BOUND},
        {"unknown array", [&] { reader.read_part_unique_data(0, 99, tuples); },
         MsgErrorCode::ERR_DATA_ID_OUT_OF_BOUND},
        {"part data stream", [&] { reader.get_part_data_stream(0, 3); }, MsgErrorCode::ERR_NOT_IMPLEMENTED},
    };
    for (const auto& c : cases) {
        expect_msg(c.call, c.code, c.name);
    }
    reader.close();
    // Part 0 was valid before, but close empties the part list, so a read on a closed reader is
    // reported as an unknown part.
    expect_msg([&] { reader.read_part_unique_data(0, 3, tuples); }, MsgErrorCode::ERR_PART_ID_OUT_OF_BOUND);
    std::vector<int> ids, components;
    std::vector<DataType> types;
    std::vector<std::string> names;
    std::vector<std::vector<std::string>> componentNames;
    // The descriptors are gone after close too, and asking for them gives empty lists rather than
    // an exception.
    reader.get_data_info(ids, types, components, names, componentNames);
    EXPECT_TRUE(ids.empty() && types.empty() && names.empty());
}

TEST_F(DataFile, WriterRefusalsWriteNothing) {
    DataWriter writer(path("d.treld"));
    // A refused start leaves the writer unstarted, so the start with valid descriptors below still
    // works.
    expect_msg([&] { writer.start_buffered_data({0}, {DataMetaData(0, DataType::Nodal, 2, "x", {"a"})}); },
               MsgErrorCode::ERR_PARAMETER_WRONG_SIZE, "fewer component names than components");
    writer.start_buffered_data({0, 1}, all_kinds());
    // Several cases have valid data in front of the faulty tuple, such as {1, 2} before {3}. The
    // writer must check the whole input before it buffers anything, because the same arrays are
    // written for real afterwards.
    const struct {
        const char* name;
        std::function<void()> call;
        MsgErrorCode code;
    } cases[] = {
        {"unknown part", [&] { writer.write_part_unique_data(2, 3, Tuples{}); },
         MsgErrorCode::ERR_PART_ID_OUT_OF_BOUND},
        {"unknown array", [&] { writer.write_part_unique_data(0, 2, Tuples{}); },
         MsgErrorCode::ERR_DATA_ID_OUT_OF_BOUND},
        {"short unique tuple",
         [&] {
             writer.write_part_unique_data(0, 3, Tuples{{1, 2}, {3}});
         },
         MsgErrorCode::ERR_PARAMETER_WRONG_SIZE},
        {"long unique tuple",
         [&] {
             writer.write_part_unique_data(0, 3, Tuples{{1, 2, 3}});
         },
         MsgErrorCode::ERR_PARAMETER_WRONG_SIZE},
        {"short by-element tuple",
         [&] {
             writer.write_part_by_elem_data(0, 8, ByElement{{{1, 2, 3}, {1, 2}}});
         },
         MsgErrorCode::ERR_PARAMETER_WRONG_SIZE},
        {"negative flat count", [&] { writer.write_part_unique_data(0, 1, -1, nullptr); },
         MsgErrorCode::ERR_PARAMETER_WRONG_SIZE},
        {"open", [&] { writer.open("x"); }, MsgErrorCode::ERR_NOT_IMPLEMENTED},
        {"close", [&] { writer.close(); }, MsgErrorCode::ERR_NOT_IMPLEMENTED},
    };
    for (const auto& c : cases) {
        expect_msg(c.call, c.code, c.name);
    }
    // The refused writes left the buffers empty: the same arrays can be written now.
    write_part(writer, 0, values_for(0));
    expect_msg([&] { writer.write_part_unique_data(0, 3, values_for(0).nodal); },
               MsgErrorCode::ERR_PART_ALREADY_WRITTEN, "second write");
    // Part 1 was never written: finalisation stops there and leaves the tables at -1.
    const auto e = expect_msg([&] { writer.finalize_streams(); }, MsgErrorCode::ERR_PART_WAS_NOT_WRITTEN);
    // Besides the method name the text holds the reported position, treldatawriter:218, so that
    // number is part of what is checked.
    EXPECT_NE(std::string(e.what()).find("treldatawriter:218 in \n\t\tfinalize_streams method of class "
                                         "TRELNativeInterface::DataWriter"),
              std::string::npos);
}

TEST_F(DataFile, SerialModeRefusalsAndUnfinishedFile) {
    {
        DataWriter writer(path("s.treld"));
        writer.start_serial_data({4, 6}, all_kinds());
        // Part 6 is declared, but serial mode is still at part 4. This is a mismatch with the
        // current part, not an unknown id.
        expect_msg([&] { writer.write_part_unique_data(6, 3, Tuples{}); }, MsgErrorCode::ERR_PART_MISMATCH);
        writer.write_part_unique_data(4, 3, Tuples{{1.0, 2.0}});
        expect_msg(
            [&] {
                writer.write_part_unique_data(4, 3, Tuples{{1.0, 2.0}});
            },
            MsgErrorCode::ERR_PART_ALREADY_WRITTEN);
        // Capturing starts just before the scope ends, because the message comes from the
        // destructor of writer.
        testing::internal::CaptureStderr();
    } // part 6 never started: the destructor cannot finish the tables, reports it and closes the file
    EXPECT_NE(testing::internal::GetCapturedStderr().find("ERR_PART_WAS_NOT_WRITTEN"), std::string::npos);
    DataReader reader;
    reader.open(path("s.treld"));
    Tuples tuples;
    // The file opens, as its header is complete, but even the data of part 4 cannot be reached:
    // its table entries were never filled in.
    expect_msg([&] { reader.read_part_unique_data(4, 3, tuples); }, MsgErrorCode::ERR_LOOKUP_TABLE_CORRUPT);

    // A serial file with an array left out of a part: that array has no block, the others read.
    {
        DataWriter writer(path("t.treld"));
        // With a single part the part is already current after the start, so the destructor can
        // finish this file although four of its five arrays are absent.
        writer.start_serial_data({4}, all_kinds());
        writer.write_part_unique_data(4, 3, Tuples{{1.0, 2.0}});
    }
    DataReader partial;
    partial.open(path("t.treld"));
    partial.read_part_unique_data(4, 3, tuples);
    EXPECT_EQ(tuples, (Tuples{{1.0, 2.0}}));
    // The entry of the absent array is reported as a corrupt table and not as an unknown id,
    // because the array still has its descriptor.
    expect_msg([&] { partial.read_part_unique_data(4, 1, tuples); }, MsgErrorCode::ERR_LOOKUP_TABLE_CORRUPT);
}

TEST_F(DataFile, ZeroComponentsAndAnyPayloadForAnyType) {
    {
        DataWriter writer(path("d.treld"));
        writer.start_buffered_data({0},
                                   {DataMetaData(2, DataType::Element, 0, "flags", {}),
                                    DataMetaData(5, DataType::Nodal, 4, "q as nodal", {"a", "b", "c", "d"})});
        // The tuples hold no values, but their number is stored and must survive the round trip.
        writer.write_part_unique_data(0, 2, Tuples{{}, {}, {}});
        // The writer accepts quaternions for an array declared as Nodal: the write method is not
        // tied to the declared type, unlike the read methods.
        writer.write_part_orientation_data(0, 5, Quaternions{{{1, 2, 3, 4}}});
        writer.finalize_streams();
    }
    DataReader reader;
    reader.open(path("d.treld"));
    Tuples tuples;
    reader.read_part_unique_data(0, 2, tuples);
    EXPECT_EQ(tuples, (Tuples{{}, {}, {}}));
}

TEST_F(DataFile, FullDiskIsAnErrorAtFinalisation) {
    if (!std::filesystem::exists("/dev/full")) {
        GTEST_SKIP() << "no /dev/full";
    }
    DataWriter writer("/dev/full");
    writer.start_buffered_data({0}, all_kinds());
    PartValues big = values_for(0);
    // 50000 tuples of two doubles are 800000 bytes. In buffered mode they stay in memory, so
    // write_part succeeds and the full device is met only at finalisation.
    big.nodal.assign(50000, {1.0, 2.0});
    write_part(writer, 0, big);
    expect_msg([&] { writer.finalize_streams(); }, MsgErrorCode::ERR_STREAM_ALREADY_CLOSED);
}

// The orientation block from counts and a callback: the bytes of the list form in buffered and serial
// mode, also for blocks far larger than the serial writer's internal block, with the counts as a list
// or asked for per element; serial files finished by finish_serial_data equal the destructor's;
// refusals call nothing and write nothing; a count that grows after the checks is refused.
TEST_F(DataFile, OrientationsFromCallbackAreTheBytesOfTheListForm) {
    const std::vector<int> parts = {5, 7, 2};
    // Only part 7 is enlarged, so the small parts 5 and 2 stand on both sides of it in the file.
    // The loop gives each extra element zero to four quaternions, 8000 over the 4000 elements.
    const auto quaternions_of = [](int part) {
        Quaternions q = values_for(part).orientations;
        if (part == 7) {
            for (int e = 0; e < 4000; ++e) { // about 380 KiB
                q.push_back({});
                for (int k = 0; k < e % 5; ++k) {
                    q.back().push_back({e / 3.0, -k / 7.0, 1e-9 * e, part + 0.25});
                }
            }
        }
        return q;
    };
    const auto counts_of = [](const Quaternions& q) {
        std::vector<std::int32_t> counts;
        for (const auto& element : q) {
            counts.push_back(static_cast<std::int32_t>(element.size()));
        }
        return counts;
    };
    const auto write_from_callback = [&](DataWriter& writer, int part, bool countsPerElement = false) {
        const Quaternions q = quaternions_of(part);
        // The writer passes room for the quaternions announced by the count, four doubles each.
        // std::copy returns the position behind the last value, so the next quaternion follows
        // without a gap; an empty element writes nothing.
        const auto copy = [&](std::size_t e, double* out) {
            for (const auto& one : q[e]) {
                out = std::copy(one.begin(), one.end(), out);
            }
        };
        if (countsPerElement) {
            // Here the writer asks for the counts itself. It may ask for the same element more
            // than once, so the function has to give the same answer each time.
            writer.write_part_orientation_data(
                part, 0, q.size(), [&](std::size_t e) { return static_cast<std::int32_t>(q[e].size()); },
                copy);
        } else {
            writer.write_part_orientation_data(part, 0, counts_of(q), copy);
        }
    };
    {
        DataWriter writer(path("lists.trelo"));
        writer.start_buffered_data(parts, {orientation_meta()});
        for (const int part : parts) {
            writer.write_part_orientation_data(part, 0, quaternions_of(part));
        }
        writer.finalize_streams();
    }
    // The list form, written in declared part order, is the reference for all the files below.
    const Bytes expected = read_bytes(path("lists.trelo"));
    {
        DataWriter writer(path("buffered.trelo"));
        writer.start_buffered_data(parts, {orientation_meta()});
        // Buffered parts come in another order than declared and must still land in the declared
        // order.
        for (const int part : {7, 2, 5}) {
            write_from_callback(writer, part);
        }
        expect_msg([&] { write_from_callback(writer, 7); }, MsgErrorCode::ERR_PART_ALREADY_WRITTEN);
        writer.finalize_streams();
    }
    EXPECT_EQ(read_bytes(path("buffered.trelo")), expected);
    // Four serial files: finished explicitly or by the destructor, each with counts as a list and
    // with counts asked for per element.
    for (const bool explicitFinish : {true, false}) {
        for (const bool countsPerElement : {false, true}) {
            const std::string name = std::string(explicitFinish ? "finished" : "destructed") +
                                     (countsPerElement ? "_counted.trelo" : ".trelo");
            {
                DataWriter writer(path(name));
                writer.start_serial_data(parts, {orientation_meta()});
                for (std::size_t i = 0; i < parts.size(); ++i) {
                    if (i > 0) {
                        writer.start_serial_data_next_partition();
                    }
                    write_from_callback(writer, parts[i], countsPerElement);
                }
                if (explicitFinish) {
                    writer.finish_serial_data();
                    // Finished and reset: a second finish has no file.
                    expect_msg([&] { writer.finish_serial_data(); }, MsgErrorCode::ERR_STREAM_ALREADY_CLOSED);
                }
            }
            // Read after the scope has ended, since in the destructor variant the file is complete
            // only then.
            EXPECT_EQ(read_bytes(path(name)), expected) << name;
        }
    }

    DataWriter writer(path("refused.trelo"));
    writer.start_buffered_data({0}, {orientation_meta()});
    bool called = false;
    // Notes any call, to show that refused input never reaches the callback.
    const auto never = [&](std::size_t, double*) { called = true; };
    expect_msg(
        [&] {
            // The first count is valid and the second negative. All counts must be checked before
            // the first element is fetched, or never would have been called for element 0.
            writer.write_part_orientation_data(0, 0, {1, -1}, never);
        },
        MsgErrorCode::ERR_PARAMETER_WRONG_SIZE, "negative count");
    expect_msg([&] { writer.write_part_orientation_data(3, 0, {1}, never); },
               MsgErrorCode::ERR_PART_ID_OUT_OF_BOUND, "unknown part");
    EXPECT_FALSE(called);
    // Asked for per element: a count of 1 at the checks and 2 for the block (more than the checks saw).
    int asked = 0;
    expect_msg(
        [&] {
            // The function returns 1 when the checks ask and 2 when the block is built. Room was
            // planned for one quaternion, so the second answer must be refused before the callback
            // writes with it.
            writer.write_part_orientation_data(
                0, 0, 1, [&](std::size_t) { return ++asked; },
                [](std::size_t, double* out) { std::fill(out, out + 4, 0.5); });
        },
        MsgErrorCode::ERR_PARAMETER_WRONG_SIZE, "a count that grew");
    // Nothing was written: the part can still be written once.
    writer.write_part_orientation_data(0, 0, {0, 1},
                                       [](std::size_t, double* out) { std::fill(out, out + 4, 0.5); });
    // Element 0 has no quaternion and element 1 has one. The write just above would fail with
    // ERR_PART_ALREADY_WRITTEN if one of the refused calls had left something in the buffer.
    writer.finalize_streams();
    Quaternions back;
    DataReader reader;
    reader.open(path("refused.trelo"));
    reader.read_part_orientation_data(0, 0, back);
    EXPECT_EQ(back, (Quaternions{{}, {{0.5, 0.5, 0.5, 0.5}}}));
}

// The orientation block put together in stretches on several threads: in serial mode the bytes of the
// one-thread form for any stretch and thread count, a failure included (the first in element order is
// thrown, the records before it written, the same file left); the checks' refusals write nothing.
TEST_F(DataFile, OrientationsInStretchesOnThreadsAreTheBytesOfOneThread) {
    // 1000 elements of 0 to 4 quaternions.
    Quaternions q;
    for (int e = 0; e < 1000; ++e) {
        q.push_back({});
        // The number of quaternions runs through 0, 2, 4, 1, 3 and repeats, so neighbouring
        // elements differ in size. A stretch placed at a wrong position would shift bytes and be
        // noticed.
        for (int k = 0; k < (e * 7) % 5; ++k) {
            q.back().push_back({e / 3.0, -k / 7.0, 1e-9 * e, 0.25});
        }
    }
    const auto copy = [&q](std::size_t e, double* out) {
        for (const auto& one : q[e]) {
            out = std::copy(one.begin(), one.end(), out);
        }
    };
    const auto count = [&q](std::size_t e) { return static_cast<std::int32_t>(q[e].size()); };
    // What a write leaves in a file of two parts: the block of part 3, then part 8's of one element.
    const auto file_of = [&](const std::string& name, const DataWriter::CountSource& counts,
                             const DataWriter::QuaternionSource& quaternions, std::size_t threads,
                             std::size_t stretch) {
        // Declared outside the block because it is returned after the writer is gone; an empty
        // string means that no exception came.
        std::string failure;
        {
            // Declared before the writer, so the thread budget also holds while the writer is
            // being destroyed.
            const OrvikPlatform::ScopedThreadBudget budget(threads);
            DataWriter writer(path(name));
            writer.start_serial_data({3, 8}, {orientation_meta()});
            try {
                // If this throws, part 8 is never started. The bytes returned are then those of
                // the unfinished file, the records before the failure included.
                writer.write_part_orientation_data(3, 0, q.size(), counts, quaternions, stretch);
                writer.start_serial_data_next_partition();
                writer.write_part_orientation_data(8, 0, Quaternions{{{1, 2, 3, 4}}});
            } catch (const MsgException& e) {
                failure = e.what();
            } catch (const std::runtime_error& e) {
                failure = std::string("runtime: ") + e.what();
            }
            // After a failure the destructor reports the unfinished part on stderr. That output is
            // expected here, so it is captured and dropped.
            testing::internal::CaptureStderr();
        }
        testing::internal::GetCapturedStderr();
        return std::make_pair(read_bytes(path(name)), failure);
    };
    const auto expected = file_of("one.trelo", count, copy, 1, 0);
    EXPECT_EQ(expected.second, "");
    // The stretches cover one element at a time, a list that does not divide evenly (7 and 64), a
    // last stretch of a single element (999), exactly the whole list (1000) and more than the list
    // holds (5000).
    for (const auto& [threads, stretch] : std::vector<std::pair<std::size_t, std::size_t>>{
             {2, 1}, {3, 7}, {4, 64}, {3, 999}, {2, 1000}, {4, 5000}}) {
        EXPECT_EQ(file_of("threads.trelo", count, copy, threads, stretch), expected)
            << threads << " threads, stretch " << stretch;
    }

    // Failures in the middle of the list, and in two stretches at once: the first in element order.
    int grown = 0;
    // Each entry pairs a count source with a quaternion source, one of which fails. The failure
    // text is compared as well as the file, so it must not depend on which thread got there first.
    const std::vector<
        std::pair<std::string, std::pair<DataWriter::CountSource, DataWriter::QuaternionSource>>>
        failing = {
            {"negative counts",
             {[&](std::size_t e) {
                  // Elements 411 and 777 give -412 and -778, two different bad values, so an error
                  // taken from the later element could be told apart.
                  return e == 411 || e == 777 ? -1 - static_cast<std::int32_t>(e) : count(e);
              },
              copy}},
            {"a count that throws",
             {[&](std::size_t e) {
                  if (e == 600) {
                      throw std::runtime_error("count 600");
                  }
                  return count(e);
              },
              copy}},
            {"quaternions that throw",
             {count,
              [&](std::size_t e, double* out) {
                  // With a stretch of 50, element 503 lies in stretch 10 and 901 in stretch 18.
                  // The thread working on 901 may throw first in time, but "element 503" has to be
                  // the error that is passed on.
                  if (e == 503 || e == 901) {
                      throw std::runtime_error("element " + std::to_string(e));
                  }
                  copy(e, out);
              }}},
            {"counts that grow",
             {[&](std::size_t e) {
                  // Each element is asked for twice: element 333 has 9 the second time, more
                  // than any count the checks saw.
                  if (e == 333 && grown++ == 1) {
                      // grown is counted only when element 333 is asked for: the first answer is
                      // its real count, 1, and the second is 9, while the longest element in the
                      // list has 4.
                      return std::int32_t{9};
                  }
                  return count(e);
              },
              copy}},
        };
    for (const auto& [what, sources] : failing) {
        // Needed before every run: with a counter left over from an earlier run, the second
        // request would no longer see 1 and the failure would not happen.
        grown = 0;
        const auto one = file_of("failing_one.trelo", sources.first, sources.second, 1, 0);
        // If nothing failed here, the comparisons below would only repeat the successful case.
        EXPECT_NE(one.second, "") << what;
        for (const auto& [threads, stretch] :
             std::vector<std::pair<std::size_t, std::size_t>>{{2, 1}, {3, 50}, {4, 128}}) {
            grown = 0;
            EXPECT_EQ(file_of("failing.trelo", sources.first, sources.second, threads, stretch), one)
                << what << ", " << threads << " threads, stretch " << stretch;
        }
    }
}

// A serial file given up after a failure disappears without a message; a finish that meets a part
// never started reports it, and a full disk is reported too.
TEST_F(DataFile, SerialFileDiscardedOrFinishedWithFailures) {
    {
        DataWriter writer(path("gone.treld"));
        writer.start_serial_data({4, 6}, all_kinds());
        // Something is written first, so that discarding has a started file to remove.
        writer.write_part_unique_data(4, 3, Tuples{{1.0, 2.0}});
        testing::internal::CaptureStderr();
        writer.discard_serial_data();
        writer.discard_serial_data(); // nothing left to discard
    }
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_FALSE(std::filesystem::exists(path("gone.treld")));

    {
        DataWriter writer(path("unfinished.treld"));
        writer.start_serial_data({4, 6}, all_kinds());
        // Part 4 is current, but the writer never moved on to part 6, and this is what the finish
        // reports.
        expect_msg([&] { writer.finish_serial_data(); }, MsgErrorCode::ERR_PART_WAS_NOT_WRITTEN);
        testing::internal::CaptureStderr();
    } // reset by the failed finish: the destructor has nothing to report
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");

    if (std::filesystem::exists("/dev/full")) {
        DataWriter writer("/dev/full");
        writer.start_serial_data({0}, {orientation_meta()});
        // 20000 elements with two quaternions each take 72 bytes apiece, 1.44 million in all, far
        // more than stays in a stream buffer. The write itself must still return normally, and the
        // lost data is reported by the finish.
        std::vector<std::int32_t> counts(20000, 2);
        // Two quaternions per element are eight doubles, exactly the room the callback fills.
        writer.write_part_orientation_data(0, 0, counts,
                                           [](std::size_t, double* out) { std::fill(out, out + 8, 1.0); });
        expect_msg([&] { writer.finish_serial_data(); }, MsgErrorCode::ERR_STREAM_ALREADY_CLOSED);
    }
}
