#include "automation/png_writer.h"

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/stat.h>

#include <climits>
#include <csignal>
#include <cstdint>
#include <filesystem>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "automation/stored_png_reader.h"
#include "foundation/test_support.h"
#include "support/allocation_probe.h"

namespace agentdrive {
namespace {

namespace fs = std::filesystem;
using foundation_test::read_text;
using foundation_test::ScratchFolder;
using foundation_test::write_text;
using png_test::read_stored_png;
using png_test::read_stored_zlib;
using png_test::StoredBlock;
using Bytes = std::vector<std::uint8_t>;

Bytes seeded_bytes(std::size_t size, std::uint32_t seed) {
    std::mt19937 random(seed);
    Bytes bytes(size);
    for (std::uint8_t& b : bytes) b = static_cast<std::uint8_t>(random());
    return bytes;
}

Bytes picture(int width, int height, std::uint32_t seed) {
    return seeded_bytes(static_cast<std::size_t>(width) * height * 4, seed);
}

// The size of a file as the writer lays it out: signature, IHDR, IDAT around the zlib stream
// (header, 5 bytes per stored block, Adler-32), IEND.
std::uint64_t expected_file_size(int width, int height) {
    const std::uint64_t raw = png_raw_length(width, height);
    const std::uint64_t blocks = (raw + max_stored_block_bytes - 1) / max_stored_block_bytes;
    return 8 + 25 + 12 + (2 + raw + 5 * blocks + 4) + 12;
}

TEST(PngEncoder, OneRedPixelByteForByte) {
    const std::uint8_t red[4] = {0xFF, 0x00, 0x00, 0xFF};
    const Bytes expected = {
        // signature
        0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A,
        // IHDR: 1 x 1, bit depth 8, colour type 6, methods 0, and its CRC
        0x00, 0x00, 0x00, 0x0D, 0x49, 0x48, 0x44, 0x52, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00,
        0x01, 0x08, 0x06, 0x00, 0x00, 0x00, 0x1F, 0x15, 0xC4, 0x89,
        // IDAT of 16 bytes: zlib header, one final stored block of 5 bytes (LEN 05 00, NLEN
        // FA FF), the raw row 00 FF 00 00 FF, Adler-32 0x050001FF, then the chunk's CRC
        0x00, 0x00, 0x00, 0x10, 0x49, 0x44, 0x41, 0x54, 0x78, 0x01, 0x01, 0x05, 0x00, 0xFA, 0xFF,
        0x00, 0xFF, 0x00, 0x00, 0xFF, 0x05, 0x00, 0x01, 0xFF, 0xFA, 0x5C, 0x88, 0xD1,
        // IEND
        0x00, 0x00, 0x00, 0x00, 0x49, 0x45, 0x4E, 0x44, 0xAE, 0x42, 0x60, 0x82};
    EXPECT_EQ(encode_png_stored(red, 1, 1), expected);
}

TEST(PngChunk, FramesTypeAndDataWithTheirCrc) {
    Bytes out = {0xAA};
    const Bytes data = {1, 2, 3};
    write_png_chunk(out, "tEXt", data);
    const Bytes type_and_data = {'t', 'E', 'X', 't', 1, 2, 3};
    const std::uint32_t crc = png_test::reference_crc32(type_and_data);
    Bytes expected = {0xAA, 0, 0, 0, 3, 't', 'E', 'X', 't', 1, 2, 3};
    for (const int shift : {24, 16, 8, 0})
        expected.push_back(static_cast<std::uint8_t>(crc >> shift));
    EXPECT_EQ(out, expected);
}

TEST(StoredZlib, BlocksAreFullExceptTheLastWhichIsFinal) {
    struct Case {
        std::size_t raw_size;
        std::vector<StoredBlock> blocks;
    };
    const Case cases[] = {
        {0, {{0, true}}},
        {1, {{1, true}}},
        {65534, {{65534, true}}},
        {65535, {{65535, true}}},
        {65536, {{65535, false}, {1, true}}},
        {131070, {{65535, false}, {65535, true}}},
        {131071, {{65535, false}, {65535, false}, {1, true}}},
        {200000, {{65535, false}, {65535, false}, {65535, false}, {3395, true}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.raw_size) + " raw bytes");
        const Bytes raw = seeded_bytes(c.raw_size, static_cast<std::uint32_t>(c.raw_size));
        // Appends after what the vector already holds.
        Bytes out = {0x55, 0x66};
        append_zlib_stored(out, raw);
        ASSERT_EQ(out.size(), 2 + 2 + c.raw_size + 5 * c.blocks.size() + 4);
        EXPECT_EQ(out[0], 0x55);
        EXPECT_EQ(out[1], 0x66);
        std::string error;
        const auto stream = read_stored_zlib(std::span<const std::uint8_t>(out).subspan(2), error);
        ASSERT_TRUE(stream) << error;
        EXPECT_EQ(stream->data, raw);
        EXPECT_EQ(stream->blocks, c.blocks);
    }
}

TEST(PngEncoder, PicturesOnEachSideOfOneBlock) {
    struct Case {
        int width;
        int height;
        std::size_t raw_bytes;
        Bytes idat_start;    // IDAT length and type, zlib header, first block header (offset 33)
        Bytes second_block;  // the second block's header, if any
    };
    // 5461 x 3 has (5461 x 4 + 1) x 3 = 65535 raw bytes: one final block. 16384 x 1 has 65537:
    // a full block, then a final one of 2 bytes.
    const Case cases[] = {
        {5461, 3, 65535, {0, 1, 0, 0x0A, 'I', 'D', 'A', 'T', 0x78, 1, 1, 0xFF, 0xFF, 0, 0}, {}},
        {16384,
         1,
         65537,
         {0, 1, 0, 0x11, 'I', 'D', 'A', 'T', 0x78, 1, 0, 0xFF, 0xFF, 0, 0},
         {0x01, 0x02, 0x00, 0xFD, 0xFF}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + " x " + std::to_string(c.height));
        ASSERT_EQ(png_raw_length(c.width, c.height), c.raw_bytes);
        const Bytes rgba = picture(c.width, c.height, 1);
        const Bytes png = encode_png_stored(rgba.data(), c.width, c.height);
        const std::size_t blocks = c.second_block.empty() ? 1 : 2;
        ASSERT_EQ(png.size(), 57 + 2 + c.raw_bytes + 5 * blocks + 4);
        EXPECT_EQ(Bytes(png.begin() + 33, png.begin() + 48), c.idat_start);
        if (!c.second_block.empty()) {
            const std::size_t second = 43 + 5 + max_stored_block_bytes;
            EXPECT_EQ(Bytes(png.begin() + second, png.begin() + second + 5), c.second_block);
        }
        std::string error;
        const auto decoded = read_stored_png(png, error);
        ASSERT_TRUE(decoded) << error;
        EXPECT_TRUE(decoded->rgba == rgba);
    }
}

TEST(PngEncoder, PicturesReadBackUnchanged) {
    struct Case {
        int width;
        int height;
    };
    // Narrow pictures with many rows, rows of exactly 16 KiB, rows that straddle block
    // boundaries, then seeded sizes.
    std::vector<Case> cases = {{1, 1},     {1, 5000},  {2, 3000},  {4096, 5},
                               {16383, 3}, {16384, 2}, {16385, 1}, {7, 9363}};
    std::mt19937 random(7112);
    for (int i = 0; i < 12; ++i) {
        cases.push_back(
            {1 + static_cast<int>(random() % 400), 1 + static_cast<int>(random() % 300)});
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + " x " + std::to_string(c.height));
        const Bytes rgba =
            picture(c.width, c.height, static_cast<std::uint32_t>(c.width + c.height));
        const Bytes png = encode_png_stored(rgba.data(), c.width, c.height);
        EXPECT_EQ(png.size(), expected_file_size(c.width, c.height));
        std::string error;
        const auto decoded = read_stored_png(png, error);
        ASSERT_TRUE(decoded) << error;
        EXPECT_EQ(decoded->width, c.width);
        EXPECT_EQ(decoded->height, c.height);
        EXPECT_TRUE(decoded->rgba == rgba);
        ASSERT_FALSE(decoded->blocks.empty());
        for (std::size_t b = 0; b + 1 < decoded->blocks.size(); ++b) {
            EXPECT_EQ(decoded->blocks[b], (StoredBlock{65535, false})) << "block " << b;
        }
        EXPECT_TRUE(decoded->blocks.back().final);
        EXPECT_GE(decoded->blocks.back().length, 1u);
    }
}

TEST(PngEncoder, RawLengthInSixtyFourBits) {
    struct Case {
        int width;
        int height;
        std::uint64_t raw;
    };
    // Around the limit of 2147483647 raw bytes, and sizes whose products overflow 32 bits.
    const Case cases[] = {
        {1, 1, 5},
        {0, 5, 0},
        {5, 0, 0},
        {-3, 4, 0},
        {4, INT_MIN, 0},
        {536870911, 1, 2147483645},
        {536870912, 1, 2147483649},
        {1, 429496729, 2147483645},
        {1, 429496730, 2147483650},
        {10000, 10000, 400010000},
        {25000, 25000, 2500025000},
        {INT_MAX, INT_MAX, 18446744058677166083u},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + " x " + std::to_string(c.height));
        EXPECT_EQ(png_raw_length(c.width, c.height), c.raw);
    }
}

