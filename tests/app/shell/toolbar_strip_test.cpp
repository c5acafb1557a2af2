/*
 * Drives the toolbar strip widget from outside and checks what it reports or paints: item
 * rectangles, tooltips, command states, icon paths and pictures. A typical test builds ToolbarItem
 * values, hands them over with set_items and reads the outcome through item_view, whose index
 * follows the order of the items handed in. Where commands matter, a CommandRouter over
 * FixedTarget objects links the two directions: states flow from targets to strip, and clicks made
 * with send_mouse come back as counted runs. Targets and router are declared before the strip that
 * uses them, so they outlive it.
 */
#include "app/shell/toolbar_strip.h"

#include "app/shell/command_router.h"
#include "app/view/command_ids.h"
#include "tests/app/shell/dpi_scale.h"
#include "tests/app/shell/xvfb_session.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QMouseEvent>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace {

// The shipped icons, in the source tree.
QString shipped_icons() {
    // The macro must expand to a string literal, as it is joined to the relative part at compile
    // time. cleanPath folds the ".." steps in the text alone, without looking at the disk.
    return QDir::cleanPath(
        QStringLiteral(DRAWMERE_TEST_DATA_DIR "/../../../../app/shell/resources"));
}

// Fields not set here, such as kind, display_mode and visible, keep ToolbarItem's defaults. The
// item is returned by value, so a test can adjust its own copy before handing it to a strip.
// Command 0 stands for an item without a command.
ToolbarItem button(int command, const char* icon, const char* label = "",
                   const char* tooltip = "") {
    ToolbarItem item;
    item.command_id = command;
    item.icon_name = QString::fromUtf8(icon);
    item.label = QString::fromUtf8(label);
    item.tooltip = QString::fromUtf8(tooltip);
    return item;
}

// The size is given for 96 DPI and scales with the display: 12 becomes 18 at scale 1.5.
ToolbarItem separator(int size) {
    ToolbarItem item;
    item.kind = ToolbarItem::separator;
    item.separator_size = size;
    return item;
}

// A target that answers one command with a fixed state and counts its runs.
class FixedTarget : public CommandTarget {
public:
    // The flags are public and may change during a test; the strip sees the new values at its next
    // update_command_states.
    FixedTarget(int id, bool enabled, bool checked) : id(id), enabled(enabled), checked(checked) {}
    bool has_command(int command) const override { return command == id; }
    // Counts every call, whatever the enabled flag says, so a command wrongly sent to a disabled
    // target would show up in runs.
    void on_command(int) override { ++runs; }
    void update_command_state(int, CommandState& state) override {
        state.enabled = enabled;
        state.checked = checked;
    }
    int id;
    bool enabled;
    bool checked;
    int runs = 0;
};

// A shown strip that reads the shipped icons. The default height of 40 puts the 30 high items at
// top 5, which the expected rectangles rely on. A test that needs another scale must set it before
// building the fixture.
struct StripFixture {
    explicit StripFixture(int width, int height = 40) : strip(nullptr, 1) {
        strip.set_icon_folder(shipped_icons(), false);
        strip.resize(width, height);
        strip.show();
    }
    CToolbarHostWnd strip;
};

// Delivers the event straight to the widget and returns once it is handled, so a test can check
// the strip on the next line. The point is in widget coordinates and may lie outside the widget,
// as it does for a real mouse grab.
void send_mouse(QWidget& widget, QEvent::Type type, QPoint point, Qt::MouseButton button) {
    // Qt's buttons() is the state after the event: a press includes its own button, while a
    // release no longer does.
    const Qt::MouseButtons held =
        type == QEvent::MouseButtonPress ? Qt::MouseButtons(button) : Qt::MouseButtons();
    QMouseEvent event(type, QPointF(point), QPointF(widget.mapToGlobal(point)), button, held,
                      Qt::NoModifier);
    QApplication::sendEvent(&widget, &event);
}

