#include "app/shell/frame_look_style.h"

#include "app/shell/frame_look.h"
#include "app/shell/status_pane_layout.h"
#include "app/view/dpi_provider.h"

#include <QAction>
#include <QApplication>
#include <QDockWidget>
#include <QLinearGradient>
#include <QMenu>
#include <QMenuBar>
#include <QPainter>
#include <QPainterPath>
#include <QStyleOption>
#include <QTabBar>
#include <QToolBar>

#include <algorithm>
#include <cmath>

namespace {

double program_scale(const QWidget* widget) {
    return get_window_dpi(window_handle(widget)) / 96.0;
}

int scaled(int px, double scale) {
    return std::max(1, static_cast<int>(std::lround(px * scale)));
}

// A menu's border: the style's frame, or where the style leaves the items
// up to the menu's edge (Fusion does), a line of the look's width under
// their edges.
int menu_border_width(const QMenu& menu) {
    return std::max(menu.style()->pixelMetric(QStyle::PM_MenuPanelWidth, nullptr, &menu),
                    look_line_width(program_scale(&menu)));
}

// A row of status panes: a widget laid out by StatusPaneLayout.
bool is_status_pane_row(const QWidget& widget) {
    return dynamic_cast<const StatusPaneLayout*>(widget.layout()) != nullptr;
}

bool is_status_pane(const QWidget* widget) {
    const QWidget* row = widget ? widget->parentWidget() : nullptr;
    return row && is_status_pane_row(*row);
}

ButtonLook look_of(const QStyleOption& option) {
    if (!(option.state & QStyle::State_Enabled)) return ButtonLook::normal;
    if (option.state & (QStyle::State_Sunken | QStyle::State_On)) return ButtonLook::pressed;
    if (option.state & QStyle::State_MouseOver) return ButtonLook::hovered;
    return ButtonLook::normal;
}

TabEdge pane_side_of(QTabBar::Shape shape) {
    switch (shape) {
        case QTabBar::RoundedNorth:
        case QTabBar::TriangularNorth:
            return TabEdge::bottom;
        case QTabBar::RoundedWest:
        case QTabBar::TriangularWest:
            return TabEdge::right;
        case QTabBar::RoundedEast:
        case QTabBar::TriangularEast:
            return TabEdge::left;
        default:
            return TabEdge::top;
    }
}

// `palette` with `role` in `colour` for the active and the inactive window.
QPalette with_colour(QPalette palette, QPalette::ColorRole role, const QColor& colour) {
    palette.setColor(QPalette::Active, role, colour);
    palette.setColor(QPalette::Inactive, role, colour);
    return palette;
}

// The caption of a pane: its rectangle above (or, for a vertical caption,
// beside) the pane's content.
QRect caption_area(const QDockWidget& dock) {
    const QWidget* content = dock.widget();
    if (!content || !content->isVisible()) return dock.rect();
    if (content->y() > 0) return QRect(0, 0, dock.width(), content->y());
    return QRect(0, 0, std::max(content->x(), 1), dock.height());
}

void draw_gutter(QPainter& painter, const QRect& rows, int left, int end,
                 const FrameLookColours& colours, double scale) {
    const int line = look_line_width(scale);
    const QRect column(left, rows.top(), std::max(0, end - left - line), rows.height());
    if (column.isEmpty()) return;
    QLinearGradient gradient(column.left(), 0, column.left() + column.width(), 0);
    gradient.setColorAt(0, colours.gutter_light);
    gradient.setColorAt(1, colours.gutter_dark);
    painter.fillRect(column, gradient);
    painter.fillRect(QRect(column.right() + 1, rows.top(), line, rows.height()),
                     colours.gutter_line);
}

// A check mark, or a dot for one of a group of which one is chosen, in the
// square behind it.
void draw_menu_check(QPainter& painter, const QRect& box, bool exclusive, const QColor& mark,
                     const FrameLookColours& colours, double scale) {
    const int line = look_line_width(scale);
    painter.fillRect(box, colours.check_fill);
    draw_outline(painter, box, colours.check_frame, line);
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF inner = QRectF(box).adjusted(box.width() * 0.25, box.height() * 0.25,
                                              -box.width() * 0.25, -box.height() * 0.25);
    if (exclusive) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(mark);
        painter.drawEllipse(inner.adjusted(inner.width() * 0.15, inner.height() * 0.15,
                                           -inner.width() * 0.15, -inner.height() * 0.15));
    } else {
        QPen pen(mark, std::max(1.5, 1.5 * scale));
        pen.setJoinStyle(Qt::MiterJoin);
        painter.setPen(pen);
        painter.setBrush(Qt::NoBrush);
        QPainterPath tick;
        tick.moveTo(inner.left(), inner.top() + inner.height() * 0.55);
        tick.lineTo(inner.left() + inner.width() * 0.38, inner.bottom());
        tick.lineTo(inner.right(), inner.top());
        painter.drawPath(tick);
    }
    painter.restore();
}

}  // namespace

