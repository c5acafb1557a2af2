// The automation host over the real drawing document and view, on Qt's
// offscreen platform: the state summary and dump, the merge into replies,
// render, new, the command catalogue and PNG writing.

#include "app/shell/drawmere_app.h"
#include "app/shell/main_frame.h"
#include "app/view/document_text_view.h"
#include "app/view/drawmere_doc.h"
#include "app/view/drawmere_view.h"
#include "automation/agent_core.h"
#include "automation/json_value.h"
#include "automation/md5.h"
#include "automation_host/agent_host.h"
#include "tests/app/shell/shell_test_support.h"
#include "tests/app/view/drawmere_doc_test_support.h"
#include "tests/automation_host/host_fixture.h"

#include <QApplication>
#include <QImage>
#include <QSettings>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <limits>
#include <memory>
#include <regex>
#include <string>

namespace {

using agentdrive::JsonValue;
using drawmere_doc_testing::add_test_stroke;

using host_testing::drawing_parts;
using host_testing::keys_of;
using host_testing::parse;

// The tests share the fixture's core and temporary folder, so a relative file name in a render
// request ends up under folder.
class HostStateTest : public host_testing::HostFixture {};

// Comparing the whole text pins the order of the keys and the form of the numbers as well as the
// values. A key added to the summary or the dump has to be added here too.
TEST_F(HostStateTest, SummaryAndDumpOfANewDrawing) {
    EXPECT_EQ(host.state_summary().dump(),
              R"({"revision":0,"strokes":0,"spans":0,"undo_depth":0,"can_undo":false,)"
              R"("can_redo":false,"live_stroke":false,"modified":false,"tool":"pen",)"
              R"("preset":"pen","tip_id":0,"brush_hash":"","brush_count":0,"tip_count":0,)"
              R"("size_px":6,"opacity":1,"hardness":1,"dpi":1,"size_notches":0,"zoom":1,)"
              R"("pixel_metres":264583333.3333333,"pixel_scale":"the distance to the Moon",)"
              R"("center_x":0,"center_y":0,"origin_x":0,"origin_y":0,"text_notes":0,)"
              R"("text_editing":false,)"
              R"("animating":false,"refining":false,"refine_tiles_left":0,"undo_pending":false,)"
              R"("undo_label":"","pointer_active":false,"brush_ring":false})");
    // The size of the view depends on how the window was fitted to the screen, so it is spliced
    // into the expected text instead of being written out.
    const CDrawmereView* view = host.active_view();
    EXPECT_EQ(host.dump().dump(),
              R"({"host":"drawmere","revision":0,"doc":{"strokes":0,"stroke_storage":0,)"
              R"("spans":0,"commands":0,"undo_depth":0,"can_undo":false,"can_redo":false,)"
              R"("layers":1,"live_stroke":false,"modified":false,"text_notes":0,)"
              R"("text_editing":false,"text":[],"path":"","bounds":{"empty":true}},)"
              R"("tool":{"tool":"pen","preset":"pen","size_px":6,"opacity":1,"hardness":1,)"
              R"("smoothing":0.05,"stabiliser":0.1,"stabiliser_mode":"ema",)"
              R"("sharp_corners":false,"tip_id":0,"brush_hash":"","tips":[],"brushes":[],)"
              R"("dpi":1,"color":[0.07,0.07,0.07],"size_notches":0},)"
              R"("view":{"center_x":0,"center_y":0,"origin_x":0,"origin_y":0,"zoom":1,)"
              R"("rotation_deg":0,"animating":false,"refining":false,"refine_tiles_left":0,)"
              R"("refine_tiles_total":0,"width":)" +
                  std::to_string(view->width()) + R"(,"height":)" + std::to_string(view->height()) +
                  R"(,"pointer_active":false}})");
    // The command gives the dump unchanged, without the build stamp.
    EXPECT_EQ(result("dump").dump(), host.dump().dump());
    const JsonValue build = result("buildinfo");
    // Checked with ASSERT because the next statement follows the pointer that find gives for this
    // key.
    ASSERT_EQ(keys_of(build), std::vector<std::string>{"build"});
    // The form of __DATE__ " " __TIME__: the day padded with a blank to two characters.
    EXPECT_TRUE(std::regex_match(
        build.find("build")->text,
        std::regex("[A-Z][a-z]{2} [ 123][0-9] [0-9]{4} [0-9]{2}:[0-9]{2}:[0-9]{2}")))
        << build.find("build")->text;
}

TEST_F(HostStateTest, SummaryAndDumpFollowTheDrawing) {
    // Two strokes and one undo leave 1 stroke in the drawing but 2 in storage and 2 commands,
    // which is what lets the later checks tell these counts apart.
    ASSERT_GT(add_test_stroke(doc->document.get(), 10.0), 0);
    ASSERT_GT(add_test_stroke(doc->document.get(), 40.0), 0);
    ASSERT_TRUE(doc->document->undo());
    tarnwick::TextNote note;
    note.id = 7;
    // Five characters but six bytes in UTF-8, so the expected count of 5 shows that code points
    // are counted.
    note.text = U"h\u00e9llo";
    note.anchor = {10.0, 20.0};
    // The dump gives the anchor relative to its origin: 10 - 4 = 6 and 20 - 5 = 15.
    note.anchor_origin = {4.0, 5.0};
    // The colour bytes 0x24, 0x38 and 0x4A are 36, 56 and 74; the dump gives each divided by 255
    // and leaves out the alpha.
    note.argb = 0xFF24384Au;
    doc->document->text_notes.push_back(note);
    DocumentTipItem tip;
    tip.tip_id = 3;
    tip.name = "disc";
    tip.width = 16;
    tip.height = 8;
    doc->tips.push_back(tip);
    // The same item is changed and added again, so the second tip keeps the name and size of the
    // first. Only the second has a threshold set, and only its entry in the dump has that key.
    tip.tip_id = 4;
    tip.threshold = 0.5;
    doc->tips.push_back(tip);
    doc->tool_settings.tool = ToolKind::rect;
    // The list is emptied first so that the two brushes added here get the indexes 0 and 1.
    doc->brush_library.entries.clear();
    tarnwick::BrushLibraryEntry brush;
    brush.file_name = "ink.dmfactory";
    brush.display_name = "Ink";
    // The dump writes the two words one after the other, 16 hexadecimal digits each, with the
    // leading zero of the first kept.
    brush.content_hash = {0x0123456789abcdefull, 0xfedcba9876543210ull};
    brush.kind = tarnwick::BrushKind::factory;
    brush.tip_width = 32;
    brush.tip_height = 16;
    // The samples decide has_face in the dump: this brush has some and reports true, while the
    // second has them cleared and reports false.
    brush.thumbnail_samples = {1, 2, 3};
    doc->brush_library.entries.push_back(brush);
    brush.file_name = "mine.dmbrush";
    brush.display_name = "Mine";
    brush.kind = tarnwick::BrushKind::user;
    brush.has_source = true;
    brush.thumbnail_samples.clear();
    // The user brush is added last but placed first, so the expected index 0 for "Mine" shows that
    // the dump follows the order of the library and not the order of adding.
    doc->brush_library.entries.insert(doc->brush_library.entries.begin(), brush);

    const JsonValue summary = host.state_summary();
    EXPECT_EQ(summary.find("strokes")->integer, 1);
    EXPECT_EQ(summary.find("undo_depth")->integer, 1);
    EXPECT_TRUE(summary.find("can_undo")->boolean) << "the first stroke's entry";
    EXPECT_TRUE(summary.find("can_redo")->boolean) << "the undone entry";
    EXPECT_TRUE(summary.find("modified")->boolean);
    EXPECT_EQ(summary.find("tool")->text, "rect");
    // A new drawing with the pen reports 6 here; choosing the rect tool changes which setting the
    // key stands for.
    EXPECT_EQ(summary.find("size_px")->number, 4.0) << "the line width of the shape tools";
    EXPECT_EQ(summary.find("tip_count")->integer, 2);
    EXPECT_EQ(summary.find("text_notes")->integer, 1);
    EXPECT_EQ(summary.find("brush_count")->integer, 2);

    const JsonValue dump = host.dump();
    const JsonValue& state = *dump.find("doc");
    EXPECT_EQ(state.find("strokes")->integer, 1);
    EXPECT_EQ(state.find("commands")->integer - state.find("strokes")->integer, 1)
        << "one undone entry a redo brings back";
    EXPECT_EQ(state.find("stroke_storage")->integer, 2);
    // The fractions go through the same number formatter as the dump, so the test does not depend
    // on how 36 / 255 is rounded when written out.
    EXPECT_EQ(state.find("text")->dump(),
              R"([{"id":7,"characters":5,"font_size":18,"wrap_width":540,"anchor_x":6,)"
              R"("anchor_y":15,"color_r":)" +
                  agentdrive::format_json_number(36 / 255.0) + R"(,"color_g":)" +
                  agentdrive::format_json_number(56 / 255.0) + R"(,"color_b":)" +
                  agentdrive::format_json_number(74 / 255.0) + "}]");
    const JsonValue& bounds = *state.find("bounds");
    // An empty drawing gives the key "empty" alone; the four limits appear only once there is
    // something to measure.
    EXPECT_EQ(keys_of(bounds),
              (std::vector<std::string>{"empty", "min_x", "min_y", "max_x", "max_y"}));
    EXPECT_FALSE(bounds.find("empty")->boolean);
    EXPECT_EQ(dump.find("tool")->find("tips")->dump(),
              R"([{"id":3,"name":"disc","width":16,"height":8},)"
              R"({"id":4,"name":"disc","width":16,"height":8,"threshold":0.5}])");
    EXPECT_EQ(dump.find("tool")->find("brushes")->dump(),
              R"([{"index":0,"name":"Mine","file":"mine.dmbrush",)"
              R"("hash":"0123456789abcdeffedcba9876543210","tier":"custom","editable":true,)"
              R"("has_face":false,"width":32,"height":16},)"
              R"({"index":1,"name":"Ink","file":"ink.dmfactory",)"
              R"("hash":"0123456789abcdeffedcba9876543210","tier":"factory","editable":false,)"
              R"("has_face":true,"width":32,"height":16}])");
}

TEST_F(HostStateTest, ZoomsThatCannotMeasureAPixelCountAsOne) {
    // The expected values are those of zoom 1 in a new drawing. The NaN needs care because it is
    // neither above nor below zero.
    for (double zoom : {0.0, std::nan(""), -2.0, std::numeric_limits<double>::infinity()}) {
        doc->view.zoom = zoom;
        const JsonValue summary = host.state_summary();
        EXPECT_EQ(summary.find("pixel_metres")->number, 264583333.3333333) << zoom;
        EXPECT_EQ(summary.find("pixel_scale")->text, "the distance to the Moon") << zoom;
    }
    // The scale runs against the zoom: a large zoom makes a pixel cover a tiny object, and a small
    // zoom a vast one.
    doc->view.zoom = 1e12;
    EXPECT_EQ(host.state_summary().find("pixel_scale")->text, "a grain of sand");
    doc->view.zoom = 1e-12;
    EXPECT_EQ(host.state_summary().find("pixel_scale")->text, "the distance to Aldebaran");
    // Near the smallest double the metres would overflow: still the largest object.
    doc->view.zoom = 5e-324;
    EXPECT_EQ(host.state_summary().find("pixel_scale")->text, "the distance to Aldebaran");
    // An ordinary zoom is reported as it is, and the bad values before it leave nothing behind.
    doc->view.zoom = 2.0;
    EXPECT_EQ(host.state_summary().find("zoom")->number, 2.0);
}

TEST_F(HostStateTest, StateIsMergedAfterTheHandlersOwnKeys) {
    agentdrive::Response response;
    // One key is unknown to the state and one clashes with it, which covers both cases of the
    // merge.
    JsonValue own = JsonValue::object();
    own.set("did", true);
    own.set("tool", "mine");
    host.respond_with_state(response, own);
    ASSERT_TRUE(response.ok);
    const std::vector<std::string> keys = keys_of(response.result);
    ASSERT_EQ(keys.size(), 35u) << "did and the 34 state keys";
    EXPECT_EQ(keys[0], "did");
    EXPECT_EQ(keys[1], "tool") << "a state key the handler set keeps its place";
    EXPECT_EQ(response.result.find("tool")->text, "pen") << "and takes the state's value";
    // The first two keys were checked above, so the rest must be the state keys in their own
    // order, with "tool" left out because it already has its place.
    std::vector<std::string> rest(keys.begin() + 2, keys.end());
    std::vector<std::string> expected;
    for (const std::string& key : merged_state_keys())
        if (key != "tool") expected.push_back(key);
    EXPECT_EQ(rest, expected);
    // The summary has 35 keys and a merged reply takes 34 of them; dpi is the one left out.
    EXPECT_EQ(response.result.find("dpi"), nullptr);

    // A result that is not an object gives the whole summary, dpi included.
    host.respond_with_state(response, JsonValue());
    EXPECT_EQ(response.result.dump(), host.state_summary().dump());
    host.respond_with_state(response, JsonValue(5));
    // The 35 here is the full summary with dpi, not the "did" and 34 keys that gave the same count
    // above.
    EXPECT_EQ(response.result.size(), 35u);
}

TEST_F(HostStateTest, NewReplacesAModifiedDrawingWithoutAsking) {
    // The stroke makes the drawing modified, which is the case where closing it would normally
    // bring up a question.
    ASSERT_GT(add_test_stroke(doc->document.get(), 10.0), 0);
    ASSERT_TRUE(doc->IsModified());
    // The generation is read before the request because the same document object is emptied and
    // used again; the pointer alone would not show that anything was replaced.
    const uint64_t generation = doc->generation;
    const size_t boxes = presenter.boxes.size();
    const JsonValue state = result("new");
    EXPECT_EQ(presenter.boxes.size(), boxes) << "no save prompt";
    EXPECT_EQ(doc->generation, generation + 1);
    EXPECT_EQ(state.find("strokes")->integer, 0);
    EXPECT_FALSE(state.find("modified")->boolean);
    // The command adds no key of its own, so its reply has exactly the merged state keys.
    EXPECT_EQ(keys_of(state), merged_state_keys());
}

// A pan leaves the frame for refinement: render finishes it at once, and
// the pump takes one refine step (timers fire only when the queue is empty).
TEST_F(HostStateTest, RenderCompletesRefinementAndThePumpStepsIt) {
    // The strokes are placed at -80, -60 and so on up to 60.
    for (int i = 0; i < 8; ++i) ASSERT_GT(add_test_stroke(doc->document.get(), -80.0 + 20 * i), 0);
    CDrawmereView* view = host.active_view();
    // grab() paints the view as the screen would.
    view->grab();
    // The first grab gives the cache a frame to start from. Moving the centre and painting again
    // lets the view reuse that frame, which is what leaves refinement to do.
    doc->view.center_x += 40.0;
    view->grab();
    // These are preconditions: if the pan had caused a full redraw, the checks after render would
    // pass with nothing having been refined.
    ASSERT_TRUE(view->statistics.reprojected);
    ASSERT_TRUE(view->frame_cache.needs_refine);
    ASSERT_TRUE(view->refine_armed);
    const JsonValue before = host.state_summary();
    EXPECT_TRUE(before.find("refining")->boolean);

    const JsonValue rendered = result("render refined.png");
    EXPECT_FALSE(rendered.find("refining")->boolean);
    EXPECT_EQ(rendered.find("refine_tiles_left")->integer, 0);
    EXPECT_GT(rendered.find("refine_tiles")->integer, 0);
    // Both the flag and the timer must be gone, since either could start another step after the
    // frame is complete.
    EXPECT_FALSE(view->refine_armed);
    EXPECT_FALSE(view->window_timers().is_active(timer_refine));

    // Panning back and painting once more leaves a second unfinished frame, this time for the
    // pump.
    doc->view.center_x -= 40.0;
    view->grab();
    ASSERT_TRUE(view->frame_cache.needs_refine);
    // The capture keeps what the pump prints out of the test's own output.
    testing::internal::CaptureStdout();
    host.pump(0);
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(view->refine_pass_ticks, 1u) << "one step of a new pass";
    // Without an armed refine the pump takes no step (the refine timer, which
    // a slow machine lets expire inside the pump's event processing, stopped).
    view->refine_armed = false;
    view->window_timers().stop(timer_refine);
    // The frame is marked as unfinished while the flag stays off, so a cursor that stands still
    // shows that the pump goes by the flag.
    view->frame_cache.needs_refine = true;
    const uint64_t cursor = view->frame_cache.refine_cursor;
    host.pump(0);
    EXPECT_EQ(view->frame_cache.refine_cursor, cursor);
}

// The frame rendered at the view's size, and what render makes of it.
TEST_F(HostStateTest, RenderWritesTheFrameAndKeepsItsPixels) {
    ASSERT_GT(add_test_stroke(doc->document.get(), 0.0), 0);
    const JsonValue whole = result("render whole.png");
    const int64_t width = whole.find("frame_width")->integer;
    const int64_t height = whole.find("frame_height")->integer;
    // The later crop starts at 10, 20 and ends at 40, 60. A frame of more than 200 pixels each way
    // holds it without clipping.
    ASSERT_GT(width, 200);
    ASSERT_GT(height, 200);
    EXPECT_EQ(whole.find("width")->integer, width);
    EXPECT_EQ(whole.find("height")->integer, height);
    EXPECT_EQ(whole.find("renderer")->text, "scatter");
    EXPECT_EQ(whole.find("format")->text, "bgra8");
    const std::vector<std::string> keys = keys_of(whole);
    ASSERT_EQ(keys.size(), 10u + 34u);
    // The ten keys of the command come first and the 34 state keys after them, as in every merged
    // reply.
    EXPECT_EQ(
        std::vector<std::string>(keys.begin(), keys.begin() + 10),
        (std::vector<std::string>{"png", "hash", "width", "height", "frame_width", "frame_height",
                                  "renderer", "format", "refine_us", "refine_tiles"}));
    EXPECT_EQ(whole.find("png")->text, folder.filePath("whole.png").toStdString());
    EXPECT_FALSE(host.active_view()->refine_armed) << "the render leaves nothing to refine";

    // The file and the kept pixels are the frame with an opaque alpha; the
    // hash also covers the frame's alpha (stroke alpha), so it is compared
    // with hashes only.
    const agentdrive::RenderRecord& kept = core->renders.at("whole.png");
    // The name in the maps is the one given in the request, while the file itself is found under
    // the output folder.
    QImage file(folder.filePath("whole.png"));
    ASSERT_EQ(file.width(), width);
    ASSERT_EQ(file.height(), height);
    EXPECT_FALSE(file.hasAlphaChannel());
    // The file has no alpha, so the conversion fills in 255. That makes each row comparable byte
    // for byte with the kept pixels, four bytes to a pixel in the order red, green, blue, alpha.
    file = file.convertToFormat(QImage::Format_RGBA8888);
    bool same = true;
    bool opaque = true;
    // The loop ends at the first row that differs, so a mismatch is reported once and not for each
    // pixel.
    for (int y = 0; y < height && same; ++y) {
        const uint8_t* row = file.constScanLine(y);
        const uint8_t* kept_row = kept.pixels.data() + y * width * 4;
        same = std::equal(row, row + width * 4, kept_row);
        for (int x = 0; x < width; ++x) opaque = opaque && kept_row[x * 4 + 3] == 0xFF;
    }
    EXPECT_TRUE(same) << "the PNG holds the kept pixels";
    EXPECT_TRUE(opaque);
    // This refers to the view's own buffer and is not a copy, so the crop hash further down is
    // computed over whatever the buffer holds after the later renders.
    const std::vector<uint8_t>& frame = host.active_view()->frame_cache.front;
    // The hash is taken over the frame and not over the kept pixels, whose alpha has been made
    // opaque. The last argument is 0 for the whole frame; the crop below passes the length of a
    // full row in bytes.
    EXPECT_EQ(whole.find("hash")->text,
              agentdrive::md5_pixel_hash(frame.data(), static_cast<int>(width),
                                         static_cast<int>(height), 0));
    EXPECT_EQ(core->render_hashes.at("whole.png"), whole.find("hash")->text);

    // Nothing changed: the same pixels again.
    const JsonValue again = result("render again.png");
    EXPECT_EQ(again.find("hash")->text, whole.find("hash")->text);
    // The position 1 means that "ok" is the first key, straight after the opening brace.
    EXPECT_EQ(core->handle_line("check same whole.png again.png").find("\"ok\":true"), 1u);

    // A region is cut from the same frame.
    const JsonValue part = result("render sub/part.png --crop 10 20 30 40");
    EXPECT_EQ(part.find("width")->integer, 30);
    EXPECT_EQ(part.find("height")->integer, 40);
    EXPECT_TRUE(std::filesystem::exists(folder.filePath("sub/part.png").toStdString()))
        << "the folder is made";
    // The start lies 20 full rows down and 10 pixels in, at 4 bytes a pixel. With a frame 800 wide
    // that would be (16000 + 10) * 4 = 64040.
    EXPECT_EQ(part.find("hash")->text,
              agentdrive::md5_pixel_hash(frame.data() + (20 * width + 10) * 4, 30, 40,
                                         static_cast<int>(width * 4)));
}

TEST_F(HostStateTest, RenderCropsAreClippedOrRefused) {
    // The crops near the edge are built from the size of a real frame, since the size of the
    // window is not fixed.
    const JsonValue whole = result("render whole.png");
    const int64_t width = whole.find("frame_width")->integer;
    const int64_t height = whole.find("frame_height")->integer;
    const std::string right = std::to_string(width - 100);
    const std::string bottom = std::to_string(height - 100);
    // The corner is clamped before the size is cut: -50 with a width of 100 still gives 100
    // columns from 0, not 50. A width of 300 starting 100 before the right edge is cut to 100. A
    // crop that starts at the frame's width has no column left and is refused.
    const struct {
        std::string crop;
        int64_t width;  // 0: refused
        int64_t height;
        const char* error;
    } cases[] = {
        {right + " " + bottom + " 300 300", 100, 100, ""},
        {"-50 -50 100 100", 100, 100, ""},
        {"1e300 0 10 10", 10, 10, ""},  // out of range: the lowest int, clamped to 0
        {"0 -1e300 10 10", 10, 10, ""},
        {"2.9 0 10.9 10", 10, 10, ""},  // truncated toward zero
        {std::to_string(width) + " 0 10 10", 0, 0, "usage render: bad --crop region"},
        {"0 0 0 10", 0, 0, "usage render: bad --crop region"},
        {"0 0 10 1e300", 0, 0, "usage render: bad --crop region"},
        {"0 0 nan 10", 0, 0, "usage render: bad --crop region"},
        {"0 0 inf 10", 0, 0, "usage render: bad --crop region"},
        {"0 0 ten 10", 0, 0, "usage render: --crop wants numbers"},
        {"0 0 10 10px", 0, 0, "usage render: --crop wants numbers"},
    };
    for (const auto& row : cases) {
        const std::string line = "render crop.png --crop " + row.crop;
        // Cleared for each row, so an empty map afterwards shows that this very line recorded
        // nothing.
        core->render_hashes.clear();
        if (row.width == 0) {
            EXPECT_EQ(error_of(line), row.error) << row.crop;
            EXPECT_TRUE(core->render_hashes.empty()) << row.crop;
            continue;
        }
        const JsonValue cut = result(line);
        EXPECT_EQ(cut.find("width")->integer, row.width) << row.crop;
        EXPECT_EQ(cut.find("height")->integer, row.height) << row.crop;
    }
    // The file word is required by the schema: the core refuses before the handler.
    EXPECT_EQ(error_of("render"),
              "usage render: missing argument <file> (usage: render <file> [--crop v1 v2 v3 v4])");
}

TEST_F(HostStateTest, ARenderThatCannotBeWrittenRecordsNothing) {
    // An ordinary file takes the name the folder would need, so the folder cannot be made. The
    // temporary stream closes at the end of the statement, before the request runs.
    std::ofstream(folder.filePath("plain").toStdString()) << "a file, not a folder";
    const std::string path = folder.filePath("plain/a.png").toStdString();
    // The message names the full path, not the relative one from the request.
    EXPECT_EQ(error_of("render plain/a.png"), "io render: could not write " + path);
    // If a failed render left its hash behind, a later "check same" could succeed for a file that
    // does not exist.
    EXPECT_TRUE(core->render_hashes.empty());
    EXPECT_TRUE(core->renders.empty());
}

TEST_F(HostStateTest, WritePng) {
    // Two pixels of four bytes each, with the alpha values 0 and 128 chosen so that any use of
    // them would show in the result.
    const uint8_t pixels[] = {10, 20, 30, 0, 40, 50, 60, 128};
    // The empty size is refused before the folder is made, so the refusal leaves nothing on disk.
    EXPECT_FALSE(host.write_png(folder.filePath("none/a.png").toStdString(), pixels, 0, 1));
    EXPECT_FALSE(std::filesystem::exists(folder.filePath("none").toStdString()));
    const std::string path = folder.filePath("made/b.png").toStdString();
    ASSERT_TRUE(host.write_png(path, pixels, 2, 1));
    const QImage image(QString::fromStdString(path));
    ASSERT_EQ(image.size(), QSize(2, 1));
    EXPECT_FALSE(image.hasAlphaChannel());
    // The alpha was 0 here, yet the colours are intact: they are neither multiplied by the alpha
    // nor blanked.
    EXPECT_EQ(image.pixel(0, 0), qRgb(10, 20, 30));
    EXPECT_EQ(image.pixel(1, 0), qRgb(40, 50, 60));
    // A name that is not UTF-8 is refused rather than written under another name.
    const std::string odd = folder.filePath("odd").toStdString() + "\xff.png";
    EXPECT_FALSE(host.write_png(odd, pixels, 2, 1));
    // The folder is searched for names that begin with "odd", because a changed name would not be
    // found by asking for the original one. A result of 0 from rfind with start 0 means such a
    // beginning.
    for (const auto& entry : std::filesystem::directory_iterator(folder.path().toStdString()))
        EXPECT_NE(entry.path().filename().string().rfind("odd", 0), 0u) << entry.path();
}

TEST_F(HostStateTest, CapabilitiesAndStatus) {
    for (const char* name : {"pointer", "render", "file", "key", "view", "perf"})
        EXPECT_TRUE(host.has_capability(name)) << name;
    // Capability names are compared with their case, and the empty name is not one of them.
    for (const char* name : {"Pointer", "dialog", ""}) EXPECT_FALSE(host.has_capability(name));
    EXPECT_EQ(core->handle_line("require render").find(R"("ok":true)"), 1u);
    EXPECT_EQ(host.status().dump(), R"({"busy":false,"pointer_active":false})");
    // The flag alone makes the status report an active pointer. It was set without a real press,
    // so it is taken back before the window is closed.
    host.active_view()->live_stroke = true;
    EXPECT_EQ(host.status().dump(), R"({"busy":false,"pointer_active":true})");
    host.active_view()->live_stroke = false;
}

// help lists all the core's and the host's commands; the golden file was
// checked by hand against the command tables.
TEST_F(HostStateTest, HelpListsEveryCommand) {
    const JsonValue help = result("help");
    const JsonValue* commands = help.find("commands");
    ASSERT_NE(commands, nullptr);
    EXPECT_EQ(commands->size(), 58u);
    const std::string golden_path = std::string(DRAWMERE_TEST_DATA_DIR) + "/help.json";
    // With the variable set, the file is rewritten before it is read, so that run compares the
    // output with itself. The new file has to be read through by hand before it is kept.
    if (std::getenv("DRAWMERE_UPDATE_GOLDEN")) {
        std::ofstream(golden_path) << help.dump() << "\n";
    }
    std::ifstream in(golden_path);
    // The extra parentheses around the first iterator are needed: without them the line would
    // declare a function named golden.
    std::string golden((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    while (!golden.empty() && golden.back() == '\n') golden.pop_back();
    EXPECT_EQ(help.dump(), golden);
    // The host's commands follow the core's, in their table order.
    const auto& entries = core->registry.entries();
    // The size is checked with ASSERT because the lines below index up to 57.
    ASSERT_EQ(entries.size(), 58u);
    EXPECT_EQ(entries[23].spec.name, "dump");
    EXPECT_EQ(entries[25].spec.name, "render");
    EXPECT_EQ(entries[57].spec.name, "open");
}

// Without a main window there is no document: the summary, the dump and a
// merged reply carry only the revision 0.
TEST(HostWithoutDocument, OnlyTheRevision) {
    // The order of these declarations matters: members of a block are destroyed in reverse, so the
    // host, which refers to the application, goes first.
    ScriptedPresenter presenter;
    CDrawmereApp app{drawing_parts()};
    AgentHost host(app);
    EXPECT_EQ(host.state_summary().dump(), R"({"revision":0})");
    EXPECT_EQ(host.dump().dump(), R"({"host":"drawmere","revision":0})");
    agentdrive::Response response;
    JsonValue own = JsonValue::object();
    own.set("did", true);
    host.respond_with_state(response, own);
    // The handler's own key stays in front even when the revision is the only state there is.
    EXPECT_EQ(response.result.dump(), R"({"did":true,"revision":0})");
    host.respond_with_state(response, JsonValue());
    EXPECT_EQ(response.result.dump(), R"({"revision":0})");
    // The status keeps its full form without a view; a missing view counts as no active pointer.
    EXPECT_EQ(host.status().dump(), R"({"busy":false,"pointer_active":false})");
    agentdrive::AgentCore core(host);
    const JsonValue no_document = parse(core.handle_line("new"));
    // The code is the same for both commands, and only the message tells whether the document or
    // the view is missing.
    EXPECT_EQ(no_document.find("code")->text, "state");
    EXPECT_EQ(no_document.find("error")->text, "no document");
    const JsonValue no_view = parse(core.handle_line("render a.png"));
    EXPECT_EQ(no_view.find("code")->text, "state");
    EXPECT_EQ(no_view.find("error")->text, "no view");
}

}  // namespace

namespace {

// A drawing view in the middle of a text edit that would change the drawing,
// until the edit is ended.
class EditingView : public CDrawmereView {
public:
    // Ends the edit without adding to ends, so a test can tell an edit that was merely dropped
    // from one ended through end_text_edit.
    void drop_text_controller() override { editing = false; }
    void end_text_edit(TextEditEnd how) override {
        ends.push_back(how);
        editing = false;
    }
    // Answers changed and not just active, because an edit with changes is what makes the document
    // count as modified.
    TextEditState text_edit_state() const override {
        return editing ? TextEditState::changed : TextEditState::none;
    }
    // True from the start, so the view is in an edit as soon as it exists.
    bool editing = true;
    std::vector<TextEditEnd> ends;
};

// Only the view is replaced; the document is the real one, so its own answer to IsModified is what
// the tests see.
ApplicationParts editing_parts() {
    ApplicationParts parts = drawing_parts();
    parts.make_view = [](CDocumentBase&) -> CViewBase* { return new EditingView(); };
    return parts;
}

// Has its own SetUp because the application must be built from editing_parts. It holds no agent
// core, so a test that sends request lines makes one itself.
class HostTextEditTest : public testing::Test {
protected:
    void SetUp() override {
        // Cleared before the application starts, so that settings stored by an earlier run do not
        // affect this one.
        QSettings(QStringLiteral("Tarnwick"), QStringLiteral("DrawmereTemplate")).clear();
        testing::internal::CaptureStdout();
        const bool started = app.InitInstance({});
        testing::internal::GetCapturedStdout();
        ASSERT_TRUE(started);
        view = dynamic_cast<EditingView*>(host.active_view());
        ASSERT_NE(view, nullptr);
        // Opening the window may already have ended the edit through one of the overrides, so the
        // state is set again here.
        view->editing = true;
        // Nothing has been drawn, so the document can only count as modified because of the edit.
        ASSERT_TRUE(app.document()->IsModified()) << "the edit counts as a change";
    }
    void TearDown() override {
        // The window goes before ExitInstance, while the application object it belongs to is still
        // whole.
        app.destroy_main_frame();
        testing::internal::CaptureStdout();
        app.ExitInstance();
        testing::internal::GetCapturedStdout();
    }
    // The presenter comes first so that it is there before the application and outlives it.
    ScriptedPresenter presenter;
    CDrawmereApp app{editing_parts()};
    AgentHost host{app};
    EditingView* view = nullptr;
};

// An exit during a typed edit drops the edit and closes without the save
// prompt (the edit alone made the drawing count as modified).
TEST_F(HostTextEditTest, ExitDuringATextEditAsksNothing) {
    EXPECT_TRUE(host.state_summary().find("text_editing")->boolean);
    // The count is taken after the start, so boxes shown while the window opened do not matter.
    const size_t boxes = presenter.boxes.size();
    testing::internal::CaptureStdout();
    ASSERT_TRUE(host.terminate(0));
    testing::internal::GetCapturedStdout();
    // Exactly one call, and with cancel: the text is thrown away and not written into the drawing,
    // which is why IsModified is false on the next line.
    EXPECT_EQ(view->ends, std::vector<TextEditEnd>{TextEditEnd::cancel});
    EXPECT_FALSE(app.document()->IsModified());
    EXPECT_TRUE(app.main_frame()->isVisible()) << "nothing closes inside the request";
    // The request only arranges the close; the window disappears when the pump next runs, so the
    // reply can still go out first.
    host.pump(0);
    EXPECT_FALSE(app.main_frame()->isVisible());
    EXPECT_EQ(presenter.boxes.size(), boxes) << "no save prompt";
}

TEST_F(HostTextEditTest, NewDuringATextEditAsksNothing) {
    agentdrive::AgentCore core(host);
    const size_t boxes = presenter.boxes.size();
    testing::internal::CaptureStdout();
    // The request goes through the core, so the whole path from the line to the reply is covered,
    // unlike the direct call to terminate above.
    const JsonValue answer = parse(core.handle_line("new"));
    testing::internal::GetCapturedStdout();
    EXPECT_TRUE(answer.find("ok")->boolean) << answer.dump();
    EXPECT_EQ(presenter.boxes.size(), boxes) << "no save prompt";
    // The path leads into the merged state in the reply. Only the end of the edit is checked here,
    // not which of the two overrides ended it.
    EXPECT_FALSE(answer.at_path("result.text_editing")->boolean);
    EXPECT_FALSE(answer.at_path("result.modified")->boolean);
}

}  // namespace
