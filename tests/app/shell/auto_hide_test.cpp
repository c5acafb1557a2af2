// Panes that hide automatically, in the main frame: pinned away to the strip
// on their side, slid out over the canvas and back, docked again where they
// were, and kept in the profile.

#include "app/shell/auto_hide_layer.h"
#include "app/shell/auto_hide_panel.h"
#include "app/shell/auto_hide_strip.h"
#include "app/shell/dock_arrangement.h"
#include "app/shell/frame_look.h"
#include "app/shell/frame_look_style.h"
#include "app/shell/interface_scale.h"
#include "app/shell/key_filter.h"
#include "app/shell/output_pane.h"
#include "app/shell/pane_docking.h"
#include "app/shell/right_panel_dlg.h"
#include "app/shell/side_panes.h"
#include "app/view/command_ids.h"
#include "app/view/virtual_keys.h"
#include "tests/app/shell/dpi_scale.h"
#include "tests/app/shell/frame_fixture.h"

#include <QApplication>
#include <QCursor>
#include <QDockWidget>
#include <QElapsedTimer>
#include <QEnterEvent>
#include <QFont>
#include <QImage>
#include <QKeyEvent>
#include <QMainWindow>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QRegion>
#include <QSettings>
#include <QStyle>
#include <QTemporaryDir>
#include <QThread>
#include <QToolBar>
#include <QWheelEvent>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <functional>
#include <string>
#include <string_view>

