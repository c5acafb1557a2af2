#pragma once

// The main window's central widget when the panes leave it no room. Qt's
// main-window layout then parks the widget outside the window at the size it
// last had, so the widget would go on reporting, and drawing for, a size
// that nobody sees. It is given no size instead, as a window squeezed to
// nothing has no client area; the layout gives it its size again once there
// is room.

class QWidget;

// From now on, whenever the main window's layout parks `central` outside its
// parent, `central` becomes 0 x 0.
void keep_parked_central_empty(QWidget& central);

// Whether `widget` lies wholly outside its parent while it still has a size.
bool parked_outside_parent(const QWidget& widget);