bool is_pane_caption_button(const QWidget* widget) {
    return widget && qobject_cast<const QDockWidget*>(widget->parentWidget()) &&
           widget->objectName().startsWith(QLatin1String("qt_dockwidget_"));
}

namespace {

// The pane that holds the focus, and the stand-in it holds it through.
struct FocusHolder {
    QDockWidget* pane = nullptr;
    QWidget* stand_in = nullptr;
};

FocusHolder focus_holder() {
    for (QWidget* widget = QApplication::focusWidget(); widget; widget = widget->parentWidget()) {
        if (auto* dock = qobject_cast<QDockWidget*>(widget)) return {dock, nullptr};
        if (const auto* stand_in = dynamic_cast<const PaneStandIn*>(widget))
            return {stand_in->stood_in_pane(), widget};
        if (widget->isWindow()) break;
    }
    return {};
}

}  // namespace

QDockWidget* pane_with_focus() {
    return focus_holder().pane;
}

PaneActivity pane_activity(const QDockWidget* pane) {
    if (const auto* look = dynamic_cast<const FrameLookStyle*>(QApplication::style()))
        return look->activity_of(pane);
    return pane && pane == pane_with_focus() ? PaneActivity::active : PaneActivity::inactive;
}

int menu_gutter_end(const QMenu& menu) {
    const QStyle* style = menu.style();
    const double scale = program_scale(&menu);
    // Where the style lays the items' text: the column for icons and check
    // marks is as wide as the widest icon, at least 21 pixels at 96 DPI and
    // 0.79 of an item's height, after a margin of 4 pixels.
    int icon_width = 0;
    int item_height = 0;
    const int small_icon = style->pixelMetric(QStyle::PM_SmallIconSize, nullptr, &menu);
    for (QAction* action : menu.actions()) {
        if (!action->isVisible() || action->isSeparator()) continue;
        if (item_height == 0) item_height = menu.actionGeometry(action).height();
        if (!action->icon().isNull() && action->isIconVisibleInMenu())
            icon_width = std::max(icon_width, small_icon + 4);
    }
    const int column =
        std::max({static_cast<int>(item_height * 0.79), icon_width, static_cast<int>(21 * scale)});
    const int items_left = style->pixelMetric(QStyle::PM_MenuPanelWidth, nullptr, &menu) +
                           style->pixelMetric(QStyle::PM_MenuHMargin, nullptr, &menu);
    // Three pixels of the column are left to the text's side.
    return items_left + 4 + column - scaled(3, scale);
}

FrameLookStyle::FrameLookStyle(QStyle* base) : QProxyStyle(base) {
    auto* application = qobject_cast<QApplication*>(QCoreApplication::instance());
    if (!application) return;
    // The focus also moves while widgets are destroyed (a widget that goes
    // gives its focus away): the captions are looked at once the event loop
    // has let that finish, and once for many moves.
    connect(application, &QApplication::focusChanged, this, [this] {
        if (focus_follow_pending) return;
        focus_follow_pending = true;
        QMetaObject::invokeMethod(
            this,
            [this] {
                focus_follow_pending = false;
                follow_focus();
            },
            Qt::QueuedConnection);
    });
}

PaneActivity FrameLookStyle::activity_of(const QDockWidget* dock) const {
    return dock && dock == pane_shown_active ? PaneActivity::active : PaneActivity::inactive;
}

namespace {

// Set on a tab bar whose hover the look turned on, to turn it off again.
constexpr char hover_for_look[] = "drawmere_hover_for_look";

}  // namespace

void FrameLookStyle::polish(QWidget* widget) {
    QProxyStyle::polish(widget);
    // Qt tells a widget of the mouse over its parts only where the widget
    // asks for hover events, and Fusion asks for none for tab bars.
    if (qobject_cast<QTabBar*>(widget) && !widget->testAttribute(Qt::WA_Hover)) {
        widget->setAttribute(Qt::WA_Hover);
        widget->setProperty(hover_for_look, true);
    }
}

