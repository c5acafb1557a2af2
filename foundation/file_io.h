#pragma once

// Whole-file read and atomic save, for document and brush files. Paths are
// UTF-8 byte strings.

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace tarnwick {

// Files and payloads larger than this are refused by both operations.
inline constexpr uint64_t max_file_bytes = 1073741824;  // 1 GiB

inline constexpr bool fits_file_limit(uint64_t size) {
    return size <= max_file_bytes;
}

// Reads a whole regular file into `bytes`. Fails for a null vector, a missing
// or unreadable file, a directory or any other non-regular file, a file over
// the limit, and a file that changed size while it was read. `bytes` is
// replaced only on success.
bool read_file_bytes(const std::string& path, std::vector<uint8_t>* bytes);

// Replaces the file at `path` by `bytes` so that, even across a crash or a
// power loss, `path` holds either its old or its new content in full.
//
// A `path` that is a link (or a chain of them) saves to the file the links
// finally point to, or creates it where that file is missing, and the links
// stay as they are. Where a link on the way is one the system would not let
// this process follow (where links are protected, one in a sticky folder that
// anyone may write, owned by neither this user nor the folder's owner), `path`
// itself is replaced instead. Only a regular file is replaced, or such a link,
// and only one this process may write (and, in a sticky folder, remove). A
// loop of links fails, and so does a save where the status of a link, a file
// or a folder on the way cannot be read.
//
// The bytes go to a new temporary file beside the file replaced and are
// flushed to the disk; the old file is kept under a new backup name beside it
// (a hard link, or a copy where hard links are refused) until the new one is
// renamed into its place, and the folder is flushed after the rename. The
// helper files are named after the file's name, cut so that they fit the
// folder's name limit, with a unique part and ".tmp" or ".bak" added
// ("drawing.dmr.k3Zq9a.tmp"). They are always created as new files, so no file
// that was there before the save is removed or changed, other than the one
// replaced.
//
// On success no helper file remains but a backup whose removal failed once the
// new file was in place. On failure the file replaced is as it was (but where
// the folder could not be flushed after the rename and putting the old file
// back, or removing a new one where there was none, failed too), and no helper
// file remains but one whose removal failed. A save killed midway leaves its
// helper files behind, which may hold only part of a file. When TARNWICK_IO_FAIL_AFTER_BACKUP
// starts with "1" (read on every save that makes a backup), a save over an existing file fails and
// rolls back right after the backup step.
//
// The new file, and a backup that is a copy, keep the old file's mode and its
// access control list (the extended attribute "system.posix_acl_access"; no
// other extended attribute is kept), and its owner and group where this process
// may set them (any owner and group where it may give files away, as root may;
// else a group it is a member of). They never give anyone access the old file
// did not: they are made with no rights for group and others and, for their
// owner, none the old file did not give its owner, take the owner,
// group and list before they hold a byte, and the mode (with its set-user-id and
// set-group-id, which a write would clear) once the bytes are written. A folder's
// default list never reaches a file made in place of one without a list. Where
// the group cannot be kept, the file's group and everyone else get only the
// rights the old file gave both (and, with a list, the file's group no more than
// any named group had); where the owner cannot be kept, the file is this user's
// and takes no set-user-id. A list that cannot be given to the new file fails
// the save. A file system that keeps no lists saves as one without. The mode and
// the list are taken from one state of the old file: they are read again where
// it changes meanwhile, and the save fails where it keeps changing or another
// file takes its name. A file made where none was gets the mode and list any new
// file gets.
bool write_file_atomically(const std::string& path, std::span<const uint8_t> bytes);
bool write_file_atomically(const std::string& path, const std::vector<uint8_t>& bytes);

}  // namespace tarnwick
