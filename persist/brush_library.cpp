/*
 * Finds brush files under ordered lists of root folders, turns them into library entries and
 * writes user brushes back to disk. A refresh lists the file names of one kind over all its roots,
 * resolves each name to a path, parses that file and appends an entry, first for user brushes and
 * then for factory ones. Names in the deleted index are filtered out while listing and resolving,
 * and the index is read from disk again for each operation instead of being cached. Importing a
 * bitmap builds a record and hands it to the save, which picks a file name, writes, refreshes and
 * looks for its own entry. Entry indices are positions in `entries`, so each refresh, including
 * the one inside a successful write, can make older indices point elsewhere.
 */
#include "persist/brush_library.h"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <random>
#include <system_error>
#include <utility>

#include "foundation/file_io.h"
#include "foundation/logging.h"
#include "persist/brush_file.h"
#include "persist/brush_identity.h"
#include "render/brush_tip_bitmap.h"

namespace tarnwick {

namespace fs = std::filesystem;

namespace {

constexpr const char* kNoUsableTip = "the brush has no usable tip";
constexpr const char* kNoWritableFolder = "no writable brush folder";
constexpr const char* kCouldNotWrite = "could not write the brush file";
constexpr const char* kDidNotComeBack = "the brush was written but did not come back";
constexpr const char* kNotABitmap =
    "not a 24- or 32-bit uncompressed BMP, or larger than the tip limit";

// The highest free-name number tried before a save gives up.
constexpr uint64_t kMaxFreeNameNumber = 1'000'000;

// A caller that passes no error string still learns of the failure from the -1 it gets back.
void set_error(std::string* error, const char* text) {
    if (error != nullptr) *error = text;
}

// Bytes outside A to Z pass through unchanged, so multi-byte UTF-8 sequences stay intact and
// accented letters are not folded.
char lower_ascii(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

std::string lower_ascii(std::string_view text) {
    std::string out(text);
    for (char& c : out) c = lower_ascii(c);
    return out;
}

// Follows symbolic links, so a link to a regular file counts and a dangling one does not. An error
// reads as "no", because the error-code overload reports it in `ec` instead of throwing.
bool is_regular_file_at(const fs::path& path) {
    std::error_code ec;
    return fs::is_regular_file(path, ec);
}

// Whether anything at all (a file, a folder, a dangling link) occupies the path.
bool path_taken(const fs::path& path) {
    std::error_code ec;
    // symlink_status looks at the link itself, so a dangling link counts as taken; a check that
    // follows links would call that name free.
    const fs::file_status status = fs::symlink_status(path, ec);
    // An error other than "not found" counts as taken: the name is not known to be free.
    return fs::exists(status) || (ec && ec != std::errc::no_such_file_or_directory);
}

// Scans from the back because later roots take precedence. The pointer leads into the caller's
// vector and is good only while that vector is alive and unchanged; null means that no root is
// writable.
const BrushRoot* last_writable_root(const std::vector<BrushRoot>& roots) {
    for (auto it = roots.rbegin(); it != roots.rend(); ++it) {
        if (it->writable) return &*it;
    }
    return nullptr;
}

// Any kind other than factory gets the user roots, the same fallback that the extension and the
// subfolder use, so the three agree for one kind.
const std::vector<BrushRoot>& roots_of(const BrushLibrary& library, BrushKind kind) {
    return kind == BrushKind::factory ? library.factory_roots : library.user_roots;
}

// Without a writable root there is no index path, and then no name counts as deleted.
std::set<std::string> deleted_names(const std::vector<BrushRoot>& roots,
                                    const std::string& subfolder) {
    const fs::path index = deleted_index_path(roots, subfolder);
    return index.empty() ? std::set<std::string>{} : read_deleted_index(index);
}

bool is_zero_id(const std::array<uint8_t, 16>& id) {
    return std::all_of(id.begin(), id.end(), [](uint8_t b) { return b == 0; });
}

// Whether the file at `path` is a brush with this (non-zero) id. A file that cannot be read
// holds no brush that could be replaced.
bool holds_same_brush(const fs::path& path, const std::array<uint8_t, 16>& id) {
    // Zero stands for "no id". Without this test, two unrelated brushes that both lack an id would
    // compare equal, and one could replace the other.
    if (is_zero_id(id)) return false;
    BrushRecord existing;
    return read_brush_record_file(path, &existing) && existing.id == id;
}

BrushLibraryEntry entry_of(std::string file_name, BrushKind kind, BrushOrigin origin,
                           BrushRecord&& record) {
    BrushLibraryEntry entry;
    // Reads `file_name` for the fallback, so it has to come before the move below empties that
    // string.
    entry.display_name =
        record.display_name.empty() ? strip_extension(file_name) : record.display_name;
    entry.file_name = std::move(file_name);
    // Hashes the record while it is still whole; its thumbnail samples are moved out further down.
    entry.content_hash = brush_content_hash(record);
    entry.kind = kind;
    entry.origin = origin;
    entry.has_source = !record.source_samples.empty() && record.has_build_options;
    entry.tip_width = record.tip.width;
    entry.tip_height = record.tip.height;
    entry.thumbnail_width = record.thumbnail_width;
    entry.thumbnail_height = record.thumbnail_height;
    entry.thumbnail_samples = std::move(record.thumbnail_samples);
    return entry;
}

int64_t seconds_since_epoch() {
    return std::chrono::duration_cast<std::chrono::seconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

}  // namespace

std::string brush_kind_extension(BrushKind kind) {
    return kind == BrushKind::factory ? ".dmfactory" : ".dmbrush";
}

std::string brush_kind_subfolder(BrushKind kind) {
    return kind == BrushKind::factory ? "factory/brushes" : "brushes";
}

// Asks /proc/self/exe and drops the last path component. An empty path reports failure, and the
// root builders turn that into an empty root list.
fs::path exe_folder() {
    // readlink neither terminates nor says whether it truncated, so the buffer grows until the
    // link fits with room to spare.
    std::string buffer(256, '\0');
    for (;;) {
        const ssize_t length = ::readlink("/proc/self/exe", buffer.data(), buffer.size());
        if (length < 0) return {};
        // A length equal to the buffer size may mean a cut-off link, so only a strictly shorter
        // result is accepted. A 256-byte result in the first buffer leads to another try with 512
        // bytes.
        if (static_cast<size_t>(length) < buffer.size()) {
            buffer.resize(static_cast<size_t>(length));
            return fs::path(buffer).parent_path();
        }
        // Bounds the doubling. A buffer of exactly 1 MiB is still doubled, so the last try uses 2
        // MiB before the search gives up.
        if (buffer.size() > (size_t{1} << 20)) return {};
        buffer.resize(buffer.size() * 2);
    }
}

// Both roots name one folder, which makes has_shared_root true for this list; brush_origin depends
// on that to avoid counting each file twice.
std::vector<BrushRoot> user_brush_roots(const fs::path& folder) {
    if (folder.empty()) return {};
    return {BrushRoot{folder, false}, BrushRoot{folder, true}};
}

std::vector<BrushRoot> factory_brush_roots(const fs::path& folder) {
    if (folder.empty()) return {};
    return {BrushRoot{folder, false}};
}

// Empty parts are skipped because appending an empty path would add a trailing separator, giving
// "a/" instead of "a".
fs::path join_brush_path(const fs::path& root, const std::string& subfolder,
                         const std::string& name) {
    fs::path path = root;
    if (!subfolder.empty()) path /= subfolder;
    if (!name.empty()) path /= name;
    return path;
}

bool same_folder(const fs::path& a, const fs::path& b) {
    std::error_code ec_a;
    std::error_code ec_b;
    // canonical resolves links but fails for a path that does not exist. Both results are needed
    // for this comparison; otherwise the paths are compared as text, without resolving links.
    const fs::path canonical_a = fs::canonical(a, ec_a);
    const fs::path canonical_b = fs::canonical(b, ec_b);
    if (!ec_a && !ec_b) return canonical_a == canonical_b;
    auto normal = [](const fs::path& p) {
        fs::path n = p.lexically_normal();
        // Turns "a/b/" into "a/b" so that a trailing separator makes no difference. The
        // relative-path test leaves a bare "/" alone.
        if (!n.has_filename() && n.has_relative_path()) n = n.parent_path();
        return n;
    };
    return normal(a) == normal(b);
}

bool has_extension_no_case(std::string_view file_name, std::string_view wanted) {
    // Must run before the "*" is removed: an empty wanted extension accepts every name, while a
    // lone "*" becomes empty afterwards and accepts only names without an extension.
    if (wanted.empty()) return true;
    if (wanted.front() == '*') wanted.remove_prefix(1);
    if (file_name == "." || file_name == "..") return wanted.empty();
    const size_t dot = file_name.rfind('.');
    const std::string_view extension =
        dot == std::string_view::npos || dot == 0 ? std::string_view{} : file_name.substr(dot);
    return lower_ascii(extension) == lower_ascii(wanted);
}

std::string sanitize_brush_file_name(std::string_view name) {
    std::string out;
    out.reserve(name.size());
    bool kept_something = false;
    for (const char c : name) {
        const auto byte = static_cast<unsigned char>(c);
        const bool replaced = byte < 32 || c == '"' || c == '*' || c == '/' || c == '\\' ||
                              c == ':' || c == '<' || c == '>' || c == '?' || c == '|';
        out.push_back(replaced ? '_' : c);
        if (!replaced && c != ' ' && c != '.') kept_something = true;
    }
    // The limit works out to 232 bytes. out[cut] is the first byte to be dropped; if it continues
    // a character, that character straddles the cut and goes entirely. With a three-byte character
    // at 231 to 233, the cut moves back to 231. Trailing dots and blanks are stripped after this,
    // since the cut can expose new ones.
    if (out.size() > kMaxBrushFileStemBytes) {
        size_t cut = kMaxBrushFileStemBytes;
        // Never split a UTF-8 sequence: back up over continuation bytes to a lead byte.
        while (cut > 0 && (static_cast<unsigned char>(out[cut]) & 0xC0) == 0x80) --cut;
        out.resize(cut);
    }
    while (!out.empty() && (out.back() == '.' || out.back() == ' ')) out.pop_back();
    if (out.empty() || !kept_something) return "untitled";
    return out;
}

// Compares folders through same_folder, so two spellings of one folder or a link to it still count
// as shared.
bool has_shared_root(const std::vector<BrushRoot>& roots) {
    const BrushRoot* writable = last_writable_root(roots);
    if (writable == nullptr) return false;
    return std::any_of(roots.begin(), roots.end(), [&](const BrushRoot& root) {
        return !root.writable && same_folder(root.folder, writable->folder);
    });
}

fs::path deleted_index_path(const std::vector<BrushRoot>& roots, const std::string& subfolder) {
    const BrushRoot* writable = last_writable_root(roots);
    if (writable == nullptr) return {};
    return join_brush_path(writable->folder, subfolder, std::string(kDeletedIndexName));
}

// A missing or unreadable index gives an empty set, so nothing is hidden. Names are stored exactly
// as listed, and matching them is case-sensitive.
std::set<std::string> read_deleted_index(const fs::path& path) {
    std::set<std::string> names;
    std::vector<uint8_t> bytes;
    if (!is_regular_file_at(path) || !read_file_bytes(path.string(), &bytes)) return names;
    const std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        // The last line needs no line feed. `end` then becomes the text size, and `start` moves
        // past it, which ends the loop. "a\r\n\nb" yields "a" and "b".
        if (end == std::string_view::npos) end = text.size();
        std::string_view line = text.substr(start, end - start);
        while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) line.remove_suffix(1);
        if (!line.empty()) names.emplace(line);
        start = end + 1;
    }
    return names;
}

bool is_deleted_brush_name(const std::set<std::string>& deleted, const std::string& name) {
    return deleted.count(name) != 0;
}

fs::path resolve_brush_path(const std::vector<BrushRoot>& roots, const std::string& subfolder,
                            const std::string& name, const std::set<std::string>& deleted) {
    if (name.empty()) return {};
    const fs::path as_given(name);
    // Comes before the deleted check, so an absolute name is not hidden by the index. It is
    // returned without testing that the file exists; the reader finds that out.
    if (as_given.is_absolute()) return as_given;
    if (is_deleted_brush_name(deleted, name)) return {};
    // Goes from the last root to the first, so a file in a later root hides one of the same name
    // in an earlier root.
    for (auto it = roots.rbegin(); it != roots.rend(); ++it) {
        fs::path candidate = join_brush_path(it->folder, subfolder, name);
        if (is_regular_file_at(candidate)) return candidate;
    }
    return {};
}

// Has a side effect on disk: asking for a path creates the missing folders, even if nothing is
// written afterwards.
fs::path writable_brush_path(const std::vector<BrushRoot>& roots, const std::string& subfolder,
                             const std::string& name) {
    if (name.empty()) return {};
    const fs::path as_given(name);
    if (as_given.is_absolute()) return as_given;
    const BrushRoot* writable = last_writable_root(roots);
    if (writable == nullptr) return {};
    const fs::path folder = join_brush_path(writable->folder, subfolder, "");
    std::error_code ec;
    // The return value is no use as a success test, as it is also false when the folder already
    // exists; `ec` and the directory check decide instead.
    fs::create_directories(folder, ec);
    if (ec || !fs::is_directory(folder, ec)) return {};
    return folder / name;
}

void add_brush_file_name(std::set<std::string>& names, const std::string& name) {
    names.insert(name);
}

std::vector<std::string> list_brush_files(const std::vector<BrushRoot>& roots,
                                          const std::string& subfolder,
                                          const std::string& extension) {
    // The set merges a name found in several roots into one, which also covers roots that share a
    // folder and are therefore walked twice.
    std::set<std::string> names;
    for (const BrushRoot& root : roots) {
        const fs::path folder = join_brush_path(root.folder, subfolder, "");
        std::error_code ec;
        if (!fs::is_directory(folder, ec)) continue;
        fs::directory_iterator it(folder, ec);
        // An error while going through a folder ends that folder; names taken so far stay.
        for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
            // A separate error code, so that one entry whose type cannot be read is skipped
            // without setting `ec` and ending the walk of the whole folder.
            std::error_code type_ec;
            if (!it->is_regular_file(type_ec)) continue;
            const std::string name = it->path().filename().string();
            if (name == kDeletedIndexName) continue;
            if (has_extension_no_case(name, extension)) add_brush_file_name(names, name);
        }
    }
    // Applied after all roots are merged, so a name listed in the writable root's index is hidden
    // in the read-only roots too.
    const std::set<std::string> deleted = deleted_names(roots, subfolder);
    std::vector<std::string> listed;
    for (const std::string& name : names) {
        if (!is_deleted_brush_name(deleted, name)) listed.push_back(name);
    }
    // The set is in plain byte order, which puts "Zed" before "apple"; this sort puts "apple"
    // first.
    std::sort(listed.begin(), listed.end(), [](const std::string& a, const std::string& b) {
        return compare_names_no_case(a, b);
    });
    return listed;
}