void FrameLookStyle::unpolish(QWidget* widget) {
    if (widget && widget->property(hover_for_look).toBool()) {
        widget->setAttribute(Qt::WA_Hover, false);
        widget->setProperty(hover_for_look, QVariant());
    }
    QProxyStyle::unpolish(widget);
}

void FrameLookStyle::follow_focus() {
    // The menu bar and the menus hold the focus only while a menu is up or
    // the menus are walked with the keys, and give it back after: the pane
    // keeps its caption meanwhile.
    const QWidget* focus = QApplication::focusWidget();
    if (QApplication::activePopupWidget() || qobject_cast<const QMenuBar*>(focus) ||
        qobject_cast<const QMenu*>(focus))
        return;
    const FocusHolder now = focus_holder();
    if (now.pane == pane_shown_active && now.stand_in == stand_in_shown_active) return;
    QDockWidget* const before = pane_shown_active;
    QWidget* const stand_in_before = stand_in_shown_active;
    pane_shown_active = now.pane;
    stand_in_shown_active = now.stand_in;
    for (QDockWidget* dock : {before, now.pane}) {
        if (dock) dock->update(caption_area(*dock));
    }
    for (QWidget* stand_in : {stand_in_before, now.stand_in}) {
        if (auto* shown = dynamic_cast<PaneStandIn*>(stand_in)) shown->repaint_pane_caption();
    }
}

void FrameLookStyle::drawPrimitive(PrimitiveElement element, const QStyleOption* option,
                                   QPainter* painter, const QWidget* widget) const {
    if (!option || !painter) return QProxyStyle::drawPrimitive(element, option, painter, widget);
    const auto* menu = qobject_cast<const QMenu*>(widget);
    switch (element) {
        case PE_PanelMenu:
            if (menu) return draw_menu_panel(*option, *painter, *menu);
            break;
        case PE_FrameMenu:
            if (menu) {
                draw_outline(*painter, option->rect,
                             frame_look_colours(option->palette).menu_border,
                             menu_border_width(*menu));
                return;
            }
            break;
        case PE_PanelButtonTool:
            // A caption button's highlight comes with its glyph.
            if (is_pane_caption_button(widget)) return;
            break;
        case PE_PanelStatusBar:
            if (widget) {
                const FrameLookColours colours = frame_look_colours(option->palette);
                const int line = look_line_width(program_scale(widget));
                draw_bar_background(*painter, option->rect, option->rect, colours);
                // Each bar of panes on a gradient of its own, under a line.
                for (const QWidget* row : widget->findChildren<QWidget*>()) {
                    if (!is_status_pane_row(*row) || !row->isVisible()) continue;
                    const QRect bar(row->mapTo(widget, QPoint(0, 0)), row->size());
                    draw_bar_background(*painter, bar, bar, colours);
                    painter->fillRect(QRect(bar.left(), bar.top(), bar.width(), line),
                                      colours.bar_line);
                }
                painter->fillRect(
                    QRect(option->rect.left(), option->rect.top(), option->rect.width(), line),
                    colours.bar_line);
                return;
            }
            break;
        default:
            break;
    }
    QProxyStyle::drawPrimitive(element, option, painter, widget);
}