// Each code unit goes in as two bytes, low byte first: "a" is hashed as 0x61 and then 0x00, which
// gives another value than hashing the single byte 0x61. An empty string runs no step and returns
// FNV's 64-bit start value.
TEST(ToolbarStrip, KeysHashWithFnv1aOverUtf16CodeUnits) {
    EXPECT_EQ(fnv1a_utf16(QString()), 0xcbf29ce484222325ull);
    EXPECT_EQ(fnv1a_utf16(QStringLiteral("a")), 0x089be207b544f1e4ull);
    EXPECT_EQ(fnv1a_utf16(QStringLiteral("1|new.png")), 0xc73e4c0145c5a843ull);
}

// Too small a height, even a negative one, is raised to 24 rather than refused: 10 and -3 both
// give 24, while 25 stays. A theme number without its own palette, here 7, still yields usable
// colours.
TEST(ToolbarStrip, BarHeightKeepsAtLeast24AndThemeThreeHasItsPalette) {
    CToolbarHostWnd strip(nullptr, 1);
    EXPECT_EQ(strip.bar_height(), 36);
    const std::pair<int, int> cases[] = {{40, 40}, {25, 25}, {24, 24}, {10, 24}, {-3, 24}};
    for (const auto& [asked, kept] : cases) {
        strip.set_bar_height(asked);
        EXPECT_EQ(strip.bar_height(), kept) << asked;
    }
    EXPECT_EQ(strip.theme(), 0);
    strip.set_theme();
    EXPECT_EQ(strip.theme(), 3);
    const auto palette = CToolbarHostWnd::theme_palette(3);
    EXPECT_EQ(palette.background, QColor(243, 244, 246));
    EXPECT_EQ(palette.checked_frame, QColor(109, 126, 147));
    EXPECT_EQ(CToolbarHostWnd::theme_palette(7).background, QColor(248, 248, 248));
}

// The application strip's first items laid out at 96 and 144 DPI, in a strip
// of the scaled bar height: 64 x 64 icons become square buttons.
TEST(ToolbarStrip, LayoutFollowsTheScaledSizesAndHidesWhatDoesNotFit) {
    // The second icon is named without its extension on purpose: it must load as open.png, or its
    // button would shrink to the 28 minimum and shift all that follows.
    const std::vector<ToolbarItem> items = {
        button(ID_FILE_NEW, "new.png"),   button(ID_FILE_OPEN, "open"),
        button(ID_FILE_SAVE, "save.png"), separator(12),
        button(ID_EDIT_UNDO, "undo.png"), button(ID_EDIT_REDO, "redo.png"),
    };
    struct Case {
        const char* scale;
        int width;
        int height;
        std::vector<QRect> rects;  // empty rect: hidden
        bool overflow;
    };
    // A gap follows a button but not a separator. At 96 DPI the third button ends at 92 + 40 =
    // 132, the separator starts at 134, and Undo follows directly at 134 + 12 = 146. In the last
    // case the right limit is 270 - 12 = 258: Undo would end at 219 + 60 = 279 and is hidden, and
    // Redo, tried at the same place, does not fit either.
    const Case cases[] = {
        // 96 DPI: item height 30 at top 5, buttons 40 wide, gaps 2, separator 12.
        {"1",
         400,
         40,
         {{8, 5, 40, 30},
          {50, 5, 40, 30},
          {92, 5, 40, 30},
          {134, 5, 12, 30},
          {146, 5, 40, 30},
          {188, 5, 40, 30}},
         false},
        // Narrowed: the right limit is 220 - 8, so Redo (188 + 40) is hidden.
        {"1",
         220,
         40,
         {{8, 5, 40, 30}, {50, 5, 40, 30}, {92, 5, 40, 30}, {134, 5, 12, 30}, {146, 5, 40, 30}, {}},
         true},
        // 144 DPI: bar 60, item height 45 at top 7, buttons 60 wide, gaps 3.
        {"1.5",
         600,
         60,
         {{12, 7, 60, 45},
          {75, 7, 60, 45},
          {138, 7, 60, 45},
          {201, 7, 18, 45},
          {219, 7, 60, 45},
          {282, 7, 60, 45}},
         false},
        {"1.5",
         270,
         60,
         {{12, 7, 60, 45}, {75, 7, 60, 45}, {138, 7, 60, 45}, {201, 7, 18, 45}, {}, {}},
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.scale) + " at width " + std::to_string(c.width));
        // The scale has to be in force before the strip is built, and being declared first it is
        // also undone only after the strip is gone.
        DpiScale scale(c.scale);
        StripFixture fixture(c.width, c.height);
        fixture.strip.set_items(items);
        for (size_t index = 0; index < c.rects.size(); ++index) {
            SCOPED_TRACE(index);
            // An item without room keeps its index and reports an empty rectangle, so the indexes
            // of the items after it do not shift.
            const QRect rect = fixture.strip.item_view(static_cast<int>(index)).rect;
            if (c.rects[index].isEmpty()) {
                EXPECT_TRUE(rect.isEmpty()) << rect.x() << " " << rect.width();
            } else {
                EXPECT_EQ(rect, c.rects[index]);
            }
        }
        EXPECT_EQ(fixture.strip.overflow(), c.overflow);
        // Widening shows every item again.
        fixture.strip.resize(1000, c.height);
        // No events are processed after the resize, so the layout has to be up to date as soon as
        // resize returns.
        EXPECT_FALSE(fixture.strip.overflow());
        EXPECT_FALSE(fixture.strip.item_view(5).rect.isEmpty());
    }
}

