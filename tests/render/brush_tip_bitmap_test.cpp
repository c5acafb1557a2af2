/*
 * Builds BMP pictures byte by byte and checks how the readers turn them into RGBA rows, grey
 * copies and signed-distance brush tips. A picture starts as a header with pixel rows behind it,
 * is spoiled or resized where a test needs that, and then goes to the readers as bytes or as a
 * file path. Tips from different routes are compared value for value, and refusals must leave
 * earlier outputs as they were. The last tests bound the largest allocation and cap the address
 * space of a child process.
 */
#include "render/brush_tip_bitmap.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "foundation/test_support.h"
#include "support/allocation_probe.h"

namespace tarnwick {
namespace {

using foundation_test::ScratchFolder;
using testing_support::AllocationProbe;

// Channels are named in the order the readers return them; the file itself stores blue first, and
// make_bmp does the swap.
struct Rgba {
    uint8_t r, g, b, a;
};

using PixelFunction = std::function<Rgba(int32_t x, int32_t y)>;

// Writes the low byte first and overwrites in place, so both bytes must exist already: 0x1234
// becomes 0x34, 0x12.
void put_u16(std::vector<uint8_t>& bytes, std::size_t at, uint32_t value) {
    bytes[at] = static_cast<uint8_t>(value);
    bytes[at + 1] = static_cast<uint8_t>(value >> 8);
}

// Byte i takes the bits from 8 * i upwards, again low byte first and into bytes that already
// exist.
void put_u32(std::vector<uint8_t>& bytes, std::size_t at, uint32_t value) {
    for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<uint8_t>(value >> (8 * i));
}

// The 54 header bytes of an uncompressed picture with `rows` stored rows of `stride` bytes.
std::vector<uint8_t> bmp_header(int32_t width, int32_t height, uint16_t bits) {
    // Fields not written below stay 0. One of them is the compression field at offset 30, where 0
    // means uncompressed.
    std::vector<uint8_t> bytes(54, 0);
    // Adding 3 and clearing the two low bits rounds up to a multiple of 4: 5 pixels of 24 bits
    // take 15 bytes, 15 + 3 = 18, which becomes 16.
    const uint64_t stride = (static_cast<uint64_t>(bits / 8) * width + 3) & ~uint64_t{3};
    // The height is widened before its sign is dropped, because the most negative 32-bit value has
    // no positive counterpart.
    const uint64_t rows = static_cast<uint64_t>(std::abs(static_cast<int64_t>(height)));
    bytes[0] = 'B';
    bytes[1] = 'M';
    put_u32(bytes, 2, static_cast<uint32_t>(54 + stride * rows));
    // The pixels follow the 14-byte file header and the 40-byte info header, 54 bytes in all. The
    // info header states its own size at offset 14.
    put_u32(bytes, 10, 54);
    put_u32(bytes, 14, 40);
    put_u32(bytes, 18, static_cast<uint32_t>(width));
    // A negative height, which marks rows stored top first, goes in as its two's complement: -2
    // becomes 0xFFFFFFFE.
    put_u32(bytes, 22, static_cast<uint32_t>(height));
    put_u16(bytes, 26, 1);
    put_u16(bytes, 28, bits);
    return bytes;
}

// A complete file; `pixel` is asked for picture coordinates, top row first, whatever the order
// the rows are stored in (bottom-up for a positive height).
std::vector<uint8_t> make_bmp(int32_t width, int32_t height, uint16_t bits,
                              const PixelFunction& pixel) {
    std::vector<uint8_t> bytes = bmp_header(width, height, bits);
    const std::size_t bytes_per_pixel = bits / 8;
    const std::size_t stride = (bytes_per_pixel * width + 3) & ~std::size_t{3};
    const int32_t rows = std::abs(height);
    for (int32_t stored = 0; stored < rows; ++stored) {
        // With height 3 the first stored row is picture row 2, the bottom one; with height -3 it
        // is row 0.
        const int32_t y = height < 0 ? stored : rows - 1 - stored;
        // The row starts at its full padded length, so the bytes after the last pixel are zeros
        // and the next row begins on a multiple of 4.
        std::vector<uint8_t> row(stride, 0);
        for (int32_t x = 0; x < width; ++x) {
            const Rgba p = pixel(x, y);
            uint8_t* out = row.data() + x * bytes_per_pixel;
            out[0] = p.b;
            out[1] = p.g;
            out[2] = p.r;
            // A 24-bit pixel has no room for alpha, so the value from `pixel` is lost there.
            if (bytes_per_pixel == 4) out[3] = p.a;
        }
        bytes.insert(bytes.end(), row.begin(), row.end());
    }
    return bytes;
}

// Each channel follows its own formula, so swapped channels, rows or columns show up as wrong
// values: (2, 1) gives 12, 102, 201, 15. In large pictures the casts wrap the values at 256.
Rgba numbered(int32_t x, int32_t y) {
    return {static_cast<uint8_t>(x + 10 * y), static_cast<uint8_t>(100 + x),
            static_cast<uint8_t>(200 + y), static_cast<uint8_t>(7 * x + y)};
}

// Dark ink on white paper: a disc of radius 9 with a soft edge, in a 24 x 22 picture.
Rgba ink_disc(int32_t x, int32_t y) {
    // Signed distance to the edge of the disc in pixels, negative inside.
    const double d = std::hypot(x - 11.3, y - 10.6) - 9.0;
    // Ink falls from 1 at 0.75 px inside the edge to 0 at 0.75 px outside, and is 0.5 on the edge
    // itself.
    const double ink = std::clamp(0.5 - d / 1.5, 0.0, 1.0);
    const auto level = static_cast<uint8_t>(std::lround(255.0 * (1.0 - ink)));
    // Alpha is the opposite of the grey level, so alpha mode and ink mode both see the disc as the
    // inked part.
    return {level, level, level, static_cast<uint8_t>(255 - level)};
}

// The stream is closed when the function returns, so the bytes are in the file before a caller
// opens the path.
std::string write_file(const ScratchFolder& folder, const std::string& name,
                       const std::vector<uint8_t>& bytes) {
    const std::string path = folder.file(name);
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
    return path;
}

// A well-formed header followed by `size` bytes of which only the header is written: the rest
// is a hole in a sparse file, so huge pictures cost no disk.
std::string write_sparse_bmp(const ScratchFolder& folder, const std::string& name, int32_t width,
                             int32_t height, uint16_t bits) {
    const std::vector<uint8_t> header = bmp_header(width, height, bits);
    const std::string path = write_file(folder, name, header);
    const uint64_t stride = (static_cast<uint64_t>(bits / 8) * width + 3) & ~uint64_t{3};
    // The new length is the one the header promises, and the added part reads as zeros, so size
    // checks pass as for a complete file.
    std::filesystem::resize_file(path, 54 + stride * static_cast<uint64_t>(std::abs(height)));
    return path;
}

// The floats are compared exactly: routes that claim to give the same tip must agree to the last
// bit, not just closely.
bool same_tip(const SdfBrushTip& a, const SdfBrushTip& b) {
    return a.width == b.width && a.height == b.height && a.min_distance == b.min_distance &&
           a.max_distance == b.max_distance && a.distances == b.distances && a.profile == b.profile;
}

TEST(BrushTipBitmap, RowsComeOutTopFirstFromEitherStorageOrder) {
    for (const uint16_t bits : {uint16_t{24}, uint16_t{32}}) {
        for (const int32_t width : {1, 2, 3, 5}) {
            // Both signs of the height are tried, and -1 covers a top-first picture with a single
            // row.
            for (const int32_t height : {2, -2, 3, -1}) {
                SCOPED_TRACE(::testing::Message() << bits << " bits, " << width << " x " << height);
                const std::vector<uint8_t> file = make_bmp(width, height, bits, numbered);
                // Rows are padded to 4 bytes: 3 pixels of 24 bits take 12, one takes 4.
                const std::size_t stride = (bits / 8u * width + 3u) & ~3u;
                EXPECT_EQ(file.size(), 54 + stride * std::abs(height));
                int32_t w = 0;
                int32_t h = 0;
                std::vector<uint8_t> rgba;
                ASSERT_TRUE(load_bmp_rgba(file, &w, &h, &rgba));
                EXPECT_EQ(w, width);
                EXPECT_EQ(h, std::abs(height));
                ASSERT_EQ(rgba.size(), static_cast<std::size_t>(width * std::abs(height) * 4));
                for (int32_t y = 0; y < h; ++y) {
                    for (int32_t x = 0; x < w; ++x) {
                        const Rgba p = numbered(x, y);
                        // The output is packed at 4 bytes a pixel with no padding between rows,
                        // unlike the file.
                        const uint8_t* got = &rgba[static_cast<std::size_t>((y * w + x) * 4)];
                        EXPECT_EQ(got[0], p.r) << x << ", " << y;
                        EXPECT_EQ(got[1], p.g) << x << ", " << y;
                        EXPECT_EQ(got[2], p.b) << x << ", " << y;
                        // Pixels without an alpha channel come out opaque.
                        EXPECT_EQ(got[3], bits == 32 ? p.a : 255) << x << ", " << y;
                    }
                }
            }
        }
    }
}

// The stored bytes (10, 20, 30, 0) of a 32-bit pixel are B, G, R, A.
TEST(BrushTipBitmap, ChannelModesAndTheGreyCopy) {
    // This pixel has colour but zero alpha, so the three modes give clearly different answers.
    const std::vector<uint8_t> file = make_bmp(1, 1, 32, [](int32_t, int32_t) {
        return Rgba{30, 20, 10, 0};
    });
    int32_t w = 0;
    int32_t h = 0;
    std::vector<uint8_t> rgba;
    ASSERT_TRUE(load_bmp_rgba(file, &w, &h, &rgba));
    EXPECT_EQ(rgba, (std::vector<uint8_t>{30, 20, 10, 0}));

    struct Case {
        int32_t mode;
        double coverage;
        uint8_t grey;
    };
    // Each channel is divided before the sum because the result is compared exactly below, and
    // another order of steps could differ in the last bits.
    const double mean = (30 / 255.0 + 20 / 255.0 + 10 / 255.0) / 3.0;
    // The mean level is 20, so brightness gives 20 and ink gives 255 - 20 = 235. Mode numbers that
    // are not known, such as 7 and -1, act as ink.
    const Case cases[] = {{channel_mode_alpha, 0.0, 0},
                          {channel_mode_brightness, mean, 20},
                          {channel_mode_ink, 1.0 - mean, 235},
                          {7, 1.0 - mean, 235},
                          {-1, 1.0 - mean, 235}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        EXPECT_EQ(bmp_pixel_coverage(30, 20, 10, 0, c.mode), c.coverage);
        // A second check against a plainly written value, so a mistake in `mean` cannot hide in
        // the exact comparison above.
        EXPECT_NEAR(c.coverage,
                    c.mode == channel_mode_alpha        ? 0.0
                    : c.mode == channel_mode_brightness ? 20 / 255.0
                                                        : 1.0 - 20 / 255.0,
                    1e-15);
        std::vector<uint8_t> grey;
        ASSERT_TRUE(load_bmp_as_gray8(file, c.mode, &w, &h, &grey));
        EXPECT_EQ(grey, std::vector<uint8_t>{c.grey});
    }

    // A half rounds up: 0.5 * 255 = 127.5 gives 128, while 0.499 * 255 is about 127.2 and gives
    // 127. Values outside 0 to 1 clamp, NaN gives 0, and 20 / 255 returns to 20.
    const std::pair<double, uint8_t> bytes[] = {{0.0, 0},          {1.0, 255},      {0.5, 128},
                                                {0.499, 127},      {-3.0, 0},       {7.0, 255},
                                                {std::nan(""), 0}, {20 / 255.0, 20}};
    for (const auto& [coverage, byte] : bytes) {
        EXPECT_EQ(coverage_byte(coverage), byte) << coverage;
    }
}

// A file in either row order, 24 or 32 bits, and its grey copy make the same tip.
TEST(BrushTipBitmap, TipsDoNotDependOnHowThePictureIsStored) {
    SdfTipBuildOptions options;
    options.threshold = 0.4;
    SdfBrushTip reference;
    ASSERT_TRUE(build_sdf_tip_from_bmp(make_bmp(24, 22, 24, ink_disc), options, &reference));
    EXPECT_TRUE(reference.is_valid());
    EXPECT_EQ(reference.width, 24);
    EXPECT_EQ(reference.height, 22);
    // Ink lies inside the disc.
    EXPECT_LT(reference.distances[10 * 24 + 11], -5.0f);
    // The corner lies hypot(11.3, 10.6) - 9, about 6.5 pixels, outside the edge of the disc, and
    // distances outside the ink are positive.
    EXPECT_GT(reference.distances[0], 3.0f);

    // The reference is 24 bits stored bottom-up, so these are the three other combinations of
    // depth and row order.
    for (const auto& [bits, height] :
         {std::pair<uint16_t, int32_t>{24, -22}, {32, 22}, {32, -22}}) {
        SCOPED_TRACE(::testing::Message() << bits << " bits, height " << height);
        SdfBrushTip tip;
        ASSERT_TRUE(build_sdf_tip_from_bmp(make_bmp(24, height, bits, ink_disc), options, &tip));
        EXPECT_TRUE(same_tip(tip, reference));
    }

    // In alpha mode the grey copy holds the coverage exactly, so it rebuilds the same tip.
    options.channel_mode = channel_mode_alpha;
    // Alpha mode needs 32 bits: a 24-bit file would have alpha 255 all over and no disc in it.
    const std::vector<uint8_t> file = make_bmp(24, 22, 32, ink_disc);
    SdfBrushTip from_file;
    ASSERT_TRUE(build_sdf_tip_from_bmp(file, options, &from_file));
    int32_t w = 0;
    int32_t h = 0;
    std::vector<uint8_t> grey;
    ASSERT_TRUE(load_bmp_as_gray8(file, channel_mode_alpha, &w, &h, &grey));
    SdfBrushTip from_grey;
    ASSERT_TRUE(build_sdf_tip_from_gray8(w, h, grey.data(), grey.size(), options, &from_grey));
    EXPECT_TRUE(same_tip(from_grey, from_file));
}

// Every rule of the format, each broken once; all three readers refuse and leave their outputs
// as they were.
TEST(BrushTipBitmap, MalformedFilesAreRefused) {
    // The file is 78 bytes long: the 54 header bytes and two rows of 12. The edits below rely on
    // these numbers.
    const std::vector<uint8_t> good = make_bmp(3, 2, 24, numbered);
    struct Case {
        const char* name;
        std::function<void(std::vector<uint8_t>&)> spoil;
    };
    // Some edits miss by a single byte. An info header of 65 bytes starting at 14 would end at 79,
    // one past the 78 there are, and a data offset of 55 leaves 23 bytes where the rows need 24.
    // With the huge width a row would need over 6 billion bytes, more than 32 bits can count.
    const Case cases[] = {
        {"53 bytes", [](auto& b) { b.resize(53); }},
        {"signature", [](auto& b) { b[1] = 'A'; }},
        {"info header of 12 bytes", [](auto& b) { put_u32(b, 14, 12); }},
        {"info header past the end",
         [](auto& b) { put_u32(b, 14, static_cast<uint32_t>(b.size() - 14 + 1)); }},
        {"8-bit pixels", [](auto& b) { put_u16(b, 28, 8); }},
        {"16-bit pixels", [](auto& b) { put_u16(b, 28, 16); }},
        {"compression 3", [](auto& b) { put_u32(b, 30, 3); }},
        {"compression 1", [](auto& b) { put_u32(b, 30, 1); }},
        {"planes 0", [](auto& b) { put_u16(b, 26, 0); }},
        {"planes 2", [](auto& b) { put_u16(b, 26, 2); }},
        {"width 0", [](auto& b) { put_u32(b, 18, 0); }},
        {"negative width", [](auto& b) { put_u32(b, 18, static_cast<uint32_t>(-3)); }},
        {"height 0", [](auto& b) { put_u32(b, 22, 0); }},
        {"most negative height", [](auto& b) { put_u32(b, 22, 0x80000000u); }},
        {"huge width", [](auto& b) { put_u32(b, 18, 0x7fffffffu); }},
        {"data offset past the end",
         [](auto& b) { put_u32(b, 10, static_cast<uint32_t>(b.size() + 1)); }},
        {"one byte short of the last row", [](auto& b) { b.pop_back(); }},
        {"data offset one byte late", [](auto& b) { put_u32(b, 10, 55); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case spoils a fresh copy, so one edit never adds to another.
        std::vector<uint8_t> file = good;
        c.spoil(file);
        // These odd starting values show whether a refused call wrote to an output before giving
        // up.
        int32_t w = -7;
        int32_t h = -7;
        std::vector<uint8_t> out = {1, 2, 3};
        EXPECT_FALSE(load_bmp_rgba(file, &w, &h, &out));
        EXPECT_FALSE(load_bmp_as_gray8(file, channel_mode_ink, &w, &h, &out));
        EXPECT_EQ(w, -7);
        EXPECT_EQ(h, -7);
        EXPECT_EQ(out, (std::vector<uint8_t>{1, 2, 3}));
        SdfBrushTip tip;
        tip.width = 99;
        EXPECT_FALSE(build_sdf_tip_from_bmp(file, SdfTipBuildOptions{}, &tip));
        EXPECT_EQ(tip.width, 99);
    }

    // Padding and extra bytes after the rows are fine; a larger info header is skipped.
    std::vector<uint8_t> longer = good;
    longer.push_back(0);
    int32_t w = 0;
    int32_t h = 0;
    std::vector<uint8_t> out;
    EXPECT_TRUE(load_bmp_rgba(longer, &w, &h, &out));
    std::vector<uint8_t> later = good;
    // The 16 new bytes sit between the headers and the pixels, so both the data offset (54 + 16 =
    // 70) and the info header size (40 + 16 = 56) must grow with them. If the filler were read as
    // pixels, the comparison below would fail.
    later.insert(later.begin() + 54, 16, 0xEE);
    put_u32(later, 10, 70);
    put_u32(later, 14, 56);
    std::vector<uint8_t> expected;
    ASSERT_TRUE(load_bmp_rgba(good, &w, &h, &expected));
    ASSERT_TRUE(load_bmp_rgba(later, &w, &h, &out));
    EXPECT_EQ(out, expected);

    // Missing outputs.
    EXPECT_FALSE(load_bmp_rgba(good, nullptr, &h, &out));
    EXPECT_FALSE(load_bmp_rgba(good, &w, nullptr, &out));
    EXPECT_FALSE(load_bmp_rgba(good, &w, &h, nullptr));
    EXPECT_FALSE(load_bmp_as_gray8(good, 1, &w, &h, nullptr));
    EXPECT_FALSE(build_sdf_tip_from_bmp(good, SdfTipBuildOptions{}, nullptr));
}

TEST(BrushTipBitmap, TipsRefuseWhatTheBuilderCannotUse) {
    SdfTipBuildOptions options;
    // Sides up to and including 16 pass. 17 is refused as a width and also as the height of a
    // top-first picture, where the stored number is negative.
    options.max_side = 16;
    SdfBrushTip tip;
    tip.width = 99;
    const auto black = [](int32_t, int32_t) { return Rgba{0, 0, 0, 255}; };
    const auto white = [](int32_t, int32_t) { return Rgba{255, 255, 255, 255}; };
    EXPECT_FALSE(build_sdf_tip_from_bmp(make_bmp(17, 4, 24, black), options, &tip));
    EXPECT_FALSE(build_sdf_tip_from_bmp(make_bmp(4, -17, 24, black), options, &tip));
    // Blank paper leaves no ink at any threshold above 0.
    EXPECT_FALSE(build_sdf_tip_from_bmp(make_bmp(4, 4, 24, white), options, &tip));
    // One check after all the refusals is enough, because a write by one of them would have
    // replaced the 99.
    EXPECT_EQ(tip.width, 99);
    // A picture that is ink all over is still usable, unlike one without ink.
    EXPECT_TRUE(build_sdf_tip_from_bmp(make_bmp(16, 16, 24, black), options, &tip));
    EXPECT_EQ(tip.width, 16);
}

TEST(BrushTipBitmap, GreyCopiesNeedEnoughBytes) {
    std::vector<uint8_t> grey(101, 0);
    // In each row the left five pixels are nearly full ink and the right five nearly none, which
    // gives the tip an edge.
    for (std::size_t i = 0; i < 100; ++i) grey[i] = static_cast<uint8_t>(i % 10 < 5 ? 230 : 10);
    grey[100] = 255;  // beyond the picture: not read
    const SdfTipBuildOptions options;
    SdfBrushTip sentinel;
    sentinel.width = 99;
    SdfBrushTip tip = sentinel;
    EXPECT_FALSE(build_sdf_tip_from_gray8(10, 10, grey.data(), 99, options, &tip));
    EXPECT_FALSE(build_sdf_tip_from_gray8(10, 10, nullptr, 100, options, &tip));
    EXPECT_FALSE(build_sdf_tip_from_gray8(0, 10, grey.data(), 100, options, &tip));
    EXPECT_FALSE(build_sdf_tip_from_gray8(10, 10, grey.data(), 100, options, nullptr));
    // A coverage of 1 / 255 is above zero but still counts as blank under the default threshold.
    const std::vector<uint8_t> blank(100, 1);
    EXPECT_FALSE(build_sdf_tip_from_gray8(10, 10, blank.data(), 100, options, &tip));
    EXPECT_EQ(tip.width, 99);

    SdfBrushTip exact;
    ASSERT_TRUE(build_sdf_tip_from_gray8(10, 10, grey.data(), 100, options, &exact));
    // Passing one byte more than the picture needs is allowed, and the extra 255 must not change
    // the tip.
    ASSERT_TRUE(build_sdf_tip_from_gray8(10, 10, grey.data(), 101, options, &tip));
    EXPECT_TRUE(same_tip(tip, exact));
    // The same coverage handed to the builder directly.
    std::vector<float> coverage(100);
    // Grey bytes stand for coverage in steps of 1 / 255, so 230 is about 0.902.
    for (std::size_t i = 0; i < 100; ++i) coverage[i] = grey[i] / 255.0f;
    SdfBrushTip direct;
    ASSERT_TRUE(build_sdf_tip(10, 10, coverage, options, &direct));
    EXPECT_TRUE(same_tip(direct, exact));
}

TEST(BrushTipBitmap, ReadsFilesByPath) {
    ScratchFolder folder;
    const std::vector<uint8_t> bytes = make_bmp(24, 22, 32, ink_disc);
    // The space and the letter outside ASCII check that the path reaches the file system
    // unchanged.
    const std::string path = write_file(folder, "tip ü.bmp", bytes);

    int32_t w = 0;
    int32_t h = 0;
    std::vector<uint8_t> from_path;
    std::vector<uint8_t> from_bytes;
    ASSERT_TRUE(load_bmp_rgba(path, &w, &h, &from_path));
    ASSERT_TRUE(load_bmp_rgba(bytes, &w, &h, &from_bytes));
    EXPECT_EQ(from_path, from_bytes);
    ASSERT_TRUE(load_bmp_as_gray8(path, channel_mode_ink, &w, &h, &from_path));
    ASSERT_TRUE(load_bmp_as_gray8(bytes, channel_mode_ink, &w, &h, &from_bytes));
    EXPECT_EQ(from_path, from_bytes);
    SdfBrushTip tip_from_path;
    SdfBrushTip tip_from_bytes;
    ASSERT_TRUE(build_sdf_tip_from_bmp(path, SdfTipBuildOptions{}, &tip_from_path));
    ASSERT_TRUE(build_sdf_tip_from_bmp(bytes, SdfTipBuildOptions{}, &tip_from_bytes));
    EXPECT_TRUE(same_tip(tip_from_path, tip_from_bytes));

    // Pictures taller than one read block.
    const std::vector<uint8_t> tall = make_bmp(700, 300, 24, numbered);
    const std::string tall_path = write_file(folder, "tall.bmp", tall);
    ASSERT_TRUE(load_bmp_rgba(tall_path, &w, &h, &from_path));
    ASSERT_TRUE(load_bmp_rgba(tall, &w, &h, &from_bytes));
    EXPECT_EQ(from_path, from_bytes);

    // A FIFO with no writer would block a plain open; it is refused at once.
    const std::string fifo = folder.file("fifo.bmp");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    // Besides the FIFO these are a missing file, a folder and an empty path.
    for (const std::string& refused :
         {folder.file("missing.bmp"), folder.path().string(), std::string(), fifo}) {
        SCOPED_TRACE(refused);
        EXPECT_FALSE(load_bmp_rgba(refused, &w, &h, &from_path));
        EXPECT_FALSE(load_bmp_as_gray8(refused, 1, &w, &h, &from_path));
        EXPECT_FALSE(build_sdf_tip_from_bmp(refused, SdfTipBuildOptions{}, &tip_from_path));
    }
    // A file cut short after its header was checked is refused, not read past its end.
    std::filesystem::resize_file(path, bytes.size() - 1);
    EXPECT_FALSE(load_bmp_rgba(path, &w, &h, &from_path));
    // Files above 1 GiB are refused whatever they hold.
    const std::string huge = write_sparse_bmp(folder, "huge.bmp", 16384, 16385, 32);
    EXPECT_GT(std::filesystem::file_size(huge), 1073741824u);
    EXPECT_FALSE(load_bmp_rgba(huge, &w, &h, &from_path));
}

// A well-formed 4096 x 4096 picture is refused for a tip from its header alone: neither the
// file's pixels nor a grid for them are ever held in memory.
TEST(BrushTipBitmap, OversizedPictureIsRefusedBeforeItsPixelsAreRead) {
    ScratchFolder folder;
    const std::vector<uint8_t> bytes = make_bmp(4096, 4096, 24, [](int32_t x, int32_t y) {
        const auto v = static_cast<uint8_t>((x ^ y) & 0xff);
        return Rgba{v, v, v, 255};
    });
    const std::string path = write_sparse_bmp(folder, "big.bmp", 4096, 4096, 24);
    SdfTipBuildOptions options;  // 2048 px sides at most
    SdfBrushTip tip;
    for (const bool by_path : {false, true}) {
        SCOPED_TRACE(by_path ? "path" : "bytes");
        bool built = true;
        std::size_t largest = 0;
        {
            // The probe lives only around the call, and its result is copied out before the checks
            // run, so allocations made by the test framework are not counted.
            AllocationProbe probe;
            built = by_path ? build_sdf_tip_from_bmp(path, options, &tip)
                            : build_sdf_tip_from_bmp(bytes, options, &tip);
            largest = probe.largest();
        }
        EXPECT_FALSE(built);
        // The pixels alone take 50,331,648 bytes, so holding them even once would exceed this
        // bound many times over.
        EXPECT_LT(largest, 1024u * 1024u);
    }
    // Reading the picture itself is allowed, in blocks of rows rather than the whole file.
    int32_t w = 0;
    int32_t h = 0;
    std::vector<uint8_t> rgba;
    std::size_t largest = 0;
    {
        AllocationProbe probe;
        ASSERT_TRUE(load_bmp_rgba(path, &w, &h, &rgba));
        largest = probe.largest();
    }
    // No single allocation is larger than the returned picture itself, 67,108,864 bytes.
    EXPECT_EQ(largest, rgba.size());
    EXPECT_EQ(rgba.size(), 4096u * 4096u * 4u);
}

#if !defined(__SANITIZE_ADDRESS__)
// Current address-space size of this process in bytes.
uint64_t address_space_in_use() {
    // The first number in this Linux file is the total size of the process in pages. If it cannot
    // be opened or read, the function returns 0.
    std::FILE* statm = std::fopen("/proc/self/statm", "r");
    unsigned long pages = 0;
    if (statm != nullptr) {
        if (std::fscanf(statm, "%lu", &pages) != 1) pages = 0;
        std::fclose(statm);
    }
    return static_cast<uint64_t>(pages) * static_cast<uint64_t>(sysconf(_SC_PAGESIZE));
}

// With the address space capped, the memory a legal 1 GiB picture needs cannot be had: every
// entry point reports that as a refusal instead of letting std::bad_alloc escape. (The cap is
// set in a child process; the sanitizers reserve too much address space to run under it.)
TEST(BrushTipBitmapDeathTest, RunningOutOfMemoryIsARefusal) {
    ScratchFolder folder;
    // One row fewer than a full 1 GiB of pixels gives 1,073,676,342 bytes, so the limit on file
    // size does not refuse it.
    const std::string path = write_sparse_bmp(folder, "large.bmp", 16384, 16383, 32);
    ASSERT_LE(std::filesystem::file_size(path), 1073741824u);
    SdfTipBuildOptions options;
    // The side limit is raised to the picture's width, so that it does not refuse the tip before
    // any memory is asked for.
    options.max_side = 16384;
    const auto capped = [&](const std::function<bool()>& call) {
        // The child may grow by 128 MiB. That is less than any full result needs, since even the
        // grey copy takes 268,419,072 bytes.
        const rlimit limit{address_space_in_use() + (128u << 20), RLIM_INFINITY};
        if (setrlimit(RLIMIT_AS, &limit) != 0) std::_Exit(2);
        // The exit code carries the outcome: 0 for a refusal, 1 for a call that succeeded, 2 for a
        // cap that could not be set. std::_Exit runs no destructors, so the child does no cleanup
        // of its own.
        std::_Exit(call() ? 1 : 0);
    };
    int32_t w = 0;
    int32_t h = 0;
    std::vector<uint8_t> out;
    SdfBrushTip tip;
    // Each call runs in its own child, so the cap set for one does not carry over to the next or
    // to the test process.
    EXPECT_EXIT(capped([&] { return load_bmp_rgba(path, &w, &h, &out); }),
                ::testing::ExitedWithCode(0), "");
    EXPECT_EXIT(capped([&] { return load_bmp_as_gray8(path, 1, &w, &h, &out); }),
                ::testing::ExitedWithCode(0), "");
    EXPECT_EXIT(capped([&] { return build_sdf_tip_from_bmp(path, options, &tip); }),
                ::testing::ExitedWithCode(0), "");
}
#endif

}  // namespace
}  // namespace tarnwick
