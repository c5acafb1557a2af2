/*
 * A colour picker widget with a hue ring, a triangle for saturation and lightness, three sliders
 * and three boxes for typed numbers. The colour is held twice, as RGB bytes and as HSL floats, and
 * each edit changes one form and derives the other before the changed handler runs. A mouse press
 * decides which part is dragged, and later moves go to that part wherever the pointer is. A typed
 * number counts only once it is committed. Painting reuses images of the ring and triangle until a
 * dirty flag asks for new ones.
 */
#include "app/shell/color_wheel.h"

#include <QFocusEvent>
#include <QFont>
#include <QFontMetricsF>
#include <QKeyEvent>
#include <QLinearGradient>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QPainterPath>
#include <QSettings>

#include <algorithm>
#include <cmath>
#include <numbers>

namespace {

// Caps an entry at 999, which always fits an int; set_channel then clamps it to the range of its
// row.
constexpr int max_typed_digits = 3;
// Half heights of the areas a click on a value box or a slider bar hits.
constexpr float value_box_reach = 11.0f;
constexpr float slider_reach = 5.0f + 8.0f;

// The profile the program keeps under Tarnwick/DrawmereTemplate, group "Drawmere".
int read_slider_mode() {
    QSettings profile(QStringLiteral("Tarnwick"), QStringLiteral("DrawmereTemplate"));
    profile.beginGroup(QStringLiteral("Drawmere"));
    // Any stored value other than 1 reads as 0, so a damaged setting cannot give a mode that
    // draw_mode_labels has no label for.
    return profile.value(QStringLiteral("ColorWheel/SliderMode"), 0).toInt() == 1 ? 1 : 0;
}

void write_slider_mode(int mode) {
    QSettings profile(QStringLiteral("Tarnwick"), QStringLiteral("DrawmereTemplate"));
    profile.beginGroup(QStringLiteral("Drawmere"));
    profile.setValue(QStringLiteral("ColorWheel/SliderMode"), mode);
}

QColor color_of(uint32_t argb) {
    // fromRgba keeps the alpha in the top byte, which the plain QColor(QRgb) constructor would
    // drop: 0xC8000000 is black at alpha 200, not solid black.
    return QColor::fromRgba(argb);
}

// A user-interface font of `pixels` pixels on `device`: sizes are raw pixels
// of the painted widget, so the size in points follows its own DPI.
QFont make_ui_font(const QPaintDevice& device, float pixels, bool bold) {
    QFont font(QStringLiteral("Segoe UI"));
    font.setStyleHint(QFont::SansSerif);
    // Ten pixels at 96 DPI become 10 * 72 / 96 = 7.5 points. The lower bound of 1 guards the
    // division against a device that reports no DPI.
    font.setPointSizeF(pixels * 72.0 / std::max(device.logicalDpiY(), 1));
    font.setBold(bold);
    return font;
}

// The white ring is one pixel thinner than the dark one beneath it, which leaves half a pixel of
// dark on both sides, so the marker stands out on light and dark colours alike.
void draw_marker(QPainter& painter, QPointF centre, float radius) {
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(color_of(0xC8000000), 3.0));
    painter.drawEllipse(centre, radius, radius);
    painter.setPen(QPen(Qt::white, 2.0));
    painter.drawEllipse(centre, radius, radius);
}

void fill_round_rect(QPainter& painter, const QRectF& rect, float radius, const QBrush& brush) {
    QPainterPath path;
    path.addRoundedRect(rect, radius, radius);
    painter.fillPath(path, brush);
}

bool inside_inclusive(const QRectF& box, QPointF point) {
    return point.x() >= box.left() && point.x() <= box.left() + box.width() &&
           point.y() >= box.top() && point.y() <= box.top() + box.height();
}

}  // namespace

CColorWheelWnd::CColorWheelWnd(QWidget* parent) : QWidget(parent) {
    // Qt no longer clears the widget before painting, so paint_wheel has to fill the whole
    // rectangle first.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setFocusPolicy(Qt::StrongFocus);
    setCursor(Qt::ArrowCursor);
    setWindowTitle(QStringLiteral("ColorWheel"));
    setAccessibleName(QStringLiteral("ColorWheel"));
    setProperty("control_id", control_id);
    slider_mode = read_slider_mode();
}

