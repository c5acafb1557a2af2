#pragma once

// POSIX access control lists in the form the system stores them in a file's
// "system.posix_acl_access" extended attribute, for the atomic save: read,
// written back, and narrowed where a file's group changes.

#include <sys/types.h>

#include <cstdint>
#include <vector>

namespace tarnwick::access_list {

// One entry: a tag (the owner, a named user, the owning group, a named group,
// the mask or others), its rights (read 4, write 2, execute 1) and, for a named
// user or group, its id.
struct Entry {
    uint16_t tag = 0;
    uint16_t rights = 0;
    uint32_t id = 0;
};

// Reads a stored list: a 32-bit version and then 8 bytes per entry (a 16-bit
// tag, 16-bit rights and a 32-bit id), all little-endian. Fails on a version or
// an entry this program does not know, and on a list the system would not take:
// one owner, owning-group and others entry each, a mask where any named user or
// group is listed, and no mask twice.
bool parse(const std::vector<uint8_t>& stored, std::vector<Entry>* entries);

// The stored form of `entries`.
std::vector<uint8_t> stored_form(const std::vector<Entry>& entries);

// The rights part of the mode of a file with this list: the owner's, the
// mask's (the owning group's where there is none) and others'.
mode_t mode_rights(const std::vector<Entry>& entries);

// Where a file's group cannot be kept, the members of the old group become
// others to it, and the members of the group it has were others to the old
// file, or members of its group or of a named group (which of these is not known
// here). So others get only what the old file gave both others and its group,
// and the file's group only what it gave others, its group and every named
// group, each as far as the mask let it (a member of a named group that is
// refused a right is refused it even where others have it). Named users and
// named groups keep their entries, which apply to the same users as before.
void narrow_for_a_group_not_kept(std::vector<Entry>* entries);

// The same rule for a file without a list: its group and others get only the
// rights the old mode gave both (0604 becomes 0600, 0664 becomes 0644).
mode_t narrow_mode_for_a_group_not_kept(mode_t mode);

}  // namespace tarnwick::access_list
