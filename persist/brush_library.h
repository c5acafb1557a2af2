#pragma once

// The brushes found on disk: user brushes (".dmbrush" in "brushes") and factory brushes
// (".dmfactory" in "factory/brushes"), both under the folder of the running executable unless
// other roots are given. The library lists and reads them, hides the names a "_deleted.index"
// lists, imports brushes from bitmaps and saves user brushes. Paths and names are UTF-8 byte
// strings; file names compare exactly, extensions without regard to case. No exception leaves
// the library: every file-system call uses the error-code overloads.

#include <array>
#include <cstdint>
#include <filesystem>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "persist/brush_record.h"

namespace tarnwick {

enum class BrushKind : int32_t {
    user = 0,     // "brushes", ".dmbrush"
    factory = 1,  // "factory/brushes", ".dmfactory"
};

// ".dmfactory" for factory brushes, ".dmbrush" for any other kind.
std::string brush_kind_extension(BrushKind kind);
// "factory/brushes" for factory brushes, "brushes" for any other kind.
std::string brush_kind_subfolder(BrushKind kind);

inline constexpr std::string_view kDeletedIndexName = "_deleted.index";

// A folder that holds brush subfolders. Of a kind's ordered roots, later ones take precedence
// when reading, and the last writable one receives saved files.
struct BrushRoot {
    std::filesystem::path folder;
    bool writable = false;
};

// Where a brush file exists.
enum class BrushOrigin : int32_t {
    nowhere = 0,
    writable = 1,   // only in the last writable root
    read_only = 2,  // only in a read-only root
    both = 3,
};

struct BrushLibraryEntry {
    std::string file_name;     // as found on disk
    std::string display_name;  // the brush's own name, else the file name without extension
    BrushHash content_hash{};
    BrushKind kind = BrushKind::user;
    BrushOrigin origin = BrushOrigin::nowhere;
    bool has_source = false;  // the brush keeps its source bitmap and build options
    int32_t tip_width = 0;
    int32_t tip_height = 0;
    int32_t thumbnail_width = 0;
    int32_t thumbnail_height = 0;
    std::vector<uint8_t> thumbnail_samples;
};

// The folder of the running executable (the parent of /proc/self/exe); empty when it cannot be
// read.
std::filesystem::path exe_folder();
// The executable's folder as a read-only root, then the same folder as a writable root; empty for
// an empty folder.
std::vector<BrushRoot> user_brush_roots(const std::filesystem::path& folder);
// The executable's folder as a read-only root; empty for an empty folder.
std::vector<BrushRoot> factory_brush_roots(const std::filesystem::path& folder);

class BrushLibrary {
public:
    // Roots next to the running executable.
    BrushLibrary();
    // Roots under `folder` as if the executable lived there.
    explicit BrushLibrary(const std::filesystem::path& folder);
    BrushLibrary(std::vector<BrushRoot> user_roots, std::vector<BrushRoot> factory_roots);

    // Clears the list, then loads user brushes, then factory brushes.
    void refresh();

    // Appends the entries of one kind, sorted by name. A file that is too large, cannot be read or
    // does not parse is logged as "Brush library: could not read <path>" and skipped.
    void load_kind(const std::vector<BrushRoot>& roots, BrushKind kind);

    // Reads the file of entry `index` again. False for an index outside the list, a null record,
    // or a file that is missing, too large, unreadable or damaged; `*record` changes only on
    // success.
    bool read_brush(int64_t index, BrushRecord* record) const;

    // Builds a brush from an uncompressed 24- or 32-bit BMP (threshold clamped to 0.01..0.95) and
    // saves it under the file's name. Returns the new entry's index, or -1 with `*error` set.
    int64_t import_bmp(const std::string& bitmap_path, double threshold, std::string* error);

    // Saves a copy of `record` (a fresh id when it has none) as a user brush named after `name`.
    // An existing file of that name is replaced only when it holds the same brush (the same
    // non-zero id); otherwise the first free name "name 2", "name 3", ... is used. Returns the
    // index of the entry written, or -1 with `*error` set.
    int64_t save_brush(const BrushRecord& record, const std::string& name, std::string* error);

