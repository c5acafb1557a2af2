/*
 * Measures how fast paint_paper_region fills a four-byte-per-pixel frame, and sets a plain memset
 * beside it as the lower bound. Paper settings, the generated picture and the buffer are built
 * before each timed loop, so only the painting is measured. The benchmarks report pixels as items,
 * which makes the full-frame, small-rectangle and memset rates directly comparable.
 */
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "render/paper_shading.h"

namespace {

constexpr int32_t frame_width = 1920;
constexpr int32_t frame_height = 1080;

// The values serve both as benchmark arguments and as indices into the label table in
// BM_PaintPaperFrame, so a new kind needs a name at the same position there.
enum PaperKind : int64_t { flat = 0, textured = 1, image = 2 };

// Flat paper passes both tests and keeps just the colour; the other kinds add their own fields on
// top of the same colour, so the runs differ by kind alone.
tarnwick::PaperSettings paper_of(PaperKind kind) {
    tarnwick::PaperSettings paper;
    paper.color = {0.96, 0.94, 0.89};
    if (kind == textured) {
        paper.texture_type = 2;
        paper.texture_strength = 0.6;
        paper.texture_scale = 0.5;
    }
    if (kind == image) paper.use_image = true;
    return paper;
}

std::shared_ptr<const tarnwick::Document::PaperImage> paper_image() {
    auto image = std::make_shared<tarnwick::Document::PaperImage>();
    image->width = 256;
    image->height = 256;
    image->rgba.resize(256 * 256 * 4);
    for (std::size_t i = 0; i < image->rgba.size(); ++i) {
        // Multiplicative hashing gives a repeatable, uneven pattern without a random generator.
        // The cast keeps bits 24 to 31 of the product: i = 1 gives 0x9E (158), and i = 2 gives
        // 0x13C, cut to 0x3C (60).
        image->rgba[i] = static_cast<uint8_t>(i * 2654435761u >> 24);
    }
    return image;
}

// A whole 1920 x 1080 frame of paper, in pixels per second; range(0) is the paper kind and
// range(1) the thread count.
void BM_PaintPaperFrame(benchmark::State& state) {
    tarnwick::Document document;
    // Attached for each kind, though use_image is set for the image kind alone.
    document.paper_image = paper_image();
    const tarnwick::PaperSettings paper = paper_of(static_cast<PaperKind>(state.range(0)));
    tarnwick::RenderOptions options;
    options.threads = static_cast<int32_t>(state.range(1));
    options.channel_order = 1;
    std::vector<uint8_t> frame(static_cast<std::size_t>(frame_width) * frame_height * 4);
    const tarnwick::CanvasView view = {120.0, -40.0, 1.25, 0.0};
    for (auto _ : state) {
        if (!tarnwick::paint_paper_region(&document, view, frame_width, frame_height,
                                          {0, 0, frame_width, frame_height}, frame.data(),
                                          frame.size(), paper, options)) {
            // SkipWithError does not leave a range-based loop by itself, hence the break.
            state.SkipWithError("refused");
            break;
        }
        benchmark::DoNotOptimize(frame.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * frame_width * frame_height);
    static const char* const names[] = {"flat", "textured", "image"};
    state.SetLabel(names[state.range(0)]);
}
// Wall-clock time is used because the default CPU time covers the main thread and would miss work
// done by workers.
BENCHMARK(BM_PaintPaperFrame)
    ->Args({flat, 1})
    ->Args({textured, 1})
    ->Args({textured, 4})
    ->Args({textured, 8})
    ->Args({image, 1})
    ->Args({image, 8})
    ->Unit(benchmark::kMicrosecond)
    ->UseRealTime();

// Floor: memset of the same frame.
void BM_MemsetFrameFloor(benchmark::State& state) {
    std::vector<uint8_t> frame(static_cast<std::size_t>(frame_width) * frame_height * 4);
    for (auto _ : state) {
        std::memset(frame.data(), 0xF4, frame.size());
        benchmark::DoNotOptimize(frame.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * frame_width * frame_height);
}
BENCHMARK(BM_MemsetFrameFloor)->Unit(benchmark::kMicrosecond)->UseRealTime();

// A small dirty rectangle of textured paper: where starting worker threads would not pay.
void BM_PaintPaperSmallRect(benchmark::State& state) {
    tarnwick::Document document;
    const tarnwick::PaperSettings paper = paper_of(textured);
    tarnwick::RenderOptions options;
    options.threads = 8;
    std::vector<uint8_t> frame(static_cast<std::size_t>(frame_width) * frame_height * 4);
    const auto side = static_cast<int32_t>(state.range(0));
    for (auto _ : state) {
        tarnwick::paint_paper_region(&document, {}, frame_width, frame_height,
                                     {100, 100, side, side}, frame.data(), frame.size(), paper,
                                     options);
        benchmark::DoNotOptimize(frame.data());
    }
    // Counts the rectangle's pixels, not the frame's: side 64 is 4096 items per iteration. The
    // largest rectangle ends at 100 + 256 = 356, well inside the frame.
    state.SetItemsProcessed(state.iterations() * side * side);
}
BENCHMARK(BM_PaintPaperSmallRect)
    ->Arg(64)
    ->Arg(128)
    ->Arg(256)
    ->Unit(benchmark::kMicrosecond)
    ->UseRealTime();

}  // namespace