void CColorWheelWnd::set_changed_handler(ChangedHandler handler) {
    changed_handler = std::move(handler);
}

// Passing an empty gate brings back plain click focus. The gate is asked during a press outside
// the value boxes; a press on a value box takes the focus without it.
void CColorWheelWnd::set_click_focus_gate(std::function<bool()> gate) {
    click_focus_gate = std::move(gate);
    // Qt would focus the wheel on a click before the press is seen; with a
    // gate the press decides (Tab still reaches the wheel).
    setFocusPolicy(click_focus_gate ? Qt::TabFocus : Qt::StrongFocus);
}

void CColorWheelWnd::set_typing_started_handler(std::function<void()> handler) {
    typing_started_handler = std::move(handler);
}

void CColorWheelWnd::set_theme_from_background(int r, int g, int b) {
    // Theme colours are read while painting and are not passed to the ring or triangle renderers,
    // so a repaint is enough and the cached images stay valid.
    theme = color_wheel_theme_for_background(r, g, b);
    update();
}

void CColorWheelWnd::set_show_previous(bool show) {
    if (show == show_previous) return;
    show_previous = show;
    update();
}

// Sets the colour from outside and moves the old one into the previous swatch; drags and typed
// values leave that swatch alone. The changed handler is not called here, and a listener that
// hands the same bytes back stops at the comparison, so the two cannot call each other in a loop.
void CColorWheelWnd::set_rgb(uint8_t r, uint8_t g, uint8_t b) {
    // The bytes themselves are the colour: HSL floats do not bring every byte
    // colour back, so comparing through them would take the same colour for a
    // new one (and overwrite the previous swatch).
    const Rgb bytes{r, g, b};
    if (bytes == rgb_bytes) return;
    const Hsl converted = rgb_to_hsl(r, g, b);
    // The old colour has to be saved before the three floats below are overwritten.
    previous_hue = hue;
    previous_saturation = saturation;
    previous_lightness = lightness;
    // Adding ten full turns before the remainder brings a negative hue into range: -30 becomes
    // 3570, then 330. A hue of 360 becomes 0.
    hue = std::fmod(converted.hue + 3600.0f, 360.0f);
    saturation = std::clamp(converted.saturation, 0.0f, 1.0f);
    lightness = std::clamp(converted.lightness, 0.0f, 1.0f);
    rgb_bytes = bytes;
    triangle_dirty = true;
    update();
}

ColorWheelLayout CColorWheelWnd::layout() const {
    // Worked out anew on each call, because the geometry depends on the hue as well as the size.
    // The drag methods ask for it again instead of reusing the one from the press.
    return compute_color_wheel_layout(width(), height(), hue, show_previous);
}

void CColorWheelWnd::send_changed() {
    if (changed_handler) changed_handler(*this);
}

void CColorWheelWnd::rgb_from_hsl() {
    rgb_bytes = rgb_of_argb(hsl_to_argb(hue, saturation, lightness));
}

// --- Pointer ---

void CColorWheelWnd::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) {
        QWidget::mousePressEvent(event);
        return;
    }
    const ColorWheelLayout current = layout();
    // The position is rounded to a whole pixel once, and both the integer and the floating-point
    // tests use that same pixel.
    const QPoint pixel = event->position().toPoint();
    const QPointF point(pixel);
    // A value box takes the focus whatever the gate says, once its typing has begun, so that
    // the focus arrives at a wheel that takes typed digits.
    if (value_box_at(pixel, current) == 0 && (!click_focus_gate || click_focus_gate()))
        setFocus(Qt::MouseFocusReason);
    // The order of the tests matters: labels and value boxes deal with a pending entry themselves,
    // while a press anywhere else commits it first, so the typed number is in the colour before a
    // drag changes it.
    if (click_mode_label(point, current)) return;
    if (click_value_box(pixel, current)) {
        if (typing_started_handler) typing_started_handler();
        setFocus(Qt::MouseFocusReason);
        return;
    }
    commit_typed_entry();

    const float radius = static_cast<float>(
        std::hypot(point.x() - current.centre.x(), point.y() - current.centre.y()));
    // One pixel of slack on each side: with radii 80 and 100, distances from 79 to 101 take hold
    // of the ring. The drag method runs at once, so a click without any movement also picks a
    // colour.
    if (radius >= current.inner_radius - 1.0f && radius <= current.outer_radius + 1.0f) {
        drag_mode = drag_ring;
        drag_ring_to(point);
        return;
    }
    const std::array<float, 3> weights = triangle_weights(current, point);
    // A point is inside when none of its three weights is negative; the small allowance keeps
    // points on an edge from being lost to rounding.
    if (weights[0] >= -0.002f && weights[1] >= -0.002f && weights[2] >= -0.002f) {
        drag_mode = drag_triangle;
        drag_triangle_to(point);
        return;
    }
    for (int row = 0; row < 3; ++row) {
        const float y = current.row_y[static_cast<size_t>(row)];
        if (std::fabs(static_cast<float>(point.y()) - y) <= slider_reach &&
            point.x() >= current.bar_x && point.x() <= current.bar_x + current.bar_width) {
            // The row is packed into the drag mode; mouseMoveEvent takes it out again by
            // subtracting drag_first_row, so row values must stay the last ones in the numbering.
            drag_mode = drag_first_row + row;
            drag_slider_to(row, point);
            return;
        }
    }
    QWidget::mousePressEvent(event);
}

