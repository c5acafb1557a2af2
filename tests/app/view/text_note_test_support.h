#pragma once

// A text note placed in a drawing document's text engine, for the view tests.

#include "app/view/drawmere_doc.h"
#include "text/layout.h"
#include "text/text_engine.h"

#include <cstdint>
#include <string>

namespace view_testing {

// A note of DejaVu Sans wrapped at 540 units, its anchor at world point `world`,
// stored in the drawing and shown by its text engine (as the view's text-note
// controller keeps them).
inline void add_note(CDrawmereDoc& doc, uint64_t id, std::u32string text, tarnwick::Vec2 world,
                     double size) {
    tarnwick::text::TextEngine& engine = *doc.text_engine;
    tarnwick::text::NoteEntry entry;
    entry.layout = tarnwick::text::layout_text(engine, std::move(text), 540, {"DejaVu Sans", 0, 0});
    entry.id = id;
    entry.anchor_origin = doc.document->world_origin;
    entry.anchor = world;
    entry.size = size;
    entry.argb = 0xFF24384Au;
    doc.document->put_text(tarnwick::text::make_text_note(entry));
    engine.add_note(entry);
}

}  // namespace view_testing
