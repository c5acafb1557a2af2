#pragma once

// Seams of the whole-file read and the atomic save, for tests.

#include <sys/stat.h>
#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace tarnwick::file_io_internal {

// Reads exactly `expected_size` bytes from `fd` into `bytes`, then checks that
// the end was reached: fewer bytes (the file shrank) or more (it grew) fail.
// `bytes` is replaced only on success.
bool read_exact_contents(int fd, uint64_t expected_size, std::vector<uint8_t>* bytes);

// The points a save passes, in order. An observer may throw to simulate the
// process dying at that point: nothing of the save runs after it.
enum class SaveStep {
    temporary_synced,  // the temporary file written, flushed to the disk and closed
    backup_made,       // the backup file holds the old file (only when one existed)
    target_replaced,   // the temporary file renamed onto path
    folder_synced,     // the folder's entries flushed to the disk
};

using SaveStepObserver = void (*)(SaveStep step, void* context);

// Not thread-safe; install only while no save runs. Null removes it.
void set_save_step_observer(SaveStepObserver observer, void* context);

// Flushes an open file or folder to the disk; fsync unless replaced. A replacement returns 0 on
// success, or -1 with errno set, as fsync does.
using SyncFunction = int (*)(int fd, void* context);

// Not thread-safe; install only while no save runs. Null restores fsync.
void set_sync_function(SyncFunction sync, void* context);

// Makes a hard link, as link(2) does; link unless replaced. A replacement returns 0 on success,
// or -1 with errno set: EPERM stands for a file system that has no hard links.
using LinkFunction = int (*)(const char* existing, const char* name, void* context);

// Not thread-safe; install only while no save runs. Null restores link.
void set_link_function(LinkFunction link, void* context);

// Gives an open file an owner and a group, as fchown(2) does; fchown unless replaced. A replacement
// returns 0 on success, or -1 with errno set.
using ChangeOwnerFunction = int (*)(int fd, uid_t owner, gid_t group, void* context);

// Not thread-safe; install only while no save runs. Null restores fchown.
void set_change_owner_function(ChangeOwnerFunction change_owner, void* context);

// Sets an open file's mode, as fchmod(2) does; fchmod unless replaced. A replacement returns 0 on
// success, or -1 with errno set.
using ChangeModeFunction = int (*)(int fd, mode_t mode, void* context);

// Not thread-safe; install only while no save runs. Null restores fchmod.
void set_change_mode_function(ChangeModeFunction change_mode, void* context);

// Reads the access control list of the file at `path`, not followed, as lgetxattr(2) reads the
// extended attribute "system.posix_acl_access"; lgetxattr unless replaced. A replacement returns
// the list's size (with a `size` of 0, without reading it), or -1 with errno set: ENODATA where
// the file has none, EOPNOTSUPP where its file system keeps none, ERANGE where `size` is too small.
using ReadAccessListFunction = ssize_t (*)(const char* path, void* list, size_t size,
                                           void* context);

// Not thread-safe; install only while no save runs. Null restores lgetxattr.
void set_read_access_list_function(ReadAccessListFunction read_access_list, void* context);

// Gives an open file the access control list `list` of `size` bytes, as fsetxattr(2) sets
// "system.posix_acl_access", or, where `list` is null, removes the list it has, as fremovexattr(2)
// does; those unless replaced. A replacement returns 0 on success, or -1 with errno set.
using ChangeAccessListFunction = int (*)(int fd, const void* list, size_t size, void* context);

// Not thread-safe; install only while no save runs. Null restores fsetxattr and fremovexattr.
void set_change_access_list_function(ChangeAccessListFunction change_access_list, void* context);

// Reads the status of a folder a save looks at (the folder of a link on the way, of the file
// replaced), as stat(2) does; stat unless replaced. A replacement returns 0 on success, or -1 with
// errno set.
using FolderStatusFunction = int (*)(const char* folder, struct stat* status, void* context);

// Not thread-safe; install only while no save runs. Null restores stat.
void set_folder_status_function(FolderStatusFunction folder_status, void* context);

// Whether a save follows a link in a sticky folder that anyone may write, when another user owns
// the link: as the system's protected_symlinks setting says, or as set here.
enum class LinkProtection { as_the_system_sets, on, off };

// Not thread-safe; install only while no save runs.
void set_link_protection(LinkProtection protection);

// Characters in the unique part of a helper file's name.
inline constexpr size_t unique_part_length = 6;

// Fills the unique part of the next helper name to try; random unless replaced.
using UniqueSource = void (*)(char (&unique)[unique_part_length], void* context);

// Not thread-safe; install only while no save runs. Null restores the random source.
void set_unique_source(UniqueSource source, void* context);

// The name of a save's helper file beside `path`: its folder, its file name,
// ".", `unique` and `ending`. The file name is cut, never inside a UTF-8
// character, so that the helper's own name has at most `name_limit` bytes.
std::string helper_file_name(const std::string& path, std::string_view unique,
                             std::string_view ending, size_t name_limit);

}  // namespace tarnwick::file_io_internal
