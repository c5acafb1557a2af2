// The file header, the chunk framing and the rule that a load is all or nothing.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "document_file_refusal_support.h"
#include "document_file_test_support.h"
#include "persist/document_file.h"
#include "persist/document_file_internal.h"
#include "support/allocation_probe.h"

namespace tarnwick {
namespace {

using persist_test::Bytes;
using persist_test::ChunkBytes;
using persist_test::expect_load_refused;
using persist_test::file_of;
using persist_test::MinimalFile;

// Appends the letters Q, R, S and so on, so the tail is the same on every run. Eight of them put
// 'U', 'V', 'W', 'X' where a chunk's length belongs, which read little-endian is 0x58575655, far
// more than the file holds.
std::vector<uint8_t> with_trailing(std::vector<uint8_t> bytes, size_t count) {
    for (size_t i = 0; i < count; ++i) bytes.push_back(static_cast<uint8_t>('Q' + i));
    return bytes;
}

// Gives the chunks in the order DOCM, LAYR, STRK, SELS. Tests rely on that order when they insert
// at an index or cut bytes from the end, where SELS lies.
std::vector<ChunkBytes> required_chunks() {
    const MinimalFile file;
    return {{"DOCM", file.docm.encode()},
            {"LAYR", persist_test::layr_payload(file.layers, file.layer_order)},
            {"STRK", persist_test::strk_payload(7, {})},
            {"SELS", persist_test::default_sels_payload()}};
}

// Removes each chunk that carries the tag. A tag that matches nothing leaves a complete file,
// which would load and so fail the row that expects a refusal.
std::vector<ChunkBytes> without(const std::string& tag) {
    std::vector<ChunkBytes> chunks = required_chunks();
    std::erase_if(chunks, [&](const ChunkBytes& c) { return c.tag == tag; });
    return chunks;
}

TEST(DocumentContainerTest, HeaderAndFramingTable) {
    const std::vector<uint8_t> good = file_of(required_chunks());
    std::vector<uint8_t> bad_magic = good;
    // Index 3 is the '1' that ends "DMB1".
    bad_magic[3] = '2';
    // The last chunk is SELS, so dropping one byte leaves its length field claiming one byte more
    // than remains.
    const std::vector<uint8_t> length_past_end(good.begin(), good.end() - 1);
    std::vector<ChunkBytes> unknown_between = required_chunks();
    // Offset 2 falls after LAYR and before STRK, so the reader has to step over three payload
    // bytes and still find the next header.
    unknown_between.insert(unknown_between.begin() + 2, ChunkBytes{"ZZZZ", {1, 2, 3}});
    std::vector<ChunkBytes> unknown_first = required_chunks();
    unknown_first.insert(unknown_first.begin(), ChunkBytes{"docm", {}});
    std::vector<ChunkBytes> empty_unknown_last = required_chunks();
    empty_unknown_last.push_back(ChunkBytes{"\0\0\0\0", {}});

    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
        bool loads;
    };
    // The rows with 1, 4 and 7 trailing bytes stay below the eight bytes of a chunk header. The
    // header-word rows show that the third word is accepted at both ends of its range, while the
    // version word must be 2.
    const std::vector<Case> cases = {
        {"required chunks", good, true},
        {"empty file", {}, false},
        {"only the magic", {'D', 'M', 'B', '1'}, false},
        {"eleven bytes of header", {'D', 'M', 'B', '1', 2, 0, 0, 0, 1, 0, 0}, false},
        {"exactly the 12-byte header", file_of({}), false},
        {"another magic", bad_magic, false},
        {"format version 1", file_of(required_chunks(), 1), false},
        {"format version 3", file_of(required_chunks(), 3), false},
        {"header word 0", file_of(required_chunks(), 2, 0), true},
        {"header word 0xFFFFFFFF", file_of(required_chunks(), 2, 0xFFFFFFFFu), true},
        {"1 trailing byte", with_trailing(good, 1), false},
        {"4 trailing bytes", with_trailing(good, 4), false},
        {"7 trailing bytes", with_trailing(good, 7), false},
        // Exactly 8 bytes frame an unknown chunk with an empty payload.
        {"8 trailing bytes framing a chunk past the end", with_trailing(good, 8), false},
        {"length beyond the end", length_past_end, false},
        {"unknown tag between chunks", file_of(unknown_between), true},
        {"lower-case tag is unknown", file_of(unknown_first), true},
        {"empty chunk with a zero tag last", file_of(empty_unknown_last), true},
        {"no DOCM", file_of(without("DOCM")), false},
        {"no LAYR", file_of(without("LAYR")), false},
        {"no STRK", file_of(without("STRK")), false},
        {"no SELS", file_of(without("SELS")), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.loads) {
            Document document;
            EXPECT_TRUE(read_document_bytes(c.bytes, &document));
        } else {
            // A refusal needs more than a false return, so these rows go to the helper that offers
            // a filled document and compares it with a copy taken before the load.
            expect_load_refused(c.bytes);
        }
    }
}

TEST(DocumentContainerTest, EightTrailingBytesAreReadAsAChunkHeader) {
    // "QRST" with length 0x5A595857 would run past the end; a well-formed 8-byte frame loads.
    std::vector<uint8_t> bytes = file_of(required_chunks());
    // This has the same tag as the eight-byte tail in the table above but a length of zero, so the
    // length field alone decides between loading and refusal.
    Bytes frame;
    frame.u8('Q').u8('R').u8('S').u8('T').u32(0);
    bytes.insert(bytes.end(), frame.data.begin(), frame.data.end());
    Document document;
    EXPECT_TRUE(read_document_bytes(bytes, &document));
}

TEST(DocumentContainerTest, ARepeatedChunkIsTakenFromItsLastOccurrence) {
    std::vector<ChunkBytes> chunks = required_chunks();
    persist_test::DocmFields second;
    // The value differs from the default of 128.0 in the first DOCM, so reading 300.0 back shows
    // which of the two was used.
    second.cell_size = 300.0;
    chunks.push_back({"DOCM", second.encode()});
    Document document;
    ASSERT_TRUE(read_document_bytes(file_of(chunks), &document));
    EXPECT_EQ(document.cell_size, 300.0);

    // A broken first DOCM does not matter once a good one follows.
    chunks = required_chunks();
    // Two bytes cannot hold even the four-byte version that opens a DOCM payload.
    chunks.insert(chunks.begin(), ChunkBytes{"DOCM", {9, 9}});
    EXPECT_TRUE(read_document_bytes(file_of(chunks), &document));
    // A good first one does not save a broken last one.
    chunks = required_chunks();
    // These four bytes are a valid version 3 with none of the fields behind it. The complete DOCM
    // earlier in the file must not be used as a fallback.
    chunks.push_back(ChunkBytes{"DOCM", {3, 0, 0, 0}});
    expect_load_refused(file_of(chunks));
}

TEST(DocumentContainerTest, UnknownChunksAreSkippedWithoutBeingKept) {
    // Distinct unknown tags with empty payloads: a scan that kept them would grow its table
    // with the file. The scan allocates nothing for them.
    std::vector<ChunkBytes> chunks = required_chunks();
    for (uint32_t i = 0; i < 20000; ++i) {
        // The first three letters are the base-26 digits of i, lowest first: i = 27 gives "bbax".
        // They run through 26 * 26 * 26 = 17,576 tags, after which the last 2,424 rounds repeat
        // earlier ones.
        const std::string tag = {static_cast<char>('a' + i % 26),
                                 static_cast<char>('a' + i / 26 % 26),
                                 static_cast<char>('a' + i / 676 % 26), 'x'};
        chunks.push_back({tag, {}});
    }
    // The file is assembled before the probe exists, so its own allocations do not count against
    // the scan.
    const std::vector<uint8_t> bytes = file_of(chunks);
    document_file::ChunkTable table;
    {
        testing_support::AllocationProbe probe;
        ASSERT_TRUE(document_file::scan_chunks(bytes, &table));
        EXPECT_EQ(probe.total(), 0u);
    }
    // The payloads are views into the file.
    ASSERT_TRUE(table[document_file::Chunk::docm].has_value());
    // A payload pointer between the start and end of the file's buffer shows that nothing was
    // copied. It also means that the table must not outlive that buffer.
    EXPECT_GE(table[document_file::Chunk::docm]->data(), bytes.data());
    EXPECT_LT(table[document_file::Chunk::docm]->data(), bytes.data() + bytes.size());
    EXPECT_FALSE(table[document_file::Chunk::hist].has_value());
    Document document;
    EXPECT_TRUE(read_document_bytes(bytes, &document));
}

TEST(DocumentContainerTest, HugeCountsAreRefusedBeforeAnythingIsSizedForThem) {
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
    };
    MinimalFile strokes;
    // Version 7 and the count take 8 bytes and zeros fill the other 92. A version 7 stroke without
    // spans takes 167 bytes as encoded by StrokeFields, so not even one fits.
    const std::vector<uint8_t> strk =
        persist_test::padded_to(Bytes().u32(7).u32(5'000'000).data, 100);
    MinimalFile layers;
    const std::vector<uint8_t> layr =
        persist_test::padded_to(Bytes().u32(1).u32(100'000).data, 100);
    MinimalFile order;
    // Zero layers come first, so the third word is the count of the layer order. Its 100,000 ids
    // would need 400,000 bytes, against the 88 that follow.
    const std::vector<uint8_t> layer_order =
        persist_test::padded_to(Bytes().u32(1).u32(0).u32(100'000).data, 100);
    MinimalFile spans;
    persist_test::StrokeFields stroke;
    // At 96 bytes a span the claim stands for 100,663,296 bytes, while one span is present.
    stroke.claimed_span_count = 1'048'576;
    spans.strokes = {stroke};

    std::vector<Case> cases = {
        {"5,000,000 strokes in 100 bytes", {}},
        {"100,000 layers in 100 bytes", {}},
        {"100,000 layer order entries in 100 bytes", {}},
        {"1,048,576 spans in one span's bytes", spans.build()},
    };
    // The file is taken by value, so the caller's MinimalFile keeps its own chunks.
    auto replace = [](MinimalFile file, const std::string& tag,
                      const std::vector<uint8_t>& payload) {
        file.extra.push_back({tag, payload});  // the last occurrence wins
        return file.build();
    };
    cases[0].bytes = replace(strokes, "STRK", strk);
    cases[1].bytes = replace(layers, "LAYR", layr);
    cases[2].bytes = replace(order, "LAYR", layer_order);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Document document;
        testing_support::AllocationProbe probe;
        EXPECT_FALSE(read_document_bytes(c.bytes, &document));
        // Even the smallest claim, 400,000 bytes of layer order, is well above the 65,536-byte
        // limit, so reserving room for any claimed count before checking it would show up here.
        EXPECT_LT(probe.largest(), 64u * 1024u);
    }
    // A separate loop keeps the probe apart from this helper, which draws a stroke and copies a
    // document and so allocates on its own account.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        expect_load_refused(c.bytes);
    }
}

// A folder of damaged files, each of which must be refused. Every fault found in the reader
// adds a file here.
TEST(DocumentContainerTest, EveryMalformedFileIsRefused) {
    const std::filesystem::path folder =
        std::filesystem::path(DRAWMERE_TEST_DATA_DIR) / "malformed";
    int files = 0;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        if (entry.path().extension() != ".dmr") continue;
        SCOPED_TRACE(entry.path().filename().string());
        ++files;
        std::ifstream in(entry.path(), std::ios::binary);
        // The extra parentheses around the first iterator stop the line from being parsed as a
        // function declaration.
        const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)),
                                         std::istreambuf_iterator<char>());
        expect_load_refused(bytes);
    }
    // Without this check a folder holding no .dmr file would let the test pass with nothing tried.
    EXPECT_GT(files, 0);
}