    std::vector<BrushRoot> user_roots;
    std::vector<BrushRoot> factory_roots;
    // User brushes sorted by name, then factory brushes sorted by name.
    std::vector<BrushLibraryEntry> entries;
};

// --- Supporting functions ---

// root / subfolder (when not empty) / name (when not empty).
std::filesystem::path join_brush_path(const std::filesystem::path& root,
                                      const std::string& subfolder, const std::string& name);

// Whether two folders are the same: their canonical forms compared exactly, or, when either has
// none, their lexically normal forms without a trailing separator.
bool same_folder(const std::filesystem::path& a, const std::filesystem::path& b);

// True for an empty wanted extension; a leading "*" of it is ignored. Otherwise the name's
// extension (from its last "."; none for "." and "..", or when the only dot is the first byte)
// must equal it, both lower-cased.
bool has_extension_no_case(std::string_view file_name, std::string_view wanted);

// Most bytes of a sanitised file-name stem, so that the stem with a free-name suffix (" " and up
// to ten digits) and ".dmbrush" fits the 255-byte file-name limit, with four bytes to spare so that
// the names given stay the ones always given.
inline constexpr size_t kMaxBrushFileStemBytes = 255 - 11 - 8 - 4;

// Bytes below 32, '"', '*', '/', '\\', ':', '<', '>', '?' and '|' become '_'; the name is cut to
// kMaxBrushFileStemBytes at a UTF-8 character boundary; trailing dots and blanks are removed.
// "untitled" when nothing else is left, or when the name held nothing but replaced bytes, blanks
// and dots.
std::string sanitize_brush_file_name(std::string_view name);

// Whether the last writable root is the same folder as some read-only root.
bool has_shared_root(const std::vector<BrushRoot>& roots);

// "_deleted.index" in `subfolder` of the last writable root; empty without one.
std::filesystem::path deleted_index_path(const std::vector<BrushRoot>& roots,
                                         const std::string& subfolder);

// The file names the index lists (each line without trailing carriage returns and line feeds,
// empty lines skipped), when `path` names a regular file; else none.
std::set<std::string> read_deleted_index(const std::filesystem::path& path);

// Whether the index lists exactly this name.
bool is_deleted_brush_name(const std::set<std::string>& deleted, const std::string& name);

// The file a name refers to: an absolute name as it is; else root / subfolder / name of the first
// root, from the last to the first, where that is a regular file. Empty for an empty or deleted
// name, or when no root holds it.
std::filesystem::path resolve_brush_path(const std::vector<BrushRoot>& roots,
                                         const std::string& subfolder, const std::string& name,
                                         const std::set<std::string>& deleted);

// Where a name is saved: an absolute name as it is; else root / subfolder / name in the last
// writable root, after creating its missing folders. Empty for an empty name, without a writable
// root, or when the folders cannot be made.
std::filesystem::path writable_brush_path(const std::vector<BrushRoot>& roots,
                                          const std::string& subfolder, const std::string& name);

// The brush file names of one kind over all roots: regular files with the extension, one per
// exact name, without the index file and the names it lists, sorted by compare_names_no_case.
std::vector<std::string> list_brush_files(const std::vector<BrushRoot>& roots,
                                          const std::string& subfolder,
                                          const std::string& extension);

// Keeps one name per exact spelling.
void add_brush_file_name(std::set<std::string>& names, const std::string& name);

// Orders by the ASCII-lower-cased bytes (a prefix first), then by the exact bytes, so that names
// differing only in case have one order on every run.
bool compare_names_no_case(std::string_view a, std::string_view b);

BrushOrigin brush_origin(const std::vector<BrushRoot>& roots, const std::string& subfolder,
                         const std::string& name, const std::set<std::string>& deleted);

// The text before the last "."; the whole text without one.
std::string strip_extension(const std::string& name);

// 16 bytes from the system's random source.
std::array<uint8_t, 16> new_brush_id();

// Reads and parses a brush file after checking that it is a regular file of at most 64 MiB, so a
// stray large file costs no memory. `*record` changes only on success.
bool read_brush_record_file(const std::filesystem::path& path, BrushRecord* record);

}  // namespace tarnwick
