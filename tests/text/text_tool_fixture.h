#pragma once

// A text-note controller over a document and a text engine of its own, in an 800 x 600 window
// at zoom 1 centred on the world origin, with callbacks that record every call and a window
// whose capture and clipboard live in memory.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/canvas_view.h"
#include "engine/document.h"
#include "text/layout.h"
#include "text/text_engine.h"
#include "text/text_note_controller.h"

namespace text_test {

struct FakeTextWindow : tarnwick::text::TextNoteWindow {
    void capture_pointer() override {
        captured = true;
        ++captures;
    }
    void release_pointer() override { captured = false; }
    bool holds_pointer() const override { return captured; }
    bool clipboard_text(std::u16string* text) override {
        if (!clipboard_readable || !clipboard_has_text) return false;
        *text = clipboard;
        return true;
    }
    bool set_clipboard_text(std::u16string_view text) override {
        if (!clipboard_writable) return false;
        clipboard.assign(text);
        clipboard_has_text = true;
        return true;
    }

    bool captured = false;
    int captures = 0;
    std::u16string clipboard;
    bool clipboard_has_text = false;
    bool clipboard_readable = true;
    bool clipboard_writable = true;
};

struct RecordedCalls {
    std::vector<bool> redraws;
    std::vector<tarnwick::CanvasView> jumps;
    std::vector<std::pair<tarnwick::CanvasView, tarnwick::Vec2>> animations;
    int modified = 0;
    std::vector<uint32_t> picked;
    std::vector<int32_t> steps;
};

struct TextTool {
    TextTool() {
        controller = std::make_unique<tarnwick::text::TextNoteController>(
            &engine, &document, &view, &width, &height, recording_callbacks());
        controller->window = &window;
        controller->tool_active = 1;
    }

    // Callbacks that record; jump_view moves the view as the editor's does.
    tarnwick::text::TextNoteCallbacks recording_callbacks() {
        tarnwick::text::TextNoteCallbacks callbacks;
        callbacks.request_redraw = [this](bool changed) { calls.redraws.push_back(changed); };
        callbacks.jump_view = [this](const tarnwick::CanvasView& next) {
            calls.jumps.push_back(next);
            view = next;
        };
        callbacks.animate_view = [this](const tarnwick::CanvasView& next, tarnwick::Vec2 point) {
            calls.animations.emplace_back(next, point);
        };
        callbacks.document_modified = [this] { ++calls.modified; };
        callbacks.current_text_size = [this] { return text_size; };
        callbacks.current_color = [this] { return color; };
        callbacks.color_picked = [this](uint32_t argb) { calls.picked.push_back(argb); };
        callbacks.text_size_step_changed = [this](int32_t steps) { calls.steps.push_back(steps); };
        return callbacks;
    }

    // A note of DejaVu Sans, added to the document and brought into the engine; its id.
    uint64_t store_note(std::u32string text, tarnwick::Vec2 world, double size,
                        uint32_t argb = 0xFF24384Au, bool visible = true, double wrap = 540) {
        tarnwick::text::NoteEntry entry;
        entry.layout = tarnwick::text::layout_text(engine, std::move(text), wrap, font);
        entry.anchor = world;
        entry.anchor_origin = document.world_origin;
        entry.size = size;
        entry.argb = argb;
        entry.visible = visible ? 1 : 0;
        const uint64_t id = document.add_text(tarnwick::text::make_text_note(entry));
        controller->sync_from_document();
        return id;
    }

    // An empty note being created, as a create drag leaves it.
    uint64_t add_placeholder(tarnwick::Vec2 world, double size) {
        tarnwick::text::NoteEntry entry;
        entry.layout = tarnwick::text::layout_text(engine, U"", 540, font);
        entry.anchor = world;
        entry.anchor_origin = document.world_origin;
        entry.size = size;
        entry.id = tarnwick::text::placeholder_note_id;
        engine.add_note(entry);
        return entry.id;
    }

    // The client point of a note-local point of the note with `id`.
    tarnwick::Vec2 client_of(uint64_t id, tarnwick::Vec2 local) const {
        return tarnwick::text::note_local_to_client(*engine.find_note(id), local, view,
                                                    document.world_origin, width, height);
    }

    const tarnwick::text::FontSpec font{"DejaVu Sans", 0, 0};
    tarnwick::Document document;
    tarnwick::text::TextEngine engine;
    tarnwick::CanvasView view;
    int32_t width = 800;
    int32_t height = 600;
    double text_size = 18;
    uint32_t color = 0xFF24384Au;
    RecordedCalls calls;
    FakeTextWindow window;
    std::unique_ptr<tarnwick::text::TextNoteController> controller;
};

}  // namespace text_test
