/*
 * Exercises the drawing window's document through its public calls and fields: new, open, save,
 * tip import, tip selection and brushes taken from a library or from the drawing itself. Expected
 * log lines, message boxes, frame posts and text-edit endings are read back from recording
 * doubles, and saved files are reread with a separate document, so a check does not rest on the
 * tested object's own memory. A first fixture supplies a temporary folder, the doubles and one
 * document; a second derives from it and adds a brush library inside that folder. The tests lean
 * on order: state is first moved off its defaults, then the call runs, then both what changed and
 * what must stay are compared.
 */
#include "app/view/drawmere_doc.h"

#include "app/view/document_text_view.h"
#include "app/view/view_base.h"
#include "foundation/window_dpi.h"
#include "persist/brush_identity.h"
#include "persist/brush_library.h"
#include "support/allocation_probe.h"
#include "tests/app/view/drawmere_doc_test_support.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <limits>
#include <memory>

using namespace drawmere_doc_testing;

namespace {

// A view with a text-note controller, as far as the document sees it.
class TextEditingView : public CViewBase, public DocumentTextView {
public:
    void drop_text_controller() override { ++controllers_dropped; }
    // Ending a session also returns the state to none, as a real controller would have nothing
    // left to edit. Without that the document would go on counting the finished session as a
    // change, and IsModified() would stay true after a save.
    void end_text_edit(TextEditEnd how) override {
        ends.push_back(how);
        state = TextEditState::none;
    }
    TextEditState text_edit_state() const override { return state; }
    void drop_held_text_size() override { ++held_sizes_dropped; }

    // Set directly by the tests to play a session that is absent, open without effect, or open
    // with a pending change; the document reads it through text_edit_state().
    TextEditState state = TextEditState::none;
    int controllers_dropped = 0;
    int held_sizes_dropped = 0;
    // Kept in call order, so comparing the whole vector proves both how a session ended and that
    // it ended exactly once.
    std::vector<TextEditEnd> ends;
};

// Member order matters here: members are destroyed in reverse, so the document goes first, while
// the frame, the presenter and the folder it may have used still exist.
class DrawmereDocTest : public testing::Test {
protected:
    DrawmereDocTest() { doc.set_frame(&frame); }
    // Runs before any member is destroyed, so the document no longer holds the frame's address
    // when the members go.
    ~DrawmereDocTest() override { doc.set_frame(nullptr); }

    std::string file(const char* name) const { return folder.filePath(name).toStdString(); }

    // Writes a square disc bitmap with the given side into the test folder and returns its full
    // path, ready to hand to an import. The same name overwrites the earlier file.
    std::string write_bmp(const char* name, int32_t side = 24) {
        const std::string path = file(name);
        write_bytes(path, disc_bmp(side));
        return path;
    }

