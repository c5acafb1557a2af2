// The tool palette: its arithmetic, its layout at two scales, what each
// control writes into the tool settings, what it announces, and how it scrolls.

#include "app/shell/right_panel_dlg.h"
#include "app/shell/brush_edit_dialog.h"
#include "app/shell/brush_list_delegate.h"
#include "app/shell/color_wheel.h"
#include "app/shell/jog_wheel.h"
#include "app/shell/main_frame.h"
#include "app/shell/side_panes.h"
#include "app/view/drawmere_doc.h"
#include "app/view/drawmere_view.h"
#include "engine/brush_settings.h"
#include "tests/app/shell/dpi_scale.h"
#include "tests/app/view/drawmere_doc_test_support.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QRadioButton>
#include <QScrollBar>
#include <QSlider>
#include <QTemporaryDir>
#include <QWheelEvent>

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <random>

using namespace drawmere_doc_testing;

namespace {

// A left click as the mouse gives it: press and release at `point` (the middle by default).
void click(QWidget* widget, QPoint point = QPoint(-1, -1)) {
    // QPoint(-1, -1) stands for "no point given", so the middle is worked out here from the
    // widget's size at the time of the call. A test that wants another spot passes it in the
    // widget's own coordinates.
    if (point == QPoint(-1, -1)) point = widget->rect().center();
    for (const QEvent::Type type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease}) {
        // Qt reports in buttons() what is held after the event: the left button during the press,
        // nothing once it is released. The button that caused the event is the left one both
        // times.
        const Qt::MouseButtons held =
            type == QEvent::MouseButtonPress ? Qt::LeftButton : Qt::NoButton;
        QMouseEvent event(type, QPointF(point), widget->mapToGlobal(QPointF(point)), Qt::LeftButton,
                          held, Qt::NoModifier);
        // sendEvent runs the widget's handlers before it returns, so a test can check settings and
        // posts straight after a click without running the event loop.
        QApplication::sendEvent(widget, &event);
    }
}

// The events go straight to `widget`, not through the window system. The press comes first and
// carries the whole effect of a single step; the release completes the pair so that no key is left
// looking held.
void press_key(QWidget* widget, int key) {
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
    QApplication::sendEvent(widget, &press);
    QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier);
    QApplication::sendEvent(widget, &release);
}

// Every field the palette reads or writes.
void expect_same_settings(const ToolSettings& a, const ToolSettings& b) {
    // The doubles are compared exactly, without a tolerance. A value that went through a slider's
    // whole-number position and back, such as 0.333 coming back as 0.33, therefore counts as
    // changed.
    EXPECT_EQ(a.tool, b.tool);
    EXPECT_EQ(a.preset, b.preset);
    EXPECT_EQ(a.tip_id, b.tip_id);
    EXPECT_EQ(a.custom, b.custom);
    EXPECT_EQ(a.dynamics.stamped, b.dynamics.stamped);
    EXPECT_EQ(a.dynamics.spacing, b.dynamics.spacing);
    EXPECT_EQ(a.dynamics.hardness, b.dynamics.hardness);
    EXPECT_EQ(a.brush_hash, b.brush_hash);
    EXPECT_EQ(a.size_px, b.size_px);
    EXPECT_EQ(a.opacity, b.opacity);
    EXPECT_EQ(a.hardness, b.hardness);
    EXPECT_EQ(a.smoothing, b.smoothing);
    EXPECT_EQ(a.stabiliser_mode, b.stabiliser_mode);
    EXPECT_EQ(a.stabiliser, b.stabiliser);
    EXPECT_EQ(a.sharp_corners, b.sharp_corners);
    EXPECT_EQ(a.color, b.color);
    EXPECT_EQ(a.line_width, b.line_width);
    EXPECT_EQ(a.shape_opacity, b.shape_opacity);
    EXPECT_EQ(a.shape_color, b.shape_color);
    EXPECT_EQ(a.text_size, b.text_size);
}

// Widget tests use a small font so that rows come out at their floor height.
class SmallFont {
public:
    // The member initialiser copies the application's font before the body replaces it, and the
    // destructor puts that copy back. The object has to exist before the widgets whose rows are
    // measured.
    SmallFont() : saved(QApplication::font()) {
        QFont font = saved;
        // A size in pixels does not depend on the screen's resolution, as one in points would.
        font.setPixelSize(10);
        QApplication::setFont(font);
    }
    ~SmallFont() { QApplication::setFont(saved); }

private:
    QFont saved;
};

// Joins a document, a frame that records posts and a palette without a main window. The document
// is told of the frame, so a change made through the palette ends up as one entry in frame.posts:
// true while a drag is under way, false for a final change. Members are destroyed in reverse
// order: the palette goes before the view, document and frame it works with, and the small font is
// taken back last.
class PaletteTest : public testing::Test {
protected:
    PaletteTest() { doc.set_frame(&frame); }
    // This body runs before any member is destroyed, so the document lets go of the frame while
    // both still exist.
    ~PaletteTest() override { doc.set_frame(nullptr); }

    // The lambdas look up the document and the view when they are called, not when the links are
    // made. A test may therefore set `view` first or leave it null, which most tests here do.
    // Tests add further links to the returned value before they hand it to make_palette.
    ToolPaletteLinks base_links() {
        ToolPaletteLinks links;
        links.active_document = [this] { return &doc; };
        links.active_view = [this] { return view.get(); };
        return links;
    }
    CRightPanelDlg& make_palette(ToolPaletteLinks links) {
        // Without a parent widget the unique_ptr is the palette's sole owner. A second call builds
        // the new palette before it destroys the previous one, and references to the previous one
        // end there.
        palette = std::make_unique<CRightPanelDlg>(nullptr, std::move(links));
        palette->resize(260, 400);
        palette->show();
        // Whatever building and showing the palette announced is dropped, so that a test finds
        // only the posts of its own actions.
        frame.posts.clear();
        return *palette;
    }
    CRightPanelDlg& make_palette() { return make_palette(base_links()); }
    // Looks an item up by its data, not by its row: the build-up brush has data 4 but stands in
    // row 8. The result is -1 when no item has the data.
    int brush_index_of(std::uint64_t data) const {
        return palette->brush_list()->findData(QVariant::fromValue<qulonglong>(data));
    }
    // The cast is unchecked, so `id` must be that of a label.
    QString label(int id) const { return static_cast<QLabel*>(palette->control(id))->text(); }