bool compare_names_no_case(std::string_view a, std::string_view b) {
    const size_t common = std::min(a.size(), b.size());
    for (size_t i = 0; i < common; ++i) {
        // Compared as unsigned, so bytes of 0x80 and above sort after ASCII whether or not char is
        // signed.
        const auto la = static_cast<unsigned char>(lower_ascii(a[i]));
        const auto lb = static_cast<unsigned char>(lower_ascii(b[i]));
        if (la != lb) return la < lb;
    }
    if (a.size() != b.size()) return a.size() < b.size();
    // Reached only when the names differ in nothing but ASCII case, or not at all. "Ink" comes
    // before "ink", and equal names give false, as std::sort requires of its ordering.
    return a < b;
}

BrushOrigin brush_origin(const std::vector<BrushRoot>& roots, const std::string& subfolder,
                         const std::string& name, const std::set<std::string>& deleted) {
    if (name.empty() || is_deleted_brush_name(deleted, name)) return BrushOrigin::nowhere;
    const BrushRoot* writable = last_writable_root(roots);
    const bool in_writable = writable != nullptr &&
                             is_regular_file_at(join_brush_path(writable->folder, subfolder, name));
    // With a shared folder the read-only test would find the very same file and report `both`, so
    // only the writable root is asked.
    if (has_shared_root(roots)) return in_writable ? BrushOrigin::writable : BrushOrigin::nowhere;
    const bool in_read_only = std::any_of(roots.begin(), roots.end(), [&](const BrushRoot& root) {
        return !root.writable && is_regular_file_at(join_brush_path(root.folder, subfolder, name));
    });
    if (in_writable && in_read_only) return BrushOrigin::both;
    if (in_writable) return BrushOrigin::writable;
    return in_read_only ? BrushOrigin::read_only : BrushOrigin::nowhere;
}

