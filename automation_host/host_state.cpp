// The two pictures of the editor an automation client gets: the flat state
// summary every changing command replies with, and the nested state dump.
// Key names, order and value types are protocol: scripts and golden files
// address them by name and path.

#include "app/shell/command_router.h"
#include "app/shell/drawmere_app.h"
#include "app/shell/main_frame.h"
#include "app/view/command_ids.h"
#include "app/view/drawmere_doc.h"
#include "app/view/drawmere_view.h"
#include "app/view/status_texts.h"
#include "automation_host/agent_host.h"
#include "automation_host/host_names.h"
#include "automation_host/view_readings.h"
#include "persist/brush_identity.h"

#include <algorithm>
#include <cmath>

namespace {

using agentdrive::JsonValue;

// Gives an empty string when the tool has no custom brush, so the key is present in the reply
// either way.
std::string brush_hash_text(const ToolSettings& tools) {
    return tools.custom ? tarnwick::hash_to_hex(tools.brush_hash) : std::string();
}

// The zoom as the user and the document file see it.
double user_zoom(const tarnwick::CanvasView& view, double dpi) {
    // The stored zoom includes the dpi scale: a stored 3.0 at a scale of 1.5 is reported as 2.0.
    // `dpi` must not be zero.
    return view.zoom / dpi;
}

JsonValue text_note_json(const tarnwick::TextNote& note) {
    JsonValue item = JsonValue::object();
    item.set("id", note.id);
    // Only the length is sent; the note's text itself is not part of the dump.
    item.set("characters", note.text.size());
    item.set("font_size", note.size);
    item.set("wrap_width", note.wrap_width);
    // The note's fixed place on the canvas, whatever the origin is now.
    item.set("anchor_x", note.anchor.x - note.anchor_origin.x);
    item.set("anchor_y", note.anchor.y - note.anchor_origin.y);
    // Red sits in bits 16 to 23, green in 8 to 15 and blue in 0 to 7. Each is scaled to the range
    // 0 to 1, so 0x80 becomes about 0.502. The top byte, alpha, is not reported.
    item.set("color_r", ((note.argb >> 16) & 0xFF) / 255.0);
    item.set("color_g", ((note.argb >> 8) & 0xFF) / 255.0);
    item.set("color_b", (note.argb & 0xFF) / 255.0);
    return item;
}

// The four coordinates are left out when the bounds are empty, so a reader has to look at "empty"
// first. A box whose minimum equals its maximum, such as a single point, does not count as empty.
JsonValue bounds_json(const tarnwick::WorldRect& bounds) {
    JsonValue result = JsonValue::object();
    // Written so that a NaN (an undecided comparison) counts as empty.
    const bool empty = !(bounds.max_x >= bounds.min_x) || !(bounds.max_y >= bounds.min_y);
    result.set("empty", empty);
    if (!empty) {
        result.set("min_x", bounds.min_x);
        result.set("min_y", bounds.min_y);
        result.set("max_x", bounds.max_x);
        result.set("max_y", bounds.max_y);
    }
    return result;
}

// What the Edit menu's Undo and Redo say they can do.
struct EditMenuState {
    // `dump()` fills the two fields by position, undo first, so changing their order here would
    // swap the answers.
    bool can_undo = false;
    bool can_redo = false;
};

// `view` may be null, in which case text editing is reported as false. The menu state is passed in
// because it comes from the frame's command router, not from the document.
JsonValue doc_json(CDrawmereDoc& doc, const CDrawmereView* view, EditMenuState edit) {
    const tarnwick::Document& engine = *doc.document;
    JsonValue result = JsonValue::object();
    // "strokes" carries the cursor, the same number as "undo_depth" below. "stroke_storage" is the
    // engine's own stroke count, so scripts must not treat the two as one value.
    result.set("strokes", engine.stroke_cursor);
    result.set("stroke_storage", engine.stroke_count());
    result.set("spans", engine.span_count());
    result.set("commands", engine.stroke_order.size());
    result.set("undo_depth", engine.stroke_cursor);
    result.set("can_undo", edit.can_undo);
    result.set("can_redo", edit.can_redo);
    result.set("layers", engine.layers.size());
    result.set("live_stroke", engine.live_stroke.active);
    result.set("modified", doc.IsModified());
    result.set("text_notes", engine.text_notes.size());
    result.set("text_editing", view != nullptr && view_is_text_editing(*view));
    JsonValue notes = JsonValue::array();
    for (const tarnwick::TextNote& note : engine.text_notes) notes.push_back(text_note_json(note));
    result.set("text", std::move(notes));
    result.set("path", doc.path_name());
    result.set("bounds", bounds_json(engine.content_bounds()));
    return result;
}

// Describes the current tool together with the tips and brushes that the document offers. Without
// a view only "size_notches" is affected, and falls back to 0.
JsonValue tool_json(const CDrawmereDoc& doc, const CDrawmereView* view, double dpi) {
    const ToolSettings& tools = doc.tool_settings;
    JsonValue result = JsonValue::object();
    // `tool_name()` works on the enum's numeric value, so renumbering the enum would change the
    // reported words. A value it does not list is reported as "pen".
    result.set("tool", tool_name(static_cast<int>(tools.tool)));
    result.set("preset", brush_preset_name(tools.preset));
    result.set("size_px", tools.current_size());
    result.set("opacity", tools.current_opacity());
    result.set("hardness", tools.hardness);
    result.set("smoothing", tools.smoothing);
    result.set("stabiliser", tools.stabiliser);
    result.set("stabiliser_mode", stabiliser_mode_name(static_cast<int>(tools.stabiliser_mode)));
    result.set("sharp_corners", tools.sharp_corners);
    result.set("tip_id", tools.tip_id);
    result.set("brush_hash", brush_hash_text(tools));
    JsonValue tips = JsonValue::array();
    for (const DocumentTipItem& tip : doc.tips) {
        JsonValue item = JsonValue::object();
        item.set("id", tip.tip_id);
        item.set("name", tip.name);
        item.set("width", tip.width);
        item.set("height", tip.height);
        // Present only for a threshold above zero, so a reader must allow for the key being
        // absent.
        if (tip.threshold > 0.0) item.set("threshold", tip.threshold);
        tips.push_back(std::move(item));
    }
    result.set("tips", std::move(tips));
    JsonValue brushes = JsonValue::array();
    // Counts from 0 in the order of the library's entries, so an index is only good for as long as
    // that order stays the same.
    int64_t index = 0;
    for (const tarnwick::BrushLibraryEntry& entry : doc.brush_library.entries) {
        JsonValue item = JsonValue::object();
        item.set("index", index++);
        item.set("name", entry.display_name);
        item.set("file", entry.file_name);
        item.set("hash", tarnwick::hash_to_hex(entry.content_hash));
        // Every kind other than factory is reported as "custom", including any kind added later.
        item.set("tier", entry.kind == tarnwick::BrushKind::factory ? "factory" : "custom");
        item.set("editable", entry.has_source);
        item.set("has_face", !entry.thumbnail_samples.empty());
        item.set("width", entry.tip_width);
        item.set("height", entry.tip_height);
        brushes.push_back(std::move(item));
    }
    result.set("brushes", std::move(brushes));
    result.set("dpi", dpi);
    JsonValue color = JsonValue::array();
    for (double channel : tools.color) color.push_back(channel);
    result.set("color", std::move(color));
    result.set("size_notches", view ? view_text_size_step_count(*view) : 0);
    return result;
}

// Keeps a full set of position keys with or without a view; the activity flags then read as false
// and the tile counts as 0.
JsonValue view_json(const CDrawmereDoc& doc, const CDrawmereView* view, double dpi) {
    const tarnwick::Vec2 origin = doc.document->world_origin;
    JsonValue result = JsonValue::object();
    // The centre is given relative to the world origin: a stored 130 with an origin of 100 is
    // reported as 30. The origin is sent as well, so adding it gives back the stored value.
    result.set("center_x", doc.view.center_x - origin.x);
    result.set("center_y", doc.view.center_y - origin.y);
    result.set("origin_x", origin.x);
    result.set("origin_y", origin.y);
    result.set("zoom", user_zoom(doc.view, dpi));
    result.set("rotation_deg", doc.view.rotation_deg);
    result.set("animating", view != nullptr && view_animating(*view));
    result.set("refining", view != nullptr && view_refining(*view));
    result.set("refine_tiles_left", view ? view_refine_tiles_left(*view) : 0);
    result.set("refine_tiles_total", view ? view_refine_tiles_total(*view) : 0);
    // These keys have no fallback and are missing without a view. The flat summary differs: there
    // "pointer_active" is always set when a document is open.
    if (view) {
        result.set("width", view->width());
        result.set("height", view->height());
        result.set("pointer_active", view_pointer_active(*view));
    }
    return result;
}

// The summary used when no document is open. It is still an object, so `respond_with_state()` can
// merge it like any other.
JsonValue revision_only() {
    JsonValue result = JsonValue::object();
    result.set("revision", 0);
    return result;
}

}  // namespace

