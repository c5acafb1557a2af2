#pragma once

// Panes that hide automatically on every side of the main frame. Pinning a
// docked pane away ("Auto Hide") hides it, with the panes shown tabbed with
// it, and puts a tab for each into the strip on its side; the canvas takes
// the room. Pointing at a tab (or clicking it) slides the pane out over the
// canvas from that side at the size it had docked; it slides back shortly
// after the pointer has left both the pane and its tab, unless the focus is
// inside it (or a menu or dialog opened from it is up, or a button is held).
// Its pin docks the group again where it was.
//
// A pane hiding automatically stays hidden in the frame's layout, where its
// place is kept; its content is lent to the sliding sheet while it is out.
// Whatever shows the pane otherwise (the View menu, the frame's own menu of
// panes) docks it again; closing it ends its hiding, and it stays closed.
// The groups, their sides and their sizes are kept in the profile.

#include "app/shell/dock_side.h"

#include <QBasicTimer>
#include <QElapsedTimer>
#include <QObject>
#include <QPointer>
#include <QRect>

#include <array>
#include <optional>
#include <vector>

class AutoHidePanel;
class AutoHideStrip;
class PaneCaptionHost;
class QDockWidget;
class QMainWindow;
class QSettings;
class QToolBar;

class AutoHideLayer : public QObject {
public:
    AutoHideLayer(QMainWindow& frame, PaneCaptionHost& captions);
    ~AutoHideLayer() override;

    // Follows `pane` (its closing, showing, caption and icon).
    void watch(QDockWidget& pane);

    // Pins `pane` (docked and shown) away; false when it is not docked.
    bool pin(QDockWidget& pane);
    // Docks the group of `pane` again where it was, `pane` the shown tab.
    void unpin(QDockWidget& pane);

    bool is_auto_hidden(const QDockWidget& pane) const;
    std::optional<DockSide> side_of(const QDockWidget& pane) const;
    // The size across its side that `pane` slides out at, in pixels now; the
    // sheet adds its splitter to it.
    int extent_of(const QDockWidget& pane) const;
    // The groups on `side`, each in its tab order.
    std::vector<std::vector<QDockWidget*>> groups_on(DockSide side) const;

    // Slides `pane` out; `activate` gives it the focus (a click on its tab).
    void show_pane(QDockWidget& pane, bool activate);
    // Slides the pane that is out back in.
    void slide_in();
    // Puts the pane that is out away at once.
    void put_away_now();
    QDockWidget* out_pane() const;

    AutoHideStrip* strip(DockSide side) const { return strips[index_of(side)]; }
    QToolBar* bar(DockSide side) const { return bars[index_of(side)]; }
    AutoHidePanel* panel() const { return sheet; }

    // Under "Workspace/AutoHide/<pane's object name>": "Side", "Group",
    // "Order" and "Extent", the extent in pixels at `layout_dpi`.
    void save(QSettings& profile, int layout_dpi) const;
    // Pins the panes the profile names, their extents given at `saved_dpi`.
    void restore(QSettings& profile, int saved_dpi);

    // How long the pointer rests on a tab before its pane slides out, and
    // how long it stays away before the pane slides back, in milliseconds.
    static constexpr int show_delay_ms = 200;
    static constexpr int hide_delay_ms = 600;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void timerEvent(QTimerEvent* event) override;

private:
    struct Group {
        DockSide side = DockSide::left;
        std::vector<QPointer<QDockWidget>> panes;
        // The extent across the side, in pixels at `extent_dpi`.
        int extent = 0;
        int extent_dpi = 96;
    };
    static size_t index_of(DockSide side) { return static_cast<size_t>(side); }
    Group* group_of(const QDockWidget* pane);
    const Group* group_of(const QDockWidget* pane) const;
    void add_group(Group group);
    void update_strips();
    int frame_dpi() const;
    int extent_now(const Group& group) const;
    QRect place_for(const Group& group) const;
    // The pane that is out is made `extent` pixels across its side, within
    // its least size and the room the frame has.
    void resize_out_pane(int extent);
    // The pane that is out gives up the sheet: its content goes back.
    void give_back_content();
    // `pane` stops hiding automatically; it stays hidden.
    void leave_group(QDockWidget& pane);
    void pointed(QDockWidget& pane);
    void left_tab(QDockWidget& pane);
    // Whether the pane that is out must stay out now.
    bool keeps_out() const;
    void check_leave();

    QMainWindow& frame;
    std::array<AutoHideStrip*, 4> strips{};
    std::array<QToolBar*, 4> bars{};
    AutoHidePanel* sheet;
    std::vector<Group> groups;
    QPointer<QDockWidget> pending;  // pointed at, waiting for the delay
    QBasicTimer show_timer;
    QBasicTimer leave_timer;
    QBasicTimer relayout_timer;
    QElapsedTimer away;  // since the pointer left the pane and its tab
    bool giving_back = false;
};