// In a strip 150 wide the right limit is 150 - 8 = 142. The first button ends at 48 and the next
// place is 50, where the wide item would need 250. It is skipped without moving that place, so the
// icon-less button takes 50 to 78 and the separator lands at 78 + 2 = 80.
TEST(ToolbarStrip, OverflowIsDecidedItemByItemAndHiddenItemsTakeNoRoom) {
    ToolbarItem wide = button(ID_FILE_OPEN, "open.png");
    wide.display_mode = ToolbarItem::fixed_width_mode;
    wide.fixed_width = 200;
    ToolbarItem invisible = button(ID_FILE_SAVE, "save.png");
    invisible.visible = false;
    ToolbarItem missing_icon = button(ID_EDIT_UNDO, "");
    StripFixture fixture(150);
    fixture.strip.set_items(
        {button(ID_FILE_NEW, "new.png"), wide, invisible, missing_icon, separator(0)});
    EXPECT_EQ(fixture.strip.item_view(0).rect, QRect(8, 5, 40, 30));
    EXPECT_TRUE(fixture.strip.item_view(1).rect.isEmpty()) << "200 wide does not fit";
    EXPECT_TRUE(fixture.strip.item_view(2).rect.isEmpty()) << "hidden";
    // A later, narrower item still fits: no icon gives the 28 minimum.
    EXPECT_EQ(fixture.strip.item_view(3).rect, QRect(50, 5, 28, 30));
    // A separator of width 0 is placed but takes no room.
    EXPECT_EQ(fixture.strip.item_view(4).rect.x(), 80);
    // Overflow is reported even though items after the one that did not fit were placed.
    EXPECT_TRUE(fixture.strip.overflow());
}