// Decides which summary values are merged into a command's reply, and in what order they are
// appended. A key that `state_summary()` sets but this list lacks is dropped from the merge; "dpi"
// is such a key and appears only when the summary is sent whole.
const std::vector<std::string>& merged_state_keys() {
    // Built on the first call and kept for the life of the process, so the returned reference
    // stays valid.
    static const std::vector<std::string> keys = {
        "revision",     "strokes",      "spans",          "undo_depth",  "can_undo",
        "can_redo",     "live_stroke",  "modified",       "tool",        "preset",
        "tip_id",       "tip_count",    "brush_hash",     "brush_count", "size_px",
        "size_notches", "opacity",      "hardness",       "zoom",        "pixel_metres",
        "pixel_scale",  "center_x",     "center_y",       "origin_x",    "origin_y",
        "text_notes",   "text_editing", "animating",      "refining",    "refine_tiles_left",
        "undo_pending", "undo_label",   "pointer_active", "brush_ring",
    };
    return keys;
}

bool AgentHost::edit_command_enabled(int command_id) const {
    // The menu's own answer: the view's history, a stroke being drawn, and
    // whoever else the command would reach.
    CMainFrame* frame = app.main_frame();
    // Without a main frame both undo and redo are reported as unavailable.
    return frame != nullptr && frame->router().state(command_id).enabled;
}

