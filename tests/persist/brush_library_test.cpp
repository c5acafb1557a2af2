// The brush library on disk, in temporary roots: listing, the deleted index, saving without ever
// replacing another brush, importing bitmaps, and reading entries back.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <system_error>
#include <vector>

#include "brush_file_test_support.h"
#include "persist/brush_file.h"
#include "persist/brush_identity.h"
#include "persist/brush_library.h"
#include "support/allocation_probe.h"

namespace tarnwick {
namespace {

namespace fs = std::filesystem;
using persist_test::full_record;
using persist_test::plain_record;

// A fresh folder under the system's temporary folder, removed with everything in it.
class TemporaryFolder {
public:
    // Builds the path from the suite name, the test name and the process id, so test processes
    // running at the same time get separate folders. It must be constructed while a test is
    // running, because current_test_info() is null otherwise. A second instance in the same test
    // would get the same path and wipe the first one's files.
    TemporaryFolder() {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        path = fs::temp_directory_path() /
               (std::string("drawmere-brushes-") + info->test_suite_name() + "-" + info->name() +
                "-" + std::to_string(::getpid()));
        std::error_code ec;
        // Clears what an interrupted run with the same process id may have left, since the tests
        // compare complete folder listings. Errors are ignored here, but create_directories below
        // is the throwing overload, so a folder that cannot be made stops the test at once.
        fs::remove_all(path, ec);
        fs::create_directories(path);
    }
    ~TemporaryFolder() {
        // The overload with an error code is used because an exception leaving a destructor would
        // end the whole test process.
        std::error_code ec;
        fs::remove_all(path, ec);
    }
    fs::path path;
};

// Binary mode keeps "\r\n" exactly as given, which the deleted-index cases depend on. The
// temporary stream is closed at the end of its statement, so the file is complete when the
// function returns.
void write_text(const fs::path& path, const std::string& text) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

void write_bytes(const fs::path& path, const std::vector<uint8_t>& bytes) {
    fs::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
}

// Must return void because ASSERT_TRUE expands to a plain return. A failed assertion therefore
// leaves only this helper: the calling test is marked as failed but runs on, without the file.
void write_brush(const fs::path& path, const BrushRecord& record) {
    std::vector<uint8_t> bytes;
    ASSERT_TRUE(write_brush_file(record, &bytes));
    write_bytes(path, bytes);
}

// An uncompressed bottom-up BMP of `bits` per pixel: a dark disc of radius `radius` on white.
std::vector<uint8_t> disc_bmp(int32_t side, double radius, uint16_t bits = 24) {
    const uint32_t bytes_per_pixel = bits / 8;
    // BMP rows are padded to a multiple of four bytes. A 24-bit row of 5 pixels takes 15 bytes,
    // and (15 + 3) & ~3 gives 16; a row of 24 pixels takes 72 bytes and stays 72.
    const uint32_t stride = (bytes_per_pixel * static_cast<uint32_t>(side) + 3) & ~3u;
    persist_test::Bytes b;
    // The pixel data starts at byte 54, after the 14-byte file header and the 40-byte info header.
    // For a 24-pixel, 24-bit image the file size field is 54 + 72 * 24 = 1782.
    b.u8('B').u8('M').u32(54 + stride * static_cast<uint32_t>(side)).u32(0).u32(54);
    b.u32(40).i32(side).i32(side).u16(1).u16(bits).u32(0).u32(stride * static_cast<uint32_t>(side));
    b.u32(2835).u32(2835).u32(0).u32(0);
    // A positive height in the header means that rows are stored from the bottom up, so the loop
    // starts at the last row. Adding 0.5 measures from pixel centres, which keeps the disc
    // symmetric for an even side.
    for (int32_t row = side - 1; row >= 0; --row) {
        for (int32_t x = 0; x < side; ++x) {
            const double dx = x + 0.5 - side / 2.0;
            const double dy = row + 0.5 - side / 2.0;
            const uint8_t value = std::hypot(dx, dy) < radius ? 10 : 250;
            // In a 32-bit pixel the fourth byte is written as 255 instead of the grey value. At 16
            // bits this just writes the value twice, which is enough for an image that the
            // importer has to refuse by its depth.
            for (uint32_t k = 0; k < bytes_per_pixel; ++k) b.u8(k == 3 ? 255 : value);
        }
        for (uint32_t k = bytes_per_pixel * static_cast<uint32_t>(side); k < stride; ++k) b.u8(0);
    }
    return b.data;
}

class BrushLibraryTest : public ::testing::Test {
protected:
    fs::path user_folder() const { return temp.path / "brushes"; }
    fs::path factory_folder() const { return temp.path / "factory" / "brushes"; }
    // The returned library has not listed anything yet. A test fills entries by calling refresh(),
    // or by a successful save or import, which leaves the new brush listed.
    BrushLibrary library_here() const { return BrushLibrary(temp.path); }

