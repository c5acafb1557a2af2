#include "foundation/file_io.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "foundation/file_io_internal.h"
#include "foundation/save_test_support.h"
#include "foundation/test_support.h"

namespace tarnwick {
namespace {

using namespace save_test;
using file_io_internal::SaveStep;
using foundation_test::write_text;

// A file's permissions as `tree_listing` shows them: " (mode 420)", " (mode 416, list u::rw-,...)".
std::string permissions_text(mode_t mode, const std::string& list) {
    return " (mode " + std::to_string(mode & 07777) + (list.empty() ? "" : ", list " + list) + ")";
}

// Every entry under `root`, by its path there: a file's bytes, permissions and access control
// list, a link's target, "(folder)" or "(other)".
std::map<std::string, std::string> tree_listing(const fs::path& root) {
    std::map<std::string, std::string> listing;
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator(root)) {
        const std::string name = entry.path().lexically_relative(root).string();
        if (entry.is_symlink()) {
            listing[name] = "-> " + fs::read_symlink(entry.path()).string();
        } else if (entry.is_directory()) {
            listing[name] = "(folder)";
        } else if (entry.is_regular_file()) {
            struct stat status {};
            stat(entry.path().c_str(), &status);
            listing[name] = read_text(entry.path().string()) +
                            permissions_text(status.st_mode, access_list_of(entry.path()));
        } else {
            listing[name] = "(other)";
        }
    }
    return listing;
}

mode_t current_umask() {
    const mode_t mask = umask(0);
    umask(mask);
    return mask;
}

TEST(FileSizeLimit, IsOneGibibyteInclusive) {
    EXPECT_TRUE(fits_file_limit(0));
    EXPECT_TRUE(fits_file_limit(1073741824));
    EXPECT_FALSE(fits_file_limit(1073741825));
}

TEST(ReadFileBytes, ReadsRegularFilesOnly) {
    ScratchFolder folder;
    write_text(folder.file("small"), std::string("DMB1\0\xFF\r\n", 8));
    write_text(folder.file("empty"), "");
    fs::create_directory(folder.file("folder"));
    ASSERT_EQ(mkfifo(folder.file("fifo").c_str(), 0600), 0);
    fs::create_symlink(folder.file("small"), folder.file("link"));
    {
        // Larger than the limit without taking the space: a sparse file.
        const int fd = open(folder.file("huge").c_str(), O_WRONLY | O_CREAT, 0600);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(ftruncate(fd, static_cast<off_t>(max_file_bytes) + 1), 0);
        close(fd);
    }

    struct Case {
        const char* name;
        std::string path;
        std::optional<std::string> content;  // nullopt: the read fails
    };
    const Case cases[] = {
        {"small", folder.file("small"), std::string("DMB1\0\xFF\r\n", 8)},
        {"empty", folder.file("empty"), std::string()},
        {"link to a file", folder.file("link"), std::string("DMB1\0\xFF\r\n", 8)},
        {"missing", folder.file("missing"), std::nullopt},
        {"folder", folder.file("folder"), std::nullopt},
        {"fifo (must not block)", folder.file("fifo"), std::nullopt},
        {"character device", "/dev/null", std::nullopt},
        {"over the limit", folder.file("huge"), std::nullopt},
        {"empty path", "", std::nullopt},
        {"embedded NUL", folder.file("small") + std::string("\0x", 2), std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes bytes = {42};
        const bool ok = read_file_bytes(c.path, &bytes);
        EXPECT_EQ(ok, c.content.has_value());
        EXPECT_EQ(bytes, c.content ? bytes_of(*c.content) : Bytes{42});  // untouched on failure
    }
    EXPECT_FALSE(read_file_bytes(folder.file("small"), nullptr));
}

// A file that shrinks or grows while it is read is not a consistent snapshot:
// the read fails instead of returning zero-filled or cut-off bytes. A pipe
// stands in for the file, with the size its status reported beforehand.
TEST(ReadFileBytes, FailsWhenTheFileChangedSizeWhileRead) {
    struct Case {
        const char* name;
        size_t bytes_present;
        uint64_t size_reported;
        bool ok;
    };
    const Case cases[] = {
        {"exact", 10, 10, true}, {"shrank", 10, 16, false}, {"shrank to nothing", 0, 4, false},
        {"grew", 10, 8, false},  {"empty", 0, 0, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        int ends[2];
        ASSERT_EQ(pipe(ends), 0);
        const std::string data(c.bytes_present, 'q');
        ASSERT_EQ(write(ends[1], data.data(), data.size()), static_cast<ssize_t>(data.size()));
        close(ends[1]);
        Bytes bytes = {7};
        EXPECT_EQ(file_io_internal::read_exact_contents(ends[0], c.size_reported, &bytes), c.ok);
        EXPECT_EQ(bytes, c.ok ? bytes_of(data) : Bytes{7});
        close(ends[0]);
    }
}

TEST_F(AtomicSave, CreatesAMissingFileWithoutBackupOrEnvironment) {
    // The variable is consulted only when there is an old file to back up.
    ScopedEnvironment forced("TARNWICK_IO_FAIL_AFTER_BACKUP", "1");
    ASSERT_TRUE(write_file_atomically(target, bytes_of("new")));
    EXPECT_EQ(read_text(target), "new");
    expect_no_helper_files();
}

TEST_F(AtomicSave, ReplacesAnExistingFileAndCleansUp) {
    write_text(target, "old content");
    ASSERT_TRUE(write_file_atomically(target, bytes_of("new")));
    EXPECT_EQ(read_text(target), "new");
    expect_no_helper_files();

    ASSERT_TRUE(write_file_atomically(target, Bytes{}));
    EXPECT_EQ(read_text(target), "");
    EXPECT_TRUE(exists(target));
    expect_no_helper_files();
}

// Gives the helper files' unique parts in turn: every other name tried is "AAAAAA", which a file
// made beforehand has taken, so each helper file's first name is one that is already there.
struct TakenFirstNames {
    int calls = 0;
    static void next(char (&unique)[file_io_internal::unique_part_length], void* context) {
        const int call = static_cast<TakenFirstNames*>(context)->calls++;
        const std::string text = call % 2 == 0 ? "AAAAAA" : "B" + std::to_string(10000 + call);
        std::copy_n(text.begin(), file_io_internal::unique_part_length, unique);
    }
};

// Files beside the target that the user made (a copy kept as NAME.bak, a NAME.tmp, files and a
// link of the helpers' own pattern) are never removed, truncated or followed, whether the save
// replaces a file, makes a new one or fails; only the target changes, and nothing of the save's
// own is left behind.
TEST_F(AtomicSave, KeepsEveryFileItDidNotCreate) {
    enum class Outcome { saved, forced_failure, failed_flush };
    struct Case {
        const char* name;
        bool old_file;
        Outcome outcome;
        bool taken_first_names;
    };
    const Case cases[] = {
        {"over an existing file", true, Outcome::saved, false},
        {"over an existing file, first names taken", true, Outcome::saved, true},
        {"a new file", false, Outcome::saved, false},
        {"a new file, first names taken", false, Outcome::saved, true},
        {"forced failure after the backup", true, Outcome::forced_failure, true},
        {"failed flush of the temporary file", true, Outcome::failed_flush, true},
        {"failed flush of the folder, new file", false, Outcome::failed_flush, true},
    };
    const std::string elsewhere = folder.file("elsewhere");
    for (const auto& [c, links_refused] : cases_with_links_refused_or_not(cases)) {
        SCOPED_TRACE(c.name);
        SCOPED_TRACE(links_refused ? "hard links refused" : "hard links made");
        RefusedLinks refused;
        if (links_refused) refused.install();
        std::error_code ignored;
        for (const auto& [name, content] : folder_listing(folder.path())) {
            fs::remove(folder.path() / name, ignored);
        }
        if (c.old_file) write_text(target, "old");
        write_text(target + ".bak", "the user's own copy");
        write_text(target + ".tmp", "the user's notes");
        write_text(target + ".AAAAAA.tmp", "made by hand");
        write_text(target + ".AAAAAA.bak", std::string("\0binary\xFF", 9));
        write_text(elsewhere, "not yours");
        fs::create_symlink(elsewhere, target + ".ZZZZZZ.tmp");
        std::map<std::string, std::string> expected = folder_listing(folder.path());

        TakenFirstNames names;
        if (c.taken_first_names) file_io_internal::set_unique_source(TakenFirstNames::next, &names);
        std::optional<ScopedEnvironment> forced;
        if (c.outcome == Outcome::forced_failure) {
            forced.emplace("TARNWICK_IO_FAIL_AFTER_BACKUP", "1");
        }
        // Over an old file the temporary file's flush fails, else the folder's.
        bool fail_the_folder = !c.old_file;
        if (c.outcome == Outcome::failed_flush) {
            file_io_internal::set_sync_function(
                [](int fd, void* context) {
                    struct stat status {};
                    if (fstat(fd, &status) == 0 &&
                        S_ISDIR(status.st_mode) == *static_cast<bool*>(context)) {
                        errno = EIO;
                        return -1;
                    }
                    return fsync(fd);
                },
                &fail_the_folder);
        }

        const bool saved = write_file_atomically(target, bytes_of("new"));
        file_io_internal::set_unique_source(nullptr, nullptr);
        file_io_internal::set_sync_function(nullptr, nullptr);
        EXPECT_EQ(saved, c.outcome == Outcome::saved);
        if (saved) {
            expected[fs::path(target).filename().string()] = "new";
        }
        EXPECT_EQ(folder_listing(folder.path()), expected);
        if (c.taken_first_names) {
            EXPECT_GE(names.calls, 2);
        }
        file_io_internal::set_link_function(nullptr, nullptr);
    }
}

TEST_F(AtomicSave, KeepsThePermissionsOfTheFileItReplaces) {
    write_text(target, "private");
    ASSERT_EQ(chmod(target.c_str(), 0600), 0);
    ASSERT_TRUE(write_file_atomically(target, bytes_of("still private")));
    struct stat status {};
    ASSERT_EQ(stat(target.c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 0777, 0600u);
}

// A file system that fixes every file's mode (a FAT or CIFS mount) refuses to set one: a save
// whose new file already has the old file's mode saves, any other fails and keeps the old bytes.
TEST_F(AtomicSave, OnAFileSystemThatRefusesModesOnlyTheModeItHasSaves) {
    const auto refuse_modes = [](int, mode_t, void*) {
        errno = EPERM;
        return -1;
    };
    file_io_internal::set_change_mode_function(refuse_modes, nullptr);
    for (const mode_t mode : {0600, 0644}) {
        SCOPED_TRACE(mode);
        write_text(target, "old");
        ASSERT_EQ(chmod(target.c_str(), mode), 0);
        const bool saved = write_file_atomically(target, bytes_of("new"));
        EXPECT_EQ(saved, mode == 0600);
        EXPECT_EQ(read_text(target), saved ? "new" : "old");
        struct stat status {};
        ASSERT_EQ(stat(target.c_str(), &status), 0);
        EXPECT_EQ(status.st_mode & 07777, mode);
        expect_no_helper_files();
    }
    file_io_internal::set_change_mode_function(nullptr, nullptr);
}

TEST_F(AtomicSave, ForcedFailureAfterBackupRollsBack) {
    struct Case {
        std::optional<std::string> value;
        bool fails;
    };
    const Case cases[] = {
        {"1", true},  {"10", true},  {"1abc", true}, {"0", false},          {"", false},
        {"2", false}, {" 1", false}, {"x1", false},  {std::nullopt, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value.value_or("(unset)"));
        write_text(target, "old");
        ScopedEnvironment forced("TARNWICK_IO_FAIL_AFTER_BACKUP", c.value);
        EXPECT_EQ(write_file_atomically(target, bytes_of("new")), !c.fails);
        EXPECT_EQ(read_text(target), c.fails ? "old" : "new");
        expect_no_helper_files();
    }
}

TEST_F(AtomicSave, RefusesPayloadsOverTheLimitBeforeTouchingAnything) {
    // Reserved address space that is never touched, so no memory is used.
    const size_t size = static_cast<size_t>(max_file_bytes) + 1;
    void* huge = mmap(nullptr, size, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    ASSERT_NE(huge, MAP_FAILED);
    write_text(target, "old");
    EXPECT_FALSE(write_file_atomically(
        target, std::span<const uint8_t>(static_cast<const uint8_t*>(huge), size)));
    munmap(huge, size);
    EXPECT_EQ(read_text(target), "old");
    expect_no_helper_files();
}

TEST_F(AtomicSave, FailuresLeaveTheTargetAsItWas) {
    // The folder does not exist: the temporary file cannot be created.
    EXPECT_FALSE(write_file_atomically(folder.file("missing/drawing.dmr"), bytes_of("x")));
    EXPECT_FALSE(exists(folder.file("missing")));

    // A folder in the target's place is never moved aside.
    fs::create_directory(target);
    write_text(target + "/inside", "kept");
    EXPECT_FALSE(write_file_atomically(target, bytes_of("x")));
    EXPECT_EQ(read_text(target + "/inside"), "kept");
    expect_no_helper_files();

    // Nor is a pipe, or anything else that is not a regular file.
    const std::string pipe = folder.file("pipe.dmr");
    ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
    EXPECT_FALSE(write_file_atomically(pipe, bytes_of("x")));
    EXPECT_TRUE(fs::is_fifo(pipe));
    EXPECT_EQ(helper_files(pipe), (std::map<std::string, std::string>{}));

    EXPECT_FALSE(write_file_atomically("", bytes_of("x")));
    EXPECT_FALSE(write_file_atomically(folder.file("a") + std::string("\0b", 2), bytes_of("x")));
    EXPECT_FALSE(exists(folder.file("a")));
}

// The helper names fit the name limit beside any legal name: the target's name is cut, never
// inside a UTF-8 character, and the folder is kept whole.
TEST(SaveHelperNames, FitBesideAnyLegalName) {
    const std::string e_acute = "\xC3\xA9";
    std::string x_and_127_accents = "x";
    for (int i = 0; i < 127; ++i) x_and_127_accents += e_acute;
    std::string x_and_121_accents = "x";
    for (int i = 0; i < 121; ++i) x_and_121_accents += e_acute;
    struct Case {
        const char* name;
        std::string path;
        size_t name_limit;
        std::string expected;
    };
    const Case cases[] = {
        {"short", "/tmp/a/drawing.dmr", 255, "/tmp/a/drawing.dmr.Qz09aB.tmp"},
        {"no folder", "drawing.dmr", 255, "drawing.dmr.Qz09aB.tmp"},
        {"hidden", "out/.dmr", 255, "out/.dmr.Qz09aB.tmp"},
        {"244 bytes fit exactly", "f/" + std::string(244, 'n'), 255,
         "f/" + std::string(244, 'n') + ".Qz09aB.tmp"},
        {"245 bytes are cut to 244", "f/" + std::string(245, 'n'), 255,
         "f/" + std::string(244, 'n') + ".Qz09aB.tmp"},
        {"255 bytes are cut to 244", "f/" + std::string(255, 'n'), 255,
         "f/" + std::string(244, 'n') + ".Qz09aB.tmp"},
        {"a two-byte character is not cut in two", "f/" + x_and_127_accents, 255,
         "f/" + x_and_121_accents + ".Qz09aB.tmp"},
        {"a smaller limit", "f/abcdefghij", 15, "f/abcd.Qz09aB.tmp"},
        {"no room for the name", "f/abc", 8, "f/.Qz09aB.tmp"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(file_io_internal::helper_file_name(c.path, "Qz09aB", ".tmp", c.name_limit),
                  c.expected);
    }
}

// A name of 255 bytes, the most a file name may have, saves over an old file and reads back.
TEST_F(AtomicSave, SavesANameOfTheLongestLegalLength) {
    std::string accents;
    for (int i = 0; i < 127; ++i) accents += "\xC3\xA9";
    for (const std::string& name : {std::string(251, 'n') + ".dmr", "x" + accents}) {
        SCOPED_TRACE(name.size());
        ASSERT_EQ(name.size(), 255u);
        const std::string longest = folder.file(name);
        ASSERT_TRUE(write_file_atomically(longest, bytes_of("first")));
        ASSERT_TRUE(write_file_atomically(longest, bytes_of("second")));
        Bytes read;
        ASSERT_TRUE(read_file_bytes(longest, &read));
        EXPECT_EQ(read, bytes_of("second"));
        {
            ScopedEnvironment forced("TARNWICK_IO_FAIL_AFTER_BACKUP", "1");
            EXPECT_FALSE(write_file_atomically(longest, bytes_of("third")));
        }
        EXPECT_EQ(read_text(longest), "second");
        EXPECT_EQ(folder_listing(folder.path()).size(), 1u);
        fs::remove(longest);
    }
}

// A link at a helper file's name is taken like any file: it is neither written through nor
// replaced, and the link it points to keeps its content.
TEST_F(AtomicSave, NeverWritesThroughALinkLeftAtAHelperName) {
    const std::string elsewhere = folder.file("elsewhere");
    for (const bool links_refused : {false, true}) {
        SCOPED_TRACE(links_refused ? "hard links refused" : "hard links made");
        write_text(elsewhere, "not yours");
        write_text(target, "old");
        fs::remove(target + ".AAAAAA.tmp");
        fs::remove(target + ".AAAAAA.bak");
        fs::create_symlink(elsewhere, target + ".AAAAAA.tmp");
        fs::create_symlink(elsewhere, target + ".AAAAAA.bak");
        RefusedLinks refused;
        if (links_refused) refused.install();
        TakenFirstNames names;
        file_io_internal::set_unique_source(TakenFirstNames::next, &names);
        ASSERT_TRUE(write_file_atomically(target, bytes_of("new")));
        file_io_internal::set_unique_source(nullptr, nullptr);
        file_io_internal::set_link_function(nullptr, nullptr);
        EXPECT_EQ(read_text(elsewhere), "not yours");
        EXPECT_EQ(read_text(target), "new");
        EXPECT_EQ(fs::read_symlink(target + ".AAAAAA.tmp"), elsewhere);
        EXPECT_EQ(fs::read_symlink(target + ".AAAAAA.bak"), elsewhere);
        // Each helper's first name was taken: the temporary's, the link's and the copy's.
        EXPECT_EQ(names.calls, links_refused ? 6 : 4);
    }
}

// Records the steps of a save and what the target and the temporary file held
// at each, and can stop the save there as a crash would.
struct SaveRecorder {
    SaveRecorder(std::string target_path, std::optional<SaveStep> crash_step = std::nullopt)
        : target(std::move(target_path)), crash_at(crash_step) {}

    std::string target;
    std::optional<SaveStep> crash_at;
    std::vector<SaveStep> steps;
    std::vector<std::optional<std::string>> target_at_step;
    std::vector<std::optional<std::string>> temporary_at_step;

    static void observe(SaveStep step, void* context) {
        auto* self = static_cast<SaveRecorder*>(context);
        self->steps.push_back(step);
        self->target_at_step.push_back(content_of(self->target));
        const std::optional<std::string> temporary = the_helper_file(self->target, ".tmp");
        self->temporary_at_step.push_back(temporary ? content_of(*temporary) : std::nullopt);
        if (self->crash_at == step) throw std::runtime_error("simulated crash");
    }
    static std::optional<std::string> content_of(const std::string& path) {
        if (!exists(path)) return std::nullopt;
        return read_text(path);
    }
};

TEST_F(AtomicSave, TemporaryIsCompleteBeforeRenamesAndFolderIsSyncedAfter) {
    write_text(target, "old");
    SaveRecorder recorder(target);
    file_io_internal::set_save_step_observer(SaveRecorder::observe, &recorder);
    ASSERT_TRUE(write_file_atomically(target, bytes_of("new")));
    const std::vector<SaveStep> expected = {SaveStep::temporary_synced, SaveStep::backup_made,
                                            SaveStep::target_replaced, SaveStep::folder_synced};
    EXPECT_EQ(recorder.steps, expected);
    // The temporary file holds all of the new bytes before anything is renamed.
    EXPECT_EQ(recorder.temporary_at_step[0], "new");
    EXPECT_EQ(recorder.target_at_step[0], "old");
}

// Wherever the process dies, the target holds the old or the new content in
// full: it is never missing, empty or partly written, on a file system that
// refuses hard links too.
TEST_F(AtomicSave, TargetIsOldOrNewWhereverTheSaveStops) {
    struct Case {
        SaveStep crash_at;
        const char* expected;
        // What the killed save leaves of its own: the content of its temporary file and of its
        // backup, when it left them.
        std::optional<std::string> temporary_left;
        std::optional<std::string> backup_left;
    };
    const Case cases[] = {
        {SaveStep::temporary_synced, "old", "new", std::nullopt},
        {SaveStep::backup_made, "old", "new", "old"},
        {SaveStep::target_replaced, "new", std::nullopt, "old"},
        {SaveStep::folder_synced, "new", std::nullopt, "old"},
    };
    for (const auto& [c, links_refused] : cases_with_links_refused_or_not(cases)) {
        SCOPED_TRACE(static_cast<int>(c.crash_at));
        SCOPED_TRACE(links_refused ? "hard links refused" : "hard links made");
        RefusedLinks refused;
        if (links_refused) refused.install();
        write_text(target, "old");
        SaveRecorder recorder(target, c.crash_at);
        file_io_internal::set_save_step_observer(SaveRecorder::observe, &recorder);
        EXPECT_THROW(write_file_atomically(target, bytes_of("new")), std::runtime_error);
        file_io_internal::set_save_step_observer(nullptr, nullptr);
        for (const auto& held : recorder.target_at_step) {
            EXPECT_TRUE(held == "old" || held == "new") << held.value_or("(missing)");
        }
        EXPECT_EQ(read_text(target), c.expected);
        const std::map<std::string, std::string> left = helper_files(target);
        const auto left_content = [&left](const std::string& ending) {
            std::optional<std::string> content;
            for (const auto& [name, held] : left) {
                if (name.ends_with(ending)) content = held;
            }
            return content;
        };
        EXPECT_EQ(left.size(), c.temporary_left.has_value() + c.backup_left.has_value());
        EXPECT_EQ(left_content(".tmp"), c.temporary_left);
        EXPECT_EQ(left_content(".bak"), c.backup_left);
        EXPECT_EQ(refused.tries > 0, links_refused && c.crash_at != SaveStep::temporary_synced);

        // The next save works beside them, and leaves them as they are: it cannot tell them from
        // files the user made.
        ASSERT_TRUE(write_file_atomically(target, bytes_of("next")));
        EXPECT_EQ(read_text(target), "next");
        EXPECT_EQ(helper_files(target), left);
        for (const auto& [name, held] : left) fs::remove(folder.path() / name);
        file_io_internal::set_link_function(nullptr, nullptr);
    }
}

// Records in one list the steps a save passes and what it flushes to the disk (the temporary
// file, with its size, or the target's folder), and can make one of the flushes fail.
struct DiskSyncRecorder {
    explicit DiskSyncRecorder(std::string target_path, std::string failing_sync = "",
                              int failing_sync_errno = EIO)
        : target(std::move(target_path)),
          failing(std::move(failing_sync)),
          failing_errno(failing_sync_errno) {}

    std::string target;
    std::string failing;  // the description of the flush that fails, if any
    int failing_errno;
    std::vector<std::string> events;

    static void observe(SaveStep step, void* context) {
        const char* const names[] = {"temporary_synced", "backup_made", "target_replaced",
                                     "folder_synced"};
        static_cast<DiskSyncRecorder*>(context)->events.push_back(std::string("step ") +
                                                                  names[static_cast<int>(step)]);
    }

    static int sync(int fd, void* context) {
        auto* self = static_cast<DiskSyncRecorder*>(context);
        const std::string what = self->describe(fd);
        self->events.push_back("sync " + what);
        if (what == self->failing) {
            errno = self->failing_errno;
            return -1;
        }
        return fsync(fd);
    }

    std::string describe(int fd) const {
        struct stat of_fd {};
        if (fstat(fd, &of_fd) != 0) return "a closed descriptor";
        auto is = [&of_fd](const std::string& path) {
            struct stat of_path {};
            return stat(path.c_str(), &of_path) == 0 && of_path.st_dev == of_fd.st_dev &&
                   of_path.st_ino == of_fd.st_ino;
        };
        const std::optional<std::string> temporary = the_helper_file(target, ".tmp");
        if (temporary && is(*temporary)) {
            return "temporary of " + std::to_string(of_fd.st_size) + " bytes";
        }
        if (is(fs::path(target).parent_path().string())) return "folder";
        return "something else";
    }

    void install() {
        file_io_internal::set_save_step_observer(observe, this);
        file_io_internal::set_sync_function(sync, this);
    }
};

// The temporary file reaches the disk whole before anything is renamed, and the folder's new
// entries after the rename, before the save reports success.
TEST_F(AtomicSave, FlushesTheTemporaryBeforeRenamingAndTheFolderAfter) {
    write_text(target, "old");
    DiskSyncRecorder recorder(target);
    recorder.install();
    ASSERT_TRUE(write_file_atomically(target, bytes_of("new!")));
    const std::vector<std::string> expected = {
        "sync temporary of 4 bytes", "step temporary_synced", "step backup_made",
        "step target_replaced",      "sync folder",           "step folder_synced",
    };
    EXPECT_EQ(recorder.events, expected);
}

// A flush that fails fails the save, and the target keeps its old content (or, when there was
// none, no half-durable new file is left). A folder that cannot be flushed at all (EINVAL) is
// not an error.
TEST_F(AtomicSave, AFailedFlushFailsTheSaveAndKeepsTheOldFile) {
    struct Case {
        const char* name;
        std::optional<std::string> old_content;
        std::string failing;
        int failing_errno;
        bool ok;
        std::optional<std::string> target_after;
    };
    const Case cases[] = {
        {"temporary", "old", "temporary of 3 bytes", EIO, false, "old"},
        {"temporary, no old file", std::nullopt, "temporary of 3 bytes", EIO, false, std::nullopt},
        {"folder", "old", "folder", EIO, false, "old"},
        {"folder, no old file", std::nullopt, "folder", EIO, false, std::nullopt},
        {"folder cannot be flushed", "old", "folder", EINVAL, true, "new"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::error_code ignored;
        fs::remove(target, ignored);
        if (c.old_content) write_text(target, *c.old_content);
        DiskSyncRecorder recorder(target, c.failing, c.failing_errno);
        recorder.install();
        EXPECT_EQ(write_file_atomically(target, bytes_of("new")), c.ok);
        file_io_internal::set_save_step_observer(nullptr, nullptr);
        file_io_internal::set_sync_function(nullptr, nullptr);
        EXPECT_EQ(SaveRecorder::content_of(target), c.target_after);
        expect_no_helper_files();
        EXPECT_NE(std::find(recorder.events.begin(), recorder.events.end(), "sync " + c.failing),
                  recorder.events.end());
    }
}

// A save through a link, or a chain of them, absolute or relative, saves to the file they finally
// point to, with its permissions, and leaves every link as it was; where the links lead to no
// file, a missing file is made where they point, and anything else (a missing folder, a loop, a
// folder, a pipe) fails with everything left as it was.
TEST_F(AtomicSave, SavesThroughLinksToTheFileTheyPointTo) {
    const std::string root = folder.path().string();
    struct Case {
        const char* name;
        std::vector<std::pair<std::string, std::string>> links;  // in "out", name and target
        std::string saved_as;                                    // in "out"
        std::optional<std::string> replaced;  // what gets the new bytes, or nullopt: the save fails
        bool forced_failure = false;
        bool saved_from_out = false;  // saved by its bare name from inside "out"
    };
    const Case cases[] = {
        {"absolute", {{"abs.dmr", root + "/ext/real.dmr"}}, "abs.dmr", "ext/real.dmr"},
        {"relative", {{"rel.dmr", "../ext/real.dmr"}}, "rel.dmr", "ext/real.dmr"},
        {"chain",
         {{"chain.dmr", "mid.dmr"}, {"mid.dmr", root + "/ext/../ext/real.dmr"}},
         "chain.dmr",
         "ext/real.dmr"},
        {"a bare name, relative links",
         {{"bare.dmr", "sub/inner.dmr"}, {"sub/inner.dmr", "../../ext/real.dmr"}},
         "bare.dmr",
         "ext/real.dmr",
         false,
         true},
        {"to a link in another folder",
         {{"far.dmr", "../ext/near.dmr"}},
         "far.dmr",
         "ext/real.dmr"},  // ext/near.dmr -> real.dmr, made below
        {"forced failure after the backup",
         {{"abs.dmr", root + "/ext/real.dmr"}},
         "abs.dmr",
         std::nullopt,
         true},
        {"to a missing file", {{"gone.dmr", "../ext/new.dmr"}}, "gone.dmr", "ext/new.dmr"},
        {"into a missing folder", {{"lost.dmr", "../ext/none/x.dmr"}}, "lost.dmr", std::nullopt},
        {"a loop", {{"a.dmr", "b.dmr"}, {"b.dmr", "a.dmr"}}, "a.dmr", std::nullopt},
        {"to itself", {{"self.dmr", "self.dmr"}}, "self.dmr", std::nullopt},
        {"to a folder", {{"folder.dmr", "../ext"}}, "folder.dmr", std::nullopt},
        {"to a folder, with a slash", {{"slash.dmr", "../ext/"}}, "slash.dmr", std::nullopt},
        {"to a pipe", {{"pipe.dmr", "../ext/pipe"}}, "pipe.dmr", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(folder.path() / "out");
        fs::remove_all(folder.path() / "ext");
        fs::create_directory(folder.path() / "out");
        fs::create_directory(folder.path() / "ext");
        write_text(folder.file("ext/real.dmr"), "old");
        ASSERT_EQ(chmod(folder.file("ext/real.dmr").c_str(), 0640), 0);
        fs::create_symlink("real.dmr", folder.path() / "ext/near.dmr");
        ASSERT_EQ(mkfifo(folder.file("ext/pipe").c_str(), 0600), 0);
        for (const auto& [name, target] : c.links) {
            const fs::path link = folder.path() / "out" / name;
            fs::create_directories(link.parent_path());
            fs::create_symlink(target, link);
        }
        std::map<std::string, std::string> expected = tree_listing(folder.path());
        std::optional<ScopedEnvironment> forced;
        if (c.forced_failure) forced.emplace("TARNWICK_IO_FAIL_AFTER_BACKUP", "1");

        const fs::path working_folder = fs::current_path();
        if (c.saved_from_out) fs::current_path(folder.path() / "out");
        const bool saved = write_file_atomically(
            c.saved_from_out ? c.saved_as : folder.file("out/" + c.saved_as), bytes_of("new"));
        fs::current_path(working_folder);
        EXPECT_EQ(saved, c.replaced.has_value());
        if (c.replaced) {
            expected[*c.replaced] =
                "new (mode " +
                std::to_string(c.replaced == "ext/real.dmr" ? 0640 : 0666 & ~current_umask()) + ")";
        }
        EXPECT_EQ(tree_listing(folder.path()), expected);
    }
}

// Where links are protected, a link in a sticky folder that anyone may write is followed only
// where the system would follow it: when this user owns it, or the folder's owner does. Another
// user's link there is not followed, and the save replaces the link itself, as it would any file
// at that name. (Making files of another user needs root.)
TEST_F(AtomicSave, FollowsALinkInAStickyFolderOnlyWhereTheSystemWould) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root to give a link another owner";
    using file_io_internal::LinkProtection;
    struct Case {
        const char* name;
        LinkProtection protection;
        mode_t folder_mode;
        uid_t folder_owner;
        uid_t link_owner;
        bool followed;
    };
    const Case cases[] = {
        {"another user's link, protected", LinkProtection::on, 01777, 0, third_user, false},
        {"another user's link, not protected", LinkProtection::off, 01777, 0, third_user, true},
        {"my own link", LinkProtection::on, 01777, third_user, 0, true},
        {"the folder owner's link", LinkProtection::on, 01777, third_user, third_user, true},
        {"a sticky folder only its owner may write", LinkProtection::on, 01755, 0, third_user,
         true},
        {"a folder anyone may write, not sticky", LinkProtection::on, 0777, 0, third_user, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path shared = folder.path() / "shared";
        fs::remove_all(shared);
        fs::create_directory(shared);
        write_text(folder.file("real.dmr"), "old");
        const std::string link = (shared / "x.dmr").string();
        fs::create_symlink("../real.dmr", link);
        ASSERT_EQ(lchown(link.c_str(), c.link_owner, c.link_owner), 0);
        ASSERT_EQ(chown(shared.c_str(), c.folder_owner, c.folder_owner), 0);
        ASSERT_EQ(chmod(shared.c_str(), c.folder_mode), 0);
        file_io_internal::set_link_protection(c.protection);
        std::map<std::string, std::string> expected = tree_listing(folder.path());
        expected[c.followed ? "real.dmr" : "shared/x.dmr"] =
            "new (mode " + std::to_string(0666 & ~current_umask()) + ")";

        ASSERT_TRUE(write_file_atomically(link, bytes_of("new")));
        EXPECT_EQ(tree_listing(folder.path()), expected);
    }
}

// A link that is not followed is what the save replaces, whatever leads to it: a chain whose
// later link may not be followed replaces the name saved to, and where hard links are refused a
// rollback puts back a copy of the link that was there.
TEST_F(AtomicSave, ReplacesTheNameSavedToWhereALinkOnTheWayIsNotFollowed) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root to give a link another owner";
    file_io_internal::set_link_protection(file_io_internal::LinkProtection::on);
    const fs::path shared = folder.path() / "shared";
    fs::create_directory(shared);
    ASSERT_EQ(chmod(shared.c_str(), 01777), 0);
    write_text(folder.file("real.dmr"), "old");
    const std::string theirs = (shared / "x.dmr").string();
    fs::create_symlink("../real.dmr", theirs);
    ASSERT_EQ(lchown(theirs.c_str(), third_user, third_user), 0);
    const std::string mine = folder.file("mine.dmr");
    fs::create_symlink(theirs, mine);

    // Where hard links are refused and the folder cannot be flushed after the rename, the link is
    // put back as it was.
    std::map<std::string, std::string> before = tree_listing(folder.path());
    RefusedLinks refused;
    refused.install();
    DiskSyncRecorder recorder(mine, "folder");
    recorder.install();
    EXPECT_FALSE(write_file_atomically(mine, bytes_of("new")));
    file_io_internal::set_save_step_observer(nullptr, nullptr);
    file_io_internal::set_sync_function(nullptr, nullptr);
    file_io_internal::set_link_function(nullptr, nullptr);
    EXPECT_GT(refused.tries, 0);
    EXPECT_EQ(tree_listing(folder.path()), before);

    ASSERT_TRUE(write_file_atomically(mine, bytes_of("new")));
    before["mine.dmr"] = "new (mode " + std::to_string(0666 & ~current_umask()) + ")";
    EXPECT_EQ(tree_listing(folder.path()), before);
}

// A save as a user other than root: a file that this user may not write is not replaced, and in a
// sticky folder a file that this user may write but not remove is not either; both fail before
// anything is made, so nothing is left that the user could not remove. Root keeps its rights.
TEST_F(AtomicSave, RefusesWhatThisUserMayNotReplaceAndLeavesNothing) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root to save as another user and own its files";
    struct Case {
        const char* name;
        mode_t folder_mode;
        uid_t folder_owner;
        uid_t file_owner;
        mode_t file_mode;
        bool saved_by_other_user;
        bool link_to_it;  // saved through another user's link beside it, which is not followed
    };
    const Case cases[] = {
        {"a file made read-only", 0755, other_user, other_user, 0444, false, false},
        {"a read-only file, through a link", 0755, other_user, other_user, 0444, false, true},
        {"another user's file, writable to all", 0755, other_user, third_user, 0666, true, false},
        {"another user's file in a sticky folder", 01777, 0, third_user, 0666, false, false},
        {"my own file in a sticky folder", 01777, 0, other_user, 0644, true, false},
        {"another user's link in a sticky folder", 01777, 0, other_user, 0644, false, true},
        {"another user's file in my sticky folder", 01777, other_user, third_user, 0666, true,
         false},
        {"another user's file in their sticky folder", 01777, third_user, third_user, 0666, false,
         false},
    };
    ASSERT_EQ(chmod(folder.path().c_str(), 0755), 0);
    file_io_internal::set_link_protection(file_io_internal::LinkProtection::on);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path place = empty_place(folder.path());
        const std::string file = (place / "x.dmr").string();
        ASSERT_TRUE(write_old_drawing(file, {c.file_owner, c.file_owner, c.file_mode}));
        std::string saved_as = file;
        if (c.link_to_it) {
            saved_as = (place / "link.dmr").string();
            fs::create_symlink("x.dmr", saved_as);
            ASSERT_EQ(lchown(saved_as.c_str(), third_user, third_user), 0);
        }
        ASSERT_EQ(chown(place.c_str(), c.folder_owner, c.folder_owner), 0);
        ASSERT_EQ(chmod(place.c_str(), c.folder_mode), 0);
        std::map<std::string, std::string> expected = tree_listing(place);

        EXPECT_EQ(run_as_other_user(
                      [&saved_as] { return write_file_atomically(saved_as, bytes_of("new")); }),
                  c.saved_by_other_user);
        if (c.saved_by_other_user) {
            expected[fs::path(saved_as).filename().string()] =
                "new (mode " + std::to_string(c.file_mode) + ")";
        }
        EXPECT_EQ(tree_listing(place), expected);

        // Root may replace any of them.
        ASSERT_TRUE(write_file_atomically(saved_as, bytes_of("root's")));
        EXPECT_EQ(read_text(saved_as), "root's");
    }
}

// Where the file system refuses hard links, the backup is a copy of the old file, made beside it
// while it stays in place: a save, a forced failure after the backup and a failed flush of the
// folder after the rename each leave the target whole, with its permissions, and nothing else.
TEST_F(AtomicSave, WhereHardLinksAreRefusedTheBackupIsACopy) {
    enum class Outcome { saved, forced_failure, failed_folder_flush };
    const Outcome outcomes[] = {Outcome::saved, Outcome::forced_failure,
                                Outcome::failed_folder_flush};
    for (const Outcome outcome : outcomes) {
        SCOPED_TRACE(static_cast<int>(outcome));
        write_text(target, "old");
        ASSERT_EQ(chmod(target.c_str(), 0640), 0);
        struct stat old_status {};
        ASSERT_EQ(stat(target.c_str(), &old_status), 0);
        RefusedLinks refused;
        refused.install();
        std::optional<ScopedEnvironment> forced;
        if (outcome == Outcome::forced_failure)
            forced.emplace("TARNWICK_IO_FAIL_AFTER_BACKUP", "1");
        DiskSyncRecorder recorder(target, outcome == Outcome::failed_folder_flush ? "folder" : "");
        recorder.install();
        // At the backup step: the target is still the old file, and the backup a copy of it.
        struct BackupCheck {
            std::string target;
            ino_t old_inode;
            std::optional<std::string> backup_held;
            bool target_untouched = false;
        } check{target, old_status.st_ino, std::nullopt};
        file_io_internal::set_save_step_observer(
            [](SaveStep step, void* context) {
                auto* c = static_cast<BackupCheck*>(context);
                if (step != SaveStep::backup_made) return;
                const std::optional<std::string> backup = the_helper_file(c->target, ".bak");
                struct stat now {
                }, copy{};
                c->target_untouched = stat(c->target.c_str(), &now) == 0 &&
                                      now.st_ino == c->old_inode && read_text(c->target) == "old";
                if (backup && stat(backup->c_str(), &copy) == 0 && copy.st_ino != c->old_inode &&
                    (copy.st_mode & 07777) == 0640) {
                    c->backup_held = read_text(*backup);
                }
            },
            &check);

        EXPECT_EQ(write_file_atomically(target, bytes_of("new")), outcome == Outcome::saved);
        file_io_internal::set_save_step_observer(nullptr, nullptr);
        file_io_internal::set_sync_function(nullptr, nullptr);
        EXPECT_GT(refused.tries, 0);
        EXPECT_TRUE(check.target_untouched);
        EXPECT_EQ(check.backup_held, "old");
        EXPECT_EQ(read_text(target), outcome == Outcome::saved ? "new" : "old");
        struct stat after {};
        ASSERT_EQ(stat(target.c_str(), &after), 0);
        EXPECT_EQ(after.st_mode & 07777, 0640u);
        expect_no_helper_files();
        file_io_internal::set_link_function(nullptr, nullptr);
    }
}

// A save keeps who owns the drawing, which group shares it and who may read it, whoever saves it.
// Root keeps the owner and the group, and the user saves again; a user keeps a group he is a
// member of, and where he is not, the group the file gets and everyone else get no more than the
// old file gave both; a teammate in a shared folder keeps the group, and the owner saves again.
TEST_F(AtomicSave, KeepsTheOwnerGroupAndModeWhoeverSaves) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root to save as other users and own their files";
    struct Save {
        const Identity* who;
        Ownership after;
    };
    struct Case {
        const char* name;
        Ownership folder;
        Ownership file;
        std::vector<Save> saves;
    };
    const Case cases[] = {
        {"root saves a user's private drawing, then the user",
         {third_user, third_group, 0755},
         {third_user, third_group, 0600},
         {{&root_user, {third_user, third_group, 0600}},
          {&drawing_owner, {third_user, third_group, 0600}}}},
        {"root saves a user's drawing of a team, then the user",
         {third_user, third_group, 0755},
         {third_user, team, 0640},
         {{&root_user, {third_user, team, 0640}}, {&drawing_owner, {third_user, team, 0640}}}},
        {"a user saves his drawing of a group he is in",
         {third_user, third_group, 0755},
         {third_user, team, 0640},
         {{&drawing_owner, {third_user, team, 0640}}}},
        {"a user saves his drawing of a group he is not in",
         {third_user, third_group, 0755},
         {third_user, team, 0640},
         {{&drawing_owner_not_in_team, {third_user, third_group, 0600}}}},
        {"a user saves his drawing that all may read, of a group he is not in",
         {third_user, third_group, 0755},
         {third_user, team, 0664},
         {{&drawing_owner_not_in_team, {third_user, third_group, 0644}}}},
        {"a teammate saves in a shared folder, then the owner",
         {0, team, 0775},
         {third_user, team, 0664},
         {{&teammate, {other_user, team, 0664}}, {&drawing_owner, {third_user, team, 0664}}}},
        {"a teammate saves in a shared folder that gives new files its group, then the owner",
         {0, team, 02775},
         {third_user, team, 0664},
         {{&teammate, {other_user, team, 0664}}, {&drawing_owner, {third_user, team, 0664}}}},
        // Set-user-id and set-group-id go where chown would clear them.
        {"root saves a user's set-user-id drawing",
         {third_user, third_group, 0755},
         {third_user, third_group, 04755},
         {{&root_user, {third_user, third_group, 04755}}}},
        {"a teammate saves a set-user-id drawing of the team",
         {0, team, 0775},
         {third_user, team, 04664},
         {{&teammate, {other_user, team, 0664}}}},
        {"a user saves his set-user-id drawing",
         {third_user, third_group, 0755},
         {third_user, team, 04750},
         {{&drawing_owner, {third_user, team, 04750}}}},
        // The old group's members become others to the file: others lose what they had beyond
        // them.
        {"a user saves his set-group-id drawing of a group he is not in",
         {third_user, third_group, 0755},
         {third_user, team, 02745},
         {{&drawing_owner_not_in_team, {third_user, third_group, 0744}}}},
    };
    ASSERT_EQ(chmod(folder.path().c_str(), 0755), 0);
    for (const auto& [c, links_refused] : cases_with_links_refused_or_not(cases)) {
        SCOPED_TRACE(c.name);
        SCOPED_TRACE(links_refused ? "hard links refused" : "hard links made");
        const fs::path place = empty_place(folder.path());
        const std::string file = (place / "drawing.dmr").string();
        ASSERT_TRUE(write_old_drawing(file, c.file));
        ASSERT_EQ(chown(place.c_str(), c.folder.owner, c.folder.group), 0);
        ASSERT_EQ(chmod(place.c_str(), c.folder.mode), 0);
        RefusedLinks refused;
        if (links_refused) refused.install();
        for (size_t i = 0; i < c.saves.size(); ++i) {
            SCOPED_TRACE("save " + std::to_string(i + 1));
            const std::string text = "save " + std::to_string(i + 1);
            EXPECT_TRUE(save_as(*c.saves[i].who, file, text));
            EXPECT_EQ(read_text(file), text);
            EXPECT_EQ(ownership_of(file), c.saves[i].after);
            EXPECT_EQ(helper_files(file), (std::map<std::string, std::string>{}));
        }
        file_io_internal::set_link_function(nullptr, nullptr);
    }
}

// Watches the files a save makes each time it gives one an owner, a group or a mode, in memory
// that a child process saving as another user shares: the file gives its group and others no
// right until its mode is set, so no other user can open it meanwhile and keep it open.
struct CreationWatch {
    int calls = 0;
    int open_to_others = 0;  // calls at which the file gave its group or others a right

    static void look(int fd, void* context) {
        auto* self = static_cast<CreationWatch*>(context);
        struct stat status {};
        ++self->calls;
        if (fstat(fd, &status) != 0 || (status.st_mode & 077) != 0) ++self->open_to_others;
    }
    static int change_owner(int fd, uid_t owner, gid_t group, void* context) {
        look(fd, context);
        return fchown(fd, owner, group);
    }
    static int change_mode(int fd, mode_t mode, void* context) {
        look(fd, context);
        return fchmod(fd, mode);
    }
};

// The temporary file, and the backup where it is a copy, are made open to no one but this user
// and get the old file's mode only after its owner and group, even where the umask takes nothing
// away.
TEST_F(AtomicSave, MakesItsFilesOpenToNoOtherUser) {
    const Identity self{geteuid(), getegid(), {}};
    struct Case {
        const char* name;
        const Identity* who;
        Ownership file;
        mode_t mode_after;
        bool needs_root;
        // Each file the save makes is set this many times: a private drawing of one's own is
        // made as it stays.
        int sets_per_file = 1;
    };
    const Case cases[] = {
        {"one's own private drawing", &self, {self.user, self.group, 0600}, 0600, false, 0},
        {"one's own drawing that all may read", &self, {self.user, self.group, 0644}, 0644, false},
        {"root saves a user's private drawing",
         &root_user,
         {third_user, third_group, 0600},
         0600,
         true},
        {"a user saves his drawing of his team",
         &drawing_owner,
         {third_user, team, 0640},
         0640,
         true},
        {"a user saves his drawing of a team he left",
         &drawing_owner_not_in_team,
         {third_user, team, 0640},
         0600,
         true},
    };
    const ScopedUmask no_umask(0);
    void* shared = mmap(nullptr, sizeof(CreationWatch), PROT_READ | PROT_WRITE,
                        MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    ASSERT_NE(shared, MAP_FAILED);
    ASSERT_EQ(chmod(folder.path().c_str(), 0777), 0);
    for (const auto& [c, links_refused] : cases_with_links_refused_or_not(cases)) {
        SCOPED_TRACE(c.name);
        SCOPED_TRACE(links_refused ? "hard links refused" : "hard links made");
        if (c.needs_root && geteuid() != 0) continue;
        write_text(target, "old");
        if (c.needs_root) {
            ASSERT_EQ(chown(target.c_str(), c.file.owner, c.file.group), 0);
        }
        ASSERT_EQ(chmod(target.c_str(), c.file.mode), 0);
        auto* watch = new (shared) CreationWatch{};
        file_io_internal::set_change_owner_function(CreationWatch::change_owner, watch);
        file_io_internal::set_change_mode_function(CreationWatch::change_mode, watch);
        RefusedLinks refused;
        if (links_refused) refused.install();

        EXPECT_TRUE(save_as(*c.who, target, "new"));
        file_io_internal::set_link_function(nullptr, nullptr);
        EXPECT_EQ(read_text(target), "new");
        EXPECT_EQ(ownership_of(target).mode, c.mode_after);
        EXPECT_GE(watch->calls, (links_refused ? 2 : 1) * c.sets_per_file);
        EXPECT_EQ(watch->open_to_others, 0);
        fs::remove(target);
    }
    munmap(shared, sizeof(CreationWatch));
}

// A fault at any step of a save through a link: the save fails and leaves the drawing as it was
// (bytes, owner, group, mode and access control list), the link as it was and nothing of its own;
// or, where this process is refused what it may do without (an owner, a group, or a list on a file
// system that keeps none, for a drawing that has none), it saves the new bytes where the link
// leads, keeps the link, and gives no one more access than the old file did.
TEST_F(AtomicSave, AFaultAtAnyStepFailsTheSaveOrKeepsEverything) {
    enum class Call {
        none,
        change_owner,
        change_mode,
        folder_status,
        folder_flush,
        read_access_list,
        change_access_list
    };
    struct Case {
        const char* name;
        Call call;
        std::string in;  // what the fault hits: a helper file (".tmp", ".bak") or a folder
        int error;
        bool links_refused;
        bool needs_root;  // the drawing is another user's, of a group root is not in
        bool saved;
        std::optional<Ownership> changed;  // after a save, where it is not the old file's
        bool only_giving_away = false;     // the owner call fails only where it gives the file away
        bool shared = false;               // the drawing is shared with one more user by its list
    };
    const bool root = geteuid() == 0;
    const Case cases[] = {
        {"no fault", Call::none, "", 0, false, false, true, std::nullopt},
        {"no fault, the backup a copy", Call::none, "", 0, true, true, true, std::nullopt},
        {"the temporary's owner: I/O error", Call::change_owner, ".tmp", EIO, false, true, false,
         std::nullopt},
        {"the temporary's owner: I/O error, its group allowed", Call::change_owner, ".tmp", EIO,
         false, true, false, std::nullopt, true},
        {"the copy's owner: I/O error", Call::change_owner, ".bak", EIO, true, true, false,
         std::nullopt},
        {"the temporary's owner and group refused", Call::change_owner, ".tmp", EPERM, false, true,
         true, Ownership{0, 0, 0600}},
        {"the temporary's owner and group unknown here", Call::change_owner, ".tmp", EINVAL, false,
         true, true, Ownership{0, 0, 0600}},
        {"the temporary's owner refused, its group set", Call::change_owner, ".tmp", EPERM, false,
         true, true, Ownership{0, team, 0640}, true},
        {"the temporary's mode: I/O error", Call::change_mode, ".tmp", EIO, false, false, false,
         std::nullopt},
        {"the temporary's mode refused", Call::change_mode, ".tmp", EPERM, false, false, false,
         std::nullopt},
        {"the copy's mode: I/O error", Call::change_mode, ".bak", EIO, true, true, false,
         std::nullopt},
        {"the status of the link's folder", Call::folder_status, "out", EIO, false, false, false,
         std::nullopt},
        {"the status of the drawing's folder", Call::folder_status, "ext", EIO, false, false, false,
         std::nullopt},
        {"the flush of the folder, the backup a copy put back", Call::folder_flush, "", EIO, true,
         true, false, std::nullopt},
        // The list: a file system that keeps none (EOPNOTSUPP) saves as it did without lists,
        // but for a list that cannot be given; any other failure fails the save.
        {"reading the drawing's list: I/O error", Call::read_access_list, "", EIO, false, false,
         false, std::nullopt, false, true},
        {"reading the drawing's list: none on its file system", Call::read_access_list, "",
         EOPNOTSUPP, false, false, true, std::nullopt},
        {"the temporary's list: I/O error", Call::change_access_list, ".tmp", EIO, false, false,
         false, std::nullopt, false, true},
        {"the temporary's list refused", Call::change_access_list, ".tmp", EPERM, false, false,
         false, std::nullopt, false, true},
        {"the temporary's list: none on its file system, the drawing has one",
         Call::change_access_list, ".tmp", EOPNOTSUPP, false, false, false, std::nullopt, false,
         true},
        {"the temporary's list: none on its file system, the drawing has none",
         Call::change_access_list, ".tmp", EOPNOTSUPP, false, false, true, std::nullopt},
        {"removing a list from the temporary: I/O error", Call::change_access_list, ".tmp", EIO,
         false, false, false, std::nullopt},
        {"the copy's list: I/O error", Call::change_access_list, ".bak", EIO, true, false, false,
         std::nullopt, false, true},
        {"the copy's list: none on its file system, the drawing has none", Call::change_access_list,
         ".bak", EOPNOTSUPP, true, false, true, std::nullopt},
    };
    struct Fault {
        const Case* c;
        std::string drawing;
        int hits = 0;

        // Whether the fault hits this call on `fd`, counting the hits.
        bool hits_file(Call call, int fd) {
            if (call != c->call) return false;
            const std::optional<std::string> helper = the_helper_file(drawing, c->in);
            struct stat of_fd {
            }, of_helper{};
            if (!helper || fstat(fd, &of_fd) != 0 || stat(helper->c_str(), &of_helper) != 0 ||
                of_fd.st_ino != of_helper.st_ino)
                return false;
            ++hits;
            return true;
        }
        static int change_owner(int fd, uid_t owner, gid_t group, void* context) {
            auto* self = static_cast<Fault*>(context);
            if ((!self->c->only_giving_away || owner != static_cast<uid_t>(-1)) &&
                self->hits_file(Call::change_owner, fd)) {
                errno = self->c->error;
                return -1;
            }
            return fchown(fd, owner, group);
        }
        static int change_mode(int fd, mode_t mode, void* context) {
            auto* self = static_cast<Fault*>(context);
            if (self->hits_file(Call::change_mode, fd)) {
                errno = self->c->error;
                return -1;
            }
            return fchmod(fd, mode);
        }
        static ssize_t read_access_list(const char* path, void* list, size_t size, void* context) {
            auto* self = static_cast<Fault*>(context);
            if (self->c->call == Call::read_access_list) {
                ++self->hits;
                errno = self->c->error;
                return -1;
            }
            return lgetxattr(path, access_list_attribute, list, size);
        }
        static int change_access_list(int fd, const void* list, size_t size, void* context) {
            auto* self = static_cast<Fault*>(context);
            if (self->hits_file(Call::change_access_list, fd)) {
                errno = self->c->error;
                return -1;
            }
            return list ? fsetxattr(fd, access_list_attribute, list, size, 0)
                        : fremovexattr(fd, access_list_attribute);
        }
        static int folder_status(const char* folder, struct stat* status, void* context) {
            auto* self = static_cast<Fault*>(context);
            // Only the first look at the folder fails, as a passing I/O error would.
            if (self->c->call == Call::folder_status && self->hits == 0 &&
                std::string(folder).ends_with("/" + self->c->in + "/")) {
                ++self->hits;
                errno = self->c->error;
                return -1;
            }
            return stat(folder, status);
        }
        static int sync(int fd, void* context) {
            auto* self = static_cast<Fault*>(context);
            struct stat status {};
            if (self->c->call == Call::folder_flush && fstat(fd, &status) == 0 &&
                S_ISDIR(status.st_mode)) {
                ++self->hits;
                errno = self->c->error;
                return -1;
            }
            return fsync(fd);
        }
    };
    const std::string drawing = folder.file("ext/real.dmr");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.needs_root && !root) continue;
        fs::remove_all(folder.path() / "out");
        fs::remove_all(folder.path() / "ext");
        fs::create_directory(folder.path() / "out");
        fs::create_directory(folder.path() / "ext");
        write_text(drawing, "old");
        if (c.needs_root) {
            ASSERT_EQ(chown(drawing.c_str(), third_user, team), 0);
        }
        ASSERT_EQ(chmod(drawing.c_str(), 0640), 0);
        if (c.shared) set_access_list(drawing, "u::rw-,u:4343:r--,g::r--,m::r--,o::---");
        fs::create_symlink("../ext/real.dmr", folder.path() / "out/link.dmr");
        std::map<std::string, std::string> expected = tree_listing(folder.path());
        Ownership expected_ownership = ownership_of(drawing);
        const std::string old_list = access_list_of(drawing);

        Fault fault{&c, drawing};
        file_io_internal::set_change_owner_function(Fault::change_owner, &fault);
        file_io_internal::set_change_mode_function(Fault::change_mode, &fault);
        file_io_internal::set_folder_status_function(Fault::folder_status, &fault);
        file_io_internal::set_sync_function(Fault::sync, &fault);
        file_io_internal::set_read_access_list_function(Fault::read_access_list, &fault);
        file_io_internal::set_change_access_list_function(Fault::change_access_list, &fault);
        RefusedLinks refused;
        if (c.links_refused) refused.install();
        const bool saved = write_file_atomically(folder.file("out/link.dmr"), bytes_of("new"));
        TearDown();

        EXPECT_EQ(saved, c.saved);
        EXPECT_EQ(fault.hits > 0, c.call != Call::none);
        EXPECT_EQ(refused.tries > 0, c.links_refused);
        if (c.saved && c.changed) expected_ownership = *c.changed;
        if (c.saved) {
            expected["ext/real.dmr"] = "new" + permissions_text(expected_ownership.mode, old_list);
        }
        EXPECT_EQ(tree_listing(folder.path()), expected);
        EXPECT_EQ(ownership_of(drawing), expected_ownership);
    }
}

}  // namespace
}  // namespace tarnwick
