#pragma once

// The look the frame draws its bars, menus, pane captions, tabs and caption
// buttons in, as the frames of Visual Studio 2008 are drawn: the menu bar,
// the toolbar pane and the status bars on light gradients; menus on a light
// background with a shaded column for icons and check marks, and a light
// highlight framed in the highlight colour; pane captions as a gradient from
// left to right, the active pane's (the one with the keyboard focus) dark
// from the desktop's highlight colour with its highlighted-text colour, the
// others light with the window text. Every colour is mixed from the desktop's
// palette, so the look follows the desktop's colours as the frame follows the
// system's.
//
// The painters below take rectangles in the painter's pixels; `scale` is the
// program's DPI / 96, by which lines, insets and glyphs grow.

#include <QColor>
#include <QPalette>
#include <QRect>

class QPainter;

struct FrameLookColours {
    // Bars: a gradient from top to bottom, and the line along their edges and
    // between status panes.
    QColor bar_light;
    QColor bar_dark;
    QColor bar_line;
    // Menus: the background, the border, and the column for icons and check
    // marks (a gradient from left to right with a line at its right edge,
    // also the separators' colour).
    QColor menu_background;
    QColor menu_border;
    QColor gutter_light;
    QColor gutter_dark;
    QColor gutter_line;
    // A highlighted item (menu item, menu bar item, hovered caption button or
    // tab): a gradient from top to bottom in a frame. A menu bar item whose
    // menu is open is pressed.
    QColor highlight_light;
    QColor highlight_dark;
    QColor highlight_frame;
    QColor pressed_light;
    QColor pressed_dark;
    // The square behind a checked menu item's mark.
    QColor check_fill;
    QColor check_frame;
    // Pane captions, left to right.
    QColor active_caption_dark;
    QColor active_caption_light;
    QColor active_caption_text;
    QColor inactive_caption_dark;
    QColor inactive_caption_light;
    QColor inactive_caption_text;
    // Tabs: the selected tab's fill and border, the others' text.
    QColor tab_fill;
    QColor tab_border;
    QColor tab_text;
    QColor tab_inactive_text;
    // Tooltips: a gradient from top to bottom in a border, the text in the
    // colour the palette gives text on its base.
    QColor tooltip_light;
    QColor tooltip_dark;
    QColor tooltip_border;
    QColor tooltip_text;
};

// The look's colours for the palette's active colour group.
FrameLookColours frame_look_colours(const QPalette& palette);

// `from` moved toward `to` by `amount` (0..1), channel by channel, rounded.
QColor mixed_colour(const QColor& from, const QColor& to, double amount);

// Width in pixels of the look's lines at `scale`.
int look_line_width(double scale);

// A frame `width` pixels wide just inside `rect`.
void draw_outline(QPainter& painter, const QRect& rect, const QColor& colour, int width);

// Fills `area` with the bars' gradient, which runs over the whole `bar`, so
// that parts of one bar painted apart join.
void draw_bar_background(QPainter& painter, const QRect& area, const QRect& bar,
                         const FrameLookColours& colours);

enum class PaneActivity { inactive, active };

// A pane caption's background; a vertical caption (its text read upward)
// runs from bottom to top.
void draw_caption_background(QPainter& painter, const QRect& caption, PaneActivity activity,
                             const QPalette& palette, Qt::Orientation orientation = Qt::Horizontal);
QColor caption_text_colour(PaneActivity activity, const QPalette& palette);

// The pin of "Auto Hide" stands upright while its pane is docked (pinned in
// place) and lies with its needle to the left while the pane hides
// automatically.
enum class CaptionGlyph { close, float_pane, pin_upright, pin_lying };
enum class ButtonLook { normal, hovered, pressed };

// A caption button: its highlight when hovered or pressed, then its glyph in
// the caption's text colour.
void draw_caption_button(QPainter& painter, const QRect& button, CaptionGlyph glyph,
                         PaneActivity activity, ButtonLook look, const QPalette& palette,
                         double scale);
// The highlight alone.
void draw_caption_button_frame(QPainter& painter, const QRect& button, PaneActivity activity,
                               ButtonLook look, const QPalette& palette, double scale);

// The side of a tab that lies against its pane (tabs under a pane: top).
enum class TabEdge { top, bottom, left, right };
enum class TabSelection { other, selected };

// A tab: the selected one filled and framed on the three sides away from its
// pane, the others bare with a separator at their end, highlighted while
// hovered.
void draw_tab(QPainter& painter, const QRect& tab, TabEdge pane_side, TabSelection selection,
              ButtonLook look, const QPalette& palette, double scale);
QColor tab_text_colour(TabSelection selection, const QPalette& palette);
