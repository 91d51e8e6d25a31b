// Meta files: the golden text of a one-step set, round trips through the meta reader (several steps,
// inheritance of mesh, orientation and groups), the writer's rules and refusals, and a table of meta
// documents the reader must refuse.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <limits>
#include <stdexcept>
#include <string>

#include <unistd.h>

#include "trel/source/trelgroupreader.h"
#include "trel/source/trelmetawriter.h"
#include "trel_test_support.h"

#include "support/testpaths.h"

using namespace TRELNativeInterface;
using namespace trel_test;

namespace {

// Writes a complete step through the writers the meta writer hands out: a one-triangle mesh, an
// orientation file, a group file and a data file with the given arrays.
void write_step_files(MetaWriter& meta, const std::string& base, const std::vector<DataMetaData>& arrays) {
    auto mesh = meta.get_mesh_writer(base + ".trelm");
    mesh->write_header_info(3, 1, 2, {0}, 1, {0});
    mesh->write_part_nodal(0, {0, 1, 2}, {0, 0, 0}, {{0, 0}, {1, 0}, {0, 1}});
    mesh->write_part_element(0, {0}, {0}, {0}, {ElemGeomType::T2D3N}, {{0, 1, 2}});
    mesh->close();
    auto orient = meta.get_orient_writer(base + ".trelo");
    orient->start_buffered_data(
        {0}, {DataMetaData(0, DataType::Orientation, 4, "Quaterions", {"b0", "b1", "b2", "b3"})});
    orient->write_part_orientation_data(0, 0, {{{1, 0, 0, 0}}});
    orient->finalize_streams();
    auto groups = meta.get_group_writer(base + ".trelg");
    groups->write_header_info({0}, {"corner"}, {});
    groups->write_part_node_group(0, "corner", {0}, true);
    groups->close();
    if (!arrays.empty()) {
        auto data = meta.get_data_writer(base + ".treld");
        data->start_buffered_data({0}, arrays);
        for (const auto& a : arrays) {
            if (a.type == DataType::NodalByElement || a.type == DataType::QuadPoint) {
                data->write_part_by_elem_data(
                    0, a.id, {{std::vector<double>(static_cast<std::size_t>(a.numComponents), 1.0)}});
            } else {
                data->write_part_unique_data(
                    0, a.id, {std::vector<double>(static_cast<std::size_t>(a.numComponents), 1.0)});
            }
        }
        data->finalize_streams();
    }
}

const std::vector<DataMetaData> kArrays = {
    DataMetaData(0, DataType::Element, 1, "volume fraction", {"vf"}),
    DataMetaData(1, DataType::NodalByElement, 3, "strain \"xy\"", {"a", "b", "c"})};

} // namespace

using MetaFile = ScratchDir;

TEST_F(MetaFile, OneStepSetMatchesGoldenText) {
    {
        MetaWriter meta(path("set.trelx"), "PreAnalysisMeta");
        meta.start_new_time_step(0, 0.0);
        write_step_files(meta, "set", kArrays);
        meta.finish();
    }
    EXPECT_EQ(read_text(path("set.trelx")),
              read_text(OrvikTest::test_data_dir() + "/trel/one_step_set.trelx"));
    EXPECT_FALSE(std::filesystem::exists(path("set.trelx.tmp")));
}

TEST_F(MetaFile, SeveralStepsRoundTripThroughTheReader) {
    {
        MetaWriter meta(path("run.trelx"), "Run");
        meta.start_new_time_step(5, 0.0);
        write_step_files(meta, "s5", kArrays);
        meta.start_new_time_step(3, 1.0 / 3.0);
        write_step_files(meta, "s3", {DataMetaData(7, DataType::QuadPoint, 2, "q", {"x", "y"})});
        meta.start_new_time_step(5, 0.0); // selects step 5 again, adds nothing
        meta.start_new_time_step(9, 2.5);
        auto groups = meta.get_group_writer("extra.trelg");
        groups->write_header_info({0}, {}, {});
        groups->close();
        auto again = meta.get_group_writer("extra.trelg");
        again->write_header_info({0}, {}, {});
        again->close();
        meta.finish();
    }
    MetaReader reader;
    reader.read_meta_file(path("run.trelx"));
    EXPECT_EQ(reader.get_analysis_name(), "Run");
    EXPECT_EQ(reader.get_step_ids(), (std::vector<int>{5, 3, 9}));
    EXPECT_EQ(reader.get_step_times(), (std::vector<double>{0.0, 1.0 / 3.0, 2.5}));
    EXPECT_EQ(reader.get_group_files(3), std::vector<std::string>{"s3.trelg"});
    EXPECT_EQ(reader.get_group_files(9), (std::vector<std::string>{"extra.trelg", "extra.trelg"}));
    EXPECT_TRUE(reader.get_group_files(4).empty());
    EXPECT_EQ(reader.get_common_data_outputs(),
              (std::set<std::pair<DataType, std::string>>{{DataType::Element, "volume fraction"},
                                                          {DataType::NodalByElement, "strain \"xy\""},
                                                          {DataType::QuadPoint, "q"}}));
    // Step 9 names no mesh of its own: it inherits that of step 3, and its orientation file.
    auto mesh = reader.get_mesh_reader(9);
    ASSERT_TRUE(mesh);
    EXPECT_EQ(mesh->get_file_path(), path("s3.trelm"));
    EXPECT_EQ(mesh->read_part_nodal(0).ids.size(), 3u);
    ASSERT_TRUE(reader.get_orient_reader(9));
    EXPECT_FALSE(reader.get_data_reader(9));
    EXPECT_FALSE(reader.get_mesh_reader(4));
    auto data = reader.get_data_reader(3);
    ASSERT_TRUE(data);
    std::vector<std::vector<std::vector<double>>> values;
    data->read_part_by_elem_data(0, 7, values);
    EXPECT_EQ(values, (std::vector<std::vector<std::vector<double>>>{{{1.0, 1.0}}}));
}