TEST(PngEncoder, RefusesBeforeAllocating) {
    struct Case {
        const char* name;
        bool pixels;
        int width;
        int height;
    };
    // The refused sizes are never read, so a one-pixel buffer stands in for them.
    const Case cases[] = {
        {"no pixels", false, 1, 1},
        {"zero width", true, 0, 1},
        {"zero height", true, 1, 0},
        {"negative width", true, -1, 5},
        {"negative height", true, 5, -1},
        {"25000 x 25000", true, 25000, 25000},
        {"one byte over the limit", true, 536870912, 1},
        {"rows over the limit", true, 1, 429496730},
        {"int max squared", true, INT_MAX, INT_MAX},
    };
    const std::uint8_t pixel[4] = {1, 2, 3, 4};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::size_t largest = 0;
        bool empty = false;
        {
            const tarnwick::testing_support::AllocationProbe probe;
            empty = encode_png_stored(c.pixels ? pixel : nullptr, c.width, c.height).empty();
            largest = probe.largest();
        }
        EXPECT_TRUE(empty);
        EXPECT_EQ(largest, 0u);
    }
}

// Every entry below a folder with its content ("<folder>" for folders), to show that a call
// left the file system as it was.
std::map<std::string, std::string> snapshot(const fs::path& folder) {
    std::map<std::string, std::string> entries;
    for (const auto& entry : fs::recursive_directory_iterator(folder)) {
        entries[entry.path().string()] =
            entry.is_directory() ? "<folder>" : read_text(entry.path().string());
    }
    return entries;
}

