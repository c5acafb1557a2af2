/*
 * Turns the rectangles of a side's shown panes into a nested model of columns, rows and cells,
 * edits that model, and issues Qt's docking calls from it. The steps chain: docked_units collects
 * the shown groups, arrange_side builds the model, find_cell gives a place in it, an insert
 * function adds a pane there, and apply_arrangement goes back to the frame. Until that last step
 * the edits work on plain data and leave the frame alone. The model holds bare pointers to panes
 * it does not own. A CellPlace is a set of indices, so it has to be looked up again after an
 * insert has shifted the cells.
 */
#include "app/shell/dock_arrangement.h"

#include <QDockWidget>
#include <QMainWindow>
#include <QTabBar>

#include <algorithm>

namespace {

// The start and end (inclusive) of `rect` in `orientation`.
int span_start(Qt::Orientation orientation, const QRect& rect) {
    return start_in(orientation, rect);
}
int span_end(Qt::Orientation orientation, const QRect& rect) {
    // right() and bottom() name the last pixel inside the rectangle, so a span that starts at 0
    // and is 100 wide ends at 99.
    return orientation == Qt::Horizontal ? rect.right() : rect.bottom();
}

// Splits `units` into runs whose spans in `orientation` overlap one after
// another, in the order of their starts.
std::vector<std::vector<DockUnit>> overlapping_runs(std::vector<DockUnit> units,
                                                    Qt::Orientation orientation) {
    // The scan below compares each unit only with the furthest end so far, which works only when
    // the starts come in rising order.
    std::stable_sort(units.begin(), units.end(),
                     [orientation](const DockUnit& a, const DockUnit& b) {
                         return span_start(orientation, a.rect) < span_start(orientation, b.rect);
                     });
    std::vector<std::vector<DockUnit>> runs;
    int run_end = 0;
    for (DockUnit& unit : units) {
        // A unit joins the run when it starts at or before the last pixel covered. With spans
        // 0..99, 50..149 and 150..199 the second joins (50 <= 99) and moves the end to 149, and
        // the third opens a new run (150 > 149). The first unit always opens one, as run_end means
        // nothing before that.
        if (runs.empty() || span_start(orientation, unit.rect) > run_end) {
            runs.emplace_back();
            run_end = span_end(orientation, unit.rect);
        } else {
            // The maximum matters when a short span lies inside a longer one: after 0..299 and
            // 20..80 the run still ends at 299.
            run_end = std::max(run_end, span_end(orientation, unit.rect));
        }
        runs.back().push_back(std::move(unit));
    }
    return runs;
}

QRect united(const std::vector<DockUnit>& units) {
    // A null rectangle adds nothing to a union, so the result bounds just the units and stays null
    // when there are none.
    QRect all;
    for (const DockUnit& unit : units) all = all.united(unit.rect);
    return all;
}

// `tabs` with the shown ones in the order of the tab bar that holds them.
std::vector<QDockWidget*> in_tab_order(const QMainWindow& frame, std::vector<QDockWidget*> tabs) {
    std::vector<QDockWidget*> shown;
    std::vector<QDockWidget*> hidden;
    for (QDockWidget* tab : tabs) (tab->isHidden() ? hidden : shown).push_back(tab);
    if (shown.size() > 1) {
        // A bar is taken for this group's when it is not hidden, has as many tabs as there are
        // shown panes and carries each pane's window title. If none fits, the shown panes keep the
        // order they came in.
        for (const QTabBar* bar : frame.findChildren<QTabBar*>(Qt::FindDirectChildrenOnly)) {
            if (bar->isHidden() || bar->count() != static_cast<int>(shown.size())) continue;
            std::vector<std::pair<int, QDockWidget*>> placed;
            for (QDockWidget* tab : shown) {
                for (int index = 0; index < bar->count(); ++index) {
                    if (bar->tabText(index) == tab->windowTitle()) {
                        placed.emplace_back(index, tab);
                        break;
                    }
                }
            }
            if (placed.size() != shown.size()) continue;
            // Panes with equal titles all get the index of the first such tab; the stable sort
            // then leaves them in their incoming order.
            std::stable_sort(placed.begin(), placed.end(),
                             [](const auto& a, const auto& b) { return a.first < b.first; });
            for (size_t index = 0; index < placed.size(); ++index)
                shown[index] = placed[index].second;
            break;
        }
    }
    shown.insert(shown.end(), hidden.begin(), hidden.end());
    return shown;
}

QDockWidget* first_shown(const std::vector<QDockWidget*>& tabs) {
    for (QDockWidget* tab : tabs) {
        if (!tab->isHidden()) return tab;
    }
    return nullptr;
}

// `rect` with its span in `orientation` set to `start` .. `start + extent`.
QRect with_span(QRect rect, Qt::Orientation orientation, int start, int extent) {
    // The edge is moved before the size is set, because setLeft and setTop keep the opposite edge
    // and so change the size. The last pixel covered is start + extent - 1.
    if (orientation == Qt::Horizontal) {
        rect.setLeft(start);
        rect.setWidth(extent);
    } else {
        rect.setTop(start);
        rect.setHeight(extent);
    }
    return rect;
}

// `rect` divided in two in `orientation`: the part on the leading side when
// `leading`, else the rest.
std::pair<QRect, QRect> halves(const QRect& rect, Qt::Orientation orientation, bool new_leads) {
    const int extent = extent_in(orientation, rect);
    // An odd pixel goes to the trailing part: 101 splits into 50 and 51. Neither part falls below
    // one pixel, so an extent of 1 gives two parts of 1.
    const int first = std::max(1, extent / 2);
    const int second = std::max(1, extent - first);
    const int start = start_in(orientation, rect);
    const QRect leading = with_span(rect, orientation, start, first);
    const QRect trailing = with_span(rect, orientation, start + first, second);
    // The first of the pair is the newcomer's part, the second what remains for the one already
    // there.
    return new_leads ? std::pair{leading, trailing} : std::pair{trailing, leading};
}

}  // namespace