// Cuts at the last dot only: "soft.round.bmp" gives "soft.round", and ".bmp" gives an empty
// string.
std::string strip_extension(const std::string& name) {
    const size_t dot = name.rfind('.');
    return dot == std::string::npos ? name : name.substr(0, dot);
}

// Fills the id from four 32-bit words, lowest byte first. std::random_device may throw when it is
// created or read; the fallback then overwrites all 16 bytes, so a half-filled id does not matter.
std::array<uint8_t, 16> new_brush_id() {
    std::array<uint8_t, 16> id{};
    try {
        std::random_device device;
        for (size_t i = 0; i < id.size(); i += 4) {
            const uint32_t word = device();
            for (size_t k = 0; k < 4; ++k) id[i + k] = static_cast<uint8_t>(word >> (8 * k));
        }
        return id;
    } catch (...) {
        // Without a random source: the clock, the process and a counter, spread by splitmix64,
        // still never give the same id twice in one process.
        static std::atomic<uint64_t> counter{0};
        uint64_t state =
            static_cast<uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count()) ^
            (static_cast<uint64_t>(::getpid()) << 32) ^
            (counter.fetch_add(1) * 0x9E3779B97F4A7C15ull);
        // Two rounds of 64 bits each fill the 16 bytes. `state` advances before each round, so the
        // halves come from different inputs.
        for (size_t i = 0; i < id.size(); i += 8) {
            state += 0x9E3779B97F4A7C15ull;
            uint64_t z = state;
            z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
            z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
            z ^= z >> 31;
            for (size_t k = 0; k < 8; ++k) id[i + k] = static_cast<uint8_t>(z >> (8 * k));
        }
        return id;
    }
}