TEST(PngFile, WritesTheEncodedBytesOverAnyOldFile) {
    ScratchFolder folder;
    const Bytes rgba = picture(3, 2, 9);
    const Bytes png = encode_png_stored(rgba.data(), 3, 2);
    const std::string expected(png.begin(), png.end());

    EXPECT_TRUE(write_png_file(folder.file("new.png"), rgba.data(), 3, 2));
    EXPECT_EQ(read_text(folder.file("new.png")), expected);

    // A longer old file is truncated, not overwritten in part.
    write_text(folder.file("old.png"), std::string(5000, 'x'));
    EXPECT_TRUE(write_png_file(folder.file("old.png"), rgba.data(), 3, 2));
    EXPECT_EQ(read_text(folder.file("old.png")), expected);
}

TEST(PngFile, RefusalOrFailedOpenTouchesNothing) {
    struct Case {
        const char* name;
        std::string path;  // relative to the scratch folder, or empty for the empty path
        int width;
        int height;
    };
    const Case cases[] = {
        {"folder that does not exist", "missing/diff.png", 2, 2},
        {"path under a regular file", "somefile/diff.png", 2, 2},
        {"path that is a folder", "sub", 2, 2},
        {"empty path", "", 2, 2},
        {"NUL inside the path", std::string("a.png\0b", 7), 2, 2},
        {"refused picture over an old file", "old.png", 0, 2},
        {"refused picture, new file", "new.png", -4, 2},
        {"25000 x 25000 over an old file", "old.png", 25000, 25000},
    };
    // Refused sizes are never read, so a 2 x 2 picture stands in for them.
    const Bytes rgba = picture(2, 2, 3);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScratchFolder folder;
        write_text(folder.file("somefile"), "keep");
        write_text(folder.file("old.png"), "old content");
        fs::create_directory(folder.file("sub"));
        write_text(folder.file("sub/inside"), "inside");
        const auto before = snapshot(folder.path());

        const std::string path = c.path.empty() ? std::string() : folder.file("") + c.path;
        EXPECT_FALSE(write_png_file(path, rgba.data(), c.width, c.height));
        EXPECT_EQ(snapshot(folder.path()), before);
    }
}

