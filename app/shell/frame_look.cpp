/*
 * Mixes a set of colours from a palette and paints bars, pane captions, caption buttons and tabs
 * with them. The caption, button and tab painters mix the whole set anew from the palette they are
 * given, while the bar painter takes a set its caller has already mixed. Nothing is kept between
 * calls, so a changed palette shows at the next paint. Sizes are given in pixels at 96 DPI and
 * pass through one rounding helper that never returns less than a pixel. A caption button is
 * painted in two layers, the highlight first and the glyph over it.
 */
#include "app/shell/frame_look.h"

#include <QLinearGradient>
#include <QPainter>
#include <QRegion>

#include <algorithm>
#include <cmath>

namespace {

int channel_mix(int from, int to, double amount) {
    return static_cast<int>(std::lround(from + (to - from) * amount));
}

// The floor of one pixel keeps lines and insets from vanishing at small scales; 3 pixels at a
// scale of 1.25 give 3.75, so 4.
int scaled(int px, double scale) {
    return std::max(1, static_cast<int>(std::lround(px * scale)));
}

// A vertical gradient over `rect` (top to bottom) or a horizontal one (left
// to right).
QLinearGradient gradient_over(const QRect& rect, Qt::Orientation direction, const QColor& start,
                              const QColor& end) {
    // The axis ends at top + height, one past the last row, because QRect::bottom() is top +
    // height - 1. A rectangle at 10 with a height of 20 runs from 10 to 30. The other coordinate
    // can stay 0, as a linear gradient does not vary across its axis.
    QLinearGradient gradient = direction == Qt::Vertical
                                   ? QLinearGradient(0, rect.top(), 0, rect.top() + rect.height())
                                   : QLinearGradient(rect.left(), 0, rect.left() + rect.width(), 0);
    gradient.setColorAt(0, start);
    gradient.setColorAt(1, end);
    return gradient;
}

// The square a glyph is drawn in: 8 pixels at 96 DPI, centred, within the button.
QRect glyph_box(const QRect& button, double scale) {
    // The 2 taken off leaves at least a pixel free on each side: a button of 16 by 16 at scale 1
    // gets a square of 8 at an offset of 4, one of 9 by 9 a square of 7 at an offset of 1.
    const int side = std::min({scaled(8, scale), button.width() - 2, button.height() - 2});
    // Also catches buttons so small that the side comes out zero or negative; the caller takes the
    // empty rectangle as a sign to draw no glyph.
    if (side < 2) return {};
    return QRect(button.left() + (button.width() - side) / 2,
                 button.top() + (button.height() - side) / 2, side, side);
}

// Leaves its pen and brush set on the painter, so the caller has to save and restore around it.
// The stroke is a whole number of pixels: 2 at scale 1, 3 at scale 2.
void draw_close_glyph(QPainter& painter, const QRect& box, const QColor& colour, double scale) {
    QPen pen(colour, std::max(1.0, std::round(1.5 * scale)));
    // Flat caps end the strokes at the corners; Qt's default square cap would carry them half a
    // pen width further.
    pen.setCapStyle(Qt::FlatCap);
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    painter.drawLine(box.topLeft(), box.bottomRight());
    painter.drawLine(box.bottomLeft(), box.topRight());
}

// Two overlapping windows: the pane leaves the frame for a window of its own.
void draw_float_glyph(QPainter& painter, const QRect& box, const QColor& colour, double scale) {
    const int line = look_line_width(scale);
    const int side = box.width();
    // A side of 8 gives windows of 8 * 5 / 8 + 1 = 6 pixels in opposite corners of the box,
    // overlapping by 4.
    const int window = std::max(3, side * 5 / 8 + 1);
    const QRect back(box.right() - window + 1, box.top(), window, window);
    const QRect front(box.left(), box.bottom() - window + 1, window, window);
    const auto draw_window = [&](const QRect& rect) {
        draw_outline(painter, rect, colour, line);
        // The title bar is twice as thick as the rest.
        painter.fillRect(QRect(rect.left(), rect.top(), rect.width(), 2 * line), colour);
    };
    painter.save();
    // The windows are outlines with nothing filled inside, so the back one would show through the
    // front one unless that area is clipped away. The clip has to be restored before the front
    // window is drawn, since it shuts out exactly that window.
    painter.setClipRegion(QRegion(box) - QRegion(front));
    draw_window(back);
    painter.restore();
    draw_window(front);
}

// A pin 7 pixels wide and 10 high at 96 DPI, drawn on the pixel grid: a head
// with its right side shaded, a collar across, the needle below. Lying, it is
// turned a quarter clockwise, the needle to the left.
void draw_pin_glyph(QPainter& painter, const QRect& button, bool lying, const QColor& colour,
                    double scale) {
    constexpr int width = 7;
    constexpr int height = 10;
    const int line = look_line_width(scale);
    // Upright parts in pixels at 96 DPI: x, y, width, height.
    struct Part {
        int x, y, w, h;
        bool outline;
    };
    // The head covers columns 1 to 5, so the shade over columns 4 and 5 takes its right border and
    // one column of its hollow.
    constexpr Part parts[] = {
        {1, 0, 5, 6, true},   // the head
        {4, 0, 2, 6, false},  // its shaded side
        {0, 6, 7, 1, false},  // the collar
        {3, 7, 1, 3, false},  // the needle
    };
    // Turning the pin swaps its sides, so the box is centred with the swapped size: 7 by 10
    // upright, 10 by 7 lying at scale 1.
    const int box_width = scaled(lying ? height : width, scale);
    const int box_height = scaled(lying ? width : height, scale);
    const QPoint origin(button.left() + (button.width() - box_width) / 2,
                        button.top() + (button.height() - box_height) / 2);
    for (const Part& part : parts) {
        // Turned: the upright x runs down, the upright y runs leftward.
        const int x = lying ? height - part.y - part.h : part.x;
        // The needle {3, 7, 1, 3} turns into x = 10 - 7 - 3 = 0, y = 3, 3 wide and 1 high, at the
        // left end. The head's shaded right side ends up at the bottom.
        const int y = lying ? part.x : part.y;
        const int w = lying ? part.h : part.w;
        const int h = lying ? part.w : part.h;
        // Each edge scaled on its own, so that parts that meet still meet.
        const int left = static_cast<int>(std::lround(x * scale));
        const int top = static_cast<int>(std::lround(y * scale));
        // The size is the distance between two rounded edges, raised to the line width where
        // rounding makes it too thin. At scale 1.5 the upright needle runs from 4.5, rounded to 5,
        // to 6: one pixel, raised to the line's 2.
        const QRect rect(
            origin + QPoint(left, top),
            QSize(std::max(line, static_cast<int>(std::lround((x + w) * scale)) - left),
                  std::max(line, static_cast<int>(std::lround((y + h) * scale)) - top)));
        if (part.outline) {
            draw_outline(painter, rect, colour, line);
        } else {
            painter.fillRect(rect, colour);
        }
    }
}

}  // namespace