// Title and text fall back separately: an item may bring its own title and take its text from the
// command's string, or the other way round. Cleaning differs too: a line break in the title
// becomes one space, while in the text it stays a single line feed; both lose blanks at their
// ends.
TEST(ToolbarStrip, TooltipTitlesAndTextsFallBackAndAreCleaned) {
    struct Case {
        const char* name;
        ToolbarItem item;
        const char* title;
        const char* text;
    };
    // With command 0 there is no command string to fall back on, which leaves the caption for the
    // title and nothing for the text.
    ToolbarItem captioned = button(0, "x.png");
    captioned.caption = QStringLiteral("Caption");
    const Case cases[] = {
        {"given", button(ID_FILE_SAVE, "save.png", "Save", "Save the drawing (Ctrl+S)"), "Save",
         "Save the drawing (Ctrl+S)"},
        {"both from the command's string", button(ID_VIEW_PANEL_A, "a.png"), "Panel A",
         "Show or hide Panel A"},
        {"text from the string", button(ID_VIEW_OUTPUT, "o.png", "Log"), "Log",
         "Show or hide Output"},
        {"title from the string", button(ID_VIEW_RIGHT_PANEL, "t.png", "", "Own text"),
         "Right Panel", "Own text"},
        {"no string: the caption", captioned, "Caption", ""},
        {"line breaks", button(ID_FILE_NEW, "n.png", "  Two\r\nlines ", " one\r\ntwo  "),
         "Two lines", "one\ntwo"},
    };
    // Items are added in the order of the cases, so one index serves both in the loop below.
    std::vector<ToolbarItem> items;
    for (const Case& c : cases) items.push_back(c.item);
    StripFixture fixture(2000);
    fixture.strip.set_items(items);
    for (size_t index = 0; index < std::size(cases); ++index) {
        SCOPED_TRACE(cases[index].name);
        const auto view = fixture.strip.item_view(static_cast<int>(index));
        EXPECT_EQ(view.tooltip_title, QString::fromUtf8(cases[index].title));
        EXPECT_EQ(view.tooltip_text, QString::fromUtf8(cases[index].text));
    }
}

// Both the strip and the router's list refer to these local targets, so changing a flag here
// changes what the next poll finds. The eraser button is given no target on purpose, to show that
// a command nobody handles is disabled.
TEST(ToolbarStrip, StatesComeFromTheRouterAndOnlyButtonsShowChecked) {
    FixedTarget checked_on(ID_TOOL_PEN, true, true);
    FixedTarget disabled(ID_EDIT_UNDO, false, true);
    FixedTarget toggle_target(ID_VIEW_OUTPUT, true, true);
    CommandRouter router([&] {
        return std::vector<CommandTarget*>{&checked_on, &disabled, &toggle_target};
    });
    ToolbarItem own_state = button(0, "new.png");
    own_state.enabled = false;
    ToolbarItem toggle;
    toggle.kind = ToolbarItem::group_toggle;
    // A toggle carries its command inside its toggle part, not in the item's own command_id. Its
    // target answers checked, yet the strip must report it as unchecked.
    toggle.toggle.command_id = ID_VIEW_OUTPUT;
    toggle.toggle.icon_name = QStringLiteral("open.png");
    const std::vector<ToolbarItem> items = {
        button(ID_TOOL_PEN, "pen.png"), button(ID_EDIT_UNDO, "undo.png"),
        button(ID_TOOL_ERASER, "eraser.png"), own_state, toggle};
    struct Case {
        const char* name;
        bool enabled;
        bool checked;
    };
    // One row for each entry of items, in the same order.
    const Case with_router[] = {{"handled, checked", true, true},
                                {"disabled (and checked) by its handler", false, true},
                                {"no handler", false, false},
                                {"no command: its own flag", false, false},
                                {"group toggle: never checked", true, false}};
    StripFixture fixture(1000);
    fixture.strip.set_command_router(&router);
    // The states are checked below without a call to update_command_states: setting the router and
    // the items must be enough to fetch them.
    fixture.strip.set_items(items);
    for (size_t index = 0; index < items.size(); ++index) {
        SCOPED_TRACE(with_router[index].name);
        const auto view = fixture.strip.item_view(static_cast<int>(index));
        EXPECT_EQ(view.enabled, with_router[index].enabled);
        EXPECT_EQ(view.checked, with_router[index].checked);
    }
    // Polling picks up a change.
    disabled.enabled = true;
    fixture.strip.update_command_states();
    EXPECT_TRUE(fixture.strip.item_view(1).enabled);
    EXPECT_TRUE(fixture.strip.item_view(1).checked);

    // Without a router every commanded item is enabled and unchecked.
    fixture.strip.set_command_router(nullptr);
    fixture.strip.update_command_states();
    // Index 3 is left out: it has no command, so its own disabled flag would still decide, router
    // or not.
    for (int index : {0, 1, 2, 4}) {
        EXPECT_TRUE(fixture.strip.item_view(index).enabled) << index;
        EXPECT_FALSE(fixture.strip.item_view(index).checked) << index;
    }
}