void FrameLookStyle::drawControl(ControlElement element, const QStyleOption* option,
                                 QPainter* painter, const QWidget* widget) const {
    if (!option || !painter) return QProxyStyle::drawControl(element, option, painter, widget);
    switch (element) {
        case CE_MenuItem: {
            const auto* menu = qobject_cast<const QMenu*>(widget);
            const auto* item = qstyleoption_cast<const QStyleOptionMenuItem*>(option);
            if (menu && item) return draw_menu_item(*item, *painter, *menu);
            break;
        }
        case CE_MenuEmptyArea:
            if (const auto* menu = qobject_cast<const QMenu*>(widget)) {
                const FrameLookColours colours = frame_look_colours(option->palette);
                const int border = menu_border_width(*menu);
                const QRect area =
                    option->rect & menu->rect().adjusted(border, border, -border, -border);
                painter->fillRect(area, colours.menu_background);
                draw_gutter(*painter, area, border, menu_gutter_end(*menu), colours,
                            program_scale(widget));
                return;
            }
            break;
        case CE_MenuBarItem: {
            const auto* bar = qobject_cast<const QMenuBar*>(widget);
            const auto* item = qstyleoption_cast<const QStyleOptionMenuItem*>(option);
            if (bar && item) return draw_menu_bar_item(*item, *painter, *bar);
            break;
        }
        case CE_MenuBarEmptyArea:
        case CE_ToolBar:
            if (qobject_cast<const QMenuBar*>(widget) || qobject_cast<const QToolBar*>(widget)) {
                draw_bar_background(*painter, option->rect, widget->rect(),
                                    frame_look_colours(option->palette));
                return;
            }
            break;
        case CE_DockWidgetTitle: {
            const auto* dock = qobject_cast<const QDockWidget*>(widget);
            const auto* title = qstyleoption_cast<const QStyleOptionDockWidget*>(option);
            if (!dock || !title) break;
            const PaneActivity activity = activity_of(dock);
            draw_caption_background(*painter, title->rect, activity, title->palette,
                                    title->verticalTitleBar ? Qt::Vertical : Qt::Horizontal);
            QStyleOptionDockWidget copy(*title);
            copy.palette = with_colour(copy.palette, QPalette::WindowText,
                                       caption_text_colour(activity, title->palette));
            return QProxyStyle::drawControl(element, &copy, painter, widget);
        }
        case CE_TabBarTabShape:
            if (const auto* tab = qstyleoption_cast<const QStyleOptionTab*>(option)) {
                const TabSelection selection =
                    tab->state & State_Selected ? TabSelection::selected : TabSelection::other;
                draw_tab(*painter, tab->rect, pane_side_of(tab->shape), selection, look_of(*tab),
                         tab->palette, program_scale(widget));
                return;
            }
            break;
        case CE_TabBarTabLabel:
            if (const auto* tab = qstyleoption_cast<const QStyleOptionTab*>(option)) {
                QStyleOptionTab copy(*tab);
                const TabSelection selection =
                    tab->state & State_Selected ? TabSelection::selected : TabSelection::other;
                copy.palette = with_colour(copy.palette, QPalette::WindowText,
                                           tab_text_colour(selection, tab->palette));
                return QProxyStyle::drawControl(element, &copy, painter, widget);
            }
            break;
        case CE_ShapedFrame:
            // A status pane: an etched separator between it and the next,
            // its dark half at the pane's right end and its light half at
            // the next pane's left, each as wide as the pane's frame, which
            // leaves room for it.
            if (is_status_pane(widget)) {
                const auto* frame = qstyleoption_cast<const QStyleOptionFrame*>(option);
                const int line = std::max(1, frame ? frame->lineWidth : 1);
                const QRect r = option->rect;
                const int height = std::max(0, r.height() - 2 * line);
                painter->fillRect(QRect(r.left(), r.top() + line, line, height),
                                  option->palette.color(QPalette::Active, QPalette::Light));
                painter->fillRect(QRect(r.right() - line + 1, r.top() + line, line, height),
                                  frame_look_colours(option->palette).bar_line);
                return;
            }
            break;
        default:
            break;
    }
    QProxyStyle::drawControl(element, option, painter, widget);
}

void FrameLookStyle::drawComplexControl(ComplexControl control, const QStyleOptionComplex* option,
                                        QPainter* painter, const QWidget* widget) const {
    if (control == CC_ToolButton && option && painter && is_pane_caption_button(widget)) {
        const auto* dock = qobject_cast<const QDockWidget*>(widget->parentWidget());
        const CaptionGlyph glyph =
            widget->objectName() == QLatin1String("qt_dockwidget_closebutton")
                ? CaptionGlyph::close
                : CaptionGlyph::float_pane;
        draw_caption_button(*painter, option->rect, glyph, activity_of(dock), look_of(*option),
                            option->palette, program_scale(widget));
        return;
    }
    QProxyStyle::drawComplexControl(control, option, painter, widget);
}

void FrameLookStyle::draw_menu_panel(const QStyleOption& option, QPainter& painter,
                                     const QMenu& menu) const {
    const FrameLookColours colours = frame_look_colours(option.palette);
    const int border = menu_border_width(menu);
    painter.fillRect(option.rect, colours.menu_background);
    const QRect inside = option.rect.adjusted(border, border, -border, -border);
    draw_gutter(painter, inside, inside.left(), menu_gutter_end(menu), colours,
                program_scale(&menu));
    draw_outline(painter, option.rect, colours.menu_border, border);
}

