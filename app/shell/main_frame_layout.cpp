#include "app/shell/main_frame.h"

#include "app/shell/interface_scale.h"
#include "app/shell/pane_docking.h"
#include "app/shell/pane_room.h"
#include "app/view/command_ids.h"
#include "app/view/dpi_provider.h"
#include "app/view/window_placement.h"

#include <QCoreApplication>
#include <QDialog>
#include <QDockWidget>
#include <QGuiApplication>
#include <QMetaObject>
#include <QPointer>
#include <QScreen>
#include <QSettings>
#include <QWindow>

#include <algorithm>
#include <cmath>
#include <optional>
#include <utility>

// The main frame's layout across screens and starts: the window's and the
// panes' sizes follow the DPI of the screen they are on, keeping their size
// in 96-dpi terms, and the layout is saved to the profile and restored from
// it.
namespace {

// Levels of widgets from a pane's innermost control up to the window.
constexpr int layout_levels = 8;

// The first size of the window, in pixels at 96 DPI.
constexpr QSize first_window_size(1200, 800);
// The least size of the Tools pane, in pixels at 96 DPI.
constexpr QSize tools_least_size(220, 120);

// A DPI scale the profile keeps under `key`, if it is a sensible one.
std::optional<double> saved_scale(const QSettings& profile, const QString& key) {
    bool ok = false;
    const double scale = profile.value(key).toDouble(&ok);
    if (ok && scale >= 0.25 && scale <= 8.0) return scale;
    return std::nullopt;
}

// The DPI scale a profile's layout was saved at; 1 for a profile that does
// not say (written before the scale was kept) or says nothing sensible.
double saved_layout_scale(const QSettings& profile) {
    return saved_scale(profile, QStringLiteral("Workspace/Scale")).value_or(1.0);
}

// Where the profile keeps the scale of a pane that floats, by the pane's name.
QString floating_pane_scale_key(const QDockWidget& dock) {
    return QStringLiteral("Workspace/FloatingPaneScales/") + dock.objectName();
}

// The DPI a pane's saved size is for: a floating pane's own scale, else the
// layout's.
int saved_pane_dpi(const QSettings& profile, const QDockWidget& dock) {
    const double scale =
        saved_scale(profile, floating_pane_scale_key(dock)).value_or(saved_layout_scale(profile));
    return static_cast<int>(std::lround(scale * 96.0));
}

int scaled_extent(int extent, double ratio) {
    return std::max(static_cast<int>(std::lround(extent * ratio)), 1);
}

QSize scaled_size(QSize size, double ratio) {
    return {scaled_extent(size.width(), ratio), scaled_extent(size.height(), ratio)};
}

// A size in whole pixels, at least 1 x 1.
QSize whole_size(QSizeF size) {
    return {std::max(static_cast<int>(std::lround(size.width())), 1),
            std::max(static_cast<int>(std::lround(size.height())), 1)};
}

// A window's rectangle at its size for a new scale, found on `screen`, the
// screen whose scale it takes. Its top left corner stays where it is unless
// that would carry its centre off that screen: then it moves by the least
// that keeps the centre on it. Qt counts a window on the screen that holds
// its centre, so the window stays where its scale came from; kept at the top
// left alone, a window doubled across the edge to a screen of scale 1 on its
// right would find its centre there, halve, find it back, and so on.
QRect rescaled_on_screen(const QRect& window, QSize size, const QRect& screen) {
    QRect placed(window.topLeft(), size);
    const QPoint centre = placed.center();
    const QPoint kept(std::clamp(centre.x(), screen.left(), screen.right()),
                      std::clamp(centre.y(), screen.top(), screen.bottom()));
    placed.translate(kept - centre);
    return placed;
}

}  // namespace

void CMainFrame::apply_least_pane_size(QDockWidget& dock, int dpi) {
    if (&dock != pane(ID_VIEW_RIGHT_PANEL)) return;
    pane_room->set_least_size(dock, QSize(scale_px(tools_least_size.width(), dpi),
                                          scale_px(tools_least_size.height(), dpi)));
}