// A press only remembers the item; the release decides. The command goes out if the release is
// over that same item and it is still enabled, and in either case the press is forgotten. No step
// completes a click on the pen, so its count must still be 0 at the very end.
TEST(ToolbarStrip, ACommandIsSentOnlyOnReleaseOverTheSameEnabledItem) {
    FixedTarget pen(ID_TOOL_PEN, true, false);
    FixedTarget eraser(ID_TOOL_ERASER, true, false);
    FixedTarget undo(ID_EDIT_UNDO, false, false);
    CommandRouter router([&] { return std::vector<CommandTarget*>{&pen, &eraser, &undo}; });
    StripFixture fixture(400);
    fixture.strip.set_command_router(&router);
    fixture.strip.set_items({button(ID_TOOL_PEN, "pen.png"), button(ID_TOOL_ERASER, "eraser.png"),
                             button(ID_EDIT_UNDO, "undo.png")});
    // The centres are taken once: nothing later in the test changes the items or the width, so
    // they stay valid.
    const QPoint on_pen = fixture.strip.item_view(0).rect.center();
    const QPoint on_eraser = fixture.strip.item_view(1).rect.center();
    const QPoint on_undo = fixture.strip.item_view(2).rect.center();

    send_mouse(fixture.strip, QEvent::MouseMove, on_pen, Qt::NoButton);
    EXPECT_EQ(fixture.strip.hover_index(), 0);
    send_mouse(fixture.strip, QEvent::MouseButtonPress, on_pen, Qt::LeftButton);
    EXPECT_EQ(fixture.strip.pressed_index(), 0);
    // Released over another item, or outside the strip: nothing is sent.
    send_mouse(fixture.strip, QEvent::MouseButtonRelease, on_eraser, Qt::LeftButton);
    send_mouse(fixture.strip, QEvent::MouseButtonPress, on_pen, Qt::LeftButton);
    send_mouse(fixture.strip, QEvent::MouseButtonRelease, QPoint(-30, 200), Qt::LeftButton);
    EXPECT_EQ(pen.runs + eraser.runs, 0);
    EXPECT_EQ(fixture.strip.pressed_index(), -1);
    // The right button does nothing; a disabled item takes no press.
    send_mouse(fixture.strip, QEvent::MouseButtonPress, on_pen, Qt::RightButton);
    send_mouse(fixture.strip, QEvent::MouseButtonRelease, on_pen, Qt::RightButton);
    send_mouse(fixture.strip, QEvent::MouseButtonPress, on_undo, Qt::LeftButton);
    EXPECT_EQ(fixture.strip.pressed_index(), -1);
    send_mouse(fixture.strip, QEvent::MouseButtonRelease, on_undo, Qt::LeftButton);
    EXPECT_EQ(pen.runs + undo.runs, 0);
    // Down and up on the same enabled item: one command.
    send_mouse(fixture.strip, QEvent::MouseButtonPress, on_eraser, Qt::LeftButton);
    send_mouse(fixture.strip, QEvent::MouseButtonRelease, on_eraser, Qt::LeftButton);
    EXPECT_EQ(eraser.runs, 1);
    // An item disabled while pressed sends nothing.
    send_mouse(fixture.strip, QEvent::MouseButtonPress, on_pen, Qt::LeftButton);
    // The order matters: the press has to be accepted while the pen is enabled, and the poll has
    // to bring the change to the strip before the button comes up.
    pen.enabled = false;
    fixture.strip.update_command_states();
    send_mouse(fixture.strip, QEvent::MouseButtonRelease, on_pen, Qt::LeftButton);
    EXPECT_EQ(pen.runs, 0);

    // No real pointer is involved, so the test sends the leave event itself; without it the last
    // hovered item would stay marked.
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(&fixture.strip, &leave);
    EXPECT_EQ(fixture.strip.hover_index(), -1);
}

