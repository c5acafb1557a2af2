/*
 * Turns a brush record into the bytes of a chunked file and back. Writing first runs the record
 * through the limits the reader applies, then emits the header and the framed chunks. Reading
 * collects the chunks by tag, so their order in the file does not matter, decodes them into a
 * local record and hands that over only when everything passed. The payload functions come in
 * write and read pairs that must change together. The tip and dynamics chunks come from
 * build_tip_chunks, which also feeds the brush's content hash, so changing their bytes changes
 * brush identities as well as files.
 */
#include "persist/brush_file.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <optional>
#include <span>
#include <string_view>
#include <utility>

#include "persist/brush_identity.h"
#include "persist/payload_reading.h"
#include "persist/tip_fields.h"

namespace tarnwick {

namespace {

constexpr char kMagic[4] = {'D', 'M', 'B', 'R'};
// Third part of the 4 + 4 + 4 = 12 header bytes. read_brush_file itself compares only the magic
// and the version before it, not this word.
constexpr uint32_t kHeaderWord = 0;

// read_tip_chunk takes exactly this version, while the head, image and build options readers take
// any version except 0. Raising it makes tips already stored unreadable there and changes content
// hashes, because the number is part of the hashed payload.
constexpr uint32_t kTipChunkVersion = 1;
constexpr uint32_t kHeadVersion = 1;
constexpr uint32_t kImageVersion = 1;
constexpr uint32_t kBuildOptionsVersion = 1;
constexpr uint64_t kImageHeadBytes = 12;  // version, width, height
constexpr uint64_t kBuildOptionsPaddingBytes = 32;
constexpr int32_t kMaxChannelMode = 2;

// The chunks of a brush file, in the order the writer emits them.
enum class BrushChunkKind : int { head, thmb, srca, bldo, tipf, dyna, tip2 };
constexpr int kBrushChunkKinds = 7;
// Indexed by the enum's value, as BrushChunkTable is, so the tags must stay in the enumerators'
// order and each must be four characters long.
constexpr std::array<std::string_view, kBrushChunkKinds> kBrushChunkTags = {
    "HEAD", "THMB", "SRCA", "BLDO", "TIPF", "DYNA", "TIP2"};

std::string_view tag_of(BrushChunkKind kind) {
    return kBrushChunkTags[static_cast<size_t>(kind)];
}

// The last payload of each known tag, as views into the file's bytes.
using BrushChunkTable = std::array<std::optional<std::span<const uint8_t>>, kBrushChunkKinds>;

// Starts at the payload's first byte and is given only that payload's size. It borrows the bytes,
// so they must outlive it.
ByteReader reader_over(std::span<const uint8_t> payload) {
    return ByteReader{payload.data(), payload.size(), 0};
}

bool side_within(int64_t side, int64_t limit) {
    return side >= 1 && side <= limit;
}

// --- Tip chunk ---

bool profile_writable(const std::vector<float>& profile) {
    if (profile.size() < kMinTipProfileEntries || profile.size() > kMaxTipProfileEntries) {
        return false;
    }
    // Finite entries outside 0..1 pass, because writing clamps them: 1.5 is stored as 1.
    return std::all_of(profile.begin(), profile.end(), [](float e) { return std::isfinite(e); });
}

// --- Images (THMB, SRCA) ---

void write_image_chunk(ByteWriter w, int32_t width, int32_t height,
                       const std::vector<uint8_t>& samples) {
    // The sample count is not stored. The reader derives it from the sides, one byte per pixel, so
    // fewer than width x height samples make a chunk it refuses.
    append_u32(w, kImageVersion);
    append_i32(w, width);
    append_i32(w, height);
    w.target->insert(w.target->end(), samples.begin(), samples.end());
}

// Reads an image chunk whose sides are 1..side_limit; extra bytes after the samples are ignored.
bool read_image_chunk(std::span<const uint8_t> payload, int32_t side_limit, int32_t* width,
                      int32_t* height, std::vector<uint8_t>* samples) {
    ByteReader r = reader_over(payload);
    uint32_t version = 0;
    int32_t w = 0;
    int32_t h = 0;
    if (!r.read_u32(&version) || version == 0 || !r.read_i32(&w) || !r.read_i32(&h)) return false;
    if (!side_within(w, side_limit) || !side_within(h, side_limit)) return false;
    // Both sides are within the limit by now, so the product is small, at most 4096 x 4096 =
    // 16777216. Comparing it with the bytes left before copying keeps a short payload from causing
    // a large allocation or a read past its end. A 96 x 48 image needs 4608 bytes here.
    const uint64_t count = static_cast<uint64_t>(w) * static_cast<uint64_t>(h);
    if (count > r.remaining()) return false;
    // The outputs are first touched here, so a refused chunk leaves all three as they were.
    samples->assign(r.data + r.pos, r.data + r.pos + count);
    *width = w;
    *height = h;
    return true;
}

// The limit passed must be the one read_image_chunk gets for the same chunk: 1024 for the
// thumbnail, 4096 for the source.
bool image_writable(int32_t width, int32_t height, const std::vector<uint8_t>& samples,
                    int32_t side_limit) {
    // Without samples nothing is written, and the reader leaves the image at 0 x 0.
    if (samples.empty()) return true;
    return side_within(width, side_limit) && side_within(height, side_limit);
}

// --- HEAD ---

void write_head_chunk(ByteWriter w, const BrushRecord& record) {
    append_u32(w, kHeadVersion);
    // The id goes in without a length; read_head_chunk takes exactly 16 bytes for it.
    w.target->insert(w.target->end(), record.id.begin(), record.id.end());
    append_string(w, record.display_name);
    append_string(w, record.second_text);
    append_string(w, record.third_text);
    // Times keep their bit pattern through the unsigned cast, so a negative time such as -1 reads
    // back as -1.
    append_u64(w, static_cast<uint64_t>(record.created));
    append_u64(w, static_cast<uint64_t>(record.modified));
}

// Fills the record as it goes, so a failure can leave the id or some texts changed.
// read_brush_file therefore passes its local record, which it drops on failure.
bool read_head_chunk(std::span<const uint8_t> payload, BrushRecord* record) {
    ByteReader r = reader_over(payload);
    uint32_t version = 0;
    uint64_t created = 0;
    uint64_t modified = 0;
    if (!r.read_u32(&version) || version == 0 || !r.read_bytes(record->id.data(), 16) ||
        !r.read_string(&record->display_name) || !r.read_string(&record->second_text) ||
        !r.read_string(&record->third_text) || !r.read_u64(&created) || !r.read_u64(&modified)) {
        return false;
    }
    record->created = static_cast<int64_t>(created);
    record->modified = static_cast<int64_t>(modified);
    return true;
}

// --- BLDO ---

void write_build_options_chunk(ByteWriter w, const SdfTipBuildOptions& options) {
    append_u32(w, kBuildOptionsVersion);
    append_i32(w, options.channel_mode);
    append_f64(w, options.threshold);
    append_i32(w, options.profile_size);
    // Brings the payload to 4 + 4 + 8 + 4 + 32 = 52 bytes, of which the reader needs the first 20.
    w.target->insert(w.target->end(), kBuildOptionsPaddingBytes, 0);
}

// Checks only what the reader refuses. The reader brings the other values into range instead, so a
// threshold of 1.5 may be written and reads back as 1.0.
bool build_options_writable(const SdfTipBuildOptions& options) {
    return options.channel_mode >= 0 && options.channel_mode <= kMaxChannelMode &&
           std::isfinite(options.threshold);
}

// Reads channel mode, threshold and profile size; the maximum side is never stored and keeps its
// default. The padding after the profile size is not read.
bool read_build_options_chunk(std::span<const uint8_t> payload, SdfTipBuildOptions* options) {
    ByteReader r = reader_over(payload);
    uint32_t version = 0;
    uint32_t channel_mode = 0;
    double threshold = 0.0;
    uint32_t profile_size = 0;
    if (!r.read_u32(&version) || version == 0 || !r.read_u32(&channel_mode) ||
        !r.read_f64(&threshold) || !r.read_u32(&profile_size)) {
        return false;
    }
    // The mode was read as unsigned, so one comparison also refuses negatives: -1 arrives as
    // 0xFFFFFFFF. The finite test has to come before the clamp below, which would let NaN through
    // and turn infinity into 1.0.
    if (channel_mode > static_cast<uint32_t>(kMaxChannelMode) || !std::isfinite(threshold)) {
        return false;
    }
    options->channel_mode = static_cast<int32_t>(channel_mode);
    options->threshold = std::clamp(threshold, 0.0, 1.0);
    // Compared as unsigned before it becomes signed, so 0x80000000 is large, not negative.
    options->profile_size = static_cast<int32_t>(std::min(profile_size, kMaxBuildProfileSize));
    return true;
}

// --- TIP2 ---

void write_second_tip_chunk(ByteWriter w, const BrushRecord& record) {
    write_tip_chunk(w, record.second_tip);
    append_u32(w, 0);  // reserved
    append_f64(w, record.second_tip_scale);
}

// Shared by brush_record_writable and the reader, so the two cannot disagree on a scale. NaN,
// infinities, zero and negatives fail.
bool second_tip_scale_ok(double scale) {
    return std::isfinite(scale) && scale > 0.0;
}

bool read_second_tip_chunk(std::span<const uint8_t> payload, BrushRecord* record) {
    ByteReader r = reader_over(payload);
    uint32_t reserved = 0;
    double scale = 0.0;
    // The reserved word and the scale have no fixed position: they start where read_tip_chunk
    // leaves the reader, right after the tip. The reserved value is read only to step over it.
    if (!read_tip_chunk(r, &record->second_tip) || !r.read_u32(&reserved) || !r.read_f64(&scale) ||
        !second_tip_scale_ok(scale)) {
        return false;
    }
    record->second_tip_scale = scale;
    record->has_second_tip = true;
    return true;
}

// --- Framing ---

bool scan_brush_chunks(std::span<const uint8_t> file, BrushChunkTable* table) {
    // Collected locally, so the caller's table changes only when the framing of the whole file is
    // accepted. The entries are views, so the file's bytes must stay in place while the table is
    // used.
    BrushChunkTable found;
    const bool framed = scan_chunk_frames(
        file, kBrushHeaderBytes, [&](const uint8_t* tag, std::span<const uint8_t> payload) {
            // A tag that matches none of the seven is passed over without an error. Of repeated
            // tags only the last is ever decoded, so a malformed earlier payload goes unnoticed.
            for (int i = 0; i < kBrushChunkKinds; ++i) {
                if (std::memcmp(tag, kBrushChunkTags[static_cast<size_t>(i)].data(), 4) == 0) {
                    found[static_cast<size_t>(i)] = payload;  // the last one of a tag wins
                }
            }
        });
    if (!framed) return false;
    *table = found;
    return true;
}

const std::optional<std::span<const uint8_t>>& chunk(const BrushChunkTable& table,
                                                     BrushChunkKind kind) {
    return table[static_cast<size_t>(kind)];
}

}  // namespace

bool tip_chunk_writable(const SdfBrushTip& tip) {
    return tip.is_valid() && side_within(tip.width, kMaxBrushTipSide) &&
           side_within(tip.height, kMaxBrushTipSide) && profile_writable(tip.profile);
}

// Appends at the target's end, which lets the same code fill a whole TIPF payload and the start of
// a TIP2 one. The tip is not checked here; tip_chunk_writable does that.
void write_tip_chunk(ByteWriter w, const SdfBrushTip& tip) {
    if (w.target == nullptr) return;
    append_u32(w, kTipChunkVersion);
    append_tip_fields(w.target, tip, ProfileEntries::clamped);
}

bool read_tip_chunk(ByteReader& reader, SdfBrushTip* tip) {
    if (tip == nullptr) return false;
    // Works on a copy of the reader, so after a failure the caller's position is unchanged, as the
    // tip is.
    ByteReader r = reader;
    SdfBrushTip read;
    uint32_t version = 0;
    if (!r.read_u32(&version) || version != kTipChunkVersion ||
        !read_tip_fields(r, kMaxBrushTipSide, ProfileEntries::clamped, &read) || !read.is_valid()) {
        return false;
    }
    *tip = std::move(read);
    reader = r;
    return true;
}

std::vector<BrushChunk> build_tip_chunks(const BrushRecord& record) {
    std::vector<BrushChunk> chunks;
    auto add = [&](BrushChunkKind kind, auto&& write_payload) {
        // The reference points into the vector, so write_payload must not add another chunk: a
        // reallocation would leave it dangling.
        BrushChunk& c = chunks.emplace_back();
        c.tag = std::string(tag_of(kind));
        write_payload(ByteWriter{&c.payload});
    };
    // The order counts: the content hash runs over these chunks in sequence.
    add(BrushChunkKind::tipf, [&](ByteWriter w) { write_tip_chunk(w, record.tip); });
    add(BrushChunkKind::dyna, [&](ByteWriter w) { write_dynamics_chunk(w, record.dynamics); });
    if (record.has_second_tip) {
        add(BrushChunkKind::tip2, [&](ByteWriter w) { write_second_tip_chunk(w, record); });
    }
    return chunks;
}

bool brush_record_writable(const BrushRecord& record) {
    if (!record.is_valid() || !tip_chunk_writable(record.tip)) return false;
    // Without the flag the second tip and its scale are not written, so their values do not
    // matter.
    if (record.has_second_tip &&
        (!tip_chunk_writable(record.second_tip) || !second_tip_scale_ok(record.second_tip_scale))) {
        return false;
    }
    const BrushDynamics& d = record.dynamics;
    // The same eight values read_dynamics_chunk refuses when not finite. Their range is left
    // alone, as that reader does not clamp.
    for (const double value : {d.spacing, d.flow, d.scatter, d.taper, d.hardness, d.pressure_size,
                               d.pressure_flow, d.pressure_hardness}) {
        if (!std::isfinite(value)) return false;
    }
    if (record.has_build_options && !build_options_writable(record.build_options)) return false;
    return image_writable(record.thumbnail_width, record.thumbnail_height, record.thumbnail_samples,
                          kMaxBrushThumbnailSide) &&
           image_writable(record.source_width, record.source_height, record.source_samples,
                          kMaxBrushSourceSide);
}

bool write_brush_file(const BrushRecord& record, std::vector<uint8_t>* bytes) {
    if (bytes == nullptr || !brush_record_writable(record)) return false;
    // Cleared only after the checks, so a refused record leaves the caller's old bytes in place.
    bytes->clear();
    const ByteWriter w{bytes};
    for (const char c : kMagic) append_u8(w, static_cast<uint8_t>(c));
    append_u32(w, kBrushFormatVersion);
    append_u32(w, kHeaderWord);
    using Out = std::vector<uint8_t>*;
    append_chunk_in_place(bytes, tag_of(BrushChunkKind::head),
                          [&](Out file) { write_head_chunk(ByteWriter{file}, record); });
    // A missing image is expressed by leaving its chunk out; a 0 x 0 chunk would be refused by
    // read_image_chunk.
    if (!record.thumbnail_samples.empty()) {
        append_chunk_in_place(bytes, tag_of(BrushChunkKind::thmb), [&](Out file) {
            write_image_chunk(ByteWriter{file}, record.thumbnail_width, record.thumbnail_height,
                              record.thumbnail_samples);
        });
    }
    if (!record.source_samples.empty()) {
        append_chunk_in_place(bytes, tag_of(BrushChunkKind::srca), [&](Out file) {
            write_image_chunk(ByteWriter{file}, record.source_width, record.source_height,
                              record.source_samples);
        });
    }
    if (record.has_build_options) {
        append_chunk_in_place(bytes, tag_of(BrushChunkKind::bldo), [&](Out file) {
            write_build_options_chunk(ByteWriter{file}, record.build_options);
        });
    }
    for (const BrushChunk& c : build_tip_chunks(record)) append_chunk(bytes, c.tag, c.payload);
    // A writable record can still be too large: two 4096 x 4096 tips at two bytes a value already
    // take 64 MiB before any header. The caller must check the result before using the bytes.
    return bytes->size() <= kMaxBrushFileBytes;
}

bool read_brush_file(const uint8_t* bytes, uint64_t count, BrushRecord* record) {
    if (bytes == nullptr || record == nullptr) return false;
    // The lower bound of 12 also covers the reads of bytes 0 to 7 just below.
    if (count < kMinBrushFileBytes || count > kMaxBrushFileBytes) return false;
    const std::span<const uint8_t> file(bytes, count);
    if (std::memcmp(bytes, kMagic, 4) != 0 || load_le_u32(bytes + 4) != kBrushFormatVersion) {
        return false;
    }
    BrushChunkTable chunks;
    if (!scan_brush_chunks(file, &chunks)) return false;

    BrushRecord working;
    const auto& tipf = chunk(chunks, BrushChunkKind::tipf);
    const auto& dyna = chunk(chunks, BrushChunkKind::dyna);
    // Only these two chunks are required. The others may be absent, which leaves the record's
    // defaults, but one that is present and malformed fails the whole file.
    if (!tipf || !dyna) return false;
    ByteReader tip_reader = reader_over(*tipf);
    if (!read_tip_chunk(tip_reader, &working.tip)) return false;
    ByteReader dynamics_reader = reader_over(*dyna);
    if (!read_dynamics_chunk(dynamics_reader, &working.dynamics)) return false;
    if (const auto& tip2 = chunk(chunks, BrushChunkKind::tip2)) {
        if (!read_second_tip_chunk(*tip2, &working)) return false;
    }
    if (const auto& head = chunk(chunks, BrushChunkKind::head)) {
        if (!read_head_chunk(*head, &working)) return false;
    }
    if (const auto& thmb = chunk(chunks, BrushChunkKind::thmb)) {
        if (!read_image_chunk(*thmb, kMaxBrushThumbnailSide, &working.thumbnail_width,
                              &working.thumbnail_height, &working.thumbnail_samples)) {
            return false;
        }
    }
    if (const auto& srca = chunk(chunks, BrushChunkKind::srca)) {
        if (!read_image_chunk(*srca, kMaxBrushSourceSide, &working.source_width,
                              &working.source_height, &working.source_samples)) {
            return false;
        }
    }
    if (const auto& bldo = chunk(chunks, BrushChunkKind::bldo)) {
        if (!read_build_options_chunk(*bldo, &working.build_options)) return false;
        // The flag is not stored; the chunk's presence sets it, as with the second tip.
        working.has_build_options = true;
    }
    // Judges the record as a whole, so it has to follow the last chunk.
    if (!working.is_valid()) return false;
    *record = std::move(working);
    return true;
}

}  // namespace tarnwick
