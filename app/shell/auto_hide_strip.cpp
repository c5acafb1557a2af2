/*
 * Lays out, draws and runs the strips of tabs for panes that hide along a side of the frame, and
 * places the toolbars that hold them. The free functions turn a DPI, a font and caption lengths
 * into rectangles and paint from plain values, and the widgets feed them. set_groups rebuilds the
 * tabs from the groups of panes, then relayout measures the captions, places the tabs and reports
 * the new size hint. A tab reads its side, sizes, font and pane that is out from its strip when it
 * paints, and passes pointer events to the strip's callbacks. place_tabs matches rectangles to
 * tabs by position, so both lists must keep the order of pane_groups.
 */
#include "app/shell/auto_hide_strip.h"

#include "app/shell/frame_look.h"
#include "app/shell/interface_scale.h"
#include "app/shell/toolbar_strip.h"
#include "app/shell/window_font.h"
#include "app/view/dpi_provider.h"

#include <QDockWidget>
#include <QEvent>
#include <QMainWindow>
#include <QPainter>
#include <QToolBar>

#include <algorithm>
#include <cmath>

namespace {

// Names both the bar and, with a suffix, its strip. QMainWindow finds toolbars in a saved layout
// by object name, so a changed name no longer matches layouts saved earlier. The side's name must
// not be empty, as its first letter is replaced.
QString bar_name(DockSide side) {
    QString name = dock_side_name(side);
    name[0] = name[0].toUpper();
    return QStringLiteral("AutoHide") + name;
}

Qt::ToolBarArea bar_area(DockSide side) {
    switch (side) {
        case DockSide::left:
            return Qt::LeftToolBarArea;
        case DockSide::right:
            return Qt::RightToolBarArea;
        case DockSide::top:
            return Qt::TopToolBarArea;
        case DockSide::bottom:
            return Qt::BottomToolBarArea;
    }
    return Qt::LeftToolBarArea;
}

// The tab's rectangle turned so that it runs left to right: on the left and
// right its caption is drawn turned a quarter clockwise.
QRect along_rect(const QRect& rect, DockSide side) {
    // A tab 22 wide and 73 high becomes 73 by 22 at the origin. The other sides keep their
    // rectangle, of which the painting uses just the size.
    return is_vertical_side(side) ? QRect(0, 0, rect.height(), rect.width()) : rect;
}

// The frame look's name for a tab's side.
TabEdge tab_edge_of(DockSide side) {
    switch (side) {
        case DockSide::left:
            return TabEdge::left;
        case DockSide::right:
            return TabEdge::right;
        case DockSide::top:
            return TabEdge::top;
        case DockSide::bottom:
            return TabEdge::bottom;
    }
    return TabEdge::left;
}

}  // namespace

AutoHideTabMetrics AutoHideTabMetrics::at(int dpi, const QFontMetrics& font) {
    AutoHideTabMetrics metrics;
    metrics.icon = scale_px(16, dpi);
    metrics.padding = scale_px(6, dpi);
    metrics.spacing = scale_px(4, dpi);
    metrics.margin = scale_px(2, dpi);
    metrics.group_gap = scale_px(10, dpi);
    // The taller of icon and caption decides. At 96 dpi with a font 15 high, max(16, 15) + 2 * 3
    // gives 22, and the strip is 22 + 2 * 2 = 26. The strip's size needs thickness and margin set
    // first.
    metrics.thickness = std::max(metrics.icon, font.height()) + 2 * scale_px(3, dpi);
    metrics.strip = metrics.thickness + 2 * metrics.margin;
    return metrics;
}

int auto_hide_tab_length(const AutoHideTabMetrics& metrics, const QFontMetricsF& font,
                         const QString& caption, bool has_icon) {
    const int icon = has_icon ? metrics.icon + metrics.spacing : 0;
    // Must add up to what paint_auto_hide_tab takes off again. At 96 dpi, an icon and a caption
    // 40.3 wide give 12 + 20 + 41 = 73; painting starts the text at 26 and leaves 73 - 26 - 6 = 41
    // for it.
    return 2 * metrics.padding + icon +
           static_cast<int>(std::ceil(font.horizontalAdvance(caption)));
}

