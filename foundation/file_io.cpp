#include "foundation/file_io.h"

#include <fcntl.h>
#include <limits.h>
#include <linux/capability.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <new>
#include <string_view>
#include <vector>

#include "foundation/access_list.h"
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

file_io_internal::LinkFunction link_function = nullptr;
void* link_context = nullptr;

int hard_link(const std::string& existing, const std::string& name) {
    return link_function ? link_function(existing.c_str(), name.c_str(), link_context)
                         : ::link(existing.c_str(), name.c_str());
}

file_io_internal::ChangeOwnerFunction change_owner_function = nullptr;
void* change_owner_context = nullptr;

int change_owner(int fd, uid_t owner, gid_t group) {
    return change_owner_function ? change_owner_function(fd, owner, group, change_owner_context)
                                 : ::fchown(fd, owner, group);
}

file_io_internal::ChangeModeFunction change_mode_function = nullptr;
void* change_mode_context = nullptr;

int change_mode(int fd, mode_t mode) {
    return change_mode_function ? change_mode_function(fd, mode, change_mode_context)
                                : ::fchmod(fd, mode);
}

// The extended attribute that holds a file's access control list.
constexpr char access_list_attribute[] = "system.posix_acl_access";

file_io_internal::ReadAccessListFunction read_access_list_function = nullptr;
void* read_access_list_context = nullptr;

ssize_t read_access_list_of(const std::string& path, void* list, size_t size) {
    return read_access_list_function
               ? read_access_list_function(path.c_str(), list, size, read_access_list_context)
               : ::lgetxattr(path.c_str(), access_list_attribute, list, size);
}

file_io_internal::ChangeAccessListFunction change_access_list_function = nullptr;
void* change_access_list_context = nullptr;

int change_access_list(int fd, const std::vector<uint8_t>* list) {
    if (change_access_list_function) {
        return change_access_list_function(fd, list ? list->data() : nullptr,
                                           list ? list->size() : 0, change_access_list_context);
    }
    return list ? ::fsetxattr(fd, access_list_attribute, list->data(), list->size(), 0)
                : ::fremovexattr(fd, access_list_attribute);
}

file_io_internal::FolderStatusFunction folder_status_function = nullptr;
void* folder_status_context = nullptr;

file_io_internal::LinkProtection link_protection =
    file_io_internal::LinkProtection::as_the_system_sets;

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

// The folder part of `path` with its slash ("a/" of "a/b", "/" of "/b"), or
// "." for a bare name.
std::string folder_of(const std::string& path) {
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? "." : path.substr(0, slash + 1);
}