TEST_F(MetaFile, WriterRules) {
    MetaWriter meta(path("m.trelx"), "");
    expect_msg([&] { meta.get_mesh_writer("a.trelm"); }, MsgErrorCode::ERR_META_INVALID_TIMESTEP,
               "before a step");
    expect_msg([&] { meta.get_group_writer("a.trelg"); }, MsgErrorCode::ERR_META_INVALID_TIMESTEP,
               "before a step");
    for (double bad : {std::nan(""), std::numeric_limits<double>::infinity()}) {
        expect_msg([&] { meta.start_new_time_step(0, bad); }, MsgErrorCode::ERR_META_INVALID_TIMESTEP,
                   "time");
    }
    meta.start_new_time_step(0, 0.0);
    meta.get_mesh_writer("a.trelm")->write_header_info(0, 0, 3, {}, 1, {0});
    expect_msg([&] { meta.get_mesh_writer("b.trelm"); }, MsgErrorCode::ERR_META_FILE_ALREADY_HAS_ENTRY);
    meta.get_data_writer("a.treld")->finalize_streams();
    expect_msg([&] { meta.get_data_writer("b.treld"); }, MsgErrorCode::ERR_META_FILE_ALREADY_HAS_ENTRY);
    meta.get_orient_writer("a.trelo")->finalize_streams();
    expect_msg([&] { meta.get_orient_writer("b.trelo"); }, MsgErrorCode::ERR_META_FILE_ALREADY_HAS_ENTRY);
    expect_msg([&] { meta.start_new_time_step(0, 1.0); }, MsgErrorCode::ERR_META_FILE_ALREADY_HAS_ENTRY);
    EXPECT_EQ(meta.get_time_step(0).meshFile, "a.trelm");
    expect_msg([&] { meta.get_time_step(1); }, MsgErrorCode::ERR_META_INVALID_TIMESTEP);
    meta.write_meta_file();
    const std::string text = read_text(path("m.trelx"));
    EXPECT_NE(text.find("\"name\": \"\""), std::string::npos);
    EXPECT_NE(text.find("\"arrays\": []"), std::string::npos);

    // prefix_file_names: the prefixed companions must exist for the next write.
    meta.prefix_file_names("p_");
    for (const char* name : {"a.trelm", "a.treld", "a.trelo"}) {
        std::filesystem::copy_file(path(name), path(std::string("p_") + name));
    }
    meta.write_meta_file();
    EXPECT_NE(read_text(path("m.trelx")).find("\"mesh\": \"p_a.trelm\""), std::string::npos);
    meta.clear_data_files();
    meta.write_meta_file();
    EXPECT_EQ(read_text(path("m.trelx")).find("\"data\""), std::string::npos);
}

TEST_F(MetaFile, UnknownDataTypeIsWrittenAsEmptyText) {
    {
        MetaWriter meta(path("m.trelx"), "x");
        meta.start_new_time_step(0, 0.0);
        meta.get_mesh_writer("m.trelm")->write_header_info(0, 0, 3, {}, 1, {0});
        auto data = meta.get_data_writer("m.treld");
        data->start_buffered_data({0}, {DataMetaData(4, static_cast<DataType>(3), 1, "odd", {"v"})});
        data->write_part_unique_data(0, 4, {{1.0}});
        data->finalize_streams();
        meta.finish();
    }
    const std::string text = read_text(path("m.trelx"));
    EXPECT_NE(text.find("\"type\": \"\",\n"), std::string::npos) << text;
}

