#pragma once

// The frame's look (frame_look.h) as a style over the one the application
// has, which stays underneath for every size and every other control: it
// draws the menu bar, the menus (context menus among them), the toolbar
// pane, the status bars, the docking panes' captions with their buttons, and
// tabs. A pane's caption is active while the keyboard focus is inside the
// pane. The program's own strips, the canvas, the palette's wheels and the
// brush editor draw themselves and are not touched; nor are the palette's
// drop-down lists.

#include "app/shell/frame_look.h"

#include <QPointer>
#include <QProxyStyle>

class QDockWidget;
class QMenu;
class QMenuBar;
class QStyleOptionMenuItem;

// A widget that shows a docking pane's content away from the pane (the sheet
// a pane hiding automatically slides out on): the focus inside it is the
// pane's, and the caption it shows for the pane follows the pane's activity.
class PaneStandIn {
public:
    virtual QDockWidget* stood_in_pane() const = 0;
    // The pane's activity changed: its caption here is painted again.
    virtual void repaint_pane_caption() = 0;

protected:
    ~PaneStandIn() = default;
};

class FrameLookStyle : public QProxyStyle {
public:
    // Draws over `base`, which it takes over.
    explicit FrameLookStyle(QStyle* base);

    // Active for the pane that held the focus when the focus last settled
    // (a menu opened or walked with the keys leaves the pane its caption).
    PaneActivity activity_of(const QDockWidget* dock) const;

    // Tab bars tell their tabs' hover to the look, which highlights a hovered
    // tab as the auto-hide strips' tabs are highlighted.
    void polish(QWidget* widget) override;
    void unpolish(QWidget* widget) override;
    using QProxyStyle::polish;
    using QProxyStyle::unpolish;

    void drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                       const QWidget* widget = nullptr) const override;
    void drawControl(ControlElement element, const QStyleOption* option, QPainter* painter,
                     const QWidget* widget = nullptr) const override;
    void drawComplexControl(ComplexControl control, const QStyleOptionComplex* option,
                            QPainter* painter, const QWidget* widget = nullptr) const override;

private:
    void draw_menu_panel(const QStyleOption& option, QPainter& painter, const QMenu& menu) const;
    void draw_menu_item(const QStyleOptionMenuItem& item, QPainter& painter,
                        const QMenu& menu) const;
    void draw_menu_bar_item(const QStyleOptionMenuItem& item, QPainter& painter,
                            const QMenuBar& bar) const;
    // The caption of the pane that the focus left and of the one it entered
    // are painted again.
    void follow_focus();

    QPointer<QDockWidget> pane_shown_active;
    // The stand-in that held the focus for that pane, if one did.
    QPointer<QWidget> stand_in_shown_active;
    bool focus_follow_pending = false;
};

// Makes the frame's look the application's, over the style it has; nothing
// when it is the application's already.
void use_frame_look();

// Whether `widget` is one of the buttons Qt puts in a pane's caption (float
// and close).
bool is_pane_caption_button(const QWidget* widget);

// The docking pane that holds the keyboard focus, if any: the focus is
// inside the pane or inside a stand-in for it.
QDockWidget* pane_with_focus();

// Whether `pane`'s caption is drawn active, as the application's look has it
// (without the look: whether the pane holds the focus).
PaneActivity pane_activity(const QDockWidget* pane);

// The right edge (exclusive, in the menu's pixels) of a menu's column for
// icons and check marks, which starts inside its border.
int menu_gutter_end(const QMenu& menu);