bool read_brush_record_file(const fs::path& path, BrushRecord* record) {
    if (record == nullptr) return false;
    std::error_code ec;
    // Turns away folders, pipes and devices before anything is opened; opening a pipe could block.
    if (!fs::is_regular_file(path, ec)) return false;
    const uintmax_t size = fs::file_size(path, ec);
    // The size is checked before the bytes are loaded, so an oversized file is refused without
    // allocating memory for it.
    if (ec || size > kMaxBrushFileBytes) return false;
    std::vector<uint8_t> bytes;
    if (!read_file_bytes(path.string(), &bytes)) return false;
    return read_brush_file(bytes.data(), bytes.size(), record);
}

// --- BrushLibrary ---

BrushLibrary::BrushLibrary() : BrushLibrary(exe_folder()) {}

// One folder serves both kinds; their different subfolders and extensions keep the files apart.
BrushLibrary::BrushLibrary(const fs::path& folder)
    : BrushLibrary(user_brush_roots(folder), factory_brush_roots(folder)) {}

// Only stores the roots. `entries` stays empty until refresh is called, or until a save that
// reaches its own refresh.
BrushLibrary::BrushLibrary(std::vector<BrushRoot> user, std::vector<BrushRoot> factory)
    : user_roots(std::move(user)), factory_roots(std::move(factory)) {}

