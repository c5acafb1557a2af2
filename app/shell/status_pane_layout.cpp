/*
 * Wraps the bar's panes and size grip in layout items and divides the bar's width among them.
 * add_pane, set_grip and set_least_width change what is wanted and then call invalidate, which
 * passes the request on to Qt when the wanted signature differs from the stored one. When Qt lays
 * the bar out, setGeometry sets the grip's room aside, reduces the panes to plain wants and lets
 * the static place work out positions. Results are matched to panes by index, so wants and place
 * must keep the order of the pane list.
 */
#include "app/shell/status_pane_layout.h"

#include <QWidget>
#include <QWidgetItem>

#include <algorithm>
#include <utility>

StatusPaneLayout::StatusPaneLayout(QWidget* parent) : QLayout(parent) {}

// The layout owns the items, not the widgets in them, which belong to their parent widget.
StatusPaneLayout::~StatusPaneLayout() {
    for (const Pane& pane : panes) delete pane.item;
    delete grip;
}

void StatusPaneLayout::add_pane(QWidget* pane, bool stretches) {
    addChildWidget(pane);
    panes.append(Pane{new QWidgetItemV2(pane), stretches, 0});
    invalidate();
}

void StatusPaneLayout::set_grip(QWidget* widget) {
    addChildWidget(widget);
    delete grip;
    grip = new QWidgetItemV2(widget);
    invalidate();
}

// A new least width below the pane's text width leaves the signature as it was, so invalidate
// drops the request: going from 50 to 60 under a text of 80 changes nothing on screen.
void StatusPaneLayout::set_least_width(QWidget* pane, int width) {
    for (Pane& each : panes) {
        if (each.item->widget() != pane || each.least_width == width) continue;
        each.least_width = width;
        invalidate();
    }
}

// With wants of 100, stretching and 60, spacing 4 and width 300, the stretching pane gets 300 -
// 160 - 8 = 132 and the panes start at 0, 104 and 240. At width 130 it gets 0, and the last pane
// starts at 104, cut to 26.
QList<StatusPaneLayout::Placement> StatusPaneLayout::place(const QList<Want>& wants, int width,
                                                           int spacing) {
    QList<int> widths;
    int others = 0;
    int stretching = -1;
    for (int i = 0; i < wants.size(); ++i) {
        widths.append(std::max(wants[i].width, 0));
        // Only the first stretching pane is stretched; a further one counts among the others with
        // its wanted width.
        if (wants[i].stretches && stretching < 0) {
            stretching = i;
        } else {
            others += widths.back();
        }
    }
    if (stretching >= 0) {
        // The stretching pane takes what the others leave; with nothing left
        // it is not shown, and neither is its gap.
        const int gaps = spacing * static_cast<int>(wants.size() - 1);
        widths[stretching] = std::max(width - others - gaps, 0);
    }
    QList<Placement> placed;
    int x = 0;
    for (const int wanted : widths) {
        // A pane without width still gets an entry, to keep the indexes aligned, but x does not
        // advance, so it leaves no gap.
        if (wanted == 0 || x >= width) {
            placed.append(Placement{std::min(x, width), 0});
            continue;
        }
        placed.append(Placement{x, std::min(wanted, width - x)});
        // Advances by the full wanted width, not the cut one, so that x passes the edge after a
        // cut pane and those after it get width 0.
        x += wanted + spacing;
    }
    return placed;
}

QList<StatusPaneLayout::Want> StatusPaneLayout::wants() const {
    QList<Want> result;
    for (const Pane& pane : panes) {
        // A hidden pane has no text width but still claims its least width.
        const int text = pane.item->isEmpty() ? 0 : pane.item->sizeHint().width();
        result.append(Want{std::max(pane.least_width, text), pane.stretches});
    }
    return result;
}

int StatusPaneLayout::grip_room() const {
    if (!grip || grip->isEmpty()) return 0;
    return grip->sizeHint().width() + spacing();
}

int StatusPaneLayout::bar_height() const {
    int height = 0;
    for (const Pane& pane : panes) height = std::max(height, pane.item->sizeHint().height());
    if (grip) height = std::max(height, grip->sizeHint().height());
    return height;
}

