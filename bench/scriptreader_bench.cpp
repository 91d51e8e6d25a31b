// The script reader on the inputs that cost it most: definitions that double their text on every line
// (about 400 bytes of them, which must end with the expansion limit, not after minutes), read in the
// order that replaces them inside each other as they are defined and in the order that leaves all the
// doubling to the line that uses them, a 100 KB line of one defined word repeated, a line of 1 MiB
// without definitions, and lines of about 800 KB that glue words ("a + a + ... + a"), hold many
// expressions ("<? 1 ?> <? 1 ?> ...") or many transport options ("opensocket type t type t ..."; the
// options are read before anything connects, and a port of 0 is refused). Each iteration reads the
// whole script from a file through a new reader.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "common/utility/orvikexception.h"
#include "common/utility/scriptreader/scriptreader.h"

namespace {

// "#define D0 x x", then "#define Dk D(k-1) D(k-1)" up to `levels`, then a line using the last one.
std::string doubling_defines(int levels) {
    std::string text = "#define D0 x x\n";
    for (int k = 1; k <= levels; ++k) {
        text += "#define D" + std::to_string(k) + " D" + std::to_string(k - 1) + " D" +
                std::to_string(k - 1) + "\n";
    }
    return text + "D" + std::to_string(levels) + "\n";
}

// The same definitions in the opposite order, so that none is replaced inside another when it is
// read: the whole doubling happens on the line that uses the last one.
std::string doubling_defines_used_late(int levels) {
    std::string text;
    for (int k = levels; k >= 1; --k) {
        text += "#define D" + std::to_string(k) + " D" + std::to_string(k - 1) + " D" +
                std::to_string(k - 1) + "\n";
    }
    return text + "#define D0 x x\nD" + std::to_string(levels) + "\n";
}

// A definition and one line of `bytes` bytes that repeats its name.
std::string one_word_line(std::size_t bytes) {
    std::string text = "#define W replaced\n";
    while (text.size() < bytes + 20) {
        text += "W ";
    }
    return text + "\n";
}

// One line of about `bytes` bytes repeating `piece`, after an optional first part.
std::string repeated_line(const std::string& head, const std::string& piece, std::size_t bytes) {
    std::string text = head;
    while (text.size() < bytes) {
        text += piece;
    }
    return text + "a\n";
}

// Reads the script through a new reader to its end, going on after refused lines; returns the number
// of token lines and refusals.
std::size_t read_script(const std::string& path) {
    ScriptReader reader(path);
    std::vector<std::string> tokens;
    std::size_t lines = 0;
    for (;;) {
        try {
            if (!reader.get_next_tokens(tokens)) {
                return lines;
            }
        } catch (const OrvikMesh::OrvikException&) {
        }
        ++lines;
    }
}

void run_script(benchmark::State& state, const std::string& name, const std::string& text) {
    const std::filesystem::path path =
        std::filesystem::temp_directory_path() / ("orvik-script-bench-" + name);
    std::ofstream(path, std::ios::binary) << text;
    for (auto _ : state) {
        benchmark::DoNotOptimize(read_script(path.string()));
    }
    state.counters["script bytes"] = static_cast<double>(text.size());
    std::filesystem::remove(path);
}

void BM_DoublingDefines(benchmark::State& state) {
    const std::string text = doubling_defines(static_cast<int>(state.range(0)));
    run_script(state, "doubling", text);
}

void BM_DoublingDefinesUsedLate(benchmark::State& state) {
    const std::string text = doubling_defines_used_late(static_cast<int>(state.range(0)));
    run_script(state, "doubling-late", text);
}

void BM_OneDefinedWordLine(benchmark::State& state) {
    run_script(state, "oneword", one_word_line(static_cast<std::size_t>(state.range(0))));
}

void BM_MebibyteLineWithoutDefines(benchmark::State& state) {
    run_script(state, "plain", std::string(std::size_t{1} << 20, 'x') + "\n");
}

void BM_GluingLine(benchmark::State& state) {
    run_script(state, "gluing", repeated_line("", "a + ", static_cast<std::size_t>(state.range(0))));
}

void BM_ExpressionsLine(benchmark::State& state) {
    run_script(state, "expressions", repeated_line("", "<? 1 ?> ", static_cast<std::size_t>(state.range(0))));
}

void BM_SocketOptionsLine(benchmark::State& state) {
    run_script(state, "options",
               repeated_line("opensocket port 0 ", "type t ", static_cast<std::size_t>(state.range(0))));
}

} // namespace

// 21 levels are about 400 bytes; the expansion passes 1 MiB at level 19.
BENCHMARK(BM_DoublingDefines)->Arg(12)->Arg(21)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DoublingDefinesUsedLate)->Arg(12)->Arg(21)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OneDefinedWordLine)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MebibyteLineWithoutDefines)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GluingLine)->Arg(100000)->Arg(800000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ExpressionsLine)->Arg(100000)->Arg(800000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SocketOptionsLine)->Arg(100000)->Arg(800000)->Unit(benchmark::kMillisecond);