// Only red, green and blue are mixed; any alpha in the inputs is dropped and the result is opaque.
QColor mixed_colour(const QColor& from, const QColor& to, double amount) {
    return QColor(channel_mix(from.red(), to.red(), amount),
                  channel_mix(from.green(), to.green(), amount),
                  channel_mix(from.blue(), to.blue(), amount));
}

// Grows in whole pixels: 1 at a scale of 1.25, 2 at 1.5.
int look_line_width(double scale) {
    return scaled(1, scale);
}

void draw_outline(QPainter& painter, const QRect& rect, const QColor& colour, int width) {
    if (rect.isEmpty() || width <= 0) return;
    // No hollow would be left between the strips, and the side strips would have no height or a
    // negative one, so the whole rectangle is filled.
    if (rect.width() <= 2 * width || rect.height() <= 2 * width) {
        painter.fillRect(rect, colour);
        return;
    }
    // The top and bottom strips take the corners and the sides fit between them, so no pixel is
    // painted twice. With a height of 10 and a width of 2, the strips cover rows 0-1 and 8-9 and
    // the sides rows 2-7.
    painter.fillRect(QRect(rect.left(), rect.top(), rect.width(), width), colour);
    painter.fillRect(QRect(rect.left(), rect.bottom() - width + 1, rect.width(), width), colour);
    painter.fillRect(QRect(rect.left(), rect.top() + width, width, rect.height() - 2 * width),
                     colour);
    painter.fillRect(
        QRect(rect.right() - width + 1, rect.top() + width, width, rect.height() - 2 * width),
        colour);
}

