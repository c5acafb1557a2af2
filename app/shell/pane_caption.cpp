/*
 * Draws and runs the caption strip of a dock pane: its title, its pin, float and close buttons,
 * and the mouse handling that focuses or drags the pane. Changes in the pane arrive through
 * signals and lead to a refresh, which settles which buttons show and then places them. Button
 * places and title room come from one layout calculation that asks the pane's style where a title
 * bar would put them, so painting and placement agree. A left press arms a drag; once the mouse
 * has travelled far enough, the host is told of the start, the moves and either the release or the
 * loss of the drag.
 */
#include "app/shell/pane_caption.h"

#include "app/shell/frame_look.h"
#include "app/shell/frame_look_style.h"
#include "app/view/dpi_provider.h"

#include <QApplication>
#include <QDockWidget>
#include <QMouseEvent>
#include <QPainter>
#include <QStyleOptionDockWidget>

#include <algorithm>

namespace {

// The style option a pane's title buttons take their icons with.
QStyleOptionDockWidget pane_option(const QDockWidget& pane) {
    QStyleOptionDockWidget option;
    // This fills in just what widgets have in common, such as rectangle, palette and direction, so
    // the title and the feature flags are copied from the pane by hand below.
    option.initFrom(&pane);
    option.title = pane.windowTitle();
    const QDockWidget::DockWidgetFeatures features = pane.features();
    option.closable = features.testFlag(QDockWidget::DockWidgetClosable);
    option.movable = features.testFlag(QDockWidget::DockWidgetMovable);
    option.floatable = features.testFlag(QDockWidget::DockWidgetFloatable);
    return option;
}

// What each button is called: its accessible name and tooltip, its object
// name and its description. The float and close buttons keep those of Qt's
// own title buttons.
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
    // Reached only by a value that no case handles; it yields empty strings, not null pointers.
    return {"", "", ""};
}

double scale_of(const QWidget& widget) {
    // 96 DPI counts as scale 1, so 144 DPI gives 1.5; the floating-point divisor keeps the
    // fraction.
    return get_window_dpi(window_handle(&widget)) / 96.0;
}

}  // namespace

CaptionButton::CaptionButton(Kind kind, QWidget* parent)
    : QAbstractButton(parent), button_kind(kind) {
    const ButtonNames names = button_names(kind);
    setObjectName(QString::fromLatin1(names.object_name));
    // A click on a button leaves the keyboard focus where it was.
    setFocusPolicy(Qt::NoFocus);
    setAccessibleName(QString::fromLatin1(names.name));
    setAccessibleDescription(QString::fromLatin1(names.description));
    setToolTip(QString::fromLatin1(names.name));
}

void CaptionButton::set_pin_state(PinState state) {
    if (pin == state) return;
    pin = state;
    update();
}

// The button paints its own glyph, yet measures the style's standard icon, so that it takes the
// size that icon would need. The pin and the float button both measure the normal-button icon.
int CaptionButton::icon_extent() const {
    const QStyle::StandardPixmap which = button_kind == Kind::close
                                             ? QStyle::SP_TitleBarCloseButton
                                             : QStyle::SP_TitleBarNormalButton;
    const QDockWidget* pane = style_source;
    QIcon icon;
    // The icon is asked for on behalf of the pane, so the pane's own style decides it; without a
    // pane the button's style stands in.
    if (pane) {
        const QStyleOptionDockWidget option = pane_option(*pane);
        icon = pane->style()->standardIcon(which, &option, pane);
    } else {
        icon = style()->standardIcon(which, nullptr, this);
    }
    // With no icon the extent is zero and the button shrinks to its margins.
    if (icon.isNull()) return 0;
    const int side = style()->pixelMetric(QStyle::PM_SmallIconSize, nullptr, this);
    // An icon may be smaller than the size asked for: asked for 16 by 16, one drawn at 10 by 8
    // gives an extent of 10.
    const QSize actual = icon.actualSize(QSize(side, side));
    return std::max(actual.width(), actual.height());
}

QSize CaptionButton::sizeHint() const {
    // The style must have been applied before its metrics are read, and a size can be asked for
    // before the button is first shown.
    ensurePolished();
    // The margin counts on both sides: a margin of 2 and an icon of 10 make a square of 14.
    const int size =
        2 * style()->pixelMetric(QStyle::PM_DockWidgetTitleBarButtonMargin, nullptr, this) +
        icon_extent();
    return {size, size};
}

void CaptionButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    // The order matters: a disabled button looks normal even under the mouse, and a pressed one
    // looks pressed although it is hovered too.
    const ButtonLook look = !isEnabled()   ? ButtonLook::normal
                            : isDown()     ? ButtonLook::pressed
                            : underMouse() ? ButtonLook::hovered
                                           : ButtonLook::normal;
    CaptionGlyph glyph = CaptionGlyph::close;
    switch (button_kind) {
        case Kind::auto_hide:
            glyph = pin == PinState::docked ? CaptionGlyph::pin_upright : CaptionGlyph::pin_lying;
            break;
        case Kind::float_pane:
            glyph = CaptionGlyph::float_pane;
            break;
        case Kind::close:
            glyph = CaptionGlyph::close;
            break;
    }
    draw_caption_button(painter, rect(), glyph, pane_activity(style_source), look, palette(),
                        scale_of(*this));
}