void CMainFrame::follow_window_dpi() {
    // The layout that comes back has the sizes it was saved with.
    if (restoring_layout) return;
    const int dpi = get_window_dpi(window_handle(this));
    if (dpi == sizes_dpi) return;
    const double ratio = static_cast<double>(dpi) / sizes_dpi;
    // The window keeps its size in 96-dpi terms: it takes the same room on
    // the desktop at the new scale. The panes' extents are taken before new
    // least sizes or the window's new size lay them out again.
    const PaneExtents extents = scaled_pane_extents(ratio);
    const QRect was = geometry();
    panes_settling = true;
    sizes_dpi = dpi;
    apply_scaled_sizes(dpi);
    if (!(windowState() & (Qt::WindowMaximized | Qt::WindowFullScreen))) {
        // What the last change of scale asked for, where the window has the size it got then:
        // its least size at that scale may have made it larger, and the size it keeps in
        // 96-dpi terms is the one asked for, unrounded, so that an odd size halved comes back
        // whole.
        const QSizeF base = rescale.asked.isValid() && size() == rescale.obtained
                                ? rescale.asked
                                : QSizeF(was.size());
        rescale.asked = base * ratio;
        rescale.obtained = QSize();
        rescale_window(*this, was, whole_size(rescale.asked));
    }
    resize_panes(extents);
    // The window's parts take their new fonts and metrics from events posted
    // meanwhile; until then the panes keep the least sizes of the old scale,
    // and a pane shrunk to a screen of a lower scale kept most of its size at
    // the higher one. Once everything posted has been handled and laid out,
    // in the order it was posted, the panes are given their sizes again.
    QMetaObject::invokeMethod(
        this,
        [this, extents] {
            QCoreApplication::sendPostedEvents();
            // A widget whose least size changed asks its parent to lay itself out again only
            // once it has itself: one round of layout requests per level of the window's
            // widgets, so that the panes' least sizes are those of the new scale throughout.
            for (int level = 0; level < layout_levels; ++level)
                QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
            panes_settling = false;
            // The window was given its new size within the least size of the old scale,
            // which can be larger than the new one: it has the size asked for now, as far as
            // its least size at the new scale allows.
            if (rescale.asked.isValid() && size() != whole_size(rescale.asked) &&
                !(windowState() & (Qt::WindowMaximized | Qt::WindowFullScreen)))
                resize(whole_size(rescale.asked));
            resize_panes(extents);
            pane_room->keep_window_within_screen();
            if (rescale.asked.isValid()) rescale.obtained = size();
        },
        Qt::QueuedConnection);
}

CMainFrame::PaneExtents CMainFrame::scaled_pane_extents(double ratio) const {
    PaneExtents extents;
    for (const auto& [id, dock] : panes) {
        // A floating pane follows the scale of its own screen.
        if (!dock->isVisible() || dock->isFloating()) continue;
        add_pane_extent(extents, *dock, ratio);
    }
    return extents;
}

void CMainFrame::add_pane_extent(PaneExtents& extents, QDockWidget& dock, double ratio) const {
    // The size the pane was last laid out at, when that was at the window's
    // scale: a pane just shown again, or laid out anew while the window
    // changes scale, is not at its size yet.
    QSize size = dock.size();
    const auto known = laid_out_panes.find(&dock);
    if (known != laid_out_panes.end() && known->second.dpi == sizes_dpi) size = known->second.size;
    const Qt::DockWidgetArea area = dockWidgetArea(&dock);
    if (area == Qt::LeftDockWidgetArea || area == Qt::RightDockWidgetArea) {
        extents.across.append(&dock);
        extents.widths.append(scaled_extent(size.width(), ratio));
    } else if (area == Qt::TopDockWidgetArea || area == Qt::BottomDockWidgetArea) {
        extents.down.append(&dock);
        extents.heights.append(scaled_extent(size.height(), ratio));
    }
}

void CMainFrame::note_pane_size(QDockWidget& dock) {
    // While the window changes scale, or waits to scale its restored panes,
    // Qt lays the panes out by least sizes of the other scale.
    if (panes_settling || restoring_layout || pending_pane_ratio != 1.0 || !dock.isVisible() ||
        dock.isFloating())
        return;
    laid_out_panes[&dock] = {dock.size(), sizes_dpi};
}

