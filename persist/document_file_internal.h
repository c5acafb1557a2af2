#pragma once

// The pieces of the document file codec, one per chunk, shared by the container and the tests.

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/document.h"
#include "persist/payload_reading.h"

namespace tarnwick::document_file {

inline constexpr uint32_t kFormatVersion = 2;
inline constexpr uint32_t kHeaderWord = 1;
inline constexpr uint64_t kHeaderBytes = 12;
inline constexpr uint64_t kChunkFrameBytes = 8;

// The chunks a document file may hold, in the order the writer emits them.
enum class Chunk : int {
    docm,
    layr,
    strk,
    path,
    pins,
    text,
    papr,
    sels,
    tips,
    brsh,
    hist,
};
inline constexpr int kChunkKinds = 11;

// The four tag bytes of each chunk, indexed by Chunk.
inline constexpr std::array<std::string_view, kChunkKinds> kChunkTags = {
    "DOCM", "LAYR", "STRK", "PATH", "PINS", "TEXT", "PAPR", "SELS", "TIPS", "BRSH", "HIST"};

using Payload = std::span<const uint8_t>;

// The last payload seen for each known tag, as views into the file's bytes (which must outlive
// the table). Unknown tags are skipped without being kept, so the table never grows with the file.
struct ChunkTable {
    std::array<std::optional<Payload>, kChunkKinds> payloads{};

    const std::optional<Payload>& operator[](Chunk chunk) const {
        return payloads[static_cast<int>(chunk)];
    }
};

// Checks the header and frames every chunk. False for a short or foreign header, a format
// version other than 2, 1 to 7 bytes after the last chunk, or a length beyond the end.
bool scan_chunks(std::span<const uint8_t> file, ChunkTable* table);

// Appends the chunk's tag and length and lets `write_payload` append the payload in place;
// the length is filled in afterwards.
template <typename WritePayload>
void append_chunk_in_place(std::vector<uint8_t>* file, Chunk chunk, WritePayload&& write_payload) {
    tarnwick::append_chunk_in_place(file, kChunkTags[static_cast<int>(chunk)],
                                    std::forward<WritePayload>(write_payload));
}

// --- Per-chunk writers (append the payload only) and readers ---

void write_document_settings(const Document& document, std::vector<uint8_t>* out);
// Validates the settings and makes the fresh document that the rest of the load fills;
// `*revision` receives the stored revision, which the load installs only when it ends.
bool read_document_settings(Payload payload, std::unique_ptr<Document>* fresh, uint64_t* revision);

void write_layers(const Document& document, std::vector<uint8_t>* out);
bool read_layers(Payload payload, Document& document);

void write_strokes(const Document& document, std::vector<uint8_t>* out);
bool read_strokes(Payload payload, Document& document);

// Writes the shapes bound to strokes; returns whether at least one shape record was written
// (the history chunk then leaves out the selection-transform entries).
bool write_shapes(const Document& document, std::vector<uint8_t>* out);
// Binds shapes to the loaded strokes. A chunk whose version or count is unusable is ignored
// (true); a damaged record fails the load.
bool read_shapes(Payload payload, Document& document);

void write_pins(const Document& document, std::vector<uint8_t>* out);
bool read_pins(Payload payload, Document& document);

void write_text_notes(const Document& document, std::vector<uint8_t>* out);
bool read_text_notes(Payload payload, Document& document);

void write_paper_image(const Document& document, std::vector<uint8_t>* out);
bool read_paper_image(Payload payload, Document& document);

// The tips the file keeps: those of the strokes, of both lists of every selection-transform
// entry, then the second tips of the document brushes whose tip is already kept (in brush order);
// only tips the document holds and the reader accepts back (sides up to 16384, 2 to 65536
// profile entries).
std::set<int32_t> used_tip_ids(const Document& document);

void write_tips(const Document& document, const std::set<int32_t>& used, std::vector<uint8_t>* out);
bool read_tips(Payload payload, Document& document);

void write_brushes(const Document& document, const std::set<int32_t>& used,
                   std::vector<uint8_t>* out);
bool read_brushes(Payload payload, Document& document);

void write_history(const Document& document, bool shapes_written, std::vector<uint8_t>* out);
bool read_history(Payload payload, Document& document);

// The history the file carries when its HIST chunk is absent: the drawn strokes, in storage
// order, all in effect.
void set_history_from_strokes(Document& document);

// Makes the next stroke id usable and unique: a stored value outside 1..2^31-2 starts at 1,
// then the id is raised above every loaded stroke id, stopping at 2^31-1 (at which the document
// refuses new strokes rather than repeat an id).
void settle_next_stroke_id(Document& document);

}  // namespace tarnwick::document_file

namespace tarnwick {

// Appends one tip record when `id` is in `used`; nothing otherwise.
void write_tip_record(std::vector<uint8_t>* out, int32_t id, const SdfBrushTip& tip,
                      const std::set<int32_t>& used);

// The two passes over the document's tips (ascending id) that write the tip chunk: the first
// counts the used tips, the second writes them, so the count precedes the records.
TipVisitor count_used_tip(const std::set<int32_t>& used, uint32_t* count);
TipVisitor write_used_tip(const std::set<int32_t>& used, std::vector<uint8_t>* out);

// Sets the tip id of every stroke in `strokes` whose tip is not among the document's tips to 0,
// and rebuilds what depends on the tip (span bounds, dab frames) for the strokes it changed.
void drop_unknown_tip_refs(const Document& document, std::vector<Stroke>& strokes);

}  // namespace tarnwick
