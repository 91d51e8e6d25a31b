// The multi-process finalisations of DataWriter, run under mpirun with any number of processes:
//  - both modes write, with one part per rank (non-contiguous part ids, a different block size on every
//    rank), a file byte for byte equal to the single-process finalisation of the same buffers, and the
//    file reads back;
//  - a buffer left empty on one rank, and a part count other than the number of processes, raise the
//    expected MsgException on every rank, and no rank is left waiting.
// Usage: mpirun -np N datawriter_mpi <scratch directory>. Exit status 0 when every check passed.
#include <mpi.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <iterator>
#include <string>
#include <vector>

#include "trel/source/treldatareader.h"
#include "trel/source/treldatawriter.h"

using namespace TRELNativeInterface;

namespace {

// Every rank is its own process with its own copy of these three. The two counters therefore hold
// one rank's results until main sums them with MPI_Reduce.
int g_rank = 0;
int g_failures = 0;
int g_checks = 0;

// A failed check is counted and printed, but it neither throws nor exits. The rank goes on to the
// barriers that follow, where the other ranks would otherwise wait for it.
void check(bool ok, const std::string& what) {
    ++g_checks;
    if (!ok) {
        ++g_failures;
        std::cerr << "rank " << g_rank << ": FAILED: " << what << std::endl;
    }
}

std::vector<DataMetaData> descriptors() {
    // The ids 4, 1, 9 and 2 are repeated as literals in fill_part and in main's read-back, and the
    // component counts 2, 3, 4 and 1 match the tuple widths built there. Change them together.
    return {DataMetaData(4, DataType::Nodal, 2, "displacement", {"u", "v"}),
            DataMetaData(1, DataType::QuadPoint, 3, "stress", {"s11", "s22", "s12"}),
            DataMetaData(9, DataType::Orientation, 4, "Quaterions", {"b0", "b1", "b2", "b3"}),
            DataMetaData(2, DataType::Element, 1, "domain", {"d"})};
}

std::vector<int> part_ids(int count) {
    std::vector<int> ids;
    for (int i = 0; i < count; ++i) {
        // A longer list begins with the same ids as a shorter one, so with part_ids(size + 1) each
        // rank keeps its usual part id and the extra part comes last.
        ids.push_back(3 + i * i * 5); // 3, 8, 23, 48, ...
    }
    return ids;
}

// Fills the buffers of one part; the sizes grow with the part index. skipArray leaves that array empty.
void fill_part(DataWriter& writer, int partIndex, int partId, int skipArray = -1) {
    // Part 0 gets 5 entries, part 1 gets 18, part 2 gets 31. main repeats this formula when it
    // checks the last part's tuple count.
    const int n = 5 + 13 * partIndex;
    std::vector<std::vector<double>> nodal, element;
    std::vector<std::vector<std::vector<double>>> stress;
    std::vector<std::vector<std::array<double, 4>>> orientation;
    for (int i = 0; i < n; ++i) {
        nodal.push_back({i / 3.0, partId / 7.0});
        element.push_back({static_cast<double>(partIndex)});
        // Entry i holds i % 4 rows, so every fourth entry, starting with the first, is empty. The
        // 5 entries of part 0 hold 0, 1, 2, 3 and 0 rows.
        stress.emplace_back(static_cast<std::size_t>(i % 4),
                            std::vector<double>{1.0 / (i + 1), -2.0, 0.1 * partId});
        orientation.emplace_back(static_cast<std::size_t>(i % 2 + 1),
                                 std::array<double, 4>{1.0, 0.0, i / 9.0, 0.0});
    }
    // Only 0 (nodal) and 1 (stress) leave something out; with any other value, such as the default
    // -1, all four arrays are written.
    if (skipArray != 0) {
        writer.write_part_unique_data(partId, 4, nodal);
    }
    if (skipArray != 1) {
        writer.write_part_by_elem_data(partId, 1, stress);
    }
    writer.write_part_orientation_data(partId, 9, orientation);
    writer.write_part_unique_data(partId, 2, element);
}

std::vector<char> read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<char>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

using Finalize = std::function<void(DataWriter&)>;

// Every rank runs a finalisation that must fail; each must see a MsgException with the expected code.
void expect_failure_everywhere(const std::string& label, const std::string& file,
                               const std::vector<int>& parts, int skipOnLastRank, const Finalize& finalize,
                               MsgErrorCode expected) {
    int size = 0;
    MPI_Comm_size(MPI_COMM_WORLD, &size);
    // Stays 0 when the finalisation returns without throwing, so a missing exception is reported
    // as "got code 0".
    int code = 0;
    {
        // The block destroys the writer on every rank before the result is checked and the barrier
        // is entered.
        DataWriter writer(file);
        writer.start_buffered_data(parts, descriptors());
        // With one part more than processes, nobody fills the last one: two processes fill parts 3
        // and 8, and 23 stays empty.
        if (g_rank < static_cast<int>(parts.size())) {
            // Only the last rank skips an array. The others have complete buffers and must still
            // see the exception.
            fill_part(writer, g_rank, parts[static_cast<std::size_t>(g_rank)],
                      g_rank == size - 1 ? skipOnLastRank : -1);
        }
        try {
            finalize(writer);
        } catch (const MsgException& e) {
            code = static_cast<int>(e.get_code());
        }
    }
    check(code == static_cast<int>(expected), label + ": expected " +
                                                  std::string(msg_error_code_name(expected)) + ", got code " +
                                                  std::to_string(code));
    MPI_Barrier(MPI_COMM_WORLD);
}

} // namespace

