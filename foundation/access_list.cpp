/*
 * Turns the stored bytes of an access control list into entries and back, and derives file modes
 * and narrower rights from them. Parsing checks the layout and counts entries by kind, so a list
 * it accepts has one owner, owning-group and others entry. The mode and the narrowing both collect
 * rights by tag first, and the narrowing then edits the entries in place, ready to be stored
 * again. No state is kept between calls.
 */
#include "foundation/access_list.h"

#include <linux/posix_acl.h>
#include <linux/posix_acl_xattr.h>

#include <cstddef>

namespace tarnwick::access_list {

namespace {

// Starts at the last byte, the most significant: 34 12 gives 0x12, then 0x1234.
uint32_t little_endian_at(const uint8_t* bytes, int count) {
    uint32_t value = 0;
    for (int i = count - 1; i >= 0; --i) value = (value << 8) | bytes[i];
    return value;
}

void append_little_endian(std::vector<uint8_t>* bytes, uint32_t value, int count) {
    for (int i = 0; i < count; ++i) bytes->push_back(static_cast<uint8_t>(value >> (8 * i)));
}

// The rights of the owner, the owning group and others, the mask's (all rights
// where there is none), and what every named group gives, each limited by the
// mask (all rights where there is none).
struct Rights {
    mode_t owner = 0, owning_group = 0, other = 0, mask = 07, named_groups = 07;
    bool has_mask = false;
};

Rights rights_of(const std::vector<Entry>& entries) {
    Rights rights;
    for (const Entry& entry : entries) {
        if (entry.tag == ACL_USER_OBJ) rights.owner = entry.rights;
        if (entry.tag == ACL_GROUP_OBJ) rights.owning_group = entry.rights;
        if (entry.tag == ACL_OTHER) rights.other = entry.rights;
        if (entry.tag == ACL_MASK) {
            rights.mask = entry.rights;
            rights.has_mask = true;
        }
    }
    // A second pass, because the mask may stand after the named groups in the list. With mask 4,
    // groups of 6 and 5 each count as 4, so named_groups ends as 4.
    for (const Entry& entry : entries) {
        if (entry.tag == ACL_GROUP) rights.named_groups &= entry.rights & rights.mask;
    }
    return rights;
}

}  // namespace

bool parse(const std::vector<uint8_t>& stored, std::vector<Entry>* entries) {
    constexpr size_t header = sizeof(posix_acl_xattr_header);
    constexpr size_t entry_size = sizeof(posix_acl_xattr_entry);
    // The size test must come first: it guarantees the four version bytes that the last test
    // reads.
    if (stored.size() < header || (stored.size() - header) % entry_size != 0 ||
        little_endian_at(stored.data(), 4) != POSIX_ACL_XATTR_VERSION) {
        return false;
    }
    // From here on a failure leaves the entries read so far in the output, so callers must use it
    // only after success.
    entries->clear();
    int owners = 0, owning_groups = 0, masks = 0, others = 0, named = 0;
    for (size_t at = header; at < stored.size(); at += entry_size) {
        const Entry entry{static_cast<uint16_t>(little_endian_at(&stored[at], 2)),
                          static_cast<uint16_t>(little_endian_at(&stored[at + 2], 2)),
                          little_endian_at(&stored[at + 4], 4)};
        // A bit outside read, write and execute would spill into a neighbouring digit when
        // mode_rights shifts the rights together.
        if (entry.rights & ~uint16_t{07}) return false;
        switch (entry.tag) {
            case ACL_USER_OBJ:
                ++owners;
                break;
            case ACL_GROUP_OBJ:
                ++owning_groups;
                break;
            case ACL_MASK:
                ++masks;
                break;
            case ACL_OTHER:
                ++others;
                break;
            case ACL_USER:
            case ACL_GROUP:
                ++named;
                break;
            default:
                return false;
        }
        entries->push_back(entry);
    }
    return owners == 1 && owning_groups == 1 && others == 1 && masks <= 1 &&
           (named == 0 || masks == 1);
}

std::vector<uint8_t> stored_form(const std::vector<Entry>& entries) {
    std::vector<uint8_t> stored;
    stored.reserve(sizeof(posix_acl_xattr_header) + entries.size() * sizeof(posix_acl_xattr_entry));
    append_little_endian(&stored, POSIX_ACL_XATTR_VERSION, 4);
    for (const Entry& entry : entries) {
        append_little_endian(&stored, entry.tag, 2);
        append_little_endian(&stored, entry.rights, 2);
        append_little_endian(&stored, entry.id, 4);
    }
    return stored;
}

mode_t mode_rights(const std::vector<Entry>& entries) {
    const Rights rights = rights_of(entries);
    // Owner 6, owning group 6, mask 4 and others 0 give 0640: the mask takes the group digit.
    return rights.owner << 6 | (rights.has_mask ? rights.mask : rights.owning_group) << 3 |
           rights.other;
}

void narrow_for_a_group_not_kept(std::vector<Entry>* entries) {
    // Taken before the loop, so that changing one entry does not affect what the next is computed
    // from. With owning group 6, mask 4, others 4 and a named group of 0, others keep 4 and the
    // owning group drops to 0.
    const Rights old = rights_of(*entries);
    const mode_t owning_group = old.owning_group & old.mask;
    for (Entry& entry : *entries) {
        if (entry.tag == ACL_OTHER) entry.rights = static_cast<uint16_t>(old.other & owning_group);
        if (entry.tag == ACL_GROUP_OBJ) {
            entry.rights = static_cast<uint16_t>(old.other & owning_group & old.named_groups);
        }
    }
}

mode_t narrow_mode_for_a_group_not_kept(mode_t mode) {
    // For 0751 the group's 5 and others' 1 share 1, giving 0711. Bits above the low six,
    // set-user-id among them, pass through unchanged.
    const mode_t both = (mode >> 3) & mode & 07;
    return (mode & ~mode_t{077}) | both << 3 | both;
}

}  // namespace tarnwick::access_list