void CaptionButton::enterEvent(QEnterEvent* event) {
    // The look depends on whether the mouse is over the button, so entering needs a repaint; a
    // disabled button looks the same either way.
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
    // All three buttons must exist before follow_pane() and refresh() run, as both use them
    // without a check.
    pin_button = new CaptionButton(CaptionButton::Kind::auto_hide, this);
    float_pane_button = new CaptionButton(CaptionButton::Kind::float_pane, this);
    close_pane_button = new CaptionButton(CaptionButton::Kind::close, this);
    // The pin's state follows from the place the caption was made for, not from the pane.
    pin_button->set_pin_state(place == Place::slid_out ? PinState::auto_hidden : PinState::docked);
    follow_pane();
    QObject::connect(pin_button, &QAbstractButton::clicked, this, [this] {
        // The constructor's parameter hides the member of the same name, so the member is reached
        // through this.
        if (shown_pane) this->host.auto_hide_clicked(*shown_pane);
    });
    QObject::connect(float_pane_button, &QAbstractButton::clicked, this, [this] {
        // The resulting topLevelChanged signal calls refresh(), which shows or hides the pin to
        // match.
        if (shown_pane) shown_pane->setFloating(!shown_pane->isFloating());
    });
    QObject::connect(close_pane_button, &QAbstractButton::clicked, this, [this] {
        if (shown_pane) shown_pane->close();
    });
    refresh();
}

void PaneCaption::set_pane(QDockWidget& pane) {
    // Stored first, because the calls below read the pane from here. The size hint depends on the
    // pane's title and font, hence the geometry update.
    shown_pane = &pane;
    follow_pane();
    refresh();
    updateGeometry();
    update();
}

void PaneCaption::follow_pane() {
    // The old connections go first; otherwise a pane shown earlier would go on refreshing this
    // caption.
    for (const QMetaObject::Connection& connection : pane_connections)
        QObject::disconnect(connection);
    pane_connections.clear();
    // Done before the null check, so that without a pane the buttons let go of the old one as
    // well.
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
    // A new title leaves the buttons as they are, but changes the width hint and the painted text,
    // so no refresh() is needed.
    pane_connections.push_back(
        QObject::connect(shown_pane, &QWidget::windowTitleChanged, this, [this](const QString&) {
            updateGeometry();
            update();
        }));
}

// In a title bar the pin shows only while the pane is docked; a slid-out caption keeps it whatever
// the floating state.
bool PaneCaption::pinnable() const {
    return shown_pane && (caption_place == Place::slid_out || !shown_pane->isFloating());
}

void PaneCaption::refresh() {
    const QDockWidget::DockWidgetFeatures features =
        shown_pane ? shown_pane->features() : QDockWidget::NoDockWidgetFeatures;
    // Visibility is settled before place_buttons(), since the layout reads it. Without a pane
    // there are no features, and all three buttons are hidden.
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
    // The option still carries the pane's own rectangle and font metrics; the style measures with
    // these, so the caption's values replace them.
    option.rect = rect;
    option.fontMetrics = QFontMetrics(title_font());
    // These say which button slots are in use now, which can differ from what the pane's features
    // allow.
    option.closable = closable;
    option.floatable = floatable;
    option.verticalTitleBar = false;
}

// Works out the parts in the caption's coordinates; a button that is not shown keeps a null
// rectangle.
PaneCaption::Layout PaneCaption::layout_parts() const {
    Layout parts;
    const QDockWidget* pane = shown_pane;
    QStyle* pane_style = pane ? pane->style() : style();
    // isHidden() tells what refresh() decided, whereas isVisible() would also be false as long as
    // the caption itself is not on screen.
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
        // Used when neither other button shows: the pin then sits at the right edge, centred
        // vertically, in the float button's size.
        const int size = float_pane_button->sizeHint().width();
        QRect pin(0, 0, next.isNull() ? size : next.width(), next.isNull() ? size : next.height());
        // With the next button's left edge at 170 and a width of 14, the pin's right edge is 169
        // and it covers 156 to 169. The title then loses 169 - 156 + 1 = 14 pixels.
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
    // A button of 14 needs 16, and a text line of 17 with a margin of 2 needs 21, so the caption
    // would be 21 high.
    const int height = std::max(button + 2, metrics.height() + 2 * margin);
    // Room for three buttons is counted whichever of them show, so the hint's width does not
    // change as buttons come and go.
    const int buttons = 3 * float_pane_button->sizeHint().width();
    return {
        metrics.horizontalAdvance(pane ? pane->windowTitle() : QString()) + buttons + 2 * margin,
        height};
}