TEST_F(MetaFile, NoMetaFileDescribesMissingOrUnfinishedCompanions) {
    // Only the constructor: nothing is written.
    { MetaWriter meta(path("none.trelx"), "x"); }
    EXPECT_FALSE(std::filesystem::exists(path("none.trelx")));

    // The data writer was handed out but never finalised: finish refuses to write the meta file, and the
    // destructor (finish having failed) leaves none.
    testing::internal::CaptureStderr();
    {
        MetaWriter meta(path("a.trelx"), "x");
        meta.start_new_time_step(0, 0.0);
        meta.get_mesh_writer("a.trelm")->write_header_info(0, 0, 3, {}, 1, {0});
        meta.get_data_writer("a.treld");
        expect_msg([&] { meta.finish(); }, MsgErrorCode::ERR_COULDNT_OPEN_STREAM);
    }
    EXPECT_NE(testing::internal::GetCapturedStderr().find("a.trelx was never finished"), std::string::npos);
    EXPECT_FALSE(std::filesystem::exists(path("a.trelx")));

    // A stale orientation file from an earlier run does not count as finished.
    {
        DataWriter old(path("b.trelo"));
        old.finalize_streams();
    }
    testing::internal::CaptureStderr();
    {
        MetaWriter meta(path("b.trelx"), "x");
        meta.start_new_time_step(0, 0.0);
        meta.get_mesh_writer("b.trelm")->write_header_info(0, 0, 3, {}, 1, {0});
        meta.get_orient_writer("b.trelo");
        expect_msg([&] { meta.finish(); }, MsgErrorCode::ERR_COULDNT_OPEN_STREAM);
    }
    testing::internal::GetCapturedStderr();
    EXPECT_FALSE(std::filesystem::exists(path("b.trelx")));

    // An exception leaves the set unfinished: the meta file of the earlier step is removed too.
    testing::internal::CaptureStderr();
    try {
        MetaWriter meta(path("c.trelx"), "x");
        meta.start_new_time_step(0, 0.0);
        meta.get_mesh_writer("c.trelm")->write_header_info(0, 0, 3, {}, 1, {0});
        meta.start_new_time_step(1, 1.0);
        EXPECT_TRUE(std::filesystem::exists(path("c.trelx")));
        auto mesh = meta.get_mesh_writer("c1.trelm");
        mesh->write_header_info(0, 0, 3, {}, 1, {0});
        mesh->write_part_nodal(0, {1}, {0}, {{0.0}}); // too few coordinates: refused
    } catch (const MsgException& e) {
        EXPECT_EQ(e.get_code(), MsgErrorCode::ERR_PARAMETER_WRONG_SIZE);
    }
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "") << "the exception alone tells the cause";
    EXPECT_FALSE(std::filesystem::exists(path("c.trelx")));

    // A step whose data file cannot be read: start_new_time_step fails and keeps the old meta file.
    MetaWriter meta(path("d.trelx"), "x");
    meta.start_new_time_step(0, 0.0);
    meta.get_mesh_writer("d.trelm")->write_header_info(0, 0, 3, {}, 1, {0});
    meta.start_new_time_step(1, 1.0);
    const std::string before = read_text(path("d.trelx"));
    meta.get_data_writer("d.treld");
    expect_msg([&] { meta.start_new_time_step(2, 2.0); }, MsgErrorCode::ERR_COULDNT_OPEN_STREAM);
    EXPECT_EQ(read_text(path("d.trelx")), before);
    meta.clear_data_files();
    meta.finish(); // without the unfinished data file the set is complete
    EXPECT_NE(read_text(path("d.trelx")).find("\"id\": 1"), std::string::npos);
}

// A writer builds a complete one-step set in the folder inside its own scope.
struct WriterInADestructor {
    std::string metaPath;
    bool finish;
    ~WriterInADestructor() {
        MetaWriter meta(metaPath, "PreAnalysisMeta");
        meta.start_new_time_step(0, 0.0);
        write_step_files(meta, "set", kArrays);
        if (finish) {
            meta.finish();
        }
    }
};

TEST_F(MetaFile, DestructorWritesTheMetaFileUnlessAnExceptionIsOnItsWay) {
    // The three ways a writer ends: finish then destruction, destruction alone, destruction while an
    // exception leaves its scope. The first two leave the same set; the last leaves no meta file,
    // also none of an earlier step, and prints nothing (the exception tells the cause).
    const std::string golden = read_text(OrvikTest::test_data_dir() + "/trel/one_step_set.trelx");
    struct Case {
        const char* name;
        bool finish;
        bool throwInScope;
        bool metaFileLeft;
    };
    const Case cases[] = {
        {"finish, then destroyed", true, false, true},
        {"destroyed without finish", false, false, true},
        {"an exception leaves the scope", false, true, false},
    };
    for (const Case& c : cases) {
        const std::filesystem::path folder = dir / (std::string("case") + std::to_string(&c - cases));
        std::filesystem::create_directory(folder);
        const std::string metaPath = (folder / "set.trelx").string();
        testing::internal::CaptureStderr();
        try {
            MetaWriter meta(metaPath, "PreAnalysisMeta");
            meta.start_new_time_step(1, 1.0);
            write_step_files(meta, "first", {});
            meta.start_new_time_step(0, 0.0); // writes the meta file of step 1
            EXPECT_TRUE(std::filesystem::exists(metaPath)) << c.name;
            write_step_files(meta, "set", kArrays);
            if (c.finish) {
                meta.finish();
            }
            if (c.throwInScope) {
                throw std::runtime_error("the caller failed");
            }
        } catch (const std::runtime_error&) {
        }
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "") << c.name;
        EXPECT_EQ(std::filesystem::exists(metaPath), c.metaFileLeft) << c.name;
        if (c.metaFileLeft) {
            EXPECT_NE(read_text(metaPath).find("\"mesh\": \"first.trelm\""), std::string::npos) << c.name;
            EXPECT_NE(read_text(metaPath).find("\"mesh\": \"set.trelm\""), std::string::npos) << c.name;
        }
    }

    // A writer made and destroyed inside a destructor that runs while an exception unwinds the stack:
    // the exception is not on its way out of that writer's scope, so the set is written, with or
    // without finish, to the golden text.
    for (const bool finish : {true, false}) {
        const std::filesystem::path folder = dir / (finish ? "unwinding_finish" : "unwinding");
        std::filesystem::create_directory(folder);
        testing::internal::CaptureStderr();
        try {
            const WriterInADestructor writer{(folder / "set.trelx").string(), finish};
            throw std::runtime_error("unwinding");
        } catch (const std::runtime_error&) {
        }
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "") << finish;
        EXPECT_EQ(read_text(folder / "set.trelx"), golden) << "finish " << finish;
    }
}

