/*
 * Shows a row of buttons, separators, labels and group toggles in a self-painted widget, sends
 * clicks to a command router, and wraps that widget in a fixed tool bar pane whose thickness
 * follows the DPI. Item descriptions are copied into per-item states, and the layout step gives
 * each shown item a rectangle; an empty rectangle means "not shown", and painting and hit testing
 * both rely on it. Hover and press are kept as indexes into the same list, so they are reset when
 * the list is replaced. Icons pass through two caches, one of loaded images and one of scaled
 * copies. Changes of DPI, font, theme or bar height go through refresh_metrics, which renews font,
 * scaled icons and layout in that order.
 */
#include "app/shell/toolbar_strip.h"

#include "app/shell/command_prompts.h"
#include "app/shell/command_router.h"
#include "app/shell/frame_look.h"
#include "app/shell/interface_scale.h"
#include "app/shell/window_font.h"
#include "app/view/command_ids.h"
#include "app/view/dpi_provider.h"

#include <QCoreApplication>
#include <QDir>
#include <QFrame>
#include <QHBoxLayout>
#include <QHelpEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QStyle>
#include <QToolTip>
#include <QVBoxLayout>
#include <QWindow>

#include <algorithm>
#include <cmath>
#include <optional>

namespace {

// Fixed colours of every theme.
const QColor disabled_fill(242, 242, 242);
const QColor disabled_frame(220, 220, 220);
const QColor separator_colour(196, 196, 196);
const QColor caption_colour(30, 30, 30);
const QColor caption_disabled_colour(140, 140, 140);
const QColor label_colour(72, 72, 72);
const QColor missing_icon_colour(170, 170, 170);
const QColor toggle_divider_colour(208, 208, 208);
const QColor toggle_arrow_colour(70, 70, 70);
const QColor toggle_arrow_disabled_colour(140, 140, 140);

constexpr int maximum_tooltip_width = 420;

// MulDiv for the non-negative values of the strip: rounded half up.
int multiply_divide(int value, int numerator, int denominator) {
    // The product is formed in 64 bits so that two large int factors cannot overflow. The
    // denominator must be positive; callers pass 96 or an image height already checked to be above
    // zero. Adding half of it before dividing rounds: 5 at 144 DPI is 720, plus 48 is 768, divided
    // by 96 gives 8.
    const long long product = static_cast<long long>(value) * numerator;
    const long long half = denominator / 2;
    return static_cast<int>(product >= 0 ? (product + half) / denominator
                                         : -((-product + half) / denominator));
}

// A title must stay on one line, so line feeds become spaces, whereas trimmed_text keeps them as
// line breaks. Carriage returns go first, so that a CR LF pair leaves one space and not two
// characters.
QString trimmed_title(QString title) {
    title.remove(QLatin1Char('\r'));
    title.replace(QLatin1Char('\n'), QLatin1Char(' '));
    return title.trimmed();
}

QString trimmed_text(QString text) {
    text.remove(QLatin1Char('\r'));
    return text.trimmed();
}

}  // namespace

uint64_t fnv1a_utf16(const QString& key) {
    uint64_t hash = 14695981039346656037ull;
    for (const QChar unit : key) {
        // Splitting the code unit with a mask and a shift fixes the byte order, so the hash does
        // not depend on how the machine stores integers.
        const uint16_t code = unit.unicode();
        for (const uint8_t byte :
             {static_cast<uint8_t>(code & 0xFF), static_cast<uint8_t>(code >> 8)}) {
            hash ^= byte;
            hash *= 1099511628211ull;
        }
    }
    return hash;
}

// Hashes the four bytes of the height, lowest first, with the same start value and multiplier as
// fnv1a_utf16. The cast to unsigned makes the shifts well defined for a negative height too.
size_t CToolbarHostWnd::HeightHash::operator()(int height) const {
    uint64_t hash = 14695981039346656037ull;
    const auto value = static_cast<uint32_t>(height);
    for (int shift = 0; shift < 32; shift += 8) {
        hash ^= (value >> shift) & 0xFF;
        hash *= 1099511628211ull;
    }
    return hash;
}

// Works on straight alpha, so that the grey comes from the pixel's own colour and alpha is scaled
// separately, then returns to the premultiplied format used for painting. An opaque pure red pixel
// (255, 0, 0) gives 76.245, so level 76, and alpha 114.75, so 115. A null image passes through the
// loops untouched and stays null.
QImage grey_icon(const QImage& icon) {
    QImage straight = icon.convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < straight.height(); ++y) {
        // The non-const scanLine detaches the pixel data, so the caller's image is not altered
        // even when the conversion had nothing to do and shared it.
        auto* row = reinterpret_cast<QRgb*>(straight.scanLine(y));
        for (int x = 0; x < straight.width(); ++x) {
            const QRgb pixel = row[x];
            const double grey = 0.299 * qRed(pixel) + 0.587 * qGreen(pixel) + 0.114 * qBlue(pixel);
            const int level = std::clamp(static_cast<int>(std::lround(grey)), 0, 255);
            const int alpha =
                std::clamp(static_cast<int>(std::lround(qAlpha(pixel) * 0.45)), 0, 255);
            row[x] = qRgba(level, level, level, alpha);
        }
    }
    return straight.convertToFormat(QImage::Format_ARGB32_Premultiplied);
}

