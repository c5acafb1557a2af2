#pragma once

// Helpers shared by the tests of the atomic save: its helper files, users to save as, and the
// owner, group, mode and access control list of a file.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "foundation/file_io.h"
#include "foundation/file_io_internal.h"
#include "foundation/test_support.h"

namespace tarnwick::save_test {

namespace fs = std::filesystem;
using foundation_test::read_text;
using foundation_test::ScopedEnvironment;
using foundation_test::ScratchFolder;

using Bytes = std::vector<uint8_t>;

inline Bytes bytes_of(const std::string& text) {
    return Bytes(text.begin(), text.end());
}

inline bool exists(const std::string& path) {
    std::error_code ec;
    return fs::exists(fs::symlink_status(path, ec));
}

// Whether `name` is one of the save's own helper files for the file `target_name`: the target's
// name, ".", six letters or digits, and ".tmp" or ".bak".
inline bool is_helper_name(const std::string& name, const std::string& target_name) {
    const size_t unique_at = target_name.size() + 1;
    if (name.size() != unique_at + 6 + 4 || name.compare(0, target_name.size(), target_name) != 0 ||
        name[target_name.size()] != '.')
        return false;
    for (size_t i = unique_at; i < unique_at + 6; ++i) {
        if (!std::isalnum(static_cast<unsigned char>(name[i]))) return false;
    }
    const std::string ending = name.substr(unique_at + 6);
    return ending == ".tmp" || ending == ".bak";
}

// Every entry of a folder with what it holds: a file's bytes, a link's target, or "(folder)".
inline std::map<std::string, std::string> folder_listing(const fs::path& folder) {
    std::map<std::string, std::string> listing;
    for (const fs::directory_entry& entry : fs::directory_iterator(folder)) {
        const std::string name = entry.path().filename().string();
        if (entry.is_symlink()) {
            listing[name] = "-> " + fs::read_symlink(entry.path()).string();
        } else if (entry.is_directory()) {
            listing[name] = "(folder)";
        } else if (entry.is_regular_file()) {
            listing[name] = read_text(entry.path().string());
        } else {
            listing[name] = "(other)";
        }
    }
    return listing;
}

// The save's own helper files for `target` now in its folder, with what they hold.
inline std::map<std::string, std::string> helper_files(const std::string& target) {
    const fs::path path(target);
    std::map<std::string, std::string> helpers;
    for (const auto& [name, content] : folder_listing(path.parent_path())) {
        if (is_helper_name(name, path.filename().string())) helpers[name] = content;
    }
    return helpers;
}

// The helper file of `target` ending in `ending`, when exactly one is there.
inline std::optional<std::string> the_helper_file(const std::string& target,
                                                  const std::string& ending) {
    std::optional<std::string> found;
    for (const auto& [name, content] : helper_files(target)) {
        if (!name.ends_with(ending)) continue;
        if (found) return std::nullopt;
        found = (fs::path(target).parent_path() / name).string();
    }
    return found;
}

// Refuses every hard link, as FAT, exFAT and some network file systems do, and counts the tries.
// A name that is taken is reported as taken first, as the system does.
struct RefusedLinks {
    int tries = 0;
    static int link(const char*, const char* name, void* context) {
        ++static_cast<RefusedLinks*>(context)->tries;
        struct stat taken {};
        errno = lstat(name, &taken) == 0 ? EEXIST : EPERM;
        return -1;
    }
    void install() { file_io_internal::set_link_function(link, this); }
};

// Each case twice: with hard links made, then with hard links refused.
template <typename Case, size_t count>
std::vector<std::pair<Case, bool>> cases_with_links_refused_or_not(const Case (&cases)[count]) {
    std::vector<std::pair<Case, bool>> both;
    for (const bool links_refused : {false, true}) {
        for (const Case& c : cases) both.emplace_back(c, links_refused);
    }
    return both;
}

// The user and group that tests run a save as, when they need one that is not root.
inline constexpr uid_t other_user = 65534;
inline constexpr gid_t other_group = 65534;
// The owner of files that neither root nor `other_user` owns.
inline constexpr uid_t third_user = 4242;

// A user a test acts as: user, primary group and the other groups the user is a member of.
struct Identity {
    uid_t user;
    gid_t group;
    std::vector<gid_t> other_groups;
};

// Runs `body` in a child process as `who` and returns its result, from 0 to 99, or -1 where the
// child could not become `who`.
inline int run_as_returning(const Identity& who, const std::function<int()>& body) {
    constexpr int could_not_become = 100;
    const pid_t child = fork();
    if (child == 0) {
        if (setgroups(who.other_groups.size(), who.other_groups.data()) != 0 ||
            setgid(who.group) != 0 || setuid(who.user) != 0) {
            _exit(could_not_become);
        }
        _exit(body());
    }
    int status = 0;
    if (child < 0 || waitpid(child, &status, 0) != child || !WIFEXITED(status) ||
        WEXITSTATUS(status) == could_not_become) {
        ADD_FAILURE() << "cannot act as user " << who.user;
        return -1;
    }
    return WEXITSTATUS(status);
}

// Runs `save` in a child process as `who` and returns what it returned.
inline bool run_as(const Identity& who, const std::function<bool()>& save) {
    return run_as_returning(who, [&save] { return save() ? 0 : 1; }) == 0;
}

// Runs `save` in a child process as `other_user` and returns what it returned.
inline bool run_as_other_user(const std::function<bool()>& save) {
    return run_as(Identity{other_user, other_group, {}}, save);
}

// Sets the process's umask for one scope.
class ScopedUmask {
public:
    explicit ScopedUmask(mode_t mask) : old_(umask(mask)) {}
    ~ScopedUmask() { umask(old_); }
    ScopedUmask(const ScopedUmask&) = delete;
    ScopedUmask& operator=(const ScopedUmask&) = delete;

private:
    mode_t old_;
};

// The owner, group and mode of the file at `path` (not followed), or all ones when it is missing.
struct Ownership {
    uid_t owner = static_cast<uid_t>(-1);
    gid_t group = static_cast<gid_t>(-1);
    mode_t mode = static_cast<mode_t>(-1);
    bool operator==(const Ownership&) const = default;
};

inline Ownership ownership_of(const std::string& path) {
    struct stat status {};
    if (lstat(path.c_str(), &status) != 0) return {};
    return {status.st_uid, status.st_gid, status.st_mode & 07777};
}

// The folder "place" in `parent`, made anew and empty.
inline fs::path empty_place(const fs::path& parent) {
    const fs::path place = parent / "place";
    fs::remove_all(place);
    fs::create_directory(place);
    return place;
}

// Writes the drawing "old" to `path` and gives it the owner, group and mode of `o`; false where
// they cannot be set.
inline bool write_old_drawing(const std::string& path, const Ownership& o) {
    foundation_test::write_text(path, "old");
    return chown(path.c_str(), o.owner, o.group) == 0 && chmod(path.c_str(), o.mode) == 0;
}

inline std::ostream& operator<<(std::ostream& out, const Ownership& o) {
    return out << "owner " << o.owner << ", group " << o.group << ", mode 0" << std::oct << o.mode
               << std::dec;
}

// The users of the tests that save as several users: a drawing's owner, who is a member of
// `team`, the same owner after leaving it, and a teammate.
inline constexpr gid_t third_group = 4242;
inline constexpr gid_t team = 4300;
inline const Identity root_user{0, 0, {}};
inline const Identity drawing_owner{third_user, third_group, {team}};
inline const Identity drawing_owner_not_in_team{third_user, third_group, {}};
inline const Identity teammate{other_user, other_group, {team}};

// Saves `text` to `path` as `who`: in this process when that is who this process is, else in a
// child process.
inline bool save_as(const Identity& who, const std::string& path, const std::string& text) {
    const auto save = [&path, &text] { return write_file_atomically(path, bytes_of(text)); };
    return who.user == geteuid() && who.group == getegid() ? save() : run_as(who, save);
}

// The extended attributes that hold a file's access control list and a folder's default list.
inline constexpr char access_list_attribute[] = "system.posix_acl_access";
inline constexpr char default_list_attribute[] = "system.posix_acl_default";

// An access control list as the system stores it, from the text form "u::rw-,u:4343:r--,g::---,
// m::rw-,o::---" (the owner, named users, the owning group, named groups, the mask and others,
// in that order, as the system keeps them): a 32-bit version, 2, then per entry a 16-bit tag,
// 16-bit rights and a 32-bit id, little-endian.
inline std::string access_list_bytes(const std::string& text) {
    const auto put = [](std::string* bytes, uint32_t value, int count) {
        for (int i = 0; i < count; ++i) bytes->push_back(static_cast<char>(value >> (8 * i)));
    };
    std::string bytes;
    put(&bytes, 2, 4);
    size_t at = 0;
    while (at < text.size()) {
        size_t end = text.find(',', at);
        if (end == std::string::npos) end = text.size();
        const std::string entry = text.substr(at, end - at);
        at = end + 1;
        const size_t first = entry.find(':'), second = entry.find(':', first + 1);
        if (first != 1 || second == std::string::npos || entry.size() != second + 4) {
            ADD_FAILURE() << "not an entry: " << entry;
            return {};
        }
        const std::string id = entry.substr(2, second - 2);
        const char kind = entry[0];
        uint32_t tag = 0;
        if (kind == 'u') tag = id.empty() ? 0x01 : 0x02;
        if (kind == 'g') tag = id.empty() ? 0x04 : 0x08;
        if (kind == 'm') tag = 0x10;
        if (kind == 'o') tag = 0x20;
        uint32_t rights = 0;
        for (int i = 0; i < 3; ++i) {
            if (entry[second + 1 + i] == "rwx"[i]) rights |= 4u >> i;
        }
        put(&bytes, tag, 2);
        put(&bytes, rights, 2);
        put(&bytes, id.empty() ? 0xFFFFFFFFu : static_cast<uint32_t>(std::stoul(id)), 4);
    }
    return bytes;
}

// The text form of a stored list, "(unreadable)" where it is not one.
inline std::string access_list_text(const std::string& bytes) {
    const auto get = [&bytes](size_t at, int count) {
        uint32_t value = 0;
        for (int i = count - 1; i >= 0; --i)
            value = value << 8 | static_cast<uint8_t>(bytes[at + i]);
        return value;
    };
    if (bytes.size() < 4 || (bytes.size() - 4) % 8 != 0 || get(0, 4) != 2) return "(unreadable)";
    std::string text;
    for (size_t at = 4; at < bytes.size(); at += 8) {
        const uint32_t tag = get(at, 2), rights = get(at + 2, 2), id = get(at + 4, 4);
        if (!text.empty()) text += ',';
        text += tag <= 0x02 ? 'u' : tag <= 0x08 ? 'g' : tag == 0x10 ? 'm' : 'o';
        text += ':';
        if (tag == 0x02 || tag == 0x08) text += std::to_string(id);
        text += ':';
        for (int i = 0; i < 3; ++i) text += rights & (4u >> i) ? "rwx"[i] : '-';
    }
    return text;
}

// The text form of the access control list of the file at `path` (not followed), "" where it
// has none.
inline std::string access_list_of(const std::string& path,
                                  const char* attribute = access_list_attribute) {
    std::string bytes(65536, '\0');
    const ssize_t size = lgetxattr(path.c_str(), attribute, bytes.data(), bytes.size());
    if (size < 0) return errno == ENODATA ? "" : "(error " + std::to_string(errno) + ")";
    bytes.resize(static_cast<size_t>(size));
    return access_list_text(bytes);
}

// Gives the file or folder at `path` the list in text form, or with "" removes it.
inline void set_access_list(const std::string& path, const std::string& text,
                            const char* attribute = access_list_attribute) {
    if (text.empty()) {
        if (removexattr(path.c_str(), attribute) != 0 && errno != ENODATA) {
            ADD_FAILURE() << "cannot remove the list of " << path;
        }
        return;
    }
    const std::string bytes = access_list_bytes(text);
    if (setxattr(path.c_str(), attribute, bytes.data(), bytes.size(), 0) != 0) {
        ADD_FAILURE() << "cannot give " << path << " the list " << text << ": errno " << errno;
    }
}

// What `who` may open the file at `path` for, found by trying: "rw", "r-", "-w" or "--".
inline std::string access_of(const Identity& who, const std::string& path) {
    const int opened = run_as_returning(who, [&path] {
        int result = 0;
        for (const int flags : {O_RDONLY, O_WRONLY}) {
            // Neither truncates nor waits: the file stays as it is.
            const int fd = open(path.c_str(), flags | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
            if (fd >= 0) {
                result |= flags == O_RDONLY ? 1 : 2;
                close(fd);
            }
        }
        return result;
    });
    if (opened < 0) return "(cannot try)";
    return std::string(opened & 1 ? "r" : "-") + (opened & 2 ? "w" : "-");
}

class AtomicSave : public testing::Test {
protected:
    void TearDown() override {
        file_io_internal::set_save_step_observer(nullptr, nullptr);
        file_io_internal::set_sync_function(nullptr, nullptr);
        file_io_internal::set_unique_source(nullptr, nullptr);
        file_io_internal::set_link_function(nullptr, nullptr);
        file_io_internal::set_link_protection(file_io_internal::LinkProtection::as_the_system_sets);
        file_io_internal::set_change_owner_function(nullptr, nullptr);
        file_io_internal::set_change_mode_function(nullptr, nullptr);
        file_io_internal::set_folder_status_function(nullptr, nullptr);
        file_io_internal::set_read_access_list_function(nullptr, nullptr);
        file_io_internal::set_change_access_list_function(nullptr, nullptr);
    }

    void expect_no_helper_files() {
        EXPECT_EQ(helper_files(target), (std::map<std::string, std::string>{}));
    }

    ScratchFolder folder;
    std::string target = folder.file("drawing.dmr");
    ScopedEnvironment no_forced_failure{"TARNWICK_IO_FAIL_AFTER_BACKUP", std::nullopt};
};

}  // namespace tarnwick::save_test
