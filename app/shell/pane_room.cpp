#include "app/shell/pane_room.h"

#include "app/view/window_placement.h"

#include <QDockWidget>
#include <QEvent>
#include <QLayout>
#include <QMainWindow>
#include <QMargins>
#include <QResizeEvent>
#include <QScreen>

#include <algorithm>
#include <cmath>

namespace {

// Shares are found to 1/1024.
constexpr int share_steps = 1024;

// A least extent at `share` of `natural`: at least one pixel, which is as
// good as nothing beside the pane's title.
int extent_at(int natural, double share) {
    return std::max(1, static_cast<int>(std::floor(natural * share)));
}

}  // namespace

double pane_share_within(int room, const std::function<int(double share)>& least_at) {
    if (least_at(1.0) <= room) return 1.0;
    if (least_at(0.0) > room) return 0.0;
    // least_at(low) fits, least_at(high) does not.
    int low = 0;
    int high = share_steps;
    while (high - low > 1) {
        const int middle = (low + high) / 2;
        if (least_at(static_cast<double>(middle) / share_steps) <= room) {
            low = middle;
        } else {
            high = middle;
        }
    }
    return static_cast<double>(low) / share_steps;
}

PaneRoom::PaneRoom(QMainWindow& window) : QObject(&window), window(window) {
    window.installEventFilter(this);
}

bool PaneRoom::eventFilter(QObject* watched, QEvent* event) {
    if (watched != &window) return false;
    switch (event->type()) {
        case QEvent::Resize: {
            const auto* resized = static_cast<QResizeEvent*>(event);
            window_resized(resized->oldSize(), resized->size());
            break;
        }
        case QEvent::LayoutRequest:
            // Qt lays the window out by the panes' least sizes as they are: where the panes
            // give way now, the window is laid out again, and goes back within its screen.
            fit_to_screen();
            keep_window_within_screen();
            break;
        default:
            break;
    }
    return false;
}

void PaneRoom::fit_to_screen() {
    // A hidden window is laid out when it shows.
    if (fit(room_on_screen(window)) && window.layout() && window.isVisible())
        window.layout()->activate();
}

void PaneRoom::window_resized(QSize was, QSize now) {
    // Qt makes a window that is smaller than its least size as large as that, and no larger.
    const QSize least = window.minimumSize();
    const bool grown =
        was.isValid() && ((now.width() > was.width() && now.width() == least.width()) ||
                          (now.height() > was.height() && now.height() == least.height()));
    if (!grown) {
        grown_from = QSize();
    } else if (!grown_from.isValid()) {
        grown_from = was;
    }
}

void PaneRoom::keep_window_within_screen() {
    // A pane shown lays the window out at once, and the window grows by the pane's least size
    // before the panes can give way; growing, it may also have pushed its status bar past the
    // screen's edge.
    const QScreen* on = window.screen();
    if (!grown_from.isValid() || !on || !window.isVisible() ||
        (window.windowState() & (Qt::WindowMaximized | Qt::WindowFullScreen)))
        return;
    const QRect area = on->availableGeometry();
    const QMargins frame = expected_frame_margins(window);
    if (area.contains(window.geometry().marginsAdded(frame))) return;
    const QSize size_back =
        grown_from.expandedTo(window.minimumSize()).boundedTo(room_on_screen(window));
    window.setGeometry(fitted_within(QRect(window.geometry().topLeft(), size_back), frame, area));
}

PaneRoom::Pane* PaneRoom::pane_of(const QDockWidget& dock) {
    for (Pane& pane : panes) {
        if (pane.dock == &dock) return &pane;
    }
    return nullptr;
}

void PaneRoom::set_least_size(QDockWidget& dock, QSize least) {
    Pane* pane = pane_of(dock);
    if (!pane) {
        panes.push_back({&dock, least});
        pane = &panes.back();
    }
    pane->least = least;
    const std::vector<QDockWidget*> docked = docked_panes();
    const bool in_window = std::find(docked.begin(), docked.end(), &dock) != docked.end();
    // A pane that gives way now keeps its share of the new least size until the next fit.
    if (in_window) {
        apply_share(dock, shares[0], shares[1]);
    } else {
        apply_share(dock, 1.0, 1.0);
    }
}