FrameLookColours frame_look_colours(const QPalette& palette) {
    // The active group is read whatever state the palette's owner is in, so the colours do not
    // change when a window loses activation.
    const auto colour = [&palette](QPalette::ColorRole role) {
        return palette.color(QPalette::Active, role);
    };
    const QColor window = colour(QPalette::Window);
    const QColor light = colour(QPalette::Light);
    const QColor dark = colour(QPalette::Dark);
    const QColor shadow = colour(QPalette::Shadow);
    const QColor base = colour(QPalette::Base);
    const QColor highlight = colour(QPalette::Highlight);
    const QColor window_text = colour(QPalette::WindowText);

    FrameLookColours look;
    look.bar_light = mixed_colour(window, light, 0.6);
    look.bar_dark = mixed_colour(window, dark, 0.1);
    look.bar_line = mixed_colour(window, dark, 0.4);
    look.menu_background = mixed_colour(base, window, 0.2);
    look.menu_border = mixed_colour(window, shadow, 0.45);
    look.gutter_light = mixed_colour(window, light, 0.4);
    look.gutter_dark = mixed_colour(window, dark, 0.08);
    look.gutter_line = mixed_colour(window, dark, 0.3);
    // The highlight tones are mixed toward the base, so a larger amount means a fainter highlight:
    // 0.88 at the top, 0.74 at the foot, 0.35 for the frame.
    look.highlight_light = mixed_colour(highlight, base, 0.88);
    look.highlight_dark = mixed_colour(highlight, base, 0.74);
    look.highlight_frame = mixed_colour(highlight, base, 0.35);
    // Pressed starts at the tone where the hovered gradient ends and goes on from there toward the
    // highlight colour.
    look.pressed_light = mixed_colour(highlight, base, 0.74);
    look.pressed_dark = mixed_colour(highlight, base, 0.6);
    look.check_fill = mixed_colour(highlight, base, 0.8);
    look.check_frame = look.highlight_frame;
    // Left unmixed, because the caption text is the palette's HighlightedText, which is meant to
    // be read on this very colour.
    look.active_caption_dark = highlight;
    look.active_caption_light = mixed_colour(highlight, base, 0.45);
    look.active_caption_text = colour(QPalette::HighlightedText);
    look.inactive_caption_dark = mixed_colour(window, dark, 0.22);
    look.inactive_caption_light = mixed_colour(window, light, 0.5);
    look.inactive_caption_text = window_text;
    look.tab_fill = look.bar_light;
    look.tab_border = mixed_colour(window, dark, 0.5);
    look.tab_text = window_text;
    // Muted by moving 40 percent toward the background: black text on a window of 240 becomes 96.
    look.tab_inactive_text = mixed_colour(window_text, window, 0.4);
    // A balloon lies on the base colour, shaded a twentieth toward the text
    // colour at its foot, under the text colour: a palette makes those two
    // readable together, and its tooltip text is made for its tooltip
    // colour, not for the base (black on a dark palette's black).
    look.tooltip_light = base;
    look.tooltip_dark = mixed_colour(base, colour(QPalette::Text), 0.045);
    look.tooltip_border = look.menu_border;
    look.tooltip_text = colour(QPalette::Text);
    return look;
}

void draw_bar_background(QPainter& painter, const QRect& area, const QRect& bar,
                         const FrameLookColours& colours) {
    // The gradient is laid over `bar`, not `area`; where `area` reaches beyond it, the nearest end
    // colour carries on.
    painter.fillRect(area, gradient_over(bar, Qt::Vertical, colours.bar_light, colours.bar_dark));
}

void draw_caption_background(QPainter& painter, const QRect& caption, PaneActivity activity,
                             const QPalette& palette, Qt::Orientation orientation) {
    const FrameLookColours colours = frame_look_colours(palette);
    const bool active = activity == PaneActivity::active;
    const QColor dark = active ? colours.active_caption_dark : colours.inactive_caption_dark;
    const QColor light = active ? colours.active_caption_light : colours.inactive_caption_light;
    if (orientation == Qt::Horizontal) {
        painter.fillRect(caption, gradient_over(caption, Qt::Horizontal, dark, light));
    } else {
        // The colours swap ends because vertical text is read upward: the dark end belongs at the
        // bottom, where the text begins.
        painter.fillRect(caption, gradient_over(caption, Qt::Vertical, light, dark));
    }
}

// Pass the same activity as for the background, since each text colour is chosen for its own
// caption gradient.
QColor caption_text_colour(PaneActivity activity, const QPalette& palette) {
    const FrameLookColours colours = frame_look_colours(palette);
    return activity == PaneActivity::active ? colours.active_caption_text
                                            : colours.inactive_caption_text;
}

void draw_caption_button_frame(QPainter& painter, const QRect& button, PaneActivity activity,
                               ButtonLook look, const QPalette& palette, double scale) {
    // A button at rest paints nothing, so the caption's gradient stays visible behind its glyph.
    if (look == ButtonLook::normal || button.isEmpty()) return;
    const FrameLookColours colours = frame_look_colours(palette);
    const bool pressed = look == ButtonLook::pressed;
    QColor top = pressed ? colours.pressed_light : colours.highlight_light;
    QColor bottom = pressed ? colours.pressed_dark : colours.highlight_dark;
    QColor frame = colours.highlight_frame;
    if (activity == PaneActivity::active) {
        // On the dark caption the highlight is a lighter shade of the caption,
        // so that the light glyph stays readable on it.
        const QColor highlight = colours.active_caption_dark;
        const QColor base = palette.color(QPalette::Active, QPalette::Base);
        // Here pressing moves the fill closer to the caption's colour than hovering does: the
        // base's share drops from 0.3 to 0.1 at the top and from 0.2 to 0 at the foot, which is
        // then the plain highlight colour.
        top = mixed_colour(highlight, base, pressed ? 0.1 : 0.3);
        bottom = mixed_colour(highlight, base, pressed ? 0.0 : 0.2);
        frame = mixed_colour(highlight, base, 0.7);
    }
    painter.fillRect(button, gradient_over(button, Qt::Vertical, top, bottom));
    draw_outline(painter, button, frame, look_line_width(scale));
}

