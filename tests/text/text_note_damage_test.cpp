// The damage a controller reports must cover every pixel its change touched: patching only the
// damaged rectangle into the previous frame has to give the frame a full render of the new
// state gives.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <iostream>
#include <string>
#include <vector>

#include "render/frame_cache.h"
#include "render/render_options.h"
#include "tests/text/text_tool_fixture.h"
#include "text/text_note_controller.h"
#include "text/text_rasterizer.h"

namespace tarnwick::text {
namespace {

using text_test::TextTool;

// A frame of the tool's window drawn by the frame cache with the notes as its fast-render
// layer, and the patch step the editor's view runs when the controller asks for a redraw.
struct Frames {
    // Both lambdas capture this, so a Frames must stay at one address and the controller must not
    // ask for a redraw once it is gone. Damage added before a Frames exists is not patched into
    // its frame, which lets a test set up its notes first.
    explicit Frames(TextTool& tool_ref) : tool(tool_ref) {
        options.channel_order = 1;
        options.pixel_footprint = 1.0;
        options.threads = 1;
        cache.fast_render = [this](const CanvasView& view, int32_t w, int32_t h, uint8_t* pixels,
                                   uint64_t stride, const FastRenderRect& rect,
                                   const FastRenderFrame&) {
            TextRenderOptions text_options;
            TextRenderStats stats;
            render_text_notes(tool.engine, stats, view, tool.document.world_origin, w, h, pixels,
                              stride, rect, text_options);
        };
        // A request with changed false draws nothing here and leaves damage_valid and the box as
        // they are for a later request.
        tool.controller->callbacks.request_redraw = [this](bool changed) {
            if (changed) patch();
        };
    }

    // Takes the pixels by value and hands them back. An empty vector grows to a zeroed buffer of
    // the window's size, while a finished frame keeps its content outside rect. The stride is that
    // of the whole window because rect is a part of this buffer, not a buffer of its own.
    std::vector<uint8_t> render(const FastRenderRect& rect, std::vector<uint8_t> pixels) {
        pixels.resize(static_cast<size_t>(tool.width) * tool.height * 4);
        EXPECT_TRUE(cache.render_rect(&tool.document, sanitize_canvas_view(tool.view), tool.width,
                                      tool.height, rect, pixels.data(), pixels.size(),
                                      static_cast<uint64_t>(tool.width) * 4, paper, options,
                                      nullptr));
        return pixels;
    }
    std::vector<uint8_t> full() { return render({0, 0, tool.width, tool.height}, {}); }

    // The damage grown to whole pixels and 4 more, clipped to the window, re-rendered into the
    // frame.
    void patch() {
        TextNoteController& c = *tool.controller;
        if (!c.damage_valid) return;
        // Only the flag is cleared; the box's numbers are still read below. A later request
        // without new damage then returns at the check above.
        c.damage_valid = 0;
        if (shrink) c.damage.max_y = (c.damage.min_y + c.damage.max_y) / 2;
        // Rounding outwards keeps edge pixels that the box covers only in part: min_x 10.3 gives
        // 10 - 4 = 6 and max_x 20.2 gives 21 + 4 = 25, so columns 6 to 24 are redrawn.
        const double x0 = std::max(std::floor(c.damage.min_x) - 4, 0.0);
        const double y0 = std::max(std::floor(c.damage.min_y) - 4, 0.0);
        const double x1 = std::min(std::ceil(c.damage.max_x) + 4, double(tool.width));
        const double y1 = std::min(std::ceil(c.damage.max_y) + 4, double(tool.height));
        // A box beyond the window ends up with crossed ends, such as x0 500 and x1 480, and draws
        // nothing. The test is negated so that a NaN bound, which fails every comparison, also
        // stops here before the casts to int32_t.
        if (!(x1 > x0 && y1 > y0)) return;
        const FastRenderRect rect{int32_t(x0), int32_t(y0), int32_t(x1 - x0), int32_t(y1 - y0)};
        // The next patch builds on the result of this one, so a change that redraws several times
        // needs correct damage at each step. Moving the buffer through render avoids copying the
        // window.
        frame = render(rect, std::move(frame));
        const uint64_t area = uint64_t(rect.width) * uint64_t(rect.height);
        patched_area += area;
        largest_patch = std::max(largest_patch, area);
    }