void CMainFrame::follow_shown_pane(QDockWidget& dock) {
    if (dock.isFloating()) {
        follow_pane_dpi(dock);
        return;
    }
    // A pane hidden while the window changed scale comes back at its size in
    // 96-dpi terms, once it is laid out in the window again.
    const auto known = laid_out_panes.find(&dock);
    if (known == laid_out_panes.end() || known->second.dpi == sizes_dpi) {
        // Qt gave it its size while it was hidden, and lays it out at that size.
        note_pane_size(dock);
        return;
    }
    const double ratio = static_cast<double>(sizes_dpi) / known->second.dpi;
    known->second.dpi = sizes_dpi;
    known->second.size = scaled_size(known->second.size, ratio);
    QMetaObject::invokeMethod(
        this,
        [this, pane = QPointer<QDockWidget>(&dock)] {
            if (!pane || !pane->isVisible() || pane->isFloating()) return;
            PaneExtents extents;
            add_pane_extent(extents, *pane, 1.0);
            resize_panes(extents);
        },
        Qt::QueuedConnection);
}

void CMainFrame::resize_panes(const PaneExtents& extents) {
    if (!extents.across.isEmpty()) resizeDocks(extents.across, extents.widths, Qt::Horizontal);
    if (!extents.down.isEmpty()) resizeDocks(extents.down, extents.heights, Qt::Vertical);
}

void CMainFrame::rescale_window(QWidget& window, const QRect& was, QSize size) {
    const QScreen* on = window.screen();
    const QRect placed = on ? rescaled_on_screen(was, size, on->geometry())
                            : QRect(window.geometry().topLeft(), size);
    if (placed.topLeft() == was.topLeft()) {
        window.resize(size);
    } else {
        window.setGeometry(placed);
    }
}

int CMainFrame::floating_pane_dpi(const QDockWidget& dock) const {
    const auto found = floating_dpis.find(&dock);
    return found == floating_dpis.end() ? sizes_dpi : found->second;
}

void CMainFrame::follow_pane_dpi(QDockWidget& dock) {
    if (restoring_layout || !dock.isFloating() || !dock.isVisible()) return;
    // A pane just floated, or floating as the layout came back, has its window made on the
    // screen Qt guesses (the primary) before that window is placed where the pane is; the
    // screen that holds its centre is the one it takes once Qt has placed it, and Qt tells
    // the change then.
    const QScreen* holding = QGuiApplication::screenAt(dock.geometry().center());
    if (holding && holding != dock.screen()) return;
    const int dpi = get_window_dpi(window_handle(&dock));
    const int known = floating_pane_dpi(dock);
    if (dpi == known) return;
    // Its size is taken before a new least size can change it.
    const QRect was = dock.geometry();
    floating_dpis[&dock] = dpi;
    apply_least_pane_size(dock, dpi);
    rescale_window(dock, was, scaled_size(was.size(), static_cast<double>(dpi) / known));
}

void CMainFrame::fit_frame_on_screen() {
    const QSize wanted = std::exchange(size_wanted, QSize());
    const QScreen* on = screen();
    if (!on || !windowHandle() || (windowState() & (Qt::WindowMaximized | Qt::WindowFullScreen)))
        return;
    // The frame it has now leaves the panes the room they have.
    pane_room->fit_to_screen();
    const QRect was = geometry();
    const QRect placed = fitted_within(QRect(was.topLeft(), wanted.isValid() ? wanted : was.size()),
                                       windowHandle()->frameMargins(), on->availableGeometry());
    if (placed != was) setGeometry(placed);
    // A box that opened before was centred on where the window was before the
    // window manager placed it (the screen's top-left corner for a first
    // window): it is centred again on where the window is now.
    for (QDialog* dialog : findChildren<QDialog*>(Qt::FindDirectChildrenOnly)) {
        if (dialog->isVisible()) dialog->setGeometry(centred_on_parent(*dialog, dialog->size()));
    }
}

bool CMainFrame::eventFilter(QObject* watched, QEvent* event) {
    if (auto* dock = qobject_cast<QDockWidget*>(watched)) {
        if (event->type() == QEvent::ScreenChangeInternal) follow_pane_dpi(*dock);
        if (event->type() == QEvent::Show) follow_shown_pane(*dock);
        if (event->type() == QEvent::Resize) note_pane_size(*dock);
    }
    return QMainWindow::eventFilter(watched, event);
}

