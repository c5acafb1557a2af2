#pragma once

// The strip of tabs along a side of the main frame that holds the panes
// hiding automatically on that side: one tab per pane, with the pane's small
// icon and caption, the panes that hid together side by side and a gap
// between such groups. Pointing at a tab or clicking it asks for its pane.
// On the left and right the strip stands upright and the captions read top
// to bottom. Sizes are pixels at 96 dpi, scaled by the strip's DPI.

#include "app/shell/dock_side.h"

#include <QAbstractButton>
#include <QFont>
#include <QFontMetrics>
#include <QIcon>
#include <QPalette>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <vector>

class QDockWidget;
class QPainter;
class QMainWindow;
class QToolBar;

// The sizes of the tabs at a DPI with the strip's font.
struct AutoHideTabMetrics {
    int thickness = 0;  // of a tab, across the strip
    int strip = 0;      // of the strip: the tab and its margins
    int margin = 0;     // from the strip's outer edge to the tabs, and at its start
    int padding = 0;    // inside a tab's ends
    int icon = 0;       // the icon's side
    int spacing = 0;    // between the icon and the caption
    int group_gap = 0;  // between groups
    static AutoHideTabMetrics at(int dpi, const QFontMetrics& font);
};

// A tab's length along the strip for its caption (and its icon when it has one):
// room for the caption's whole width, fraction of a pixel included, which the
// caption is cut short to fit otherwise.
int auto_hide_tab_length(const AutoHideTabMetrics& metrics, const QFontMetricsF& font,
                         const QString& caption, bool has_icon);

// The tabs' rectangles in a strip on `side`, group by group, tab by tab, for
// the tabs' lengths.
std::vector<std::vector<QRect>> auto_hide_tab_rects(DockSide side,
                                                    const AutoHideTabMetrics& metrics,
                                                    const std::vector<std::vector<int>>& lengths);

// How a tab looks.
struct AutoHideTabLook {
    QRect rect;
    DockSide side = DockSide::left;
    QIcon icon;
    QString caption;
    bool hot = false;  // under the pointer
    bool out = false;  // its pane is slid out
};

// Paints the strip's background on `side` in the frame's look: the bars'
// gradient over the whole `bar` it lies in (so that it joins the bar around
// it), and a line along the edge that faces the canvas; colours of `palette`.
void paint_auto_hide_strip(QPainter& painter, const QRect& rect, const QRect& bar, DockSide side,
                           const QPalette& palette, int dpi);
// Paints one tab as the frame's look draws tabs, the pane lying on the
// canvas's side of it: the tab of the pane that is out selected, the others
// bare and highlighted under the pointer. Its caption in `font`, colours of
// `palette`.
void paint_auto_hide_tab(QPainter& painter, const AutoHideTabLook& look,
                         const AutoHideTabMetrics& metrics, const QPalette& palette,
                         const QFont& font, int dpi);

class AutoHideStrip;

// A tab: a button named by its pane's caption.
class AutoHideTab : public QAbstractButton {
public:
    AutoHideTab(QDockWidget& pane, AutoHideStrip& strip);
    QDockWidget* pane() const { return tab_pane; }
    // The caption changed.
    void refresh();

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    QPointer<QDockWidget> tab_pane;
    AutoHideStrip& strip;
};

class AutoHideStrip : public QWidget {
public:
    AutoHideStrip(DockSide side, QWidget* parent);

    DockSide side() const { return strip_side; }
    // The groups of panes, each group in its tab order; no group hides the strip.
    void set_groups(const std::vector<std::vector<QDockWidget*>>& groups);
    const std::vector<std::vector<QDockWidget*>>& groups() const { return pane_groups; }
    AutoHideTab* tab_of(const QDockWidget* pane) const;
    // The pane slid out from this strip, if any: its tab is drawn as out.
    void set_out_pane(const QDockWidget* pane);
    const QDockWidget* out_pane() const { return shown_out; }

    // Called when the pointer comes onto a tab, leaves it, or clicks it.
    std::function<void(QDockWidget&)> on_pointed;
    std::function<void(QDockWidget&)> on_left;
    std::function<void(QDockWidget&)> on_clicked;

    AutoHideTabMetrics metrics() const;
    // The tabs' captions: the desktop's font at the strip's DPI, as the rest
    // of the frame's text has it. (The bar the strip lies in has a style
    // sheet, under which Qt keeps the font a widget had when it was first
    // styled: the inherited font would not follow the window's scale.)
    QFont caption_font() const;
    // Lays the tabs out again (the DPI, a font or a caption changed).
    void relayout();

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    friend class AutoHideTab;
    std::vector<std::vector<int>> tab_lengths() const;
    void place_tabs();
    int dpi() const;

    DockSide strip_side;
    std::vector<std::vector<QDockWidget*>> pane_groups;
    std::vector<AutoHideTab*> tabs;
    const QDockWidget* shown_out = nullptr;
};

// Puts `strip` into a bar of its own at the strip's side of `frame`, outside
// the docked panes (at the top, on a line below the application's toolbar):
// a toolbar fixed there, hidden until the layer shows it.
QToolBar* add_auto_hide_bar(QMainWindow& frame, AutoHideStrip& strip);
// Puts the bar of `strip` back where add_auto_hide_bar put it when a layout
// restored since has it elsewhere. A layout saved before the strips existed
// does not name their bars, and Qt adds such a bar to the end of its side's
// last line: at the top, the application toolbar's, which it pushes aside.
void keep_auto_hide_bar_in_place(QMainWindow& frame, QToolBar& bar, DockSide side);