    // Declared first and therefore removed last; QTemporaryDir deletes the folder and its files on
    // destruction, so tests need no clean-up of their own.
    QTemporaryDir folder;
    RecordingPresenter presenter;
    CountingFrame frame;
    CDrawmereDoc doc;
};

TEST_F(DrawmereDocTest, ConstructedWindowHoldsTheDefaults) {
    ASSERT_NE(doc.document, nullptr);
    EXPECT_NE(doc.text_engine, nullptr);
    EXPECT_EQ(doc.document->cell_size, 128.0);
    EXPECT_EQ(doc.document->tile_budget, 4096u);
    // The counter's starting point: a single New moves it to 2, which the next test relies on.
    EXPECT_EQ(doc.generation, 1u);
    EXPECT_EQ(doc.saved_revision, doc.document->revision);
    EXPECT_FALSE(doc.IsModified());
    EXPECT_EQ(doc.view, tarnwick::CanvasView{});
    EXPECT_EQ(doc.paper, default_window_paper());
    EXPECT_EQ(doc.paper.color, (std::array<double, 3>{0.96, 0.96, 0.96}));
    EXPECT_EQ(doc.tool_settings.preset, 1);
    EXPECT_EQ(doc.tool_settings.size_px, 6.0);
    EXPECT_EQ(doc.tool_settings.stabiliser_mode, StabiliserMode::ema);
    EXPECT_TRUE(doc.tips.empty());
}

TEST_F(DrawmereDocTest, NewDropsTheDrawingAndTheCustomBrushButKeepsTheTool) {
    TextEditingView text_view;
    text_view.set_document(&doc);
    // The stroke makes the drawing modified through its revision, and the flag set below makes it
    // modified by force. New has to clear both causes for IsModified() to turn false.
    ASSERT_GT(add_test_stroke(doc.document.get(), 0.0), 0);
    EXPECT_TRUE(doc.IsModified());
    doc.tool_settings.size_px = 40.0;
    doc.tool_settings.color = {0.5, 0.1, 0.2};
    doc.tool_settings.custom = true;
    doc.tool_settings.tip_id = 3;
    doc.tool_settings.brush_hash = {7, 8};
    doc.tool_settings.dynamics.flow = 0.3;
    doc.view = {100.0, 200.0, 5.0, 45.0};
    doc.paper.color = {0.1, 0.1, 0.1};
    doc.paper.texture_strength = 0.5;
    doc.paper.texture_type = 2;
    doc.force_modified = true;

    // An ASSERT inside a lambda returns from the lambda only, not from the test. Here that is
    // enough, because the checks below fail on their own if New did not run.
    const LogLines lines = capture_log([&] { ASSERT_TRUE(doc.OnNewDocument()); });
    EXPECT_EQ(lines.out, "[INFO] New document\n");
    EXPECT_EQ(doc.document->stroke_count(), 0u);
    EXPECT_FALSE(doc.IsModified());
    EXPECT_EQ(doc.generation, 2u);
    EXPECT_EQ(text_view.controllers_dropped, 1);
    // Size and colour belong to the user's tool and survive. The next group (custom flag, tip,
    // hash, dynamics) refers to a brush of the dropped drawing and must fall back, or the tool
    // would point at a tip that the new drawing lacks.
    EXPECT_EQ(doc.tool_settings.size_px, 40.0);
    EXPECT_EQ(doc.tool_settings.color, (std::array<double, 3>{0.5, 0.1, 0.2}));
    EXPECT_FALSE(doc.tool_settings.custom);
    EXPECT_EQ(doc.tool_settings.tip_id, 0);
    EXPECT_EQ(doc.tool_settings.brush_hash, (std::array<uint64_t, 2>{0, 0}));
    EXPECT_EQ(doc.tool_settings.dynamics.flow, 1.0);
    EXPECT_EQ(doc.view, tarnwick::CanvasView{});
    EXPECT_EQ(doc.paper.color, (std::array<double, 3>{0.96, 0.96, 0.96}));
    EXPECT_EQ(doc.paper.texture_strength, 0.0);
    EXPECT_EQ(doc.paper.texture_type, 2) << "the other paper fields stay";
    // The vector comparison demands exactly one post, carrying false; a second post or a true
    // would fail it.
    EXPECT_EQ(frame.posts, std::vector<bool>{false});
}

// A new drawing shows at 100 %: its zoom is the DPI scale, which a save
// stores as zoom 1.
TEST_F(DrawmereDocTest, ANewDrawingStartsAtOneHundredPercentAtEveryScale) {
    // All three factors are exact in binary and survive the six decimals of std::to_string (0.75
    // becomes "0.750000"), so the zoom can be compared with EXPECT_EQ instead of a tolerance.
    for (const double scale : {1.5, 2.0, 0.75}) {
        SCOPED_TRACE(scale);
        DpiScale dpi(std::to_string(scale).c_str());
        // Moved off the origin on each round, so the view found afterwards can only come from New
        // and not from the previous round.
        doc.view = {100.0, 200.0, 5.0, 45.0};
        capture_log([&] { ASSERT_TRUE(doc.OnNewDocument()); });
        EXPECT_EQ(doc.view, (tarnwick::CanvasView{0.0, 0.0, scale, 0.0}));
        EXPECT_EQ(doc.zoom_dpi_scale, scale);
        capture_log([&] { ASSERT_TRUE(doc.OnSaveDocument(file("new.dmr"))); });
        tarnwick::Document reread;
        ASSERT_TRUE(tarnwick::load_document_file(file("new.dmr"), &reread));
        // Saving divides the window zoom by the scale: at 1.5 the window holds 1.5 and the file
        // gets 1.5 / 1.5 = 1. A file is therefore independent of the screen it was saved on.
        EXPECT_EQ(reread.stored_view.zoom, 1.0);
    }
}

// IsModified() is true when at least one of three things holds: the revision differs from the
// saved one, the forced flag is set, or a text session has a pending change. Each cause is
// switched on and off alone here, so a failure points at one of them.
TEST_F(DrawmereDocTest, ModifiedStateFollowsRevisionForcedFlagAndTextEdits) {
    TextEditingView text_view;
    text_view.set_document(&doc);
    EXPECT_FALSE(doc.IsModified());

    text_view.state = TextEditState::unchanged;
    EXPECT_FALSE(doc.IsModified()) << "a session that would change nothing";
    text_view.state = TextEditState::changed;
    EXPECT_TRUE(doc.IsModified());
    text_view.state = TextEditState::none;

    doc.SetModifiedFlag(true);
    EXPECT_TRUE(doc.IsModified());
    doc.SetModifiedFlag(false);
    EXPECT_FALSE(doc.IsModified());

    ASSERT_GT(add_test_stroke(doc.document.get(), 0.0), 0);
    EXPECT_TRUE(doc.IsModified());
    doc.SetModifiedFlag(false);
    EXPECT_FALSE(doc.IsModified()) << "the current content counts as saved";
    EXPECT_EQ(doc.saved_revision, doc.document->revision);
    // The undo leaves no stroke, just as at the start, yet the drawing counts as modified:
    // revisions are compared, not contents.
    ASSERT_TRUE(doc.document->undo());
    EXPECT_TRUE(doc.IsModified()) << "an undo moves the revision too";

    doc.refresh_text_in_views();
    EXPECT_TRUE(text_view.ends.empty()) << "no session, nothing to end";
    text_view.state = TextEditState::changed;
    doc.refresh_text_in_views();
    // Refreshing discards the pending text, while saving commits it, as the live-stroke test
    // shows. Mixing up the two would either lose typed text or keep text that should go.
    EXPECT_EQ(text_view.ends, std::vector<TextEditEnd>{TextEditEnd::cancel});
}

// A stored zoom as the file holds it, and the window zoom it opens at for two DPI scales.
TEST_F(DrawmereDocTest, StoredZoomOpensSanitisedTimesTheDpiScale) {
    // An unusual number written as the stored zoom, so that patch_double can find its bytes in the
    // file and put the case's value there. A common value such as 1.0 could also occur in other
    // fields.
    constexpr double marker = 123.456789;
    struct Case {
        const char* name;
        double stored;
        double at_one;
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    // Zero, negative, NaN and infinite zooms open as 1; other values are held between 1e-12 and
    // 1e12. The limit applies before the DPI factor: 1e15 becomes 1e12 and opens at 1.5e12 when
    // the scale is 1.5, which a limit applied afterwards would not allow.
    const Case cases[] = {
        {"zero", 0.0, 1.0},     {"negative", -1.0, 1.0}, {"nan", nan, 1.0},
        {"infinite", inf, 1.0}, {"1e15", 1e15, 1e12},    {"two", 2.0, 2.0},
        {"tiny", 1e-13, 1e-12},
    };
    for (const char* scale : {"1", "1.5"}) {
        DpiScale dpi(scale);
        const double s = std::atof(scale);
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.name) + " at scale " + scale);
            const std::string path = file("zoom.dmr");
            write_drawing(path, 1, marker);
            std::vector<uint8_t> bytes = read_bytes(path);
            patch_double(bytes, marker, c.stored);
            write_bytes(path, bytes);
            // Carried out of the lambda so that the ASSERT below stops the test itself; inside the
            // lambda it would merely end the lambda and let the view of an unopened drawing be
            // checked.
            bool opened = false;
            capture_log([&] { opened = doc.OnOpenDocument(path); });
            ASSERT_TRUE(opened);
            EXPECT_DOUBLE_EQ(doc.view.zoom, c.at_one * s);
            // Centre and rotation come from the helper's drawing and pass through unchanged; the
            // DPI scale acts on the zoom alone.
            EXPECT_EQ(doc.view.center_x, 12.5);
            EXPECT_EQ(doc.view.center_y, -3.0);
            EXPECT_EQ(doc.view.rotation_deg, 30.0);
        }
    }
}