QSize PaneCaption::minimumSizeHint() const {
    // The zero width lets a pane become narrower than its title, which is then elided; the height
    // is not given up.
    return {0, sizeHint().height()};
}

bool PaneCaption::event(QEvent* event) {
    // The base class handles the event first, so the measurements below see the new style or font.
    const bool handled = QWidget::event(event);
    switch (event->type()) {
        case QEvent::StyleChange:
        case QEvent::FontChange:
        case QEvent::ScreenChangeInternal:
        case QEvent::ParentChange:
            // These events can change the metrics that the buttons and title are measured by, but
            // not which buttons show, so placing them again is enough.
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
    const PaneActivity activity = pane_activity(shown_pane);
    draw_caption_background(painter, rect(), activity, palette());
    // The title where Qt's title bar puts it, elided before the buttons.
    const Layout parts = layout_parts();
    QStyleOptionDockWidget option;
    // The rectangle is already cut by the pin, and the slots match those in layout_parts(), so the
    // style ends the text before the same buttons.
    init_title_option(option, parts.title, !close_pane_button->isHidden(),
                      !float_pane_button->isHidden() ||
                          (caption_place == Place::slid_out && !pin_button->isHidden()));
    QStyle* pane_style = shown_pane->style();
    const QRect text =
        pane_style->subElementRect(QStyle::SE_DockWidgetTitleBarText, &option, shown_pane);
    if (option.title.isEmpty() || text.isEmpty()) return;
    // Must come before the text is elided, because the painter's font metrics are what measures
    // it.
    painter.setFont(title_font());
    QPalette colours = option.palette;
    // drawItemText() takes its pen from a palette role, so the caption's text colour is passed in
    // through WindowText.
    colours.setColor(QPalette::WindowText, caption_text_colour(activity, palette()));
    pane_style->drawItemText(
        &painter, text, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextHideMnemonic, colours,
        isEnabled(), painter.fontMetrics().elidedText(option.title, Qt::ElideRight, text.width()),
        QPalette::WindowText);
}

void PaneCaption::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    place_buttons();
}

void PaneCaption::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) {
        // Other buttons' presses go on to the parent widget.
        event->ignore();
        return;
    }
    // The caption takes the press, so that Qt does not begin a drag of its own.
    pressed = true;
    // Kept in global coordinates, so the distance stays right even if the caption itself moves.
    press_point = event->globalPosition().toPoint();
    event->accept();
    activate_pane();
}

void PaneCaption::activate_pane() {
    // The caption lies on the pane, or on the sheet the pane slid out on,
    // which stands in for it. The focus goes back to the control in there
    // that had it last; else to the pane's content, or to the sheet.
    QWidget* holder = parentWidget();
    if (!holder || !shown_pane) return;
    QWidget* target = holder->focusWidget();
    // Turns down a remembered control that is missing, hidden, part of this caption or outside the
    // holder. The holder itself fails too, since a widget is not its own ancestor, and the
    // fallback is used.
    if (!target || target == this || isAncestorOf(target) || !holder->isAncestorOf(target) ||
        !target->isVisible()) {
        QWidget* content = shown_pane->widget();
        target = caption_place == Place::title_bar && content ? content : holder;
    }
    if (!target->hasFocus()) target->setFocus(Qt::MouseFocusReason);
}

void PaneCaption::mouseMoveEvent(QMouseEvent* event) {
    const QPoint now = event->globalPosition().toPoint();
    if (dragging) {
        // A move without the left button means the release never arrived here, so the drag counts
        // as lost, not dropped. The state is cleared before the host is told.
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
    // The horizontal and vertical distances are added: with a start distance of 10, a move of 6
    // and 4 starts a drag, and one of 5 and 4 does not.
    if ((now - press_point).manhattanLength() < QApplication::startDragDistance()) return;
    // A slid-out caption or a pane that cannot be moved never starts a drag; the press has still
    // activated the pane.
    if (caption_place != Place::title_bar || !shown_pane ||
        !shown_pane->features().testFlag(QDockWidget::DockWidgetMovable))
        return;
    // Set before the host is called, so a move that arrives during the call counts as part of this
    // drag instead of starting another.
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
    // A plain click ends without a word to the host. After a drag the state is reset first, then
    // the drop point is passed on.
    if (dragging) {
        end_drag();
        host.caption_drag_released(event->globalPosition().toPoint());
    }
}

// Shared by both ways a drag ends; with tracking off again, moves without a button no longer reach
// the caption.
void PaneCaption::end_drag() {
    dragging = false;
    pressed = false;
    setMouseTracking(false);
}

void PaneCaption::mouseDoubleClickEvent(QMouseEvent* event) {
    // The pane floats or docks as Qt's title bar has it do.
    pressed = false;
    // Ignored, the event goes on to the parent widget. The release that follows finds neither a
    // press nor a drag to end.
    event->ignore();
}
