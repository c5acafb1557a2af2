#include "app/shell/pane_docking.h"

#include "app/shell/auto_hide_layer.h"
#include "app/shell/auto_hide_panel.h"
#include "app/shell/smart_docking.h"

#include <QDockWidget>
#include <QEvent>
#include <QMainWindow>
#include <QTabBar>

namespace {

// Qt's main window may leave a tab bar it no longer uses shown and empty,
// under the one in use where panes are tabbed together; the base line it
// draws then shows over the tabs or not, as the two happen to stack. Once the
// window has laid itself out, an empty tab bar is hidden; Qt shows it again
// when it puts tabs on it.
class EmptyTabBarHider : public QObject {
public:
    explicit EmptyTabBarHider(QMainWindow& frame) : QObject(&frame), frame(frame) {
        frame.installEventFilter(this);
    }

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::LayoutRequest || event->type() == QEvent::Show) {
            if (!pending) {
                pending = true;
                QMetaObject::invokeMethod(
                    this,
                    [this] {
                        pending = false;
                        hide_empty_bars();
                    },
                    Qt::QueuedConnection);
            }
        }
        return false;
    }

private:
    void hide_empty_bars() {
        const QList<QTabBar*> bars = frame.findChildren<QTabBar*>(Qt::FindDirectChildrenOnly);
        for (QTabBar* empty : bars) {
            if (empty->count() > 0 || empty->isHidden()) continue;
            // Only one that lies where a bar in use is: Qt keeps others
            // shown, away from the window, and shows them again as it lays
            // the window out.
            for (const QTabBar* used : bars) {
                if (used->count() > 0 && !used->isHidden() &&
                    used->geometry().intersects(empty->geometry())) {
                    empty->hide();
                    break;
                }
            }
        }
    }

    QMainWindow& frame;
    bool pending = false;
};

}  // namespace

PaneDocking::PaneDocking(QMainWindow& frame)
    : frame(frame),
      auto_hide_layer(std::make_unique<AutoHideLayer>(frame, *this)),
      docking(std::make_unique<SmartDocking>(frame)) {
    docking->before_drag = [this] { auto_hide_layer->put_away_now(); };
    new EmptyTabBarHider(frame);
}

PaneDocking::~PaneDocking() {
    // The captions stay with their panes, which the frame deletes later, and
    // ask nothing of the layer once it is gone.
    for (QDockWidget* pane : panes) {
        if (auto* caption = caption_of(*pane)) caption->setEnabled(false);
    }
    if (PaneCaption* caption = auto_hide_layer->panel()->caption()) caption->setEnabled(false);
}

void PaneDocking::add_pane(QDockWidget& pane) {
    pane.setTitleBarWidget(new PaneCaption(&pane, *this, PaneCaption::Place::title_bar, &pane));
    auto_hide_layer->watch(pane);
    panes.push_back(&pane);
}

PaneCaption* PaneDocking::caption_of(const QDockWidget& pane) const {
    return dynamic_cast<PaneCaption*>(pane.titleBarWidget());
}

bool PaneDocking::pane_shown(const QDockWidget& pane) const {
    return auto_hide_layer->is_auto_hidden(pane) || !pane.isHidden();
}

void PaneDocking::toggle_pane(QDockWidget& pane) {
    if (pane_shown(pane)) {
        pane.close();
        return;
    }
    pane.show();
    pane.raise();
}

void PaneDocking::save(QSettings& profile, int layout_dpi) const {
    auto_hide_layer->save(profile, layout_dpi);
}

void PaneDocking::restore(QSettings& profile, int saved_dpi) {
    auto_hide_layer->restore(profile, saved_dpi);
}

void PaneDocking::auto_hide_clicked(QDockWidget& pane) {
    if (auto_hide_layer->is_auto_hidden(pane)) {
        auto_hide_layer->unpin(pane);
    } else {
        auto_hide_layer->pin(pane);
    }
}

void PaneDocking::caption_drag_started(QDockWidget& pane, QPoint press, QPoint now) {
    docking->begin(pane, press, now);
}

void PaneDocking::caption_drag_moved(QPoint now) {
    docking->move(now);
}

void PaneDocking::caption_drag_released(QPoint now) {
    docking->release(now);
}

void PaneDocking::caption_drag_lost() {
    docking->cancel();
}