// Makes the renames in the folder of `path` durable. A file system that cannot
// sync folders (EINVAL), or a folder we may not open, leaves nothing more to do.
bool sync_folder_of(const std::string& path) {
    const FileDescriptor fd(::open(folder_of(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!fd.valid()) return true;
    return sync_to_disk(fd.get()) == 0 || errno == EINVAL;
}

bool fail_after_backup_requested() {
    const char* value = std::getenv("TARNWICK_IO_FAIL_AFTER_BACKUP");
    return value && value[0] == '1';
}

// Takes `count` of the kernel's random bytes. They are drawn ten names' worth at
// a time, as each draw is a system call and a save makes two names. (A process
// made by fork draws the same bytes as its parent until the next draw; names
// need not be unique.)
bool take_random_bytes(unsigned char* out, size_t count) {
    struct Pool {
        unsigned char bytes[10 * file_io_internal::unique_part_length];
        size_t used = sizeof bytes;
    };
    thread_local Pool pool;
    if (count > sizeof pool.bytes) return false;
    if (pool.used + count > sizeof pool.bytes) {
        if (::getrandom(pool.bytes, sizeof pool.bytes, 0) !=
            static_cast<ssize_t>(sizeof pool.bytes))
            return false;
        pool.used = 0;
    }
    std::copy_n(pool.bytes + pool.used, count, out);
    pool.used += count;
    return true;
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
    if (!take_random_bytes(random, sizeof random)) {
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
    const long limit = ::pathconf(folder_of(path).c_str(), _PC_NAME_MAX);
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

// What a file made in place of an old one takes from it.
struct OldFile {
    struct stat status {};  // of the old file, not followed
    // Its access control list as the system stores it, empty where it has none.
    std::vector<uint8_t> access_list;
};

// Whether a failed read or removal of an access control list means there is none: the file has
// none (ENODATA), or its file system keeps none (EOPNOTSUPP, which is ENOTSUP here).
bool means_no_access_list(int error) {
    return error == ENODATA || error == EOPNOTSUPP;
}

// Reads the access control list of the file at `path` into `list`, leaving it empty where the
// file has none. Fails where it cannot be read.
bool read_access_list(const std::string& path, std::vector<uint8_t>* list) {
    uint8_t small[512];  // room for 63 entries, more than most lists have
    ssize_t size = read_access_list_of(path, small, sizeof small);
    // A larger list is read at its size, asked again where it grew in between.
    for (int attempt = 0; size < 0 && errno == ERANGE && attempt < 8; ++attempt) {
        size = read_access_list_of(path, nullptr, 0);
        if (size <= 0) break;
        list->resize(static_cast<size_t>(size));
        size = read_access_list_of(path, list->data(), list->size());
        if (size >= 0) {
            list->resize(static_cast<size_t>(size));
            return true;
        }
    }
    if (size < 0) {
        list->clear();
        return means_no_access_list(errno);
    }
    list->assign(small, small + size);
    return true;
}

// Whether two statuses of a file show it unchanged in what a save takes from it. The change time
// moves with a change to its list too.
bool same_file_state(const struct stat& one, const struct stat& other) {
    return one.st_dev == other.st_dev && one.st_ino == other.st_ino &&
           one.st_mode == other.st_mode && one.st_uid == other.st_uid &&
           one.st_gid == other.st_gid && one.st_ctim.tv_sec == other.st_ctim.tv_sec &&
           one.st_ctim.tv_nsec == other.st_ctim.tv_nsec;
}

// Reads the access control list of the old file at `path`, whose status `old` holds, and its
// status again after it, until both come from one state of the file: the mode of one state (where
// a list gave its group bits, they are the list's mask) with the list of another could give a
// file rights that neither gave, as the mask's to the whole group where the list was removed.
// Fails where the list cannot be read, where another file has taken the name (the save was not
// checked against it), and where the file keeps changing.
bool read_old_file(const std::string& path, OldFile* old) {
    for (int attempt = 0; attempt < 8; ++attempt) {
        if (!read_access_list(path, &old->access_list)) return false;
        struct stat now {};
        if (::lstat(path.c_str(), &now) != 0) return false;
        if (same_file_state(now, old->status)) return true;
        if (now.st_dev != old->status.st_dev || now.st_ino != old->status.st_ino) {
            errno = ESTALE;
            return false;
        }
        old->status = now;
    }
    errno = EAGAIN;
    return false;
}

// The modes of a file made in place of an old one: the one it has while its bytes are written,
// and the one it ends with.
struct NewFileModes {
    mode_t meanwhile = 0;
    mode_t final = 0;
};

// Gives `fd`, a file this process just made in place of the old file with no rights for its
// group and others (see `made_in_place_mode`), the old file's owner, group and access control list,
// in that order, before it holds a byte, so that at no moment anyone may open it whom the old file
// kept out. Only a process that may give files away keeps the owner; any other keeps the group
// where it is a member of it. Where the group cannot be kept, the group the file was made with and
// others get no more than the old file gave any of them (see
// `access_list::narrow_for_a_group_not_kept`). A file made where a folder's default list gave it
// one loses it where the old file had none. Sets `modes` to the file's mode now and to the mode it
// is to end with, which the list decides where there is one; it is set only after the bytes are
// written, as a write by anyone but root clears set-user-id and set-group-id. Fails when a step the
// rule calls for fails for any other reason than being refused, and where the old file's list
// cannot be given to the new one.
bool take_owner_group_and_access_list(int fd, const OldFile& old, NewFileModes* modes) {
    struct stat made {};
    if (::fstat(fd, &made) != 0) return false;
    mode_t mode = old.status.st_mode & 07777;
    bool group_kept = made.st_gid == old.status.st_gid;
    if (made.st_uid != old.status.st_uid || !group_kept) {
        // EPERM: this process may not; EINVAL: the owner or group has no number here (another
        // user namespace).
        const auto refused = [] { return errno == EPERM || errno == EINVAL; };
        bool owner_kept = false;
        if (made.st_uid != old.status.st_uid) {
            if (change_owner(fd, old.status.st_uid, old.status.st_gid) == 0) {
                owner_kept = true;
                group_kept = true;
            } else if (!refused()) {
                return false;
            }
        }
        if (!group_kept) {
            if (change_owner(fd, static_cast<uid_t>(-1), old.status.st_gid) == 0) {
                group_kept = true;
            } else if (!refused()) {
                return false;
            }
        }
        // As chown clears them: where the old owner is not kept the file takes no set-user-id,
        // and where the old group is not kept no set-group-id.
        if (made.st_uid != old.status.st_uid && !owner_kept) mode &= ~mode_t{S_ISUID};
        if (!group_kept) mode &= ~mode_t{S_ISGID};
    }
    modes->meanwhile = made.st_mode & 07777;
    if (old.access_list.empty()) {
        // Where a folder's default list gave the file one, it goes, as the old file had none.
        if (change_access_list(fd, nullptr) != 0 && !means_no_access_list(errno)) return false;
        modes->final = group_kept ? mode : access_list::narrow_mode_for_a_group_not_kept(mode);
        return true;
    }
    std::vector<access_list::Entry> entries;
    if (!access_list::parse(old.access_list, &entries)) {
        errno = EINVAL;
        return false;
    }
    if (!group_kept) access_list::narrow_for_a_group_not_kept(&entries);
    const std::vector<uint8_t> narrowed =
        group_kept ? std::vector<uint8_t>{} : access_list::stored_form(entries);
    if (change_access_list(fd, group_kept ? &old.access_list : &narrowed) != 0) return false;
    // The system sets the mode's rights from the list, and a later mode sets the list's owner,
    // mask and others entries from it: they agree.
    const mode_t rights = access_list::mode_rights(entries);
    modes->meanwhile = (modes->meanwhile & ~mode_t{0777}) | rights;
    modes->final = (mode & ~mode_t{0777}) | rights;
    return true;
}

// The mode a file is made with in place of an old one: no rights for its group and others, and
// for its owner no more than the old file gave its owner, as a process that may give files away
// gives it to that owner before it holds a byte. A descriptor opened at the creation writes
// whatever the mode.
mode_t made_in_place_mode(const OldFile& old) {
    return 0600 & old.status.st_mode;
}

// Sets the mode a file made in place of an old one ends with, once its bytes are written.
bool set_final_mode(int fd, const NewFileModes& modes) {
    // A file system that fixes every file's mode (a FAT or CIFS mount) refuses to set it even
    // to the mode the file has; that mode needs no setting.
    return modes.final == modes.meanwhile || change_mode(fd, modes.final) == 0;
}

// Writes the bytes to a new temporary file beside the target and flushes it to
// the disk. The exclusive create never opens a file or follows a link that is
// already there. In place of an old file, the temporary file takes its owner,
// group and access control list before it holds a byte, and its mode after; a
// new file has the mode and list any new file gets. Returns the temporary's
// name, or empty on failure.
std::string write_temporary(const std::string& path, size_t name_limit,
                            std::span<const uint8_t> bytes, const OldFile* old) {
    int fd = -1;
    const mode_t created_mode = old ? made_in_place_mode(*old) : 0666;
    const std::string temporary =
        create_helper(path, name_limit, ".tmp", [&fd, created_mode](const std::string& name) {
            fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, created_mode);
            return fd >= 0 ? 0 : -1;
        });
    if (temporary.empty()) return {};
    FileDescriptor out(fd);
    NewFileModes modes;
    const bool ok = (!old || take_owner_group_and_access_list(out.get(), *old, &modes)) &&
                    write_all(out.get(), bytes.data(), bytes.size()) &&
                    (!old || set_final_mode(out.get(), modes)) && sync_to_disk(out.get()) == 0;
    if (!out.close() || !ok) {
        ::unlink(temporary.c_str());
        return {};
    }
    return temporary;
}

// Copies the old file at `from`, still the file that `old` describes, to the
// new file `to`, with its owner, group, access control list and mode as the
// temporary file takes them, and flushes the copy to the disk.
// Returns 0, or -1 with errno set, EEXIST only when `to` was taken; a copy that
// failed midway is removed.
int copy_to_new_file(const std::string& from, const std::string& to, const OldFile& old) {
    // O_NONBLOCK: a pipe put in the file's place must not hold the save; it is refused below.
    const FileDescriptor in(::open(from.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK));
    struct stat now {};
    if (!in.valid()) return -1;
    if (::fstat(in.get(), &now) != 0 || !S_ISREG(now.st_mode) || now.st_dev != old.status.st_dev ||
        now.st_ino != old.status.st_ino) {
        errno = ESTALE;
        return -1;
    }
    std::vector<uint8_t> buffer(size_t{1} << 16);
    FileDescriptor out(
        ::open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, made_in_place_mode(old)));
    if (!out.valid()) return -1;
    NewFileModes modes;
    bool ok = take_owner_group_and_access_list(out.get(), old, &modes);
    while (ok) {
        const int64_t got = read_up_to(in.get(), buffer.data(), buffer.size());
        if (got <= 0) {
            ok = got == 0;
            break;
        }
        if (!write_all(out.get(), buffer.data(), static_cast<size_t>(got))) {
            ok = false;
            break;
        }
    }
    ok = ok && set_final_mode(out.get(), modes) && sync_to_disk(out.get()) == 0;
    if (!out.close() || !ok) {
        const int error = errno == EEXIST ? EIO : errno;
        ::unlink(to.c_str());
        errno = error;
        return -1;
    }
    return 0;
}

// What the link at `path` holds, as written in it.
bool read_link(const std::string& path, std::string* target) {
    char text[PATH_MAX];
    const ssize_t length = ::readlink(path.c_str(), text, sizeof text - 1);
    if (length <= 0) {
        if (length == 0) errno = ENOENT;
        return false;
    }
    target->assign(text, static_cast<size_t>(length));
    return true;
}

// Makes the new link `to` point where the link `from` points.
int copy_link(const std::string& from, const std::string& to) {
    std::string target;
    return read_link(from, &target) ? ::symlink(target.c_str(), to.c_str()) : -1;
}

// Keeps the old file under a new backup name beside it while it stays in place,
// so that the final rename swaps old for new in one step and `path` is never
// missing. The backup is a hard link; where the file system or the system's
// rules refuse one, it is a copy. Returns the backup's name, or empty.
std::string make_backup(const std::string& path, size_t name_limit, const OldFile& old) {
    const std::string linked =
        create_helper(path, name_limit, ".bak",
                      [&path](const std::string& name) { return hard_link(path, name); });
    if (!linked.empty()) return linked;
    return create_helper(path, name_limit, ".bak", [&path, &old](const std::string& name) {
        return S_ISLNK(old.status.st_mode) ? copy_link(path, name)
                                           : copy_to_new_file(path, name, old);
    });
}

// Whether links are protected: a link in a sticky folder that anyone may write
// is then followed only by its owner, or when the folder's owner owns it too.
// A setting that cannot be read counts as on, as every current system sets it.
bool links_protected() {
    if (link_protection != file_io_internal::LinkProtection::as_the_system_sets) {
        return link_protection == file_io_internal::LinkProtection::on;
    }
    const FileDescriptor setting(::open("/proc/sys/fs/protected_symlinks", O_RDONLY | O_CLOEXEC));
    char value = 0;
    return !setting.valid() || ::read(setting.get(), &value, 1) != 1 || value != '0';
}

bool status_of_folder(const std::string& path, struct stat* folder) {
    const std::string name = folder_of(path);
    return (folder_status_function
                ? folder_status_function(name.c_str(), folder, folder_status_context)
                : ::stat(name.c_str(), folder)) == 0;
}

// Sets `follow` to whether the system would let this process follow the link at
// `path`. Fails when that cannot be known.
bool may_follow_link(const std::string& path, const struct stat& link, bool* follow) {
    struct stat folder {};
    if (!status_of_folder(path, &folder)) return false;
    *follow = !(folder.st_mode & S_ISVTX) || !(folder.st_mode & S_IWOTH) ||
              link.st_uid == ::geteuid() || link.st_uid == folder.st_uid || !links_protected();
    return true;
}

// What a save puts its new file in place of.
struct SaveTarget {
    std::string path;       // the name that gets the new file; the helper files go beside it
    bool exists = false;    // something is at `path`
    struct stat status {};  // of what is at `path`, not followed, when something is
};

// The most links followed in a row, as the system follows in one path.
constexpr int max_links_followed = 40;

// Follows the links at `path`, as opening it would, to the name whose file the
// save replaces: the file the user opened gets the new bytes, and every link on
// the way stays as it was. A link that leads to nothing leads to where the new
// file is made. Where the system would not follow a link, none is followed and
// `path` itself is replaced, as a save to a plain name would. Fails on a loop,
// and where a status on the way cannot be read.
bool find_save_target(const std::string& path, SaveTarget* target) {
    std::string current = path;
    struct stat first {};
    for (int followed = 0;; ++followed) {
        struct stat status {};
        if (::lstat(current.c_str(), &status) != 0) {
            if (errno != ENOENT) return false;
            *target = SaveTarget{current, false, {}};
            return true;
        }
        if (followed == 0) first = status;
        if (!S_ISLNK(status.st_mode)) {
            *target = SaveTarget{current, true, status};
            return true;
        }
        bool follow = false;
        if (!may_follow_link(current, status, &follow)) return false;
        if (!follow) {
            *target = SaveTarget{path, true, first};
            return true;
        }
        if (followed == max_links_followed) {
            errno = ELOOP;
            return false;
        }
        std::string next;
        if (!read_link(current, &next)) return false;
        // A relative link is read from the folder it is in.
        current = next.front() == '/' || current.find('/') == std::string::npos
                      ? next
                      : folder_of(current) + next;
    }
}

bool has_effective_capability(int capability) {
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct data[_LINUX_CAPABILITY_U32S_3] = {};
    if (::syscall(SYS_capget, &header, data) != 0) return false;
    return (data[capability / 32].effective >> (capability % 32)) & 1u;
}

// Whether a save may put a new file in place of the target. Only a regular
// file is replaced (never a folder, a device or a pipe), or a link that was
// not followed, and only a file this process may write: a drawing the user made
// read-only stays as it is. In a sticky folder, only the file's owner, the
// folder's owner, or a process that may act as any file's owner may replace or
// remove a file; learning it now keeps the save from failing at the final
// rename, after the backup that it could then not remove either.
bool may_replace(const SaveTarget& target) {
    if (!target.exists) return target.path.back() != '/';
    if (!S_ISLNK(target.status.st_mode)) {
        if (!S_ISREG(target.status.st_mode) ||
            ::faccessat(AT_FDCWD, target.path.c_str(), W_OK, AT_EACCESS) != 0) {
            return false;
        }
    }
    struct stat folder {};
    if (!status_of_folder(target.path, &folder)) return false;
    if (!(folder.st_mode & S_ISVTX)) return true;
    const uid_t user = ::geteuid();
    return target.status.st_uid == user || folder.st_uid == user ||
           has_effective_capability(CAP_FOWNER);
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

void set_link_function(LinkFunction link, void* context) {
    link_function = link;
    link_context = context;
}

void set_change_owner_function(ChangeOwnerFunction change_owner, void* context) {
    change_owner_function = change_owner;
    change_owner_context = context;
}

void set_change_mode_function(ChangeModeFunction change_mode, void* context) {
    change_mode_function = change_mode;
    change_mode_context = context;
}

void set_read_access_list_function(ReadAccessListFunction read_access_list, void* context) {
    read_access_list_function = read_access_list;
    read_access_list_context = context;
}

void set_change_access_list_function(ChangeAccessListFunction change_access_list, void* context) {
    change_access_list_function = change_access_list;
    change_access_list_context = context;
}

void set_folder_status_function(FolderStatusFunction folder_status, void* context) {
    folder_status_function = folder_status;
    folder_status_context = context;
}

void set_link_protection(LinkProtection protection) {
    link_protection = protection;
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

    SaveTarget target;
    if (!find_save_target(path, &target) || !may_replace(target)) return false;
    const std::string& name = target.path;
    const bool old_is_file = target.exists && S_ISREG(target.status.st_mode);
    OldFile old{target.status, {}};
    if (old_is_file && !read_old_file(name, &old)) return false;

    const size_t name_limit = name_limit_beside(name);
    const std::string temporary =
        write_temporary(name, name_limit, bytes, old_is_file ? &old : nullptr);
    if (temporary.empty()) return false;
    reached(file_io_internal::SaveStep::temporary_synced);

    std::string backup;
    if (target.exists) {
        backup = make_backup(name, name_limit, old);
        if (backup.empty()) {
            ::unlink(temporary.c_str());
            return false;
        }
        reached(file_io_internal::SaveStep::backup_made);
        if (fail_after_backup_requested()) {
            ::unlink(backup.c_str());
            ::unlink(temporary.c_str());
            return false;
        }
    }

    if (::rename(temporary.c_str(), name.c_str()) != 0) {
        if (!backup.empty()) ::unlink(backup.c_str());
        ::unlink(temporary.c_str());
        return false;
    }
    reached(file_io_internal::SaveStep::target_replaced);

    if (!sync_folder_of(name)) {
        // The new name may not survive a power loss: report failure and put
        // the old file back, or take the new one away when there was none.
        if (!backup.empty()) {
            ::rename(backup.c_str(), name.c_str());
        } else {
            ::unlink(name.c_str());
        }
        return false;
    }
    reached(file_io_internal::SaveStep::folder_synced);

    if (!backup.empty()) ::unlink(backup.c_str());
    return true;
}

bool write_file_atomically(const std::string& path, const std::vector<uint8_t>& bytes) {
    return write_file_atomically(path, std::span<const uint8_t>(bytes.data(), bytes.size()));
}

}  // namespace tarnwick
