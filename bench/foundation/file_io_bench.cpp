// The atomic save of an ordinary drawing: 64 KiB over an existing file, in the system's temporary
// folder (TMPDIR; a tmpfs there leaves out the disk and shows what the save itself costs), over an
// existing file through a link, and over a file shared with one more user by its access control
// list.

#include <benchmark/benchmark.h>

#include <sys/stat.h>
#include <sys/xattr.h>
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

void BM_SaveOverAFileSharedByItsList(benchmark::State& state) {
    const SaveFolder folder;
    const std::string path = (folder.root / "drawing.dmr").string();
    const std::vector<uint8_t> bytes(static_cast<size_t>(state.range(0)), 0x5A);
    // "u::rw-,u:4343:rw-,g::---,m::rw-,o::---" as the system stores it.
    const uint8_t list[] = {2,    0, 0, 0,                           // version
                            0x01, 0, 6, 0, 0xFF, 0xFF, 0xFF, 0xFF,   // owner
                            0x02, 0, 6, 0, 0xF7, 0x10, 0,    0,      // user 4343
                            0x04, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF,   // owning group
                            0x10, 0, 6, 0, 0xFF, 0xFF, 0xFF, 0xFF,   // mask
                            0x20, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF};  // others
    if (!write_file_atomically(path, bytes) || ::chmod(path.c_str(), 0600) != 0 ||
        ::setxattr(path.c_str(), "system.posix_acl_access", list, sizeof list, 0) != 0) {
        state.SkipWithError("no access control lists here");
    }
    for (auto _ : state) {
        if (!write_file_atomically(path, bytes)) state.SkipWithError("save failed");
    }
    state.SetBytesProcessed(state.iterations() * state.range(0));
}

BENCHMARK(BM_SaveOverExistingFile)->Arg(64 << 10)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SaveThroughALink)->Arg(64 << 10)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SaveOverAFileSharedByItsList)->Arg(64 << 10)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace tarnwick
