#include "app/shell/pane_caption.h"

#include <QApplication>
#include <QDockWidget>
#include <QMouseEvent>
#include <QPainter>
#include <QPixmap>
#include <QStyleOptionDockWidget>
#include <QStyleOptionToolButton>
#include <QStylePainter>

#include <algorithm>

namespace {

// The style option a pane's title buttons take their icons with.
QStyleOptionDockWidget pane_option(const QDockWidget& pane) {
    QStyleOptionDockWidget option;
    option.initFrom(&pane);
    option.title = pane.windowTitle();
    const QDockWidget::DockWidgetFeatures features = pane.features();
    option.closable = features.testFlag(QDockWidget::DockWidgetClosable);
    option.movable = features.testFlag(QDockWidget::DockWidgetMovable);
    option.floatable = features.testFlag(QDockWidget::DockWidgetFloatable);
    return option;
}

// What each button is called: its accessible name (and the pin's tooltip),
// its object name and its description. The float and close buttons keep
// those of Qt's own title buttons.
struct ButtonNames {
    const char* name;
    const char* object_name;
    const char* description;
};

ButtonNames button_names(CaptionButton::Kind kind) {
    switch (kind) {
        case CaptionButton::Kind::auto_hide:
            return {"Auto Hide", "drawmere_dockwidget_autohidebutton",
                    "Hides the pane at the side of the window, or docks it again"};
        case CaptionButton::Kind::float_pane:
            return {"Float", "qt_dockwidget_floatbutton",
                    "Undocks and re-attaches the dock widget"};
        case CaptionButton::Kind::close:
            return {"Close", "qt_dockwidget_closebutton", "Closes the dock widget"};
    }
    return {"", "", ""};
}

}  // namespace

void paint_pin_glyph(QPainter& painter, const QRectF& box, PinState state, const QColor& color) {
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, false);
    // The design is 16 units square, the pin upright with its needle down;
    // lying, it is turned a quarter clockwise so that the needle points left.
    const double unit = box.width() / 16.0;
    painter.translate(box.center());
    if (state == PinState::auto_hidden) painter.rotate(90);
    painter.scale(unit, unit);
    painter.translate(-8, -8);
    QPen pen(color);
    pen.setWidthF(1.0);
    pen.setCapStyle(Qt::FlatCap);
    pen.setJoinStyle(Qt::MiterJoin);
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    // The head, with its shaded side; the collar; the needle.
    painter.drawRect(QRectF(5.5, 1.5, 5, 7));
    painter.fillRect(QRectF(8.5, 2, 2, 6.5), color);
    painter.drawLine(QPointF(3, 9.5), QPointF(13, 9.5));
    painter.drawLine(QPointF(8, 10), QPointF(8, 15));
    painter.restore();
}

CaptionButton::CaptionButton(Kind kind, QWidget* parent)
    : QAbstractButton(parent), button_kind(kind) {
    const ButtonNames names = button_names(kind);
    setObjectName(QString::fromLatin1(names.object_name));
    setFocusPolicy(Qt::NoFocus);
    setAccessibleName(QString::fromLatin1(names.name));
    setAccessibleDescription(QString::fromLatin1(names.description));
    if (kind == Kind::auto_hide) setToolTip(QString::fromLatin1(names.name));
}

void CaptionButton::set_pin_state(PinState state) {
    if (pin == state) return;
    pin = state;
    update();
}

int CaptionButton::icon_side() const {
    return style()->pixelMetric(QStyle::PM_SmallIconSize, nullptr, this);
}

