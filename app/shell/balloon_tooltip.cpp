#include "app/shell/balloon_tooltip.h"

#include "app/shell/frame_look.h"
#include "app/shell/frame_look_style.h"
#include "app/view/dpi_provider.h"

#include <QAction>
#include <QApplication>
#include <QEvent>
#include <QGuiApplication>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QLinearGradient>
#include <QMainWindow>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QRegion>
#include <QScreen>
#include <QTabBar>
#include <QTextDocumentFragment>
#include <QTextLayout>
#include <QTextOption>
#include <QTimerEvent>
#include <QWindow>

#include <algorithm>
#include <cmath>

namespace {

// Sizes at 96 DPI.
constexpr int text_width_limit = 200;
constexpr int margin_across = 6;
constexpr int margin_down = 4;
constexpr int corner_radius = 6;
constexpr int pointer_length = 12;
constexpr int pointer_base = 12;
// How far left of the point the body starts: the pointer's base begins
// right of the rounded corner.
constexpr int body_lead = 12;
// The mouse's arrow lies below the point it rests on, about 16 pixels tall:
// a balloon below points at the arrow's foot, one above at the point from
// just above it. The point itself stays off the balloon, so that the balloon
// never takes the mouse from the item under it.
constexpr int arrow_height = 16;
constexpr int gap_above_point = 2;

// How long a tip shows: 10 seconds, and 40 ms more for each character past
// the first 100 (as Qt's own tips).
constexpr int shown_milliseconds = 10000;
constexpr int milliseconds_per_extra_character = 40;

int scaled(int px, double scale) {
    return std::max(1, static_cast<int>(std::lround(px * scale)));
}

// The tooltip font, never bold.
QFont tip_font() {
    QFont font = QApplication::font("QTipLabel");
    font.setBold(false);
    return font;
}

// The text as plain lines: Qt shows a tip that looks like rich text as rich
// text, and the balloon shows its words.
QString plain_text(const QString& text) {
    return Qt::mightBeRichText(text) ? QTextDocumentFragment::fromHtml(text).toPlainText() : text;
}

// Lays the text out in lines no wider than `limit`, breaking between words
// and, for a word wider than that, inside it; the size the lines take.
QSize lay_out_text(QTextLayout& layout, int limit) {
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.beginLayout();
    double height = 0;
    double widest = 0;
    for (;;) {
        QTextLine line = layout.createLine();
        if (!line.isValid()) break;
        line.setLineWidth(limit);
        line.setPosition(QPointF(0, height));
        height += line.height();
        widest = std::max(widest, line.naturalTextWidth());
    }
    layout.endLayout();
    return {std::min(limit, static_cast<int>(std::ceil(widest))),
            static_cast<int>(std::ceil(height))};
}

// The balloon's outline: the rounded body and the pointer, `inset` pixels
// inside the window's cut.
QPainterPath balloon_path(const BalloonLayout& parts, double scale, double inset) {
    const double radius = scaled(corner_radius, scale);
    QPainterPath body;
    body.addRoundedRect(QRectF(parts.body).adjusted(inset, inset, -inset, -inset), radius - inset,
                        radius - inset);
    if (parts.pointer.size() != 3) return body;
    // The pointer reaches into the body, so that the two join without a seam.
    const double into_body = parts.pointer_above ? radius : -radius;
    const double tip_y = parts.pointer[2].y() + (parts.pointer_above ? inset : 1 - inset);
    // The tip is one pixel wide: the pixel it points from.
    const double tip_x = parts.pointer[2].x();
    QPainterPath pointer;
    pointer.moveTo(parts.pointer[0].x() + inset, parts.pointer[0].y() + into_body);
    pointer.lineTo(parts.pointer[0].x() + inset, parts.pointer[0].y());
    pointer.lineTo(tip_x + std::min(inset, 0.5), tip_y);
    pointer.lineTo(tip_x + 1 - std::min(inset, 0.5), tip_y);
    pointer.lineTo(parts.pointer[1].x() - inset, parts.pointer[1].y());
    pointer.lineTo(parts.pointer[1].x() - inset, parts.pointer[1].y() + into_body);
    pointer.closeSubpath();
    return body.united(pointer);
}

bool is_modifier_key(int key) {
    return key == Qt::Key_Shift || key == Qt::Key_Control || key == Qt::Key_Alt ||
           key == Qt::Key_Meta || key == Qt::Key_AltGr;
}

// Whether a tab bar's labels have their whole room along the bar.
bool labels_fit(const QTabBar& bar) {
    const bool vertical =
        bar.shape() == QTabBar::RoundedWest || bar.shape() == QTabBar::RoundedEast ||
        bar.shape() == QTabBar::TriangularWest || bar.shape() == QTabBar::TriangularEast;
    const QSize size = vertical ? bar.size().transposed() : bar.size();
    const QSize hint = vertical ? bar.sizeHint().transposed() : bar.sizeHint();
    return size.width() >= hint.width();
}

// An action's text as its tip by default: without the mnemonics' ampersands
// and the ellipses, trimmed.
QString text_without_mnemonics(QString text) {
    text.remove(QStringLiteral("..."));
    for (qsizetype index = 0; index < text.size(); ++index) {
        if (text.at(index) == QLatin1Char('&')) text.remove(index, 1);
    }
    return text.trimmed();
}

// The tabs of panes docked together, which Qt puts in the main window (or in
// the window of panes floating together).
bool is_pane_tab_bar(const QTabBar& bar) {
    const QWidget* parent = bar.parentWidget();
    return parent &&
           (qobject_cast<const QMainWindow*>(parent) || parent->inherits("QDockWidgetGroupWindow"));
}

}  // namespace

