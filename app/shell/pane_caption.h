#pragma once

// The caption of a docking pane, in the place of Qt's title bar: the pane's
// title and, at its right, the buttons "Auto Hide" (a docked pane only),
// "Float" and "Close". The caption is as high, and the float and close
// buttons lie where, Qt's own title bar has them, so a pane looks and is
// worked as before; the pin lies left of the float button. Pressing the
// caption makes the pane the active one (the keyboard focus goes into it);
// moving the pointer then drags the pane, which the caption's host carries
// out; a double click floats or docks the pane as it always did.
//
// A pane that hides automatically shows the same caption when it slides out,
// with the pin lying on its side in the float button's place and no float
// button: the pin docks the pane again, and the caption does not drag.
//
// The caption and its buttons are drawn in the frame's look (frame_look.h):
// the active gradient while the look has the pane active (the focus is in
// it), and every button's name is its tooltip.

#include <QAbstractButton>
#include <QPoint>
#include <QPointer>
#include <QWidget>

#include <vector>

class QDockWidget;
class QStyleOptionDockWidget;

// The pin of "Auto Hide": upright while its pane is docked (pinned in place),
// on its side while the pane hides automatically.
enum class PinState { docked, auto_hidden };

// What a caption asks of the docking layer.
class PaneCaptionHost {
public:
    virtual ~PaneCaptionHost() = default;
    // "Auto Hide" was clicked on the caption of `pane`.
    virtual void auto_hide_clicked(QDockWidget& pane) = 0;
    // The caption of `pane`, pressed at `press` (global), was dragged to `now`.
    virtual void caption_drag_started(QDockWidget& pane, QPoint press, QPoint now) = 0;
    virtual void caption_drag_moved(QPoint now) = 0;
    virtual void caption_drag_released(QPoint now) = 0;
    // The button went up where the caption could not see it.
    virtual void caption_drag_lost() = 0;
};

class CaptionButton : public QAbstractButton {
public:
    enum class Kind { auto_hide, float_pane, close };
    CaptionButton(Kind kind, QWidget* parent);

    Kind kind() const { return button_kind; }
    // Only the pin has a state; it draws it.
    void set_pin_state(PinState state);
    PinState pin_state() const { return pin; }
    // The pane whose style and icons the button takes.
    void set_pane(QDockWidget* pane) { style_source = pane; }

    // The size Qt's own title buttons ask for: the icon and a margin all round.
    QSize sizeHint() const override;

protected:
    // In the frame's look, as the caption it lies on: active or not with
    // the pane, highlighted under the pointer and pressed while held down.
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    // The side of the icon Qt's title button of the kind would show.
    int icon_extent() const;

    Kind button_kind;
    PinState pin = PinState::docked;
    QPointer<QDockWidget> style_source;
};

class PaneCaption : public QWidget {
public:
    enum class Place { title_bar, slid_out };
    // `pane` may be null for a slid-out caption that has shown nothing yet.
    PaneCaption(QDockWidget* pane, PaneCaptionHost& host, Place place, QWidget* parent);

    QDockWidget* pane() const { return shown_pane; }
    // The slid-out caption shows whichever pane is out.
    void set_pane(QDockWidget& pane);
    Place place() const { return caption_place; }

    CaptionButton* auto_hide_button() const { return pin_button; }
    CaptionButton* float_button() const { return float_pane_button; }
    CaptionButton* close_button() const { return close_pane_button; }

    // Shows the buttons the pane has now (a floating pane has no pin) and
    // places them.
    void refresh();

    // As high as Qt's title bar for the pane.
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;

private:
    // Where the buttons and the title go in the caption's rectangle.
    struct Layout {
        QRect pin;
        QRect float_button;
        QRect close;
        // The rectangle handed to the style to draw the title in: the title
        // ends where the style would end it before a button in its place.
        QRect title;
    };
    Layout layout_parts() const;
    // The style option Qt's title bar draws with, for `rect`.
    void init_title_option(QStyleOptionDockWidget& option, const QRect& rect, bool closable,
                           bool floatable) const;
    QFont title_font() const;
    bool pinnable() const;
    void place_buttons();
    // Follows the shown pane's floating, features and title.
    void follow_pane();
    void end_drag();
    // Makes the pane the active one, as a press on its caption does.
    void activate_pane();

    QPointer<QDockWidget> shown_pane;
    std::vector<QMetaObject::Connection> pane_connections;
    PaneCaptionHost& host;
    Place caption_place;
    CaptionButton* pin_button;
    CaptionButton* float_pane_button;
    CaptionButton* close_pane_button;
    // A press that may become a drag, and the drag it became.
    bool pressed = false;
    bool dragging = false;
    QPoint press_point;
};