namespace {

AutoHideLayer& layer_of(FrameFixture& fixture) {
    return fixture.frame.docking().auto_hide();
}

PaneCaption* caption_of(FrameFixture& fixture, int pane_id) {
    return fixture.frame.docking().caption_of(*fixture.frame.pane(pane_id));
}

// Runs the event loop until `done` holds, for `limit` milliseconds at most.
bool wait_until(const std::function<bool()>& done, int limit = 3000) {
    QElapsedTimer clock;
    clock.start();
    while (!done()) {
        if (clock.elapsed() > limit) return false;
        QApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(5);
    }
    return true;
}

void settle() {
    for (int pass = 0; pass < 3; ++pass) {
        QApplication::processEvents();
        QApplication::sendPostedEvents();
    }
}

// The only pane shown: on `side`, every other pane closed.
QDockWidget* alone_on(FrameFixture& fixture, int pane_id, DockSide side) {
    for (const int id : {ID_VIEW_PANEL_A, ID_VIEW_PANEL_B, ID_VIEW_OUTPUT, ID_VIEW_RIGHT_PANEL})
        fixture.frame.pane(id)->hide();
    QDockWidget* pane = fixture.frame.pane(pane_id);
    fixture.frame.addDockWidget(dock_area(side), pane);
    pane->show();
    settle();
    return pane;
}

int across(DockSide side, const QRect& rect) {
    return extent_in(across_orientation(side), rect);
}
int along(DockSide side, const QRect& rect) {
    return extent_in(along_orientation(side), rect);
}

const char* side_name(DockSide side) {
    switch (side) {
        case DockSide::left:
            return "left";
        case DockSide::right:
            return "right";
        case DockSide::top:
            return "top";
        case DockSide::bottom:
            return "bottom";
    }
    return "";
}

// Each pane on each side: pinned, it goes to the strip on that side with one
// tab named by its caption, and the canvas takes its room (less the strip's);
// slid out, it lies over the canvas at its docked size from that side, its
// splitter beside it, and the canvas keeps its size; its pin docks it again where it was, at its
// size, and the canvas is as it was.
TEST(AutoHide, APinnedPaneGivesTheCanvasItsRoomAndDocksAgainWhereItWas) {
    struct Case {
        int pane;
        const char* caption;
    };
    const Case panes[] = {{ID_VIEW_PANEL_A, "Panel A"},
                          {ID_VIEW_PANEL_B, "Panel B"},
                          {ID_VIEW_OUTPUT, "Output"},
                          {ID_VIEW_RIGHT_PANEL, "Tools"}};
    for (const Case& c : panes) {
        for (const DockSide side : all_dock_sides) {
            SCOPED_TRACE(std::string(c.caption) + " on the " + side_name(side));
            FrameFixture fixture;
            fixture.show_at(QSize(1200, 800));
            AutoHideLayer& layer = layer_of(fixture);
            layer.panel()->set_slide_duration(0);
            QDockWidget* pane = alone_on(fixture, c.pane, side);
            const QRect canvas_before = fixture.view->geometry();
            const QRect pane_before = pane->geometry();
            ASSERT_EQ(fixture.frame.dockWidgetArea(pane), dock_area(side));

            caption_of(fixture, c.pane)->auto_hide_button()->click();
            settle();
            EXPECT_TRUE(pane->isHidden());
            EXPECT_TRUE(layer.is_auto_hidden(*pane));
            QToolBar* bar = layer.bar(side);
            ASSERT_TRUE(bar->isVisible());
            AutoHideTab* tab = layer.strip(side)->tab_of(pane);
            ASSERT_NE(tab, nullptr);
            EXPECT_EQ(tab->accessibleName(), QString::fromUtf8(c.caption));
            const int separator = fixture.frame.style()->pixelMetric(
                QStyle::PM_DockWidgetSeparatorExtent, nullptr, &fixture.frame);
            const QRect canvas_pinned = fixture.view->geometry();
            EXPECT_EQ(across(side, canvas_pinned), across(side, canvas_before) +
                                                       across(side, pane_before) + separator -
                                                       across(side, bar->geometry()));
            EXPECT_EQ(along(side, canvas_pinned), along(side, canvas_before));
            for (const DockSide other : all_dock_sides) {
                if (other != side) {
                    EXPECT_FALSE(layer.bar(other)->isVisible());
                }
            }

            tab->click();
            settle();
            AutoHidePanel* sheet = layer.panel();
            ASSERT_TRUE(sheet->is_out());
            EXPECT_EQ(fixture.view->geometry(), canvas_pinned);
            EXPECT_EQ(sheet->geometry(),
                      edge_strip(docking_region(fixture.frame), side,
                                 across(side, pane_before) + sheet->splitter_extent()));
            EXPECT_EQ(pane->widget(), nullptr) << "its content is on the sheet";
            EXPECT_EQ(layer.out_pane(), pane);

            sheet->caption()->auto_hide_button()->click();
            settle();
            EXPECT_FALSE(layer.is_auto_hidden(*pane));
            EXPECT_FALSE(sheet->isVisible());
            EXPECT_FALSE(bar->isVisible());
            EXPECT_TRUE(pane->isVisible());
            EXPECT_NE(pane->widget(), nullptr);
            EXPECT_EQ(fixture.frame.dockWidgetArea(pane), dock_area(side));
            EXPECT_EQ(pane->geometry(), pane_before);
            EXPECT_EQ(fixture.view->geometry(), canvas_before);
        }
    }
}

// Panes tabbed together hide together, one tab each in their tab order, and
// dock again together, the one whose pin was clicked on top. A pane closed
// in the group stays closed and out of the strip.
TEST(AutoHide, TabbedPanesHideAndDockAgainTogether) {
    FrameFixture fixture;
    fixture.show_at(QSize(1200, 800));
    AutoHideLayer& layer = layer_of(fixture);
    layer.panel()->set_slide_duration(0);
    QDockWidget* panel_a = fixture.frame.pane(ID_VIEW_PANEL_A);
    QDockWidget* panel_b = fixture.frame.pane(ID_VIEW_PANEL_B);
    fixture.frame.router().execute(ID_VIEW_PANEL_A);
    fixture.frame.router().execute(ID_VIEW_PANEL_B);
    settle();
    ASSERT_EQ(fixture.frame.tabifiedDockWidgets(panel_a).size(), 1);
    ASSERT_TRUE(shown_docked(fixture.frame, *panel_b));

    caption_of(fixture, ID_VIEW_PANEL_B)->auto_hide_button()->click();
    settle();
    const auto groups = layer.groups_on(DockSide::left);
    ASSERT_EQ(groups.size(), 1u);
    EXPECT_EQ(groups[0], (std::vector<QDockWidget*>{panel_a, panel_b}));
    EXPECT_TRUE(panel_a->isHidden());
    EXPECT_TRUE(panel_b->isHidden());
    // Both are shown as far as the View menu goes.
    EXPECT_TRUE(fixture.frame.router().state(ID_VIEW_PANEL_A).checked);

    layer.strip(DockSide::left)->tab_of(panel_a)->click();
    settle();
    layer.panel()->caption()->auto_hide_button()->click();
    settle();
    EXPECT_TRUE(shown_docked(fixture.frame, *panel_a));
    EXPECT_FALSE(panel_b->isHidden());
    EXPECT_EQ(fixture.frame.tabifiedDockWidgets(panel_a), QList<QDockWidget*>{panel_b});
    EXPECT_FALSE(layer.bar(DockSide::left)->isVisible());

    // Panel B closed: Panel A hides alone, and docks again with Panel B still closed.
    panel_b->close();
    settle();
    caption_of(fixture, ID_VIEW_PANEL_A)->auto_hide_button()->click();
    settle();
    ASSERT_EQ(layer.groups_on(DockSide::left).size(), 1u);
    EXPECT_EQ(layer.groups_on(DockSide::left)[0], std::vector<QDockWidget*>{panel_a});
    layer.unpin(*panel_a);
    settle();
    EXPECT_TRUE(shown_docked(fixture.frame, *panel_a));
    EXPECT_TRUE(panel_b->isHidden());
}

void point_at(QWidget& widget) {
    const QPointF centre = QRectF(widget.rect()).center();
    QCursor::setPos(widget.mapToGlobal(centre).toPoint());
    QEnterEvent enter(centre, centre, widget.mapToGlobal(centre));
    QApplication::sendEvent(&widget, &enter);
}

// Pointing at a tab slides its pane out after a moment; it stays out while
// the pointer is on it, and slides back shortly after the pointer has left
// both it and its tab, unless the focus is inside it. Back in, the pane has
// its content again.
TEST(AutoHide, APointedPaneSlidesOutAndBackWhenThePointerAndTheFocusLeave) {
    FrameFixture fixture;
    fixture.show_at(QSize(1200, 800));
    AutoHideLayer& layer = layer_of(fixture);
    QDockWidget* tools = fixture.frame.pane(ID_VIEW_RIGHT_PANEL);
    QWidget* content = tools->widget();
    caption_of(fixture, ID_VIEW_RIGHT_PANEL)->auto_hide_button()->click();
    settle();
    const QRect canvas = fixture.view->geometry();
    AutoHideTab* tab = layer.strip(DockSide::right)->tab_of(tools);
    ASSERT_NE(tab, nullptr);
    AutoHidePanel* sheet = layer.panel();

    point_at(*tab);
    EXPECT_FALSE(sheet->is_out()) << "not before the pointer has rested";
    ASSERT_TRUE(wait_until([&] { return sheet->is_out() && !sheet->sliding(); }));
    EXPECT_EQ(sheet->content(), content);
    EXPECT_EQ(fixture.view->geometry(), canvas);
    EXPECT_EQ(sheet->geometry().right(), docking_region(fixture.frame).right());

    // On the pane it stays.
    QCursor::setPos(sheet->mapToGlobal(sheet->rect().center()));
    QThread::msleep(AutoHideLayer::hide_delay_ms + 200);
    settle();
    EXPECT_TRUE(sheet->is_out());

    // Over the canvas it goes.
    QCursor::setPos(fixture.view->mapToGlobal(QPoint(20, 20)));
    ASSERT_TRUE(wait_until([&] { return sheet->isHidden(); }));
    EXPECT_EQ(tools->widget(), content);
    EXPECT_TRUE(tools->isHidden());

    // Clicked, it takes the focus and stays out while it has it.
    tab->click();
    settle();
    ASSERT_TRUE(sheet->is_out());
    ASSERT_TRUE(sheet->isAncestorOf(QApplication::focusWidget()));
    QCursor::setPos(fixture.view->mapToGlobal(QPoint(20, 20)));
    QThread::msleep(AutoHideLayer::hide_delay_ms + 200);
    settle();
    EXPECT_TRUE(sheet->is_out());
    fixture.view->setFocus();
    ASSERT_TRUE(wait_until([&] { return sheet->isHidden(); }));
    EXPECT_EQ(tools->widget(), content);
}

// What of a widget is painted while it lives.
class PaintedRegion : public QObject {
public:
    explicit PaintedRegion(QWidget& widget) : widget(widget) { widget.installEventFilter(this); }
    ~PaintedRegion() override { widget.removeEventFilter(this); }
    QRegion region;

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Paint) region += static_cast<QPaintEvent*>(event)->region();
        return false;
    }