CToolbarHostWnd::Palette CToolbarHostWnd::theme_palette(int theme) {
    switch (theme) {
        case 1:
            return {{241, 244, 251}, {196, 206, 224}, {223, 236, 252}, {122, 166, 219},
                    {203, 224, 248}, {209, 227, 248}, {98, 142, 198}};
        case 2:
            return {{249, 249, 246}, {221, 221, 214}, {255, 243, 210}, {226, 176, 67},
                    {252, 231, 177}, {255, 236, 190}, {205, 149, 42}};
        case 3:
            return {{243, 244, 246}, {205, 210, 217}, {225, 231, 239}, {128, 144, 162},
                    {207, 216, 226}, {214, 222, 232}, {109, 126, 147}};
        // Theme 0, which the constructor starts with, and any unknown number land here, so a
        // palette is returned for every input.
        default:
            return {{248, 248, 248}, {218, 218, 218}, {236, 242, 249}, {170, 196, 227},
                    {222, 232, 245}, {226, 236, 248}, {158, 186, 218}};
    }
}

CToolbarHostWnd::CToolbarHostWnd(QWidget* parent, int id)
    : QWidget(parent), colours(theme_palette(0)) {
    setObjectName(QStringLiteral("ToolbarHost"));
    setWindowTitle(QStringLiteral("ToolbarHost"));
    setProperty("control_id", id);
    // Without tracking, Qt sends move events only while a button is held, and hover feedback would
    // not work.
    setMouseTracking(true);
    setCursor(Qt::ArrowCursor);
    // Every pixel is painted on each paint.
    setAttribute(Qt::WA_OpaquePaintEvent);
    make_font();
}

CToolbarHostWnd::~CToolbarHostWnd() = default;

int CToolbarHostWnd::dpi() const {
    return get_window_dpi(window_handle(this));
}

// Each size is rounded on its own, so a scaled sum can differ by a pixel from the sum of scaled
// parts. At 120 DPI, 1 stays 1 (1.25) while 3 becomes 4 (3.75).
int CToolbarHostWnd::scaled(int px) const {
    return multiply_divide(px, dpi(), 96);
}

int CToolbarHostWnd::scaled_bar_height() const {
    return scaled(bar_height_s);
}

// Replaces the whole list. The tooltip goes first because it belongs to an old item, and the
// layout is done before the command states are polled, since a state changes an item's look but
// not its width. Separators and labels keep the default state, as neither can be clicked.
void CToolbarHostWnd::set_items(const std::vector<ToolbarItem>& new_items) {
    hide_tooltip();
    items.clear();
    items.reserve(new_items.size());
    for (const ToolbarItem& item : new_items) {
        ItemState state;
        state.item = item;
        if (item.kind == ToolbarItem::button) {
            state.enabled = item.enabled;
            state.checked = item.checked;
        } else if (item.kind == ToolbarItem::group_toggle) {
            state.enabled = item.toggle.enabled;
            state.checked = false;
            // The description gives only the starting position; later clicks flip the copy in the
            // state, so setting the items again returns each toggle to its initial position.
            state.expanded = item.toggle.initial_expanded != 0;
        }
        fill_tooltip(state);
        items.push_back(std::move(state));
    }
    // The old indexes could point at a different item or past the end of the new list, so they are
    // dropped before anything uses them.
    hovered = -1;
    pressed = -1;
    relayout();
    update_command_states();
    update();
}

void CToolbarHostWnd::set_bar_height(int height) {
    const int kept = height < 25 ? 24 : height;
    // An unchanged height returns early and so keeps the scaled icons, which refresh_metrics would
    // throw away.
    if (kept == bar_height_s) return;
    bar_height_s = kept;
    refresh_metrics();
    // This only asks for a new layout of the window. The strip's own fixed height is set by
    // CAppToolbarPane::update_thickness, which the owner calls afterwards.
    if (QWidget* top = window()) top->updateGeometry();
}

void CToolbarHostWnd::set_theme() {
    theme_number = 3;
    colours = theme_palette(theme_number);
    refresh_metrics();
}

// The font comes before the layout because item widths are measured with it. make_font does
// nothing while the DPI is unchanged, so a caller that needs the font read again sets font_dpi to
// 0 first. Loaded source images are kept, as they do not depend on the DPI.
void CToolbarHostWnd::refresh_metrics() {
    make_font();
    scaled_icons.clear();
    relayout();
    update();
}

void CToolbarHostWnd::set_icon_folder(const QString& folder, bool relative_to_executable) {
    icon_folder = folder;
    icon_folder_relative = relative_to_executable;
    // Both caches must go: their keys hold the icon's source and name but not the folder, so
    // images from the old folder would otherwise still be found.
    source_icons.clear();
    scaled_icons.clear();
    relayout();
    update();
}

