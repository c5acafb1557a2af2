// The atomic save of an ordinary drawing: 64 KiB over an existing file, in the system's temporary
// folder (TMPDIR; a tmpfs there leaves out the disk and shows what the save itself costs), and
// over an existing file through a link.

#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "foundation/file_io.h"

namespace tarnwick {
namespace {

namespace fs = std::filesystem;

// A folder of its own, removed at the end of the benchmark.
class SaveFolder {
public:
    SaveFolder() {
        root = fs::temp_directory_path() / ("drawmere-save-bench-" + std::to_string(::getpid()));
        fs::create_directories(root);
    }
    ~SaveFolder() {
        std::error_code ec;
        fs::remove_all(root, ec);
    }
    fs::path root;
};

void BM_SaveOverExistingFile(benchmark::State& state) {
    const SaveFolder folder;
    const std::string path = (folder.root / "drawing.dmr").string();
    const std::vector<uint8_t> bytes(static_cast<size_t>(state.range(0)), 0x5A);
    if (!write_file_atomically(path, bytes)) state.SkipWithError("first save failed");
    for (auto _ : state) {
        if (!write_file_atomically(path, bytes)) state.SkipWithError("save failed");
    }
    state.SetBytesProcessed(state.iterations() * state.range(0));
}

void BM_SaveThroughALink(benchmark::State& state) {
    const SaveFolder folder;
    const std::string path = (folder.root / "drawing.dmr").string();
    const std::string link = (folder.root / "link.dmr").string();
    const std::vector<uint8_t> bytes(static_cast<size_t>(state.range(0)), 0x5A);
    std::error_code ec;
    fs::create_symlink("drawing.dmr", link, ec);
    if (ec || !write_file_atomically(path, bytes)) state.SkipWithError("setup failed");
    for (auto _ : state) {
        if (!write_file_atomically(link, bytes)) state.SkipWithError("save failed");
    }
    state.SetBytesProcessed(state.iterations() * state.range(0));
}

BENCHMARK(BM_SaveOverExistingFile)->Arg(64 << 10)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SaveThroughALink)->Arg(64 << 10)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace tarnwick