int balloon_text_width_limit(double scale) {
    return scaled(text_width_limit, scale);
}

BalloonLayout balloon_layout(const QSize& text_size, const QPoint& point, const QRect& screen,
                             double scale) {
    const int across = scaled(margin_across, scale);
    const int down = scaled(margin_down, scale);
    const int length = scaled(pointer_length, scale);
    const int base = scaled(pointer_base, scale);
    const int radius = scaled(corner_radius, scale);
    const QSize body_size(text_size.width() + 2 * across, text_size.height() + 2 * down);

    BalloonLayout parts;
    const QPoint below = point + QPoint(0, scaled(arrow_height, scale));
    const QPoint above = point - QPoint(0, scaled(gap_above_point, scale));
    const bool room_below = below.y() + length + body_size.height() - 1 <= screen.bottom();
    const bool room_above = above.y() - length - body_size.height() + 1 >= screen.top();
    parts.pointer_above = room_below || !room_above;
    const QPoint anchor = parts.pointer_above ? below : above;
    const int left = std::clamp(anchor.x() - scaled(body_lead, scale), screen.left(),
                                std::max(screen.left(), screen.right() - body_size.width() + 1));
    const int top = parts.pointer_above ? anchor.y() : anchor.y() - length - body_size.height() + 1;
    parts.window = QRect(QPoint(left, top), QSize(body_size.width(), body_size.height() + length));
    parts.body = QRect(QPoint(0, parts.pointer_above ? length : 0), body_size);
    parts.text = parts.body.adjusted(across, down, -across, -down);

    // The pointer's base on the body's edge, clear of the rounded corners,
    // a third of it left of the tip where there is room, so that the
    // pointer leans out from under the mouse's arrow; its tip at the arrow's
    // foot (or just above the point), or as near as the window reaches.
    const int tip_x = std::clamp(anchor.x() - left, 0, body_size.width() - 1);
    const int base_left =
        std::clamp(tip_x - base / 3, radius, std::max(radius, body_size.width() - radius - base));
    const int edge = parts.pointer_above ? length : body_size.height();
    const int tip_y = parts.pointer_above ? 0 : parts.window.height() - 1;
    parts.pointer =
        QPolygon({QPoint(base_left, edge), QPoint(base_left + base, edge), QPoint(tip_x, tip_y)});
    return parts;
}