void CMainFrame::restore_layout(QSettings& profile) {
    const QByteArray saved_geometry =
        profile.value(QStringLiteral("Workspace/Geometry")).toByteArray();
    const bool restored = !saved_geometry.isEmpty() && restoreGeometry(saved_geometry);
    const QByteArray state = profile.value(QStringLiteral("Workspace/State")).toByteArray();
    if (!state.isEmpty()) {
        // The saved sizes come back within the least sizes of the scale they were saved at, on
        // the screen the window comes back on, not within those of the screen it was made on
        // (the primary): Qt's parts take theirs from the application's fonts and the style's
        // metrics, which every widget takes at once, and the Tools pane has its own.
        apply_interface_scale_at(this,
                                 static_cast<int>(std::lround(saved_layout_scale(profile) * 96.0)));
        QCoreApplication::sendPostedEvents();
        for (const auto& [id, dock] : panes)
            apply_least_pane_size(*dock, saved_pane_dpi(profile, *dock));
        restoring_layout = true;
        restoreState(state);
        // A floating pane's window needs its parent's, so the window's own may be made now,
        // and Qt makes a window on the primary screen until it has placed it: the window goes
        // on the screen that holds its centre, where Qt puts it when it shows it.
        QScreen* holding = QGuiApplication::screenAt(geometry().center());
        if (windowHandle() && holding && holding != windowHandle()->screen())
            windowHandle()->setScreen(holding);
        restoring_layout = false;
    }
    // The panes that hide automatically, at the size they were saved at.
    pane_docking->restore(profile,
                          static_cast<int>(std::lround(saved_layout_scale(profile) * 96.0)));
    // A floating pane has its size for the scale it was saved at (the
    // window's, when the profile does not say) and takes its screen's.
    floating_dpis.clear();
    for (const auto& [id, dock] : panes) {
        if (!dock->isFloating()) continue;
        floating_dpis[dock] = saved_pane_dpi(profile, *dock);
        apply_least_pane_size(*dock, floating_dpis[dock]);
        follow_pane_dpi(*dock);
    }
    // The restored geometry may have put the window on another screen.
    const int dpi = get_window_dpi(window_handle(this));
    if (!restored) {
        // Within the screen with the window manager's frame: at a large scale, or on a small
        // screen, the first size can be more than the screen holds. Until the window is shown
        // its frame is a guess, and the size it wants is given again once the frame is known.
        const QSize first(scale_px(first_window_size.width(), dpi),
                          scale_px(first_window_size.height(), dpi));
        size_wanted = first;
        resize(first.boundedTo(room_on_screen(*this)));
    } else {
        const int saved_dpi = static_cast<int>(std::lround(saved_layout_scale(profile) * 96.0));
        const double ratio = static_cast<double>(dpi) / saved_dpi;
        if (dpi != saved_dpi) {
            if (!(windowState() & (Qt::WindowMaximized | Qt::WindowFullScreen))) {
                // Within the screen with the frame, as the restored geometry itself is.
                const QRect scaled(geometry().topLeft(), scaled_size(size(), ratio));
                size_wanted = scaled.size();
                const QScreen* on = screen();
                setGeometry(on ? fitted_within(scaled, expected_frame_margins(*this),
                                               on->availableGeometry())
                               : scaled);
            }
            // The panes are laid out at their saved sizes first (within the
            // least sizes they had then), and scaled at the first show.
            pending_pane_ratio = ratio;
            apply_scaled_sizes(saved_dpi);
            sizes_dpi = dpi;
            return;
        }
    }
    if (dpi != sizes_dpi) {
        sizes_dpi = dpi;
        apply_scaled_sizes(dpi);
    }
    // Before the first show lays the window out: a window that showed would grow by the panes'
    // least sizes before they could give way.
    pane_room->fit_to_screen();
}

void CMainFrame::save_layout(QSettings& profile) const {
    profile.setValue(QStringLiteral("Workspace/Geometry"), saveGeometry());
    profile.setValue(QStringLiteral("Workspace/State"), saveState());
    profile.setValue(QStringLiteral("Workspace/Scale"), sizes_dpi / 96.0);
    pane_docking->save(profile, sizes_dpi);
    profile.remove(QStringLiteral("Workspace/FloatingPaneScales"));
    for (const auto& [id, dock] : panes) {
        if (dock->isFloating())
            profile.setValue(floating_pane_scale_key(*dock), floating_pane_dpi(*dock) / 96.0);
    }
}