void CColorWheelWnd::mouseMoveEvent(QMouseEvent* event) {
    const QPointF point(event->position().toPoint());
    // The mode chosen at the press decides, not the pointer's place, so a drag goes on when the
    // pointer leaves the ring or the bar.
    switch (drag_mode) {
        case drag_none:
            QWidget::mouseMoveEvent(event);
            return;
        case drag_ring:
            drag_ring_to(point);
            return;
        case drag_triangle:
            drag_triangle_to(point);
            return;
        default:
            drag_slider_to(drag_mode - drag_first_row, point);
            return;
    }
}

void CColorWheelWnd::mouseReleaseEvent(QMouseEvent* event) {
    // Releasing another button leaves the drag running. The mode is reset before the handler is
    // told, so that last report of the colour comes with the drag already over.
    if (drag_mode != drag_none && event->button() == Qt::LeftButton) {
        drag_mode = drag_none;
        send_changed();
    }
    QWidget::mouseReleaseEvent(event);
}

bool CColorWheelWnd::click_mode_label(QPointF point, const ColorWheelLayout& current) {
    int clicked = -1;
    if (inside_inclusive(current.hsl_label, point)) clicked = slider_hsl;
    if (clicked < 0 && inside_inclusive(current.rgb_label, point)) clicked = slider_rgb;
    if (clicked < 0) return false;
    // The commit has to come before set_mode: the number is read in the mode it was typed in, and
    // set_mode throws away whatever text is left. A click on the label already active commits as
    // well.
    commit_typed_entry();
    if (clicked != slider_mode) set_mode(clicked);
    return true;
}

void CColorWheelWnd::set_mode(int mode) {
    // The bytes already hold the colour (every HSL change sets them), and
    // converting the HSL back could move a byte colour by one step.
    slider_mode = mode;
    write_slider_mode(mode);
    end_typing();
    update();
}

// Returns the row counted from 1, with 0 for no box, the same numbering as typed_row. For a row
// centred on y = 50 the box reaches from 39 to 61, both ends included.
int CColorWheelWnd::value_box_at(QPoint point, const ColorWheelLayout& current) const {
    const int box_left = static_cast<int>(current.box_x);
    const int box_right = static_cast<int>(current.box_x + current.box_width);
    if (point.x() < box_left || point.x() > box_right) return 0;
    for (int row = 0; row < 3; ++row) {
        const float y = current.row_y[static_cast<size_t>(row)];
        if (point.y() >= static_cast<int>(y - value_box_reach) &&
            point.y() <= static_cast<int>(y + value_box_reach))
            return row + 1;
    }
    return 0;
}

bool CColorWheelWnd::click_value_box(QPoint point, const ColorWheelLayout& current) {
    const int row = value_box_at(point, current);
    if (row == 0) return false;
    // Moving to another box commits the first one. A click on the box being typed in skips the
    // commit and starts its entry again from the current value.
    if (typed_row != 0 && typed_row != row) commit_typed_entry();
    begin_typed_entry(row);
    return true;
}