// Not a pure read: when there is a view, it also advances animations and text drags. Keys added
// here must be listed in `merged_state_keys()` as well if command replies are to carry them.
JsonValue AgentHost::state_summary() {
    CDrawmereDoc* doc = active_document();
    CDrawmereView* view = active_view();
    if (!doc) return revision_only();
    const tarnwick::Document& engine = *doc->document;
    const ToolSettings& tools = doc->tool_settings;
    const double dpi = view_dpi_scale(view);
    const tarnwick::Vec2 origin = engine.world_origin;

    JsonValue result = JsonValue::object();
    // The extra slot is for "dpi", the one key set below that is not in the list. Names and values
    // are parallel vectors, so both need the room.
    result.keys.reserve(merged_state_keys().size() + 1);
    result.items.reserve(merged_state_keys().size() + 1);
    result.set("revision", engine.revision);
    result.set("strokes", engine.stroke_cursor);
    result.set("spans", engine.span_count());
    result.set("undo_depth", engine.stroke_cursor);
    result.set("can_undo", edit_command_enabled(ID_EDIT_UNDO));
    result.set("can_redo", edit_command_enabled(ID_EDIT_REDO));
    result.set("live_stroke", engine.live_stroke.active);
    result.set("modified", doc->IsModified());
    result.set("tool", tool_name(static_cast<int>(tools.tool)));
    result.set("preset", brush_preset_name(tools.preset));
    result.set("tip_id", tools.tip_id);
    result.set("brush_hash", brush_hash_text(tools));
    result.set("brush_count", doc->brush_library.entries.size());
    result.set("tip_count", doc->tips.size());
    result.set("size_px", tools.current_size());
    result.set("opacity", tools.current_opacity());
    result.set("hardness", tools.hardness);
    result.set("dpi", dpi);
    result.set("size_notches", view ? view_text_size_step_count(*view) : 0);
    result.set("zoom", user_zoom(doc->view, dpi));
    // This and the size comparison take the stored zoom, with the dpi scale still in it, unlike
    // the "zoom" value above.
    result.set("pixel_metres", screen_pixel_metres(doc->view.zoom));
    result.set("pixel_scale", nearest_size_comparison(doc->view.zoom));
    result.set("center_x", doc->view.center_x - origin.x);
    result.set("center_y", doc->view.center_y - origin.y);
    result.set("origin_x", origin.x);
    result.set("origin_y", origin.y);
    result.set("text_notes", engine.text_notes.size());
    result.set("text_editing", view != nullptr && view_is_text_editing(*view));

    // A client that polls sees animations and text drags move even when no
    // timer message comes between its requests.
    if (view) view_step_animation_and_text_drag(*view);

    // The values from here on are read after the step above and the earlier ones before it.
    // Whatever the step changes in a value already set shows up in the next summary.
    result.set("animating", view != nullptr && view_animating(*view));
    result.set("refining", view != nullptr && view_refining(*view));
    result.set("refine_tiles_left", view ? view_refine_tiles_left(*view) : 0);
    result.set("undo_pending", view != nullptr && view_undo_preview_active(*view));
    // Without a view the label is an empty string, so the key keeps its type.
    result.set("undo_label", view ? view_pending_undo_label(*view) : std::string());
    result.set("pointer_active", view != nullptr && view_pointer_active(*view));
    result.set("brush_ring", view != nullptr && view_brush_ring_shown(*view));
    return result;
}