std::vector<std::vector<QRect>> auto_hide_tab_rects(DockSide side,
                                                    const AutoHideTabMetrics& metrics,
                                                    const std::vector<std::vector<int>>& lengths) {
    std::vector<std::vector<QRect>> rects;
    int position = metrics.margin;
    for (const std::vector<int>& group : lengths) {
        // Tested before this group's entry is added, so the first group gets no gap. With a margin
        // of 2, a gap of 10 and lengths {50, 60} and {40}, the tabs start at 2, 52 and 122.
        if (!rects.empty()) position += metrics.group_gap;
        std::vector<QRect>& placed = rects.emplace_back();
        for (const int length : group) {
            placed.push_back(is_vertical_side(side)
                                 ? QRect(metrics.margin, position, metrics.thickness, length)
                                 : QRect(position, metrics.margin, length, metrics.thickness));
            position += length;
        }
    }
    return rects;
}

void paint_auto_hide_strip(QPainter& painter, const QRect& rect, const QRect& bar, DockSide side,
                           const QPalette& palette, int dpi) {
    const FrameLookColours colours = frame_look_colours(palette);
    draw_bar_background(painter, rect, bar, colours);
    painter.fillRect(edge_strip(rect, opposite_side(side), scale_px(1, dpi)), colours.bar_line);
}

void paint_auto_hide_tab(QPainter& painter, const AutoHideTabLook& look,
                         const AutoHideTabMetrics& metrics, const QPalette& palette,
                         const QFont& font, int dpi) {
    painter.save();
    const TabSelection selection = look.out ? TabSelection::selected : TabSelection::other;
    // Drawn before the painter is moved and turned, since look.rect and the edge are in the
    // widget's own coordinates.
    draw_tab(painter, look.rect, tab_edge_of(opposite_side(look.side)), selection,
             look.hot ? ButtonLook::hovered : ButtonLook::normal, palette, dpi / 96.0);
    // Laid out left to right; on an upright strip, turned a quarter clockwise.
    painter.translate(look.rect.topLeft());
    const QRect flat = along_rect(look.rect, look.side);
    if (is_vertical_side(look.side)) {
        // After the move and the turn, a flat point (x, y) lands at (width - y, x) within the tab.
        // The flat origin is thus the tab's top right corner, and the caption runs down from
        // there.
        painter.translate(look.rect.width(), 0);
        painter.rotate(90);
    }
    int x = metrics.padding;
    if (!look.icon.isNull()) {
        const QRect icon_rect(x, (flat.height() - metrics.icon) / 2, metrics.icon, metrics.icon);
        if (is_vertical_side(look.side)) {
            // The icon stays upright: turned back about its own centre.
            painter.save();
            painter.translate(icon_rect.center() + QPointF(0.5, 0.5));
            painter.rotate(-90);
            painter.translate(-(icon_rect.center() + QPointF(0.5, 0.5)));
            look.icon.paint(&painter, icon_rect);
            // Ends the icon's own turn, so that the caption below is still drawn along the strip.
            painter.restore();
        } else {
            look.icon.paint(&painter, icon_rect);
        }
        // A tab without an icon keeps no room for one, as in auto_hide_tab_length.
        x += metrics.icon + metrics.spacing;
    }
    painter.setFont(font);
    painter.setPen(tab_text_colour(selection, palette));
    // The width stops at zero when the tab is shorter than its paddings and icon.
    const QRect text_rect(x, 0, std::max(0, flat.width() - x - metrics.padding), flat.height());
    painter.drawText(
        text_rect, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
        QFontMetrics(font).elidedText(look.caption, Qt::ElideRight, text_rect.width()));
    painter.restore();
}

AutoHideTab::AutoHideTab(QDockWidget& pane, AutoHideStrip& strip)
    : QAbstractButton(&strip), tab_pane(&pane), strip(strip) {
    setObjectName(QStringLiteral("AutoHideTab"));
    setFocusPolicy(Qt::NoFocus);
    setAttribute(Qt::WA_Hover);
    refresh();
    QObject::connect(this, &QAbstractButton::clicked, this, [this] {
        // The callback is looked up at the click, so it may be set after the tabs are made. A
        // destroyed pane leaves tab_pane null and the click does nothing. Written with this->
        // because plain strip would name the constructor's parameter, which is not captured.
        if (tab_pane && this->strip.on_clicked) this->strip.on_clicked(*tab_pane);
    });
}

