// PINS (named stored views), TEXT (text notes) and PAPR (the paper image).

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "engine/canvas_view.h"
#include "engine/text_note.h"
#include "foundation/byte_io.h"
#include "persist/document_file_internal.h"
#include "persist/payload_reading.h"

namespace tarnwick::document_file {

namespace {

// Version 2 added each pin's origin; read_pins still takes version 1.
constexpr uint32_t kPinsVersion = 2;
constexpr uint32_t kMaxPins = 100'000;
constexpr uint64_t kMinPinBytes = 36;  // id, empty name, view

constexpr uint32_t kTextVersion = 1;
// id, character count, empty family, bold, italic, wrap, anchor pairs, size, rotation, colour,
// visible, box.
constexpr uint64_t kMinNoteBytes = 8 + 4 + 4 + 1 + 1 + 8 + 32 + 8 + 8 + 4 + 1 + 32;
constexpr uint32_t kMaxNoteCharacters = 2'000'000;
constexpr uint64_t kCharacterBytes = 4;
constexpr char32_t kReplacementCharacter = 0xFFFD;

constexpr uint32_t kPaperVersion = 1;

// Surrogates (0xD800 to 0xDFFF) and values above 0x10FFFF are not Unicode scalar values and become
// U+FFFD. So 0x41 stays as it is, while 0xD800 and 0x110000 are replaced.
char32_t scalar_value(uint32_t code_point) {
    const bool valid = code_point <= 0xD7FF || (code_point >= 0xE000 && code_point <= 0x10FFFF);
    return valid ? static_cast<char32_t>(code_point) : kReplacementCharacter;
}

// Reads one note in the field order of write_text_notes. On false the note may be partly filled,
// and read_text_notes drops its whole list.
bool read_note(ByteReader& r, TextNote* note) {
    uint32_t count = 0;
    if (!r.read_u64(&note->id) || !r.read_u32(&count)) return false;
    // The count is tested before the text is sized for it: 3 characters need 12 bytes still
    // unread.
    if (count > kMaxNoteCharacters || !fits_remaining(count, r.remaining(), kCharacterBytes)) {
        return false;
    }
    note->text.resize(count);
    for (char32_t& c : note->text) {
        uint32_t code_point = 0;
        if (!r.read_u32(&code_point)) return false;
        // A bad code point is replaced and does not fail the load; only missing bytes do.
        c = scalar_value(code_point);
    }
    // The && chain runs left to right and stops at the first short read, so the order of the
    // operands is the file layout. Swapping two of them would load values into the wrong fields.
    return r.read_string(&note->font_family) && read_flag(r, &note->bold) &&
           read_flag(r, &note->italic) && r.read_f64(&note->wrap_width) &&
           r.read_f64(&note->anchor.x) && r.read_f64(&note->anchor.y) &&
           r.read_f64(&note->anchor_origin.x) && r.read_f64(&note->anchor_origin.y) &&
           r.read_f64(&note->size) && r.read_f64(&note->angle) && r.read_u32(&note->argb) &&
           read_flag(r, &note->visible) && r.read_f64(&note->box.min_x) &&
           r.read_f64(&note->box.min_y) && r.read_f64(&note->box.max_x) &&
           r.read_f64(&note->box.max_y);
}

}  // namespace

// The view is written as it stands, together with the pin's own origin, not the document's
// world_origin.
void write_pins(const Document& document, std::vector<uint8_t>* out) {
    const ByteWriter w{out};
    append_u32(w, kPinsVersion);
    append_u32(w, static_cast<uint32_t>(document.pins.size()));
    for (const ViewPin& pin : document.pins) {
        append_i32(w, pin.id);
        append_string(w, pin.name);
        append_f64(w, pin.view.center_x);
        append_f64(w, pin.view.center_y);
        append_f64(w, pin.view.zoom);
        append_f64(w, pin.view.rotation_deg);
        append_f64(w, pin.origin.x);
        append_f64(w, pin.origin.y);
    }
}

bool read_pins(Payload payload, Document& document) {
    ByteReader r{payload.data(), payload.size(), 0};
    uint32_t version = 0;
    uint32_t count = 0;
    if (!r.read_u32(&version) || version < 1 || version > kPinsVersion || !r.read_u32(&count)) {
        return false;
    }
    // Both limits hold before the vector is allocated, so a damaged count cannot cause a huge
    // allocation.
    if (!count_acceptable(r, count, kMaxPins, kMinPinBytes)) return false;
    std::vector<ViewPin> pins(count);
    for (ViewPin& pin : pins) {
        if (!r.read_i32(&pin.id) || !r.read_string(&pin.name) || !r.read_f64(&pin.view.center_x) ||
            !r.read_f64(&pin.view.center_y) || !r.read_f64(&pin.view.zoom) ||
            !r.read_f64(&pin.view.rotation_deg)) {
            return false;
        }
        // View values are passed through sanitize_canvas_view and are no reason to refuse the
        // payload here, unlike the origin below, where a NaN or infinity fails the load.
        pin.view = sanitize_canvas_view(pin.view);
        // A version 1 pin ends after its view, so its origin keeps its initial value and the next
        // pin follows at once.
        if (version >= 2) {
            if (!r.read_f64(&pin.origin.x) || !r.read_f64(&pin.origin.y)) return false;
            if (!std::isfinite(pin.origin.x) || !std::isfinite(pin.origin.y)) return false;
        }
    }
    // Pins are gathered in a local list and appended only when all of them have been read, so a
    // failure adds none. Pins already in the document stay in front.
    document.pins.insert(document.pins.end(), pins.begin(), pins.end());
    return true;
}

void write_text_notes(const Document& document, std::vector<uint8_t>* out) {
    const ByteWriter w{out};
    append_u32(w, kTextVersion);
    append_u32(w, static_cast<uint32_t>(document.text_notes.size()));
    for (const TextNote& note : document.text_notes) {
        append_u64(w, note.id);
        append_u32(w, static_cast<uint32_t>(note.text.size()));
        // Each character takes a full u32, which is what kCharacterBytes counts on when read_note
        // checks the length.
        for (const char32_t c : note.text) append_u32(w, static_cast<uint32_t>(c));
        append_string(w, note.font_family);
        append_u8(w, note.bold ? 1 : 0);
        append_u8(w, note.italic ? 1 : 0);
        // The order of this list is the file order and must match the chain in read_note.
        for (const double v : {note.wrap_width, note.anchor.x, note.anchor.y, note.anchor_origin.x,
                               note.anchor_origin.y, note.size, note.angle}) {
            append_f64(w, v);
        }
        append_u32(w, note.argb);
        append_u8(w, note.visible ? 1 : 0);
        for (const double v : {note.box.min_x, note.box.min_y, note.box.max_x, note.box.max_y}) {
            append_f64(w, v);
        }
    }
}

bool read_text_notes(Payload payload, Document& document) {
    ByteReader r{payload.data(), payload.size(), 0};
    uint32_t version = 0;
    uint32_t count = 0;
    if (!r.read_u32(&version) || version != kTextVersion || !r.read_u32(&count)) return false;
    // There is no fixed maximum for notes; the bytes left are the limit. At 111 bytes for the
    // smallest note, a count of 10 needs at least 1110 bytes.
    if (!fits_remaining(count, r.remaining(), kMinNoteBytes)) return false;
    std::vector<TextNote> notes(count);
    for (TextNote& note : notes) {
        if (!read_note(r, &note)) return false;
        // An id of 0 is refused along with any note that fails its own validity test, before the
        // document is touched.
        if (note.id == 0 || !note.is_valid()) return false;
    }
    // Inserted in ascending id order, each insertion is an append; a repeated id fails the load
    // (the document would otherwise replace one note by the other).
    std::sort(notes.begin(), notes.end(),
              [](const TextNote& a, const TextNote& b) { return a.id < b.id; });
    // Unlike the pins, notes enter the document one by one, so a false return from this loop
    // leaves the earlier ones in place.
    for (size_t i = 0; i < notes.size(); ++i) {
        // Sorting has put equal ids side by side, so comparing neighbours finds every repeat: 3,
        // 7, 7 fails at the third note.
        if (i > 0 && notes[i].id == notes[i - 1].id) return false;
        // Catches an id that the document held before this payload was read.
        if (document.find_text(notes[i].id) != nullptr) return false;
        if (!document.put_text(notes[i])) return false;
    }
    return true;
}

void write_paper_image(const Document& document, std::vector<uint8_t>* out) {
    const ByteWriter w{out};
    append_u32(w, kPaperVersion);
    const Document::PaperImage* image = document.paper_image.get();
    // A missing image, a side of zero or less and an empty pixel buffer are all stored alike, as a
    // single zero byte after the version.
    if (image == nullptr || image->width <= 0 || image->height <= 0 || image->rgba.empty()) {
        append_u8(w, 0);
        return;
    }
    append_u8(w, 1);
    append_i32(w, image->width);
    append_i32(w, image->height);
    append_u32(w, static_cast<uint32_t>(image->rgba.size()));
    out->insert(out->end(), image->rgba.begin(), image->rgba.end());
}

// Both a payload without an image and one whose image is accepted count as success; a short or
// inconsistent one returns false.
bool read_paper_image(Payload payload, Document& document) {
    ByteReader r{payload.data(), payload.size(), 0};
    uint32_t version = 0;
    uint8_t has_image = 0;
    if (!r.read_u32(&version) || version != kPaperVersion || !r.read_u8(&has_image)) return false;
    if (has_image == 0) {
        // Only the use of an image is switched off; paper_image itself is not touched here.
        document.paper.use_image = false;
        return true;
    }
    int32_t width = 0;
    int32_t height = 0;
    uint32_t byte_count = 0;
    if (!r.read_i32(&width) || !r.read_i32(&height) || !r.read_u32(&byte_count)) return false;
    // Keeps the pixel range inside the payload, since the call below gets a bare pointer and a
    // length. The pixels start at byte 17, after the version, flag, width, height and byte count.
    if (width <= 0 || height <= 0 || byte_count > r.remaining()) return false;
    // The dimensions are tested before any pixel is handed over.
    if (!Document::paper_image_size_allowed(width, height)) return false;
    // The pixels are copied once, straight from the file's bytes; surplus bytes are not kept.
    return Document::set_paper_image(&document, width, height, r.data + r.pos, byte_count);
}

}  // namespace tarnwick::document_file