TEST(ToolbarStrip, AGroupToggleFoldsItsFollowersOrItsMembers) {
    ToolbarItem by_count;
    by_count.kind = ToolbarItem::group_toggle;
    by_count.toggle.icon_name = QStringLiteral("open.png");
    by_count.toggle.follower_count = 2;
    // The copy keeps follower_count at 2, so this toggle has both a count and a member list. The
    // list wins: Colour is folded away, while New, its second follower, stays visible.
    ToolbarItem by_members = by_count;
    by_members.toggle.member_ids = {ID_TOOL_COLOUR};
    // Starts this toggle folded; by_count keeps the default and starts expanded.
    by_members.toggle.initial_expanded = 0;
    StripFixture fixture(1000);
    fixture.strip.set_items({by_count, button(ID_TOOL_PEN, "pen.png"),
                             button(ID_TOOL_ERASER, "eraser.png"), by_members,
                             button(ID_TOOL_COLOUR, "colour.png"), button(ID_FILE_NEW, "new.png")});
    // A toggle is a button plus 14: 40 + 14.
    EXPECT_EQ(fixture.strip.item_view(0).rect.width(), 54);
    EXPECT_FALSE(fixture.strip.item_view(1).rect.isEmpty());
    EXPECT_TRUE(fixture.strip.item_view(4).rect.isEmpty()) << "a member of a folded toggle";
    EXPECT_FALSE(fixture.strip.item_view(5).rect.isEmpty());
    // Clicking the first toggle folds its two followers.
    const QPoint on_toggle = fixture.strip.item_view(0).rect.center();
    send_mouse(fixture.strip, QEvent::MouseButtonPress, on_toggle, Qt::LeftButton);
    send_mouse(fixture.strip, QEvent::MouseButtonRelease, on_toggle, Qt::LeftButton);
    EXPECT_FALSE(fixture.strip.item_view(0).expanded);
    EXPECT_TRUE(fixture.strip.item_view(1).rect.isEmpty());
    EXPECT_TRUE(fixture.strip.item_view(2).rect.isEmpty());
    // With both followers folded the second toggle moves up next to the first, from 148 to 64.
    EXPECT_EQ(fixture.strip.item_view(3).rect.left(), 8 + 54 + 2);
}