void CColorWheelWnd::drag_ring_to(QPointF point) {
    hue = hue_at(layout(), point);
    // The bytes must be renewed before send_changed, since listeners may read them. At saturation
    // 0 the bytes remain the same grey while the hue still turns, which the HSL floats remember.
    rgb_from_hsl();
    triangle_dirty = true;
    update();
    send_changed();
}

void CColorWheelWnd::drag_triangle_to(QPointF point) {
    float picked_saturation = 0.0f;
    float picked_lightness = 0.0f;
    // When the triangle yields no pick, the colour stays as it was and nobody is told. The
    // triangle image depends on the hue alone, so a new saturation or lightness needs no dirty
    // flag.
    if (!pick_in_triangle(layout(), point, &picked_saturation, &picked_lightness)) return;
    saturation = picked_saturation;
    lightness = picked_lightness;
    rgb_from_hsl();
    update();
    send_changed();
}

void CColorWheelWnd::drag_slider_to(int row, QPointF point) {
    const ColorWheelLayout current = layout();
    // Beyond the ends of the bar the value sticks to 0 or 1. With the bar at 30 and 200 wide, x =
    // 80 gives 0.25: byte 64 in RGB mode, or a hue of 90.
    const float fraction =
        std::clamp(static_cast<float>(point.x() - current.bar_x) / current.bar_width, 0.0f, 1.0f);
    if (slider_mode == slider_rgb) {
        set_channel(row, static_cast<int>(std::round(fraction * 255.0f)));
    } else {
        // The HSL rows are set directly rather than through set_channel, which takes whole degrees
        // and percents and would make the drag move in steps.
        if (row == 0) {
            hue = 360.0f * fraction;
            triangle_dirty = true;
        } else if (row == 1) {
            saturation = fraction;
        } else {
            lightness = fraction;
        }
        // The pen reads the bytes, so they follow every HSL change.
        rgb_from_hsl();
    }
    update();
    send_changed();
}

// --- Typed values ---

void CColorWheelWnd::set_typed_row(int row) {
    typed_row = row;
    // The application's key filter leaves keys to a widget flagged as typing,
    // so digits reach the box instead of switching brushes.
    setProperty("drawmere_typing", row != 0);
}

// Takes the row counted from 0, unlike typed_row. Saturation and lightness are shown as whole
// percents, so 0.456 reads 46.
int CColorWheelWnd::row_value(int row) const {
    if (slider_mode == slider_rgb) {
        const uint8_t bytes[3] = {rgb_bytes.r, rgb_bytes.g, rgb_bytes.b};
        return bytes[row];
    }
    if (row == 0) return static_cast<int>(std::round(hue));
    return static_cast<int>(std::round((row == 1 ? saturation : lightness) * 100.0f));
}

void CColorWheelWnd::begin_typed_entry(int row) {
    set_typed_row(row);
    typed_text = QString::number(row_value(row - 1));
    // The box opens with the current value, and the first digit replaces it instead of being
    // added: with 128 shown, typing 7 and then 5 gives 75.
    replace_on_key = true;
    update();
}

// Drops the entry without touching the colour and without a repaint; callers that want the number
// commit it first, and they call update() themselves.
void CColorWheelWnd::end_typing() {
    set_typed_row(0);
    typed_text.clear();
}

void CColorWheelWnd::commit_typed_entry() {
    // Doing nothing when no box is open lets the press and focus handlers call this freely, and
    // keeps a focus loss after Enter from reporting the colour twice.
    if (typed_row == 0) return;
    // At most three digits, so the number always fits; empty text is 0.
    const int value = typed_text.isEmpty() ? 0 : typed_text.toInt();
    // end_typing clears typed_row and the text, so the value has to be stored first.
    set_channel(typed_row - 1, value);
    end_typing();
    send_changed();
    update();
}

