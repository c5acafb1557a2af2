#pragma once

// The colour picker of the tool palette: a hue ring with an HSL triangle
// inside, the current colour's swatch with the previous one peeking out
// behind it, the mode labels "HSL" and "RGB", and three slider rows with
// value boxes that take typed numbers. Every change the user makes goes to
// the owner at once; the owner pushes colours in through set_rgb and reads
// the colour as RGB bytes. The slider mode is kept in the user's profile.

#include "app/shell/color_wheel_geometry.h"

#include <QImage>
#include <QString>
#include <QWidget>

#include <functional>

class QPainter;

class CColorWheelWnd : public QWidget {
public:
    // The change message to the owner, sent synchronously after every change
    // the user makes (during drags too, once more when a drag ends, and after
    // a typed value is committed).
    using ChangedHandler = std::function<void(CColorWheelWnd& wheel)>;

    static constexpr int control_id = 2024;

    enum DragMode { drag_none = 0, drag_ring = 1, drag_triangle = 2, drag_first_row = 3 };
    enum SliderMode { slider_hsl = 0, slider_rgb = 1 };

    // Starts with the dark theme and the slider mode from the profile.
    explicit CColorWheelWnd(QWidget* parent = nullptr);

    void set_changed_handler(ChangedHandler handler);
    // Whether a click may take the keyboard focus: a click into a value box
    // always does (the box takes the typed digits); any other click only when
    // the gate is unset or says yes (the owner says no while the keys typed
    // belong elsewhere). With a gate set, Qt gives the wheel no focus on a
    // click of its own accord.
    void set_click_focus_gate(std::function<bool()> gate);
    // Called when a click into a value box starts the typing of a value, before
    // the wheel takes the focus: the keys typed next belong to the box.
    void set_typing_started_handler(std::function<void()> handler);

    // The dark colour set for a dark background, else the light one.
    void set_theme_from_background(int r, int g, int b);
    void set_show_previous(bool show);

    // Shows the colour; the shown one becomes the previous colour unless the
    // bytes are those the wheel already holds.
    void set_rgb(uint8_t r, uint8_t g, uint8_t b);

    // The colour for the pen: the bytes typed in RGB mode, or those of the
    // HSL colour picked otherwise.
    Rgb rgb() const { return rgb_bytes; }
    Hsl hsl() const { return {hue, saturation, lightness}; }
    Hsl previous_hsl() const { return {previous_hue, previous_saturation, previous_lightness}; }
    // 0 when no drag runs (see DragMode).
    int drag() const { return drag_mode; }
    int mode() const { return slider_mode; }
    // 0 when no value box is typed into, else its row 1..3.
    int typing_row() const { return typed_row; }
    const QString& typing_text() const { return typed_text; }
    const ColorWheelTheme& colors() const { return theme; }

    static int height_for_width(int width) { return color_wheel_height_for_width(width); }

protected:
    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    ColorWheelLayout layout() const;
    void send_changed();
    void rgb_from_hsl();
    bool click_mode_label(QPointF point, const ColorWheelLayout& layout);
    bool click_value_box(QPoint point, const ColorWheelLayout& layout);
    // The row (1..3) of the value box under the point, or 0.
    int value_box_at(QPoint point, const ColorWheelLayout& layout) const;
    void drag_ring_to(QPointF point);
    void drag_triangle_to(QPointF point);
    void drag_slider_to(int row, QPointF point);
    void set_mode(int mode);

    void begin_typed_entry(int row);
    void commit_typed_entry();
    void end_typing();
    void set_typed_row(int row);
    void type_character(QChar character);
    void erase_character();
    void set_channel(int row, int value);
    int row_value(int row) const;

    void paint_wheel(QPainter& painter, const ColorWheelLayout& layout);
    void draw_swatches(QPainter& painter, const ColorWheelLayout& layout);
    void draw_mode_labels(QPainter& painter, const ColorWheelLayout& layout);
    void draw_slider_row(QPainter& painter, const ColorWheelLayout& layout, int row);
    void draw_value_box(QPainter& painter, const ColorWheelLayout& layout, int row);

    float hue = 200.0f;
    float saturation = 0.85f;
    float lightness = 0.45f;
    float previous_hue = 200.0f;
    float previous_saturation = 0.85f;
    float previous_lightness = 0.45f;
    bool show_previous = false;
    int slider_mode = slider_hsl;
    // The bytes of the initial HSL colour, so that what the wheel shows and
    // what the owner reads agree from the start.
    Rgb rgb_bytes = rgb_of_argb(hsl_to_argb(200.0f, 0.85f, 0.45f));
    ColorWheelTheme theme = color_wheel_dark_theme;
    int drag_mode = drag_none;
    int typed_row = 0;
    QString typed_text;
    bool replace_on_key = false;
    QImage ring_image;
    QImage triangle_image;
    bool ring_dirty = true;
    bool triangle_dirty = true;
    QSize cached_size{0, 0};
    ChangedHandler changed_handler;
    std::function<bool()> click_focus_gate;
    std::function<void()> typing_started_handler;
};