void StatusPaneLayout::addItem(QLayoutItem* item) {
    // Panes come through add_pane; anything else has no place in a status bar.
    delete item;
}

// The grip comes after the last pane as one more item; itemAt, takeAt and count must agree on this
// numbering, since Qt walks a layout by index until it gets null.
QLayoutItem* StatusPaneLayout::itemAt(int index) const {
    if (index >= 0 && index < panes.size()) return panes[index].item;
    if (grip && index == panes.size()) return grip;
    return nullptr;
}

QLayoutItem* StatusPaneLayout::takeAt(int index) {
    QLayoutItem* taken = nullptr;
    if (index >= 0 && index < panes.size()) {
        taken = panes.takeAt(index).item;
    } else if (grip && index == panes.size()) {
        // Ownership goes to the caller; clearing the member keeps the destructor from deleting the
        // item again.
        taken = std::exchange(grip, nullptr);
    }
    if (taken) invalidate();
    return taken;
}

int StatusPaneLayout::count() const {
    return static_cast<int>(panes.size()) + (grip ? 1 : 0);
}

QSize StatusPaneLayout::sizeHint() const {
    int width = grip_room();
    const QList<Want> wanted = wants();
    for (const Want& want : wanted) width += want.width;
    if (!wanted.isEmpty()) width += spacing() * static_cast<int>(wanted.size() - 1);
    const QMargins margins = contentsMargins();
    return QSize(width + margins.left() + margins.right(),
                 bar_height() + margins.top() + margins.bottom());
}

// Leaves the panes' widths out, so that long texts cannot widen the window; place copes with
// whatever width results.
QSize StatusPaneLayout::minimumSize() const {
    int height = 0;
    for (const Pane& pane : panes) height = std::max(height, pane.item->minimumSize().height());
    const QMargins margins = contentsMargins();
    return QSize(grip_room() + margins.left() + margins.right(),
                 height + margins.top() + margins.bottom());
}

void StatusPaneLayout::setGeometry(const QRect& rect) {
    QLayout::setGeometry(rect);
    const QRect area = rect.marginsRemoved(contentsMargins());
    int pane_room = area.width();
    if (grip && !grip->isEmpty()) {
        const QSize size = grip->sizeHint();
        pane_room = std::max(area.width() - grip_room(), 0);
        // QRect::right() is x + width - 1, hence the + 1: in an area from 0 to 199 a grip 16 wide
        // starts at 184 and ends flush.
        grip->setGeometry(QRect(area.right() + 1 - size.width(), area.bottom() + 1 - size.height(),
                                size.width(), size.height()));
    }
    const QList<Placement> placed = place(wants(), pane_room, spacing());
    for (int i = 0; i < panes.size(); ++i) {
        panes[i].item->setGeometry(
            QRect(area.x() + placed[i].x, area.y(), placed[i].width, area.height()));
    }
}

Qt::Orientations StatusPaneLayout::expandingDirections() const {
    return Qt::Horizontal;
}

// Must cover whatever sizeHint, minimumSize and place read from the items, as a change missing
// here would not lead to a new layout.
QList<int> StatusPaneLayout::wanted_signature() const {
    const QMargins margins = contentsMargins();
    QList<int> signature = {spacing(), margins.left(), margins.top(), margins.right(),
                            margins.bottom()};
    for (const Pane& pane : panes) {
        const bool shown = !pane.item->isEmpty();
        const QSize hint = shown ? pane.item->sizeHint() : QSize();
        signature.append({shown ? 1 : 0, std::max(pane.least_width, hint.width()), hint.height(),
                          pane.item->minimumSize().height()});
    }
    if (grip) {
        const QSize hint = grip->isEmpty() ? QSize() : grip->sizeHint();
        signature.append({hint.width(), hint.height()});
    }
    return signature;
}

void StatusPaneLayout::invalidate() {
    QList<int> signature = wanted_signature();
    // A signature has at least five entries, so an empty stored one can only mean that none has
    // been taken yet.
    if (!laid_out_for.isEmpty() && signature == laid_out_for) return;
    laid_out_for = std::move(signature);
    QLayout::invalidate();
}