private:
    QWidget& widget;
};

// A slid-out pane's caption is the frame's look of its caption: active while
// the focus is in the pane (a click on its tab gives it the focus), the lying
// pin in the active text colour as the close button's cross is, and painted
// again, inactive, once the focus goes to the canvas. Docked again by its pin
// while the focus is in it, the pane keeps the focus.
TEST(AutoHide, TheSlidOutCaptionIsActiveWhileTheFocusIsInThePane) {
    FrameFixture fixture;
    fixture.show_at(QSize(1200, 800));
    fixture.frame.activateWindow();
    AutoHideLayer& layer = layer_of(fixture);
    AutoHidePanel* sheet = layer.panel();
    sheet->set_slide_duration(0);
    QDockWidget* tools = fixture.frame.pane(ID_VIEW_RIGHT_PANEL);
    caption_of(fixture, ID_VIEW_RIGHT_PANEL)->auto_hide_button()->click();
    fixture.view->setFocus();
    settle_paints();
    layer.strip(DockSide::right)->tab_of(tools)->click();
    // The pointer rests on the pane, which keeps it out.
    QCursor::setPos(sheet->mapToGlobal(sheet->rect().center()));
    settle_paints();
    ASSERT_TRUE(sheet->is_out());
    ASSERT_EQ(pane_with_focus(), tools);
    EXPECT_EQ(pane_activity(tools), PaneActivity::active);

    PaneCaption* caption = sheet->caption();
    const FrameLookColours colours = frame_look_colours(caption->palette());
    const auto caption_start = [&] {
        return QColor(caption->grab().toImage().pixel(0, caption->height() / 2));
    };
    const auto glyph_pixels = [&](QWidget* button, const QColor& colour) {
        const QImage picture = caption->grab(button->geometry()).toImage();
        int count = 0;
        for (int y = 0; y < picture.height(); ++y) {
            for (int x = 0; x < picture.width(); ++x)
                count += QColor(picture.pixel(x, y)) == colour;
        }
        return count;
    };
    EXPECT_EQ(caption_start(), colours.active_caption_dark);
    const int pin_ink = glyph_pixels(caption->auto_hide_button(), colours.active_caption_text);
    EXPECT_GT(pin_ink, 4);
    EXPECT_GT(glyph_pixels(caption->close_button(), colours.active_caption_text), 4);

    PaintedRegion painted(*caption);
    fixture.view->setFocus();
    settle_paints();
    ASSERT_TRUE(sheet->is_out());
    EXPECT_EQ(pane_with_focus(), nullptr);
    EXPECT_TRUE(painted.region.contains(QPoint(0, caption->height() / 2)))
        << "the caption is painted again";
    EXPECT_EQ(caption_start(), colours.inactive_caption_dark);
    EXPECT_EQ(glyph_pixels(caption->auto_hide_button(), colours.inactive_caption_text), pin_ink);

    // A press on its caption makes it the active pane again.
    const QPoint on_title(6, caption->height() / 2);
    for (const QEvent::Type type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease}) {
        QMouseEvent press(type, on_title, caption->mapToGlobal(on_title), Qt::LeftButton,
                          type == QEvent::MouseButtonPress ? Qt::LeftButton : Qt::NoButton,
                          Qt::NoModifier);
        QApplication::sendEvent(caption, &press);
    }
    settle_paints();
    ASSERT_TRUE(sheet->is_out());
    EXPECT_EQ(pane_with_focus(), tools);
    EXPECT_EQ(caption_start(), colours.active_caption_dark);

    // Its pin docks it with the focus still in it, its docked caption active.
    layer.strip(DockSide::right)->tab_of(tools)->click();
    settle_paints();
    QWidget* focus = QApplication::focusWidget();
    ASSERT_TRUE(focus && sheet->isAncestorOf(focus));
    caption->auto_hide_button()->click();
    settle_paints();
    ASSERT_TRUE(shown_docked(fixture.frame, *tools));
    EXPECT_EQ(QApplication::focusWidget(), focus);
    EXPECT_EQ(pane_with_focus(), tools);
    PaneCaption* docked = caption_of(fixture, ID_VIEW_RIGHT_PANEL);
    EXPECT_EQ(QColor(docked->grab().toImage().pixel(0, docked->height() / 2)),
              colours.active_caption_dark);
}