// Opening multiplies by the scale and saving divides by it: 2 × 1.5 = 3 in the window, 3 / 1.5 = 2
// in the file. If one side skipped its step, a drawing's zoom would drift with each open and save.
TEST_F(DrawmereDocTest, ZoomTwoOpensAsThreeAtScaleOneAndAHalfAndSavesAsTwo) {
    DpiScale dpi("1.5");
    const std::string path = file("two.dmr");
    write_drawing(path, 2, 2.0);
    capture_log([&] {
        ASSERT_TRUE(doc.OnOpenDocument(path));
        EXPECT_EQ(doc.view.zoom, 3.0);
        ASSERT_TRUE(doc.OnSaveDocument(file("again.dmr")));
    });
    tarnwick::Document reread;
    ASSERT_TRUE(tarnwick::load_document_file(file("again.dmr"), &reread));
    EXPECT_EQ(reread.stored_view.zoom, 2.0);
    EXPECT_EQ(reread.stored_view.center_x, 12.5);
}

TEST_F(DrawmereDocTest, OpenKeepsTheWindowsPaperAndToolsAndSaveWritesThem) {
    const std::string path = file("paper.dmr");
    write_drawing(path, 2);
    // Chosen to differ from the defaults, so the checks after the open can tell apart what the
    // clear resets (the colour) and what stays with the window (the texture type and the tool).
    doc.paper.color = {0.9, 0.8, 0.7};
    doc.paper.texture_type = 1;
    doc.tool_settings.size_px = 12.0;
    doc.tool_settings.preset = 4;
    doc.tool_settings.hardness = 0.2;
    const uint64_t generation = doc.generation;
    LogLines lines = capture_log([&] { ASSERT_TRUE(doc.OnOpenDocument(path)); });

    // One step for the clear that precedes loading and one for the loaded drawing. A failed open
    // stops after the first, as its own test checks.
    EXPECT_EQ(doc.generation, generation + 2);
    EXPECT_EQ(doc.paper.color, (std::array<double, 3>{0.96, 0.96, 0.96}))
        << "the clear before the open resets the colour; the file's is not taken";
    EXPECT_EQ(doc.paper.texture_type, 1);
    EXPECT_EQ(doc.tool_settings.size_px, 12.0);
    EXPECT_EQ(doc.tool_settings.hardness, 0.2) << "normalised: preset 4 allows soft brushes";
    EXPECT_EQ(doc.document->stroke_count(), 2u);
    EXPECT_FALSE(doc.IsModified());
    EXPECT_EQ(doc.saved_revision, doc.document->revision);
    EXPECT_EQ(lines.out, "[INFO] Opened " + path + " strokes=2 spans=" +
                             std::to_string(doc.document->span_count()) + "\n");
    EXPECT_EQ(frame.posts, std::vector<bool>{false});

    // Changed after the open, so finding this colour in the reread file proves that saving took it
    // from the window and not from the drawing that was loaded.
    doc.paper.color = {0.3, 0.3, 0.9};
    const uint64_t revision = doc.document->revision;
    lines = capture_log([&] { ASSERT_TRUE(doc.OnSaveDocument(path)); });
    EXPECT_EQ(lines.out, "[INFO] Saved " + path + " strokes=2\n");
    EXPECT_EQ(doc.document->revision, revision) << "storing view, paper and brush is no edit";
    EXPECT_FALSE(doc.IsModified());
    tarnwick::Document reread;
    ASSERT_TRUE(tarnwick::load_document_file(path, &reread));
    EXPECT_EQ(reread.paper.color, (std::array<double, 3>{0.3, 0.3, 0.9}));
    // The size set on the tool before the open ends up in the file's brush style: the tool
    // outlives the open, and saving stores it.
    EXPECT_EQ(reread.brush_style.size, 12.0);
}

TEST_F(DrawmereDocTest, SaveDropsTheStrokeBeingDrawn) {
    ASSERT_GT(add_test_stroke(doc.document.get(), 0.0), 0);
    const tarnwick::PointerSample first{50.0, 50.0, 0.0, 1.0, 0.0, 0.0};
    // Leaves a stroke in progress beside the finished one. The positive result is the sign that it
    // really began; otherwise the check for a dropped live stroke would pass for nothing.
    ASSERT_GT(tarnwick::Document::begin_live_stroke(doc.document.get(), first, {0, 0, 0},
                                                    tarnwick::brush_preset(1),
                                                    doc.document->active_layer),
              0);
    TextEditingView text_view;
    text_view.set_document(&doc);
    text_view.state = TextEditState::changed;

    const std::string path = file("live.dmr");
    capture_log([&] { ASSERT_TRUE(doc.OnSaveDocument(path)); });
    EXPECT_FALSE(doc.document->live_stroke.active);
    EXPECT_EQ(text_view.ends, std::vector<TextEditEnd>{TextEditEnd::commit});
    EXPECT_EQ(text_view.held_sizes_dropped, 1) << "a held size step is not saved";
    EXPECT_FALSE(doc.IsModified());
    tarnwick::Document reread;
    ASSERT_TRUE(tarnwick::load_document_file(path, &reread));
    // One finished stroke was added and one was still being drawn. A count of 2 would mean that
    // the save had completed the live stroke instead of dropping it.
    EXPECT_EQ(reread.stroke_count(), 1u);
}

