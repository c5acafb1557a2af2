#include "foundation/file_io.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <new>
#include <string_view>

#include "foundation/file_io_internal.h"

namespace tarnwick {

namespace {

// Closes on destruction, so an early return or a throwing observer never leaks
// a descriptor.
class FileDescriptor {
public:
    explicit FileDescriptor(int fd) : fd_(fd) {}
    ~FileDescriptor() {
        if (fd_ >= 0) ::close(fd_);
    }
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;

    int get() const { return fd_; }
    bool valid() const { return fd_ >= 0; }
    // Closes now and reports whether the close succeeded.
    bool close() {
        const int fd = fd_;
        fd_ = -1;
        return ::close(fd) == 0;
    }

private:
    int fd_;
};

file_io_internal::SaveStepObserver save_step_observer = nullptr;
void* save_step_context = nullptr;

void reached(file_io_internal::SaveStep step) {
    if (save_step_observer) save_step_observer(step, save_step_context);
}

file_io_internal::UniqueSource unique_source = nullptr;
void* unique_context = nullptr;

file_io_internal::SyncFunction sync_function = nullptr;
void* sync_context = nullptr;

int sync_to_disk(int fd) {
    return sync_function ? sync_function(fd, sync_context) : ::fsync(fd);
}

// A path with an embedded NUL would silently name a different file.
bool usable_path(const std::string& path) {
    return !path.empty() && path.find('\0') == std::string::npos;
}

bool write_all(int fd, const uint8_t* data, size_t size) {
    while (size > 0) {
        const ssize_t written = ::write(fd, data, size);
        if (written < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        if (written == 0) return false;
        data += written;
        size -= static_cast<size_t>(written);
    }
    return true;
}

// Fills `data` with up to `size` bytes; returns the count read, or -1 on error.
int64_t read_up_to(int fd, uint8_t* data, size_t size) {
    size_t total = 0;
    while (total < size) {
        const ssize_t got = ::read(fd, data + total, size - total);
        if (got < 0) {
            if (errno == EINTR) continue;
            return -1;
        }
        if (got == 0) break;
        total += static_cast<size_t>(got);
    }
    return static_cast<int64_t>(total);
}

// Makes the renames in the folder of `path` durable. A file system that cannot
// sync folders (EINVAL), or a folder we may not open, leaves nothing more to do.
bool sync_folder_of(const std::string& path) {
    std::filesystem::path folder = std::filesystem::path(path).parent_path();
    if (folder.empty()) folder = ".";
    const FileDescriptor fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!fd.valid()) return true;
    return sync_to_disk(fd.get()) == 0 || errno == EINVAL;
}

bool fail_after_backup_requested() {
    const char* value = std::getenv("TARNWICK_IO_FAIL_AFTER_BACKUP");
    return value && value[0] == '1';
}

// Fills `out` with characters for a helper file's unique part, from the
// installed source or the kernel's random bytes. Uniqueness is not relied on:
// every helper file is created exclusively, and a taken name is skipped.
void next_unique_part(char (&out)[file_io_internal::unique_part_length]) {
    if (unique_source) {
        unique_source(out, unique_context);
        return;
    }
    static constexpr char alphabet[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    unsigned char random[file_io_internal::unique_part_length] = {};
    if (::getrandom(random, sizeof random, 0) != static_cast<ssize_t>(sizeof random)) {
        // Without the kernel's bytes, the clock and a counter still vary per try.
        static std::atomic<uint64_t> counter{0};
        uint64_t mixed =
            static_cast<uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count()) ^
            (counter.fetch_add(1) * 0x9E3779B97F4A7C15ull) ^ static_cast<uint64_t>(::getpid());
        for (unsigned char& byte : random) {
            mixed ^= mixed >> 29;
            mixed *= 0xBF58476D1CE4E5B9ull;
            byte = static_cast<unsigned char>(mixed >> 56);
        }
    }
    for (size_t i = 0; i < sizeof random; ++i) out[i] = alphabet[random[i] % (sizeof alphabet - 1)];
}

// Most bytes a name may have in the folder of `path`.
size_t name_limit_beside(const std::string& path) {
    const size_t slash = path.rfind('/');
    const std::string folder = slash == std::string::npos ? "." : path.substr(0, slash + 1);
    const long limit = ::pathconf(folder.c_str(), _PC_NAME_MAX);
    return limit > 0 ? static_cast<size_t>(limit) : 255;
}

// Tries helper names beside `path` until `create` makes one that did not
// exist; `create` returns 0, or -1 with errno set. Only EEXIST moves on to
// another name, a bounded number of times. Returns the name made, or empty.
template <typename Create>
std::string create_helper(const std::string& path, size_t name_limit, std::string_view ending,
                          Create&& create) {
    for (int attempt = 0; attempt < 100; ++attempt) {
        char unique[file_io_internal::unique_part_length];
        next_unique_part(unique);
        const std::string name = file_io_internal::helper_file_name(
            path, std::string_view(unique, sizeof unique), ending, name_limit);
        if (create(name) == 0) return name;
        if (errno != EEXIST) return {};
    }
    errno = EEXIST;
    return {};
}

// Writes the bytes to a new temporary file beside the target and flushes it to
// the disk. The exclusive create never opens a file or follows a link that is
// already there. Returns the temporary's name, or empty on failure.
std::string write_temporary(const std::string& path, size_t name_limit,
                            std::span<const uint8_t> bytes, const struct stat* old_target) {
    int fd = -1;
    const std::string temporary =
        create_helper(path, name_limit, ".tmp", [&fd](const std::string& name) {
            fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
            return fd >= 0 ? 0 : -1;
        });
    if (temporary.empty()) return {};
    FileDescriptor out(fd);
    // Saving over a file keeps its permissions, so a private file stays private.
    if (old_target) ::fchmod(out.get(), old_target->st_mode & 07777);
    const bool ok =
        write_all(out.get(), bytes.data(), bytes.size()) && sync_to_disk(out.get()) == 0;
    if (!out.close() || !ok) {
        ::unlink(temporary.c_str());
        return {};
    }
    return temporary;
}

enum class Backup { none, hard_link, renamed };

// Moves `from` to `to` only when nothing is at `to`. A file system that cannot
// promise that in the rename itself gets a check just before it; the name is a
// fresh unique one, so nothing else is expected there.
int rename_without_replacing(const std::string& from, const std::string& to) {
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return 0;
    if (errno != EINVAL && errno != ENOSYS) return -1;
    struct stat taken {};
    if (::lstat(to.c_str(), &taken) == 0) {
        errno = EEXIST;
        return -1;
    }
    return ::rename(from.c_str(), to.c_str());
}

// Keeps the old file under a new backup name beside it. A hard link leaves
// `path` in place, so the final rename swaps old for new in one step and
// `path` never goes missing; where links are not supported the old file is
// renamed aside instead.
Backup make_backup(const std::string& path, size_t name_limit, std::string* backup) {
    *backup = create_helper(path, name_limit, ".bak", [&path](const std::string& name) {
        return ::link(path.c_str(), name.c_str());
    });
    if (!backup->empty()) return Backup::hard_link;
    *backup = create_helper(path, name_limit, ".bak", [&path](const std::string& name) {
        return rename_without_replacing(path, name);
    });
    return backup->empty() ? Backup::none : Backup::renamed;
}

// Puts the old file back before the new one replaced it.
void undo_backup(const std::string& path, const std::string& backup, Backup kind) {
    if (kind == Backup::hard_link) {
        ::unlink(backup.c_str());
    } else if (kind == Backup::renamed) {
        ::rename(backup.c_str(), path.c_str());
    }
}

}  // namespace

namespace file_io_internal {

bool read_exact_contents(int fd, uint64_t expected_size, std::vector<uint8_t>* bytes) {
    if (!bytes || !fits_file_limit(expected_size)) return false;
    std::vector<uint8_t> content;
    try {
        content.resize(static_cast<size_t>(expected_size));
    } catch (const std::bad_alloc&) {
        return false;
    }
    if (read_up_to(fd, content.data(), content.size()) != static_cast<int64_t>(expected_size)) {
        return false;  // error, or the file shrank while it was read
    }
    uint8_t extra = 0;
    if (read_up_to(fd, &extra, 1) != 0) return false;  // error, or the file grew
    bytes->swap(content);
    return true;
}

void set_save_step_observer(SaveStepObserver observer, void* context) {
    save_step_observer = observer;
    save_step_context = context;
}

void set_sync_function(SyncFunction sync, void* context) {
    sync_function = sync;
    sync_context = context;
}

void set_unique_source(UniqueSource source, void* context) {
    unique_source = source;
    unique_context = context;
}

std::string helper_file_name(const std::string& path, std::string_view unique,
                             std::string_view ending, size_t name_limit) {
    const size_t slash = path.rfind('/');
    const size_t name_start = slash == std::string::npos ? 0 : slash + 1;
    const size_t added = 1 + unique.size() + ending.size();
    size_t kept = path.size() - name_start;
    if (kept + added > name_limit) {
        kept = name_limit > added ? name_limit - added : 0;
        // Never cut a character of a UTF-8 name in two.
        while (kept > 0 && (static_cast<unsigned char>(path[name_start + kept]) & 0xC0) == 0x80)
            --kept;
    }
    std::string name = path.substr(0, name_start + kept);
    name += '.';
    name += unique;
    name += ending;
    return name;
}

}  // namespace file_io_internal

bool read_file_bytes(const std::string& path, std::vector<uint8_t>* bytes) {
    if (!bytes || !usable_path(path)) return false;
    // O_NONBLOCK: opening a FIFO must not wait for a writer; it is refused below.
    const FileDescriptor in(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
    if (!in.valid()) return false;
    struct stat status {};
    if (::fstat(in.get(), &status) != 0 || !S_ISREG(status.st_mode)) return false;
    if (status.st_size < 0 || !fits_file_limit(static_cast<uint64_t>(status.st_size))) return false;
    return file_io_internal::read_exact_contents(in.get(), static_cast<uint64_t>(status.st_size),
                                                 bytes);
}

bool write_file_atomically(const std::string& path, std::span<const uint8_t> bytes) {
    // A name that ends in a slash names a folder, never a file to write.
    if (!fits_file_limit(bytes.size()) || !usable_path(path) || path.back() == '/') return false;

    struct stat old_status {};
    const bool target_exists = ::lstat(path.c_str(), &old_status) == 0;
    // A folder is never moved aside to make room for a file.
    if (target_exists && S_ISDIR(old_status.st_mode)) return false;
    struct stat followed {};
    const bool old_is_file = ::stat(path.c_str(), &followed) == 0 && S_ISREG(followed.st_mode);

    const size_t name_limit = name_limit_beside(path);
    const std::string temporary =
        write_temporary(path, name_limit, bytes, old_is_file ? &followed : nullptr);
    if (temporary.empty()) return false;
    reached(file_io_internal::SaveStep::temporary_synced);

    std::string backup;
    Backup backup_kind = Backup::none;
    if (target_exists) {
        backup_kind = make_backup(path, name_limit, &backup);
        if (backup_kind == Backup::none) {
            ::unlink(temporary.c_str());
            return false;
        }
        reached(file_io_internal::SaveStep::backup_made);
        if (fail_after_backup_requested()) {
            undo_backup(path, backup, backup_kind);
            ::unlink(temporary.c_str());
            return false;
        }
    }

    if (::rename(temporary.c_str(), path.c_str()) != 0) {
        undo_backup(path, backup, backup_kind);
        ::unlink(temporary.c_str());
        return false;
    }
    reached(file_io_internal::SaveStep::target_replaced);

    if (!sync_folder_of(path)) {
        // The new name may not survive a power loss: report failure and put
        // the old file back, or take the new one away when there was none.
        if (backup_kind != Backup::none) {
            ::rename(backup.c_str(), path.c_str());
        } else {
            ::unlink(path.c_str());
        }
        return false;
    }
    reached(file_io_internal::SaveStep::folder_synced);

    if (backup_kind != Backup::none) ::unlink(backup.c_str());
    return true;
}

bool write_file_atomically(const std::string& path, const std::vector<uint8_t>& bytes) {
    return write_file_atomically(path, std::span<const uint8_t>(bytes.data(), bytes.size()));
}

}  // namespace tarnwick