void FrameLookStyle::draw_menu_item(const QStyleOptionMenuItem& item, QPainter& painter,
                                    const QMenu& menu) const {
    const FrameLookColours colours = frame_look_colours(item.palette);
    const double scale = program_scale(&menu);
    const int line = look_line_width(scale);
    const int border = menu_border_width(menu);
    const int gutter_end = menu_gutter_end(menu);
    // Items may reach the menu's edges: they keep off its border.
    const QRect rect = item.rect & menu.rect().adjusted(border, border, -border, -border);
    if (rect.isEmpty()) return;

    painter.fillRect(rect, colours.menu_background);
    draw_gutter(painter, rect, border, gutter_end, colours, scale);
    if (item.menuItemType == QStyleOptionMenuItem::Separator) {
        // Right of the column, across the rest of the menu.
        const int left = gutter_end + scaled(4, scale);
        const int right = rect.right() - scaled(2, scale);
        if (right > left)
            painter.fillRect(
                QRect(left, rect.top() + (rect.height() - line) / 2, right - left + 1, line),
                colours.gutter_line);
        return;
    }

    const bool enabled = item.state & State_Enabled;
    if (item.state & State_Selected) {
        // Over the column as well; a disabled item only shows its frame.
        const QRect box = rect.adjusted(line, 0, -line, 0);
        if (enabled) {
            QLinearGradient fill(0, box.top(), 0, box.top() + box.height());
            fill.setColorAt(0, colours.highlight_light);
            fill.setColorAt(1, colours.highlight_dark);
            painter.fillRect(box, fill);
        }
        draw_outline(painter, box, colours.highlight_frame, line);
    }
    const bool checkable = item.checkType != QStyleOptionMenuItem::NotCheckable;
    if (checkable && item.checked && item.icon.isNull()) {
        // A square in the column, two pixels (at 96 DPI) from the item's edges.
        const int inset = scaled(2, scale);
        const int side =
            std::min(gutter_end - line - border - 2 * inset, rect.height() - 2 * inset);
        if (side > 2) {
            const int column_middle = (border + gutter_end - line) / 2;
            const QRect box(column_middle - side / 2, rect.top() + (rect.height() - side) / 2, side,
                            side);
            const QColor mark =
                item.palette.color(enabled ? QPalette::Active : QPalette::Disabled, QPalette::Text);
            draw_menu_check(painter, box, item.checkType == QStyleOptionMenuItem::Exclusive, mark,
                            colours, scale);
        }
    }
    // The text, its shortcut, an icon and a submenu's arrow as the style
    // beneath lays them out, on the look's background: it is told the item is
    // neither highlighted nor checkable, so it keeps the text's colour and
    // draws no box of its own.
    QStyleOptionMenuItem copy(item);
    copy.state &= ~State_Selected;
    if (item.icon.isNull()) {
        copy.checkType = QStyleOptionMenuItem::NotCheckable;
        copy.checked = false;
    }
    QProxyStyle::drawControl(CE_MenuItem, &copy, &painter, &menu);
}

void FrameLookStyle::draw_menu_bar_item(const QStyleOptionMenuItem& item, QPainter& painter,
                                        const QMenuBar& bar) const {
    const FrameLookColours colours = frame_look_colours(item.palette);
    const int line = look_line_width(program_scale(&bar));
    draw_bar_background(painter, item.rect, bar.rect(), colours);
    const bool enabled = item.state & State_Enabled;
    const bool open = item.state & State_Sunken;
    if (enabled && (open || (item.state & State_Selected))) {
        const QRect& box = item.rect;
        QLinearGradient fill(0, box.top(), 0, box.top() + box.height());
        fill.setColorAt(0, open ? colours.pressed_light : colours.highlight_light);
        fill.setColorAt(1, open ? colours.pressed_dark : colours.highlight_dark);
        painter.fillRect(box, fill);
        draw_outline(painter, box, colours.highlight_frame, line);
    }
    // The text where the style beneath puts it: centred a pixel below the
    // middle of the item, in the bar's text colour whatever its state.
    int alignment = Qt::AlignCenter | Qt::TextShowMnemonic | Qt::TextDontClip | Qt::TextSingleLine;
    if (!proxy()->styleHint(SH_UnderlineShortcut, &item, &bar)) alignment |= Qt::TextHideMnemonic;
    proxy()->drawItemText(&painter, item.rect.adjusted(0, 1, 0, -3), alignment, item.palette,
                          enabled, item.text, QPalette::ButtonText);
}

void use_frame_look() {
    QStyle* current = QApplication::style();
    if (!current || dynamic_cast<FrameLookStyle*>(current)) return;
    QApplication::setStyle(new FrameLookStyle(current));
}
