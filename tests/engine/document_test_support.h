#pragma once

// Helpers shared by the tests that drive a whole document across its modules: exact stroke
// comparison, the cell-grid check and the loader of recorded pointer samples.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <bit>
#include <charconv>
#include <cstddef>
#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

#include "engine/document.h"
#include "record_fields.h"

namespace tarnwick::test {

inline bool same_bits(double a, double b) {
    return std::bit_cast<std::uint64_t>(a) == std::bit_cast<std::uint64_t>(b);
}

inline bool same_bits(Vec2 a, Vec2 b) {
    return same_bits(a.x, b.x) && same_bits(a.y, b.y);
}

inline bool same_bits(const WorldRect& a, const WorldRect& b) {
    return same_bits(a.min_x, b.min_x) && same_bits(a.min_y, b.min_y) &&
           same_bits(a.max_x, b.max_x) && same_bits(a.max_y, b.max_y);
}

// A stroke through `points`, one round span of the given radius per pair of points, finalised as
// a caller of commit_stroke prepares it.
inline Stroke stroke_through(const Document& document, const std::vector<Vec2>& points,
                             double radius, const std::array<double, 3>& color = {0, 0, 0}) {
    Stroke stroke;
    for (std::size_t i = 0; i + 1 < points.size(); ++i) {
        StrokeSpan span;
        EXPECT_TRUE(Document::build_span(&document, points[i], points[i + 1], radius, radius, color,
                                         1.0, 1.0, 0.0, &span));
        stroke.spans.push_back(span);
    }
    document.finalize_stroke(stroke);
    return stroke;
}

// The comparisons below name every field of these records; a record that gains a field fails
// here until its comparison covers the field.
static_assert(field_count<Stroke>() == 35, "same_stroke must compare the new Stroke field");
static_assert(field_count<StrokeSpan>() == 9, "same_span must compare the new StrokeSpan field");
static_assert(field_count<StrokeChunk>() == 3, "same_stroke must compare the new chunk field");
static_assert(field_count<DabFrame>() == 6, "same_stroke must compare the new frame field");
static_assert(field_count<PigmentLatent>() == 7, "same_stroke must compare the new pigment field");

inline bool same_span(const StrokeSpan& a, const StrokeSpan& b) {
    return same_bits(a.p0, b.p0) && same_bits(a.p1, b.p1) && same_bits(a.r0, b.r0) &&
           same_bits(a.r1, b.r1) && same_bits(a.color[0], b.color[0]) &&
           same_bits(a.color[1], b.color[1]) && same_bits(a.color[2], b.color[2]) &&
           same_bits(a.opacity, b.opacity) && same_bits(a.hardness, b.hardness) &&
           same_bits(a.angle_deg, b.angle_deg) && same_bits(a.bounds, b.bounds);
}

// Which stroke fields a comparison covers.
enum class StrokeFields {
    everything,  // also the origin-move anchors
    drawn,       // what the stroke draws and how it is filed, not how it was last moved
};

// Success when the strokes agree bit for bit in the chosen fields; the message names the first
// field that differs.
inline ::testing::AssertionResult same_stroke(const Stroke& a, const Stroke& b,
                                              StrokeFields fields = StrokeFields::everything) {
    auto differ = [](const char* what) {
        return ::testing::AssertionFailure() << what << " differ";
    };
    if (a.id != b.id || a.layer_id != b.layer_id || a.shape_id != b.shape_id) return differ("ids");
    if (a.erase != b.erase || a.visible != b.visible || a.enabled != b.enabled ||
        a.oriented != b.oriented || !same_bits(a.aspect, b.aspect) || a.tip_id != b.tip_id ||
        a.stamped != b.stamped || a.render_mode != b.render_mode) {
        return differ("flags");
    }
    if (!same_bits(a.accumulation_cap, b.accumulation_cap) ||
        !same_bits(a.falloff_exponent, b.falloff_exponent) ||
        !same_bits(a.smoothing, b.smoothing) || !same_bits(a.spacing, b.spacing) ||
        !same_bits(a.flow, b.flow) || !same_bits(a.scatter, b.scatter) ||
        !same_bits(a.taper, b.taper) || a.taper_by_length != b.taper_by_length ||
        !same_bits(a.pressure_size, b.pressure_size) ||
        !same_bits(a.pressure_flow, b.pressure_flow) ||
        !same_bits(a.pressure_hardness, b.pressure_hardness) ||
        a.angle_from_tilt != b.angle_from_tilt || !same_bits(a.speed_fade, b.speed_fade) ||
        a.mixer != b.mixer || !same_bits(a.mixer_param1, b.mixer_param1) ||
        !same_bits(a.mixer_param2, b.mixer_param2) || !same_bits(a.commit_zoom, b.commit_zoom)) {
        return differ("brush fields");
    }
    if (!same_bits(a.bounds, b.bounds)) return differ("bounds");
    if (a.spans.size() != b.spans.size()) {
        return ::testing::AssertionFailure()
               << "span counts differ: " << a.spans.size() << " vs " << b.spans.size();
    }
    for (size_t i = 0; i < a.spans.size(); ++i) {
        if (!same_span(a.spans[i], b.spans[i])) {
            return ::testing::AssertionFailure()
                   << "span " << i << " differs: p0 (" << a.spans[i].p0.x << ", " << a.spans[i].p0.y
                   << ") vs (" << b.spans[i].p0.x << ", " << b.spans[i].p0.y << "), r0 "
                   << a.spans[i].r0 << " vs " << b.spans[i].r0;
        }
    }
    if (a.chunks.size() != b.chunks.size()) return differ("chunk counts");
    for (size_t i = 0; i < a.chunks.size(); ++i) {
        if (a.chunks[i].first != b.chunks[i].first || a.chunks[i].count != b.chunks[i].count ||
            !same_bits(a.chunks[i].bounds, b.chunks[i].bounds)) {
            return differ("chunks");
        }
    }
    if (a.frames.size() != b.frames.size()) return differ("frame counts");
    for (size_t i = 0; i < a.frames.size(); ++i) {
        const DabFrame& f = a.frames[i];
        const DabFrame& g = b.frames[i];
        if (!same_bits(f.center, g.center) || !same_bits(f.axis_u, g.axis_u) ||
            !same_bits(f.axis_v, g.axis_v) || !same_bits(f.inv_half_length, g.inv_half_length) ||
            !same_bits(f.inv_half_width, g.inv_half_width) ||
            !same_bits(f.half_width, g.half_width)) {
            return differ("frames");
        }
    }
    if (a.pigments.size() != b.pigments.size()) return differ("pigment counts");
    for (size_t i = 0; i < a.pigments.size(); ++i) {
        const PigmentLatent& p = a.pigments[i];
        const PigmentLatent& q = b.pigments[i];
        if (p.c0 != q.c0 || p.c1 != q.c1 || p.c2 != q.c2 || p.c3 != q.c3 || p.r != q.r ||
            p.g != q.g || p.b != q.b) {
            return differ("pigments");
        }
    }
    if (fields == StrokeFields::everything) {
        if (!same_bits(a.anchor_origin, b.anchor_origin) ||
            a.anchor_points.size() != b.anchor_points.size()) {
            return differ("anchors");
        }
        for (size_t i = 0; i < a.anchor_points.size(); ++i) {
            if (!same_bits(a.anchor_points[i], b.anchor_points[i])) return differ("anchors");
        }
    }
    return ::testing::AssertionSuccess();
}

// Success when the document's cell grid indexes the same strokes in the same cells as a full
// rebuild. Within a cell the order may differ: a stroke whose spans are regenerated is
// unregistered and registered again, which puts it at the end of its cells' lists. A stroke
// listed twice in a cell is a difference. The document keeps the grid it had, so a failure
// does not hide later ones.
inline ::testing::AssertionResult grid_equals_rebuild(Document& document) {
    const CellGrid kept = document.cell_grid;
    document.rebuild_cell_grid();
    CellGrid rebuilt = document.cell_grid;
    document.cell_grid = kept;
    if (rebuilt.oversized != kept.oversized) {
        return ::testing::AssertionFailure() << "oversized lists differ";
    }
    if (rebuilt.cells.size() != kept.cells.size()) {
        return ::testing::AssertionFailure()
               << kept.cells.size() << " cells vs " << rebuilt.cells.size() << " rebuilt";
    }
    for (auto& [key, list] : rebuilt.cells) {
        const auto cell = kept.cells.find(key);
        if (cell == kept.cells.end()) {
            return ::testing::AssertionFailure()
                   << "cell (" << key.x << ", " << key.y << ") missing";
        }
        std::vector<int32_t> held = cell->second;
        std::sort(held.begin(), held.end());
        std::sort(list.begin(), list.end());
        if (held != list) {
            return ::testing::AssertionFailure()
                   << "cell (" << key.x << ", " << key.y << ") holds other strokes";
        }
    }
    return ::testing::AssertionSuccess();
}

// A selection of axis-aligned rectangles {min_x, min_y, max_x, max_y} in the default group,
// evaluated in order: `mode` 0 adds, 2 subtracts. Painting is clipped to it.
struct SelectionRectangle {
    WorldRect rect;
    int32_t mode = 0;
};

inline SelectionSet selection_of_rectangles(const std::vector<SelectionRectangle>& rectangles) {
    SelectionSet set;
    for (const SelectionRectangle& r : rectangles) {
        SelectionShape shape;
        shape.id = set.next_shape_id++;
        shape.group_id = set.current_group_id;
        shape.mode = r.mode;
        shape.points = {{r.rect.min_x, r.rect.min_y},
                        {r.rect.max_x, r.rect.min_y},
                        {r.rect.max_x, r.rect.max_y},
                        {r.rect.min_x, r.rect.max_y}};
        shape.bounds = polygon_bounds(shape.points, 0.0);
        set.order.push_back(static_cast<int32_t>(set.shapes.size()));
        set.shapes.push_back(shape);
    }
    set.order_cursor = set.order.size();
    return set;
}

// Reads a recorded stroke: one sample per line, "x y time pressure tilt_x tilt_y"; lines
// starting with '#' are comments. Numbers are parsed in the "C" locale. A malformed line fails
// the calling test and ends the list there.
inline std::vector<PointerSample> load_recorded_stroke(const std::string& path) {
    std::ifstream file(path);
    EXPECT_TRUE(file.is_open()) << "cannot open " << path;
    std::vector<PointerSample> samples;
    std::string line;
    int line_number = 0;
    while (std::getline(file, line)) {
        ++line_number;
        if (line.empty() || line[0] == '#') continue;
        double values[6] = {};
        const char* at = line.data();
        const char* const end = line.data() + line.size();
        for (double& value : values) {
            while (at < end && *at == ' ') ++at;
            const std::from_chars_result parsed = std::from_chars(at, end, value);
            if (parsed.ec != std::errc()) {
                ADD_FAILURE() << path << ":" << line_number << ": malformed sample";
                return samples;
            }
            at = parsed.ptr;
        }
        samples.push_back({values[0], values[1], values[2], values[3], values[4], values[5]});
    }
    return samples;
}

}  // namespace tarnwick::test