    std::vector<std::string> listed_names(const BrushLibrary& library) const {
        std::vector<std::string> names;
        for (const BrushLibraryEntry& e : library.entries) names.push_back(e.file_name);
        return names;
    }

    // Reads the folder directly, independent of what the library lists, so it also shows files the
    // library hides. A missing folder sets the error code and yields an empty list. Sorting is
    // needed because directory order is unspecified; by bytes, "ink 2.dmbrush" comes before
    // "ink.dmbrush", as a blank is less than a dot.
    std::vector<std::string> files_on_disk() const {
        std::vector<std::string> names;
        std::error_code ec;
        for (const auto& entry : fs::directory_iterator(user_folder(), ec)) {
            names.push_back(entry.path().filename().string());
        }
        std::sort(names.begin(), names.end());
        return names;
    }

    // Uses EXPECT_TRUE because ASSERT macros cannot be used in a function that returns a value.
    // After a failed read the caller gets a default record, so its own comparisons are likely to
    // fail as well.
    BrushRecord read_back(const BrushLibrary& library, int64_t index) const {
        BrushRecord record;
        EXPECT_TRUE(library.read_brush(index, &record));
        return record;
    }

    TemporaryFolder temp;
};

// Three of the files are listed. The others drop out for different reasons: wrong extension, named
// in the index, nothing before the dot, a directory, a file in a subfolder, and a user extension
// inside the factory folder. User brushes come first and factory brushes after them, each group in
// name order.
TEST_F(BrushLibraryTest, ListingTable) {
    write_brush(user_folder() / "upper.DMBRUSH", plain_record());
    write_brush(user_folder() / "plain.dmbrush", plain_record());
    write_text(user_folder() / "notes.txt", "not a brush");
    write_text(user_folder() / "_deleted.index", "gone.dmbrush\n");
    write_brush(user_folder() / "gone.dmbrush", plain_record());
    write_brush(user_folder() / ".dmbrush", plain_record());  // no extension: a hidden name
    fs::create_directories(user_folder() / "folder.dmbrush");
    write_brush(user_folder() / "sub" / "deep.dmbrush", plain_record());
    write_brush(factory_folder() / "shipped.dmfactory", plain_record());
    write_brush(factory_folder() / "user-kind.dmbrush", plain_record());

    BrushLibrary library = library_here();
    library.refresh();
    EXPECT_EQ(listed_names(library),
              (std::vector<std::string>{"plain.dmbrush", "upper.DMBRUSH", "shipped.dmfactory"}));
    ASSERT_EQ(library.entries.size(), 3u);
    EXPECT_EQ(library.entries[0].kind, BrushKind::user);
    EXPECT_EQ(library.entries[2].kind, BrushKind::factory);
    EXPECT_EQ(library.entries[0].origin, BrushOrigin::writable);
    // The display name of a brush without one is its file name without the extension.
    EXPECT_EQ(library.entries[1].display_name, "upper");
    EXPECT_EQ(library.entries[0].tip_width, 4);
    // The listed hash comes from the file on disk and the expected one from the record in memory,
    // so this also shows that writing and reading keep the hashed content unchanged.
    EXPECT_EQ(library.entries[0].content_hash, brush_content_hash(plain_record()));
}

// Needs a case-sensitive file system: elsewhere the second write would replace "ink.dmbrush", and
// three names would be listed instead of four.
TEST_F(BrushLibraryTest, NamesDifferingInCaseAreBothListedInAStableOrder) {
    write_brush(user_folder() / "ink.dmbrush", plain_record());
    // This file alone holds the full record, so the display name checked at the end proves which
    // of the two similar names stands at position 2.
    write_brush(user_folder() / "Ink.dmbrush", full_record());
    write_brush(user_folder() / "INK 2.dmbrush", plain_record());
    write_brush(user_folder() / "alpha.dmbrush", plain_record());
    BrushLibrary library = library_here();
    library.refresh();
    // Lower-cased, " " sorts before "."; equal lower-cased names go by their exact bytes.
    EXPECT_EQ(listed_names(library), (std::vector<std::string>{"alpha.dmbrush", "INK 2.dmbrush",
                                                               "Ink.dmbrush", "ink.dmbrush"}));
    EXPECT_EQ(library.entries[2].display_name, full_record().display_name);
}

TEST_F(BrushLibraryTest, DeletedIndexHidesExactlyItsOwnNames) {
    struct Case {
        const char* name;
        std::string index;
        std::vector<std::string> listed;
    };
    // Index lines are matched by exact bytes after the line end is removed. Any run of carriage
    // returns before the newline belongs to the line end, so "Ink.dmbrush\r\r\n" still hides its
    // file, while a trailing blank stays in the name and matches nothing.
    const Case cases[] = {
        {"plain line", "ink.dmbrush\n", {"Ink.dmbrush", "other.dmbrush"}},
        {"CRLF line", "ink.dmbrush\r\n", {"Ink.dmbrush", "other.dmbrush"}},
        {"last line without an end", "other.dmbrush", {"Ink.dmbrush", "ink.dmbrush"}},
        {"other letter case hides nothing",
         "INK.DMBRUSH\n",
         {"Ink.dmbrush", "ink.dmbrush", "other.dmbrush"}},
        {"empty lines and two names", "\n\r\nInk.dmbrush\r\r\n\nother.dmbrush\n", {"ink.dmbrush"}},
        {"a blank is part of the name",
         "ink.dmbrush \n",
         {"Ink.dmbrush", "ink.dmbrush", "other.dmbrush"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::error_code ec;
        fs::remove_all(user_folder(), ec);
        for (const char* n : {"ink.dmbrush", "Ink.dmbrush", "other.dmbrush"}) {
            write_brush(user_folder() / n, plain_record());
        }
        write_text(user_folder() / "_deleted.index", c.index);
        BrushLibrary library = library_here();
        library.refresh();
        EXPECT_EQ(listed_names(library), c.listed);
    }
}

TEST_F(BrushLibraryTest, SaveNamesTable) {
    struct Case {
        const char* name;
        std::string given;
        std::string file;
    };
    // Each forbidden character becomes one underscore, and a name with nothing else in it becomes
    // "untitled". An empty name is replaced before that step: here it gives "brush", whereas
    // sanitize_brush_file_name turns an empty string into "untitled".
    const Case cases[] = {
        {"slash and colon", "a/b:c", "a_b_c.dmbrush"},
        {"only dots", "...", "untitled.dmbrush"},
        {"only question marks", "???", "untitled.dmbrush"},
        {"empty", "", "brush.dmbrush"},
        {"trailing dots and blanks", "soft . .", "soft.dmbrush"},
        {"backslash and control byte", "x\\y\tz", "x_y_z.dmbrush"},
        {"UTF-8 kept", "\xC3\xA9tude", "\xC3\xA9tude.dmbrush"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::error_code ec;
        // All cases share one temporary root, so the files of the previous case must go before the
        // whole folder is compared. It also means that save_brush has to create the brush folder
        // itself.
        fs::remove_all(user_folder(), ec);
        BrushLibrary library = library_here();
        std::string error;
        const int64_t index = library.save_brush(plain_record(), c.given, &error);
        ASSERT_GE(index, 0) << error;
        EXPECT_EQ(library.entries[static_cast<size_t>(index)].file_name, c.file);
        EXPECT_EQ(files_on_disk(), std::vector<std::string>{c.file});
    }
}

// Whether a save may overwrite depends on the id stored in the file that already has the wanted
// name. The same id replaces that file; a different id, or a file that cannot be read, moves the
// new brush on to "name 2".
TEST_F(BrushLibraryTest, SavingReplacesOnlyTheSameBrush) {
    BrushLibrary library = library_here();
    std::string error;
    BrushRecord first = full_record();
    first.display_name = "ink";
    ASSERT_GE(library.save_brush(first, "ink", &error), 0) << error;

    // The same brush (same id), edited: its file is replaced and its entry returned.
    BrushRecord edited = first;
    edited.dynamics.flow = 0.25;
    const int64_t index = library.save_brush(edited, "ink", &error);
    ASSERT_GE(index, 0) << error;
    EXPECT_EQ(library.entries[static_cast<size_t>(index)].file_name, "ink.dmbrush");
    EXPECT_EQ(read_back(library, index).dynamics.flow, 0.25);
    EXPECT_EQ(files_on_disk(), (std::vector<std::string>{"ink.dmbrush"}));

    // Another brush under the same name goes to the first free name, and keeps its name.
    BrushRecord other = full_record();
    // Flipping all bits of one byte is certain to change the id, whatever value full_record()
    // gives it.
    other.id[0] ^= 0xFF;
    other.display_name = "ink";
    const int64_t other_index = library.save_brush(other, "ink", &error);
    ASSERT_GE(other_index, 0) << error;
    EXPECT_EQ(library.entries[static_cast<size_t>(other_index)].file_name, "ink 2.dmbrush");
    EXPECT_EQ(library.entries[static_cast<size_t>(other_index)].display_name, "ink");
    EXPECT_EQ(files_on_disk(), (std::vector<std::string>{"ink 2.dmbrush", "ink.dmbrush"}));
    // The earlier index cannot be reused, because saving the second brush added an entry and moved
    // the others. Looking the file up by name finds the edited brush again and shows that its flow
    // of 0.25 survived the second save.
    EXPECT_EQ(
        read_back(library, library.entries[0].file_name == "ink.dmbrush" ? 0 : 1).dynamics.flow,
        0.25);

    // An unreadable file of that name is not replaced either.
    write_text(user_folder() / "junk.dmbrush", "not a brush");
    // The record still has the id stored in "ink.dmbrush", yet it is written as a new file. Saving
    // under another name makes a copy and does not rename the existing file.
    const int64_t junk_index = library.save_brush(first, "junk", &error);
    ASSERT_GE(junk_index, 0) << error;
    EXPECT_EQ(library.entries[static_cast<size_t>(junk_index)].file_name, "junk 2.dmbrush");
}

TEST_F(BrushLibraryTest, EditorBrushSavedTwiceStaysOneFile) {
    BrushLibrary library = library_here();
    std::string error;
    BrushRecord made = plain_record();  // all-zero id, as the editor makes brushes
    const int64_t index = library.save_brush(made, "mine", &error);
    ASSERT_GE(index, 0) << error;
    // The saved copy has to be read back because save_brush gives a brush with an all-zero id a
    // new one, and only the written file holds it. The second save below starts from this copy, so
    // its id matches the file and the file is replaced.
    BrushRecord saved = read_back(library, index);
    EXPECT_NE(saved.id, (std::array<uint8_t, 16>{}));
    // The saved copy carries the brush's preview; the caller's record is left as it was.
    std::vector<uint8_t> preview;
    ASSERT_TRUE(render_brush_thumbnail(made, &preview));
    const BrushLibraryEntry& entry = library.entries[static_cast<size_t>(index)];
    EXPECT_EQ(entry.thumbnail_width, 96);
    EXPECT_EQ(entry.thumbnail_height, 48);
    EXPECT_EQ(entry.thumbnail_samples, preview);
    EXPECT_EQ(saved.thumbnail_samples, preview);
    EXPECT_TRUE(made.thumbnail_samples.empty());

    saved.dynamics.scatter = 0.5;
    const int64_t again = library.save_brush(saved, "mine", &error);
    ASSERT_GE(again, 0) << error;
    EXPECT_EQ(files_on_disk(), (std::vector<std::string>{"mine.dmbrush"}));
    EXPECT_EQ(read_back(library, again).dynamics.scatter, 0.5);
}

// Both files hold the same id and the same content, so neither can tell the entries apart. The
// returned index has to follow the file name that was written: 1 for "zzz.dmbrush", not 0 for the
// copy that sorts first.
TEST_F(BrushLibraryTest, SaveReturnsTheEntryItWroteWhenACopyExists) {
    BrushRecord r = full_record();
    // A copy of the same brush under a name that sorts first.
    write_brush(user_folder() / "aaa copy.dmbrush", r);
    BrushLibrary library = library_here();
    std::string error;
    const int64_t index = library.save_brush(r, "zzz", &error);
    ASSERT_GE(index, 0) << error;
    EXPECT_EQ(library.entries[static_cast<size_t>(index)].file_name, "zzz.dmbrush");
    EXPECT_EQ(library.entries[0].file_name, "aaa copy.dmbrush");
    EXPECT_EQ(library.entries[0].content_hash, library.entries[1].content_hash);
}

TEST_F(BrushLibraryTest, SavingADeletedNameWritesButDoesNotComeBack) {
    write_text(user_folder() / "_deleted.index", "hidden.dmbrush\r\nhidden 2.dmbrush\n");
    BrushLibrary library = library_here();
    std::string error;
    // A result of -1 does not mean that the disk is unchanged. The file is written first and then
    // looked up in the new listing, where the deleted index hides it, so the caller gets an error
    // although the file exists.
    EXPECT_EQ(library.save_brush(plain_record(), "hidden", &error), -1);
    EXPECT_EQ(error, "the brush was written but did not come back");
    EXPECT_TRUE(fs::is_regular_file(user_folder() / "hidden.dmbrush"));

    // Taken by another brush: the free name skips "hidden 2", which the index lists.
    BrushRecord other = full_record();
    const int64_t index = library.save_brush(other, "hidden", &error);
    ASSERT_GE(index, 0) << error;
    EXPECT_EQ(library.entries[static_cast<size_t>(index)].file_name, "hidden 3.dmbrush");
}

TEST_F(BrushLibraryTest, LongNamesAreCutToFitTheFileNameLimit) {
    BrushLibrary library = library_here();
    std::string error;
    // 300 bytes of two-byte characters, so that the cut falls inside one.
    std::string name;
    while (name.size() < 300) name += "\xC3\xA9";
    BrushRecord r = plain_record();
    r.display_name = name;
    const int64_t index = library.save_brush(r, name, &error);
    ASSERT_GE(index, 0) << error;
    const std::string file = library.entries[static_cast<size_t>(index)].file_name;
    // The name must stay at least four bytes below the usual limit of 255 bytes for a file name.
    EXPECT_LE(file.size() + 4, 255u);
    // Every character of the stem takes two bytes, so the stem must have an even length, and with
    // the 8 bytes of ".dmbrush" the total is even too. An odd total would mean that a character
    // was cut in half. The display name is stored in the file and keeps all 300 bytes.
    EXPECT_EQ(file.size() % 2, std::string(".dmbrush").size() % 2);
    EXPECT_EQ(read_back(library, index).display_name, name);

    // Another brush of the same name still finds a free name that fits.
    BrushRecord other = full_record();
    const int64_t other_index = library.save_brush(other, name, &error);
    ASSERT_GE(other_index, 0) << error;
    EXPECT_NE(library.entries[static_cast<size_t>(other_index)].file_name, file);
}

// A file that cannot be used must not stop the listing: it is logged by its full path and left
// out. The huge file must also be refused by its size, before a buffer for its content is
// allocated.
TEST_F(BrushLibraryTest, LargeAndDamagedFilesAreSkippedAndLogged) {
    write_brush(user_folder() / "good.dmbrush", plain_record());
    write_text(user_folder() / "damaged.dmbrush", "DMBR but nothing more");
    { std::ofstream(user_folder() / "huge.dmbrush", std::ios::binary) << "DMBR"; }
    // The stream above sits in its own block so that it is closed before the file grows to 100
    // MiB. The allocation limit checked below is 1 MiB, so reading the file whole would be
    // noticed.
    fs::resize_file(user_folder() / "huge.dmbrush", 100u << 20);  // sparse: no disk used

    BrushLibrary library = library_here();
    ::testing::internal::CaptureStderr();
    size_t largest = 0;
    {
        // The probe lives just around refresh(), and its result is copied out, so that allocations
        // made by fetching the log and by the assertions are not counted.
        const testing_support::AllocationProbe probe;
        library.refresh();
        largest = probe.largest();
    }
    const std::string log = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(listed_names(library), (std::vector<std::string>{"good.dmbrush"}));
    EXPECT_LT(largest, size_t{1} << 20);
    EXPECT_NE(log.find("[ERROR] Brush library: could not read " +
                       (user_folder() / "huge.dmbrush").string()),
              std::string::npos);
    EXPECT_NE(log.find("[ERROR] Brush library: could not read " +
                       (user_folder() / "damaged.dmbrush").string()),
              std::string::npos);
}

TEST_F(BrushLibraryTest, ReadBrushRefusalsAndSizeCheck) {
    write_brush(user_folder() / "a.dmbrush", full_record());
    BrushLibrary library = library_here();
    library.refresh();
    ASSERT_EQ(library.entries.size(), 1u);
    BrushRecord record;
    EXPECT_TRUE(library.read_brush(0, &record));
    EXPECT_TRUE(persist_test::same_record(record, full_record()));
    EXPECT_FALSE(library.read_brush(1, &record));
    EXPECT_FALSE(library.read_brush(-1, &record));
    EXPECT_FALSE(library.read_brush(0, nullptr));

    // The file grew past the limit after the listing: refused without reading it.
    fs::resize_file(user_folder() / "a.dmbrush", kMaxBrushFileBytes + 1);
    BrushRecord untouched = plain_record();
    {
        const testing_support::AllocationProbe probe;
        EXPECT_FALSE(library.read_brush(0, &untouched));
        EXPECT_LT(probe.largest(), size_t{1} << 20);
    }
    // A refused read leaves the caller's record as it was, so it can be passed in without a copy
    // being made first.
    EXPECT_TRUE(persist_test::same_record(untouched, plain_record()));
    fs::remove(user_folder() / "a.dmbrush");
    EXPECT_FALSE(library.read_brush(0, &untouched));
}

TEST_F(BrushLibraryTest, NoWritableFolder) {
    std::string error;
    // A regular file where the brush folder should be (permissions block nothing for root).
    write_text(temp.path / "brushes", "in the way");
    BrushLibrary blocked = library_here();
    EXPECT_EQ(blocked.save_brush(plain_record(), "x", &error), -1);
    EXPECT_EQ(error, "no writable brush folder");

    BrushLibrary rootless(std::vector<BrushRoot>{}, std::vector<BrushRoot>{});
    // Clearing the string matters because the same message is expected again: text left from the
    // previous call would otherwise pass the check.
    error.clear();
    EXPECT_EQ(rootless.save_brush(plain_record(), "x", &error), -1);
    EXPECT_EQ(error, "no writable brush folder");
    rootless.refresh();
    EXPECT_TRUE(rootless.entries.empty());

    error.clear();
    // This call has two faults, no tip and no folder. The message shows that the record is checked
    // before a folder is looked for.
    EXPECT_EQ(rootless.save_brush(BrushRecord{}, "x", &error), -1);
    EXPECT_EQ(error, "the brush has no usable tip");
    // A null error pointer is allowed.
    EXPECT_EQ(rootless.save_brush(BrushRecord{}, "x", nullptr), -1);
}

TEST_F(BrushLibraryTest, ImportTable) {
    const fs::path bitmaps = temp.path / "bitmaps";
    write_bytes(bitmaps / "ink.bmp", disc_bmp(24, 8.0));
    write_bytes(bitmaps / "other" / "ink.bmp", disc_bmp(20, 5.0));
    write_bytes(bitmaps / "wide.bmp", disc_bmp(16, 6.0, 32));
    write_bytes(bitmaps / "deep.bmp", disc_bmp(16, 6.0, 16));
    // The backslash is an ordinary character in a POSIX file name, so this makes one file and not
    // a folder with a file in it. The display name keeps the backslash, while the brush file name
    // gets an underscore.
    write_bytes(bitmaps / "back\\slash.bmp", disc_bmp(16, 6.0));

    BrushLibrary library = library_here();
    std::string error;
    EXPECT_EQ(library.import_bmp((bitmaps / "deep.bmp").string(), 0.5, &error), -1);
    EXPECT_EQ(error, "not a 24- or 32-bit uncompressed BMP, or larger than the tip limit");
    EXPECT_EQ(library.import_bmp((bitmaps / "missing.bmp").string(), 0.5, &error), -1);

    struct Case {
        const char* name;
        fs::path bitmap;
        double threshold;
        std::string file;
        std::string display_name;
        double stored_threshold;
    };
    // The cases build on each other, as the library is not reset between them: the second "ink"
    // becomes "ink 2.dmbrush" because the first is already there with another id. Thresholds are
    // limited to the range 0.01 to 0.95, so 0.0 is stored as 0.01 and 1.0 as 0.95, while 0.4 stays
    // as it is.
    const Case cases[] = {
        {"24-bit, threshold 0", bitmaps / "ink.bmp", 0.0, "ink.dmbrush", "ink", 0.01},
        {"the same name from another folder", bitmaps / "other" / "ink.bmp", 1.0, "ink 2.dmbrush",
         "ink", 0.95},
        {"32-bit", bitmaps / "wide.bmp", 0.4, "wide.dmbrush", "wide", 0.4},
        {"a backslash is part of the name", bitmaps / "back\\slash.bmp", 0.5, "back_slash.dmbrush",
         "back\\slash", 0.5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const int64_t index = library.import_bmp(c.bitmap.string(), c.threshold, &error);
        ASSERT_GE(index, 0) << error;
        const BrushLibraryEntry& entry = library.entries[static_cast<size_t>(index)];
        EXPECT_EQ(entry.file_name, c.file);
        EXPECT_TRUE(entry.has_source);
        const BrushRecord record = read_back(library, index);
        EXPECT_EQ(record.build_options.threshold, c.stored_threshold);
        EXPECT_EQ(record.build_options.channel_mode, 1);
        EXPECT_EQ(record.build_options.profile_size, 256);
        EXPECT_EQ(record.display_name, c.display_name);
        EXPECT_EQ(entry.display_name, c.display_name);
        EXPECT_NE(record.id, (std::array<uint8_t, 16>{}));
        // The time of the import differs from run to run, so only a lower bound is checked; it is
        // enough to catch a field left at zero.
        EXPECT_GT(record.created, 1'600'000'000);
        EXPECT_EQ(record.source_samples.size(),
                  static_cast<size_t>(record.source_width) * record.source_height);
    }
    // Four files for four accepted bitmaps also shows that the two refused imports at the start
    // left nothing behind.
    EXPECT_EQ(files_on_disk(), (std::vector<std::string>{"back_slash.dmbrush", "ink 2.dmbrush",
                                                         "ink.dmbrush", "wide.dmbrush"}));
}

TEST_F(BrushLibraryTest, FactoryBrushesAndOrigins) {
    const fs::path shipped = temp.path / "shipped";
    const fs::path mine = temp.path / "mine";
    write_brush(shipped / "brushes" / "both.dmbrush", plain_record());
    write_brush(mine / "brushes" / "both.dmbrush", full_record());
    write_brush(shipped / "brushes" / "shipped.dmbrush", plain_record());
    write_brush(mine / "brushes" / "mine.dmbrush", plain_record());
    write_brush(shipped / "factory" / "brushes" / "f.dmfactory", full_record());
    // The flag of each root says whether it is writable. A file name found in both roots gives a
    // single entry with origin both, and its content comes from the later root. "f.dmfactory" is
    // listed last although it would sort before "mine.dmbrush", because factory brushes follow all
    // user brushes.
    BrushLibrary library({BrushRoot{shipped, false}, BrushRoot{mine, true}},
                         {BrushRoot{shipped, false}});
    library.refresh();
    ASSERT_EQ(listed_names(library), (std::vector<std::string>{"both.dmbrush", "mine.dmbrush",
                                                               "shipped.dmbrush", "f.dmfactory"}));
    EXPECT_EQ(library.entries[0].origin, BrushOrigin::both);
    EXPECT_EQ(library.entries[1].origin, BrushOrigin::writable);
    EXPECT_EQ(library.entries[2].origin, BrushOrigin::read_only);
    // The later root takes precedence when reading.
    EXPECT_EQ(library.entries[0].content_hash, brush_content_hash(full_record()));
    EXPECT_EQ(library.entries[3].kind, BrushKind::factory);
    EXPECT_TRUE(persist_test::same_record(read_back(library, 3), full_record()));
    EXPECT_FALSE(has_shared_root(library.user_roots));
    EXPECT_TRUE(has_shared_root(user_brush_roots(temp.path)));
}

TEST(BrushLibraryFunctionsTest, ExtensionTable) {
    struct Case {
        const char* name;
        const char* wanted;
        bool match;
    };
    // The extension starts at the last dot, unless that dot is the first character. So ".dmbrush"
    // has none, while "..dmbrush" has its last dot at position 1 and matches. The wanted text may
    // start with "*", and an empty one matches any name.
    const Case cases[] = {
        {"a.dmbrush", ".dmbrush", true},
        {"a.DmBrush", ".dmbrush", true},
        {"a.dmbrush", "*.DMBRUSH", true},
        {"a.dmbrush.bak", ".dmbrush", false},
        {".dmbrush", ".dmbrush", false},
        {"..dmbrush", ".dmbrush", true},
        {"a", ".dmbrush", false},
        {"anything", "", true},
        {".", ".", false},
        {"a.", ".", true},
        {"a.dmbrush:x", ".dmbrush", false},
        {"a.dmfactory", ".dmbrush", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(has_extension_no_case(c.name, c.wanted), c.match) << c.name << " " << c.wanted;
    }
}

TEST(BrushLibraryFunctionsTest, SanitizeTable) {
    struct Case {
        std::string name;
        std::string expected;
    };
    const std::string long_ascii(300, 'a');
    // The last two cases fix the order of the steps. A three-byte character starting one byte
    // before the limit is dropped whole. In the " .z" case the cut removes "z" and leaves a blank
    // and a dot at the end, so trimming has to happen after the cut as well.
    const Case cases[] = {
        {"ink", "ink"},
        {"a\"b*c<d>e?f|g", "a_b_c_d_e_f_g"},
        {" . ", "untitled"},
        {"", "untitled"},
        {"::", "untitled"},
        {"x.", "x"},
        {".x", ".x"},
        {long_ascii, std::string(kMaxBrushFileStemBytes, 'a')},
        {std::string(kMaxBrushFileStemBytes - 1, 'b') + "\xE2\x82\xAC",
         std::string(kMaxBrushFileStemBytes - 1, 'b')},
        {std::string(kMaxBrushFileStemBytes - 2, 'c') + " .z",
         std::string(kMaxBrushFileStemBytes - 2, 'c')},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(sanitize_brush_file_name(c.name), c.expected) << c.name;
    }
}

TEST(BrushLibraryFunctionsTest, NameOrderAndStripExtension) {
    std::vector<std::string> names = {"b", "ink", "Ink", "INK", "ink2", "in", "A", "_x"};
    std::sort(names.begin(), names.end(), [](const std::string& a, const std::string& b) {
        return compare_names_no_case(a, b);
    });
    // The position of "_x" shows that names are compared in lower case: the underscore (0x5F) is
    // less than "a" (0x61) but greater than "A" (0x41). The three spellings of "ink" are then
    // ordered by their bytes, so different names never compare as equal and the order does not
    // depend on the input.
    EXPECT_EQ(names, (std::vector<std::string>{"_x", "A", "b", "in", "INK", "Ink", "ink", "ink2"}));
    EXPECT_EQ(strip_extension("a.b.dmbrush"), "a.b");
    EXPECT_EQ(strip_extension("plain"), "plain");
    // Unlike has_extension_no_case, this cuts at a leading dot too, so a hidden name becomes
    // empty.
    EXPECT_EQ(strip_extension(".hidden"), "");
}

TEST(BrushLibraryFunctionsTest, PathsAndFolders) {
    TemporaryFolder temp;
    fs::create_directories(temp.path / "x");
    EXPECT_TRUE(same_folder(temp.path / "x", temp.path / "x" / ".." / "x" / ""));
    EXPECT_FALSE(same_folder(temp.path / "x", temp.path / "X"));
    // Neither folder exists, so the comparison has to work on the normalised text of the paths and
    // cannot rely on asking the file system.
    EXPECT_TRUE(same_folder("/no/such/a/../b/", "/no/such/b"));
    EXPECT_EQ(join_brush_path("/r", "brushes", "a.dmbrush"), fs::path("/r/brushes/a.dmbrush"));
    // Empty parts have to be skipped. Appending an empty path with operator/ would give "/r/",
    // which is not equal to "/r".
    EXPECT_EQ(join_brush_path("/r", "", ""), fs::path("/r"));
    EXPECT_TRUE(deleted_index_path({}, "brushes").empty());
    EXPECT_EQ(deleted_index_path(user_brush_roots("/r"), "brushes"),
              fs::path("/r/brushes/_deleted.index"));
    EXPECT_TRUE(user_brush_roots("").empty());
    EXPECT_EQ(factory_brush_roots("/r").size(), 1u);
    EXPECT_EQ(brush_kind_extension(BrushKind::factory), ".dmfactory");
    // A kind outside the enumeration falls back to the user extension.
    EXPECT_EQ(brush_kind_extension(static_cast<BrushKind>(7)), ".dmbrush");

    const fs::path exe = exe_folder();
    // Stops here on an empty path, because the checks below would otherwise look relative to the
    // current directory. The last one expects the test program to be called persist_tests, so
    // renaming it means changing this line.
    ASSERT_FALSE(exe.empty());
    std::error_code ec;
    EXPECT_TRUE(fs::is_directory(exe, ec));
    EXPECT_TRUE(fs::exists(exe / "persist_tests", ec));
}

TEST(BrushLibraryFunctionsTest, NewIdsAreDistinct) {
    std::set<std::array<uint8_t, 16>> ids;
    for (int i = 0; i < 10'000; ++i) ids.insert(new_brush_id());
    EXPECT_EQ(ids.size(), 10'000u);
    // The all-zero id must never be generated, because save_brush takes it to mean that the brush
    // has no id yet.
    EXPECT_EQ(ids.count(std::array<uint8_t, 16>{}), 0u);
}

}  // namespace
}  // namespace tarnwick