    TextTool& tool;
    FrameCache cache;
    PaperSettings paper;
    RenderOptions options;
    std::vector<uint8_t> frame;
    // Summed over the patches, with overlaps counted again. Above zero it proves that the change
    // asked for a redraw that drew something.
    uint64_t patched_area = 0;
    // Kept below the window's area by the test, because one patch of the whole window would match
    // the full render however wrong the box was.
    uint64_t largest_patch = 0;
    bool shrink = false;  // patch only the top half of the damage, as a faulty box would
};

struct Difference {
    uint64_t bytes = 0;  // bytes that differ at all
    int largest = 0;     // the largest difference of one byte
};

// Both frames must have the same size: the loop runs to the end of a and reads b at the same
// index.
Difference compare(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
    Difference d;
    for (size_t i = 0; i < a.size(); ++i) {
        const int delta = std::abs(int(a[i]) - int(b[i]));
        if (delta != 0) ++d.bytes;
        d.largest = std::max(d.largest, delta);
    }
    return d;
}

TEST(TextNoteDamage, PatchingTheDamageGivesTheFullRender) {
    struct Case {
        const char* name;
        std::function<void(TextTool&, uint64_t)> change;
        // Runs before the frame the change starts from is drawn.
        std::function<void(TextTool&, uint64_t)> prepare = nullptr;
    };
    // The point is local to the note and goes through client_of, so it meets the same spot of the
    // text whatever the view's zoom and position are.
    const auto edit = [](TextTool& tool, uint64_t id) {
        tool.controller->begin_edit(id, tool.client_of(id, {2, 30}), false, false);
    };
    const Case cases[] = {
        {"typing a character",
         [&](TextTool& tool, uint64_t id) {
             edit(tool, id);
             tool.controller->on_char(u'W');
         }},
        {"typing a line break",
         [&](TextTool& tool, uint64_t id) {
             edit(tool, id);
             tool.controller->on_char(u'\r');
         }},
        {"typing that rewraps the paragraph",
         [&](TextTool& tool, uint64_t id) {
             edit(tool, id);
             for (const char16_t unit : std::u16string(u"wide words ")) {
                 tool.controller->on_char(unit);
             }
         }},
        {"a colour change of the selected note",
         [](TextTool& tool, uint64_t id) {
             tool.controller->select_note(id);
             tool.controller->set_note_color(0xFFC02020u, true);
         }},
        {"a colour change while editing",
         [&](TextTool& tool, uint64_t id) {
             edit(tool, id);
             tool.controller->set_note_color(0xFF20A020u, false);
         }},
        {"a size step up",
         [](TextTool& tool, uint64_t id) {
             tool.controller->select_note(id);
             tool.controller->step_note_size(3, true);
         }},
        {"a size step down while editing",
         [&](TextTool& tool, uint64_t id) {
             edit(tool, id);
             tool.controller->step_note_size(-4, true);
         }},
        {"a move through the session's geometry edit",
         [&](TextTool& tool, uint64_t id) {
             edit(tool, id);
             TextNoteController& c = *tool.controller;
             c.session->begin_geometry_edit();
             NoteEntry moved = c.session->working;
             moved.anchor.x += 37.5;
             moved.anchor.y -= 21.25;
             // Damage is added on both sides of the preview because the preview replaces the
             // working note: the first box erases the old place, the second draws the new one.
             c.add_damage(c.session->working);
             c.session->preview_geometry(moved, moved.layout->wrap_width);
             c.add_damage(c.session->working);
             c.refresh(true);
             c.session->end_geometry_edit(false);
         }},
        {"cancelling an edit that rewrapped the note",
         [](TextTool& tool, uint64_t) { tool.controller->end_edit(true); },
         [&](TextTool& tool, uint64_t id) {
             // The rewrap to 120 happens before the first frame is drawn, so the case measures the
             // damage of the cancel alone, which has to cover the narrow layout and the restored
             // one.
             edit(tool, id);
             TextNoteController& c = *tool.controller;
             c.session->begin_geometry_edit();
             c.session->preview_geometry(c.session->working, 120);
             c.session->end_geometry_edit(false);
         }},
        {"cancelling an edit that typed and recoloured",
         [](TextTool& tool, uint64_t) { tool.controller->end_edit(true); },
         [&](TextTool& tool, uint64_t id) {
             edit(tool, id);
             tool.controller->on_char(u'Q');
             tool.controller->set_note_color(0xFF2020C0u, false);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TextTool tool;
        tool.width = 480;
        tool.height = 320;
        tool.view = {40, 30, 1.3, 12};
        const uint64_t id = tool.store_note(
            U"Damage oracle\nsecond paragraph of some length that "
            U"wraps\nthird",
            {-60, -10}, 16, 0xFF24384Au, true, 260);
        // A second note near the first: where a patch reaches it, the patch must draw it again too
        // and not just the note that changed.
        tool.store_note(U"A neighbour below", {-40, 90}, 14, 0xFF806040u);
        if (c.prepare) c.prepare(tool, id);
        // Damage left from storing and preparing is already in the first frame; kept, it could
        // widen the patch and hide a box that is too small.
        tool.controller->damage_valid = 0;
        Frames frames(tool);
        const std::vector<uint8_t> before = frames.full();
        frames.frame = before;
        c.change(tool, id);
        const std::vector<uint8_t> after = frames.full();
        // Without a visible change an empty patch would pass, so the case has to alter at least
        // one byte.
        ASSERT_GT(compare(before, after).bytes, 0u) << "the change shows";
        ASSERT_GT(frames.patched_area, 0u);
        EXPECT_LT(frames.largest_patch, uint64_t(tool.width) * tool.height);
        const Difference d = compare(frames.frame, after);
        std::cout << "[ damage ] " << c.name << ": " << d.bytes << " bytes differ by at most "
                  << d.largest << ", patched " << frames.patched_area << " px\n";
        // A byte may be off by one level, however many bytes are, which leaves room for rounding
        // between a partial and a full render but not for stale text.
        EXPECT_LE(d.largest, 1);
    }
}

// Checks the oracle itself: the recolour touches the whole text, so halving the damage leaves old
// colour in the lower part, beyond the 4 extra pixels, and the comparison must see it.
TEST(TextNoteDamage, TheComparisonCatchesADamageBoxThatIsTooSmall) {
    TextTool tool;
    const uint64_t id = tool.store_note(U"Half of this note", {-200, -100}, 40);
    tool.controller->select_note(id);
    Frames frames(tool);
    frames.shrink = true;
    frames.frame = frames.full();
    tool.controller->set_note_color(0xFFC02020u, true);
    EXPECT_GT(compare(frames.frame, frames.full()).largest, 1);
}

TEST(TextNoteDamage, TypingDamagesOnlyTheChangedLines) {
    TextTool tool;
    std::u32string text;
    // Twenty short lines, from "line a" to "line t". One more character does not wrap such a line,
    // so the lines below it keep their places.
    for (int i = 0; i < 20; ++i) text += U"line " + std::u32string(1, U'a' + i) + U"\n";
    const uint64_t id = tool.store_note(text, {-200, -280}, 18);
    tool.controller->begin_edit(id, tool.client_of(id, {2, 30}), false, false);
    // Drops the damage of starting the edit, which would otherwise be counted with that of the
    // typed character.
    tool.controller->damage_valid = 0;
    tool.controller->on_char(u'x');
    ASSERT_TRUE(tool.controller->damage_valid);
    const ClientBox whole = tool.controller->note_client_box(*tool.engine.find_note(id));
    const ClientBox& damage = tool.controller->damage;
    // The typed line and the box before the change (set by on_char as the last box) are
    // damaged, not the whole note: the band replaces the note's height.
    EXPECT_LT(damage.max_y - damage.min_y, (whole.max_y - whole.min_y) / 4);
}

}  // namespace
}  // namespace tarnwick::text