// Takes over the pane's title but leaves the tab's size alone. After a caption change call the
// strip's relayout, which measures again and comes here through place_tabs.
void AutoHideTab::refresh() {
    const QString caption = tab_pane ? tab_pane->windowTitle() : QString();
    setText(caption);
    setAccessibleName(caption);
    update();
}

void AutoHideTab::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    AutoHideTabLook look;
    look.rect = rect();
    look.side = strip.side();
    look.icon = tab_pane ? tab_pane->windowIcon() : QIcon();
    look.caption = text();
    look.hot = underMouse();
    // Without the first test, a tab whose pane is destroyed would equal a null out_pane and be
    // drawn as selected.
    look.out = tab_pane && strip.out_pane() == tab_pane;
    paint_auto_hide_tab(painter, look, strip.metrics(), palette(), strip.caption_font(),
                        strip.dpi());
}

void AutoHideTab::enterEvent(QEnterEvent* event) {
    QAbstractButton::enterEvent(event);
    update();
    if (tab_pane && strip.on_pointed) strip.on_pointed(*tab_pane);
}

void AutoHideTab::leaveEvent(QEvent* event) {
    QAbstractButton::leaveEvent(event);
    update();
    if (tab_pane && strip.on_left) strip.on_left(*tab_pane);
}

AutoHideStrip::AutoHideStrip(DockSide side, QWidget* parent) : QWidget(parent), strip_side(side) {
    setObjectName(bar_name(side) + QStringLiteral("Strip"));
    if (is_vertical_side(side)) {
        // Fixed across the strip, where sizeHint gives the thickness, and free to grow along it.
        setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Expanding);
    } else {
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    }
}

int AutoHideStrip::dpi() const {
    return get_window_dpi(window_handle(this));
}

AutoHideTabMetrics AutoHideStrip::metrics() const {
    return AutoHideTabMetrics::at(dpi(), QFontMetrics(caption_font()));
}

QFont AutoHideStrip::caption_font() const {
    return font_at_window_dpi(desktop_font(), dpi(), this);
}

// The panes are held as plain pointers and read at each layout, so each must outlive its place
// here: call this again without a pane before destroying it.
void AutoHideStrip::set_groups(const std::vector<std::vector<QDockWidget*>>& groups) {
    pane_groups = groups;
    for (AutoHideTab* tab : tabs) delete tab;
    tabs.clear();
    for (const std::vector<QDockWidget*>& group : pane_groups) {
        for (QDockWidget* pane : group) {
            auto* tab = new AutoHideTab(*pane, *this);
            // A child made after its parent is already on screen stays hidden until it is shown.
            tab->show();
            tabs.push_back(tab);
        }
    }
    // Forgets a pane that has left this strip. The null test comes first because tab_of(nullptr)
    // would match a tab whose pane is destroyed.
    if (shown_out && !tab_of(shown_out)) shown_out = nullptr;
    relayout();
}

AutoHideTab* AutoHideStrip::tab_of(const QDockWidget* pane) const {
    for (AutoHideTab* tab : tabs) {
        if (tab->pane() == pane) return tab;
    }
    return nullptr;
}

void AutoHideStrip::set_out_pane(const QDockWidget* pane) {
    if (shown_out == pane) return;
    // Kept for comparison and never dereferenced here. The old and the new tab both change their
    // look, hence the repaint of the whole row.
    shown_out = pane;
    for (AutoHideTab* tab : tabs) tab->update();
}

std::vector<std::vector<int>> AutoHideStrip::tab_lengths() const {
    const AutoHideTabMetrics sizes = metrics();
    const QFontMetricsF font(caption_font());
    std::vector<std::vector<int>> lengths;
    for (const std::vector<QDockWidget*>& group : pane_groups) {
        std::vector<int>& group_lengths = lengths.emplace_back();
        for (const QDockWidget* pane : group) {
            group_lengths.push_back(auto_hide_tab_length(sizes, font, pane->windowTitle(),
                                                         !pane->windowIcon().isNull()));
        }
    }
    return lengths;
}

void AutoHideStrip::relayout() {
    place_tabs();
    // Tells the layout around the strip that sizeHint may have changed. If that resizes the strip,
    // resizeEvent places the tabs once more.
    updateGeometry();
}