// With the folder "resources" beside the executable, the name "save" gives the executable's
// directory followed by /resources/save.png, while "save.bmp" keeps its ending. An absolute folder
// is used as it is, whatever the flag says.
QString CToolbarHostWnd::icon_file(const QString& icon_name) const {
    QString folder = icon_folder;
    if (icon_folder_relative && QDir::isRelativePath(folder))
        folder = QCoreApplication::applicationDirPath() + QLatin1Char('/') + folder;
    if (!folder.endsWith(QLatin1Char('/'))) folder += QLatin1Char('/');
    QString name = icon_name.trimmed();
    if (!name.contains(QLatin1Char('.'))) name += QStringLiteral(".png");
    return folder + name;
}

// Tells the interactive kinds from the passive ones. Hit testing, tooltips, command polling and
// clicks all go through this test, so a new clickable kind has to be added here.
bool CToolbarHostWnd::has_icon(const ItemState& state) {
    return state.item.kind == ToolbarItem::button || state.item.kind == ToolbarItem::group_toggle;
}

// A toggle carries its own command, icon and display settings in a nested structure. This and the
// next two accessors pick the right set, so that icon loading and clicks need not tell the kinds
// apart.
int CToolbarHostWnd::item_command(const ItemState& state) const {
    return state.item.kind == ToolbarItem::group_toggle ? state.item.toggle.command_id
                                                        : state.item.command_id;
}

const QString& CToolbarHostWnd::item_icon_name(const ItemState& state) const {
    return state.item.kind == ToolbarItem::group_toggle ? state.item.toggle.icon_name
                                                        : state.item.icon_name;
}

int CToolbarHostWnd::item_icon_source(const ItemState& state) const {
    return state.item.kind == ToolbarItem::group_toggle ? state.item.toggle.icon_source
                                                        : state.item.icon_source;
}

// The item's own texts win, and the command's prompts fill just the parts left empty. They count
// only when the long prompt is not empty, so a short tip alone is ignored. The caption is the last
// choice for the title. A button with the caption "Open", no label and no prompts gets the title
// "Open" and an empty text.
void CToolbarHostWnd::fill_tooltip(ItemState& state) const {
    if (!has_icon(state)) return;
    const bool toggle = state.item.kind == ToolbarItem::group_toggle;
    QString title = toggle ? state.item.toggle.label : state.item.label;
    QString text = toggle ? state.item.toggle.tooltip : state.item.tooltip;
    const int command = item_command(state);
    if ((title.isEmpty() || text.isEmpty()) && command != 0) {
        const CommandPrompts prompts = command_prompts(command);
        if (!prompts.long_prompt.isEmpty()) {
            if (title.isEmpty()) title = prompts.short_tip;
            if (text.isEmpty()) text = prompts.long_prompt;
        }
    }
    if (title.isEmpty() && !state.item.caption.isEmpty()) title = state.item.caption;
    state.tooltip_title = trimmed_title(title);
    state.tooltip_text = trimmed_text(text);
}

void CToolbarHostWnd::make_font() {
    const int window_dpi = dpi();
    // font_dpi records the DPI the current font was made for. It starts at 0, so the first call
    // makes a font, and setting it back to 0 forces a new one.
    if (window_dpi == font_dpi) return;
    strip_font = font_at_window_dpi(desktop_font("QMenu"), window_dpi, this);
    font_dpi = window_dpi;
}

// Returns one flag per item, marked by the collapsed toggles. Flags are only ever set, so an
// expanded toggle does not bring back what another one has marked. A collapsed toggle that is
// itself marked still marks its own items.
std::vector<bool> CToolbarHostWnd::hidden_by_toggles() const {
    std::vector<bool> hidden(items.size(), false);
    for (size_t index = 0; index < items.size(); ++index) {
        const ItemState& state = items[index];
        if (state.item.kind != ToolbarItem::group_toggle || state.expanded) continue;
        const auto& members = state.item.toggle.member_ids;
        if (members.empty()) {
            // The range is cut at the end of the list: with 5 items, a toggle at index 2 and 3
            // followers, the end is the smaller of 5 and 6, so items 3 and 4 are marked. A
            // negative count is raised to 0 before the cast, which would otherwise turn it into a
            // huge number.
            const size_t end = std::min(
                items.size(),
                index + 1 + static_cast<size_t>(std::max(0, state.item.toggle.follower_count)));
            for (size_t follower = index + 1; follower < end; ++follower) hidden[follower] = true;
        } else {
            // Members are matched by command id over the whole list, so they may stand before the
            // toggle or apart from each other, and several buttons with the same id are marked
            // together.
            for (size_t other = 0; other < items.size(); ++other) {
                if (items[other].item.kind == ToolbarItem::button &&
                    std::find(members.begin(), members.end(), items[other].item.command_id) !=
                        members.end())
                    hidden[other] = true;
            }
        }
    }
    return hidden;
}

