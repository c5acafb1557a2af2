#pragma once

// The room a main window's docked panes have on its screen. A window is never
// smaller than its least size, which Qt makes of its menus, toolbar and
// status bar and the least sizes of its docked panes: on a small screen, or
// at a large scale, the panes alone can make it larger than the screen's
// available area, and the window then grows past the screen's edge, its
// status bar out of sight. Where that would happen the shown docked panes
// give way, along the direction that does not fit: each keeps the same share
// of its least extent, as large as the room allows, down to nothing if need
// be (a pane then shows its title and cuts its content); the screen never
// gives way. Where there is room every pane has its own least size again.

#include <QObject>
#include <QSize>

#include <functional>
#include <map>
#include <vector>

class QDockWidget;
class QMainWindow;

// The largest share, within [0, 1] and to 1/1024, of their least extents that
// the panes may keep so that the window's least extent, `least_at(share)`, is
// at most `room`. `least_at` does not grow as the share falls. 1 when the
// panes fit whole; 0 when even panes of no extent do not fit.
double pane_share_within(int room, const std::function<int(double share)>& least_at);

// Watches the window it is made for (as an event filter): whenever Qt lays the
// window out the panes are fitted to the room on its screen, and a window that
// a pane shown made larger than its screen goes back within it. The window
// asks for a fit itself when it goes to another screen.
class PaneRoom : public QObject {
public:
    explicit PaneRoom(QMainWindow& window);

    // The least size `dock` keeps where there is room, in pixels; an empty
    // size for the least size its title and content give it. Applied at once.
    void set_least_size(QDockWidget& dock, QSize least);

    // Gives the window's shown docked panes the least sizes that keep the
    // window's least size within the room its screen has now (without the
    // window manager's frame), each as large as it can be, and lays a shown
    // window out again at once where they changed. Does nothing while
    // nothing it depends on has changed since the last fit.
    void fit_to_screen();
    // A shown window that its least size made larger than its screen's
    // available area, or pushed past its edge, frame included, goes back to
    // the size it had before, as far as its least size and the screen allow,
    // and within the area.
    void keep_window_within_screen();

    // The share of their least height and width the docked panes keep now.
    double height_share() const { return shares[0]; }
    double width_share() const { return shares[1]; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    struct Pane {
        QDockWidget* dock = nullptr;
        QSize least;  // empty: its title's and content's
    };
    // Fits the panes to `room`; true when it fitted them anew.
    bool fit(QSize room);
    // The shown panes in the window's layout.
    std::vector<QDockWidget*> docked_panes() const;
    // Each pane at its share of its least height and width.
    void apply_shares(const std::vector<QDockWidget*>& docked, double height, double width);
    void apply_share(QDockWidget& dock, double height, double width);
    // What a fit depends on: the room, the window's least size, and each
    // pane's place and the least size of its content.
    std::vector<int> fit_inputs(QSize room) const;
    QSize window_least_size() const;
    Pane* pane_of(const QDockWidget& dock);
    // Notes a resize of the window from `was` to `now`.
    void window_resized(QSize was, QSize now);

    QMainWindow& window;
    std::vector<Pane> panes;
    double shares[2] = {1.0, 1.0};
    std::vector<int> last_inputs;
    bool fitting = false;
    // The size the window had before its least size made it larger; invalid
    // when it has had any other size since.
    QSize grown_from;
};
