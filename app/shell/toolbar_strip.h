#pragma once

// The program's own toolbar strip: a row of icon buttons and separators drawn
// in one of four colour themes, with PNG icons scaled smoothly, hover and
// press feedback, tooltips (a bold title above the text), and enabled and
// checked states polled from the command router. A command is sent only when
// the left button is released over the same enabled item it went down on.
//
// Sizes written "s" below are pixels at 96 DPI, multiplied by the strip's
// DPI / 96 (integer multiply-divide, rounded).

#include <QColor>
#include <QFont>
#include <QImage>
#include <QRect>
#include <QString>
#include <QToolBar>
#include <QWidget>

#include <array>
#include <cstdint>
#include <unordered_map>
#include <vector>

class CommandRouter;
class QFrame;
class QLabel;

// The description of one strip item, handed to CToolbarHostWnd::set_items.
struct ToolbarItem {
    enum Kind { button = 0, separator = 1, group_toggle = 2, text_label = 3 };
    enum DisplayMode { icon_only = 0, fixed_width_mode = 1, icon_and_caption = 2 };

    int kind = button;
    int command_id = 0;
    // A PNG file name (".png" is added to a name without "."), or a resource name.
    QString icon_name;
    // 1: a file in the strip's icon folder; any other value: a Qt resource (":/").
    int icon_source = 1;
    QString label;    // tooltip title
    QString tooltip;  // tooltip text
    // Drawn beside the icon in display mode 2; the tooltip title when the label is empty.
    QString caption;
    bool visible = true;
    bool enabled = true;
    bool checked = false;
    int display_mode = icon_only;
    int fixed_width = 0;     // s, display mode 1
    int separator_size = 8;  // s

    // A group toggle: a button that shows or hides the items it governs.
    struct GroupToggle {
        int command_id = 0;
        QString icon_name;
        int icon_source = 1;
        QString label;
        QString tooltip;
        bool visible = true;
        bool enabled = true;
        int display_mode = icon_only;
        int fixed_width = 0;
        // Without members, the toggle governs this many following items.
        int follower_count = 0;
        // Buttons governed by command id.
        std::vector<int> member_ids;
        int initial_expanded = 1;
    } toggle;

    // A text label.
    struct TextLabel {
        QString text;
        bool visible = true;
        int minimum_width = 0;  // s
    } text;
};

// FNV-1a (64-bit) over the UTF-16 code units of `key`, low byte first.
uint64_t fnv1a_utf16(const QString& key);

// The disabled look of an icon: each of red, green and blue becomes
// 0.299 R + 0.587 G + 0.114 B and alpha is multiplied by 0.45 (on
// premultiplied ARGB32, the grey is taken of the premultiplied channels, which
// is the grey of the colour times its alpha).
QImage grey_icon(const QImage& icon);

class CToolbarHostWnd : public QWidget {
public:
    struct Palette {
        QColor background;
        QColor bottom_line;
        QColor hover_fill;
        QColor hover_frame;
        QColor pressed_fill;
        QColor checked_fill;
        QColor checked_frame;
    };
    static Palette theme_palette(int theme);

    // Creates the strip (window text "ToolbarHost") as a child with the id.
    CToolbarHostWnd(QWidget* parent, int id);
    ~CToolbarHostWnd() override;

    // The router that runs the buttons' commands and gives their states; null
    // makes every item enabled and unchecked.
    void set_command_router(CommandRouter* router) { command_router = router; }

    void set_items(const std::vector<ToolbarItem>& items);
    // At least 24 (a value below 25 becomes 24); s.
    void set_bar_height(int height);
    int bar_height() const { return bar_height_s; }
    // The bar height at the strip's DPI.
    int scaled_bar_height() const;
    // Theme 3 with its palette.
    void set_theme();
    int theme() const { return theme_number; }
    void update_command_states();

    // The folder the icon files are read from; a relative one lies beside
    // the executable when `relative_to_executable` is true.
    void set_icon_folder(const QString& folder, bool relative_to_executable = true);
    // The file an icon name is read from (source 1).
    QString icon_file(const QString& icon_name) const;