int CToolbarHostWnd::item_width(const ItemState& state, int item_height) const {
    const QFontMetrics metrics(strip_font);
    if (state.item.kind == ToolbarItem::text_label) {
        // The extra 12 is the margin of 6 on each side that paint_item leaves around the text. The
        // minimum width is for the whole label, margins included.
        return std::max({scaled(state.item.text.minimum_width), scaled(12),
                         metrics.horizontalAdvance(state.item.text.text) + scaled(12)});
    }
    int icon_height = item_height - scaled(6);
    if (icon_height <= 12) icon_height = 12;
    int icon_width = 0;
    // The const_cast is needed because looking up an icon may load it and store it in the cache;
    // nothing visible of the strip changes.
    if (const QImage* source = const_cast<CToolbarHostWnd*>(this)->source_icon(state)) {
        if (source->height() > 0)
            icon_width =
                std::max(1, multiply_divide(source->width(), icon_height, source->height()));
    }
    const bool toggle = state.item.kind == ToolbarItem::group_toggle;
    const int mode = toggle ? state.item.toggle.display_mode : state.item.display_mode;
    const int fixed = toggle ? state.item.toggle.fixed_width : state.item.fixed_width;
    // The 16 stands for a margin of 8 on each side of the icon. A 32 by 32 icon in an item 26 high
    // at 96 DPI is measured 20 high and 20 wide, so the button is 36 wide. Without an icon the
    // width falls back to 28.
    int width = std::max(scaled(28), icon_width + scaled(16));
    // The fixed width can widen a button but never narrow it below what its icon needs.
    if (mode == ToolbarItem::fixed_width_mode && fixed > 0) width = std::max(width, scaled(fixed));
    // The 6 is the gap that paint_item leaves between icon and caption. The caption is read from
    // the outer item for toggles as well.
    if (mode == ToolbarItem::icon_and_caption && !state.item.caption.isEmpty())
        width += metrics.horizontalAdvance(state.item.caption) + scaled(6);
    // Room for the arrow part, which paint_item takes off again before it centres the icon.
    if (toggle) width += scaled(14);
    return width;
}

// Places the items from left to right and must run after any change of size, font, items or toggle
// position, because painting and hit testing read nothing but the stored rectangles.
void CToolbarHostWnd::relayout() {
    const int client_height = height();
    // A strip 36 high at 96 DPI gives 36 - 2 - 8 = 26 for the items, and the top is (36 - 26) / 2
    // = 5. The inner and outer minimum of 16 keep the height positive when the strip has no size
    // yet.
    const int item_height =
        std::max(scaled(16), std::max(scaled(16), client_height - scaled(2)) - scaled(8));
    const int top = (client_height - item_height) / 2;
    int x = scaled(8);
    const int right_limit = width() - scaled(8);
    overflowed = false;
    const std::vector<bool> toggled_away = hidden_by_toggles();
    for (size_t index = 0; index < items.size(); ++index) {
        ItemState& state = items[index];
        // Cleared first, so that an item skipped below does not keep its old rectangle and stay
        // clickable there.
        state.rect = QRect();
        const int kind = state.item.kind;
        if (kind == ToolbarItem::separator) {
            const int separator_width = scaled(state.item.separator_size);
            state.rect = QRect(x, top, separator_width, item_height);
            if (separator_width >= 1) x += separator_width;
            continue;
        }
        const bool visible = kind == ToolbarItem::group_toggle ? state.item.toggle.visible
                             : kind == ToolbarItem::text_label ? state.item.text.visible
                                                               : state.item.visible;
        if (toggled_away[index] || !visible) continue;
        const int item_width_px = item_width(state, item_height);
        // An item that does not fit is left out and x stays where it is, so a narrower one after
        // it can still be placed. In a strip 200 wide at 96 DPI the limit is 192: at x = 160 an
        // item 36 wide would end at 196 and is skipped, while one 28 wide ends at 188 and is
        // shown.
        if (x + item_width_px > right_limit) {
            overflowed = true;
            continue;
        }
        state.rect = QRect(x, top, item_width_px, item_height);
        x += item_width_px + scaled(2);
    }
    // The hovered item may have been hidden or pushed out by this layout. A stale pressed index
    // needs no such care, since mouseReleaseEvent checks it against the new rectangles.
    if (hovered >= 0 && (hovered >= item_count() || items[hovered].rect.isEmpty())) hovered = -1;
    hide_tooltip();
}

// Returns null for a passive item, a blank name or a failed load. The pointer leads into the
// cache: an unordered_map keeps its elements in place when it grows, so it stays valid until
// set_icon_folder clears the map.
const QImage* CToolbarHostWnd::source_icon(const ItemState& state) {
    if (!has_icon(state)) return nullptr;
    const QString& name = item_icon_name(state);
    if (name.trimmed().isEmpty()) return nullptr;
    const int source = item_icon_source(state);
    // The source is part of the key because the same name can mean a file in the folder or a
    // resource.
    const QString key = QString::number(source) + QLatin1Char('|') + name;
    const auto found = source_icons.find(key);
    if (found != source_icons.end()) return &found->second;
    QImage loaded;
    if (source == 1) {
        loaded.load(icon_file(name));
    } else {
        // Resource names are taken as they stand; the ".png" ending is added only for files, in
        // icon_file.
        loaded.load(QStringLiteral(":/") + name.trimmed());
    }
    // A failure is not kept, so the next use tries again.
    if (loaded.isNull()) return nullptr;
    return &source_icons.emplace(key, std::move(loaded)).first->second;
}