// Keys typed while the focus is in a slid-out pane reach the view, as from a
// docked pane; the View menu's mark shows the pane as shown.
TEST(AutoHide, KeysFromASlidOutPaneReachTheView) {
    FrameFixture fixture;
    KeyFilter filter(fixture.frame);
    qApp->installEventFilter(&filter);
    fixture.show_at(QSize(1200, 800));
    AutoHideLayer& layer = layer_of(fixture);
    layer.panel()->set_slide_duration(0);
    QDockWidget* tools = fixture.frame.pane(ID_VIEW_RIGHT_PANEL);
    caption_of(fixture, ID_VIEW_RIGHT_PANEL)->auto_hide_button()->click();
    settle();
    EXPECT_TRUE(fixture.frame.router().state(ID_VIEW_RIGHT_PANEL).checked);
    layer.strip(DockSide::right)->tab_of(tools)->click();
    settle();
    QWidget* palette = fixture.frame.right_pane()->palette_dialog();
    palette->setFocus();
    ASSERT_TRUE(layer.panel()->isAncestorOf(QApplication::focusWidget()));
    fixture.view->keys.clear();
    QKeyEvent press(QEvent::KeyPress, Qt::Key_B, Qt::NoModifier, QStringLiteral("b"));
    QApplication::sendEvent(QApplication::focusWidget(), &press);
    ASSERT_EQ(fixture.view->keys.size(), 1u);
    EXPECT_EQ(fixture.view->keys[0].virtual_key, 'B');
    qApp->removeEventFilter(&filter);
}