SideArrangement arrange_side(DockSide side, std::vector<DockUnit> units) {
    const Qt::Orientation across = across_orientation(side);
    const Qt::Orientation along = along_orientation(side);
    SideArrangement arrangement;
    arrangement.side = side;
    // Take across as horizontal, A at x 0..99 and B at x 104..203, both at y 0..99, and C below
    // them at x 0..203, y 104..203. C overlaps both A and B across, so all three form one column;
    // along the side A and B overlap and C does not, which gives the rows {A, B} and {C}.
    for (std::vector<DockUnit>& column_units : overlapping_runs(std::move(units), across)) {
        DockColumn column;
        // Taken before the units are moved into the second grouping, which leaves column_units
        // empty.
        column.rect = united(column_units);
        for (std::vector<DockUnit>& row_units : overlapping_runs(std::move(column_units), along)) {
            DockRow row;
            row.rect = united(row_units);
            // The grouping left these units in the order of their starts along the side, but the
            // cells of a row have to run across it.
            std::stable_sort(row_units.begin(), row_units.end(),
                             [across](const DockUnit& a, const DockUnit& b) {
                                 return span_start(across, a.rect) < span_start(across, b.rect);
                             });
            for (DockUnit& unit : row_units)
                row.cells.push_back(DockCell{std::move(unit.tabs), unit.current, unit.rect});
            column.rows.push_back(std::move(row));
        }
        arrangement.columns.push_back(std::move(column));
    }
    return arrangement;
}

bool shown_docked(const QMainWindow& frame, const QDockWidget& pane) {
    // A tab that is not the current one of its group lies outside the frame,
    // clipped away entirely.
    return !pane.isFloating() && !pane.isHidden() &&
           frame.dockWidgetArea(const_cast<QDockWidget*>(&pane)) != Qt::NoDockWidgetArea &&
           !pane.visibleRegion().isEmpty();
}

std::vector<QDockWidget*> tab_group_of(const QMainWindow& frame, QDockWidget& pane) {
    // tabifiedDockWidgets leaves out the pane it is asked about, so that one is put in here; a
    // pane without tabs gives a list of one.
    std::vector<QDockWidget*> tabs{&pane};
    for (QDockWidget* tab : frame.tabifiedDockWidgets(&pane)) tabs.push_back(tab);
    return in_tab_order(frame, std::move(tabs));
}