TEST_F(DrawmereDocTest, FailedOpenLeavesAnEmptyDocumentAndSaysWhy) {
    QWidget main_window;
    // Gives the frame a window, so the error box can be checked for its owner.
    frame.window = &main_window;
    ASSERT_GT(add_test_stroke(doc.document.get(), 0.0), 0);
    const std::string good = file("good.dmr");
    write_drawing(good, 3);
    std::vector<uint8_t> truncated = read_bytes(good);
    // Five bytes short, the file still starts like a valid drawing, so the open fails inside the
    // content and not because the file is missing or of another kind.
    truncated.resize(truncated.size() - 5);
    // The two escaped bytes are the UTF-8 form of an accented e. The path must come out whole in
    // both the log line and the message text.
    const std::string bad = file("cut \xc3\xa9.dmr");
    write_bytes(bad, truncated);

    const uint64_t generation = doc.generation;
    // Starts as true, so the false expected below must come from the call.
    bool opened = true;
    const LogLines lines = capture_log([&] { opened = doc.OnOpenDocument(bad); });
    EXPECT_FALSE(opened);
    EXPECT_EQ(lines.err, "[ERROR] Open failed: " + bad + "\n");
    EXPECT_EQ(doc.generation, generation + 1);
    // The old drawing is cleared before the file is read, so a failed open does not bring back the
    // earlier stroke; the window is left empty and unmodified.
    EXPECT_EQ(doc.document->stroke_count(), 0u);
    EXPECT_FALSE(doc.IsModified());
    // The palette follows the empty drawing (its custom brush went with the old one).
    EXPECT_EQ(frame.posts, std::vector<bool>{false});
    ASSERT_EQ(presenter.boxes.size(), 1u);
    EXPECT_EQ(presenter.boxes[0].caption, "Drawmere");
    EXPECT_EQ(presenter.boxes[0].text,
              QString::fromUtf8("Could not open \"" + bad +
                                "\".\n\nThe file is not a Drawmere drawing or it is damaged."));
    EXPECT_EQ(presenter.boxes[0].icon, MessageIcon::error);
    EXPECT_EQ(presenter.boxes[0].buttons, MessageButtons::ok);
    EXPECT_EQ(presenter.boxes[0].owner, &main_window);
    // The widget is a local of this test while the frame lives on in the fixture, so the pointer
    // is withdrawn before the widget is destroyed.
    frame.window = nullptr;
}

TEST_F(DrawmereDocTest, FailedSaveKeepsTheModifiedStateAndSaysWhy) {
    ASSERT_GT(add_test_stroke(doc.document.get(), 0.0), 0);
    const uint64_t saved = doc.saved_revision;
    // The parent folder does not exist and saving does not create it, which makes the write fail
    // without touching file permissions.
    const std::string path = file("missing folder/x.dmr");
    bool result = true;
    const LogLines lines = capture_log([&] { result = doc.OnSaveDocument(path); });
    EXPECT_FALSE(result);
    EXPECT_EQ(lines.err, "[ERROR] Save failed: " + path + "\n");
    EXPECT_TRUE(doc.IsModified());
    // A failed save must leave the saved revision alone. If it moved, the drawing would look saved
    // and the stroke could be lost without a question.
    EXPECT_EQ(doc.saved_revision, saved);
    ASSERT_EQ(presenter.boxes.size(), 1u);
    EXPECT_EQ(presenter.boxes[0].text, QString::fromUtf8("Could not save \"" + path + "\"."));
    EXPECT_EQ(presenter.boxes[0].icon, MessageIcon::error);
}

TEST(TipImportRules, ThresholdsAreLimitedAndNamesComeFromTheFileName) {
    // Thresholds are held between 0.01 and 0.95. NaN compares false with everything, so it needs a
    // defined outcome, and that is the upper limit.
    const struct {
        double given;
        double used;
    } thresholds[] = {{0.0, 0.01},
                      {1.0, 0.95},
                      {std::numeric_limits<double>::quiet_NaN(), 0.95},
                      {-std::numeric_limits<double>::infinity(), 0.01},
                      {0.5, 0.5}};
    for (const auto& c : thresholds) {
        SCOPED_TRACE(c.given);
        EXPECT_EQ(tip_import_threshold(c.given), c.used);
    }
    // The name is what follows the last '/', cut at its last dot: "/x/a.b.c" gives "a.b.c", then
    // "a.b". A dot in first place is kept, so ".bmp" stays whole, and an empty name becomes "tip".
    // A backslash is an ordinary character here, even in a path with a drive letter.
    const struct {
        const char* path;
        const char* name;
    } names[] = {
        {"/some/where/star.bmp", "star"},
        {"star.bmp", "star"},
        {"/x/.bmp", ".bmp"},
        {"/x/a.b", "a"},
        {"/x/a.b.c", "a.b"},
        {"/x/folder/", "tip"},
        {"/x/back\\slash.bmp", "back\\slash"},
        {"C:\\tips\\ink.bmp", "C:\\tips\\ink"},
        {"/x/noext", "noext"},
    };
    for (const auto& c : names) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(tip_name_from_path(c.path), c.name);
    }
}

TEST_F(DrawmereDocTest, ImportedTipIsStoredListedAndLogged) {
    const std::string path = write_bmp("star.bmp");
    // A marker text: success must not write to the error string, so callers may read it only after
    // a failure.
    std::string error = "untouched";
    int id = 0;
    const LogLines lines = capture_log([&] { id = doc.load_tip_from_bmp(path, 0.0, &error); });
    ASSERT_EQ(id, 1);
    EXPECT_EQ(error, "untouched");
    // The given threshold 0.0 appears as 0.01 here and in the list entry below: the limited value
    // is what gets used, logged and remembered.
    EXPECT_EQ(lines.out, "[INFO] Loaded brush tip 1 from " + path + " threshold=0.01\n");
    ASSERT_EQ(doc.tips.size(), 1u);
    const DocumentTipItem& item = doc.tips[0];
    EXPECT_EQ(item.tip_id, 1);
    EXPECT_EQ(item.name, "star");
    EXPECT_EQ(item.source_path, path);
    EXPECT_EQ(item.threshold, 0.01);
    EXPECT_EQ(item.width, doc.document->tips.at(1).width);
    EXPECT_EQ(item.height, doc.document->tips.at(1).height);
    EXPECT_EQ(item.brush_hash, (std::array<uint64_t, 2>{0, 0}));
    EXPECT_TRUE(doc.IsModified()) << "the tip map is outside the revision";
    EXPECT_EQ(doc.saved_revision, doc.document->revision);

    // NaN is logged as the 0.95 it became, in the C locale whatever the process uses.
    const LogLines second =
        capture_log([&] { id = doc.load_tip_from_bmp(path, std::nan(""), nullptr); });
    // Importing the same file again adds a second tip with its own id; imports are not merged by
    // path.
    ASSERT_EQ(id, 2);
    EXPECT_EQ(second.out, "[INFO] Loaded brush tip 2 from " + path + " threshold=0.95\n");
    ASSERT_EQ(doc.tips.size(), 2u);
    EXPECT_EQ(doc.tips[1].threshold, 0.95);
}