void BrushLibrary::refresh() {
    entries.clear();
    load_kind(user_roots, BrushKind::user);
    load_kind(factory_roots, BrushKind::factory);
}

// Appends without clearing, so loading the same kind twice lists its brushes twice; refresh clears
// first.
void BrushLibrary::load_kind(const std::vector<BrushRoot>& roots, BrushKind kind) {
    const std::string subfolder = brush_kind_subfolder(kind);
    const std::set<std::string> deleted = deleted_names(roots, subfolder);
    for (std::string& name : list_brush_files(roots, subfolder, brush_kind_extension(kind))) {
        const fs::path path = resolve_brush_path(roots, subfolder, name, deleted);
        // The file can disappear between the listing and this lookup, in which case the name is
        // skipped without a log line.
        if (path.empty()) continue;
        BrushRecord record;
        if (!read_brush_record_file(path, &record)) {
            log_error("Brush library: could not read " + path.string());
            continue;
        }
        // Needs `name`, so it has to be worked out before the next line moves the name into the
        // entry.
        const BrushOrigin origin = brush_origin(roots, subfolder, name, deleted);
        entries.push_back(entry_of(std::move(name), kind, origin, std::move(record)));
    }
}

// Only the kind and file name come from the entry; the path and the deleted index are looked up
// afresh. A brush deleted since the last refresh therefore fails here although it is still listed,
// and a changed file gives its new content.
bool BrushLibrary::read_brush(int64_t index, BrushRecord* record) const {
    if (record == nullptr || index < 0 || static_cast<uint64_t>(index) >= entries.size()) {
        return false;
    }
    const BrushLibraryEntry& entry = entries[static_cast<size_t>(index)];
    const std::vector<BrushRoot>& roots = roots_of(*this, entry.kind);
    const std::string subfolder = brush_kind_subfolder(entry.kind);
    const fs::path path =
        resolve_brush_path(roots, subfolder, entry.file_name, deleted_names(roots, subfolder));
    return !path.empty() && read_brush_record_file(path, record);
}