BalloonTooltip::BalloonTooltip()
    : QWidget(nullptr, Qt::ToolTip | Qt::FramelessWindowHint | Qt::WindowTransparentForInput |
                           Qt::WindowDoesNotAcceptFocus) {
    setObjectName(QStringLiteral("BalloonTooltip"));
    setAttribute(Qt::WA_ShowWithoutActivating);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_OpaquePaintEvent);
}

BalloonTooltip::~BalloonTooltip() = default;

int BalloonTooltip::line_count() const {
    return text_layout ? text_layout->lineCount() : 0;
}

void BalloonTooltip::show_text(const QString& text, const QPoint& point, const QWidget& owner) {
    scale = get_window_dpi(window_handle(&owner)) / 96.0;
    shown_text = text;
    const QFont font = tip_font();
    setFont(font);
    QString lines = plain_text(text);
    lines.replace(QLatin1Char('\n'), QChar::LineSeparator);
    text_layout = std::make_unique<QTextLayout>(lines, font);
    const QSize text_size = lay_out_text(*text_layout, balloon_text_width_limit(scale));

    const QScreen* screen = QGuiApplication::screenAt(point);
    if (!screen) screen = owner.screen();
    const QRect available =
        screen ? screen->availableGeometry() : QRect(point - QPoint(4096, 4096), QSize(8192, 8192));
    parts = balloon_layout(text_size, point, available, scale);
    setGeometry(parts.window);
    setMask(QRegion(balloon_path(parts, scale, 0).toFillPolygon().toPolygon(), Qt::WindingFill));
    update();
    show();
    raise();
    let_clicks_through();
}

void BalloonTooltip::let_clicks_through() {
    // A click on the balloon belongs to what lies beneath it: a click made
    // as the mouse arrives over the balloon would be lost to the balloon
    // otherwise. The window is made to take no input, but under X Qt tells
    // the server so only when that flag changes, not for the flag a window
    // is made with: it is set anew on the window as shown.
    QWindow* handle = windowHandle();
    if (!handle) return;
    handle->setFlag(Qt::WindowTransparentForInput, false);
    handle->setFlag(Qt::WindowTransparentForInput, true);
}

void BalloonTooltip::paintEvent(QPaintEvent*) {
    const FrameLookColours colours = frame_look_colours(QApplication::palette());
    QPainter painter(this);
    QLinearGradient fill(0, parts.body.top(), 0, parts.body.top() + parts.body.height());
    fill.setColorAt(0, colours.tooltip_light);
    fill.setColorAt(1, colours.tooltip_dark);
    painter.fillRect(rect(), fill);
    const int line = look_line_width(scale);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(colours.tooltip_border, line));
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(balloon_path(parts, scale, line / 2.0));
    if (text_layout) {
        painter.setPen(colours.tooltip_text);
        text_layout->draw(&painter, QPointF(parts.text.topLeft()));
    }
}

TooltipAnswer tooltip_at(const QWidget& widget, const QPoint& position) {
    using Kind = TooltipAnswer::Kind;
    // A menu that shows its actions' tips shows those set on purpose, not
    // the text an action gives as its tip by default.
    if (const auto* menu = qobject_cast<const QMenu*>(&widget); menu && menu->toolTipsVisible()) {
        if (QAction* action = menu->actionAt(position)) {
            const QString tip = action->toolTip();
            if (tip.isEmpty() || tip == text_without_mnemonics(action->text()))
                return {Kind::nothing, {}, {}};
            return {Kind::tip, plain_text(tip), menu->actionGeometry(action)};
        }
    }
    if (const auto* tabs = qobject_cast<const QTabBar*>(&widget)) {
        // The tab bars of docked panes give their tabs' titles as tips only
        // while the labels do not fit.
        if (is_pane_tab_bar(*tabs) && labels_fit(*tabs)) return {Kind::nothing, {}, {}};
        const int index = tabs->tabAt(position);
        if (index >= 0 && !tabs->tabToolTip(index).isEmpty())
            return {Kind::tip, plain_text(tabs->tabToolTip(index)), tabs->tabRect(index)};
    }
    QString own = widget.toolTip();
    // The buttons in a pane's caption are named for what they do, as the
    // frame's caption buttons tell in their tips.
    if (own.isEmpty() && is_pane_caption_button(&widget)) own = widget.accessibleName();
    if (own.isEmpty()) return {};
    return {Kind::tip, plain_text(own), widget.rect()};
}

