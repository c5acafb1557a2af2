// Recorded pen strokes replayed through the document's live path as the view drives it (pen
// down, one extension per pointer move, pen up), for several brushes and stabilisers. The
// stroke kept after pen-up must be the stroke built in one go from the same samples, every
// extension must report the area of every span it changed, and the cell grid must end exactly
// as a rebuild leaves it. The recordings are in data/strokes: a looping curve, a zig-zag with
// sharp corners and uneven sample spacing, a pause with a long gap, and a tap.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <string>
#include <vector>

#include "document_test_support.h"
#include "engine/document.h"
#include "engine/tool_settings.h"

namespace tarnwick {
namespace {

using test::grid_equals_rebuild;
using test::load_recorded_stroke;
using test::same_span;
using test::same_stroke;

constexpr std::array<double, 3> kInk = {0.62, 0.18, 0.09};

const char* const kRecordings[] = {"curve.txt", "zigzag.txt", "pause.txt", "tap.txt"};

struct BrushCase {
    const char* name;
    int32_t preset;
    int32_t tip_id;  // a tip id makes the stroke keep one frame per span
    ToolKind tool;
};

const BrushCase kBrushes[] = {
    {"pencil", 0, 0, ToolKind::pen},           {"paintbrush with a tip", 1, 1, ToolKind::pen},
    {"build-up", 4, 0, ToolKind::pen},         {"calligraphy", 5, 0, ToolKind::pen},
    {"strand", 7, 0, ToolKind::pen},           {"fude (taper)", 8, 0, ToolKind::pen},
    {"broad eraser", 11, 0, ToolKind::eraser},
};

struct StabiliserCase {
    const char* name;
    StabiliserMode mode;
    double amount;
    double smoothing;
    bool sharp_corners;
};

const StabiliserCase kStabilisers[] = {
    {"no stabiliser, no smoothing", StabiliserMode::off, 0.0, 0.0, false},
    {"string", StabiliserMode::string, 0.4, 0.2, false},
    {"average", StabiliserMode::average, 0.3, 0.05, true},
    {"ema (the default)", StabiliserMode::ema, 0.1, 0.05, false},
    {"inertia, sharp corners", StabiliserMode::inertia, 0.6, 0.5, true},
};

// The document the stroke is drawn in: the editor's; one under the pigment mixer whose content
// lies far from coordinate 0, where the stored doubles keep few fractional bits; one where the
// recordings run past the edge of the world (origin + 1e12), or one with a selection that
// clips parts of them away: in both, some dabs give no span.
struct Setting {
    const char* name;
    int32_t mixer_mode;
    Vec2 offset;  // added to every recorded position
    std::vector<test::SelectionRectangle> selection;
};

const Setting kSettings[] = {
    {"editor document", 0, {0.0, 0.0}, {}},
    {"pigment mixer, far from 0", 1, {3.1e9 + 0.375, -2.2e9}, {}},
    {"across the edge of the world", 0, {1e12 - 150.0, 1e12 - 60.0}, {}},
    {"selection clips the stroke",
     0,
     {0.0, 0.0},
     {{{-1000.0, -1000.0, 150.0, 1000.0}, 0},
      {{-1000.0, 20.0, 1000.0, 40.0}, 2},
      {{-1000.0, 90.0, 1000.0, 110.0}, 2}}},
};

Document document_for(const Setting& setting) {
    Document document;
    document.mixer_mode = setting.mixer_mode;
    if (!setting.selection.empty()) {
        document.selection = test::selection_of_rectangles(setting.selection);
    }
    return document;
}

BrushSettings brush_for(const BrushCase& brush, const StabiliserCase& stabiliser) {
    ToolSettings tools;
    tools.tool = brush.tool;
    tools.preset = brush.preset;
    tools.tip_id = brush.tip_id;
    tools.size_px = 9;
    tools.stabiliser_mode = stabiliser.mode;
    tools.stabiliser = stabiliser.amount;
    tools.smoothing = stabiliser.smoothing;
    tools.sharp_corners = stabiliser.sharp_corners;
    tools.normalize();
    return tools.make_brush_settings(1.0, 1.0);
}

bool contains(const WorldRect& outer, const WorldRect& inner) {
    return outer.min_x <= inner.min_x && outer.min_y <= inner.min_y && outer.max_x >= inner.max_x &&
           outer.max_y >= inner.max_y;
}

// Success when `changed` covers the bounds of every span that differs between `before` and
// `after`, those that went away and those that appeared included. An empty `changed` is right
// only when no span differs.
testing::AssertionResult covers_changes(const WorldRect& changed,
                                        const std::vector<StrokeSpan>& before,
                                        const std::vector<StrokeSpan>& after) {
    for (size_t i = 0; i < std::max(before.size(), after.size()); ++i) {
        const bool in_before = i < before.size();
        const bool in_after = i < after.size();
        if (in_before && in_after && same_span(before[i], after[i])) continue;
        if (in_before && !contains(changed, before[i].bounds)) {
            return testing::AssertionFailure() << "old span " << i << " is outside the area";
        }
        if (in_after && !contains(changed, after[i].bounds)) {
            return testing::AssertionFailure() << "span " << i << " is outside the area";
        }
    }
    return testing::AssertionSuccess();
}

// The spans of the live stroke, or none once it has been removed.
std::vector<StrokeSpan> live_spans(const Document& document, int32_t id) {
    for (const Stroke& stroke : document.strokes) {
        if (stroke.id == id) return stroke.spans;
    }
    return {};
}

// Draws `samples` as the view does and checks every extension and the pen-up on the way.
void replay_live(Document& document, const std::vector<PointerSample>& samples,
                 const BrushSettings& brush) {
    const int32_t id = Document::begin_live_stroke(&document, samples.front(), kInk, brush, 0);
    ASSERT_EQ(id, 1);
    for (size_t n = 1; n < samples.size(); ++n) {
        SCOPED_TRACE(testing::Message() << "sample " << n);
        LiveStrokeState& live = document.live_stroke;
        ASSERT_TRUE(live.active && live.builder.initialised);
        const std::vector<StrokeSpan> before = live_spans(document, id);
        const uint64_t revision = document.revision;
        live.samples.push_back(samples[n]);
        live.builder.add_sample(samples[n]);
        const WorldRect changed = Document::extend_live_stroke(&document, live.builder.dabs,
                                                               live.builder.unchanged_prefix);
        const std::vector<StrokeSpan> after = live_spans(document, id);
        ASSERT_TRUE(covers_changes(changed, before, after));
        EXPECT_EQ(document.revision, revision + (is_empty(changed) ? 0 : 1));
    }
    const std::vector<StrokeSpan> before = live_spans(document, id);
    const WorldRect changed = Document::end_live_stroke(&document);
    EXPECT_FALSE(document.live_stroke.active);
    EXPECT_TRUE(covers_changes(changed, before, live_spans(document, id))) << "at pen-up";
}

TEST(RecordedStrokeReplay, LiveStrokeEqualsWholeBuildAndReportsEveryChange) {
    size_t setting_index = 0;
    for (const char* recording : kRecordings) {
        SCOPED_TRACE(recording);
        const std::vector<PointerSample> recorded =
            load_recorded_stroke(std::string(DRAWMERE_TEST_DATA_DIR) + "/strokes/" + recording);
        ASSERT_FALSE(recorded.empty());
        for (const BrushCase& brush_case : kBrushes) {
            for (const StabiliserCase& stabiliser : kStabilisers) {
                // Settings alternate rather than multiply the table.
                const Setting& setting = kSettings[setting_index++ % std::size(kSettings)];
                SCOPED_TRACE(testing::Message()
                             << brush_case.name << ", " << stabiliser.name << ", " << setting.name);
                std::vector<PointerSample> samples = recorded;
                for (PointerSample& s : samples) {
                    s.x += setting.offset.x;
                    s.y += setting.offset.y;
                }
                const BrushSettings brush = brush_for(brush_case, stabiliser);

                Document live_document = document_for(setting);
                replay_live(live_document, samples, brush);
                if (HasFatalFailure()) return;

                Document built_document = document_for(setting);
                const int32_t built_id =
                    Document::add_stroke(&built_document, samples, kInk, brush, 0);

                if (built_id == 0) {
                    // Nothing to draw (a strand brush that never moved): the live stroke is
                    // gone with its history entry.
                    EXPECT_TRUE(live_document.strokes.empty());
                    EXPECT_TRUE(live_document.stroke_order.empty());
                    EXPECT_TRUE(live_document.journal.empty());
                } else {
                    ASSERT_EQ(built_id, 1);
                    ASSERT_EQ(live_document.strokes.size(), 1u);
                    EXPECT_TRUE(same_stroke(live_document.strokes[0], built_document.strokes[0]));
                    EXPECT_EQ(live_document.journal, built_document.journal);
                }
                EXPECT_TRUE(grid_equals_rebuild(live_document));
                EXPECT_EQ(live_document.cell_grid.cells, built_document.cell_grid.cells);
                EXPECT_EQ(live_document.cell_grid.oversized, built_document.cell_grid.oversized);
            }
        }
    }
}

}  // namespace
}  // namespace tarnwick