// Stores one whole-number value in the current mode and brings the other form of the colour into
// line. Too large a number is clamped, not refused: 300 becomes 255 in RGB, 400 becomes 360 for
// the hue, and 150 becomes 100 percent. Repainting and telling the handler are left to the caller.
void CColorWheelWnd::set_channel(int row, int value) {
    if (slider_mode == slider_rgb) {
        const auto byte = static_cast<uint8_t>(std::clamp(value, 0, 255));
        if (row == 0) rgb_bytes.r = byte;
        if (row == 1) rgb_bytes.g = byte;
        if (row == 2) rgb_bytes.b = byte;
        const Hsl converted = rgb_to_hsl(rgb_bytes.r, rgb_bytes.g, rgb_bytes.b);
        hue = converted.hue;
        saturation = converted.saturation;
        lightness = converted.lightness;
        triangle_dirty = true;
        return;
    }
    if (row == 0) {
        // 360 is kept here and not wrapped to 0, so the knob can rest at the right end of the hue
        // bar.
        hue = static_cast<float>(std::clamp(value, 0, 360));
        triangle_dirty = true;
    } else {
        const float fraction = static_cast<float>(std::clamp(value, 0, 100)) / 100.0f;
        (row == 1 ? saturation : lightness) = fraction;
    }
    rgb_from_hsl();
}

void CColorWheelWnd::type_character(QChar character) {
    if (replace_on_key) {
        typed_text.clear();
        replace_on_key = false;
    }
    if (typed_text.size() < max_typed_digits) typed_text.append(character);
    update();
}

void CColorWheelWnd::erase_character() {
    // The first erase after opening a box clears the whole value shown; later ones take a single
    // digit. The box stays open when empty, and committing it then stores 0.
    if (replace_on_key) {
        typed_text.clear();
        replace_on_key = false;
    } else if (!typed_text.isEmpty()) {
        typed_text.chop(1);
    }
    update();
}

bool CColorWheelWnd::event(QEvent* event) {
    // Tab would move the focus to the next widget before keyPressEvent sees
    // it; while typing it moves to the next value box instead.
    if (event->type() == QEvent::KeyPress && typed_row != 0) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key == Qt::Key_Tab || key == Qt::Key_Backtab) {
            // Worked out before the commit, which sets typed_row to 0. Rows run 1, 2, 3 and back
            // to 1, as 3 % 3 + 1 = 1.
            const int next = typed_row % 3 + 1;
            commit_typed_entry();
            begin_typed_entry(next);
            event->accept();
            return true;
        }
    }
    return QWidget::event(event);
}

void CColorWheelWnd::keyPressEvent(QKeyEvent* event) {
    if (typed_row == 0) {
        QWidget::keyPressEvent(event);
        return;
    }
    switch (event->key()) {
        case Qt::Key_Return:
        case Qt::Key_Enter:
            commit_typed_entry();
            return;
        case Qt::Key_Escape:
            // Escape leaves the colour as it was before the typing, and the changed handler is not
            // called.
            end_typing();
            update();
            return;
        case Qt::Key_Backspace:
        case Qt::Key_Delete:
            erase_character();
            return;
        default:
            break;
    }
    const QString text = event->text();
    // Returning without the base class leaves the event accepted, so a letter typed into a box
    // does not travel on to the parent as a shortcut. Keys that give no printable character are
    // still passed on.
    if (text.size() == 1 && text[0].isPrint()) {
        // Other characters are swallowed without a repaint.
        if (text[0] >= u'0' && text[0] <= u'9') type_character(text[0]);
        return;
    }
    QWidget::keyPressEvent(event);
}

void CColorWheelWnd::focusOutEvent(QFocusEvent* event) {
    // An entry is kept, not dropped, when the user moves on to another widget.
    commit_typed_entry();
    QWidget::focusOutEvent(event);
}

// --- Painting ---

void CColorWheelWnd::resizeEvent(QResizeEvent* event) {
    ring_dirty = true;
    triangle_dirty = true;
    QWidget::resizeEvent(event);
}

void CColorWheelWnd::paintEvent(QPaintEvent*) {
    // The cached images are made for one widget size, so a size other than the one last painted
    // makes both of them stale.
    if (cached_size != size()) {
        ring_dirty = true;
        triangle_dirty = true;
        cached_size = size();
    }
    QPainter painter(this);
    paint_wheel(painter, layout());
}