// Finds or makes the copy of an icon at the given pixel height, keeping the proportions: a 48 by
// 32 source at height 20 becomes 30 wide. The result may be changed by the caller, which is how
// paint_item stores the grey version. It stays valid until refresh_metrics or set_icon_folder
// clears the scaled icons.
CToolbarHostWnd::ScaledIcon* CToolbarHostWnd::scaled_icon(const ItemState& state, int height) {
    const QImage* source = source_icon(state);
    if (!source || source->height() <= 0) return nullptr;
    height = std::max(1, height);
    const QString key = QString::number(item_icon_source(state)) + QLatin1Char('|') +
                        QString::number(static_cast<unsigned>(item_command(state))) +
                        QLatin1Char('|') + item_icon_name(state);
    // The outer lookup creates an empty set for a new key. The inner map is by height, so copies
    // of different heights can live side by side.
    ScaledSet& set = scaled_icons[key];
    const auto found = set.find(height);
    if (found != set.end()) return &found->second;
    const int width = std::max(1, multiply_divide(source->width(), height, source->height()));
    ScaledIcon made;
    // The aspect ratio is ignored here because the width was already worked out from it above.
    made.normal = source->convertToFormat(QImage::Format_ARGB32_Premultiplied)
                      .scaled(width, height, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    return &set.emplace(height, std::move(made)).first->second;
}

CToolbarHostWnd::ItemView CToolbarHostWnd::item_view(int index) const {
    // at() throws std::out_of_range for a bad index; a negative one becomes a very large number in
    // the cast and throws as well.
    const ItemState& state = items.at(static_cast<size_t>(index));
    return {state.rect,     state.enabled,       state.checked,
            state.expanded, state.tooltip_title, state.tooltip_text};
}

// Asks for the current state of each button and toggle. An item without a command keeps the
// enabled flag of its description. A toggle is never shown as checked, since its arrow shows its
// position instead.
void CToolbarHostWnd::update_command_states() {
    bool changed = false;
    for (ItemState& state : items) {
        if (!has_icon(state)) continue;
        const int command = item_command(state);
        bool enabled = true;
        bool checked = false;
        if (command == 0) {
            enabled = state.item.kind == ToolbarItem::group_toggle ? state.item.toggle.enabled
                                                                   : state.item.enabled;
        } else if (command_router) {
            // A command nothing handles is disabled, as in the menus.
            const std::optional<CommandState> answered = command_router->handler_state(command);
            enabled = answered && answered->enabled;
            checked = answered && answered->checked && state.item.kind == ToolbarItem::button;
        }
        // A repaint is requested only when some item differs from its stored state, so frequent
        // polling costs little while nothing changes.
        if (enabled != state.enabled || checked != state.checked) changed = true;
        state.enabled = enabled;
        state.checked = checked;
    }
    if (changed) update();
}

// Finds disabled items too, so that they still get a tooltip; whoever acts on the result has to
// check the enabled flag, as the press and release handlers do.
int CToolbarHostWnd::index_at(const QPoint& point) const {
    for (size_t index = 0; index < items.size(); ++index) {
        const ItemState& state = items[index];
        if (has_icon(state) && !state.rect.isEmpty() && state.rect.contains(point))
            return static_cast<int>(index);
    }
    return -1;
}

void CToolbarHostWnd::invalidate_item(int index) {
    // The range check lets callers pass -1 or an index from before a change of items without
    // testing it first.
    if (index >= 0 && index < item_count()) update(items[static_cast<size_t>(index)].rect);
}

QWidget* CToolbarHostWnd::tooltip_window() const {
    return tooltip && tooltip->isVisible() ? tooltip : nullptr;
}

// The index must be valid, since it is used unchecked; event() passes one that index_at has just
// found. The window is made on first use and then kept, with its texts renewed each time.
void CToolbarHostWnd::show_tooltip(int index, const QPoint& global_point) {
    const ItemState& state = items[static_cast<size_t>(index)];
    const QString& title = state.tooltip_title;
    const QString text = state.tooltip_text.isEmpty() ? title : state.tooltip_text;
    if (title.isEmpty() && text.isEmpty()) {
        hide_tooltip();
        return;
    }
    if (!tooltip) {
        // As a child of the strip the tooltip is destroyed along with it, and the tool tip window
        // type lets it extend beyond the strip's edges.
        tooltip = new QFrame(this, Qt::ToolTip | Qt::FramelessWindowHint);
        tooltip->setObjectName(QStringLiteral("StripTooltip"));
        tooltip->setFrameShape(QFrame::Box);
        tooltip->setAutoFillBackground(true);
        tooltip->setPalette(QToolTip::palette());
        auto* row = new QHBoxLayout(tooltip);
        row->setContentsMargins(6, 4, 6, 4);
        auto* icon = new QLabel(tooltip);
        icon->setObjectName(QStringLiteral("TooltipIcon"));
        const int icon_size = scaled(16);
        icon->setPixmap(
            style()->standardIcon(QStyle::SP_MessageBoxInformation).pixmap(icon_size, icon_size));
        icon->setAlignment(Qt::AlignTop);
        row->addWidget(icon, 0, Qt::AlignTop);
        auto* column = new QVBoxLayout();
        tooltip_title_label = new QLabel(tooltip);
        tooltip_title_label->setObjectName(QStringLiteral("TooltipTitle"));
        // Plain text keeps Qt from reading a title or text that contains angle brackets as rich
        // text.
        tooltip_title_label->setTextFormat(Qt::PlainText);
        QFont bold = strip_font;
        bold.setBold(true);
        tooltip_title_label->setFont(bold);
        tooltip_text_label = new QLabel(tooltip);
        tooltip_text_label->setObjectName(QStringLiteral("TooltipText"));
        tooltip_text_label->setTextFormat(Qt::PlainText);
        tooltip_text_label->setFont(strip_font);
        tooltip_text_label->setWordWrap(true);
        tooltip_text_label->setMaximumWidth(maximum_tooltip_width);
        column->addWidget(tooltip_title_label);
        column->addWidget(tooltip_text_label);
        row->addLayout(column);
    }
    // The title, with the information icon, only when there is one.
    tooltip->findChild<QLabel*>(QStringLiteral("TooltipIcon"))->setVisible(!title.isEmpty());
    tooltip_title_label->setVisible(!title.isEmpty());
    tooltip_title_label->setText(title);
    tooltip_text_label->setText(text);
    // One line when it fits in the widest tip, wrapped beyond that.
    const int one_line = QFontMetrics(tooltip_text_label->font()).horizontalAdvance(text) + 2;
    // A word-wrapped label may otherwise choose a narrower shape and break a short text. A text
    // measuring 300 gets a minimum of 302 and stays on one line; one measuring 600 gets 420, which
    // is also the maximum, and wraps.
    tooltip_text_label->setMinimumWidth(std::min(one_line, maximum_tooltip_width));
    tooltip->adjustSize();
    // The offset keeps the tip clear of the pointer; a window opening under the pointer would make
    // the strip receive a leave event, which hides the tip.
    tooltip->move(global_point + QPoint(2, scaled(20)));
    tooltip->show();
}

void CToolbarHostWnd::hide_tooltip() {
    if (tooltip) tooltip->hide();
}

bool CToolbarHostWnd::event(QEvent* event) {
    if (event->type() == QEvent::ApplicationFontChange) {
        // The system's fonts changed: the menu font is read again.
        font_dpi = 0;
        refresh_metrics();
    }
    if (event->type() == QEvent::ToolTip) {
        const auto* help = static_cast<QHelpEvent*>(event);
        const int index = index_at(help->pos());
        if (index >= 0) {
            show_tooltip(index, help->globalPos());
        } else {
            hide_tooltip();
            // Ignoring the help event tells Qt that there is no tip at this point.
            event->ignore();
        }
        // Returning here keeps QWidget's own tooltip handling from running as well.
        return true;
    }
    return QWidget::event(event);
}

void CToolbarHostWnd::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // The strip's tips show whether or not its window is active (Qt asks the
    // top-level window).
    window()->setAttribute(Qt::WA_AlwaysShowToolTips);
    if (!screen_watched) {
        // The native window handle may not exist yet at an earlier show, so the connection is
        // tried on each show until it succeeds, and the flag then prevents a second one. Passing
        // this as the context ends the connection when the strip is destroyed.
        if (QWindow* handle = window()->windowHandle()) {
            screen_watched = true;
            connect(handle, &QWindow::screenChanged, this, [this] { refresh_metrics(); });
        }
    }
    // The DPI may have changed since the font was made, for example between construction and the
    // first show, without a screen change being seen.
    if (font_dpi != dpi()) refresh_metrics();
}