// Building the tip is required, while keeping the source bitmap is optional. NaN is tested
// separately because std::clamp would hand it back unchanged. A threshold of 2.0 becomes 0.95.
int64_t BrushLibrary::import_bmp(const std::string& bitmap_path, double threshold,
                                 std::string* error) {
    BrushRecord record;
    record.build_options = default_brush_build_options();
    // A NaN threshold takes the brush default; anything else is clamped.
    record.build_options.threshold =
        std::isnan(threshold) ? record.build_options.threshold : std::clamp(threshold, 0.01, 0.95);
    if (!build_sdf_tip_from_bmp(bitmap_path, record.build_options, &record.tip)) {
        set_error(error, kNotABitmap);
        return -1;
    }
    record.has_build_options = true;
    if (!load_bmp_as_gray8(bitmap_path, channel_mode_ink, &record.source_width,
                           &record.source_height, &record.source_samples)) {
        // The tip is already built, so the brush is saved without its source. Zero sides with no
        // samples still pass the record's validity check, and the entry then reports no source.
        record.source_width = 0;
        record.source_height = 0;
        record.source_samples.clear();
    }
    // Each import gets its own id, so importing "ink.bmp" again does not replace "ink.dmbrush" but
    // moves on to the next free name, such as "ink 2.dmbrush".
    record.id = new_brush_id();
    record.created = seconds_since_epoch();
    record.modified = record.created;
    // On Linux only "/" separates folders; a backslash is part of a file name.
    const size_t slash = bitmap_path.rfind('/');
    const std::string base =
        strip_extension(slash == std::string::npos ? bitmap_path : bitmap_path.substr(slash + 1));
    // The display name keeps the bitmap's spelling; only the file name is sanitised, later in
    // save_brush.
    record.display_name = base;
    return save_brush(record, base, error);
}