QIcon CaptionButton::button_icon() const {
    const QDockWidget* pane = style_source;
    if (button_kind == Kind::auto_hide) {
        // Drawn at the size the float button's icon has, in the button's text colour.
        const QIcon float_icon =
            pane ? pane->style()->standardIcon(QStyle::SP_TitleBarNormalButton, nullptr, pane)
                 : style()->standardIcon(QStyle::SP_TitleBarNormalButton, nullptr, this);
        QSize size = float_icon.actualSize(QSize(icon_side(), icon_side()));
        if (size.isEmpty()) size = QSize(icon_side(), icon_side());
        const int side = std::min(size.width(), size.height());
        QPixmap picture(side, side);
        picture.fill(Qt::transparent);
        QPainter painter(&picture);
        // As dark as the style's own title icons: the text colour a third of
        // the way to the button's.
        const QColor text = palette().color(QPalette::ButtonText);
        const QColor button = palette().color(QPalette::Button);
        const auto blend = [](int from, int to) { return from + (to - from) * 35 / 100; };
        const QColor ink(blend(text.red(), button.red()), blend(text.green(), button.green()),
                         blend(text.blue(), button.blue()));
        paint_pin_glyph(painter, QRectF(0, 0, side, side), pin, ink);
        painter.end();
        return QIcon(picture);
    }
    const QStyle::StandardPixmap which = button_kind == Kind::float_pane
                                             ? QStyle::SP_TitleBarNormalButton
                                             : QStyle::SP_TitleBarCloseButton;
    if (!pane) return style()->standardIcon(which, nullptr, this);
    const QStyleOptionDockWidget option = pane_option(*pane);
    return pane->style()->standardIcon(which, &option, pane);
}

QSize CaptionButton::sizeHint() const {
    ensurePolished();
    int size = 2 * style()->pixelMetric(QStyle::PM_DockWidgetTitleBarButtonMargin, nullptr, this);
    const QIcon icon = button_icon();
    if (!icon.isNull()) {
        const QSize actual = icon.actualSize(QSize(icon_side(), icon_side()));
        size += std::max(actual.width(), actual.height());
    }
    return {size, size};
}

void CaptionButton::paintEvent(QPaintEvent*) {
    // As Qt paints its own title buttons: flat, a raised tool button only
    // under the pointer or pressed where the style frames them, the icon over
    // it. (The style knows Qt's title buttons by their class and frames any
    // other tool button always, so the panel is asked for only then.)
    QStylePainter painter(this);
    QStyleOptionToolButton option;
    option.initFrom(this);
    option.state |= QStyle::State_AutoRaise;
    const bool lit = (isEnabled() && underMouse()) || isDown() || isChecked();
    if (lit && style()->styleHint(QStyle::SH_DockWidget_ButtonsHaveFrame, nullptr, this)) {
        if (isEnabled() && underMouse() && !isChecked() && !isDown())
            option.state |= QStyle::State_Raised;
        if (isChecked()) option.state |= QStyle::State_On;
        if (isDown()) option.state |= QStyle::State_Sunken;
        painter.drawPrimitive(QStyle::PE_PanelButtonTool, option);
    } else if (isDown() || isChecked()) {
        option.state |= QStyle::State_On | QStyle::State_Sunken;
    }
    option.icon = button_icon();
    option.subControls = {};
    option.activeSubControls = {};
    option.features = QStyleOptionToolButton::None;
    option.arrowType = Qt::NoArrow;
    option.iconSize = QSize(icon_side(), icon_side());
    painter.drawComplexControl(QStyle::CC_ToolButton, option);
}

void CaptionButton::enterEvent(QEnterEvent* event) {
    if (isEnabled()) update();
    QAbstractButton::enterEvent(event);
}

void CaptionButton::leaveEvent(QEvent* event) {
    if (isEnabled()) update();
    QAbstractButton::leaveEvent(event);
}

PaneCaption::PaneCaption(QDockWidget* pane, PaneCaptionHost& host, Place place, QWidget* parent)
    : QWidget(parent), shown_pane(pane), host(host), caption_place(place) {
    setObjectName(QStringLiteral("PaneCaption"));
    pin_button = new CaptionButton(CaptionButton::Kind::auto_hide, this);
    float_pane_button = new CaptionButton(CaptionButton::Kind::float_pane, this);
    close_pane_button = new CaptionButton(CaptionButton::Kind::close, this);
    pin_button->set_pin_state(place == Place::slid_out ? PinState::auto_hidden : PinState::docked);
    follow_pane();
    QObject::connect(pin_button, &QAbstractButton::clicked, this, [this] {
        if (shown_pane) this->host.auto_hide_clicked(*shown_pane);
    });
    QObject::connect(float_pane_button, &QAbstractButton::clicked, this, [this] {
        if (shown_pane) shown_pane->setFloating(!shown_pane->isFloating());
    });
    QObject::connect(close_pane_button, &QAbstractButton::clicked, this, [this] {
        if (shown_pane) shown_pane->close();
    });
    refresh();
}