QRect docking_region(const QMainWindow& frame) {
    QRect region;
    // Without a central widget the region starts null and becomes the union of the docked panes
    // alone.
    if (const QWidget* canvas = frame.centralWidget()) region = canvas->geometry();
    for (const QDockWidget* pane : frame.findChildren<QDockWidget*>(Qt::FindDirectChildrenOnly)) {
        if (shown_docked(frame, *pane)) region = region.united(pane->geometry());
    }
    return region;
}

std::vector<DockUnit> docked_units(const QMainWindow& frame, DockSide side,
                                   const QDockWidget* leave_out) {
    std::vector<DockUnit> units;
    for (QDockWidget* pane : frame.findChildren<QDockWidget*>(Qt::FindDirectChildrenOnly)) {
        // Only the current pane of a tab group passes shown_docked, so a group gives one unit
        // rather than one for each tab.
        if (!shown_docked(frame, *pane) || frame.dockWidgetArea(pane) != dock_area(side)) continue;
        std::vector<QDockWidget*> tabs = tab_group_of(frame, *pane);
        std::erase(tabs, leave_out);
        // When the pane left out is the one in front of its group, the first other shown tab
        // stands in for it with the same geometry. A group with no other shown pane yields null
        // and is dropped, hidden tabs included.
        QDockWidget* current = pane == leave_out ? first_shown(tabs) : pane;
        if (!current) continue;
        units.push_back(DockUnit{current, std::move(tabs), pane->geometry()});
    }
    return units;
}

CellPlace find_cell(const SideArrangement& arrangement, const QDockWidget* pane) {
    for (size_t column = 0; column < arrangement.columns.size(); ++column) {
        const DockColumn& rows = arrangement.columns[column];
        for (size_t row = 0; row < rows.rows.size(); ++row) {
            const DockRow& cells = rows.rows[row];
            for (size_t cell = 0; cell < cells.cells.size(); ++cell) {
                const DockCell& found = cells.cells[cell];
                if (std::find(found.tabs.begin(), found.tabs.end(), pane) != found.tabs.end())
                    return {static_cast<int>(column), static_cast<int>(row),
                            static_cast<int>(cell)};
            }
        }
    }
    // The default place has -1 in each index, so valid() is false and the insert functions that
    // take a place do nothing with it.
    return {};
}

void insert_column(SideArrangement& arrangement, QDockWidget* pane, int index, int extent) {
    const Qt::Orientation across = across_orientation(arrangement.side);
    // The position and the length of 1 along the side are placeholders: apply_arrangement reads
    // only extents, and for a column of one row only the one across.
    QRect rect = with_span(QRect(0, 0, 1, 1), along_orientation(arrangement.side), 0, 1);
    rect = with_span(rect, across, 0, std::max(1, extent));
    DockColumn column;
    column.rect = rect;
    column.rows.push_back(DockRow{{DockCell{{pane}, pane, rect}}, rect});
    // A negative index puts the column first, and one past the end appends it.
    index = std::clamp(index, 0, static_cast<int>(arrangement.columns.size()));
    arrangement.columns.insert(arrangement.columns.begin() + index, std::move(column));
}

void insert_beside(SideArrangement& arrangement, QDockWidget* pane, const CellPlace& place,
                   DockSide side) {
    if (!place.valid()) return;
    DockColumn& column = arrangement.columns[place.column];
    DockRow& row = column.rows[place.row];
    const bool leads = is_leading_side(side);
    const Qt::Orientation axis = is_vertical_side(side) ? Qt::Horizontal : Qt::Vertical;
    // In the same row only the target cell gives up room: one 200 pixels across becomes two of
    // 100. The rectangles of the row and the column stay as they are.
    if (axis == across_orientation(arrangement.side)) {
        DockCell& target = row.cells[place.cell];
        const auto [mine, theirs] = halves(target.rect, axis, leads);
        // Written before the insert below, which may move the cells in memory and invalidate this
        // reference.
        target.rect = theirs;
        const int at = place.cell + (leads ? 0 : 1);
        row.cells.insert(row.cells.begin() + at, DockCell{{pane}, pane, mine});
        return;
    }
    // Otherwise the newcomer becomes a row of its own and takes half the length of the whole row,
    // not just of the target cell.
    const auto [mine, theirs] = halves(row.rect, axis, leads);
    row.rect = theirs;
    // The cells of a row share its span along the side, so they shrink with it; their spans across
    // stay.
    for (DockCell& cell : row.cells)
        cell.rect = with_span(cell.rect, axis, start_in(axis, theirs), extent_in(axis, theirs));
    const int at = place.row + (leads ? 0 : 1);
    column.rows.insert(column.rows.begin() + at, DockRow{{DockCell{{pane}, pane, mine}}, mine});
}

