#pragma once

// The size jog wheel: a ribbed drum seen from the side. Dragging it sideways
// or turning the mouse wheel over it gives relative size steps, which go to
// its owner (the tool palette, which hands them to the text tool). The drum
// follows the pointer during a drag and settles on the step count the owner
// reports back through set_steps.

#include <QRect>
#include <QWidget>

#include <functional>
#include <vector>

// One ridge line on the drum as painted.
struct JogRidge {
    int x = 0;           // client column of the line
    int grey = 0;        // the pen is RGB(grey, grey + 6, grey + 14)
    int pen_width = 1;   // pixels
    int inset = 1;       // pixels left free at the top and the bottom of the drum
    bool major = false;  // every fifth step
};

// The drum: the client rectangle less max(lround(2 * scale), 1) at the top and
// the bottom. `scale` is the window's DPI / 96.
QRect jog_drum_rect(const QRect& client, double scale);

// Pixels the pointer travels per step: max(lround(8 * scale), 2).
int jog_pixels_per_step(double scale);

// The ridges visible on `drum` at `drum_position` (in steps), from left to
// right (higher steps lie further left). Ridges turned away
// from the viewer or falling on the drum's border are left out.
std::vector<JogRidge> jog_wheel_ridges(const QRect& drum, double drum_position, bool enabled,
                                       double scale);

// Paints the whole control into `painter`: background, shaded drum, border and
// ridges. `face` is the button-face colour around the drum.
void paint_jog_wheel(class QPainter& painter, const QRect& client, const QColor& face,
                     double drum_position, bool enabled, double scale);

class CJogWheel : public QWidget {
public:
    // The steps message to the owner: `delta` signed steps, and `committed`
    // false for a step inside a drag that is still running. Called
    // synchronously, so the owner has applied a step (and may have called
    // set_steps) before the next pointer event is handled.
    using StepsHandler = std::function<void(int delta, bool committed)>;

    static constexpr int control_id = 2013;

    // A drag ended without the release that commits it: a modal window or a
    // popup took the pointer, the wheel was hidden or disabled, or the button
    // went up where the wheel did not see it (the wheel's window lost its
    // activation with the button up, or a later pointer event finds the drag
    // still running). The owner drops the steps the drag held.
    using DragLostHandler = std::function<void()>;

    explicit CJogWheel(QWidget* parent = nullptr);
    ~CJogWheel() override;

    void set_steps_handler(StepsHandler handler);
    void set_drag_lost_handler(DragLostHandler handler);

    // Turns input and the active colours on or off. Disabling during a drag
    // ends the drag without a commit, as a lost drag.
    void set_enabled(bool enable);
    // The owner's step count. Outside a drag the drum moves there; during one
    // the drum keeps following the pointer.
    void set_steps(int count);

    int reported_steps() const { return steps; }
    double position() const { return drum_position; }
    bool is_enabled() const { return enabled; }
    bool is_dragging() const { return dragging; }

protected:
    bool event(QEvent* event) override;
    // Watches the application for a popup while a drag runs.
    bool eventFilter(QObject* watched, QEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;

private:
    double pixel_scale() const;
    void send_steps(int delta, bool committed);
    // Starts or ends a drag: while one runs the wheel sees pointer moves
    // without a button (to notice a release it missed) and watches for popups.
    void set_dragging(bool drag);
    // Ends a running drag whose release never came, without a commit, and
    // tells the owner.
    void lose_drag();
    // The same without telling the owner; whether a drag was running.
    bool stop_lost_drag();
    void tell_drag_lost();
    // Whether the release of a running drag can no longer reach the wheel: a
    // popup holds the pointer, or the button is already up.
    static bool release_gone();
    void update_cursor();

    int steps = 0;
    double drum_position = 0.0;
    bool enabled = true;
    bool dragging = false;
    int drag_start_x = 0;
    double drag_start_position = 0.0;
    int sent_steps = 0;
    StepsHandler steps_handler;
    DragLostHandler drag_lost_handler;
};