void CColorWheelWnd::paint_wheel(QPainter& painter, const ColorWheelLayout& current) {
    painter.setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform |
                           QPainter::TextAntialiasing);
    // Painted from back to front: background, the two images, then markers, swatches, labels and
    // sliders on top.
    painter.fillRect(rect(), color_of(theme[theme_background]));
    if (ring_dirty) {
        ring_image = render_hue_ring(width(), height(), current);
        ring_dirty = false;
    }
    if (triangle_dirty) {
        triangle_image = render_hsl_triangle(width(), height(), current, hue);
        triangle_dirty = false;
    }
    painter.drawImage(0, 0, ring_image);
    painter.drawImage(0, 0, triangle_image);

    // Hue 0 lies to the right of the centre and, as y grows downwards, hue 90 lies below it.
    // hue_at has to read angles the same way, or the marker would not follow the pointer.
    const float hue_radians = hue * std::numbers::pi_v<float> / 180.0f;
    const float marker_radius = (current.inner_radius + current.outer_radius) / 2.0f;
    draw_marker(painter,
                QPointF(current.centre.x() + std::cos(hue_radians) * marker_radius,
                        current.centre.y() + std::sin(hue_radians) * marker_radius),
                6.0f);
    draw_marker(painter, triangle_marker_position(current, saturation, lightness), 6.5f);
    draw_swatches(painter, current);
    draw_mode_labels(painter, current);
    for (int row = 0; row < 3; ++row) draw_slider_row(painter, current, row);
}

void CColorWheelWnd::draw_swatches(QPainter& painter, const ColorWheelLayout& current) {
    const float radius = current.swatch_radius;
    painter.setPen(QPen(color_of(0xB45A6270), 2.4));
    // The previous colour is kept just as HSL floats, so it is converted here; it has no bytes of
    // its own.
    painter.setBrush(color_of(hsl_to_argb(previous_hue, previous_saturation, previous_lightness)));
    painter.drawEllipse(current.previous_swatch, radius, radius);
    // The current swatch shows the bytes the pen gets.
    painter.setPen(QPen(color_of(0xDCA0A8B9), 2.8));
    painter.setBrush(QColor(rgb_bytes.r, rgb_bytes.g, rgb_bytes.b));
    painter.drawEllipse(current.current_swatch, radius, radius);
    painter.setBrush(Qt::NoBrush);
}

void CColorWheelWnd::draw_mode_labels(QPainter& painter, const ColorWheelLayout& current) {
    const QRectF boxes[2] = {current.hsl_label, current.rgb_label};
    const QString names[2] = {QStringLiteral("HSL"), QStringLiteral("RGB")};
    for (int mode = 0; mode < 2; ++mode) {
        // The loop counter is compared with slider_mode directly, so the boxes and names must stay
        // in the order of the mode values.
        const bool active = mode == slider_mode;
        painter.setFont(make_ui_font(*this, 10.0f, active));
        painter.setPen(color_of(theme[active ? theme_active_mode_label : theme_row_label]));
        painter.drawText(boxes[mode], Qt::AlignLeft | Qt::AlignVCenter, names[mode]);
    }
}