void insert_tab(SideArrangement& arrangement, QDockWidget* pane, const CellPlace& place) {
    if (!place.valid()) return;
    DockCell& cell = arrangement.columns[place.column].rows[place.row].cells[place.cell];
    // The cell's rectangle does not change, as tabs share its room. Being current is what makes
    // apply_arrangement raise the pane.
    cell.tabs.push_back(pane);
    cell.current = pane;
}

void apply_arrangement(QMainWindow& frame, const SideArrangement& arrangement) {
    const Qt::Orientation across = across_orientation(arrangement.side);
    const Qt::Orientation along = along_orientation(arrangement.side);
    const Qt::DockWidgetArea area = dock_area(arrangement.side);
    // Each cell is placed by its first shown pane; its other panes join it as
    // tabs once every cell has its place, since Qt divides a tabbed pane's
    // room inside its group of tabs.
    const auto head = [](const DockCell& cell) { return first_shown(cell.tabs); };
    // Needs at least one cell in each row and a shown pane in each cell, because head() gives null
    // otherwise and its result goes straight to Qt. docked_units keeps to this by dropping groups
    // without a shown pane.
    for (const DockColumn& column : arrangement.columns) {
        QDockWidget* previous_row = nullptr;
        for (const DockRow& row : column.rows) {
            QDockWidget* row_head = head(row.cells.front());
            if (!previous_row) {
                frame.addDockWidget(area, row_head, across);
            } else {
                frame.splitDockWidget(previous_row, row_head, along);
            }
            previous_row = row_head;
            QDockWidget* previous_cell = row_head;
            for (size_t cell = 1; cell < row.cells.size(); ++cell) {
                QDockWidget* cell_head = head(row.cells[cell]);
                frame.splitDockWidget(previous_cell, cell_head, across);
                previous_cell = cell_head;
            }
        }
    }
    // Each pair of lists runs in parallel, as resizeDocks expects: the pane at an index gets the
    // extent at the same index.
    QList<QDockWidget*> cell_heads;
    QList<int> cell_extents;
    QList<QDockWidget*> row_heads;
    QList<int> row_extents;
    for (const DockColumn& column : arrangement.columns) {
        for (const DockRow& row : column.rows) {
            for (const DockCell& cell : row.cells) {
                QDockWidget* cell_head = head(cell);
                for (QDockWidget* tab : cell.tabs) {
                    if (tab != cell_head) frame.tabifyDockWidget(cell_head, tab);
                }
                cell_heads.append(cell_head);
                cell_extents.append(std::max(1, extent_in(across, cell.rect)));
            }
            // A column of one row has the side's whole length.
            if (column.rows.size() > 1) {
                row_heads.append(head(row.cells.front()));
                row_extents.append(std::max(1, extent_in(along, row.rect)));
            }
        }
    }
    // Raised only when the groups are complete, so that the cell's current pane, not the order of
    // joining, decides which tab is in front.
    for (const DockColumn& column : arrangement.columns) {
        for (const DockRow& row : column.rows) {
            for (const DockCell& cell : row.cells) {
                if (cell.current && !cell.current->isHidden()) cell.current->raise();
            }
        }
    }
    // Sizes come last, since the splits and tabs above change the room the panes have. resizeDocks
    // works in one orientation at a time, hence the two calls.
    if (!cell_heads.isEmpty()) frame.resizeDocks(cell_heads, cell_extents, across);
    if (!row_heads.isEmpty()) frame.resizeDocks(row_heads, row_extents, along);
}
