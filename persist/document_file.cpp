/*
 * Turns a whole document into the bytes of a tagged-chunk file and back, and saves or loads those
 * bytes by path. Writing runs one payload writer per chunk into a single buffer, with facts from
 * earlier chunks steering later ones. Reading first frames the bytes into a table of views, then
 * fills a fresh document from those views in dependency order. Repairs to tips, history and ids
 * follow, then the derived tile state is reset. The caller's document is replaced only by the
 * final move, so every early return leaves it alone.
 */
#include "persist/document_file.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <set>
#include <utility>

#include "engine/selection.h"
#include "foundation/byte_io.h"
#include "foundation/file_io.h"
#include "persist/document_file_internal.h"
#include "persist/payload_reading.h"
#include "persist/stroke_record.h"

namespace tarnwick {

namespace document_file {

namespace {

constexpr char kMagic[4] = {'D', 'M', 'B', '1'};
// Must stay within the range read_strokes accepts, or files written here could not be loaded
// again.
constexpr uint32_t kStrokeChunkVersion = 7;
constexpr uint32_t kMaxStrokes = 5'000'000;

// The index of the matching tag is cast straight to Chunk, so kChunkTags and the enum must keep
// the same order. A tag in the file has no terminating zero, hence the comparison of exactly four
// bytes.
std::optional<Chunk> chunk_of_tag(const uint8_t* tag) {
    for (int i = 0; i < kChunkKinds; ++i) {
        if (std::memcmp(tag, kChunkTags[static_cast<size_t>(i)].data(), 4) == 0) {
            return static_cast<Chunk>(i);
        }
    }
    return std::nullopt;
}

ByteReader reader_over(Payload payload) {
    return ByteReader{payload.data(), payload.size(), 0};
}

}  // namespace

bool scan_chunks(std::span<const uint8_t> file, ChunkTable* table) {
    // The size test comes first because the magic and the version word at offset 4 are read
    // without further bounds checks.
    if (file.size() < kHeaderBytes || std::memcmp(file.data(), kMagic, 4) != 0) return false;
    if (load_le_u32(file.data() + 4) != kFormatVersion) return false;
    // The header word at offset 8 is not interpreted.

    ChunkTable found;
    // Results gather in a local table, so `*table` keeps its old contents when the framing fails.
    const bool framed =
        scan_chunk_frames(file, kHeaderBytes, [&](const uint8_t* tag, Payload payload) {
            // A repeated tag replaces the earlier payload; tags of no known chunk are skipped.
            if (const std::optional<Chunk> chunk = chunk_of_tag(tag)) {
                found.payloads[static_cast<int>(*chunk)] = payload;
            }
        });
    if (!framed) return false;
    *table = found;
    return true;
}

// The payload is the version, the stroke count, then one record per stroke. Each record is written
// with the document's world origin.
void write_strokes(const Document& document, std::vector<uint8_t>* out) {
    const ByteWriter w{out};
    append_u32(w, kStrokeChunkVersion);
    append_u32(w, static_cast<uint32_t>(document.strokes.size()));
    for (const Stroke& stroke : document.strokes) {
        write_stroke_record(out, stroke, document.world_origin);
    }
}

bool read_strokes(Payload payload, Document& document) {
    ByteReader reader = reader_over(payload);
    uint32_t version = 0;
    if (!reader.read_u32(&version)) return false;
    // The version is passed on to read_stroke_list, so payloads of every version in this range
    // share one reading path.
    if (version < kOldestStrokeRecordVersion || version > kStrokeRecordVersion) return false;
    return read_stroke_list(reader, version, kMaxStrokes, document, &document.strokes);
}

void set_history_from_strokes(Document& document) {
    // The order holds indices into `strokes`, not stroke ids. With three strokes of which the
    // second is hidden, it becomes {0, 2}, and cursor and floor both become 2.
    document.stroke_order.clear();
    for (size_t i = 0; i < document.strokes.size(); ++i) {
        const Stroke& stroke = document.strokes[i];
        if (stroke.visible && stroke.enabled) {
            document.stroke_order.push_back(static_cast<int32_t>(i));
        }
    }
    document.stroke_cursor = document.stroke_order.size();
    document.stroke_floor = document.stroke_cursor;
    document.selection_transforms.clear();
    document.selection_transform_cursor = 0;
}

// Works in 64 bits so that adding 1 to the largest id cannot overflow. A stored 5 with stroke ids
// 3 and 9 gives 10; an id of 2^31-1 raises the value to 2^31, which the last step clamps back to
// 2^31-1.
void settle_next_stroke_id(Document& document) {
    constexpr int64_t kLastUsableId = std::numeric_limits<int32_t>::max() - 1;
    int64_t next = document.next_stroke_id;
    if (next < 1 || next > kLastUsableId) next = 1;
    auto raise_above = [&](const std::vector<Stroke>& strokes) {
        for (const Stroke& stroke : strokes) next = std::max<int64_t>(next, int64_t{stroke.id} + 1);
    };
    raise_above(document.strokes);
    // Strokes held only by a selection-transform entry count too; otherwise a new stroke could
    // receive the id of one of them.
    for (const SelectionTransformEdit& entry : document.selection_transforms) {
        raise_above(entry.strokes_before);
        raise_above(entry.strokes_after);
    }
    document.next_stroke_id =
        static_cast<int32_t>(std::min<int64_t>(next, std::numeric_limits<int32_t>::max()));
}

}  // namespace document_file

void drop_unknown_tip_refs(const Document& document, std::vector<Stroke>& strokes) {
    const bool pigments = document.mixer_mode == 1 || document.mixer_mode == 2;
    for (Stroke& stroke : strokes) {
        // Ids of 0 or below mean no tip and stay as they are. Strokes with a known tip skip the
        // rebuild as well.
        if (stroke.tip_id <= 0 || document.tips.count(stroke.tip_id) != 0) continue;
        // The id has to be cleared first, since both rebuilding steps below work from the stroke
        // as it then stands.
        stroke.tip_id = 0;
        document.finalize_stroke(stroke);
        build_dab_frames(stroke, 0, pigments);
    }
}

using namespace document_file;

std::vector<uint8_t> write_document_bytes(const Document& document) {
    std::vector<uint8_t> file;
    // Spans dominate the size of a drawing; reserving for them avoids most regrowth.
    file.reserve(4096 + document.strokes.size() * 200 + document.span_count() * kSpanRecordBytes);
    file.insert(file.end(), std::begin("DMB1"), std::begin("DMB1") + 4);
    const ByteWriter w{&file};
    append_u32(w, kFormatVersion);
    append_u32(w, kHeaderWord);

    append_chunk_in_place(&file, Chunk::docm, [&](std::vector<uint8_t>* out) {
        write_document_settings(document, out);
    });
    append_chunk_in_place(&file, Chunk::layr,
                          [&](std::vector<uint8_t>* out) { write_layers(document, out); });
    append_chunk_in_place(&file, Chunk::strk,
                          [&](std::vector<uint8_t>* out) { write_strokes(document, out); });
    // Set while the shapes payload is written and read by the history writer, so the shapes chunk
    // must come before the history chunk.
    bool shapes_written = false;
    append_chunk_in_place(&file, Chunk::path, [&](std::vector<uint8_t>* out) {
        shapes_written = write_shapes(document, out);
    });
    append_chunk_in_place(&file, Chunk::pins,
                          [&](std::vector<uint8_t>* out) { write_pins(document, out); });
    append_chunk_in_place(&file, Chunk::text,
                          [&](std::vector<uint8_t>* out) { write_text_notes(document, out); });
    append_chunk_in_place(&file, Chunk::papr,
                          [&](std::vector<uint8_t>* out) { write_paper_image(document, out); });
    append_chunk_in_place(&file, Chunk::sels, [&](std::vector<uint8_t>* out) {
        write_selection_set(document.selection, out, document.world_origin);
    });
    // Computed once and given to both the tip and the brush writer, so the two chunks agree on
    // which tips the file keeps.
    const std::set<int32_t> used_tips = used_tip_ids(document);
    append_chunk_in_place(&file, Chunk::tips,
                          [&](std::vector<uint8_t>* out) { write_tips(document, used_tips, out); });
    append_chunk_in_place(&file, Chunk::brsh, [&](std::vector<uint8_t>* out) {
        write_brushes(document, used_tips, out);
    });
    append_chunk_in_place(&file, Chunk::hist, [&](std::vector<uint8_t>* out) {
        write_history(document, shapes_written, out);
    });
    return file;
}

bool read_document_bytes(std::span<const uint8_t> bytes, Document* document) {
    if (document == nullptr) return false;
    // The table holds views into `bytes`, which therefore must stay alive and unchanged until the
    // parse ends.
    ChunkTable chunks;
    if (!scan_chunks(bytes, &chunks)) return false;
    // These four chunks are required. The others may be absent, and the document then keeps its
    // defaults or gets a fallback below.
    if (!chunks[Chunk::docm] || !chunks[Chunk::layr] || !chunks[Chunk::strk] ||
        !chunks[Chunk::sels]) {
        return false;
    }

    std::unique_ptr<Document> fresh;
    uint64_t revision = 0;
    // Has to run before the other readers: it creates the document they fill and sets the world
    // origin and active layer id that later steps use.
    if (!read_document_settings(*chunks[Chunk::docm], &fresh, &revision)) return false;
    Document& doc = *fresh;
    // Tips before brushes and strokes, so that tip references can be checked; strokes before
    // the history and the shapes, which refer to them by index and by id.
    if (chunks[Chunk::tips] && !read_tips(*chunks[Chunk::tips], doc)) return false;
    if (chunks[Chunk::brsh] && !read_brushes(*chunks[Chunk::brsh], doc)) return false;
    if (!read_layers(*chunks[Chunk::layr], doc)) return false;
    if (!read_strokes(*chunks[Chunk::strk], doc)) return false;
    const Payload selections = *chunks[Chunk::sels];
    if (!read_selection_set(selections.data(), selections.size(), &doc.selection,
                            doc.world_origin)) {
        return false;
    }
    if (chunks[Chunk::pins] && !read_pins(*chunks[Chunk::pins], doc)) return false;
    if (chunks[Chunk::papr]) {
        if (!read_paper_image(*chunks[Chunk::papr], doc)) return false;
    } else {
        // The settings may have been stored with the image switched on, but without this chunk
        // there is no image to draw.
        doc.paper.use_image = false;
    }
    if (chunks[Chunk::hist]) {
        if (!read_history(*chunks[Chunk::hist], doc)) return false;
    } else {
        set_history_from_strokes(doc);
    }
    // Runs after the history is read, because the entries' before and after lists carry strokes
    // with tip references of their own.
    drop_unknown_tip_refs(doc, doc.strokes);
    for (SelectionTransformEdit& entry : doc.selection_transforms) {
        drop_unknown_tip_refs(doc, entry.strokes_before);
        drop_unknown_tip_refs(doc, entry.strokes_after);
    }
    // The settings' brush names a tip like a stroke does.
    if (doc.brush_style.tip_id > 0 && doc.tips.count(doc.brush_style.tip_id) == 0) {
        doc.brush_style.tip_id = 0;
    }
    if (chunks[Chunk::path] && !read_shapes(*chunks[Chunk::path], doc)) return false;
    if (chunks[Chunk::text] && !read_text_notes(*chunks[Chunk::text], doc)) return false;
    // Needs the strokes and the selection-transform entries in place, as it scans the ids in both.
    settle_next_stroke_id(doc);

    // Clearing a tip can change a stroke's bounds, so the grid is rebuilt only after that repair.
    // The tile state reset below is derived data that the file does not carry.
    doc.rebuild_cell_grid();
    doc.dirty_tiles.clear();
    doc.invalidate_all_tiles();
    doc.tile_cache.clear();
    doc.tile_lru.clear();
    doc.lru_clock = 0;
    // The revision is the one the file was saved with, installed last so that nothing above
    // can move it.
    doc.revision = revision;
    *document = std::move(doc);
    return true;
}

bool save_document_file(const Document& document, const std::string& path) {
    return write_file_atomically(path, write_document_bytes(document));
}

bool load_document_file(const std::string& path, Document* document) {
    // Checked here as well, so that a null target costs no file read.
    if (document == nullptr) return false;
    std::vector<uint8_t> bytes;
    if (!read_file_bytes(path, &bytes)) return false;
    return read_document_bytes(bytes, document);
}

}  // namespace tarnwick