TEST_F(MetaFile, DestructorThatCannotWriteSaysSoAndLeavesNoMetaFile) {
    // Destroyed after its steps without finish, with a companion that is not complete (a data writer
    // handed out, never finalised) or a directory in the meta file's place: the cause goes to
    // standard error, and no meta file (nor a temporary one) is left, not even the one an earlier step
    // wrote.
    struct Case {
        const char* name;
        bool unfinishedData;
        const char* cause;
    };
    const Case cases[] = {
        {"a data file never finalised", true, "Was trying to open "},
        {"a directory in the meta file's place", false, "Could not write the meta file "},
    };
    for (const Case& c : cases) {
        const std::filesystem::path folder = dir / (std::string("case") + std::to_string(&c - cases));
        std::filesystem::create_directory(folder);
        const std::string metaPath = (folder / "set.trelx").string();
        testing::internal::CaptureStderr();
        {
            MetaWriter meta(metaPath, "x");
            meta.start_new_time_step(0, 0.0);
            write_step_files(meta, "first", {});
            meta.start_new_time_step(1, 1.0); // writes the meta file of step 0
            if (c.unfinishedData) {
                meta.get_data_writer("never.treld");
            } else {
                std::filesystem::remove(metaPath);
                std::filesystem::create_directory(metaPath);
            }
        }
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(err.rfind("warning: the native file set " + metaPath + " was never finished (", 0), 0u)
            << c.name << "\n"
            << err;
        EXPECT_NE(err.find(c.cause), std::string::npos) << c.name << "\n" << err;
        EXPECT_NE(err.find("); no meta file is left for it.\n"), std::string::npos) << c.name << "\n" << err;
        EXPECT_FALSE(std::filesystem::is_regular_file(metaPath)) << c.name;
        for (const auto& entry : std::filesystem::directory_iterator(folder)) {
            EXPECT_EQ(entry.path().string().find(".tmp"), std::string::npos)
                << c.name << ": " << entry.path();
        }
    }
}

TEST_F(MetaFile, WritersReplaceLinksInsteadOfWritingThroughThem) {
    // Every file of a one-step set, and the meta file's temporary name, is a link into another folder,
    // to a file there or dangling: the set is written as where no link stood, byte for byte, and the
    // links' targets keep their bytes (a dangling link's target is not made).
    const std::filesystem::path clean = dir / "clean";
    const std::filesystem::path linked = dir / "linked";
    const std::filesystem::path elsewhere = dir / "elsewhere";
    for (const auto& folder : {clean, linked, elsewhere}) {
        std::filesystem::create_directory(folder);
    }
    const std::string temporary = "set.trelx.tmp" + std::to_string(::getpid());
    const std::vector<std::string> files = {"set.trelx", "set.trelm", "set.trelo",
                                            "set.trelg", "set.treld", temporary};
    for (std::size_t i = 0; i < files.size(); ++i) {
        if (i % 2 == 0) {
            std::ofstream(elsewhere / files[i]) << "not the writer's";
        }
        std::filesystem::create_symlink(elsewhere / files[i], linked / files[i]);
    }
    for (const auto& folder : {clean, linked}) {
        MetaWriter meta((folder / "set.trelx").string(), "PreAnalysisMeta");
        meta.start_new_time_step(0, 0.0);
        write_step_files(meta, "set", kArrays);
        meta.finish();
    }
    for (std::size_t i = 0; i < files.size(); ++i) {
        const std::string& file = files[i];
        if (file == temporary) {
            EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(linked / file))) << file;
        } else {
            EXPECT_TRUE(std::filesystem::is_regular_file(std::filesystem::symlink_status(linked / file)))
                << file;
            EXPECT_EQ(read_bytes(linked / file), read_bytes(clean / file)) << file;
        }
        if (i % 2 == 0) {
            EXPECT_EQ(read_text(elsewhere / file), "not the writer's") << file;
        } else {
            EXPECT_FALSE(std::filesystem::exists(elsewhere / file)) << file << " made through the link";
        }
    }
}