// First case: 59.8 + 58.7 + 5.7 = 124.2 gives 124, and 255 x 0.45 = 114.75 gives 115. In the
// second, blue alone gives 29.07, so 29, and alpha 200 becomes 90.
TEST(ToolbarStrip, DisabledIconsTurnGreyAndFainter) {
    struct Case {
        QRgb straight;
        QRgb expected;
    };
    // grey = 0.299 R + 0.587 G + 0.114 B, alpha x 0.45, both rounded.
    const Case cases[] = {
        {qRgba(200, 100, 50, 255), qRgba(124, 124, 124, 115)},
        {qRgba(0, 0, 255, 200), qRgba(29, 29, 29, 90)},
        {qRgba(255, 255, 255, 0), qRgba(0, 0, 0, 0)},
    };
    for (const Case& c : cases) {
        QImage pixel(1, 1, QImage::Format_ARGB32);
        pixel.setPixel(0, 0, c.straight);
        const QImage grey = grey_icon(pixel.convertToFormat(QImage::Format_ARGB32_Premultiplied));
        EXPECT_EQ(grey.format(), QImage::Format_ARGB32_Premultiplied);
        // Converted back to straight alpha to compare with the table. This loses precision: 29 at
        // alpha 90 is stored as 10 and reads back as about 28.
        const QRgb result = grey.convertToFormat(QImage::Format_ARGB32).pixel(0, 0);
        // At alpha 0 premultiplied storage keeps no colour, so only the alpha can be compared.
        if (qAlpha(c.expected) == 0) {
            EXPECT_EQ(qAlpha(result), 0);
        } else {
            // Premultiplied storage may move a channel by one.
            EXPECT_NEAR(qRed(result), qRed(c.expected), 1) << std::hex << c.straight;
            // The three channels must match exactly even so, since equal stored values convert
            // back to equal ones.
            EXPECT_EQ(qRed(result), qGreen(result));
            EXPECT_EQ(qRed(result), qBlue(result));
            EXPECT_EQ(qAlpha(result), qAlpha(c.expected));
        }
    }
}

// Uses a bare strip instead of the fixture, because the icon folder must not exist at first. Each
// grab paints the strip, and painting is what makes it try the icons.
TEST(ToolbarStrip, AMissingFolderShowsFramesAndFailedLoadsAreRetried) {
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    CToolbarHostWnd strip(nullptr, 1);
    strip.set_icon_folder(folder.path() + QStringLiteral("/resources"), false);
    strip.resize(200, 40);
    strip.set_items({button(ID_FILE_NEW, "new.png"), button(ID_FILE_OPEN, "open.png")});
    const QImage missing = strip.grab().toImage();
    EXPECT_EQ(strip.cached_source_icons(), 0);
    // No icon: a 28-wide button with a grey frame inset by 10 and 8.
    const QRect first = strip.item_view(0).rect;
    EXPECT_EQ(first, QRect(8, 5, 28, 30));
    // QRect's right() and bottom() are the last pixels inside, here 35 and 34, so the two corners
    // tested are (18, 13) and (25, 26). The centre shows the background: the frame is an outline,
    // not a filled box.
    EXPECT_EQ(missing.pixelColor(first.left() + 10, first.top() + 8), QColor(170, 170, 170));
    EXPECT_EQ(missing.pixelColor(first.right() - 10, first.bottom() - 8), QColor(170, 170, 170));
    EXPECT_EQ(missing.pixelColor(first.center()), QColor(248, 248, 248));

    // The folder appears: the next use loads the icons, as nothing was cached.
    ASSERT_TRUE(QDir(folder.path()).mkdir(QStringLiteral("resources")));
    ASSERT_TRUE(QFile::copy(shipped_icons() + QStringLiteral("/new.png"),
                            folder.path() + QStringLiteral("/resources/new.png")));
    strip.grab();
    // Only new.png was copied, so one icon is cached and open.png is still missing. The path below
    // shows that blanks around a name are dropped and .png is added when it has no extension.
    EXPECT_EQ(strip.cached_source_icons(), 1);
    EXPECT_EQ(strip.icon_file(QStringLiteral(" open ")),
              folder.path() + QStringLiteral("/resources/open.png"));
}

// The width is 24 + 16 + caption + 6, so taking 46 off leaves the caption alone. Doubling the font
// should about double that; the test asks for more than one and a half times, which leaves room
// for font metrics that do not scale evenly.
TEST(ToolbarStrip, CaptionsUseTheMenuFontReadAgainWhenTheFontsChange) {
    ToolbarItem captioned = button(ID_FILE_NEW, "new.png");
    captioned.display_mode = ToolbarItem::icon_and_caption;
    captioned.caption = QStringLiteral("A caption of some length");
    StripFixture fixture(2000);
    fixture.strip.set_items({captioned});
    const int before = fixture.strip.item_view(0).rect.width();
    // Icon 24 + 16, then the caption and 6.
    EXPECT_GT(before, 40 + 6 + 60);
    const QFont menu_font = QApplication::font("QMenu");
    QFont larger = menu_font;
    larger.setPointSizeF(menu_font.pointSizeF() * 2);
    QApplication::setFont(larger, "QMenu");
    QEvent change(QEvent::ApplicationFontChange);
    QApplication::sendEvent(&fixture.strip, &change);
    const int after = fixture.strip.item_view(0).rect.width();
    // The menu font belongs to the whole application, so it is put back for the tests that follow.
    QApplication::setFont(menu_font, "QMenu");
    EXPECT_GT(after - 46, (before - 46) * 3 / 2);
}