TEST_F(DrawmereDocTest, RefusedTipImportsChangeNothing) {
    write_bytes(file("text.bmp"), {'n', 'o', 't', ' ', 'a', ' ', 'b', 'm', 'p'});
    // One pixel past the 2048 limit, so the case tests the limit itself.
    const std::string large = write_bmp("large.bmp", 2049);
    const std::string fine = write_bmp("fine.bmp");
    struct Case {
        const char* name;
        std::string path;
        int32_t next_tip_id;
        const char* error;
    } cases[] = {
        {"empty path", "", 1, "no file given"},
        {"missing file", file("none.bmp"), 1,
         "not a 24- or 32-bit uncompressed BMP, or larger than the tip limit"},
        {"not a bitmap", file("text.bmp"), 1,
         "not a 24- or 32-bit uncompressed BMP, or larger than the tip limit"},
        {"larger than 2048", large, 1,
         "not a 24- or 32-bit uncompressed BMP, or larger than the tip limit"},
        {"no id left", fine, std::numeric_limits<int32_t>::max(),
         "not a 24- or 32-bit uncompressed BMP, or larger than the tip limit"},
    };
    for (Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Set anew for each case and compared afterwards, which also shows that a refused import
        // does not use up an id.
        doc.document->next_tip_id = c.next_tip_id;
        std::string error;
        int id = -1;
        const LogLines lines =
            capture_log([&] { id = doc.load_tip_from_bmp(c.path, 0.5, &error); });
        EXPECT_EQ(id, 0);
        EXPECT_EQ(error, c.error);
        EXPECT_TRUE(lines.out.empty());
        EXPECT_TRUE(doc.tips.empty());
        EXPECT_TRUE(doc.document->tips.empty());
        EXPECT_EQ(doc.document->next_tip_id, c.next_tip_id);
        EXPECT_FALSE(doc.IsModified());
        EXPECT_EQ(doc.load_tip_from_bmp(c.path, 0.5, nullptr), 0) << "no error text asked for";
    }
}

TEST_F(DrawmereDocTest, AHugeBitmapIsRefusedBeforeItsPixelsAreReserved) {
    // A header that claims 30000 x 30000 pixels (2.7 GB at 24 bits) over no pixel data.
    std::vector<uint8_t> header = disc_bmp(1);
    // 54 bytes are the BMP file header (14) and the info header (40), so nothing of the pixel data
    // remains.
    header.resize(54);
    // Offsets 18 and 22 hold the BMP's width and height, low byte first. 30000 is 0x7530, so 0x30
    // goes in first and 0x75 after it; the two higher bytes stay as the one-pixel bitmap left
    // them.
    for (const size_t at : {size_t{18}, size_t{22}}) {
        header[at] = 30000 & 0xFF;
        header[at + 1] = 30000 >> 8;
    }
    const std::string path = file("huge.bmp");
    write_bytes(path, header);
    std::string error;
    // Created after the file has been prepared, so the test's own buffers are not counted. The
    // limit below is 1 MiB, far under the 2.7 GB the header asks for, so reserving the pixels
    // before checking the size would fail.
    tarnwick::testing_support::AllocationProbe probe;
    EXPECT_EQ(doc.load_tip_from_bmp(path, 0.5, &error), 0);
    EXPECT_LT(probe.largest(), size_t{1} << 20);
    EXPECT_EQ(error, "not a 24- or 32-bit uncompressed BMP, or larger than the tip limit");
}

TEST_F(DrawmereDocTest, SelectTipTurnsACustomBrushBackIntoItsPreset) {
    doc.tool_settings.custom = true;
    doc.tool_settings.tip_id = 4;
    doc.tool_settings.brush_hash = {1, 2};
    doc.tool_settings.dynamics.scatter = 0.7;

    // Choosing the tip already in use returns early. Without that, clicking the current tip would
    // wipe a custom brush's dynamics.
    doc.select_tip(4);
    EXPECT_TRUE(doc.tool_settings.custom) << "choosing the current tip changes nothing";
    EXPECT_EQ(doc.tool_settings.dynamics.scatter, 0.7);

    doc.select_tip(0);
    EXPECT_EQ(doc.tool_settings.tip_id, 0);
    EXPECT_FALSE(doc.tool_settings.custom);
    EXPECT_EQ(doc.tool_settings.brush_hash, (std::array<uint64_t, 2>{0, 0}));
    EXPECT_EQ(doc.tool_settings.dynamics.scatter, 0.0);
    // Scatter 0 and spacing 0.5 are the default dynamics, so the whole set was replaced and not
    // just the scatter changed above.
    EXPECT_EQ(doc.tool_settings.dynamics.spacing, 0.5);

    // Negative ids are treated as 0, meaning no tip.
    doc.select_tip(-5);
    EXPECT_EQ(doc.tool_settings.tip_id, 0);
    // No tip has been imported in this test, so the id is taken as given and not looked up in the
    // tip list.
    doc.select_tip(2);
    EXPECT_EQ(doc.tool_settings.tip_id, 2);
    EXPECT_FALSE(doc.tool_settings.custom);
    EXPECT_FALSE(doc.IsModified());
}