// The folder name joins the process id and the test name, so tests running at the same time in
// different processes do not share files.
class DocumentFilePathTest : public ::testing::Test {
protected:
    void SetUp() override {
        folder_ = std::filesystem::temp_directory_path() /
                  ("persist-path-" + std::to_string(::getpid()) + "-" +
                   ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::create_directories(folder_);
    }
    void TearDown() override {
        // Clearing the variable here too covers a test that ends before its own unsetenv, which
        // would otherwise make later saves in this process fail.
        unsetenv("TARNWICK_IO_FAIL_AFTER_BACKUP");
        std::error_code ignored;
        std::filesystem::remove_all(folder_, ignored);
    }
    std::filesystem::path folder_;
};

TEST_F(DocumentFilePathTest, SaveAndLoadThroughAPath) {
    Document document = persist_test::document_offered_to_a_load();
    const std::string path = (folder_ / "drawing.dmr").string();
    ASSERT_TRUE(save_document_file(document, path));
    Document loaded;
    ASSERT_TRUE(load_document_file(path, &loaded));
    persist_test::expect_same_file_content(document, loaded);
    // The content comparison leaves the revision out, so it is checked on its own.
    EXPECT_EQ(loaded.revision, document.revision);

    EXPECT_FALSE(load_document_file(path, nullptr));
    EXPECT_FALSE(load_document_file((folder_ / "missing.dmr").string(), &loaded));
    EXPECT_FALSE(load_document_file(folder_.string(), &loaded));
}

TEST_F(DocumentFilePathTest, AFailedSaveLeavesTheOldFileInPlace) {
    const std::string path = (folder_ / "drawing.dmr").string();
    Document first;
    // Revision 1 and no strokes set this document apart from the second, which has revision 4242
    // and a drawn stroke. The checks after the load can therefore tell which one is on disk.
    first.revision = 1;
    ASSERT_TRUE(save_document_file(first, path));
    Document second = persist_test::document_offered_to_a_load();
    setenv("TARNWICK_IO_FAIL_AFTER_BACKUP", "1", 1);
    EXPECT_FALSE(save_document_file(second, path));
    unsetenv("TARNWICK_IO_FAIL_AFTER_BACKUP");
    Document loaded;
    ASSERT_TRUE(load_document_file(path, &loaded));
    EXPECT_EQ(loaded.revision, 1u);
    EXPECT_TRUE(loaded.strokes.empty());
    // Nothing of the failed save is left beside the drawing.
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder_)) {
        names.push_back(entry.path().filename().string());
    }
    // Comparing the whole list means that a leftover backup or temporary file under any name fails
    // the test.
    EXPECT_EQ(names, std::vector<std::string>{"drawing.dmr"});
}

}  // namespace
}  // namespace tarnwick