BalloonTooltips::BalloonTooltips() {
    if (QCoreApplication* application = QCoreApplication::instance())
        application->installEventFilter(this);
}

BalloonTooltips::~BalloonTooltips() {
    if (QCoreApplication* application = QCoreApplication::instance())
        application->removeEventFilter(this);
}

const BalloonTooltip* BalloonTooltips::shown_balloon() const {
    return balloon && balloon->isVisible() ? balloon.get() : nullptr;
}

void BalloonTooltips::show_tip(QWidget& tip_owner, const QString& text, const QRect& area,
                               const QPoint& point) {
    const QRect global(tip_owner.mapToGlobal(area.topLeft()), area.size());
    // The same tip stays where it is while the mouse moves over its item.
    if (shown_balloon() && owner == &tip_owner && item_area == global && balloon->text() == text)
        return;
    if (!balloon) balloon = std::make_unique<BalloonTooltip>();
    owner = &tip_owner;
    item_area = global;
    balloon->show_text(text, point, tip_owner);
    const int duration = tip_owner.toolTipDuration();
    expiry.start(duration > 0
                     ? duration
                     : shown_milliseconds + milliseconds_per_extra_character *
                                                std::max(0, static_cast<int>(text.size()) - 100),
                 this);
}

void BalloonTooltips::hide_tip() {
    expiry.stop();
    if (balloon) balloon->hide();
    owner = nullptr;
}

void BalloonTooltips::timerEvent(QTimerEvent* event) {
    if (event->timerId() == expiry.timerId()) {
        hide_tip();
        return;
    }
    QObject::timerEvent(event);
}

bool BalloonTooltips::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::ToolTip) {
        auto* widget = qobject_cast<QWidget*>(watched);
        if (!widget || widget == balloon.get()) return false;
        const auto* help = static_cast<QHelpEvent*>(event);
        const TooltipAnswer answer = tooltip_at(*widget, help->pos());
        if (answer.kind == TooltipAnswer::Kind::not_ours) return false;
        if (answer.kind == TooltipAnswer::Kind::nothing) {
            hide_tip();
        } else {
            show_tip(*widget, answer.text, answer.area, help->globalPos());
        }
        event->accept();
        return true;
    }
    if (!shown_balloon()) return false;
    if (!owner) {
        hide_tip();
        return false;
    }
    switch (event->type()) {
        case QEvent::Leave:
        case QEvent::Hide:
            if (watched == owner || watched == owner->window()) hide_tip();
            break;
        case QEvent::MouseMove:
            if (!item_area.contains(static_cast<QMouseEvent*>(event)->globalPosition().toPoint()))
                hide_tip();
            break;
        case QEvent::KeyPress:
        case QEvent::KeyRelease:
            if (!is_modifier_key(static_cast<QKeyEvent*>(event)->key())) hide_tip();
            break;
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonRelease:
        case QEvent::MouseButtonDblClick:
        case QEvent::Wheel:
        case QEvent::FocusIn:
        case QEvent::FocusOut:
        case QEvent::WindowActivate:
        case QEvent::WindowDeactivate:
        case QEvent::Close:
            hide_tip();
            break;
        default:
            break;
    }
    return false;
}