void CColorWheelWnd::draw_slider_row(QPainter& painter, const ColorWheelLayout& current, int row) {
    const float y = current.row_y[static_cast<size_t>(row)];
    static const char* const hsl_names[3] = {"H", "S", "L"};
    static const char* const rgb_names[3] = {"R", "G", "B"};
    painter.setFont(make_ui_font(*this, 10.0f, false));
    painter.setPen(color_of(theme[theme_row_label]));
    painter.drawText(
        QRectF(0, y - 9.0f, current.bar_x - 3.0f, 18), Qt::AlignRight | Qt::AlignVCenter,
        QString::fromLatin1(slider_mode == slider_rgb ? rgb_names[row] : hsl_names[row]));

    const QRectF bar(current.bar_x, y - current.bar_half_height, current.bar_width,
                     2.0f * current.bar_half_height);
    fill_round_rect(painter, bar, 5.0f, color_of(theme[theme_slider_track]));
    QLinearGradient gradient(bar.left(), 0, bar.right(), 0);
    float fraction = 0.0f;
    if (slider_mode == slider_rgb) {
        const uint8_t bytes[3] = {rgb_bytes.r, rgb_bytes.g, rgb_bytes.b};
        const QColor pure[3] = {QColor(255, 0, 0), QColor(0, 255, 0), QColor(0, 0, 255)};
        gradient.setColorAt(0.0, Qt::black);
        gradient.setColorAt(1.0, pure[row]);
        fraction = bytes[row] / 255.0f;
    } else if (row == 0) {
        // Seven stops, 60 degrees apart, are enough: between two of them a single RGB channel
        // changes, and it does so evenly, as a linear gradient does. The last stop is red again,
        // like the first.
        for (int i = 0; i <= 6; ++i)
            gradient.setColorAt(i / 6.0, color_of(hsl_to_argb(60.0f * i, 1.0f, 0.5f)));
        fraction = hue / 360.0f;
    } else if (row == 1) {
        // The ends use the present hue and lightness, so the bar shows the colours that dragging
        // this row alone would give.
        gradient.setColorAt(0.0, color_of(hsl_to_argb(hue, 0.0f, lightness)));
        gradient.setColorAt(1.0, color_of(hsl_to_argb(hue, 1.0f, lightness)));
        fraction = saturation;
    } else {
        // At full lightness any hue is white and at none it is black, so the hue shows best at the
        // middle stop.
        gradient.setColorAt(0.0, Qt::black);
        gradient.setColorAt(0.5, color_of(hsl_to_argb(hue, saturation, 0.5f)));
        gradient.setColorAt(1.0, Qt::white);
        fraction = lightness;
    }
    fill_round_rect(painter, bar, 5.0f, gradient);

    // The reverse of the step in drag_slider_to: a fraction of 0.25 on a bar at 30 and 200 wide
    // puts the knob at 80.
    const QPointF knob(current.bar_x + fraction * current.bar_width, y);
    const float knob_radius = 5.0f + 3.5f;
    painter.setPen(Qt::NoPen);
    painter.setBrush(color_of(0x5A000000));
    // The shadow goes first, slightly right and down, so that the knob covers most of it.
    painter.drawEllipse(knob + QPointF(1.0, 1.5), knob_radius, knob_radius);
    painter.setBrush(color_of(theme[theme_slider_knob]));
    painter.setPen(QPen(color_of(0x8C505868), 1.0));
    painter.drawEllipse(knob, knob_radius, knob_radius);
    painter.setBrush(Qt::NoBrush);

    draw_value_box(painter, current, row);
}

void CColorWheelWnd::draw_value_box(QPainter& painter, const ColorWheelLayout& current, int row) {
    const float y = current.row_y[static_cast<size_t>(row)];
    const QRectF box(current.box_x, y - 10.0f, current.box_width, 20.0f);
    // typed_row counts from 1 and row from 0, so typed_row 0 matches no row and each box then
    // shows its plain value.
    if (typed_row != row + 1) {
        painter.setFont(make_ui_font(*this, 10.5f, false));
        painter.setPen(color_of(theme[theme_value_text]));
        painter.drawText(box, Qt::AlignCenter | Qt::TextSingleLine,
                         QString::number(row_value(row)));
        return;
    }
    fill_round_rect(painter, box, 3.0f, color_of(theme[theme_typing_box]));
    // The highlight tells the user that the next digit replaces the value; after that key the
    // caret drawn below takes its place.
    if (replace_on_key)
        fill_round_rect(painter, box.adjusted(2, 2, -2, -2), 2.0f,
                        color_of(theme[theme_replace_highlight]));
    const QFont font = make_ui_font(*this, 10.5f, true);
    painter.setFont(font);
    painter.setPen(color_of(theme[theme_typed_text]));
    if (!typed_text.isEmpty())
        painter.drawText(box, Qt::AlignCenter | Qt::TextSingleLine, typed_text);
    if (!replace_on_key) {
        const QFontMetricsF metrics(font, this);
        // An empty box measures a 0 instead, so the caret stands where it would after one digit.
        const double text_width =
            metrics.horizontalAdvance(typed_text.isEmpty() ? QStringLiteral("0") : typed_text);
        // The text is centred, so its right edge is at left + (box width + text width) / 2. A box
        // at 100, 40 wide, with text 18 wide puts the caret at 100 + 29 + 1 = 130.
        const double caret_x = box.left() + (box.width() + text_width) / 2.0 + 1.0;
        painter.setPen(QPen(color_of(theme[theme_typed_text]), 1.5));
        painter.drawLine(QPointF(caret_x, y - 7.0f), QPointF(caret_x, y + 7.0f));
    }
}