void CToolbarHostWnd::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // The height decides the size of the items and the width decides which of them fit, so either
    // change needs a new layout.
    relayout();
    update();
}

void CToolbarHostWnd::mouseMoveEvent(QMouseEvent* event) {
    last_mouse_point = event->position().toPoint();
    const int now = index_at(last_mouse_point);
    // Moves within one item do nothing, so the tooltip stays and no repaint is asked for. On a
    // change just the item left and the item entered are redrawn.
    if (now != hovered) {
        const int before = hovered;
        hovered = now;
        hide_tooltip();
        invalidate_item(before);
        invalidate_item(now);
    }
}

void CToolbarHostWnd::leaveEvent(QEvent* event) {
    QWidget::leaveEvent(event);
    const int before = hovered;
    // The pressed index is left alone, because the release handler decides what happens when the
    // button comes up outside.
    hovered = -1;
    hide_tooltip();
    invalidate_item(before);
}

void CToolbarHostWnd::mousePressEvent(QMouseEvent* event) {
    hide_tooltip();
    if (event->button() != Qt::LeftButton) return;
    const int index = index_at(event->position().toPoint());
    if (index < 0 || !items[static_cast<size_t>(index)].enabled) return;
    // The press is only remembered here; the command waits for the release, so the user can still
    // back out by moving off the item.
    pressed = index;
    invalidate_item(index);
}

