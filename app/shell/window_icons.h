#pragma once

// The program's icon and the docking panes' small icons. Their pictures are
// PNG files in the folder the toolbar's icons come from ("resources" beside
// the executable), one file per size, and each icon holds every size there
// is, so that Qt takes the picture drawn for the size it asks for at any
// scale: the window manager's title bar and task bar, a pane's tab.

#include <QIcon>
#include <QString>

#include <map>

class QDockWidget;
class QMainWindow;

// The sizes in pixels the pictures are drawn in.
inline constexpr int program_icon_sizes[] = {16, 20, 24, 32, 40, 48, 64, 128, 256};
inline constexpr int pane_icon_sizes[] = {16, 20, 24, 32, 40, 48, 64};
// A pane's small icon at 96 DPI, in pixels; it grows with the window's DPI.
inline constexpr int pane_small_icon_size = 16;

enum class PaneIconSet { high_colour, plain };

// The folder of the pictures; a relative one lies beside the executable.
// "resources" until set.
void set_window_icon_folder(const QString& folder);
// The file of a picture in that folder.
QString window_icon_file(const QString& name);

// The program's icon; empty when none of its pictures can be read.
QIcon program_icon();
// The icon of the pane with the id (Panel A, Panel B, Output, Tools) in the
// set; empty for another id or when none of its pictures can be read.
QIcon pane_icon(int pane_id, PaneIconSet set);
// The set CDrawmereApp::hi_color_icons chooses: high colour unless it is 0
// (and without an application object).
PaneIconSet chosen_pane_icon_set();

// Gives each pane (by id) its icon in the chosen set: a floating pane shows
// it as its window's icon, and the tabs of panes tabbed together in the
// frame show it at the small size.
void set_docking_pane_icons(QMainWindow& frame, const std::map<int, QDockWidget*>& panes);