void AutoHideStrip::place_tabs() {
    const std::vector<std::vector<QRect>> rects =
        auto_hide_tab_rects(strip_side, metrics(), tab_lengths());
    // Counts straight through the groups, as tabs is one flat list in the same order.
    size_t index = 0;
    for (const std::vector<QRect>& group : rects) {
        for (const QRect& rect : group) {
            if (index < tabs.size()) {
                tabs[index]->refresh();
                tabs[index]->setGeometry(rect);
            }
            ++index;
        }
    }
    update();
}

QSize AutoHideStrip::sizeHint() const {
    const AutoHideTabMetrics sizes = metrics();
    // Has to agree with auto_hide_tab_rects: lengths {50, 60} and {40} give 4 + 110 + 10 + 40 =
    // 164, which is the last tab's end at 162 plus the closing margin.
    int length = 2 * sizes.margin;
    const std::vector<std::vector<int>> lengths = tab_lengths();
    for (size_t group = 0; group < lengths.size(); ++group) {
        if (group > 0) length += sizes.group_gap;
        for (const int tab : lengths[group]) length += tab;
    }
    return is_vertical_side(strip_side) ? QSize(sizes.strip, length) : QSize(length, sizes.strip);
}

QSize AutoHideStrip::minimumSizeHint() const {
    const int thickness = metrics().strip;
    // Zero along the strip, so that a long row of tabs does not force a minimum length on the
    // frame.
    return is_vertical_side(strip_side) ? QSize(thickness, 0) : QSize(0, thickness);
}

bool AutoHideStrip::event(QEvent* event) {
    // The base class handles the change first, so the new layout measures with the updated state.
    const bool handled = QWidget::event(event);
    switch (event->type()) {
        case QEvent::FontChange:
        case QEvent::StyleChange:
        case QEvent::ScreenChangeInternal:
            relayout();
            break;
        default:
            break;
    }
    return handled;
}

void AutoHideStrip::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    // The bar around the strip draws the same gradient over its whole length.
    const QWidget* bar = parentWidget();
    // The bar's rectangle in the strip's coordinates: a strip at (4, 2) in its bar sees the bar
    // start at (-4, -2).
    const QRect bar_rect = bar ? QRect(-pos(), bar->size()) : rect();
    paint_auto_hide_strip(painter, rect(), bar_rect, strip_side, palette(), dpi());
}

void AutoHideStrip::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // Places the tabs without updateGeometry, since a resize changes no size hint and need not
    // start another layout pass.
    place_tabs();
}

QToolBar* add_auto_hide_bar(QMainWindow& frame, AutoHideStrip& strip) {
    auto* bar = new QToolBar(&frame);
    bar->setObjectName(bar_name(strip.side()));
    bar->setWindowTitle(QStringLiteral("Auto Hide"));
    make_fixed_bar(*bar);
    // Keeps the bar out of the main window's context menu of toolbars.
    bar->toggleViewAction()->setVisible(false);
    bar->setAllowedAreas(bar_area(strip.side()));
    bar->setOrientation(is_vertical_side(strip.side()) ? Qt::Vertical : Qt::Horizontal);
    // Makes the bar the strip's parent, whose size paintEvent uses for the gradient.
    bar->addWidget(&strip);
    // At the top, on a line of its own below the application's toolbar.
    if (strip.side() == DockSide::top) frame.addToolBarBreak(Qt::TopToolBarArea);
    frame.addToolBar(bar_area(strip.side()), bar);
    bar->hide();
    return bar;
}

void keep_auto_hide_bar_in_place(QMainWindow& frame, QToolBar& bar, DockSide side) {
    const Qt::ToolBarArea area = bar_area(side);
    // For the top, being in the right area is not enough: a bar that shares the application
    // toolbar's line has no break before it and is moved. The other sides need just the area.
    const bool own_line = side != DockSide::top || frame.toolBarBreak(&bar);
    if (frame.toolBarArea(&bar) == area && own_line) return;
    // Taken out, the bar is hidden; it keeps whether it was shown.
    const bool shown = !bar.isHidden();
    frame.removeToolBar(&bar);
    if (side == DockSide::top) frame.addToolBarBreak(Qt::TopToolBarArea);
    frame.addToolBar(area, &bar);
    bar.setVisible(shown);
}