TEST_F(MetaFile, AnEmptyDirectoryAtACompanionsNameStays) {
    // What stands at a companion's name is removed only when it is a file or a link: an empty directory
    // there (which a plain removal would take away) stays, and the companion is refused like the mesh
    // file is, naming the path.
    for (const char* companion : {"set.trelm", "set.trelo", "set.treld"}) {
        SCOPED_TRACE(companion);
        const std::filesystem::path folder = dir / (std::string("d_") + companion);
        std::filesystem::create_directories(folder / companion);
        testing::internal::CaptureStderr();
        try {
            MetaWriter meta((folder / "set.trelx").string(), "PreAnalysisMeta");
            meta.start_new_time_step(0, 0.0);
            write_step_files(meta, "set", kArrays);
            meta.finish();
            ADD_FAILURE() << "the set was written over the directory";
        } catch (const MsgException& e) {
            EXPECT_EQ(e.get_code(), MsgErrorCode::ERR_COULDNT_OPEN_STREAM) << e.what();
            EXPECT_NE(std::string(e.what()).find(companion), std::string::npos) << e.what();
        }
        testing::internal::GetCapturedStderr();
        EXPECT_TRUE(std::filesystem::is_directory(folder / companion));
        EXPECT_FALSE(std::filesystem::exists(folder / "set.trelx"));
    }
}

TEST_F(MetaFile, FinishThrowsWhenTheMetaFileCannotBeWritten) {
    // finish is the one place a set is declared complete: its failures are thrown, name the file at
    // fault, and leave no meta file (nor a temporary one); the destructor then only tidies up, silently
    // while the exception is on its way. An earlier meta file does not survive a set that failed.
    struct Case {
        const char* name;
        bool directoryInPlace;    // else a meta file of an earlier run stands there
        bool unfinishedCompanion; // a data writer handed out and never finalised
        const char* text;
    };
    const Case cases[] = {
        {"a directory in its place", true, false, "Could not write the meta file "},
        {"a data file never finalised", false, true, "Was trying to open "},
    };
    for (const Case& c : cases) {
        const std::string metaPath = path(std::string("f") + std::to_string(&c - cases) + ".trelx");
        if (c.directoryInPlace) {
            std::filesystem::create_directory(metaPath);
        } else {
            std::ofstream(metaPath) << "{}";
        }
        testing::internal::CaptureStderr();
        try {
            MetaWriter meta(metaPath, "x");
            meta.start_new_time_step(0, 0.0);
            meta.get_mesh_writer("f.trelm")->write_header_info(0, 0, 3, {}, 1, {0});
            if (c.unfinishedCompanion) {
                meta.get_data_writer("never.treld");
            }
            meta.finish();
            ADD_FAILURE() << c.name << ": finish threw nothing";
        } catch (const MsgException& e) {
            EXPECT_EQ(e.get_code(), MsgErrorCode::ERR_COULDNT_OPEN_STREAM) << c.name << "\n" << e.what();
            EXPECT_NE(std::string(e.what()).find(c.text), std::string::npos) << c.name << "\n" << e.what();
        }
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "") << c.name;
        EXPECT_FALSE(std::filesystem::is_regular_file(metaPath)) << c.name;
        for (const auto& entry : std::filesystem::directory_iterator(dir)) {
            EXPECT_EQ(entry.path().string().find(".tmp"), std::string::npos)
                << c.name << ": " << entry.path();
        }
    }
    EXPECT_TRUE(std::filesystem::is_directory(path("f0.trelx")))
        << "a directory is not the writer's to remove";
}

TEST_F(MetaFile, WriterWithoutPathRefusesFiles) {
    testing::internal::CaptureStderr();
    {
        MetaWriter meta;
        meta.start_new_time_step(0, 0.0);
        expect_msg([&] { meta.get_mesh_writer("a.trelm"); }, MsgErrorCode::ERR_COULDNT_OPEN_STREAM);
        expect_msg([&] { meta.write_meta_file(); }, MsgErrorCode::ERR_COULDNT_OPEN_STREAM);
    }
    EXPECT_NE(testing::internal::GetCapturedStderr().find("was never finished"), std::string::npos);
}

TEST_F(MetaFile, ReaderInheritanceAndTolerance) {
    const struct {
        const char* name;
        const char* steps;
        std::vector<std::string> meshes;
        std::vector<std::vector<std::string>> groups;
    } cases[] = {
        {"mesh and groups inherited",
         R"([{"id":0,"time":0,"mesh":"m","groups":["g"]},{"id":1,"time":1}])",
         {"m", "m"},
         {{"g"}, {"g"}}},
        {"inherited along three steps",
         R"([{"id":0,"time":0,"mesh":"m"},{"id":1,"time":1},{"id":2,"time":2}])",
         {"m", "m", "m"},
         {{}, {}, {}}},
        {"empty groups stop inheritance",
         R"([{"id":0,"time":0,"mesh":"m","groups":["g"]},{"id":1,"time":1,"groups":[]}])",
         {"m", "m"},
         {{"g"}, {}}},
    };
    for (const auto& c : cases) {
        write_bytes(path("m.trelx"), [&] {
            const std::string text = std::string(R"({"analysis":{"name":"a","timesteps":)") + c.steps + "}}";
            return Bytes(text.begin(), text.end());
        }());
        MetaReader reader;
        reader.read_meta_file(path("m.trelx"));
        const auto ids = reader.get_step_ids();
        ASSERT_EQ(ids.size(), c.meshes.size()) << c.name;
        for (std::size_t i = 0; i < ids.size(); ++i) {
            EXPECT_EQ(reader.get_group_files(ids[i]), c.groups[i]) << c.name;
        }
    }
    // "time" given as an integer reads as a double; a repeated id lists twice and the later step wins.
    const std::string text =
        R"({"analysis":{"name":"a","timesteps":[{"id":4,"time":1,"mesh":"x"},{"id":4,"time":2,"mesh":"y","data":{"file":"d","arrays":[{"type":"Bogus","name":"n"}]}}]}})";
    write_bytes(path("m.trelx"), Bytes(text.begin(), text.end()));
    MetaReader reader;
    reader.read_meta_file(path("m.trelx"));
    EXPECT_EQ(reader.get_step_ids(), (std::vector<int>{4, 4}));
    EXPECT_EQ(reader.get_step_times(), (std::vector<double>{1.0, 2.0}));
    EXPECT_EQ(reader.get_common_data_outputs(),
              (std::set<std::pair<DataType, std::string>>{{static_cast<DataType>(0), "n"}}));
    expect_msg([&] { reader.get_mesh_reader(4); }, MsgErrorCode::ERR_COULDNT_OPEN_STREAM, "y does not exist");
}