void CToolbarHostWnd::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return;
    const int before = pressed;
    // Cleared before anything else, so the item is not left drawn as pressed while its command
    // runs or when one of the checks below returns early.
    pressed = -1;
    invalidate_item(before);
    if (before < 0 || before >= item_count()) return;
    if (index_at(event->position().toPoint()) != before) return;
    ItemState& state = items[static_cast<size_t>(before)];
    // Checked again because the item may have been disabled between press and release.
    if (!has_icon(state) || !state.enabled) return;
    const bool toggle = state.item.kind == ToolbarItem::group_toggle;
    // The toggle flips before its command is sent, so code run by the command already sees the new
    // position. A toggle without a command still works, as the flip does not depend on it.
    if (toggle) state.expanded = !state.expanded;
    const int command = item_command(state);
    // The reference to the state must not be used after this call, since the command can replace
    // the items it points into. That is why the kind and the command were copied to locals.
    if (command != 0) send_command(command);
    // The command may have destroyed or replaced the items.
    if (toggle) relayout();
    update_command_states();
    update();
}

void CToolbarHostWnd::send_command(int command_id) {
    if (command_router) command_router->execute(command_id);
}

void CToolbarHostWnd::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setFont(strip_font);
    // The strip promises Qt to paint all of its area, so the background has to cover the whole
    // rectangle before anything else is drawn.
    painter.fillRect(rect(), colours.background);
    const int line = std::max(1, scaled(1));
    painter.fillRect(QRect(0, height() - line, width(), line), colours.bottom_line);
    for (int index = 0; index < item_count(); ++index) paint_item(painter, index);
}

void CToolbarHostWnd::paint_item(QPainter& painter, int index) {
    // The state is taken as non-const, but the grey icon made further down is stored in the icon
    // cache and not in the item.
    ItemState& state = items[static_cast<size_t>(index)];
    const QRect& box = state.rect;
    if (box.isEmpty()) return;
    const int kind = state.item.kind;
    if (kind == ToolbarItem::separator) {
        const int line = std::max(1, scaled(1));
        // The line is centred in the separator's box: a box 8 wide starting at 8 with a line of 1
        // puts it at 8 + 7 / 2 = 11.
        const int x = box.left() + (box.width() - line) / 2;
        painter.fillRect(QRect(x, box.top() + scaled(3), line, box.height() - 2 * scaled(3)),
                         separator_colour);
        return;
    }
    if (kind == ToolbarItem::text_label) {
        const QRect text_box = box.adjusted(scaled(6), 0, -scaled(6), 0);
        const QFontMetrics metrics(strip_font);
        painter.setPen(label_colour);
        painter.drawText(
            text_box, Qt::AlignVCenter | Qt::AlignLeft | Qt::TextSingleLine,
            metrics.elidedText(state.item.text.text, Qt::ElideRight, text_box.width()));
        return;
    }

    // Fill and frame, later rules overriding earlier ones.
    QColor fill = colours.background;
    std::optional<QColor> frame;
    if (state.checked && state.enabled) {
        fill = colours.checked_fill;
        frame = colours.checked_frame;
    }
    if (index == hovered && state.enabled) {
        fill = colours.hover_fill;
        frame = colours.hover_frame;
    }
    if (index == pressed && state.enabled) {
        fill = colours.pressed_fill;
        frame = colours.hover_frame;
    }
    if (!state.enabled) {
        fill = disabled_fill;
        frame.reset();
    }
    painter.fillRect(box, fill);
    if (frame) {
        painter.setPen(QPen(*frame, 1));
        painter.setBrush(Qt::NoBrush);
        // An outline drawn with a 1 pixel pen reaches one pixel further right and down than its
        // rectangle, so the box is shrunk to keep the frame inside it.
        painter.drawRect(box.adjusted(0, 0, -1, -1));
    }

    const bool toggle = kind == ToolbarItem::group_toggle;
    // A toggle keeps its arrow part at the right.
    const QRect content = toggle ? box.adjusted(0, 0, -scaled(14), 0) : box;
    const int mode = toggle ? state.item.toggle.display_mode : state.item.display_mode;
    const bool with_caption =
        mode == ToolbarItem::icon_and_caption && !state.item.caption.isEmpty();
    const int icon_height = std::max(scaled(12), box.height() - scaled(8));
    ScaledIcon* icon = scaled_icon(state, icon_height);
    if (icon) {
        // The grey copy is made once per icon and height and kept beside the normal one, so later
        // paints of a disabled item reuse it.
        if (!state.enabled && icon->disabled.isNull()) icon->disabled = grey_icon(icon->normal);
        const QImage& picture = state.enabled ? icon->normal : icon->disabled;
        const int y = box.top() + (box.height() - picture.height()) / 2;
        const int x = with_caption ? content.left() + scaled(8)
                                   : content.left() + (content.width() - picture.width()) / 2;
        painter.setRenderHint(QPainter::SmoothPixmapTransform, true);
        painter.drawImage(QPoint(x, y), picture);
        if (with_caption) {
            const int text_left = x + picture.width() + scaled(6);
            // QRect::right() is the last pixel inside, hence the + 1. With content 100 wide from 8
            // at 96 DPI and an icon 20 wide, the text starts at 42 and gets 107 - 8 - 42 + 1 = 58,
            // which is 100 less the margins, the icon and the gap.
            const QRect text_box(text_left, box.top(), content.right() - scaled(8) - text_left + 1,
                                 box.height());
            const QFontMetrics metrics(strip_font);
            painter.setPen(state.enabled ? caption_colour : caption_disabled_colour);
            painter.drawText(text_box, Qt::AlignVCenter | Qt::AlignLeft | Qt::TextSingleLine,
                             metrics.elidedText(state.item.caption, Qt::ElideRight,
                                                std::max(0, text_box.width())));
        }
    } else {
        // An outline stands in for an icon that could not be loaded. Failed loads are not cached,
        // so a later paint tries again and picks up the icon once it can be read.
        painter.setPen(QPen(missing_icon_colour, 1));
        painter.setBrush(Qt::NoBrush);
        painter.drawRect(content.adjusted(scaled(10), scaled(8), -scaled(10) - 1, -scaled(8) - 1));
    }

    if (toggle) {
        const int line = std::max(1, scaled(1));
        // The divider stands 16 from the right edge, but never closer than 10 to the left one. For
        // a box 50 wide from 100 at 96 DPI the last pixel is 149, so the divider is at 134 and the
        // arrow gets the 13 pixels from 135 to 147.
        const int divider_x = std::max(box.left() + scaled(10), box.right() + 1 - scaled(16));
        painter.fillRect(
            QRect(divider_x, box.top() + scaled(4), line, box.height() - 2 * scaled(4)),
            toggle_divider_colour);
        const QRect arrow_box(divider_x + line, box.top(),
                              box.right() + 1 - scaled(2) - (divider_x + line), box.height());
        painter.setPen(state.enabled ? toggle_arrow_colour : toggle_arrow_disabled_colour);
        painter.drawText(arrow_box, Qt::AlignCenter | Qt::TextSingleLine,
                         state.expanded ? QStringLiteral("<") : QStringLiteral(">"));
    }
}