    SmallFont small_font;
    RecordingPresenter presenter;
    CountingFrame frame;
    CDrawmereDoc doc;
    std::unique_ptr<CDrawmereView> view;
    std::unique_ptr<CRightPanelDlg> palette;
};

// The cases fit size = 300^(position / 200), rounded to halves for the small sizes and to whole
// pixels for the larger: position 40 gives 3.13 and so 3.0, position 60 gives 5.54 and so 5.5,
// position 100 gives 17.3 and so 17. Positions outside 0 to 200 count as the nearer end.
TEST(ToolPaletteRules, SizeSliderMapsLogarithmicallyBothWays) {
    struct Case {
        int position;
        double size;
    };
    for (const Case& c : {Case{0, 1}, Case{200, 300}, Case{100, 17}, Case{40, 3.0}, Case{60, 5.5},
                          Case{-5, 1}, Case{250, 300}}) {
        SCOPED_TRACE(c.position);
        EXPECT_EQ(slider_to_size(c.position), c.size);
    }
    // The way back is rounded to a whole position, so the two mappings are not exact inverses:
    // position 40 gives size 3, and size 3 gives 200 x ln 3 / ln 300 = 38.5, position 39. Code
    // that wrote the size back after merely showing it would make it drift.
    struct Back {
        double size;
        int position;
    };
    // Sizes outside the range end at 0 or 200, and a size that is not a number must come out as 0
    // rather than reach a conversion to int, which would be undefined for it.
    for (const Back& c : {Back{1, 0}, Back{300, 200}, Back{std::sqrt(300.0), 100}, Back{0.2, 0},
                          Back{1e9, 200}, Back{std::nan(""), 0}, Back{3, 39}}) {
        SCOPED_TRACE(c.size);
        EXPECT_EQ(size_to_slider(c.size), c.position);
    }
}