// Merges the current state into a command's own result. Keys the command already set keep their
// place but take the summary's value; the others are appended in the order of
// `merged_state_keys()`.
void AgentHost::respond_with_state(agentdrive::Response& response, JsonValue result) {
    JsonValue summary = state_summary();
    // A result that is not an object has no keys to merge into, so it is discarded and the whole
    // summary is sent instead.
    if (result.kind != agentdrive::JsonKind::Object) {
        response = agentdrive::Response::success(std::move(summary));
        return;
    }
    // Every changing command replies this way, a drag or stroke once per
    // request and a client's own moves once per move: the values are moved
    // rather than copied, and each key is looked for where the last one was
    // found, as the two orders mostly agree.
    const std::vector<std::string>& keys = merged_state_keys();
    // Marks the end of the command's own keys. Only that part is searched for duplicates, which is
    // enough because the keys appended later come from a list without repeats.
    const size_t own = result.keys.size();
    result.keys.reserve(own + keys.size());
    result.items.reserve(own + keys.size());
    size_t next = 0;
    for (const std::string& key : keys) {
        JsonValue* value = nullptr;
        // Starts where the last match ended and wraps around, trying each entry at most once.
        // After "tip_id" at index 10, "tip_count" is found at 13 on the third try; "brush_hash" at
        // 11 then needs a wrap past the end. An empty summary would skip the loop, so the modulo
        // never divides by zero.
        for (size_t step = 0; step < summary.keys.size() && !value; ++step) {
            const size_t at = (next + step) % summary.keys.size();
            if (summary.keys[at] == key) {
                // The pointer stays valid because the summary's vectors are not resized during the
                // merge; values are only moved out of them.
                value = &summary.items[at];
                next = at + 1;
            }
        }
        // Happens for every key but "revision" when no document is open.
        if (!value) continue;
        const auto same = std::find(result.keys.begin(), result.keys.begin() + own, key);
        if (same != result.keys.begin() + own) {
            // The summary wins over the value the command set itself, so the reply shows the state
            // as it is after the command.
            result.items[static_cast<size_t>(same - result.keys.begin())] = std::move(*value);
        } else {
            // Name and value must be pushed together, since an item is matched to its key by index
            // alone.
            result.keys.push_back(key);
            result.items.push_back(std::move(*value));
        }
    }
    response = agentdrive::Response::success(std::move(result));
}

// Builds the nested picture. Unlike `state_summary()` it does not step animations or text drags,
// so taking a dump does not move them on.
JsonValue AgentHost::dump() {
    JsonValue result = JsonValue::object();
    result.set("host", host_name());
    CDrawmereDoc* doc = active_document();
    if (!doc) {
        // Without a document the reply holds just the host name and revision 0; the "doc", "tool"
        // and "view" objects are absent, not empty.
        result.set("revision", 0);
        return result;
    }
    const CDrawmereView* view = active_view();
    // One scale serves both objects below, so multiplying the view's "zoom" by the tool's "dpi"
    // gives back the stored zoom.
    const double dpi = view_dpi_scale(view);
    result.set("revision", doc->document->revision);
    result.set("doc",
               doc_json(*doc, view,
                        {edit_command_enabled(ID_EDIT_UNDO), edit_command_enabled(ID_EDIT_REDO)}));
    result.set("tool", tool_json(*doc, view, dpi));
    result.set("view", view_json(*doc, view, dpi));
    return result;
}