// The steps as read, for checking the file names each step ended up with.
class StepListReader : public MetaReader {
public:
    const std::vector<TimeStepMeta>& all_steps() const { return steps; }
};

TEST_F(MetaFile, ReaderAcceptsEmptyFileNamesAsStepsWithoutThatFile) {
    // Each case: the steps, then per step the mesh, orientation and data file names read. A step with
    // an empty name has no such file: its reader getter hands out an empty pointer and opens nothing.
    const struct {
        const char* name;
        const char* steps;
        std::vector<std::array<std::string, 3>> files; // mesh, orientation, data per step
    } cases[] = {
        {"empty mesh name", R"([{"id":0,"time":0.5,"mesh":""}])", {{"", "", ""}}},
        {"empty mesh name in a later step",
         R"([{"id":0,"time":0,"mesh":"m"},{"id":1,"time":1,"mesh":""}])",
         {{"m", "", ""}, {"", "", ""}}},
        {"empty mesh name, then a mesh again",
         R"([{"id":0,"time":0,"mesh":""},{"id":1,"time":1,"mesh":"m"},{"id":2,"time":2}])",
         {{"", "", ""}, {"m", "", ""}, {"m", "", ""}}},
        {"empty mesh name keeps its orientation and data",
         R"([{"id":0,"time":0,"mesh":"","orientation":"o","data":{"file":"d","arrays":[]}}])",
         {{"", "o", "d"}}},
        {"empty orientation name",
         R"([{"id":0,"time":0,"mesh":"m","orientation":"o"},{"id":1,"time":1,"orientation":""},)"
         R"({"id":2,"time":2}])",
         {{"m", "o", ""}, {"m", "", ""}, {"m", "", ""}}},
        {"empty data file name",
         R"([{"id":0,"time":0,"mesh":"m","data":{"file":"","arrays":[]}}])",
         {{"m", "", ""}}},
    };
    for (const auto& c : cases) {
        const std::string text = std::string(R"({"analysis":{"name":"a","timesteps":)") + c.steps + "}}";
        write_bytes(path("empty.trelx"), Bytes(text.begin(), text.end()));
        StepListReader reader;
        ASSERT_NO_THROW(reader.read_meta_file(path("empty.trelx"))) << c.name;
        ASSERT_EQ(reader.all_steps().size(), c.files.size()) << c.name;
        for (std::size_t i = 0; i < c.files.size(); ++i) {
            const TimeStepMeta& step = reader.all_steps()[i];
            EXPECT_EQ(step.meshFile, c.files[i][0]) << c.name << ", step " << i;
            EXPECT_EQ(step.orientFile, c.files[i][1]) << c.name << ", step " << i;
            EXPECT_EQ(step.dataFile, c.files[i][2]) << c.name << ", step " << i;
            // None of the named files exists: a named one fails to open, an empty name opens nothing.
            const auto hands_out_none = [&](const char* what, const std::string& file, const auto& get) {
                if (file.empty()) {
                    EXPECT_FALSE(get(step.id)) << c.name << ", step " << i << ": " << what;
                } else {
                    expect_msg([&] { get(step.id); }, MsgErrorCode::ERR_COULDNT_OPEN_STREAM, c.name);
                }
            };
            hands_out_none("mesh", step.meshFile, [&](int id) { return bool(reader.get_mesh_reader(id)); });
            hands_out_none("orientation", step.orientFile,
                           [&](int id) { return bool(reader.get_orient_reader(id)); });
            hands_out_none("data", step.dataFile, [&](int id) { return bool(reader.get_data_reader(id)); });
        }
    }
}

// {"a":{"a": ... {"a":0} ... }} with depth objects.
std::string nested_objects(int depth) {
    std::string text;
    for (int i = 0; i < depth; ++i) {
        text += "{\"a\":";
    }
    return text + "0" + std::string(static_cast<std::size_t>(depth), '}');
}