TEST_F(DrawmereDocTest, TipsOfAnOpenedDrawingTakeTheirBrushNamesOrTipNumbers) {
    {
        // A second document in its own scope writes the file and is gone before the fixture's
        // document opens it, so the names below can only come from the file.
        CDrawmereDoc source;
        const std::string bmp = write_bmp("ink.bmp");
        capture_log([&] {
            ASSERT_EQ(source.load_tip_from_bmp(bmp, 0.5), 1);
            ASSERT_EQ(source.load_tip_from_bmp(bmp, 0.4), 2);
            ASSERT_EQ(source.load_tip_from_bmp(bmp, 0.3), 3);
        });
        // Each tip needs a stroke, because saving leaves out tips that no stroke uses.
        for (int32_t tip = 1; tip <= 3; ++tip)
            add_test_stroke(source.document.get(), tip * 10.0, tip);
        // Tip 1 gets no document brush, tip 2 a named one and tip 3 one without a name: the three
        // ways a tip can look after loading.
        tarnwick::Document::DocumentBrush named;
        named.tip_id = 2;
        named.brush_hash = {0x1111, 0x2222};
        named.name = "Wet ink";
        ASSERT_TRUE(source.document->put_document_brush(named));
        tarnwick::Document::DocumentBrush unnamed;
        unnamed.tip_id = 3;
        unnamed.brush_hash = {0x3333, 0x4444};
        ASSERT_TRUE(source.document->put_document_brush(unnamed));
        capture_log([&] { ASSERT_TRUE(source.OnSaveDocument(file("tips.dmr"))); });
    }
    capture_log([&] { ASSERT_TRUE(doc.OnOpenDocument(file("tips.dmr"))); });
    ASSERT_EQ(doc.tips.size(), 3u);
    EXPECT_EQ(doc.tips[0].name, "Tip 1");
    EXPECT_EQ(doc.tips[1].name, "Wet ink");
    EXPECT_EQ(doc.tips[1].brush_hash, (std::array<uint64_t, 2>{0x1111, 0x2222}));
    EXPECT_EQ(doc.tips[2].name, "Tip 3");
    // The unnamed brush lends the tip neither name nor hash, although it carries a hash; the entry
    // looks the same as that of a tip without a brush.
    EXPECT_EQ(doc.tips[2].brush_hash, (std::array<uint64_t, 2>{0, 0}));
    for (const DocumentTipItem& item : doc.tips) {
        EXPECT_TRUE(item.source_path.empty());
        EXPECT_EQ(item.threshold, 0.0);
        EXPECT_EQ(item.width, doc.document->tips.at(item.tip_id).width);
    }
}

TEST_F(DrawmereDocTest, ImportedTipUsedByAStrokeSurvivesSaveAndOpen) {
    const std::string bmp = write_bmp("round.bmp", 40);
    int32_t used = 0;
    capture_log([&] {
        used = doc.load_tip_from_bmp(bmp, 0.5);
        ASSERT_EQ(doc.load_tip_from_bmp(bmp, 0.2), used + 1) << "a second, unused tip";
    });
    ASSERT_GT(add_test_stroke(doc.document.get(), 0.0, used), 0);
    // A copy, not a reference: opening the file replaces the drawing that owns this tip.
    const tarnwick::SdfBrushTip imported = doc.document->tips.at(used);
    capture_log([&] {
        ASSERT_TRUE(doc.OnSaveDocument(file("round.dmr")));
        ASSERT_TRUE(doc.OnOpenDocument(file("round.dmr")));
    });

    ASSERT_EQ(doc.tips.size(), 1u) << "a tip no stroke uses is not written";
    // Ids are kept through the file and not renumbered, since strokes refer to their tips by id.
    EXPECT_EQ(doc.tips[0].tip_id, used);
    EXPECT_EQ(doc.tips[0].name, "Tip " + std::to_string(used));
    const tarnwick::SdfBrushTip& loaded = doc.document->tips.at(used);
    ASSERT_EQ(loaded.width, imported.width);
    ASSERT_EQ(loaded.height, imported.height);
    ASSERT_EQ(loaded.distances.size(), imported.distances.size());
    EXPECT_EQ(loaded.min_distance, imported.min_distance);
    EXPECT_EQ(loaded.max_distance, imported.max_distance);
    // The grid is stored as 16-bit steps over its own range.
    float low = imported.distances[0];
    float high = imported.distances[0];
    for (const float value : imported.distances) {
        low = std::min(low, value);
        high = std::max(high, value);
    }
    // 16 bits give 65536 levels and thus 65535 steps between lowest and highest. Rounding to the
    // nearest level is off by half a step at most: over a range of 10 a step is about 0.000153, so
    // the error stays near 0.000076. The extra 1e-6 allows for float arithmetic.
    const double step = (static_cast<double>(high) - low) / 65535.0;
    for (size_t index = 0; index < imported.distances.size(); ++index)
        ASSERT_NEAR(loaded.distances[index], imported.distances[index], step * 0.5 + 1e-6)
            << "at " << index;
    EXPECT_EQ(loaded.profile, imported.profile);
}

// A brush library of its own in the test's folder, holding brushes made from tip bitmaps.
class LibraryBrushTest : public DrawmereDocTest {
protected:
    // The base fixture is built first, so the temporary folder already exists when the library
    // path is formed from it.
    LibraryBrushTest() {
        doc.brush_library = tarnwick::BrushLibrary(library_folder());
        doc.brush_library.refresh();
    }

    std::filesystem::path library_folder() const {
        return std::filesystem::path(folder.path().toStdString()) / "library";
    }

    // Imports a disc bitmap as a user brush named `name` and lists the library again; the
    // brush's record as read back.
    tarnwick::BrushRecord add_library_brush(const std::string& name, double scatter = 0.0) {
        // Writes through a second library object on the same folder. The document's own library
        // learns of the new brush through the refresh below, and without it the lookup by name
        // would fail.
        tarnwick::BrushLibrary library(library_folder());
        std::string error;
        capture_log([&] {
            const int64_t index =
                library.import_bmp(write_bmp((name + ".bmp").c_str()), 0.3, &error);
            EXPECT_GE(index, 0) << error;
            tarnwick::BrushRecord record;
            EXPECT_TRUE(library.read_brush(index, &record));
            // The bitmap import takes no dynamics, so a scatter is added by saving the record
            // again under the same name. Zero skips this step.
            if (scatter != 0.0) {
                record.dynamics.scatter = scatter;
                EXPECT_GE(library.save_brush(record, name, &error), 0) << error;
            }
        });
        doc.brush_library.refresh();
        // Returned as the document's library reads it, so hashes computed from it match those the
        // document computes from the same file.
        return read_listed(name);
    }

    // Brushes are looked up by name because a refresh may give an entry another position, so an
    // index should be fetched after the last brush has been added.
    int64_t index_of(const std::string& name) const {
        const auto& entries = doc.brush_library.entries;
        for (size_t index = 0; index < entries.size(); ++index)
            if (entries[index].display_name == name) return static_cast<int64_t>(index);
        // Marks the test as failed and returns -1, an index the document refuses, so the test goes
        // on without reading outside the list.
        ADD_FAILURE() << name << " is not listed";
        return -1;
    }

    tarnwick::BrushRecord read_listed(const std::string& name) const {
        tarnwick::BrushRecord record;
        EXPECT_TRUE(doc.brush_library.read_brush(index_of(name), &record));
        return record;
    }
};

