// Listing a brush folder: a library refresh over 100 brush files beside reading the same files'
// bytes, the floor that any listing which parses every file pays.

#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "foundation/file_io.h"
#include "persist/brush_file.h"
#include "persist/brush_library.h"
#include "render/sdf_tip.h"

namespace tarnwick {
namespace {

namespace fs = std::filesystem;

// Sets the number of files made, the number of entries a refresh must find and the items counted
// per round, so these stay in step.
constexpr int kBrushes = 100;

// A folder of kBrushes brushes with 64 x 64 tips and 96 x 48 thumbnails, made once and removed at
// exit.
class BrushFolder {
public:
    // The process id in the name keeps two runs at the same time out of each other's folder. The
    // files go into the "brushes" folder below root, while the library is given root itself.
    BrushFolder() {
        root = fs::temp_directory_path() / ("drawmere-library-bench-" + std::to_string(::getpid()));
        fs::create_directories(root / "brushes");
        for (int i = 0; i < kBrushes; ++i) {
            BrushRecord r;
            std::vector<float> coverage(64 * 64);
            for (int y = 0; y < 64; ++y) {
                for (int x = 0; x < 64; ++x) {
                    // The vertical factor grows from 1.00 to 1.99, so each brush gets a flatter
                    // ellipse and a tip of its own. Coverage ends at d = 1.2: for i = 50 that is
                    // 28.8 pixels sideways but 19.2 up and down.
                    const double d = std::hypot(x - 32.0, (y - 32.0) * (1.0 + i * 0.01)) / 24.0;
                    coverage[static_cast<size_t>(y * 64 + x)] =
                        static_cast<float>(std::clamp(1.2 - d, 0.0, 1.0));
                }
            }
            build_sdf_tip(64, 64, coverage, SdfTipBuildOptions{}, &r.tip);
            r.thumbnail_width = 96;
            r.thumbnail_height = 48;
            // One flat value per thumbnail; i stays below 100 and so fits a byte.
            r.thumbnail_samples.assign(96 * 48, static_cast<uint8_t>(i));
            r.display_name = "brush " + std::to_string(i);
            std::vector<uint8_t> bytes;
            write_brush_file(r, &bytes);
            const fs::path path = root / "brushes" / (r.display_name + ".dmbrush");
            write_file_atomically(path.string(), bytes);
            paths.push_back(path.string());
        }
    }
    ~BrushFolder() {
        // The overload with an error code keeps a failed removal from throwing out of the
        // destructor.
        std::error_code ec;
        fs::remove_all(root, ec);
    }
    fs::path root;
    std::vector<std::string> paths;
};

const BrushFolder& folder() {
    static const BrushFolder made;
    return made;
}

void BM_LibraryRefresh(benchmark::State& state) {
    // Lives across the rounds, so every refresh after the first runs on a library that has already
    // listed the folder.
    BrushLibrary library(folder().root);
    for (auto _ : state) {
        library.refresh();
        if (library.entries.size() != kBrushes) state.SkipWithError("brushes missing");
        benchmark::DoNotOptimize(library.entries.data());
    }
    state.SetItemsProcessed(state.iterations() * kBrushes);
}

// The floor: reading every file's bytes once.
void BM_ReadBrushFilesFloor(benchmark::State& state) {
    // Shared by all files and rounds, so its storage can be reused.
    std::vector<uint8_t> bytes;
    for (auto _ : state) {
        for (const std::string& path : folder().paths) {
            read_file_bytes(path, &bytes);
            benchmark::DoNotOptimize(bytes.data());
        }
    }
    state.SetItemsProcessed(state.iterations() * kBrushes);
}

BENCHMARK(BM_LibraryRefresh)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadBrushFilesFloor)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace tarnwick