// Drags `widget` with the left button from its centre by `by`.
void drag_by(QWidget& widget, QPoint by) {
    const QPointF from = QRectF(widget.rect()).center();
    const QPointF global = widget.mapToGlobal(from);
    QMouseEvent press(QEvent::MouseButtonPress, from, global, Qt::LeftButton, Qt::LeftButton,
                      Qt::NoModifier);
    QApplication::sendEvent(&widget, &press);
    // The splitter moves under the pointer as it goes.
    for (int step = 1; step <= 4; ++step) {
        const QPointF at = global + QPointF(by) * step / 4.0;
        QMouseEvent move(QEvent::MouseMove, widget.mapFromGlobal(at), at, Qt::NoButton,
                         Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(&widget, &move);
    }
    const QPointF to = global + QPointF(by);
    QMouseEvent release(QEvent::MouseButtonRelease, widget.mapFromGlobal(to), to, Qt::LeftButton,
                        Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(&widget, &release);
    settle();
}

// A slid-out pane is made wider or narrower by the splitter along its edge on
// the canvas's side, from every side, as a docked pane is by the frame's
// splitter: the edge follows the pointer, no further in than the pane's least
// size and no further out than the frame's room, and the canvas keeps its
// size. The pane slides out at its new size from then on, keeps it in the
// profile, and docks again at it.
TEST(AutoHide, TheSplitterOfASlidOutPaneResizesIt) {
    for (const DockSide side : all_dock_sides) {
        SCOPED_TRACE(side_name(side));
        FrameFixture fixture;
        fixture.show_at(QSize(1200, 800));
        AutoHideLayer& layer = layer_of(fixture);
        AutoHidePanel* sheet = layer.panel();
        sheet->set_slide_duration(0);
        QDockWidget* tools = alone_on(fixture, ID_VIEW_RIGHT_PANEL, side);
        caption_of(fixture, ID_VIEW_RIGHT_PANEL)->auto_hide_button()->click();
        settle();
        layer.show_pane(*tools, false);
        settle();
        const QRect canvas = fixture.view->geometry();
        const int extent = layer.extent_of(*tools);
        auto* splitter = sheet->findChild<QWidget*>(QStringLiteral("AutoHideSplitter"));
        ASSERT_NE(splitter, nullptr);
        ASSERT_TRUE(splitter->isVisible());
        EXPECT_EQ(splitter->cursor().shape(),
                  is_vertical_side(side) ? Qt::SizeHorCursor : Qt::SizeVerCursor);
        // Its splitter lies on the canvas's side.
        const QRect splitter_place(splitter->mapTo(&fixture.frame, QPoint(0, 0)), splitter->size());
        EXPECT_EQ(splitter_place,
                  edge_strip(sheet->geometry(), opposite_side(side), sheet->splitter_extent()));
        // Away from the pane's side of the frame.
        const auto outwards = [side](int distance) {
            switch (side) {
                case DockSide::left:
                    return QPoint(distance, 0);
                case DockSide::right:
                    return QPoint(-distance, 0);
                case DockSide::top:
                    return QPoint(0, distance);
                case DockSide::bottom:
                    return QPoint(0, -distance);
            }
            return QPoint();
        };
        const QRect region = docking_region(fixture.frame);

        drag_by(*splitter, outwards(40));
        EXPECT_EQ(layer.extent_of(*tools), extent + 40);
        EXPECT_EQ(sheet->geometry(),
                  edge_strip(region, side, extent + 40 + sheet->splitter_extent()));
        EXPECT_EQ(fixture.view->geometry(), canvas);
        ASSERT_EQ(layer.out_pane(), tools);

        drag_by(*splitter, outwards(-2000));
        const int least = across(side, QRect(QPoint(), tools->minimumSize()));
        EXPECT_GE(layer.extent_of(*tools), least);
        EXPECT_LT(layer.extent_of(*tools), extent);
        drag_by(*splitter, outwards(4000));
        EXPECT_EQ(sheet->geometry(), region);

        drag_by(*splitter, outwards(-4000));
        drag_by(*splitter, outwards(extent + 30 - layer.extent_of(*tools)));
        EXPECT_EQ(layer.extent_of(*tools), extent + 30);
        layer.put_away_now();
        layer.show_pane(*tools, false);
        settle();
        EXPECT_EQ(across(side, sheet->geometry()), extent + 30 + sheet->splitter_extent());
        QTemporaryDir folder;
        ASSERT_TRUE(folder.isValid());
        QSettings profile(folder.filePath(QStringLiteral("profile.ini")), QSettings::IniFormat);
        fixture.frame.save_layout(profile);
        EXPECT_EQ(profile.value(QStringLiteral("Workspace/AutoHide/Tools/Extent")).toInt(),
                  extent + 30);
        layer.unpin(*tools);
        settle();
        EXPECT_EQ(across(side, tools->geometry()), extent + 30);
    }
}

// A slid-out pane's palette scrolls under the wheel as a docked one does; on
// a screen of twice the scale the strip is twice as thick and the pane slides
// out twice as wide, its size kept in 96-dpi terms, and back at scale 1 both
// are as they were.
TEST(AutoHide, TheWheelScrollsASlidOutPaneAndItsSizesFollowTheScale) {
    FrameFixture fixture;
    fixture.show_at(QSize(1200, 800));
    AutoHideLayer& layer = layer_of(fixture);
    layer.panel()->set_slide_duration(0);
    QDockWidget* tools = fixture.frame.pane(ID_VIEW_RIGHT_PANEL);
    const int extent = tools->width();
    caption_of(fixture, ID_VIEW_RIGHT_PANEL)->auto_hide_button()->click();
    settle();
    const int thickness = layer.bar(DockSide::right)->width();
    layer.show_pane(*tools, false);
    settle();
    CRightPanelDlg* palette = fixture.frame.right_pane()->tool_palette();
    ASSERT_TRUE(layer.panel()->isAncestorOf(palette));
    ASSERT_EQ(palette->scroll_position(), 0);
    QWidget* viewport = palette->viewport();
    const QPointF at = QRectF(viewport->rect()).center();
    QWheelEvent wheel(at, viewport->mapToGlobal(at), QPoint(), QPoint(0, -120), Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(viewport, &wheel);
    EXPECT_GT(palette->scroll_position(), 0);
    layer.put_away_now();
    settle();

    {
        DpiScale scale("2");
        screen_changed(fixture.frame);
        settle();
        EXPECT_EQ(layer.bar(DockSide::right)->width(), 2 * thickness);
        layer.show_pane(*tools, false);
        settle();
        EXPECT_EQ(layer.panel()->width(), 2 * extent + layer.panel()->splitter_extent());
        layer.put_away_now();
    }
    screen_changed(fixture.frame);
    settle();
    EXPECT_EQ(layer.bar(DockSide::right)->width(), thickness);
    layer.show_pane(*tools, false);
    settle();
    EXPECT_EQ(layer.panel()->width(), extent + layer.panel()->splitter_extent());
}

// The extent along a tab of its caption's ink: how long the caption shows.
int caption_ink_length(AutoHideTab& tab) {
    const QImage picture = tab.grab().toImage();
    const QRgb background = picture.pixel(picture.width() / 2, 1);
    int first = -1;
    int last = -1;
    for (int y = 0; y < picture.height(); ++y) {
        for (int x = 0; x < picture.width(); ++x) {
            if (qGray(picture.pixel(x, y)) < qGray(background) - 60) {
                if (first < 0) first = y;
                last = y;
            }
        }
    }
    return first < 0 ? 0 : last - first + 1;
}

// A tab's caption is in the interface's font on every screen the window goes
// to, as the rest of the frame's text is: on a screen of twice the scale the
// tab is twice as long and its caption shows twice as long, whole, and back
// at scale 1 both are as they were.
TEST(AutoHide, TheTabsCaptionFollowsTheInterfaceScale) {
    FrameFixture fixture;
    fixture.show_at(QSize(1200, 800));
    struct BackToScale1 {
        ~BackToScale1() { apply_interface_scale(nullptr); }
    } back_to_scale_1;
    AutoHideLayer& layer = layer_of(fixture);
    QDockWidget* tools = fixture.frame.pane(ID_VIEW_RIGHT_PANEL);
    caption_of(fixture, ID_VIEW_RIGHT_PANEL)->auto_hide_button()->click();
    settle();
    AutoHideStrip* strip = layer.strip(DockSide::right);
    const auto tab_length = [&] { return strip->tab_of(tools)->height(); };
    const auto ink_length = [&] { return caption_ink_length(*strip->tab_of(tools)); };
    // The frame moves to another screen; the program's fonts follow it.
    const auto move_to_scale = [&] {
        apply_interface_scale(&fixture.frame);
        screen_changed(fixture.frame);
        settle();
    };
    const int length = tab_length();
    const int ink = ink_length();
    ASSERT_GT(ink, 10);
    {
        DpiScale scale("2");
        move_to_scale();
        EXPECT_NEAR(tab_length(), 2 * length, 3);
        EXPECT_NEAR(ink_length(), 2 * ink, 4);
    }
    move_to_scale();
    EXPECT_EQ(tab_length(), length);
    EXPECT_EQ(ink_length(), ink);
}

// Closing a pane that hides automatically (its close button, the View menu,
// the log's own Hide) takes it out of the strip; it stays closed, and shown
// again it docks where it was.
TEST(AutoHide, AClosedPaneLeavesTheStripAndComesBackDocked) {
    struct Case {
        const char* how;
        std::function<void(FrameFixture&)> close;
    };
    const Case cases[] = {
        {"its close button",
         [](FrameFixture& fixture) {
             layer_of(fixture).panel()->caption()->close_button()->click();
         }},
        {"the View menu",
         [](FrameFixture& fixture) { fixture.frame.router().execute(ID_VIEW_OUTPUT); }},
        {"the log's Hide",
         [](FrameFixture& fixture) { fixture.frame.output_pane()->log_view()->hide_pane(); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.how);
        FrameFixture fixture;
        fixture.show_at(QSize(1200, 800));
        AutoHideLayer& layer = layer_of(fixture);
        layer.panel()->set_slide_duration(0);
        QDockWidget* output = fixture.frame.pane(ID_VIEW_OUTPUT);
        fixture.frame.router().execute(ID_VIEW_OUTPUT);
        settle();
        const QRect docked = output->geometry();
        caption_of(fixture, ID_VIEW_OUTPUT)->auto_hide_button()->click();
        settle();
        layer.show_pane(*output, false);
        settle();
        ASSERT_EQ(layer.out_pane(), output);
        c.close(fixture);
        settle();
        EXPECT_FALSE(layer.is_auto_hidden(*output));
        EXPECT_TRUE(output->isHidden());
        EXPECT_FALSE(layer.panel()->isVisible());
        EXPECT_FALSE(layer.bar(DockSide::bottom)->isVisible());
        EXPECT_NE(output->widget(), nullptr);
        EXPECT_FALSE(fixture.frame.router().state(ID_VIEW_OUTPUT).checked);
        fixture.frame.router().execute(ID_VIEW_OUTPUT);
        settle();
        EXPECT_TRUE(shown_docked(fixture.frame, *output));
        EXPECT_EQ(fixture.frame.dockWidgetArea(output), Qt::BottomDockWidgetArea);
        EXPECT_EQ(output->geometry(), docked);
    }
}

// The panes that hide automatically come back so at the next start, on their
// side and at their size in 96-dpi terms whatever the scale; Panel A and
// Panel B, closed, stay closed and out of the strips.
TEST(AutoHide, HiddenPanesAreRestoredAtTheNextStart) {
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString file = folder.filePath(QStringLiteral("profile.ini"));
    int extent = 0;
    {
        FrameFixture fixture;
        fixture.show_at(QSize(1200, 800));
        QDockWidget* tools = alone_on(fixture, ID_VIEW_RIGHT_PANEL, DockSide::left);
        fixture.frame.resizeDocks({tools}, {300}, Qt::Horizontal);
        settle();
        extent = tools->width();
        ASSERT_GE(extent, 280);
        caption_of(fixture, ID_VIEW_RIGHT_PANEL)->auto_hide_button()->click();
        settle();
        QSettings profile(file, QSettings::IniFormat);
        fixture.frame.save_layout(profile);
        EXPECT_EQ(profile.value(QStringLiteral("Workspace/AutoHide/Tools/Side")).toString(),
                  "left");
        EXPECT_EQ(profile.value(QStringLiteral("Workspace/AutoHide/Tools/Extent")).toInt(), extent);
    }
    for (const char* scale : {"1", "2"}) {
        SCOPED_TRACE(scale);
        DpiScale dpi(scale);
        QSettings profile(file, QSettings::IniFormat);
        FrameFixture fixture;
        fixture.frame.restore_layout(profile);
        fixture.frame.show();
        settle();
        AutoHideLayer& layer = layer_of(fixture);
        layer.panel()->set_slide_duration(0);
        QDockWidget* tools = fixture.frame.pane(ID_VIEW_RIGHT_PANEL);
        EXPECT_TRUE(tools->isHidden());
        ASSERT_TRUE(layer.is_auto_hidden(*tools));
        EXPECT_EQ(layer.side_of(*tools), DockSide::left);
        EXPECT_TRUE(layer.bar(DockSide::left)->isVisible());
        const int scaled = static_cast<int>(std::lround(extent * std::atof(scale)));
        EXPECT_EQ(layer.extent_of(*tools), scaled);
        for (const int id : {ID_VIEW_PANEL_A, ID_VIEW_PANEL_B, ID_VIEW_OUTPUT}) {
            EXPECT_TRUE(fixture.frame.pane(id)->isHidden());
            EXPECT_FALSE(layer.is_auto_hidden(*fixture.frame.pane(id)));
        }
        layer.show_pane(*tools, false);
        settle();
        EXPECT_EQ(layer.panel()->width(), scaled + layer.panel()->splitter_extent());
        // Docked again, it is on the left at that size.
        layer.unpin(*tools);
        settle();
        EXPECT_EQ(fixture.frame.dockWidgetArea(tools), Qt::LeftDockWidgetArea);
        EXPECT_EQ(tools->width(), scaled);
    }
}

// A layout saved before panes could hide automatically (a former version's
// profile) does not name the strips' bars: the toolbar stays on its line at
// the top, each strip goes to its side of the frame, at the top on a line of
// its own below the toolbar, and the canvas keeps its place beside them.
TEST(AutoHide, ALayoutSavedBeforeTheStripsKeepsTheToolbarInPlace) {
    QByteArray former_state;
    {
        QMainWindow former;
        auto* toolbar = new QToolBar(QStringLiteral("Toolbar"), &former);
        toolbar->setObjectName(QStringLiteral("Toolbar"));
        former.addToolBar(Qt::TopToolBarArea, toolbar);
        former.setCentralWidget(new QWidget);
        for (const char* name : {"PanelA", "PanelB", "Output", "Tools"}) {
            auto* pane = new QDockWidget(QString::fromUtf8(name), &former);
            pane->setObjectName(QString::fromUtf8(name));
            former.addDockWidget(Qt::RightDockWidgetArea, pane);
            if (std::string_view(name) != "Tools") pane->hide();
        }
        former.resize(1200, 800);
        former.show();
        settle();
        former_state = former.saveState();
    }
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    QSettings profile(folder.filePath(QStringLiteral("profile.ini")), QSettings::IniFormat);
    profile.setValue(QStringLiteral("Workspace/State"), former_state);
    FrameFixture fixture;
    fixture.frame.restore_layout(profile);
    fixture.show_at(QSize(1200, 800));
    settle();
    AutoHideLayer& layer = layer_of(fixture);
    QToolBar* toolbar = fixture.frame.application_toolbar();
    const QRect toolbar_place = toolbar->geometry();
    ASSERT_TRUE(fixture.frame.rect().contains(toolbar_place));
    for (const DockSide side : all_dock_sides) {
        SCOPED_TRACE(side_name(side));
        QDockWidget* tools = alone_on(fixture, ID_VIEW_RIGHT_PANEL, side);
        caption_of(fixture, ID_VIEW_RIGHT_PANEL)->auto_hide_button()->click();
        settle();
        ASSERT_TRUE(layer.is_auto_hidden(*tools));
        EXPECT_EQ(toolbar->geometry(), toolbar_place);
        const QRect strip = layer.bar(side)->geometry();
        const QRect canvas = fixture.view->geometry();
        switch (side) {
            case DockSide::left:
                EXPECT_EQ(strip.left(), 0);
                EXPECT_EQ(canvas.left(), strip.right() + 1);
                break;
            case DockSide::right:
                EXPECT_EQ(strip.right(), fixture.frame.width() - 1);
                EXPECT_EQ(canvas.right() + 1, strip.left());
                break;
            case DockSide::top:
                EXPECT_EQ(strip.top(), toolbar_place.bottom() + 1);
                EXPECT_EQ(canvas.top(), strip.bottom() + 1);
                break;
            case DockSide::bottom:
                EXPECT_EQ(canvas.bottom() + 1, strip.top());
                break;
        }
        layer.unpin(*tools);
        settle();
    }
}

// A profile edited by hand or written by another version names panes, sides
// and sizes that cannot be: those entries are left out, the rest is kept.
TEST(AutoHide, AProfileWithNonsenseRestoresWhatItCan) {
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    QSettings profile(folder.filePath(QStringLiteral("profile.ini")), QSettings::IniFormat);
    const auto entry = [&profile](const char* name, const char* side, const QVariant& extent) {
        const QString key = QStringLiteral("Workspace/AutoHide/") + QString::fromUtf8(name);
        profile.setValue(key + QStringLiteral("/Side"), QString::fromUtf8(side));
        profile.setValue(key + QStringLiteral("/Group"), 0);
        profile.setValue(key + QStringLiteral("/Order"), 0);
        profile.setValue(key + QStringLiteral("/Extent"), extent);
    };
    entry("Output", "bottom", 150);
    entry("Tools", "sideways", 200);
    entry("PanelA", "left", -5);
    entry("PanelB", "left", QStringLiteral("wide"));
    entry("Nobody", "left", 100);
    FrameFixture fixture;
    fixture.frame.restore_layout(profile);
    fixture.frame.show();
    settle();
    AutoHideLayer& layer = layer_of(fixture);
    EXPECT_TRUE(layer.is_auto_hidden(*fixture.frame.pane(ID_VIEW_OUTPUT)));
    EXPECT_EQ(layer.extent_of(*fixture.frame.pane(ID_VIEW_OUTPUT)), 150);
    for (const int id : {ID_VIEW_RIGHT_PANEL, ID_VIEW_PANEL_A, ID_VIEW_PANEL_B})
        EXPECT_FALSE(layer.is_auto_hidden(*fixture.frame.pane(id)));
    EXPECT_TRUE(fixture.frame.pane(ID_VIEW_RIGHT_PANEL)->isVisible());
}

// The strip's tabs one after another from its start, groups apart, across
// it at the same place on every side; upright on the left and right.
TEST(AutoHideStrip, TabsLieAlongTheStripGroupByGroup) {
    AutoHideTabMetrics metrics;
    metrics.thickness = 22;
    metrics.margin = 2;
    metrics.group_gap = 10;
    const std::vector<std::vector<int>> lengths{{60, 40}, {50}};
    const auto vertical = auto_hide_tab_rects(DockSide::left, metrics, lengths);
    ASSERT_EQ(vertical.size(), 2u);
    EXPECT_EQ(vertical[0], (std::vector<QRect>{QRect(2, 2, 22, 60), QRect(2, 62, 22, 40)}));
    EXPECT_EQ(vertical[1], (std::vector<QRect>{QRect(2, 112, 22, 50)}));
    const auto horizontal = auto_hide_tab_rects(DockSide::bottom, metrics, lengths);
    EXPECT_EQ(horizontal[0], (std::vector<QRect>{QRect(2, 2, 60, 22), QRect(62, 2, 40, 22)}));
    EXPECT_EQ(horizontal[1], (std::vector<QRect>{QRect(112, 2, 50, 22)}));
    EXPECT_TRUE(auto_hide_tab_rects(DockSide::top, metrics, {}).empty());
}

// Everything of the strip scales with the interface: at scale 2 the strip is
// twice as thick and a tab twice as long, its caption in a font twice as large.
TEST(AutoHideStrip, TheStripScalesWithTheInterface) {
    QFont font = QApplication::font();
    font.setPixelSize(12);
    QFont large = font;
    large.setPixelSize(24);
    const AutoHideTabMetrics plain = AutoHideTabMetrics::at(96, QFontMetrics(font));
    const AutoHideTabMetrics scaled = AutoHideTabMetrics::at(192, QFontMetrics(large));
    EXPECT_EQ(scaled.strip, 2 * plain.strip);
    EXPECT_EQ(scaled.icon, 32);
    const int plain_tab =
        auto_hide_tab_length(plain, QFontMetrics(font), QStringLiteral("Tools"), true);
    const int scaled_tab =
        auto_hide_tab_length(scaled, QFontMetrics(large), QStringLiteral("Tools"), true);
    EXPECT_NEAR(scaled_tab, 2 * plain_tab, 2);
}

// A tab as long as its caption asks shows the caption whole, at every size of
// the font (where the caption's width has a fraction of a pixel too): the
// same caption as a tab with room to spare.
TEST(AutoHideStrip, ATabHoldsItsWholeCaptionAtEveryFontSize) {
    const QPalette palette = QApplication::palette();
    // Where the caption's ink ends along the tab.
    const auto ink_end = [&](const QImage& picture) {
        const QRgb background = picture.pixel(1, picture.height() / 2);
        int end = -1;
        for (int y = 0; y < picture.height(); ++y) {
            for (int x = 0; x < picture.width(); ++x) {
                if (qGray(picture.pixel(x, y)) < qGray(background) - 60) end = std::max(end, x);
            }
        }
        return end;
    };
    for (int pixels = 8; pixels <= 40; ++pixels) {
        QFont font = QApplication::font();
        font.setPixelSize(pixels);
        const int dpi = 96 * pixels / 12;
        const AutoHideTabMetrics metrics = AutoHideTabMetrics::at(dpi, QFontMetrics(font));
        for (const char* caption : {"Tools", "Panel A", "Panel B", "Output"}) {
            SCOPED_TRACE(std::to_string(pixels) + " px, " + caption);
            const int length = auto_hide_tab_length(metrics, QFontMetrics(font),
                                                    QString::fromUtf8(caption), false);
            const auto picture = [&](int tab_length) {
                QImage image(length + 40, metrics.strip, QImage::Format_RGB32);
                image.fill(palette.color(QPalette::Window));
                QPainter painter(&image);
                AutoHideTabLook look;
                look.rect = QRect(0, metrics.margin, tab_length, metrics.thickness);
                look.side = DockSide::top;
                look.caption = QString::fromUtf8(caption);
                paint_auto_hide_tab(painter, look, metrics, palette, font, dpi);
                return image;
            };
            EXPECT_EQ(ink_end(picture(length)), ink_end(picture(length + 40)));
        }
    }
}

// The strip and its tabs in the frame's look, on every side: the strip on
// the bars' gradient, which runs over the whole bar it lies in, with a line
// along its canvas side. The tab of the pane that is out is filled and framed
// on every side but the canvas's, where its pane lies; the other tabs lie
// bare on the gradient with a separator at their end, their captions in the
// look's quieter text, and are highlighted under the pointer.
TEST(AutoHideStrip, TheStripAndItsTabsAreInTheFramesLook) {
    const QPalette palette = QApplication::palette();
    const FrameLookColours colours = frame_look_colours(palette);
    QFont font = QApplication::font();
    font.setPixelSize(12);
    const AutoHideTabMetrics metrics = AutoHideTabMetrics::at(96, QFontMetrics(font));
    const auto same = [](QRgb pixel, const QColor& colour, int tolerance) {
        return std::abs(qRed(pixel) - colour.red()) <= tolerance &&
               std::abs(qGreen(pixel) - colour.green()) <= tolerance &&
               std::abs(qBlue(pixel) - colour.blue()) <= tolerance;
    };
    for (const DockSide side : all_dock_sides) {
        SCOPED_TRACE(side_name(side));
        const bool upright = is_vertical_side(side);
        const QRect strip =
            upright ? QRect(0, 0, metrics.strip, 300) : QRect(0, 0, 300, metrics.strip);
        // The bar reaches past the strip at its start.
        const QRect bar = strip.adjusted(upright ? 0 : -40, upright ? -40 : 0, 0, 0);
        QImage bare(strip.size(), QImage::Format_RGB32);
        QPainter bare_painter(&bare);
        paint_auto_hide_strip(bare_painter, strip, bar, side, palette, 96);
        bare_painter.end();
        QImage bar_only(strip.size(), QImage::Format_RGB32);
        QPainter bar_painter(&bar_only);
        draw_bar_background(bar_painter, strip, bar, colours);
        bar_painter.end();
        const QPoint middle = strip.center();
        const DockSide canvas = opposite_side(side);
        const QRect line = edge_strip(strip, canvas, 1);
        EXPECT_EQ(QColor(bare.pixel(line.center())), colours.bar_line);
        EXPECT_EQ(bare.pixel(middle), bar_only.pixel(middle));

        const std::vector<std::vector<QRect>> rects =
            auto_hide_tab_rects(side, metrics, {{100, 100, 100}});
        const auto tab_picture = [&](const AutoHideTabLook& look) {
            QImage picture = bare.copy();
            QPainter painter(&picture);
            paint_auto_hide_tab(painter, look, metrics, palette, font, 96);
            return picture;
        };
        struct TabCase {
            const char* name;
            bool out;
            bool hot;
        };
        for (const TabCase c : {TabCase{"out", true, false}, TabCase{"bare", false, false},
                                TabCase{"pointed at", false, true}}) {
            SCOPED_TRACE(c.name);
            AutoHideTabLook look;
            look.rect = rects[0][1];
            look.side = side;
            look.caption = QStringLiteral("Tools");
            look.out = c.out;
            look.hot = c.hot;
            const QImage picture = tab_picture(look);
            const QRect& tab = look.rect;
            // Just inside the tab's corner at its start, clear of its caption.
            const QPoint inside = tab.topLeft() + QPoint(2, 2);
            const QRgb darkest_text = [&] {
                QRgb darkest = qRgb(255, 255, 255);
                for (int y = tab.top() + 3; y < tab.bottom() - 3; ++y) {
                    for (int x = tab.left() + 3; x < tab.right() - 3; ++x) {
                        if (qGray(picture.pixel(x, y)) < qGray(darkest))
                            darkest = picture.pixel(x, y);
                    }
                }
                return darkest;
            }();
            if (c.out) {
                EXPECT_EQ(QColor(picture.pixel(inside)), colours.tab_fill);
                for (const DockSide edge : all_dock_sides) {
                    const QPoint at = edge_strip(tab, edge, 1).center();
                    EXPECT_EQ(QColor(picture.pixel(at)),
                              edge == canvas ? colours.tab_fill : colours.tab_border)
                        << side_name(edge);
                }
                EXPECT_TRUE(same(darkest_text, colours.tab_text, 40));
            } else if (c.hot) {
                EXPECT_TRUE(same(picture.pixel(inside), colours.highlight_light, 12));
                EXPECT_EQ(QColor(picture.pixel(tab.topLeft())), colours.highlight_frame);
            } else {
                EXPECT_EQ(picture.pixel(inside), bare.pixel(inside));
                // The separator at the tab's end.
                const QRect end = edge_strip(tab, upright ? DockSide::bottom : DockSide::right, 1);
                EXPECT_EQ(QColor(picture.pixel(end.center())), colours.bar_line);
                EXPECT_TRUE(same(darkest_text, colours.tab_inactive_text, 40));
                EXPECT_GT(qGray(darkest_text), qGray(colours.tab_text.rgb()) + 20);
            }
        }
    }
}

}  // namespace