std::vector<QDockWidget*> PaneRoom::docked_panes() const {
    std::vector<QDockWidget*> docked;
    for (QDockWidget* dock : window.findChildren<QDockWidget*>(Qt::FindDirectChildrenOnly)) {
        if (!dock->isHidden() && !dock->isFloating() &&
            window.dockWidgetArea(dock) != Qt::NoDockWidgetArea)
            docked.push_back(dock);
    }
    return docked;
}

void PaneRoom::apply_share(QDockWidget& dock, double height, double width) {
    const Pane* pane = pane_of(dock);
    const QSize least = pane ? pane->least : QSize();
    // The least size the pane has of its own; measured with nothing of its own set.
    QSize natural = least;
    QWidget* content = dock.widget();
    QSize dock_least = least.isEmpty() ? QSize(0, 0) : least;
    QSize content_least(0, 0);
    if (height < 1.0 || width < 1.0) {
        if (least.isEmpty()) {
            if (content) content->setMinimumSize(0, 0);
            dock.setMinimumSize(0, 0);
            natural = dock.minimumSizeHint();
        }
        // The content asks for nothing along a direction that gives way; the pane keeps its
        // share there.
        if (height < 1.0) {
            dock_least.setHeight(extent_at(natural.height(), height));
            content_least.setHeight(1);
        }
        if (width < 1.0) {
            dock_least.setWidth(extent_at(natural.width(), width));
            content_least.setWidth(1);
        }
    }
    if (content && content->minimumSize() != content_least) content->setMinimumSize(content_least);
    if (dock.minimumSize() != dock_least) dock.setMinimumSize(dock_least);
}

void PaneRoom::apply_shares(const std::vector<QDockWidget*>& docked, double height, double width) {
    for (QDockWidget* dock : docked) apply_share(*dock, height, width);
}

QSize PaneRoom::window_least_size() const {
    QLayout* layout = window.layout();
    return layout ? layout->totalMinimumSize() : window.minimumSizeHint();
}

std::vector<int> PaneRoom::fit_inputs(QSize room) const {
    const QSize least = window_least_size();
    std::vector<int> inputs{room.width(), room.height(), least.width(), least.height()};
    for (QDockWidget* dock : window.findChildren<QDockWidget*>(Qt::FindDirectChildrenOnly)) {
        const QSize content = dock->widget() ? dock->widget()->minimumSizeHint() : QSize();
        inputs.insert(inputs.end(), {dock->isHidden() ? 0 : 1, dock->isFloating() ? 1 : 0,
                                     static_cast<int>(window.dockWidgetArea(dock)), content.width(),
                                     content.height()});
    }
    for (const Pane& pane : panes)
        inputs.insert(inputs.end(), {pane.least.width(), pane.least.height()});
    return inputs;
}

bool PaneRoom::fit(QSize room) {
    if (fitting || !room.isValid()) return false;
    if (fit_inputs(room) == last_inputs) return false;
    fitting = true;
    // Every pane at its own least size first: a floating or hidden one keeps it.
    for (QDockWidget* dock : window.findChildren<QDockWidget*>(Qt::FindDirectChildrenOnly))
        apply_share(*dock, 1.0, 1.0);
    const std::vector<QDockWidget*> docked = docked_panes();
    const double height = pane_share_within(room.height(), [&](double share) {
        apply_shares(docked, share, 1.0);
        return window_least_size().height();
    });
    const double width = pane_share_within(room.width(), [&](double share) {
        apply_shares(docked, height, share);
        return window_least_size().width();
    });
    apply_shares(docked, height, width);
    shares[0] = height;
    shares[1] = width;
    last_inputs = fit_inputs(room);
    fitting = false;
    return true;
}