// Caps the size of files this process may write, so that writes fail part way with EFBIG.
class ScopedFileSizeLimit {
public:
    explicit ScopedFileSizeLimit(rlim_t bytes) {
        getrlimit(RLIMIT_FSIZE, &old_limit_);
        old_handler_ = std::signal(SIGXFSZ, SIG_IGN);
        rlimit limit = old_limit_;
        limit.rlim_cur = bytes;
        ok_ = setrlimit(RLIMIT_FSIZE, &limit) == 0;
    }
    ~ScopedFileSizeLimit() {
        setrlimit(RLIMIT_FSIZE, &old_limit_);
        std::signal(SIGXFSZ, old_handler_);
    }
    ScopedFileSizeLimit(const ScopedFileSizeLimit&) = delete;
    ScopedFileSizeLimit& operator=(const ScopedFileSizeLimit&) = delete;
    bool ok() const { return ok_; }

private:
    rlimit old_limit_{};
    void (*old_handler_)(int) = nullptr;
    bool ok_ = false;
};

TEST(PngFile, FailedWriteRemovesTheFileItOpened) {
    struct Case {
        const char* name;
        int width;
        int height;
        rlim_t limit;
        bool old_file;
    };
    // A small picture fails when the buffered bytes are flushed at the close; a large one in
    // the write itself.
    const Case cases[] = {
        {"fails at the close, new file", 2, 2, 40, false},
        {"fails at the close, old file", 2, 2, 40, true},
        {"fails in the write, new file", 200, 100, 4096, false},
        {"fails in the write, old file", 200, 100, 4096, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScratchFolder folder;
        write_text(folder.file("neighbour.png"), "neighbour");
        if (c.old_file) write_text(folder.file("out.png"), "old content");
        const Bytes rgba = picture(c.width, c.height, 4);
        bool written = true;
        {
            const ScopedFileSizeLimit limit(c.limit);
            ASSERT_TRUE(limit.ok());
            written = write_png_file(folder.file("out.png"), rgba.data(), c.width, c.height);
        }
        EXPECT_FALSE(written);
        EXPECT_FALSE(fs::exists(folder.file("out.png")));
        EXPECT_EQ(read_text(folder.file("neighbour.png")), "neighbour");
        // The same call succeeds without the cap.
        EXPECT_TRUE(write_png_file(folder.file("out.png"), rgba.data(), c.width, c.height));
    }
}

TEST(PngFile, FailingDeviceIsReportedAndLeftInPlace) {
    // /dev/full takes the open and fails every write with ENOSPC; it is no regular file, so
    // the failure must not remove it.
    struct stat before {};
    if (stat("/dev/full", &before) != 0 || !S_ISCHR(before.st_mode)) {
        GTEST_SKIP() << "no /dev/full";
    }
    const Bytes rgba = picture(200, 100, 5);
    EXPECT_FALSE(write_png_file("/dev/full", rgba.data(), 2, 2));
    EXPECT_FALSE(write_png_file("/dev/full", rgba.data(), 200, 100));
    struct stat after {};
    ASSERT_EQ(stat("/dev/full", &after), 0);
    EXPECT_TRUE(S_ISCHR(after.st_mode));
    EXPECT_EQ(after.st_rdev, before.st_rdev);
}

}  // namespace
}  // namespace agentdrive