void PaneCaption::set_pane(QDockWidget& pane) {
    shown_pane = &pane;
    follow_pane();
    refresh();
    updateGeometry();
    update();
}

void PaneCaption::follow_pane() {
    for (const QMetaObject::Connection& connection : pane_connections)
        QObject::disconnect(connection);
    pane_connections.clear();
    for (CaptionButton* button : {pin_button, float_pane_button, close_pane_button})
        button->set_pane(shown_pane);
    if (!shown_pane) return;
    // A floating pane has no pin; the caption follows what the pane can do
    // and what it is called.
    pane_connections.push_back(QObject::connect(shown_pane, &QDockWidget::topLevelChanged, this,
                                                [this](bool) { refresh(); }));
    pane_connections.push_back(
        QObject::connect(shown_pane, &QDockWidget::featuresChanged, this,
                         [this](QDockWidget::DockWidgetFeatures) { refresh(); }));
    pane_connections.push_back(
        QObject::connect(shown_pane, &QWidget::windowTitleChanged, this, [this](const QString&) {
            updateGeometry();
            update();
        }));
}

bool PaneCaption::pinnable() const {
    return shown_pane && (caption_place == Place::slid_out || !shown_pane->isFloating());
}

void PaneCaption::refresh() {
    const QDockWidget::DockWidgetFeatures features =
        shown_pane ? shown_pane->features() : QDockWidget::NoDockWidgetFeatures;
    pin_button->setVisible(pinnable());
    float_pane_button->setVisible(caption_place == Place::title_bar &&
                                  features.testFlag(QDockWidget::DockWidgetFloatable));
    close_pane_button->setVisible(features.testFlag(QDockWidget::DockWidgetClosable));
    place_buttons();
    update();
}

QFont PaneCaption::title_font() const {
    // Qt draws a pane's title in the application's title font while the pane
    // keeps the font it was given for panes.
    if (shown_pane && shown_pane->font() != QApplication::font("QDockWidget"))
        return shown_pane->font();
    return QApplication::font("QDockWidgetTitle");
}

void PaneCaption::init_title_option(QStyleOptionDockWidget& option, const QRect& rect,
                                    bool closable, bool floatable) const {
    if (shown_pane) {
        option = pane_option(*shown_pane);
    } else {
        option.initFrom(this);
    }
    option.rect = rect;
    option.fontMetrics = QFontMetrics(title_font());
    option.closable = closable;
    option.floatable = floatable;
    option.verticalTitleBar = false;
}

PaneCaption::Layout PaneCaption::layout_parts() const {
    Layout parts;
    const QDockWidget* pane = shown_pane;
    QStyle* pane_style = pane ? pane->style() : style();
    const bool closable = !close_pane_button->isHidden();
    // The slid-out caption has its pin in the float button's place.
    const bool float_slot = !float_pane_button->isHidden() ||
                            (caption_place == Place::slid_out && !pin_button->isHidden());
    QStyleOptionDockWidget option;
    init_title_option(option, rect(), closable, float_slot);
    // The places Qt's title bar gives its buttons.
    if (closable)
        parts.close = pane_style->subElementRect(QStyle::SE_DockWidgetCloseButton, &option, pane);
    if (float_slot) {
        const QRect slot =
            pane_style->subElementRect(QStyle::SE_DockWidgetFloatButton, &option, pane);
        if (caption_place == Place::slid_out) {
            parts.pin = slot;
        } else {
            parts.float_button = slot;
        }
    }
    parts.title = rect();
    if (caption_place == Place::title_bar && !pin_button->isHidden()) {
        // Left of the first button, as far from it as the float button is
        // from the close button.
        const QRect& next = !parts.float_button.isNull() ? parts.float_button : parts.close;
        const int size = float_pane_button->sizeHint().width();
        QRect pin(0, 0, next.isNull() ? size : next.width(), next.isNull() ? size : next.height());
        const int right = next.isNull() ? rect().right() : next.left() - 1;
        pin.moveTopRight(QPoint(right, next.isNull() ? (height() - pin.height()) / 2 : next.top()));
        parts.pin = pin;
        // The style ends the title before the buttons it knows of; the
        // rectangle it gets is cut by the pin's width.
        parts.title.setRight(parts.title.right() - (right - pin.left() + 1));
    }
    return parts;
}