// Without a call to set_icon_folder the strip looks in "resources" next to the executable. A slash
// at the end of a given folder is not doubled, and a name that already has an extension, such as
// a.b, is left as it is.
TEST(ToolbarStrip, ARelativeFolderLiesBesideTheExecutable) {
    CToolbarHostWnd strip(nullptr, 1);
    EXPECT_EQ(strip.icon_file(QStringLiteral("save.png")),
              QCoreApplication::applicationDirPath() + QStringLiteral("/resources/save.png"));
    strip.set_icon_folder(QStringLiteral("/opt/icons/"), true);
    EXPECT_EQ(strip.icon_file(QStringLiteral("a.b")), QStringLiteral("/opt/icons/a.b"));
}

// Pictures of a three-button strip in theme 3 at 96 DPI, one per state of
// the middle button.
TEST(ToolbarStrip, EachStateHasItsPicture) {
    // Only the eraser's flags vary. The last button's command has no target, so it is disabled in
    // each picture, and any difference between the pictures comes from the middle button.
    FixedTarget pen(ID_TOOL_PEN, true, false);
    FixedTarget eraser(ID_TOOL_ERASER, true, false);
    CommandRouter router([&] { return std::vector<CommandTarget*>{&pen, &eraser}; });
    struct Case {
        const char* name;
        bool enabled;
        bool checked;
        bool hovered;
        bool pressed;
        const char* hash;
    };
    // The disabled case is hovered as well, so its picture also covers the pointer resting on a
    // disabled button.
    const Case cases[] = {
        {"normal", true, false, false, false, "4ee36848b1add1ba8982d99f5b1789f5"},
        {"hovered", true, false, true, false, "6a09a158d390e759e494adf0320f88c0"},
        {"pressed", true, false, true, true, "5ba9c2e5dc79acbd19ebbab69910bf6a"},
        {"checked", true, true, false, false, "45545a8d276de4bfc463ea17cd111176"},
        {"disabled", false, false, true, false, "96214635ddbb18a314b72dacdf3c1959"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        eraser.enabled = c.enabled;
        eraser.checked = c.checked;
        // A new strip for each case keeps a hover or a press from carrying over into the next
        // picture. The target's flags are set before it, so they are in place when the strip first
        // reads them.
        StripFixture fixture(200);
        fixture.strip.set_command_router(&router);
        fixture.strip.set_theme();
        fixture.strip.set_items({button(ID_TOOL_PEN, "pen.png"), separator(8),
                                 button(ID_TOOL_ERASER, "eraser.png"),
                                 button(ID_TOOL_COLOUR, "missing.png")});
        // The separator counts as an item, so the eraser is at index 2; it spans 58 to 98.
        const QPoint on_eraser = fixture.strip.item_view(2).rect.center();
        if (c.hovered) send_mouse(fixture.strip, QEvent::MouseMove, on_eraser, Qt::NoButton);
        if (c.pressed)
            send_mouse(fixture.strip, QEvent::MouseButtonPress, on_eraser, Qt::LeftButton);
        EXPECT_TRUE(xvfb_test::matches_hash(fixture.strip.grab().toImage(),
                                            std::string("strip-") + c.name, c.hash));
    }
}

}  // namespace
