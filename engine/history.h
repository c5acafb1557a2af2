#pragma once

// The records of the undo journal. Included at the end of engine/document.h, whose
// document type the snapshot record copies members from; include either header.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/document.h"

namespace tarnwick {

// The kind of one journal entry, stored as one byte per entry; each kind has its own record
// store and cursor in the document.
enum class HistoryKind : uint8_t {
    stroke = 0,               // stroke_order, stroke_cursor, stroke_floor
    snapshot_edit = 1,        // snapshot_edits, snapshot_edit_cursor
    selection_transform = 2,  // selection_transforms, selection_transform_cursor
    shape_edit = 3,           // shape_edits, shape_edit_cursor
    text_edit = 4,            // text_edits, text_edit_cursor
};

// History entry of kind 2: moved strokes before and after a transform (same ids), both
// expressed in the world origin `origin`.
struct SelectionTransformEdit {
    std::vector<Stroke> strokes_before;
    std::vector<Stroke> strokes_after;
    Vec2 origin;
};

// A copy of the document members that a whole-document edit restores. Coordinates are
// expressed relative to `world_origin`.
struct DocumentSnapshot {
    int32_t next_stroke_id = 1;
    uint64_t revision = 0;
    int32_t mixer_mode = 0;
    std::vector<Stroke> strokes;
    std::vector<Layer> layers;
    std::vector<int32_t> layer_order;
    int32_t active_layer = 0;
    SelectionSet selection;
    bool clip_to_selection = true;
    std::vector<int32_t> stroke_order;
    uint64_t stroke_cursor = 0;
    uint64_t stroke_floor = 0;
    int32_t next_pin_id = 1;
    std::vector<ViewPin> pins;
    std::shared_ptr<const Document::PaperImage> paper_image;
    CanvasView stored_view;
    BrushSettings brush_style;
    StoredColor stored_color;
    PaperSettings paper;
    std::vector<SelectionTransformEdit> selection_transforms;
    uint64_t selection_transform_cursor = 0;
    Vec2 world_origin;
};

// History entry of kind 1: the document before and after an edit.
struct SnapshotEdit {
    // 1 "stroke edit", 2 "selection change", 3 "transform", 4 "layer change", else "edit".
    uint32_t sub_kind = 0;
    DocumentSnapshot before;
    DocumentSnapshot after;
    uint64_t byte_size = 0;  // size of the entry's data
};

// --- History preview ---

// What the next undo or redo would do, for the view to show before it applies the change.
struct HistoryPreview {
    bool valid = false;
    uint8_t kind = 0;         // the HistoryKind of the entry looked at
    std::string name;         // such as "brush stroke", "delete rectangle", "text change"
    bool has_bounds = false;  // `before` and `after` are meaningful
    WorldRect before;         // the affected area as it is now
    WorldRect after;          // the affected area once the entry is applied
    // commit_zoom of the stroke concerned, 0 when there is none; the view zooms no closer
    // than this when it moves to show the preview.
    double zoom = 0.0;
};

// Union of the bounds of the strokes that have spans; the empty rectangle min (1, 1),
// max (0, 0) when none has.
WorldRect union_stroke_bounds(const std::vector<Stroke>& strokes);

}  // namespace tarnwick