void make_fixed_bar(QToolBar& bar) {
    bar.setMovable(false);
    bar.setFloatable(false);
    // The main window's menu of bars uses this action; disabled, it cannot be used there to hide
    // the bar.
    bar.toggleViewAction()->setEnabled(false);
    // A stock QToolBar keeps a frame, padding and spacing around its child;
    // zeroed, the child gets the whole bar.
    bar.setStyleSheet(QStringLiteral("QToolBar { border: 0px; padding: 0px; spacing: 0px; }"));
    bar.setContentsMargins(0, 0, 0, 0);
    if (bar.layout()) {
        bar.layout()->setContentsMargins(0, 0, 0, 0);
        bar.layout()->setSpacing(0);
    }
}

CAppToolbarPane::CAppToolbarPane(QWidget* parent) : QToolBar(QStringLiteral("Toolbar"), parent) {
    setObjectName(QStringLiteral("Toolbar"));
    setProperty("control_id", ID_VIEW_APP_TOOLBAR);
    // It cannot float, move or be resized, and has no gripper.
    make_fixed_bar(*this);
    setAllowedAreas(Qt::TopToolBarArea);
    toolbar_strip = new CToolbarHostWnd(this, 1);
    // Expanding makes the strip take the full width of the bar, which its layout needs to fit as
    // many items as possible; the height is set by update_thickness.
    toolbar_strip->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    addWidget(toolbar_strip);
    // Must come after the strip has been created, since the thickness is read from it.
    update_thickness();
}

int CAppToolbarPane::fixed_thickness() const {
    // isHidden is true only when the pane itself is hidden. A pane that is merely waiting for its
    // window to be shown is therefore still given its thickness.
    if (isHidden()) return 0;
    // The 2 is not scaled: a bar height of 36 at 144 DPI gives 54 + 2 = 56.
    return toolbar_strip->scaled_bar_height() + 2;
}

QSize CAppToolbarPane::sizeHint() const {
    QSize hint = QToolBar::sizeHint();
    hint.setHeight(fixed_thickness());
    return hint;
}

// Sets both heights from one value, so that the pane stays exactly 2 pixels thicker than the
// strip. Resizing the strip also triggers its new layout.
void CAppToolbarPane::update_thickness() {
    const int bar = toolbar_strip->scaled_bar_height();
    toolbar_strip->setFixedHeight(bar);
    setFixedHeight(bar + 2);
}

void CAppToolbarPane::paintEvent(QPaintEvent* event) {
    {
        // The inner block ends this painter before the base class paints, because Qt allows only
        // one active painter on a widget at a time.
        QPainter painter(this);
        draw_bar_background(painter, event->rect(), rect(), frame_look_colours(palette()));
    }
    QToolBar::paintEvent(event);
}

bool CAppToolbarPane::event(QEvent* event) {
    // The base class handles the event first, so the thickness is worked out after Qt has dealt
    // with the show or the change of screen.
    const bool handled = QToolBar::event(event);
    if (event->type() == QEvent::Show || event->type() == QEvent::ScreenChangeInternal)
        update_thickness();
    return handled;
}