TEST(ToolPaletteRules, LabelsFollowToolPresetCustomAndEraser) {
    struct Case {
        const char* name;
        ToolKind tool;
        int32_t preset;
        bool custom;
        double hardness;
        TextSizeSteps steps;
        const char* size;
        const char* hardness_text;
    };
    // For the hard presets the label spreads hardness 0.75 to 1.0 over 0% to 100%; presets 3, 4
    // and 13 show the hardness itself. A custom brush overrules its preset number, and the eraser
    // shows 100% whatever is stored, here 0.9. For text, empty steps and 0 steps are different
    // cases: the first means there is nothing to resize, the second a text not yet resized.
    const Case cases[] = {
        {"pen sharp floor", ToolKind::pen, 1, false, 0.75, {}, "Size: 6.0 px", "Sharpness: 0%"},
        {"pen sharp top", ToolKind::pen, 6, false, 1.0, {}, "Size: 6.0 px", "Sharpness: 100%"},
        {"soft preset", ToolKind::pen, 3, false, 0.12, {}, "Size: 6.0 px", "Hardness: 12%"},
        {"build-up", ToolKind::pen, 4, false, 0.5, {}, "Size: 6.0 px", "Hardness: 50%"},
        {"wash", ToolKind::pen, 13, false, 0.3, {}, "Size: 6.0 px", "Hardness: 30%"},
        {"custom", ToolKind::pen, 1, true, 0.3, {}, "Size: 6.0 px", "Hardness: from the brush"},
        {"eraser", ToolKind::eraser, 1, false, 0.9, {}, "Size: 6.0 px", "Hardness: 100%  (eraser)"},
        {"arrow", ToolKind::arrow, 1, false, 1.0, {}, "Line width: 4.0 px", "Sharpness: 100%"},
        {"rectangle", ToolKind::rect, 1, false, 1.0, {}, "Line width: 4.0 px", "Sharpness: 100%"},
        {"text, no note",
         ToolKind::text,
         1,
         false,
         1.0,
         {},
         "Size  (select text to resize)",
         "Sharpness: 100%"},
        {"text, grown", ToolKind::text, 1, false, 1.0, 3, "Size  +3", "Sharpness: 100%"},
        {"text, untouched", ToolKind::text, 1, false, 1.0, 0, "Size  0", "Sharpness: 100%"},
        {"text, shrunk", ToolKind::text, 1, false, 1.0, -2, "Size  -2", "Sharpness: 100%"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts from fresh settings. The 6.0 and 4.0 pixels in the expected texts are
        // the defaults of the size and the line width, which no case sets.
        ToolSettings settings;
        settings.tool = c.tool;
        settings.preset = c.preset;
        settings.custom = c.custom;
        settings.hardness = c.hardness;
        // The two opacities differ so that the label shows which field it was read from. Arrow and
        // rectangle read the shape's opacity; text, like pen and eraser, reads the brush's.
        settings.opacity = 0.25;
        settings.shape_opacity = 0.5;
        settings.smoothing = 0.333;
        // 0.5% sits exactly on the half and must become 1%: cutting it off, or rounding halves to
        // even, would give 0%.
        settings.stabiliser = 0.005;
        const PaletteLabelTexts texts = palette_label_texts(settings, c.steps);
        EXPECT_EQ(texts.size, c.size);
        EXPECT_EQ(texts.hardness, c.hardness_text);
        const bool shape = c.tool == ToolKind::arrow || c.tool == ToolKind::rect;
        EXPECT_EQ(texts.opacity, shape ? "Opacity: 50%" : "Opacity: 25%");
        EXPECT_EQ(texts.smoothing, "Smoothing: 33%");
        EXPECT_EQ(texts.stabiliser, "Stabiliser: 1%");
    }
}

// The bytes are the ink's coverage, row by row: 0 leaves the background, 255 is pure ink.
TEST(ToolPaletteRules, ThumbnailsBlendInkOverTheBackground) {
    const QImage image =
        tinted_thumbnail({0, 255, 128, 64}, 2, 2, QColor(255, 255, 255), QColor(30, 30, 30));
    ASSERT_FALSE(image.isNull());
    EXPECT_EQ(image.pixel(0, 0), qRgb(255, 255, 255));
    EXPECT_EQ(image.pixel(1, 0), qRgb(30, 30, 30));
    EXPECT_EQ(image.pixel(0, 1), qRgb(142, 142, 142));  // 255 x 127/255 + 30 x 128/255
    // Coverage 64 gives 255 x 191/255 + 30 x 64/255 = 198.5, and 198 is expected: the fraction is
    // dropped, not rounded up.
    EXPECT_EQ(image.pixel(1, 1), qRgb(198, 198, 198));
    // Too few bytes for the size: no thumbnail rather than a read past the end.
    EXPECT_TRUE(tinted_thumbnail({1, 2, 3}, 2, 2, Qt::white, Qt::black).isNull());
    // A width of 0 needs no bytes, so the byte count alone would let this call through; an empty
    // size has to be turned down for itself.
    EXPECT_TRUE(tinted_thumbnail({}, 0, 4, Qt::white, Qt::black).isNull());
}

TEST_F(PaletteTest, LayoutScalesWithDpiAndKeepsItsWidthFloor) {
    struct Case {
        const char* scale;
        int margin, row, control, radio;
        int slider_y, wheel_y, help_gap, content_extra;
        int narrow_width;
        int l4, l8;  // 4 and 8 pixels scaled
    };
    // Positions from the top margin down, and what follows the colour wheel.
    const Case cases[] = {
        {"1", 10, 16, 26, 20, 232, 534, 10, 124, 60, 4, 8},
        {"1.5", 15, 24, 39, 30, 348, 801, 15, 186, 90, 6, 12},
    };
    // The expected numbers at scale 1.5 are those at scale 1 times 1.5, for example the wheel's
    // top 534 x 1.5 = 801. The small font keeps the text from making the rows higher than their
    // floor of 16 or 24.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.scale);
        // The scale has to be in force before the palette is built and must last until the checks
        // are done, so it is declared first and is given up at the end of each round.
        DpiScale scale(c.scale);
        CRightPanelDlg& pane = make_palette();
        pane.resize(300, 400);
        QApplication::processEvents();
        ASSERT_EQ(pane.row_height(), c.row);
        // The width comes from the viewport, since a vertical scroll bar takes part of the pane's
        // 300 pixels. It is read after the events have run, when the layout for the new size is in
        // place.
        const int width = pane.viewport()->width();
        const int W = width - 2 * c.margin;
        EXPECT_EQ(pane.control(id_brush_label)->geometry(), QRect(c.margin, c.margin, W, c.row));
        EXPECT_EQ(pane.control(id_edit_button)->height(), c.control);
        const QRect pen = pane.control(id_pen_radio)->geometry();
        // The pen's column is half the width less a gap of 4 scaled pixels, and the eraser's takes
        // all that is left, so an odd pixel goes to the eraser. With W = 275 at scale 1, the pen
        // is 137 - 4 = 133 wide and the eraser 275 - 137 = 138.
        EXPECT_EQ(pen.size(), QSize(W / 2 - c.l4, c.radio));
        EXPECT_EQ(pane.control(id_eraser_radio)->geometry(),
                  QRect(c.margin + W / 2, pen.y(), W - W / 2, c.radio));
        EXPECT_EQ(pane.control(id_size_slider)->geometry(),
                  QRect(c.margin, c.slider_y, W, c.control));
        // The jog wheel has the very rectangle of the size slider. One takes the other's place
        // when the tool changes, so nothing below them moves.
        EXPECT_EQ(pane.control(id_jog_wheel)->geometry(),
                  QRect(c.margin, c.slider_y, W, c.control));
        const int wheel_height = CColorWheelWnd::height_for_width(W);
        EXPECT_EQ(pane.control(id_color_wheel)->geometry(),
                  QRect(c.margin, c.wheel_y, W, wheel_height));
        const int help_y = c.wheel_y + wheel_height + c.help_gap;
        EXPECT_EQ(pane.control(id_help_text)->geometry(),
                  QRect(c.margin, help_y, W, 6 * c.row + c.l8));
        // What follows the colour wheel is the gap, the help text and the bottom margin: at scale
        // 1, 10 + (6 x 16 + 8) + 10 = 124, and at scale 1.5, 15 + (6 x 24 + 12) + 15 = 186.
        EXPECT_EQ(pane.content_height(), c.wheel_y + wheel_height + c.content_extra);
        EXPECT_EQ(pane.verticalScrollBar()->singleStep(), c.row);
        EXPECT_EQ(pane.verticalScrollBar()->pageStep(), pane.viewport()->height());

        // A narrow pane keeps its controls at the floor width; they are clipped.
        pane.resize(40, 400);
        QApplication::processEvents();
        // A pane 40 wide has at most 40 - 2 x 10 = 20 pixels between its margins at scale 1, and
        // 10 at scale 1.5. Both are below the floors of 60 and 90, so the floor decides.
        EXPECT_EQ(pane.control(id_size_slider)->width(), c.narrow_width);
    }
}