// Works on a copy, so the caller's record does not receive the new id or thumbnail. Saving the
// same id-less record twice therefore makes two files. To replace the first, save a record read
// back through the returned index, which carries the id.
int64_t BrushLibrary::save_brush(const BrushRecord& record, const std::string& name,
                                 std::string* error) {
    if (!record.is_valid()) {
        set_error(error, kNoUsableTip);
        return -1;
    }
    BrushRecord copy = record;
    // A brush made in the editor has no id yet; without one, saving it again could never
    // recognise its own file.
    if (is_zero_id(copy.id)) copy.id = new_brush_id();
    if (render_brush_thumbnail(copy, &copy.thumbnail_samples)) {
        copy.thumbnail_width = kBrushThumbnailWidth;
        copy.thumbnail_height = kBrushThumbnailHeight;
    } else {
        // A stale thumbnail passed in by the caller is dropped. The sides must become zero
        // together with the samples, or their sizes would no longer match.
        copy.thumbnail_samples.clear();
        copy.thumbnail_width = 0;
        copy.thumbnail_height = 0;
    }

    const std::string subfolder = brush_kind_subfolder(BrushKind::user);
    const std::string extension = brush_kind_extension(BrushKind::user);
    // An empty name becomes "brush", while a name with nothing usable in it becomes "untitled".
    const std::string stem = sanitize_brush_file_name(name.empty() ? "brush" : name);
    std::string file_name = stem + extension;
    fs::path path = writable_brush_path(user_roots, subfolder, file_name);
    if (path.empty()) {
        set_error(error, kNoWritableFolder);
        return -1;
    }
    // Another brush's file is never replaced: it moves the save to the first free name, one that
    // nothing occupies and the deleted index does not hide.
    if (path_taken(path) && !holds_same_brush(path, copy.id)) {
        const std::set<std::string> deleted = deleted_names(user_roots, subfolder);
        bool found = false;
        // Numbering starts at 2, since the plain name counts as the first: "ink", "ink 2", "ink
        // 3". The deleted index is checked too, because a file saved under a listed name would be
        // left out by the refresh below.
        for (uint64_t number = 2; number <= kMaxFreeNameNumber && !found; ++number) {
            std::string candidate = stem + " " + std::to_string(number) + extension;
            const fs::path candidate_path = path.parent_path() / candidate;
            if (!path_taken(candidate_path) && !is_deleted_brush_name(deleted, candidate)) {
                file_name = std::move(candidate);
                path = candidate_path;
                found = true;
            }
        }
        if (!found) {
            set_error(error, kCouldNotWrite);
            return -1;
        }
    }

    std::vector<uint8_t> bytes;
    // The whole file is encoded in memory first, so an encoding failure leaves the disk untouched.
    if (!write_brush_file(copy, &bytes) || !write_file_atomically(path.string(), bytes)) {
        set_error(error, kCouldNotWrite);
        return -1;
    }
    log_info("Saved brush " + path.string());

    refresh();
    // Hashes the copy, not the caller's record, because the copy with its id and thumbnail is what
    // was written.
    const BrushHash hash = brush_content_hash(copy);
    for (size_t i = 0; i < entries.size(); ++i) {
        const BrushLibraryEntry& entry = entries[i];
        if (entry.kind == BrushKind::user && entry.file_name == file_name) {
            // A file name occurs once among the user entries, so a different hash ends the search.
            // This happens, for instance, when a read-only root placed after the writable one
            // holds a different brush under the same name and is read instead.
            if (entry.content_hash != hash) break;
            return static_cast<int64_t>(i);
        }
    }
    set_error(error, kDidNotComeBack);
    return -1;
}

}  // namespace tarnwick