void draw_caption_button(QPainter& painter, const QRect& button, CaptionGlyph glyph,
                         PaneActivity activity, ButtonLook look, const QPalette& palette,
                         double scale) {
    draw_caption_button_frame(painter, button, activity, look, palette, scale);
    const QColor colour = caption_text_colour(activity, palette);
    // The pin is sized from its own 7 by 10 grid rather than the square glyph box, and it only
    // fills rectangles, so it needs no saved painter state.
    if (glyph == CaptionGlyph::pin_upright || glyph == CaptionGlyph::pin_lying) {
        draw_pin_glyph(painter, button, glyph == CaptionGlyph::pin_lying, colour, scale);
        return;
    }
    const QRect box = glyph_box(button, scale);
    // A button too small for a glyph still keeps the highlight painted above.
    if (box.isEmpty()) return;
    // The glyph painters change the pen, the brush and the clip, which must not leak into what the
    // caller paints next.
    painter.save();
    if (glyph == CaptionGlyph::close) {
        draw_close_glyph(painter, box, colour, scale);
    } else {
        draw_float_glyph(painter, box, colour, scale);
    }
    painter.restore();
}

void draw_tab(QPainter& painter, const QRect& tab, TabEdge pane_side, TabSelection selection,
              ButtonLook look, const QPalette& palette, double scale) {
    if (tab.isEmpty()) return;
    const FrameLookColours colours = frame_look_colours(palette);
    const int line = look_line_width(scale);
    const bool across = pane_side == TabEdge::top || pane_side == TabEdge::bottom;
    // Selection comes before hovering: `look` is not consulted here, so a selected tab does not
    // change under the mouse.
    if (selection == TabSelection::selected) {
        painter.fillRect(tab, colours.tab_fill);
        // Framed on every side but the pane's, where the tab opens into it.
        const QRect sides[] = {
            pane_side == TabEdge::top ? QRect() : QRect(tab.left(), tab.top(), tab.width(), line),
            pane_side == TabEdge::bottom
                ? QRect()
                : QRect(tab.left(), tab.bottom() - line + 1, tab.width(), line),
            pane_side == TabEdge::left ? QRect() : QRect(tab.left(), tab.top(), line, tab.height()),
            pane_side == TabEdge::right
                ? QRect()
                : QRect(tab.right() - line + 1, tab.top(), line, tab.height()),
        };
        for (const QRect& side : sides) {
            // An empty rectangle stands for the pane's side. The strips beside it run the tab's
            // full length, so the frame reaches right up to the pane.
            if (!side.isEmpty()) painter.fillRect(side, colours.tab_border);
        }
        return;
    }
    // The highlight has a frame around the whole tab, so it returns before the separator is drawn.
    if (look != ButtonLook::normal) {
        const bool pressed = look == ButtonLook::pressed;
        painter.fillRect(tab,
                         gradient_over(tab, Qt::Vertical,
                                       pressed ? colours.pressed_light : colours.highlight_light,
                                       pressed ? colours.pressed_dark : colours.highlight_dark));
        draw_outline(painter, tab, colours.highlight_frame, line);
        return;
    }
    // A separator at the tab's end, short of its edges.
    const int inset = scaled(3, scale);
    // Tabs above or below a pane follow one another sideways, so the separator stands at the right
    // edge; tabs beside a pane are stacked, so it lies along the bottom.
    if (across) {
        // With an inset of 3, a tab 20 high gets a line of 14, and one 6 high or less gets none,
        // as no length would remain.
        if (tab.height() > 2 * inset)
            painter.fillRect(
                QRect(tab.right() - line + 1, tab.top() + inset, line, tab.height() - 2 * inset),
                colours.bar_line);
    } else if (tab.width() > 2 * inset) {
        painter.fillRect(
            QRect(tab.left() + inset, tab.bottom() - line + 1, tab.width() - 2 * inset, line),
            colours.bar_line);
    }
}

// Depends on the selection alone, so a hovered tab that is not selected keeps its muted text over
// the highlight.
QColor tab_text_colour(TabSelection selection, const QPalette& palette) {
    const FrameLookColours colours = frame_look_colours(palette);
    return selection == TabSelection::selected ? colours.tab_text : colours.tab_inactive_text;
}