TEST_F(PaletteTest, ScrollingClampsAndShortContentPassesTheWheelOn) {
    CRightPanelDlg& pane = make_palette();
    pane.resize(260, 200);
    QApplication::processEvents();
    // The furthest scroll position is the one that brings the content's end to the viewport's
    // lower edge. If it were not above 0 there would be nothing to scroll, and the checks below
    // would mean nothing.
    const int last = pane.content_height() - pane.viewport()->height();
    ASSERT_GT(last, 0);
    // A thousand notches at once go far past the end and must stop exactly at it. Negative deltas
    // scroll down, as Qt's wheel events have it.
    EXPECT_TRUE(pane.scroll_by_wheel(-120 * 1000));
    EXPECT_EQ(pane.scroll_position(), last);
    EXPECT_TRUE(pane.scroll_by_wheel(120));
    // One whole notch of 120 is three rows, so 48 pixels with rows of 16.
    EXPECT_EQ(pane.scroll_position(), last - 3 * pane.row_height());
    // A fine notch moves by a fraction of a row, truncated toward zero.
    const int before = pane.scroll_position();
    EXPECT_TRUE(pane.scroll_by_wheel(-50));
    // The product is formed before the division: with rows of 16, 50 x 16 x 3 / 120 = 20 pixels.
    // Dividing 50 by 120 first, in whole numbers, would give no movement at all.
    EXPECT_EQ(pane.scroll_position(), before + 50 * pane.row_height() * 3 / 120);
    pane.scroll_to(-40);
    EXPECT_EQ(pane.scroll_position(), 0);

    // A notch over a slider scrolls the palette and leaves the slider alone.
    QSlider* opacity = pane.slider(id_opacity_slider);
    const int value = opacity->value();
    QWheelEvent over_slider(QPointF(5, 5), opacity->mapToGlobal(QPointF(5, 5)), QPoint(),
                            QPoint(0, -120), Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase,
                            false);
    QApplication::sendEvent(opacity, &over_slider);
    EXPECT_TRUE(over_slider.isAccepted());
    // The position was 0 before the notch, so exactly three rows also shows that the event was
    // handled once, not by the slider's side and the palette both.
    EXPECT_EQ(pane.scroll_position(), 3 * pane.row_height());
    EXPECT_EQ(opacity->value(), value);
    EXPECT_TRUE(frame.posts.empty());

    // With more height than content the scroll range shrinks to nothing, and the position left
    // from the notch above must return to 0 with it.
    pane.resize(260, pane.content_height() + 50);
    QApplication::processEvents();
    EXPECT_EQ(pane.scroll_position(), 0);
    QWheelEvent fits(QPointF(5, 5), pane.mapToGlobal(QPointF(5, 5)), QPoint(), QPoint(0, -120),
                     Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(pane.viewport(), &fits);
    // A Qt event starts out accepted, so the palette has to ignore it expressly when it has
    // nothing to scroll. Only then can a widget around the palette use the notch.
    EXPECT_FALSE(fits.isAccepted());
    EXPECT_EQ(pane.scroll_position(), 0);
}

// Showing settings moves sliders, radios and lists, and their signals are the same ones a user's
// action gives. If the palette took them for input, it would write rounded values back and
// announce changes nobody made. Two hundred random settings look for a combination where that
// happens.
TEST_F(PaletteTest, RefreshIsReadOnlyAndPostsNothing) {
    CRightPanelDlg& pane = make_palette();
    // The fixed seed gives the same rounds on every run, so the round number in a failure leads
    // back to the same settings.
    std::mt19937 random(49);
    // The range goes beyond 0 to 1 at both ends so that limits are met often, for instance a size
    // anywhere from -80 to 480 before it is normalised.
    std::uniform_real_distribution<double> unit(-0.2, 1.2);
    // The presets include 9, 10 and 11, which the brush list does not offer, so rounds without a
    // matching row come up too.
    std::uniform_int_distribution<int> tool(0, 4), preset(0, 13), mode(0, 4), coin(0, 1);
    for (int round = 0; round < 200; ++round) {
        ToolSettings& settings = doc.tool_settings;
        settings.tool = static_cast<ToolKind>(tool(random));
        settings.preset = preset(random);
        settings.custom = coin(random) != 0;
        settings.brush_hash = {static_cast<uint64_t>(round), 7};
        settings.size_px = unit(random) * 400;
        settings.opacity = unit(random);
        settings.hardness = unit(random);
        settings.smoothing = unit(random);
        settings.stabiliser = unit(random);
        settings.stabiliser_mode = static_cast<StabiliserMode>(mode(random));
        settings.sharp_corners = coin(random) != 0;
        settings.color = {unit(random), unit(random), unit(random)};
        settings.shape_color = {unit(random), unit(random), unit(random)};
        settings.line_width = unit(random) * 50;
        settings.shape_opacity = unit(random);
        settings.text_size = unit(random) * 300;
        // The settings are brought into range before the copy is made. Any difference found
        // afterwards is then the palette's doing and not a correction of the random values.
        settings.normalize();
        const ToolSettings before = settings;
        pane.refresh_from_tool_settings();
        pane.fill_brush_list();
        pane.select_brush_item();
        pane.fill_tip_list(settings.tip_id);
        SCOPED_TRACE(round);
        expect_same_settings(settings, before);
        // The first failing round is enough; the others would mostly repeat it.
        if (HasFailure()) break;
    }
    EXPECT_TRUE(frame.posts.empty());
}

TEST_F(PaletteTest, SliderDragTracksThenEndsWithOneFinalChange) {
    CRightPanelDlg& pane = make_palette();
    QSlider* size = pane.slider(id_size_slider);
    // Between setSliderDown(true) and (false) the slider behaves as under the mouse: each new
    // position is a passing change, posted as true, and letting go adds one false, although the
    // value does not change again.
    size->setSliderDown(true);
    for (const int position : {60, 80, 100}) size->setSliderPosition(position);
    size->setSliderDown(false);
    EXPECT_EQ(frame.posts, (std::vector<bool>{true, true, true, false}));
    EXPECT_EQ(doc.tool_settings.size_px, 17);
    EXPECT_EQ(label(id_size_label), "Size: 17.0 px");

    // A click on the channel pages; a key steps; both are final at once.
    frame.posts.clear();
    // At value 100 the handle is in the middle, so a point 2 pixels from the right end lies on the
    // channel and not on the handle.
    click(size, QPoint(size->width() - 2, size->height() / 2));
    EXPECT_EQ(frame.posts, std::vector<bool>{false});
    EXPECT_GT(size->value(), 100);
    frame.posts.clear();
    pane.slider(id_smoothing_slider)->setFocus();
    press_key(pane.slider(id_smoothing_slider), Qt::Key_Right);
    EXPECT_EQ(frame.posts, std::vector<bool>{false});
    // The exact comparison holds for 6 / 100, worked out anew from the slider's position. Adding
    // 0.01 to 0.05 would give 0.060000000000000005.
    EXPECT_EQ(doc.tool_settings.smoothing, 0.06);
}

TEST_F(PaletteTest, SlidersWriteTheCurrentToolsFields) {
    CRightPanelDlg& pane = make_palette();
    // Sharpness for a hard preset: position 40 is hardness 0.85.
    doc.tool_settings.preset = 1;
    // The handler reads the preset from the settings to choose the mapping: 0.75 + 0.25 x 40 / 100
    // = 0.85.
    pane.slider(id_hardness_slider)->setValue(40);
    EXPECT_DOUBLE_EQ(doc.tool_settings.hardness, 0.85);
    EXPECT_EQ(label(id_hardness_label), "Sharpness: 40%");

    // The build-up brush shows hardness on a slider that ends at 75.
    doc.tool_settings.preset = 4;
    doc.tool_settings.hardness = 0.5;
    // Writing to the settings directly tells the palette nothing, so a refresh must follow before
    // the sliders' ranges and positions are looked at.
    pane.refresh_from_tool_settings();
    EXPECT_EQ(pane.slider(id_hardness_slider)->maximum(), 75);
    // The shorter range is not a new mapping: hardness 0.5 is still position 50, not half of 75.
    EXPECT_EQ(pane.slider(id_hardness_slider)->value(), 50);

    // Arrows take the line width and the shape opacity.
    doc.tool_settings.tool = ToolKind::arrow;
    pane.refresh_from_tool_settings();
    // The line width uses the same logarithmic mapping as the brush size, so the slider's end at
    // 200 means 300 pixels.
    pane.slider(id_size_slider)->setValue(200);
    pane.slider(id_opacity_slider)->setValue(30);
    EXPECT_EQ(doc.tool_settings.line_width, 300);
    EXPECT_EQ(doc.tool_settings.shape_opacity, 0.3);
    // The brush's own size and opacity still have their defaults: the sliders wrote the shape's
    // fields instead of these.
    EXPECT_EQ(doc.tool_settings.size_px, 6);
    EXPECT_EQ(doc.tool_settings.opacity, 1);

    // The eraser and custom brushes leave hardness alone.
    doc.tool_settings.tool = ToolKind::eraser;
    pane.refresh_from_tool_settings();
    EXPECT_FALSE(pane.slider(id_hardness_slider)->isEnabled());
    doc.tool_settings.tool = ToolKind::pen;
    doc.tool_settings.custom = true;
    pane.refresh_from_tool_settings();
    EXPECT_FALSE(pane.slider(id_hardness_slider)->isEnabled());
    // The preset is still the build-up brush's 4, yet the range is back at 100: the custom flag is
    // looked at before the preset.
    EXPECT_EQ(pane.slider(id_hardness_slider)->maximum(), 100);
}

TEST_F(PaletteTest, BrushListSeparatorAndRechoiceChangeNothing) {
    ToolPaletteLinks links = base_links();
    links.list_document_brushes = [](CDrawmereDoc&) {
        return std::vector<DocumentBrushItem>{{{11, 12}, "Ink"}};
    };
    doc.tool_settings.preset = 2;
    doc.tool_settings.size_px = 40;
    CRightPanelDlg& pane = make_palette(links);
    QComboBox* list = pane.brush_list();
    // The data of a preset's item is the preset's number, which is not its row: row 4 holds 5, and
    // 4 comes after 8. Presets 9 to 11 are not offered. The separator and the brushes after it are
    // there because the document has a brush to list.
    const std::vector<std::uint64_t> expected{
        0, 1, 2, 3, 5, 6, 7, 8, 4, 12, 13, brush_item_separator, brush_item_document};
    EXPECT_EQ(pane.brush_item_data(), expected);
    EXPECT_EQ(list->itemText(12), "Ink  (in document)");
    EXPECT_EQ(list->itemText(8), "Build-up Brush");
    EXPECT_EQ(list->currentIndex(), 2);

    // The separator can be made current by code, so the palette must put the selection back on the
    // preset in use, without a post.
    list->setCurrentIndex(11);  // the separator
    EXPECT_EQ(list->currentIndex(), 2);
    // Choosing the current brush again is no change of selection.
    emit list->activated(2);
    // Qt emits activated even when the current item is chosen again, but no index change when the
    // index stays the same. Both ways are tried, and neither may reload the preset: the size would
    // lose its 40.
    list->setCurrentIndex(2);
    EXPECT_TRUE(frame.posts.empty());
    EXPECT_EQ(doc.tool_settings.size_px, 40);

    // Presets the list does not offer keep the selection as it is.
    doc.tool_settings.preset = 10;
    pane.refresh_from_tool_settings();
    EXPECT_EQ(list->currentIndex(), -1);
    EXPECT_TRUE(frame.posts.empty());
}

TEST_F(PaletteTest, APresetReplacesACustomBrushWithTipZeroAndThePen) {
    CRightPanelDlg& pane = make_palette();
    ToolSettings& settings = doc.tool_settings;
    settings.custom = true;
    settings.tip_id = 5;
    settings.brush_hash = {3, 4};
    settings.dynamics.spacing = 0.9;
    settings.tool = ToolKind::eraser;
    pane.refresh_from_tool_settings();
    // The list has no item for a custom brush here, as neither a library nor a document brush is
    // linked, so no row is selected.
    EXPECT_EQ(pane.brush_list()->currentIndex(), -1);

    pane.brush_list()->setCurrentIndex(brush_index_of(5));  // Calligraphy
    // The expected size, opacity and hardness are read from the engine's preset, so they follow it
    // if it is retuned.
    const tarnwick::BrushSettings calligraphy = tarnwick::brush_preset(5);
    EXPECT_FALSE(settings.custom);
    EXPECT_EQ(settings.tip_id, 0);
    EXPECT_EQ(settings.brush_hash, (tarnwick::BrushHash{0, 0}));
    // The custom brush's spacing of 0.9 must not carry over into the preset.
    EXPECT_EQ(settings.dynamics.spacing, 0.5);
    EXPECT_EQ(settings.preset, 5);
    EXPECT_EQ(settings.tool, ToolKind::pen);
    EXPECT_EQ(settings.size_px, calligraphy.size);
    EXPECT_EQ(settings.opacity, calligraphy.opacity);
    EXPECT_EQ(settings.hardness, calligraphy.hardness);
    // Many fields change with one choice, but they are announced together in a single final post.
    EXPECT_EQ(frame.posts, std::vector<bool>{false});
    EXPECT_TRUE(static_cast<QRadioButton*>(pane.control(id_pen_radio))->isChecked());
}

TEST_F(PaletteTest, AColourPickedWithTheEraserSwitchesToThePen) {
    CRightPanelDlg& pane = make_palette();
    doc.tool_settings.tool = ToolKind::eraser;
    pane.refresh_from_tool_settings();
    pane.color_wheel()->set_rgb(12, 200, 77);
    // The handler is called as the wheel would call it. The one post expected below belongs to
    // this call; the refresh and set_rgb before it must add none.
    pane.OnColorWheelChanged(pane.color_wheel());
    EXPECT_EQ(doc.tool_settings.tool, ToolKind::pen);
    // The wheel's own bytes, exactly.
    EXPECT_EQ(doc.tool_settings.color,
              (std::array<double, 3>{12 / 255.0, 200 / 255.0, 77 / 255.0}));
    EXPECT_TRUE(static_cast<QRadioButton*>(pane.control(id_pen_radio))->isChecked());
    EXPECT_FALSE(static_cast<QRadioButton*>(pane.control(id_eraser_radio))->isChecked());
    EXPECT_EQ(frame.posts, std::vector<bool>{false});

    // Rectangles take the shape colour; another wheel is not listened to.
    doc.tool_settings.tool = ToolKind::rect;
    pane.refresh_from_tool_settings();
    pane.color_wheel()->set_rgb(1, 2, 3);
    pane.OnColorWheelChanged(pane.color_wheel());
    EXPECT_EQ(doc.tool_settings.shape_color,
              (std::array<double, 3>{1 / 255.0, 2 / 255.0, 3 / 255.0}));
    CColorWheelWnd stranger;
    frame.posts.clear();
    // The handler compares the sender with the palette's own wheel, so a call from any other is
    // dropped before settings or posts are touched.
    pane.OnColorWheelChanged(&stranger);
    EXPECT_TRUE(frame.posts.empty());
}

TEST_F(PaletteTest, AnUnreadableLibraryBrushShowsTheBoxAndRescans) {
    QTemporaryDir folder;
    const std::string bitmap = folder.filePath("disc.bmp").toStdString();
    write_bytes(bitmap, disc_bmp(32));
    tarnwick::BrushLibrary library{std::filesystem::path(folder.path().toStdString())};
    std::string error;
    // import_bmp returns a negative number on failure and puts the reason in `error`, which the
    // test then prints.
    ASSERT_GE(library.import_bmp(bitmap, 0.5, &error), 0) << error;
    ASSERT_EQ(library.entries.size(), 1u);

    ToolPaletteLinks links = base_links();
    links.brush_library = [&library](CDrawmereDoc&) { return &library; };
    links.use_library_brush = [&library](CDrawmereDoc& document, std::int64_t index,
                                         std::string* message) {
        tarnwick::BrushRecord record;
        // The brush is read from its file before any setting is changed, so a failure leaves the
        // brush in use as it was and only fills the message for the box.
        if (!library.read_brush(index, &record)) {
            *message = "the brush file could not be read";
            return false;
        }
        document.tool_settings.custom = true;
        document.tool_settings.brush_hash = library.entries[index].content_hash;
        return true;
    };
    CRightPanelDlg& pane = make_palette(links);
    const int item = brush_index_of(brush_item_library);
    // Eleven presets take rows 0 to 10 and the separator row 11, so the first library brush is in
    // row 12.
    ASSERT_EQ(item, 12);
    EXPECT_EQ(pane.brush_list()->itemText(11), "--------------------");
    ASSERT_NE(pane.library_entry_of(brush_item_library), nullptr);
    // The row must be high enough for the brush's thumbnail, which is more than the small font
    // would ask for.
    EXPECT_GE(pane.brush_list()->view()->sizeHintForRow(item), 26);

    // A readable brush is taken with the pen and shows as selected.
    doc.tool_settings.tool = ToolKind::eraser;
    pane.brush_list()->setCurrentIndex(item);
    EXPECT_TRUE(doc.tool_settings.custom);
    EXPECT_EQ(doc.tool_settings.tool, ToolKind::pen);
    EXPECT_EQ(pane.brush_list()->currentIndex(), item);
    EXPECT_EQ(label(id_hardness_label), "Hardness: from the brush");

    // Its file goes away: the box, then the list as the disk has it now.
    pane.brush_list()->setCurrentIndex(0);
    for (const auto& entry :
         std::filesystem::recursive_directory_iterator(folder.path().toStdString())) {
        // Only the brush files are removed while the library's entries in memory stay, so the list
        // still offers a brush that can no longer be read.
        if (entry.path().extension() == ".dmbrush") std::filesystem::remove(entry.path());
    }
    // Going back to the first preset was itself a change with a post; it is cleared so that the
    // check at the end sees the failed choice alone.
    frame.posts.clear();
    pane.brush_list()->setCurrentIndex(item);
    ASSERT_EQ(presenter.boxes.size(), 1u);
    EXPECT_EQ(presenter.boxes[0].text,
              "Could not use that brush.\n\nthe brush file could not be read");
    EXPECT_EQ(presenter.boxes[0].icon, MessageIcon::error);
    EXPECT_TRUE(library.entries.empty());
    // The rescan leaves just the eleven presets: with no library brush left, the separator goes
    // too. The selection returns to row 0, the preset the settings still name.
    EXPECT_EQ(pane.brush_list()->count(), 11);
    EXPECT_EQ(pane.brush_list()->currentIndex(), 0);
    EXPECT_TRUE(frame.posts.empty());
}

TEST_F(PaletteTest, TheBrushEditorStartsFromTheBrushInUseAndSelectsWhatItSaved) {
    QTemporaryDir folder;
    const std::string bitmap = folder.filePath("disc.bmp").toStdString();
    write_bytes(bitmap, disc_bmp(32));
    tarnwick::BrushLibrary library{std::filesystem::path(folder.path().toStdString())};
    std::string error;
    ASSERT_GE(library.import_bmp(bitmap, 0.5, &error), 0) << error;
    ASSERT_EQ(library.entries.size(), 1u);

    // The link below reads this flag at each call, so one palette can go through both a success
    // and a failure.
    bool selecting_works = true;
    std::string seen_name;
    tarnwick::BrushRecord seen_record;
    ToolPaletteLinks links = base_links();
    links.brush_library = [&library](CDrawmereDoc&) { return &library; };
    links.use_library_brush = [&](CDrawmereDoc& document, std::int64_t index,
                                  std::string* message) {
        if (!selecting_works) {
            *message = "the brush file could not be read";
            return false;
        }
        document.tool_settings.custom = true;
        document.tool_settings.brush_hash = library.entries[index].content_hash;
        return true;
    };
    // Stands in for running the dialog: it notes what the palette filled in, edits the fields as a
    // user would and returns Accepted, so the palette goes on to save without a window waiting for
    // input.
    links.run_brush_editor = [&](CBrushEditDlg& dialog) {
        seen_name = dialog.name;
        seen_record = dialog.record;
        dialog.name = "Mine";
        dialog.record.display_name = "Mine";
        dialog.record.dynamics.spacing = 0.8;  // another brush, so another identity
        return static_cast<int>(QDialog::Accepted);
    };
    doc.tool_settings.custom = true;
    // The settings name the library's brush by its content hash. That is how the palette finds
    // which entry to open in the editor.
    doc.tool_settings.brush_hash = library.entries[0].content_hash;
    CRightPanelDlg& pane = make_palette(links);

    pane.OnEditBrush();
    EXPECT_EQ(seen_name, "disc");
    EXPECT_TRUE(seen_record.is_valid());
    EXPECT_TRUE(presenter.boxes.empty());
    // The edited brush is saved beside the one it was made from, not over it, as its changed
    // spacing gives it another hash.
    ASSERT_EQ(library.entries.size(), 2u);
    EXPECT_EQ(pane.brush_list()->currentText(), "Mine");
    EXPECT_EQ(doc.tool_settings.brush_hash, library.entries[1].content_hash);
    EXPECT_EQ(frame.posts, std::vector<bool>{false});

    // A brush saved but not taken shows the box and leaves the lists alone.
    selecting_works = false;
    frame.posts.clear();
    pane.OnEditBrush();
    ASSERT_EQ(presenter.boxes.size(), 1u);
    EXPECT_EQ(presenter.boxes[0].text,
              "Could not save the brush.\n\nthe brush file could not be read");
    // Eleven presets, the separator and the two library brushes make 14, the same as before the
    // failed attempt.
    EXPECT_EQ(pane.brush_list()->count(), 14);
    EXPECT_TRUE(frame.posts.empty());
}

TEST_F(PaletteTest, ClicksOnRadiosBoxAndListsChangeTheSettings) {
    CRightPanelDlg& pane = make_palette();
    struct Case {
        int id;
        ToolKind tool;
    };
    // The pen is the tool at the start, so it comes last: every click then goes to a radio that is
    // not yet checked. A click on a checked one would change nothing and post nothing.
    for (const Case& c :
         {Case{id_arrow_radio, ToolKind::arrow}, Case{id_text_radio, ToolKind::text},
          Case{id_rectangle_radio, ToolKind::rect}, Case{id_eraser_radio, ToolKind::eraser},
          Case{id_pen_radio, ToolKind::pen}}) {
        SCOPED_TRACE(c.id);
        frame.posts.clear();
        click(pane.control(c.id));
        EXPECT_EQ(doc.tool_settings.tool, c.tool);
        EXPECT_EQ(frame.posts, std::vector<bool>{false});
    }

    frame.posts.clear();
    // The point is near the left end, on the box itself. Qt takes a click on a check box only
    // inside the rectangle its style names, which need not reach the middle of a wide widget.
    click(pane.control(id_sharp_corners_box), QPoint(8, 10));
    EXPECT_TRUE(doc.tool_settings.sharp_corners);
    click(pane.control(id_sharp_corners_box), QPoint(8, 10));
    EXPECT_FALSE(doc.tool_settings.sharp_corners);
    EXPECT_EQ(frame.posts, (std::vector<bool>{false, false}));

    QComboBox* modes = pane.stabiliser_mode_list();
    EXPECT_EQ(modes->currentText(), "Smoothed (EMA)");
    modes->setFocus();
    // On a closed list the Down key chooses the next item at once, so the setting changes without
    // the list being opened.
    press_key(modes, Qt::Key_Down);
    EXPECT_EQ(doc.tool_settings.stabiliser_mode, StabiliserMode::inertia);

    // Down from the Paintbrush chooses the Marker with its own size.
    pane.brush_list()->setFocus();
    press_key(pane.brush_list(), Qt::Key_Down);
    EXPECT_EQ(doc.tool_settings.preset, 2);
    EXPECT_EQ(doc.tool_settings.size_px, tarnwick::brush_preset(2).size);

    // The tip list stays disabled; its handler picks a tip and announces it.
    EXPECT_FALSE(pane.tip_list()->isEnabled());
    // The button stays disabled here because no brush library is linked.
    EXPECT_FALSE(pane.control(id_edit_button)->isEnabled());
    doc.tips.push_back({7, "star", "", 0.5, 64, 48, {}});
    // The tip was added to the document directly, so the list has to be filled again before it can
    // show it. The document's tips start at row 1.
    pane.fill_tip_list(0);
    EXPECT_EQ(pane.tip_list()->itemText(1), "star  (64 x 48)");
    frame.posts.clear();
    pane.tip_list()->setCurrentIndex(1);
    // The setting takes the tip's own id, 7, and not its row, 1.
    EXPECT_EQ(doc.tool_settings.tip_id, 7);
    EXPECT_EQ(frame.posts, std::vector<bool>{false});
}

TEST_F(PaletteTest, TheTextToolShowsTheJogWheelAndItsSteps) {
    // The text links take a view, so one must exist before the palette is built and asks for the
    // active view.
    view = std::make_unique<CDrawmereView>();
    bool selected = false;
    std::vector<std::pair<int, bool>> steps_sent;
    ToolPaletteLinks links = base_links();
    // `selected` is captured by reference, so the test can make a selection appear later without
    // new links.
    links.text_selection_active = [&selected](CDrawmereView&) { return selected; };
    links.text_size_step_count = [](CDrawmereView&) { return 2; };
    links.step_text_size = [&steps_sent](CDrawmereView&, int steps, bool commit) {
        steps_sent.emplace_back(steps, commit);
    };
    doc.tool_settings.tool = ToolKind::text;
    CRightPanelDlg& pane = make_palette(links);
    EXPECT_FALSE(pane.slider(id_size_slider)->isVisible());
    EXPECT_TRUE(pane.jog_wheel()->isVisible());
    EXPECT_FALSE(pane.jog_wheel()->is_enabled());
    // The step count link answers 2 all along, but without a selection the label must not show it.
    EXPECT_EQ(label(id_size_label), "Size  (select text to resize)");

    selected = true;
    pane.refresh_from_tool_settings();
    EXPECT_TRUE(pane.jog_wheel()->is_enabled());
    // The jog wheel is told the steps the text already has, so that its next turn counts on from 2
    // and not from 0.
    EXPECT_EQ(pane.jog_wheel()->reported_steps(), 2);
    EXPECT_EQ(label(id_size_label), "Size  +2");
    // Steps and the commit flag must reach the view's link unchanged; -1 with true is one finished
    // step down.
    pane.OnJogSteps(-1, true);
    EXPECT_EQ(steps_sent, (std::vector<std::pair<int, bool>>{{-1, true}}));

    doc.tool_settings.tool = ToolKind::pen;
    pane.refresh_from_tool_settings();
    EXPECT_TRUE(pane.slider(id_size_slider)->isVisible());
    EXPECT_FALSE(pane.jog_wheel()->isVisible());
}

TEST(PaletteInFrame, ChangesMadeElsewhereShowAtOnce) {
    SmallFont small_font;
    // The document is declared before the frame and so outlives it, as the frame holds its
    // address.
    CDrawmereDoc doc;
    CMainFrame frame(&doc, {});
    ASSERT_TRUE(frame.create());
    doc.set_frame(&frame);
    frame.set_main_window(true);
    auto* view = new CDrawmereView();
    view->set_document(&doc);
    frame.set_view(view);
    EXPECT_EQ(find_active_view(frame), view);

    CRightPanelDlg* pane = frame.right_pane()->tool_palette();
    doc.tool_settings.tool = ToolKind::rect;
    doc.tool_settings.stabiliser = 0.42;
    frame.post_tool_state(false);
    // The change was posted, so the events have to run before the palette can be expected to show
    // it.
    QApplication::processEvents();
    EXPECT_TRUE(static_cast<QRadioButton*>(pane->control(id_rectangle_radio))->isChecked());
    EXPECT_EQ(pane->slider(id_stabiliser_slider)->value(), 42);
    EXPECT_EQ(static_cast<QLabel*>(pane->control(id_stabiliser_label))->text(), "Stabiliser: 42%");

    // The palette's own change goes round through the frame.
    click(pane->control(id_eraser_radio));
    QApplication::processEvents();
    EXPECT_EQ(doc.tool_settings.tool, ToolKind::eraser);
    // The slider is disabled only by a refresh, so this shows that the palette's own post came
    // back to it through the frame.
    EXPECT_FALSE(pane->slider(id_hardness_slider)->isEnabled());
    // The view is taken out and the document let go of the frame while all of them still exist,
    // since the frame is destroyed before the document.
    frame.set_view(nullptr);
    doc.set_frame(nullptr);
}

// The frame's palette offers the document window's own library and takes a
// brush from it into the drawing.
TEST(PaletteInFrame, ListsAndUsesTheDocumentsLibrary) {
    SmallFont small_font;
    QTemporaryDir folder;
    const std::string bitmap = folder.filePath("disc.bmp").toStdString();
    write_bytes(bitmap, disc_bmp(32));
    CDrawmereDoc doc;
    // The library is put in place and filled before the frame is created, so the palette finds the
    // brush when it first fills its list.
    doc.brush_library = tarnwick::BrushLibrary{std::filesystem::path(folder.path().toStdString())};
    std::string error;
    ASSERT_GE(doc.brush_library.import_bmp(bitmap, 0.5, &error), 0) << error;
    CMainFrame frame(&doc, {});
    ASSERT_TRUE(frame.create());
    doc.set_frame(&frame);
    frame.set_main_window(true);
    auto* view = new CDrawmereView();
    view->set_document(&doc);
    frame.set_view(view);

    CRightPanelDlg* pane = frame.right_pane()->tool_palette();
    // A red pen shows in the thumbnail's ink.
    doc.tool_settings.color = {0.9, 0.1, 0.1};
    pane->refresh_from_tool_settings();
    // Counts clearly red pixels in the closed list. The pen's colour is about (230, 26, 26), well
    // inside the limits, while the blends at the disc's edge may fall outside them.
    const auto red_pixels = [&] {
        const QImage field = pane->brush_list()->grab().toImage();
        int count = 0;
        for (int y = 0; y < field.height(); ++y) {
            for (int x = 0; x < field.width(); ++x) {
                const QColor c = field.pixelColor(x, y);
                if (c.red() > 150 && c.green() < 90 && c.blue() < 90) ++count;
            }
        }
        return count;
    };
    EXPECT_EQ(red_pixels(), 0) << "a preset has no thumbnail";
    const int item =
        pane->brush_list()->findData(QVariant::fromValue<qulonglong>(brush_item_library));
    // findData returns -1 for a missing item, and setCurrentIndex(-1) would clear the selection
    // without any error, so the test stops here instead.
    ASSERT_GE(item, 0);
    pane->brush_list()->setCurrentIndex(item);
    QApplication::processEvents();
    EXPECT_TRUE(doc.tool_settings.custom);
    EXPECT_EQ(doc.tool_settings.brush_hash, doc.brush_library.entries[0].content_hash);
    // Taking a library brush also puts it among the document's own brushes, so that the drawing
    // carries the brush it uses.
    EXPECT_EQ(doc.document->document_brushes.size(), 1u);
    // The closed list shows the chosen brush's thumbnail as the open list does.
    EXPECT_GT(red_pixels(), 20);
    frame.set_view(nullptr);
    doc.set_frame(nullptr);
}

}  // namespace