void PaneCaption::place_buttons() {
    const Layout parts = layout_parts();
    if (!pin_button->isHidden()) pin_button->setGeometry(parts.pin);
    if (!float_pane_button->isHidden()) float_pane_button->setGeometry(parts.float_button);
    if (!close_pane_button->isHidden()) close_pane_button->setGeometry(parts.close);
}

QSize PaneCaption::sizeHint() const {
    // Qt's title bar: the taller of its buttons with a pixel above and
    // below, or the title's line with the title margin above and below.
    const QDockWidget* pane = shown_pane;
    QStyle* pane_style = pane ? pane->style() : style();
    const int button =
        std::max(close_pane_button->sizeHint().height(), float_pane_button->sizeHint().height());
    const int margin = pane_style->pixelMetric(QStyle::PM_DockWidgetTitleMargin, nullptr, pane);
    const QFontMetrics metrics(title_font());
    const int height = std::max(button + 2, metrics.height() + 2 * margin);
    const int buttons = 3 * float_pane_button->sizeHint().width();
    return {
        metrics.horizontalAdvance(pane ? pane->windowTitle() : QString()) + buttons + 2 * margin,
        height};
}

QSize PaneCaption::minimumSizeHint() const {
    return {0, sizeHint().height()};
}

bool PaneCaption::event(QEvent* event) {
    const bool handled = QWidget::event(event);
    switch (event->type()) {
        case QEvent::StyleChange:
        case QEvent::FontChange:
        case QEvent::ScreenChangeInternal:
        case QEvent::ParentChange:
            updateGeometry();
            place_buttons();
            break;
        default:
            break;
    }
    return handled;
}

void PaneCaption::paintEvent(QPaintEvent*) {
    if (!shown_pane) return;
    QPainter painter(this);
    const Layout parts = layout_parts();
    QStyleOptionDockWidget option;
    init_title_option(option, parts.title, !close_pane_button->isHidden(),
                      !float_pane_button->isHidden() ||
                          (caption_place == Place::slid_out && !pin_button->isHidden()));
    painter.setFont(title_font());
    shown_pane->style()->drawControl(QStyle::CE_DockWidgetTitle, &option, &painter, shown_pane);
}

void PaneCaption::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    place_buttons();
}

void PaneCaption::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) {
        event->ignore();
        return;
    }
    // The caption takes the press, so that Qt does not begin a drag of its own.
    pressed = true;
    press_point = event->globalPosition().toPoint();
    event->accept();
}

void PaneCaption::mouseMoveEvent(QMouseEvent* event) {
    const QPoint now = event->globalPosition().toPoint();
    if (dragging) {
        if (!event->buttons().testFlag(Qt::LeftButton)) {
            end_drag();
            host.caption_drag_lost();
            return;
        }
        host.caption_drag_moved(now);
        return;
    }
    if (!pressed || !event->buttons().testFlag(Qt::LeftButton)) {
        pressed = false;
        return;
    }
    if ((now - press_point).manhattanLength() < QApplication::startDragDistance()) return;
    if (caption_place != Place::title_bar || !shown_pane ||
        !shown_pane->features().testFlag(QDockWidget::DockWidgetMovable))
        return;
    dragging = true;
    // Moves without the button come through too: they tell of a release
    // that went elsewhere.
    setMouseTracking(true);
    host.caption_drag_started(*shown_pane, press_point, now);
}

void PaneCaption::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) {
        event->ignore();
        return;
    }
    pressed = false;
    if (dragging) {
        end_drag();
        host.caption_drag_released(event->globalPosition().toPoint());
    }
}

void PaneCaption::end_drag() {
    dragging = false;
    pressed = false;
    setMouseTracking(false);
}

void PaneCaption::mouseDoubleClickEvent(QMouseEvent* event) {
    // The pane floats or docks as Qt's title bar has it do.
    pressed = false;
    event->ignore();
}
