#pragma once

// The frame's tooltips as balloons: a window with rounded corners and a
// pointer toward the point the mouse rests on, its text in the tooltip font
// (never bold) wrapped at 200 pixels of 96 DPI times the program's scale, on
// the look's tooltip gradient (frame_look.h). The window is cut to that
// shape, so what lies beneath shows around it.
//
// BalloonTooltips, a filter on the whole application, takes each tooltip
// request (QEvent::ToolTip) that Qt would answer with a tip of its own (a
// widget's tip, a tab's tip, a menu action's tip, the name of a pane
// caption's button) and shows it as a balloon instead; requests that a
// widget answers itself (the program's toolbar strips) reach it as before.
// A balloon goes as Qt's tips go: when the mouse leaves its item or its
// widget, at a click, a key, the wheel or a change of focus or of the active
// window, and after 10 seconds (longer for a long text).

#include <QBasicTimer>
#include <QObject>
#include <QPointer>
#include <QPolygon>
#include <QRect>
#include <QString>
#include <QWidget>

#include <memory>

class QTextLayout;

// Where a balloon's parts lie, for its text's size (in pixels), the point the
// mouse rests on (global) and the screen's available area. Below the mouse's
// arrow, the pointer's tip at the arrow's foot (16 pixels at 96 DPI below the
// point), when there is room; else above the point, the tip 2 pixels above
// it; within the screen sideways. The point is never on the balloon.
struct BalloonLayout {
    QRect window;               // global
    QRect body;                 // the rounded rectangle, in the window's pixels
    QRect text;                 // in the window's pixels
    QPolygon pointer;           // the pointer's base (two points on the body's edge) and tip
    bool pointer_above = true;  // the pointer on the body's top edge
};
BalloonLayout balloon_layout(const QSize& text_size, const QPoint& point, const QRect& screen,
                             double scale);

// The widest a balloon's text runs before it wraps, in pixels at `scale`.
int balloon_text_width_limit(double scale);

class BalloonTooltip : public QWidget {
public:
    BalloonTooltip();
    ~BalloonTooltip() override;

    // Shows `text` for the point the mouse rests on (global), at the scale of
    // `owner`, the widget whose item it describes.
    void show_text(const QString& text, const QPoint& point, const QWidget& owner);

    const QString& text() const { return shown_text; }
    const BalloonLayout& layout() const { return parts; }
    // The lines the text was wrapped into.
    int line_count() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    // Every click goes through the balloon to what lies beneath it.
    void let_clicks_through();

    QString shown_text;
    double scale = 1.0;
    BalloonLayout parts;
    std::unique_ptr<QTextLayout> text_layout;
};

class BalloonTooltips : public QObject {
public:
    // Installs itself on the application; removed when destroyed.
    BalloonTooltips();
    ~BalloonTooltips() override;

    // The balloon while it is shown, else null.
    const BalloonTooltip* shown_balloon() const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void timerEvent(QTimerEvent* event) override;

private:
    // `area`: the item the tip describes, in `owner`'s pixels.
    void show_tip(QWidget& owner, const QString& text, const QRect& area, const QPoint& point);
    void hide_tip();

    std::unique_ptr<BalloonTooltip> balloon;
    QPointer<QWidget> owner;
    QRect item_area;  // global
    QBasicTimer expiry;
};

// What Qt shows for a tooltip request at `position` (in `widget`'s pixels):
// not answered here (the widget or its parents answer it), nothing at all
// (the request is answered with no tip), or a tip for an area of the widget.
struct TooltipAnswer {
    enum class Kind { not_ours, nothing, tip };
    Kind kind = Kind::not_ours;
    QString text;
    QRect area;
};
TooltipAnswer tooltip_at(const QWidget& widget, const QPoint& position);