TEST_F(MetaFile, ReaderAcceptsTheNestingItNeedsAndBracketsInStrings) {
    // 32 levels pass; brackets and escaped quotes inside strings do not count as nesting.
    const std::string text =
        R"({"analysis":{"name":"[[[{{{\"[[","timesteps":[{"id":0,"time":0,"mesh":"m.trelm",)"
        R"("x":)" +
        std::string(28, '[') + std::string(28, ']') + "}]}}";
    write_bytes(path("deep.trelx"), Bytes(text.begin(), text.end()));
    MetaReader reader;
    reader.read_meta_file(path("deep.trelx"));
    EXPECT_EQ(reader.get_analysis_name(), "[[[{{{\"[[");
    EXPECT_EQ(reader.get_step_ids(), std::vector<int>{0});
}

TEST_F(MetaFile, ReaderRefusesBadDocuments) {
    constexpr auto INVALID = MsgErrorCode::ERR_META_INVALID;
    constexpr auto STEP = MsgErrorCode::ERR_META_INVALID_TIMESTEP;
    auto doc = [](const std::string& steps) {
        return R"({"analysis":{"name":"a","timesteps":)" + steps + "}}";
    };
    const struct {
        const char* name;
        std::string text;
        MsgErrorCode code;
    } cases[] = {
        {"not JSON", "{", INVALID},
        {"empty file", "", INVALID},
        {"byte-order mark", "\xEF\xBB\xBF" + doc("[]"), INVALID},
        {"no analysis", R"({"analyses":{}})", INVALID},
        {"top level is an array", "[1]", INVALID},
        {"analysis is a string", R"({"analysis":"x"})", INVALID},
        {"no name", R"({"analysis":{"timesteps":[]}})", INVALID},
        {"name is a number", R"({"analysis":{"name":1,"timesteps":[]}})", INVALID},
        {"no timesteps", R"({"analysis":{"name":"a"}})", INVALID},
        {"timesteps is an object", R"({"analysis":{"name":"a","timesteps":{}}})", INVALID},
        {"step is a number", doc("[1]"), STEP},
        {"no id", doc(R"([{"time":0,"mesh":"m"}])"), STEP},
        {"no time", doc(R"([{"id":0,"mesh":"m"}])"), STEP},
        {"id is a string", doc(R"([{"id":"0","time":0,"mesh":"m"}])"), STEP},
        {"id is fractional", doc(R"([{"id":1.5,"time":0,"mesh":"m"}])"), STEP},
        {"id beyond int32", doc(R"([{"id":4294967296,"time":0,"mesh":"m"}])"), STEP},
        {"id below int32", doc(R"([{"id":-2147483649,"time":0,"mesh":"m"}])"), STEP},
        {"time is a string", doc(R"([{"id":0,"time":"0","mesh":"m"}])"), STEP},
        {"time is null", doc(R"([{"id":0,"time":null,"mesh":"m"}])"), STEP},
        {"first step without mesh", doc(R"([{"id":0,"time":0}])"), STEP},
        // An empty mesh name is a step without a mesh file, which the next step cannot take over.
        {"empty mesh then none", doc(R"([{"id":0,"time":0,"mesh":""},{"id":1,"time":1}])"), STEP},
        {"empty mesh inherited by none",
         doc(R"([{"id":0,"time":0,"mesh":"m"},{"id":1,"time":1,"mesh":""},{"id":2,"time":2}])"), STEP},
        {"mesh is a number", doc(R"([{"id":0,"time":0,"mesh":3}])"), STEP},
        {"orientation is an array", doc(R"([{"id":0,"time":0,"mesh":"m","orientation":[]}])"), STEP},
        {"data is a string", doc(R"([{"id":0,"time":0,"mesh":"m","data":"d"}])"), STEP},
        {"data without file", doc(R"([{"id":0,"time":0,"mesh":"m","data":{"arrays":[]}}])"), STEP},
        {"data without arrays", doc(R"([{"id":0,"time":0,"mesh":"m","data":{"file":"d"}}])"), STEP},
        {"file is a number", doc(R"([{"id":0,"time":0,"mesh":"m","data":{"file":1,"arrays":[]}}])"), STEP},
        {"arrays is an object", doc(R"([{"id":0,"time":0,"mesh":"m","data":{"file":"d","arrays":{}}}])"),
         STEP},
        {"array entry is a string",
         doc(R"([{"id":0,"time":0,"mesh":"m","data":{"file":"d","arrays":["x"]}}])"), STEP},
        {"array without type",
         doc(R"([{"id":0,"time":0,"mesh":"m","data":{"file":"d","arrays":[{"name":"n"}]}}])"), STEP},
        {"array without name",
         doc(R"([{"id":0,"time":0,"mesh":"m","data":{"file":"d","arrays":[{"type":"Nodal"}]}}])"), STEP},
        {"type is a number",
         doc(R"([{"id":0,"time":0,"mesh":"m","data":{"file":"d","arrays":[{"type":1,"name":"n"}]}}])"), STEP},
        {"groups is a string", doc(R"([{"id":0,"time":0,"mesh":"m","groups":"g"}])"), STEP},
        {"group entry is a number", doc(R"([{"id":0,"time":0,"mesh":"m","groups":["g",2]}])"), STEP},
        // Deep nesting (200 KB of it) is refused, never a stack overflow, wherever it stands.
        {"100000 nested arrays", std::string(100000, '[') + std::string(100000, ']'), INVALID},
        {"200000 open arrays", std::string(200000, '['), INVALID},
        {"nested objects", nested_objects(20000), INVALID},
        {"deep array in an unused member",
         R"({"analysis":{"name":"a","timesteps":[],"extra":)" + std::string(100000, '[') +
             std::string(100000, ']') + "}}",
         INVALID},
        {"deep array as a step", doc("[" + std::string(100000, '[') + std::string(100000, ']') + "]"),
         INVALID},
        {"33 levels",
         R"({"analysis":{"name":"a","timesteps":[],"x":)" + std::string(31, '[') + std::string(31, ']') +
             "}}",
         INVALID},
    };
    for (const auto& c : cases) {
        write_bytes(path("bad.trelx"), Bytes(c.text.begin(), c.text.end()));
        MetaReader reader;
        expect_msg([&] { reader.read_meta_file(path("bad.trelx")); }, c.code, c.name);
    }
    MetaReader reader;
    expect_msg([&] { reader.read_meta_file(path("missing.trelx")); }, MsgErrorCode::ERR_COULDNT_OPEN_STREAM);
}

TEST_F(MetaFile, DataReaderRefusesArraysThatDisagreeWithTheDataFile) {
    // The set's data file holds ("volume fraction", Element) and ("strain \"xy\"", NodalByElement); the
    // meta file's "arrays" is replaced by each list below. Reading the meta file passes (it opens no
    // companion); handing out the data reader refuses every list but the file's own.
    {
        MetaWriter meta(path("set.trelx"), "PreAnalysisMeta");
        meta.start_new_time_step(0, 0.0);
        write_step_files(meta, "set", kArrays);
        meta.finish();
    }
    const std::string written = read_text(path("set.trelx"));
    const std::string arraysKey = "\"arrays\": ";
    const std::size_t from = written.find(arraysKey) + arraysKey.size();
    const std::size_t to = written.find(']', from) + 1;
    const std::string element = R"({"type": "Element", "name": "volume fraction"})";
    const std::string byElement = R"({"type": "NodalByElement", "name": "strain \"xy\""})";
    const struct {
        const char* name;
        std::string arrays;
        const char* difference; // empty: accepted
    } cases[] = {
        {"the file's own list", "[" + element + ", " + byElement + "]", ""},
        {"one array fewer", "[" + element + "]", "lists 1 arrays, the file holds 2"},
        {"one array more", "[" + element + ", " + byElement + ", " + element + "]",
         "lists 3 arrays, the file holds 2"},
        {"no arrays", "[]", "lists 0 arrays, the file holds 2"},
        {"another type", "[" + element + R"(, {"type": "QuadPoint", "name": "strain \"xy\""}])",
         R"(lists array 1 QuadPoint "strain "xy"", the file holds array 1 NodalByElement "strain "xy"")"},
        {"a type the library does not know",
         R"([{"type": "Cell", "name": "volume fraction"}, )" + byElement + "]",
         R"(lists array 0 0 "volume fraction", the file holds array 0 Element "volume fraction")"},
        {"another name", R"([{"type": "Element", "name": "volume"}, )" + byElement + "]",
         R"(lists array 0 Element "volume", the file holds array 0 Element "volume fraction")"},
        {"the order swapped", "[" + byElement + ", " + element + "]",
         R"(lists array 0 NodalByElement "strain "xy"", the file holds array 0 Element "volume fraction")"},
    };
    for (const auto& c : cases) {
        const std::string text = written.substr(0, from) + c.arrays + written.substr(to);
        write_bytes(path("set.trelx"), Bytes(text.begin(), text.end()));
        MetaReader reader;
        reader.read_meta_file(path("set.trelx"));
        if (*c.difference == '\0') {
            EXPECT_TRUE(reader.get_data_reader(0)) << c.name;
            continue;
        }
        const MsgException e =
            expect_msg([&] { reader.get_data_reader(0); }, MsgErrorCode::ERR_META_INVALID_TIMESTEP, c.name);
        const std::string expected = path("set.trelx") +
                                     ": the time step with id 0: \"arrays\" disagrees with the data file " +
                                     path("set.treld") + ": it " + c.difference + ".";
        EXPECT_NE(std::string(e.what()).find(expected), std::string::npos) << c.name << "\n" << e.what();
    }
}

TEST_F(MetaFile, TruncatedGoldenTextIsRefused) {
    const std::string golden = read_text(OrvikTest::test_data_dir() + "/trel/one_step_set.trelx");
    for (std::size_t length = 0; length < golden.size(); ++length) {
        write_bytes(path("t.trelx"), Bytes(golden.begin(), golden.begin() + static_cast<long>(length)));
        MetaReader reader;
        try {
            reader.read_meta_file(path("t.trelx"));
            ADD_FAILURE() << "truncated to " << length << " bytes was accepted";
        } catch (const MsgException& e) {
            EXPECT_TRUE(e.get_code() == MsgErrorCode::ERR_META_INVALID ||
                        e.get_code() == MsgErrorCode::ERR_META_INVALID_TIMESTEP)
                << length;
        }
    }
}