std::string hex_of(const std::array<uint64_t, 2>& hash) {
    // Two halves of 16 digits and the terminating zero make 33. Padding with zeros matters: {1, 2}
    // must give 32 digits with a 1 in sixteenth place and a 2 at the end, or the log lines would
    // not match.
    char text[33];
    std::snprintf(text, sizeof text, "%016llx%016llx", static_cast<unsigned long long>(hash[0]),
                  static_cast<unsigned long long>(hash[1]));
    return text;
}

TEST_F(LibraryBrushTest, ALibraryBrushBringsItsTipOnceAndReplacesItsDocumentBrush) {
    const tarnwick::BrushRecord record = add_library_brush("wet ink", 0.25);
    const tarnwick::BrushHash hash = tarnwick::brush_content_hash(record);
    const int64_t index = index_of("wet ink");
    std::string error = "untouched";
    bool used = false;
    const LogLines lines = capture_log([&] { used = doc.use_library_brush(index, &error); });
    ASSERT_TRUE(used);
    EXPECT_EQ(error, "untouched");
    EXPECT_EQ(lines.out, "[INFO] Selected brush wet ink tip=1 hash=" + hex_of(hash) + "\n");

    ASSERT_EQ(doc.tips.size(), 1u);
    EXPECT_EQ(doc.tips[0].tip_id, 1);
    EXPECT_EQ(doc.tips[0].name, "wet ink");
    EXPECT_TRUE(doc.tips[0].source_path.empty());
    // The threshold given when the brush was imported into the library travels with its record to
    // the tip entry.
    EXPECT_EQ(doc.tips[0].threshold, 0.3);
    EXPECT_EQ(doc.tips[0].width, record.tip.width);
    EXPECT_EQ(doc.tips[0].brush_hash, hash);
    ASSERT_EQ(doc.document->tips.count(1), 1u);
    EXPECT_EQ(doc.document->tips.at(1).distances, record.tip.distances);

    ASSERT_EQ(doc.document->document_brushes.size(), 1u);
    const tarnwick::Document::DocumentBrush& brush = doc.document->document_brushes[0];
    EXPECT_EQ(brush.tip_id, 1);
    EXPECT_EQ(brush.brush_hash, hash);
    EXPECT_EQ(brush.brush_uid, record.id);
    EXPECT_EQ(brush.name, "wet ink");
    EXPECT_EQ(brush.value_a, 0);
    EXPECT_EQ(brush.value_b, 1.0);
    tarnwick::BrushDynamics stored;
    // Reads the stored bytes from position 0. Nothing may remain afterwards: leftover bytes would
    // mean that the dynamics were stored in another layout than the reader expects.
    tarnwick::ByteReader reader{brush.dynamics.data(), brush.dynamics.size(), 0};
    ASSERT_TRUE(tarnwick::read_dynamics_chunk(reader, &stored));
    EXPECT_EQ(reader.remaining(), 0u);
    EXPECT_EQ(stored.scatter, 0.25);
    // The thumbnail: 1, 0, 0, 0, width, height, then the samples.
    ASSERT_EQ(record.thumbnail_width, 96);
    // 12 header bytes and one byte for each of 96 × 48 samples make 4620. Width and height take
    // four bytes each, low byte first, hence 96, 0, 0, 0 and 48, 0, 0, 0.
    ASSERT_EQ(brush.source.size(), 12u + 96u * 48u);
    EXPECT_EQ(std::vector<uint8_t>(brush.source.begin(), brush.source.begin() + 12),
              (std::vector<uint8_t>{1, 0, 0, 0, 96, 0, 0, 0, 48, 0, 0, 0}));
    EXPECT_TRUE(std::equal(record.thumbnail_samples.begin(), record.thumbnail_samples.end(),
                           brush.source.begin() + 12));

    EXPECT_TRUE(doc.tool_settings.custom);
    EXPECT_EQ(doc.tool_settings.tip_id, 1);
    EXPECT_EQ(doc.tool_settings.dynamics.scatter, 0.25);
    EXPECT_EQ(doc.tool_settings.brush_hash, hash);
    EXPECT_TRUE(doc.IsModified()) << "a new tip marks the drawing modified";

    // Chosen again: the same tip, one document brush (replaced), no new id.
    doc.SetModifiedFlag(false);
    // Spoils the stored name on purpose; finding "wet ink" again shows that the entry was replaced
    // and not just left in place.
    doc.document->document_brushes[0].name = "renamed";
    capture_log([&] { ASSERT_TRUE(doc.use_library_brush(index, nullptr)); });
    EXPECT_EQ(doc.tips.size(), 1u);
    EXPECT_EQ(doc.document->tips.size(), 1u);
    // Still 2, as one id was spent on the first choice. A copy of the tip per choice would make
    // the drawing grow each time the user picks the brush.
    EXPECT_EQ(doc.document->next_tip_id, 2);
    ASSERT_EQ(doc.document->document_brushes.size(), 1u);
    EXPECT_EQ(doc.document->document_brushes[0].name, "wet ink");
    EXPECT_FALSE(doc.IsModified()) << "a reused tip adds nothing to the drawing";

    // Tip 0 turns the brush back into its preset with default parameters.
    doc.select_tip(0);
    EXPECT_FALSE(doc.tool_settings.custom);
    EXPECT_EQ(doc.tool_settings.tip_id, 0);
    EXPECT_EQ(doc.tool_settings.dynamics.scatter, 0.0);
    EXPECT_EQ(doc.tool_settings.brush_hash, (std::array<uint64_t, 2>{0, 0}));
}

