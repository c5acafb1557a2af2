/*
 * Checks windows with a fixed layout: first the conversion of dialog units to pixels, then the
 * left panels, the right pane and the About box. Panes are resized and shown, and their children
 * are found through the widget tree and compared by position, text and control_id property. The
 * scaled cases set the scale before they build the pane, since its sizes depend on it.
 */
#include "app/shell/side_panes.h"
#include "app/shell/panel_dialogs.h"
#include "app/shell/right_panel_dlg.h"
#include "app/shell/toolbar_strip.h"

#include "app/view/command_ids.h"
#include "tests/app/shell/dpi_scale.h"

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QTimer>

#include <gtest/gtest.h>

#include <cstdlib>

namespace {

// Horizontal units are quarters of the base width, vertical ones eighths of the base height,
// rounded to the nearest pixel. At 96 DPI an x of 55 gives 55 * 6 / 4 = 82.5, so 83, and a y of 23
// gives 23 * 13 / 8 = 37.4, so 37.
TEST(PanelDialogs, DialogUnitsScaleWithTheDpiOnly) {
    struct Case {
        int dpi;
        QRect units;
        QRect pixels;
    };
    // Base units 6 x 13 at 96 DPI, 9 x 20 at 144 (19.5 rounded up).
    const Case cases[] = {
        {96, {55, 46, 32, 8}, {83, 75, 48, 13}},  {96, {0, 0, 156, 176}, {0, 0, 234, 286}},
        {96, {50, 23, 46, 8}, {75, 37, 69, 13}},  {144, {55, 46, 32, 8}, {124, 115, 72, 20}},
        {192, {0, 0, 156, 85}, {0, 0, 468, 276}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.dpi);
        EXPECT_EQ(dialog_units_to_pixels(c.units, c.dpi), c.pixels);
    }
    EXPECT_EQ(dialog_base_units(144), QSize(9, 20));
}

// The one static text of a panel: its text and where it sits in the pane.
QLabel* only_label(QWidget& pane) {
    // The search goes down through nested children, so a label inside the pane's dialog is found.
    // No label, or a second one, gives null and fails the caller's ASSERT.
    const auto labels = pane.findChildren<QLabel*>();
    return labels.size() == 1 ? labels[0] : nullptr;
}

TEST(SidePanes, PanelsShowTheirTextAtTheTemplatePlaceWhateverTheirSize) {
    CLeftPanelA panel_a(nullptr);
    CLeftPanelB panel_b(nullptr);
    struct Case {
        QWidget* pane;
        const char* text;
        int dialog_id;
    };
    const Case cases[] = {{&panel_a, "Left Pane", 310}, {&panel_b, "Left Pane 2", 312}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(c.pane->sizeHint(), QSize(260, 320));
        for (const QSize size : {QSize(260, 320), QSize(120, 90), QSize(700, 900)}) {
            c.pane->resize(size);
            c.pane->show();
            QLabel* label = only_label(*c.pane);
            ASSERT_NE(label, nullptr);
            EXPECT_EQ(label->text(), c.text);
            EXPECT_EQ(label->property("control_id").toInt(), -1);
            // Measured from the pane, not from the label's parent. (83, 75) is what the units (55,
            // 46) come to at 96 DPI, and it holds for the small pane as for the large one.
            EXPECT_EQ(label->mapTo(c.pane, QPoint()), QPoint(83, 75));
            // The dialog fills the pane.
            QWidget* dialog = label->parentWidget();
            EXPECT_EQ(dialog->property("control_id").toInt(), c.dialog_id);
            EXPECT_EQ(dialog->geometry(), QRect(QPoint(), size));
        }
    }
}

TEST(SidePanes, TheToolsStripStaysOnTopAtItsScaledHeight) {
    struct Case {
        const char* scale;
        int strip_height;
    };
    for (const Case& c : {Case{"1", 40}, Case{"1.5", 60}}) {
        SCOPED_TRACE(c.scale);
        // Declared before the pane, so that it is in place when the pane is built and is destroyed
        // after it.
        DpiScale scale(c.scale);
        CRightPane pane(nullptr, nullptr);
        EXPECT_EQ(pane.strip()->theme(), 3);
        // The bar's own height stays 40 at both scales, while the geometry below is in scaled
        // pixels. At 1.5 a pane 100 high gives 60 to the strip and leaves 40 for the palette.
        EXPECT_EQ(pane.strip()->bar_height(), 40);
        ASSERT_EQ(pane.strip()->item_count(), 4);
        EXPECT_EQ(pane.strip()->item_view(0).tooltip_title, "Pen");
        EXPECT_EQ(pane.strip()->item_view(1).tooltip_text, "Erase strokes (E)");
        EXPECT_EQ(pane.strip()->item_view(3).tooltip_text, "Choose the pen colour (C)");
        for (const QSize size : {QSize(260, 420), QSize(300, 100), QSize(220, 700)}) {
            pane.resize(size);
            pane.show();
            EXPECT_EQ(pane.strip()->geometry(), QRect(0, 0, size.width(), c.strip_height));
            EXPECT_EQ(pane.palette_dialog()->geometry(),
                      QRect(0, c.strip_height, size.width(), size.height() - c.strip_height));
        }
        // The tool palette fills the rest of the pane.
        EXPECT_EQ(pane.palette_dialog(), pane.tool_palette());
    }
}

TEST(AboutBox, ShowsTheProductLineAndOkOnly) {
    CAboutDlg box(nullptr);
    EXPECT_EQ(box.windowTitle(), "About Drawmere");
    const auto labels = box.findChildren<QLabel*>();
    ASSERT_EQ(labels.size(), 1);
    EXPECT_EQ(labels[0]->text(), "Drawmere, Version 1.0");
    const auto buttons = box.findChildren<QPushButton*>();
    ASSERT_EQ(buttons.size(), 1);
    EXPECT_EQ(buttons[0]->text(), "OK");
    EXPECT_EQ(buttons[0]->property("control_id").toInt(), 1);
    EXPECT_TRUE(buttons[0]->isDefault());
    // Nothing else: the box's children are those two.
    EXPECT_EQ(box.findChildren<QWidget*>().size(), 2);
    EXPECT_EQ(box.size(), QSize(255, 101));

    // OK ends the modal loop.
    QTimer::singleShot(0, [&] { buttons[0]->click(); });
    // exec() blocks until the dialog is finished, so the click has to be queued before it; the
    // timer fires once exec's own event loop runs.
    EXPECT_EQ(box.exec(), QDialog::Accepted);
}

}  // namespace
