#include "app/shell/parked_central.h"

#include <QEvent>
#include <QObject>
#include <QWidget>

namespace {

// Lives as a child of the widget it watches, and goes with it.
class ParkedCentralFilter : public QObject {
public:
    explicit ParkedCentralFilter(QWidget& central) : QObject(&central) {
        central.installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        // The layout parks the widget by moving it; its size stays.
        if (event->type() == QEvent::Move && watched == parent()) {
            auto* central = static_cast<QWidget*>(watched);
            if (parked_outside_parent(*central)) central->resize(0, 0);
        }
        return QObject::eventFilter(watched, event);
    }
};

}  // namespace

bool parked_outside_parent(const QWidget& widget) {
    const QWidget* parent = widget.parentWidget();
    return parent && !widget.size().isEmpty() && !widget.geometry().intersects(parent->rect());
}

void keep_parked_central_empty(QWidget& central) {
    new ParkedCentralFilter(central);
}
