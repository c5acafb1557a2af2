#include "app/shell/window_icons.h"

#include "app/shell/drawmere_app.h"
#include "app/view/command_ids.h"
#include "app/view/dpi_provider.h"

#include <QCoreApplication>
#include <QDir>
#include <QDockWidget>
#include <QEvent>
#include <QImage>
#include <QMainWindow>
#include <QPixmap>
#include <QPointer>
#include <QTabBar>

#include <span>
#include <utility>
#include <vector>

namespace {

QString& icon_folder() {
    static QString folder = QStringLiteral("resources");
    return folder;
}

// The pictures "<stem>-<size>.png" of every size that can be read.
QIcon icon_from_pictures(const QString& stem, std::span<const int> sizes) {
    QIcon icon;
    for (const int size : sizes) {
        const QImage picture(window_icon_file(stem + QLatin1Char('-') + QString::number(size) +
                                              QStringLiteral(".png")));
        if (!picture.isNull()) icon.addPixmap(QPixmap::fromImage(picture));
    }
    return icon;
}

const char* pane_picture_name(int pane_id) {
    switch (pane_id) {
        case ID_VIEW_PANEL_A:
            return "panel-a";
        case ID_VIEW_PANEL_B:
            return "panel-b";
        case ID_VIEW_OUTPUT:
            return "output";
        case ID_VIEW_RIGHT_PANEL:
            return "tools";
        default:
            return nullptr;
    }
}

// Qt's main window shows panes tabbed together on a tab bar of its own, with
// each pane's title and no icon. This puts each pane's icon on its tab, at
// the small size for the bar's DPI, whenever the window has laid its tab bars
// out again (Qt adds, removes and reorders their tabs then).
class DockTabIcons : public QObject {
public:
    DockTabIcons(QMainWindow& frame, std::vector<std::pair<QPointer<QDockWidget>, QIcon>> icons)
        : QObject(&frame), frame(frame), icons(std::move(icons)) {
        frame.installEventFilter(this);
        schedule();
    }

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        switch (event->type()) {
            case QEvent::LayoutRequest:
            case QEvent::ChildAdded:
            case QEvent::Show:
            case QEvent::ScreenChangeInternal:
                schedule();
                break;
            default:
                break;
        }
        return false;
    }

private:
    // After the layout the event asks for: the tabs are in place then.
    void schedule() {
        if (pending) return;
        pending = true;
        QMetaObject::invokeMethod(
            this,
            [this] {
                pending = false;
                apply();
            },
            Qt::QueuedConnection);
    }

    void apply() {
        for (QTabBar* bar : frame.findChildren<QTabBar*>(Qt::FindDirectChildrenOnly)) {
            const int side = scale_px(pane_small_icon_size, get_window_dpi(window_handle(bar)));
            if (bar->iconSize() != QSize(side, side)) bar->setIconSize(QSize(side, side));
            for (int index = 0; index < bar->count(); ++index) {
                const QIcon* icon = icon_titled(bar->tabText(index));
                // Setting the same icon again would lay the bar out again.
                if (icon && bar->tabIcon(index).cacheKey() != icon->cacheKey())
                    bar->setTabIcon(index, *icon);
            }
        }
    }

    // The icon of the pane whose title the tab shows.
    const QIcon* icon_titled(const QString& title) const {
        for (const auto& [dock, icon] : icons) {
            if (dock && dock->windowTitle() == title) return &icon;
        }
        return nullptr;
    }

    QMainWindow& frame;
    std::vector<std::pair<QPointer<QDockWidget>, QIcon>> icons;
    bool pending = false;
};

}  // namespace

void set_window_icon_folder(const QString& folder) {
    icon_folder() = folder;
}

QString window_icon_file(const QString& name) {
    QString folder = icon_folder();
    if (QDir::isRelativePath(folder))
        folder = QCoreApplication::applicationDirPath() + QLatin1Char('/') + folder;
    if (!folder.endsWith(QLatin1Char('/'))) folder += QLatin1Char('/');
    return folder + name;
}

QIcon program_icon() {
    return icon_from_pictures(QStringLiteral("program"), program_icon_sizes);
}

QIcon pane_icon(int pane_id, PaneIconSet set) {
    const char* name = pane_picture_name(pane_id);
    if (!name) return {};
    const QString stem =
        QStringLiteral("pane-") + QString::fromLatin1(name) +
        (set == PaneIconSet::high_colour ? QStringLiteral("-high") : QStringLiteral("-plain"));
    return icon_from_pictures(stem, pane_icon_sizes);
}

PaneIconSet chosen_pane_icon_set() {
    const CDrawmereApp* app = CDrawmereApp::instance();
    return !app || app->hi_color_icons != 0 ? PaneIconSet::high_colour : PaneIconSet::plain;
}

void set_docking_pane_icons(QMainWindow& frame, const std::map<int, QDockWidget*>& panes) {
    const PaneIconSet set = chosen_pane_icon_set();
    std::vector<std::pair<QPointer<QDockWidget>, QIcon>> icons;
    for (const auto& [id, dock] : panes) {
        const QIcon icon = pane_icon(id, set);
        if (icon.isNull()) continue;
        dock->setWindowIcon(icon);
        icons.emplace_back(dock, icon);
    }
    new DockTabIcons(frame, std::move(icons));
}