int main(int argc, char** argv) {
    MPI_Init(&argc, &argv);
    int size = 0;
    MPI_Comm_rank(MPI_COMM_WORLD, &g_rank);
    MPI_Comm_size(MPI_COMM_WORLD, &size);
    const std::string dir = argc > 1 ? argv[1] : "trel_mpi_scratch";
    // One rank alone clears the directory, deleting whatever it held. The barrier below keeps the
    // others from creating files there before that is done.
    if (g_rank == 0) {
        std::filesystem::remove_all(dir);
        std::filesystem::create_directories(dir);
    }
    MPI_Barrier(MPI_COMM_WORLD);

    const auto parts = part_ids(size);
    const std::string reference = dir + "/reference.treld";
    if (g_rank == 0) {
        DataWriter writer(reference);
        writer.start_buffered_data(parts, descriptors());
        // The reference is filled from the last part to the first, by one process. Only rank 0
        // reads this file later, so no barrier is needed after it.
        for (int i = size - 1; i >= 0; --i) {
            fill_part(writer, i, parts[static_cast<std::size_t>(i)]);
        }
        writer.finalize_streams();
    }

    const std::vector<std::pair<std::string, Finalize>> modes = {
        {"position passing", [](DataWriter& w) { w.finalize_streams(MPI_COMM_WORLD, false); }},
        {"placeholders", [](DataWriter& w) { w.finalize_streams_improved(MPI_COMM_WORLD, false); }},
    };
    for (std::size_t m = 0; m < modes.size(); ++m) {
        const std::string file = dir + "/mode" + std::to_string(m) + ".treld";
        // An exception becomes a failed check, so this rank still reaches the barrier below.
        try {
            DataWriter writer(file);
            writer.start_buffered_data(parts, descriptors());
            fill_part(writer, g_rank, parts[static_cast<std::size_t>(g_rank)]);
            modes[m].second(writer);
        } catch (const std::exception& e) {
            check(false, modes[m].first + ": " + e.what());
        }
        // Rank 0 may read the file only once every rank has finalised and destroyed its writer.
        MPI_Barrier(MPI_COMM_WORLD);
        if (g_rank == 0) {
            check(read_file(file) == read_file(reference),
                  modes[m].first + ": file differs from the reference");
            DataReader reader;
            reader.open(file);
            check(reader.get_part_ids() == parts, modes[m].first + ": part ids");
            std::vector<std::vector<double>> tuples;
            // The last part was written by the last rank. With four processes it is part 48 and
            // must hold 5 + 13 * 3 = 44 tuples.
            reader.read_part_unique_data(parts.back(), 4, tuples);
            check(tuples.size() == static_cast<std::size_t>(5 + 13 * (size - 1)),
                  modes[m].first + ": last part");
        }
        MPI_Barrier(MPI_COMM_WORLD);
    }

    for (std::size_t m = 0; m < modes.size(); ++m) {
        // The 1 makes the last rank leave out its stress array.
        expect_failure_everywhere(modes[m].first + ", empty buffer on the last rank",
                                  dir + "/empty" + std::to_string(m) + ".treld", parts, 1, modes[m].second,
                                  MsgErrorCode::ERR_PART_WAS_NOT_WRITTEN);
        expect_failure_everywhere(modes[m].first + ", one part more than processes",
                                  dir + "/extra" + std::to_string(m) + ".treld", part_ids(size + 1), -1,
                                  modes[m].second, MsgErrorCode::ERR_PARAMETER_WRONG_SIZE);
    }

    int totals[2] = {g_checks, g_failures};
    int sums[2] = {0, 0};
    MPI_Reduce(totals, sums, 2, MPI_INT, MPI_SUM, 0, MPI_COMM_WORLD);
    if (g_rank == 0) {
        std::cout << "datawriter_mpi (" << size << " processes): " << (sums[0] - sums[1]) << " passed, "
                  << sums[1] << " failed" << std::endl;
        // After a failed check the files stay in the directory.
        if (sums[1] == 0) {
            std::filesystem::remove_all(dir);
        }
    }
    // MPI_Reduce fills sums on rank 0 only; elsewhere it is still zero and status would claim
    // success. The broadcast gives every process rank 0's exit status.
    const int status = sums[1] == 0 ? 0 : 1;
    int globalStatus = status;
    MPI_Bcast(&globalStatus, 1, MPI_INT, 0, MPI_COMM_WORLD);
    MPI_Finalize();
    return globalStatus;
}