    // Called when the strip's DPI or the system's fonts change: new font,
    // scaled icons dropped, new layout, repaint.
    void refresh_metrics();

    // What tests and the automation read.
    struct ItemView {
        QRect rect;  // empty when not shown
        bool enabled;
        bool checked;
        bool expanded;
        QString tooltip_title;
        QString tooltip_text;
    };
    int item_count() const { return static_cast<int>(items.size()); }
    ItemView item_view(int index) const;
    bool overflow() const { return overflowed; }
    int hover_index() const { return hovered; }
    int pressed_index() const { return pressed; }
    int dpi() const;
    // The shown tooltip window, or null.
    QWidget* tooltip_window() const;
    // Source images loaded so far (failures are not kept).
    int cached_source_icons() const { return static_cast<int>(source_icons.size()); }

    // The strip's DPI-scaled value of `px` at 96 DPI.
    int scaled(int px) const;

protected:
    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    struct ItemState {
        ToolbarItem item;
        QRect rect;
        bool enabled = true;
        bool checked = false;
        bool expanded = true;
        QString tooltip_title;
        QString tooltip_text;
    };
    struct ScaledIcon {
        QImage normal;
        QImage disabled;  // made on first use
    };
    struct KeyHash {
        size_t operator()(const QString& key) const { return fnv1a_utf16(key); }
    };
    struct HeightHash {
        size_t operator()(int height) const;
    };
    using ScaledSet = std::unordered_map<int, ScaledIcon, HeightHash>;

    static bool has_icon(const ItemState& state);
    int item_command(const ItemState& state) const;
    const QString& item_icon_name(const ItemState& state) const;
    int item_icon_source(const ItemState& state) const;
    void fill_tooltip(ItemState& state) const;
    void make_font();
    void relayout();
    std::vector<bool> hidden_by_toggles() const;
    int item_width(const ItemState& state, int item_height) const;
    const QImage* source_icon(const ItemState& state);
    ScaledIcon* scaled_icon(const ItemState& state, int height);
    int index_at(const QPoint& point) const;
    void invalidate_item(int index);
    void show_tooltip(int index, const QPoint& global_point);
    void hide_tooltip();
    void paint_item(class QPainter& painter, int index);
    void send_command(int command_id);

    std::vector<ItemState> items;
    int bar_height_s = 36;
    Palette colours;
    int theme_number = 0;
    QPoint last_mouse_point;
    int hovered = -1;
    int pressed = -1;
    QString icon_folder = QStringLiteral("resources");
    bool icon_folder_relative = true;
    QFont strip_font;
    int font_dpi = 0;
    std::unordered_map<QString, QImage, KeyHash> source_icons;
    std::unordered_map<QString, ScaledSet, KeyHash> scaled_icons;
    bool overflowed = false;
    CommandRouter* command_router = nullptr;
    QFrame* tooltip = nullptr;
    QLabel* tooltip_title_label = nullptr;
    QLabel* tooltip_text_label = nullptr;
    bool screen_watched = false;
};

// The docking pane of the application strip: fixed at the top, as thick as
// the strip's scaled bar height + 2, nothing when hidden.
// Makes `bar` a fixed frame around one widget: it cannot move or float, has
// no gripper, no entry in the frame's menu of bars, and no frame, padding or
// spacing of its own, so that its widget has all of its room.
void make_fixed_bar(QToolBar& bar);

class CAppToolbarPane : public QToolBar {
public:
    explicit CAppToolbarPane(QWidget* parent);

    CToolbarHostWnd* strip() const { return toolbar_strip; }
    // The pane's thickness: the strip's scaled bar height + 2 while shown, else 0.
    int fixed_thickness() const;
    // Call after the strip's bar height or DPI changed.
    void update_thickness();
    // As thick as fixed_thickness says, also when Qt has let go of the
    // fixed height (it does when the interface scale changes).
    QSize sizeHint() const override;

protected:
    bool event(QEvent* event) override;
    // The pane lies on the frame's bar gradient (frame_look.h); the strip
    // covers all of it but a pixel above and below.
    void paintEvent(QPaintEvent* event) override;

private:
    CToolbarHostWnd* toolbar_strip;
};