TEST_F(LibraryBrushTest, RefusedLibraryBrushesChangeNothing) {
    add_library_brush("gone");
    add_library_brush("kept");
    // Deleted behind the library's back and not followed by a refresh, so the entry is still
    // listed but its file cannot be read.
    std::filesystem::remove(library_folder() / "brushes" / "gone.dmbrush");
    const ToolSettings before = doc.tool_settings;
    // Two brushes are listed, so 2 is the first index past the end. The cases follow the order in
    // which a choice can fail: finding the entry, reading its file, adding its tip.
    const struct {
        const char* name;
        int64_t index;
        int32_t next_tip_id;
        const char* error;
    } cases[] = {
        {"negative index", -1, 1, "no such brush"},
        {"past the end", 2, 1, "no such brush"},
        {"file removed", index_of("gone"), 1, "the brush file could not be read"},
        {"no tip id left", index_of("kept"), std::numeric_limits<int32_t>::max(),
         "the brush's tip could not be added to this document"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // With the largest id value as the next one there is no room for a further tip. The tip is
        // refused before anything is stored, so neither tip, document brush nor tool may show a
        // trace.
        doc.document->next_tip_id = c.next_tip_id;
        std::string error;
        bool used = true;
        const LogLines lines = capture_log([&] { used = doc.use_library_brush(c.index, &error); });
        EXPECT_FALSE(used);
        EXPECT_EQ(error, c.error);
        EXPECT_TRUE(lines.out.empty());
        EXPECT_TRUE(doc.tips.empty());
        EXPECT_TRUE(doc.document->tips.empty());
        EXPECT_TRUE(doc.document->document_brushes.empty());
        EXPECT_EQ(doc.document->next_tip_id, c.next_tip_id);
        EXPECT_FALSE(doc.tool_settings.custom);
        EXPECT_EQ(doc.tool_settings.tip_id, before.tip_id);
        EXPECT_FALSE(doc.IsModified());
        EXPECT_FALSE(doc.use_library_brush(c.index, nullptr)) << "no error text asked for";
    }
}

TEST_F(LibraryBrushTest, DocumentBrushesAreListedUnlessTheLibraryOffersThemAndCanBeChosen) {
    // A drawing that carries a library brush (its tip used by a stroke) and an unnamed brush.
    add_library_brush("shared", 0.4);
    {
        CDrawmereDoc source;
        // The same listing is copied over, so the index found through the fixture's library is
        // also valid for the source document.
        source.brush_library = doc.brush_library;
        capture_log([&] { ASSERT_TRUE(source.use_library_brush(index_of("shared"))); });
        // Without a stroke using tip 1 the saved file would lack the tip, and neither brush would
        // have a shape to load.
        ASSERT_GT(add_test_stroke(source.document.get(), 0.0, 1), 0);
        tarnwick::Document::DocumentBrush unnamed = source.document->document_brushes[0];
        // A new hash makes this a separate brush: an entry with the same hash would have replaced
        // the first one. Both share tip 1, so two brushes but only one tip come back after
        // opening.
        unnamed.brush_hash = {0x5555, 0x6666};
        unnamed.name.clear();
        ASSERT_TRUE(source.document->put_document_brush(unnamed));
        capture_log([&] { ASSERT_TRUE(source.OnSaveDocument(file("brushes.dmr"))); });
    }
    capture_log([&] { ASSERT_TRUE(doc.OnOpenDocument(file("brushes.dmr"))); });
    ASSERT_EQ(doc.document->document_brushes.size(), 2u);
    ASSERT_EQ(doc.tips.size(), 1u);
    EXPECT_EQ(doc.tips[0].name, "shared") << "the first named brush of the tip names it";

    const tarnwick::BrushHash shared = doc.document->document_brushes[0].brush_hash;
    // Brushes whose hash the library also has are left out, so that the user does not see them
    // twice. The unnamed one remains, under the fallback label "Brush".
    std::vector<DocumentBrushItem> listed = doc.list_document_brushes();
    ASSERT_EQ(listed.size(), 1u) << "the library's twin is listed among the library's";
    EXPECT_EQ(listed[0].brush_hash, (std::array<uint64_t, 2>{0x5555, 0x6666}));
    EXPECT_EQ(listed[0].label, "Brush");

    // A library without folders offers nothing, so no brush is held back and both must be listed,
    // the named one first.
    doc.brush_library = tarnwick::BrushLibrary(std::vector<tarnwick::BrushRoot>{},
                                               std::vector<tarnwick::BrushRoot>{});
    listed = doc.list_document_brushes();
    ASSERT_EQ(listed.size(), 2u);
    EXPECT_EQ(listed[0].brush_hash, shared);
    EXPECT_EQ(listed[0].label, "shared");

    // Choosing a carried brush takes its tip and dynamics, logs nothing and modifies nothing.
    std::string error = "untouched";
    const LogLines lines =
        capture_log([&] { EXPECT_TRUE(doc.use_document_brush(shared, &error)); });
    EXPECT_TRUE(lines.out.empty());
    EXPECT_EQ(error, "untouched");
    EXPECT_TRUE(doc.tool_settings.custom);
    EXPECT_EQ(doc.tool_settings.tip_id, 1);
    EXPECT_EQ(doc.tool_settings.dynamics.scatter, 0.4);
    EXPECT_EQ(doc.tool_settings.brush_hash, shared);
    // The drawing already carries the tip and the brush, so choosing it changes the tool alone.
    EXPECT_FALSE(doc.IsModified());

    // Dynamics bytes that do not read whole give the default parameters.
    for (const size_t keep : {size_t{0}, size_t{40}}) {
        SCOPED_TRACE(keep);
        // Copied from the intact brush on each round. Growing the previous round's emptied bytes
        // to 40 would fill them with zeros instead of giving a set that breaks off part way.
        doc.document->document_brushes[1].dynamics = doc.document->document_brushes[0].dynamics;
        doc.document->document_brushes[1].dynamics.resize(keep);
        // Set off the default first, so the 0.0 expected below must come from the call and cannot
        // be left over.
        doc.tool_settings.dynamics.scatter = 0.9;
        EXPECT_TRUE(doc.use_document_brush({0x5555, 0x6666}, nullptr));
        EXPECT_EQ(doc.tool_settings.dynamics.scatter, 0.0);
        EXPECT_EQ(doc.tool_settings.dynamics.spacing, 0.5);
        EXPECT_EQ(doc.tool_settings.brush_hash, (std::array<uint64_t, 2>{0x5555, 0x6666}));
    }

    // Taken just before the refused choice, because an unknown hash must leave the tool on the
    // brush chosen last.
    const ToolSettings before = doc.tool_settings;
    EXPECT_FALSE(doc.use_document_brush({1, 2}, &error));
    EXPECT_EQ(error, "this document does not carry that brush");
    EXPECT_EQ(doc.tool_settings.brush_hash, before.brush_hash);
    EXPECT_EQ(doc.tool_settings.tip_id, before.tip_id);
}

}  // namespace
