// Replays every committed fuzz corpus file through its target's function, the same code the
// fuzz build runs under libFuzzer. A sanitizer report or a failed oracle aborts the test; an
// allocation above the fuzz runs' malloc limit fails it, since it means a count read from the
// input sized memory before it was checked.

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <ostream>
#include <set>
#include <string>
#include <vector>

#include "fuzz/fuzz_targets.h"
#include "support/allocation_probe.h"

#if defined(__SANITIZE_ADDRESS__) && __has_include(<sanitizer/common_interface_defs.h>)
#include <sanitizer/common_interface_defs.h>
#define DRAWMERE_HAVE_SANITIZER_DEATH_CALLBACK 1
#else
#define DRAWMERE_HAVE_SANITIZER_DEATH_CALLBACK 0
#endif

namespace drawmere_fuzz {

// Test names and failure messages show the target by its name.
void PrintTo(const FuzzTarget& target, std::ostream* out) {
    *out << target.name;
}

}  // namespace drawmere_fuzz

namespace {

namespace fs = std::filesystem;

// Seeds and reproducers stay small so that the replay stays fast.
constexpr uintmax_t max_corpus_file_bytes = 64 * 1024;
// The -malloc_limit_mb of the fuzz runs.
constexpr size_t max_single_allocation = size_t{64} << 20;

fs::path corpus_root() {
    // The test data folder is tests/fuzz/data; the corpora live beside the test folders.
    return fs::path(DRAWMERE_TEST_DATA_DIR).parent_path().parent_path() / "fuzz_corpus";
}

// The corpus files of one target in name order.
std::vector<fs::path> corpus_files(const std::string& target) {
    std::vector<fs::path> files;
    std::error_code error;
    for (const fs::directory_entry& entry : fs::directory_iterator(corpus_root() / target, error)) {
        if (entry.is_regular_file()) files.push_back(entry.path());
    }
    std::sort(files.begin(), files.end());
    return files;
}

std::vector<uint8_t> read_bytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

// The file being replayed, named on the way out when a sanitizer or an oracle ends the process,
// whose own report cannot know which corpus file it came from.
char g_current_input[4096] = "";

void name_current_input() {
    if (g_current_input[0] == 0) return;
    constexpr char prefix[] = "while replaying ";
    [[maybe_unused]] ssize_t written = ::write(2, prefix, sizeof(prefix) - 1);
    written = ::write(2, g_current_input, std::strlen(g_current_input));
    written = ::write(2, "\n", 1);
}

extern "C" void on_abort(int) {
    name_current_input();
    std::signal(SIGABRT, SIG_DFL);
    std::raise(SIGABRT);
}

class CorpusReplayTest : public ::testing::TestWithParam<drawmere_fuzz::FuzzTarget> {
protected:
    static void SetUpTestSuite() {
        std::signal(SIGABRT, on_abort);
#if DRAWMERE_HAVE_SANITIZER_DEATH_CALLBACK
        __sanitizer_set_death_callback(name_current_input);
#endif
    }
};

// One test per target, replaying whatever files its folder holds when the test runs.
TEST_P(CorpusReplayTest, EveryFileRunsCleanly) {
    const drawmere_fuzz::FuzzTarget& target = GetParam();
    for (const fs::path& path : corpus_files(target.name)) {
        SCOPED_TRACE(path.string());
        ASSERT_LE(fs::file_size(path), max_corpus_file_bytes);
        const std::vector<uint8_t> bytes = read_bytes(path);
        std::snprintf(g_current_input, sizeof(g_current_input), "%s", path.c_str());

        size_t largest = 0;
        {
            const tarnwick::testing_support::AllocationProbe probe;
            // A null pointer for an empty input, as libFuzzer may pass.
            EXPECT_EQ(target.run(bytes.empty() ? nullptr : bytes.data(), bytes.size()), 0);
            largest = probe.largest();
        }
        g_current_input[0] = 0;
        EXPECT_LE(largest, max_single_allocation) << "from " << bytes.size() << " bytes";
    }
}

INSTANTIATE_TEST_SUITE_P(Corpus, CorpusReplayTest,
                         ::testing::ValuesIn(drawmere_fuzz::fuzz_targets().begin(),
                                             drawmere_fuzz::fuzz_targets().end()),
                         [](const ::testing::TestParamInfo<drawmere_fuzz::FuzzTarget>& info) {
                             return std::string(info.param.name);
                         });

// Every target has seeds, and every corpus folder belongs to a target, so that a renamed target
// cannot leave its corpus unreplayed.
TEST(CorpusLayoutTest, EveryTargetHasItsCorpus) {
    std::set<std::string> names;
    for (const drawmere_fuzz::FuzzTarget& target : drawmere_fuzz::fuzz_targets()) {
        names.insert(target.name);
        const fs::path folder = corpus_root() / target.name;
        ASSERT_TRUE(fs::is_directory(folder)) << folder;
        EXPECT_FALSE(fs::is_empty(folder)) << folder;
    }
    for (const fs::directory_entry& entry : fs::directory_iterator(corpus_root())) {
        EXPECT_TRUE(entry.is_directory() && names.count(entry.path().filename().string()) == 1)
            << entry.path() << " is not the corpus of a fuzz target";
    }
}

}  // namespace
