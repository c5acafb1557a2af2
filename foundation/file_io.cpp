#include "foundation/file_io.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <new>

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

// Writes path.tmp with the bytes and flushes it to the disk. A leftover
// path.tmp is removed first so that the exclusive create never follows a link
// planted there.
bool write_temporary(const std::string& temporary, std::span<const uint8_t> bytes,
                     const struct stat* old_target) {
    ::unlink(temporary.c_str());
    FileDescriptor out(::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666));
    if (!out.valid()) return false;
    // Saving over a file keeps its permissions, so a private file stays private.
    if (old_target) ::fchmod(out.get(), old_target->st_mode & 07777);
    const bool ok =
        write_all(out.get(), bytes.data(), bytes.size()) && sync_to_disk(out.get()) == 0;
    if (!out.close() || !ok) {
        ::unlink(temporary.c_str());
        return false;
    }
    return true;
}

enum class Backup { none, hard_link, renamed };

// Keeps the old file as path.bak. A hard link leaves `path` in place, so the
// final rename swaps old for new in one step and `path` never goes missing;
// where links are not supported the old file is renamed aside instead.
Backup make_backup(const std::string& path, const std::string& backup) {
    ::unlink(backup.c_str());
    if (::link(path.c_str(), backup.c_str()) == 0) return Backup::hard_link;
    if (::rename(path.c_str(), backup.c_str()) == 0) return Backup::renamed;
    return Backup::none;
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
    if (!fits_file_limit(bytes.size()) || !usable_path(path)) return false;
    const std::string temporary = path + ".tmp";
    const std::string backup = path + ".bak";

    struct stat old_status {};
    const bool target_exists = ::lstat(path.c_str(), &old_status) == 0;
    // A folder is never moved aside to make room for a file.
    if (target_exists && S_ISDIR(old_status.st_mode)) return false;
    struct stat followed {};
    const bool old_is_file = ::stat(path.c_str(), &followed) == 0 && S_ISREG(followed.st_mode);

    if (!write_temporary(temporary, bytes, old_is_file ? &followed : nullptr)) return false;
    reached(file_io_internal::SaveStep::temporary_synced);

    Backup backup_kind = Backup::none;
    if (target_exists) {
        backup_kind = make_backup(path, backup);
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
