#pragma once

// The docked panes of one side of the main frame as columns, rows and cells:
// columns lie side by side away from the frame's edge (for the left side,
// left to right), each column holds rows along the edge (top to bottom), and
// each row holds cells side by side across, each cell a pane or a group of
// tabbed panes. Qt can only append a pane to a side or put it after another
// one; to put a pane first, or beside a group of tabs, the side is laid out
// anew from this arrangement, every pane at the size its rectangle says.

#include "app/shell/dock_side.h"

#include <QRect>

#include <vector>

class QDockWidget;
class QMainWindow;

struct DockCell {
    // In their tab order; hidden panes of the group (closed, or hiding
    // automatically) stay with it so that they come back to it.
    std::vector<QDockWidget*> tabs;
    QDockWidget* current = nullptr;  // the one shown
    QRect rect;
};

struct DockRow {
    std::vector<DockCell> cells;
    QRect rect;
};

struct DockColumn {
    std::vector<DockRow> rows;
    QRect rect;
};

struct SideArrangement {
    DockSide side = DockSide::left;
    std::vector<DockColumn> columns;
};

// A pane shown docked, with the panes tabbed with it.
struct DockUnit {
    QDockWidget* current = nullptr;
    std::vector<QDockWidget*> tabs;
    QRect rect;
};

// Groups the shown panes of a side into columns, rows and cells by where
// they lie: units whose extents overlap across the side share a column,
// those of a column whose extents overlap along it share a row.
SideArrangement arrange_side(DockSide side, std::vector<DockUnit> units);

// Whether `pane` is docked in `frame` and shown (the current tab of its group).
bool shown_docked(const QMainWindow& frame, const QDockWidget& pane);

// `pane` and the panes tabbed with it: the shown ones in their tab order,
// then the hidden ones.
std::vector<QDockWidget*> tab_group_of(const QMainWindow& frame, QDockWidget& pane);

// The room the canvas and the docked panes take together in `frame`, in its
// coordinates: inside the toolbars, the strips of panes that hide
// automatically and the status bar.
QRect docking_region(const QMainWindow& frame);

// The panes shown docked on `side` of `frame`, but `leave_out`, which is
// also taken out of every group of tabs.
std::vector<DockUnit> docked_units(const QMainWindow& frame, DockSide side,
                                   const QDockWidget* leave_out);

// Where a cell lies in an arrangement.
struct CellPlace {
    int column = -1;
    int row = -1;
    int cell = -1;
    bool valid() const { return column >= 0 && row >= 0 && cell >= 0; }
};
CellPlace find_cell(const SideArrangement& arrangement, const QDockWidget* pane);

// `pane` as a column of its own at `index` (0: first), `extent` across.
void insert_column(SideArrangement& arrangement, QDockWidget* pane, int index, int extent);
// `pane` beside the cell at `place`, on `side` of it: across the arrangement's
// side the cell's room is shared, along it the row's.
void insert_beside(SideArrangement& arrangement, QDockWidget* pane, const CellPlace& place,
                   DockSide side);
// `pane` as a tab of the cell at `place`, shown.
void insert_tab(SideArrangement& arrangement, QDockWidget* pane, const CellPlace& place);

// Lays `frame`'s side out as `arrangement` says, every cell's extent across
// and every row's extent along the side as its rectangle has it.
void apply_arrangement(QMainWindow& frame, const SideArrangement& arrangement);
