#include "app/shell/right_panel_dlg.h"

#include "app/shell/brush_edit_dialog.h"
#include "app/shell/brush_list_delegate.h"
#include "app/shell/color_wheel.h"
#include "app/shell/drawmere_app.h"
#include "app/shell/interface_scale.h"
#include "app/shell/jog_wheel.h"
#include "app/shell/key_filter.h"
#include "app/shell/main_frame.h"
#include "app/shell/window_font.h"
#include "app/view/dialogs.h"
#include "app/view/dpi_provider.h"
#include "app/view/drawmere_view.h"
#include "app/view/frame_services.h"
#include "engine/brush_settings.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QCursor>
#include <QFontMetrics>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QSignalBlocker>
#include <QSlider>
#include <QToolTip>
#include <QWheelEvent>

#include <algorithm>
#include <climits>
#include <utility>

namespace {

constexpr const char* help_lines =
    "Draw: left button / pen\nPan: middle drag or Space+drag\nZoom: wheel, + / -\n"
    "Undo: Ctrl+Z   Redo: Ctrl+Y\nSize: [ ]   Opacity: { }\n"
    "Reset view: Ctrl+R   Fit: Ctrl+Shift+R";

constexpr const char* stabiliser_modes[] = {"Off", "Pulled string", "Moving average",
                                            "Smoothed (EMA)", "Inertia"};

constexpr const char* separator_text = "--------------------";

// The widths of the colour wheel's first rectangle.
constexpr int wheel_first_width = 220;
constexpr int wheel_first_height = 345;

const CMainFrame* frame_holding(const QWidget* widget) {
    for (const QWidget* ancestor = widget; ancestor; ancestor = ancestor->parentWidget()) {
        if (const auto* frame = dynamic_cast<const CMainFrame*>(ancestor)) return frame;
    }
    return nullptr;
}

bool is_shape_tool(ToolKind tool) {
    return tool == ToolKind::arrow || tool == ToolKind::rect;
}

double slider_fraction(int position) {
    return std::clamp(position / 100.0, 0.0, 1.0);
}

}  // namespace

// Watches the whole application for the release that leaves no mouse button down, and then
// calls `released`, once.
class ReleaseWatch : public QObject {
public:
    explicit ReleaseWatch(std::function<void()> released) : released(std::move(released)) {
        qApp->installEventFilter(this);
    }
    ~ReleaseWatch() override {
        if (qApp) qApp->removeEventFilter(this);
    }

    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::MouseButtonRelease && released &&
            QGuiApplication::mouseButtons() == Qt::NoButton) {
            std::exchange(released, nullptr)();
        }
        return false;
    }

private:
    std::function<void()> released;
};

CDrawmereView* find_active_view(const CMainFrame& frame) {
    if (auto* view = dynamic_cast<CDrawmereView*>(frame.active_view())) return view;
    const CDocumentBase* document = frame.document();
    if (!document) return nullptr;
    for (CViewBase* view : document->views()) {
        if (auto* drawing_view = dynamic_cast<CDrawmereView*>(view)) return drawing_view;
    }
    return nullptr;
}

CDrawmereView* find_active_view() {
    const CDrawmereApp* app = CDrawmereApp::instance();
    CMainFrame* frame = app ? app->main_frame() : nullptr;
    if (!frame || !frame->main_window_widget()) return nullptr;
    return find_active_view(*frame);
}

CRightPanelDlg::CRightPanelDlg(QWidget* parent, ToolPaletteLinks palette_links)
    : QScrollArea(parent), links(std::move(palette_links)) {
    setObjectName(QStringLiteral("ToolPalette"));
    setProperty("control_id", 311);
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setWidgetResizable(false);
    content = new QWidget;
    content->setObjectName(QStringLiteral("ToolPaletteContent"));
    setWidget(content);
    create_controls();
    yield_click_focus(this);
    for (const auto& [id, widget] : controls) yield_click_focus(widget);
    focus_watch = connect(qApp, &QApplication::focusChanged, this,
                          [this](QWidget*, QWidget* now) { focus_arrived(now); });
    layout_controls();
    refresh_from_tool_settings();
}

CRightPanelDlg::~CRightPanelDlg() {
    // The base class destroys the controls after the members are gone; a focus change that
    // causes must not reach them.
    disconnect(focus_watch);
}

void CRightPanelDlg::set_links(ToolPaletteLinks new_links) {
    links = std::move(new_links);
    refresh_from_tool_settings();
}

int CRightPanelDlg::dpi() const {
    return get_window_dpi(window_handle(this));
}

void CRightPanelDlg::make_palette_font() {
    font_dpi = dpi();
    font_of_palette = font_at_window_dpi(desktop_font(), font_dpi, this);
}

void CRightPanelDlg::apply_palette_font() {
    make_palette_font();
    // The two wheels draw in their own pixels.
    for (const auto& [id, widget] : controls) {
        if (id != id_jog_wheel && id != id_color_wheel) widget->setFont(font_of_palette);
    }
}

int CRightPanelDlg::row_height() const {
    const int window_dpi = dpi();
    return std::max(scale_px(16, window_dpi),
                    QFontMetrics(font_of_palette).height() + scale_px(2, window_dpi));
}

void CRightPanelDlg::register_control(int id, QWidget* widget) {
    widget->setProperty("control_id", id);
    widget->setGeometry(0, 0, 10, 10);
    controls[id] = widget;
}

QLabel* CRightPanelDlg::add_label(int id, const char* text) {
    auto* label = new QLabel(QString::fromUtf8(text), content);
    label->setTextFormat(Qt::PlainText);
    register_control(id, label);
    return label;
}

QSlider* CRightPanelDlg::add_slider(int id, int minimum, int maximum) {
    auto* slider = new QSlider(Qt::Horizontal, content);
    slider->setRange(minimum, maximum);
    slider->setTracking(true);
    slider->setTickPosition(QSlider::NoTicks);
    slider->setFocusPolicy(Qt::StrongFocus);
    slider->installEventFilter(this);
    register_control(id, slider);
    // While the thumb is held every move is a tracking change; a release,
    // a page click or a key is final.
    connect(slider, &QSlider::valueChanged, this,
            [this, id, slider] { on_slider(id, slider->isSliderDown()); });
    connect(slider, &QSlider::sliderReleased, this, [this, id] { on_slider(id, false); });
    // The position shows beside the pointer while the thumb is dragged.
    connect(slider, &QSlider::sliderMoved, this, [slider](int position) {
        QToolTip::showText(QCursor::pos(), QString::number(position), slider);
    });
    return slider;
}

QRadioButton* CRightPanelDlg::add_radio(int id, const char* text) {
    auto* radio = new QRadioButton(QString::fromUtf8(text), content);
    radio->setAutoExclusive(true);
    register_control(id, radio);
    const auto tool = static_cast<ToolKind>(id - id_pen_radio);
    connect(radio, &QAbstractButton::clicked, this, [this, tool] { on_tool_clicked(tool); });
    tool_radios[static_cast<size_t>(id - id_pen_radio)] = radio;
    return radio;
}

void CRightPanelDlg::create_controls() {
    make_palette_font();

    add_label(id_brush_label, "Brush");
    brush_combo = new BrushListBox(content);
    brush_combo->setItemDelegate(new BrushListDelegate(*this));
    brush_combo->installEventFilter(this);
    register_control(id_brush_list, brush_combo);
    fill_brush_list();
    // A change of selection, not a re-choice: choosing the current preset
    // again must not reset size, opacity and hardness.
    connect(brush_combo, &QComboBox::currentIndexChanged, this,
            [this](int index) { on_brush_selected(index); });

    add_label(id_tip_label, "Tip");
    tip_combo = new QComboBox(content);
    tip_combo->installEventFilter(this);
    register_control(id_tip_list, tip_combo);
    connect(tip_combo, &QComboBox::currentIndexChanged, this,
            [this](int index) { on_tip_selected(index); });
    edit_button = new QPushButton(QStringLiteral("New / edit brush..."), content);
    register_control(id_edit_button, edit_button);
    connect(edit_button, &QPushButton::clicked, this, [this] { OnEditBrush(); });
    tip_combo->setEnabled(false);
    edit_button->setEnabled(false);

    add_radio(id_pen_radio, "Pen  (B)");
    add_radio(id_eraser_radio, "Eraser  (E)");
    add_radio(id_arrow_radio, "Arrow  (A)");
    add_radio(id_rectangle_radio, "Rectangle  (R)");
    add_radio(id_text_radio, "Text  (T)");

    size_label = add_label(id_size_label, "Size");
    size_slider = add_slider(id_size_slider, 0, 200);
    jog = new CJogWheel(content);
    register_control(id_jog_wheel, jog);
    jog->set_steps_handler([this](int steps, bool commit) { OnJogSteps(steps, commit); });
    jog->set_drag_lost_handler([this] { OnJogDragLost(); });

    hardness_label = add_label(id_hardness_label, "Hardness");
    hardness_slider = add_slider(id_hardness_slider, 0, 100);
    opacity_label = add_label(id_opacity_label, "Opacity");
    opacity_slider = add_slider(id_opacity_slider, 1, 100);
    smoothing_label = add_label(id_smoothing_label, "Smoothing");
    smoothing_slider = add_slider(id_smoothing_slider, 0, 100);
    stabiliser_label = add_label(id_stabiliser_label, "Stabiliser");
    stabiliser_slider = add_slider(id_stabiliser_slider, 0, 100);

    stabiliser_combo = new QComboBox(content);
    stabiliser_combo->installEventFilter(this);
    register_control(id_stabiliser_mode_list, stabiliser_combo);
    {
        const QSignalBlocker blocker(stabiliser_combo);
        for (const char* mode : stabiliser_modes) stabiliser_combo->addItem(mode);
    }
    connect(stabiliser_combo, &QComboBox::currentIndexChanged, this,
            [this](int index) { on_stabiliser_mode_selected(index); });

    sharp_corners_box = new QCheckBox(QStringLiteral("Keep sharp corners"), content);
    register_control(id_sharp_corners_box, sharp_corners_box);
    connect(sharp_corners_box, &QCheckBox::clicked, this, [this] { on_sharp_corners_clicked(); });

    wheel = new CColorWheelWnd(content);
    register_control(id_color_wheel, wheel);
    wheel->resize(wheel_first_width, wheel_first_height);
    const QColor face = palette().color(QPalette::Button);
    wheel->set_theme_from_background(face.red(), face.green(), face.blue());
    wheel->set_show_previous(true);
    wheel->set_changed_handler([this](CColorWheelWnd& sender) { OnColorWheelChanged(&sender); });

    help_text = add_label(id_help_text, help_lines);
    apply_palette_font();
}

QWidget* CRightPanelDlg::control(int id) const {
    const auto found = controls.find(id);
    return found == controls.end() ? nullptr : found->second;
}

QSlider* CRightPanelDlg::slider(int id) const {
    return qobject_cast<QSlider*>(control(id));
}

// --- Layout and scrolling ---

void CRightPanelDlg::layout_controls() {
    if (!brush_combo || laying_out) return;
    laying_out = true;
    // Placing the content may show or hide the scroll bar, which changes the
    // width; a second pass (rarely a third) settles it.
    for (int pass = 0; pass < 3; ++pass) {
        const int width = viewport()->width();
        const int window_dpi = dpi();
        if (window_dpi != font_dpi) apply_palette_font();
        const int row = row_height();
        const PaletteMetrics metrics = palette_metrics(width, row, window_dpi);
        const int wheel_height =
            wheel ? CColorWheelWnd::height_for_width(metrics.control_width) : 0;
        const PaletteLayout layout = layout_palette(metrics, wheel_height, window_dpi);
        for (const auto& [id, rect] : layout.rects) {
            if (QWidget* widget = control(id)) widget->setGeometry(rect);
        }
        content_total_height = layout.content_height;
        content->resize(width, content_total_height);
        verticalScrollBar()->setSingleStep(std::max(row, 1));
        verticalScrollBar()->setPageStep(std::max(viewport()->height(), 1));
        if (viewport()->width() == width) break;
    }
    laying_out = false;
}

int CRightPanelDlg::scroll_position() const {
    return verticalScrollBar()->value();
}

void CRightPanelDlg::scroll_to(int position) {
    const int last = std::max(content_total_height - viewport()->height(), 0);
    position = std::max(std::min(position, last), 0);
    if (position != scroll_position()) verticalScrollBar()->setValue(position);
}

bool CRightPanelDlg::scroll_by_wheel(int delta) {
    if (content_total_height <= 0 || content_total_height <= viewport()->height()) return false;
    const long long step = std::max(row_height(), 1);
    const long long moved = static_cast<long long>(delta) * step * 3 / 120;
    const long long target = std::clamp<long long>(scroll_position() - moved, INT_MIN, INT_MAX);
    scroll_to(static_cast<int>(target));
    return true;
}

void CRightPanelDlg::wheelEvent(QWheelEvent* event) {
    const int delta = event->angleDelta().y();
    if (delta != 0 && scroll_by_wheel(delta)) {
        event->accept();
    } else {
        event->ignore();
    }
}

bool CRightPanelDlg::viewportEvent(QEvent* event) {
    if (event->type() == QEvent::Resize) layout_controls();
    // A press no control took: on the palette's background (or a label).
    if ((event->type() == QEvent::MouseButtonPress ||
         event->type() == QEvent::MouseButtonDblClick) &&
        !note_in_edit())
        setFocus(Qt::MouseFocusReason);
    return QScrollArea::viewportEvent(event);
}

// --- Keyboard focus ---

bool CRightPanelDlg::note_in_edit() const {
    CDrawmereView* view = active_view();
    return view && links.text_editing && links.text_editing(*view);
}

void CRightPanelDlg::yield_click_focus(QWidget* widget) {
    if (widget == wheel) {
        // The wheel knows its value boxes, which take the focus whatever the gate says; a click
        // into one ends the note's edit, keeping its text, as the keys now go to the box.
        wheel->set_click_focus_gate([this] { return !note_in_edit(); });
        wheel->set_typing_started_handler([this] { end_note_edit(); });
        return;
    }
    const Qt::FocusPolicy policy = widget->focusPolicy();
    if (!(policy & Qt::ClickFocus)) return;
    widget->setFocusPolicy(policy & Qt::TabFocus ? Qt::TabFocus : Qt::NoFocus);
    if (widget != this) widget->installEventFilter(this);
    click_focus_widgets.push_back(widget);
}

void CRightPanelDlg::end_note_edit() {
    CDrawmereView* view = active_view();
    if (!view || !links.text_editing || !links.text_editing(*view) || !links.end_text_edit) return;
    // The edit ends where the user sees it, its text kept.
    links.end_text_edit(*view);
}

bool CRightPanelDlg::holds_focus(const QWidget* widget) const {
    // A popup (a list's drop-down) is another window: isAncestorOf does not reach it, and the
    // focus goes back where it was when it closes.
    return widget && (widget == this || isAncestorOf(widget));
}

void CRightPanelDlg::focus_arrived(QWidget* now) {
    // A click into a colour value box has ended the edit before the box takes the focus. Any
    // other focus came by a window's activation (a click on the floating pane, or the window
    // re-activated with the focus last on a control), by Tab or from the program: the keys go
    // back to the note once this focus change is over. One hand-back at a time.
    if (!holds_focus(now) || !note_in_edit()) return;
    // A control with keys of its own (a list, a value box) does not keep focus that reached it
    // so: it would take every key typed until the hand-back, and for good when the window
    // manager refuses the hand-back's activation, as the pane's window then stays active with
    // the focus on it. The palette itself takes the focus at once, and keys that reach it go to
    // the note; the pane's window gives it the palette, not the control, when it is activated
    // again.
    if (now != this && focus_keys(now) != FocusKeys::view) setFocus(Qt::OtherFocusReason);
    if (keys_hand_back_posted) return;
    keys_hand_back_posted = true;
    QMetaObject::invokeMethod(this, &CRightPanelDlg::hand_keys_back, Qt::QueuedConnection);
}

void CRightPanelDlg::hand_keys_back() {
    keys_hand_back_posted = false;
    CDrawmereView* view = active_view();
    // A release watch that posted this call has fired: it is spent, and one is made anew for
    // the next press. Kept, it would hold back every hand-back asked for during a press.
    release_watch.reset();
    // The focus moved on meanwhile (back to the view, to a dialog), or the edit is over.
    if (!view || !note_in_edit() || !holds_focus(QApplication::focusWidget())) return;
    // A button is still down on the palette (the click that activated the floating pane, a
    // drag of the jog wheel or of a slider): the keys go back once it is up, so that the
    // window manager has finished with the click that activated the pane's window.
    if (QGuiApplication::mouseButtons() != Qt::NoButton) {
        release_watch = std::make_unique<ReleaseWatch>([this] {
            QMetaObject::invokeMethod(this, &CRightPanelDlg::hand_keys_back, Qt::QueuedConnection);
        });
        return;
    }
    // In its own window the view takes the focus when that window becomes active again.
    view->setFocus(Qt::OtherFocusReason);
    if (QWidget* view_window = view->window(); view_window != window()) {
        view_window->activateWindow();
    }
}

bool CRightPanelDlg::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::MouseButtonPress || event->type() == QEvent::MouseButtonDblClick) {
        auto* widget = qobject_cast<QWidget*>(watched);
        const bool yields =
            widget && std::find(click_focus_widgets.begin(), click_focus_widgets.end(), widget) !=
                          click_focus_widgets.end();
        if (yields && !note_in_edit()) widget->setFocus(Qt::MouseFocusReason);
        return QScrollArea::eventFilter(watched, event);
    }
    // A notch over a slider or a list scrolls the palette instead of changing
    // the control; when the palette does not scroll, the notch goes on to the
    // windows around it (an ignored event travels up past this filter).
    if (event->type() == QEvent::Wheel) {
        auto* wheel_event = static_cast<QWheelEvent*>(event);
        const int delta = wheel_event->angleDelta().y();
        wheel_event->setAccepted(delta != 0 && scroll_by_wheel(delta));
        return true;
    }
    return QScrollArea::eventFilter(watched, event);
}

void CRightPanelDlg::changeEvent(QEvent* event) {
    QScrollArea::changeEvent(event);
    if (event->type() != QEvent::ApplicationFontChange && event->type() != QEvent::FontChange)
        return;
    apply_palette_font();
    layout_controls();
}

// --- Document, view and links ---

CDrawmereDoc* CRightPanelDlg::active_document() const {
    if (links.active_document) return links.active_document();
    const CMainFrame* frame = frame_holding(this);
    return frame ? dynamic_cast<CDrawmereDoc*>(frame->document()) : nullptr;
}

CDrawmereView* CRightPanelDlg::active_view() const {
    if (links.active_view) return links.active_view();
    const CMainFrame* frame = frame_holding(this);
    return frame ? find_active_view(*frame) : nullptr;
}

tarnwick::BrushLibrary* CRightPanelDlg::library(CDrawmereDoc& document) const {
    return links.brush_library ? links.brush_library(document) : nullptr;
}

TextSizeSteps CRightPanelDlg::text_steps_of(CDrawmereView* view) const {
    if (!view || !links.text_selection_active || !links.text_selection_active(*view)) return {};
    return links.text_size_step_count ? links.text_size_step_count(*view) : 0;
}

const tarnwick::BrushLibraryEntry* CRightPanelDlg::library_entry_of(std::uint64_t data) const {
    if (data < brush_item_library || data >= brush_item_document) return nullptr;
    CDrawmereDoc* document = active_document();
    const tarnwick::BrushLibrary* brushes = document ? library(*document) : nullptr;
    const std::uint64_t index = data - brush_item_library;
    if (!brushes || index >= brushes->entries.size()) return nullptr;
    return &brushes->entries[index];
}

QColor CRightPanelDlg::thumbnail_ink() const {
    const CDrawmereDoc* document = active_document();
    if (!document) return QColor(30, 30, 30);
    const auto channel = [](double value) {
        return static_cast<int>(std::clamp(value, 0.0, 1.0) * 255);  // NaN gives 0
    };
    const auto& color = document->tool_settings.color;
    return QColor(channel(color[0]), channel(color[1]), channel(color[2]));
}

void CRightPanelDlg::show_stop_box(const char* format, const std::string& error) {
    const QString text = QString::fromUtf8(format).arg(QString::fromUtf8(error));
    dialogs().message_box(this, QString::fromUtf8(application_caption), text, MessageIcon::error,
                          MessageButtons::ok);
}

// --- Refresh ---

void CRightPanelDlg::refresh_from_tool_settings() {
    CDrawmereDoc* document = active_document();
    if (!document || !brush_combo) return;
    const bool was_refreshing = refreshing;
    refreshing = true;
    fill_brush_list();
    select_brush_item();
    const ToolSettings& settings = document->tool_settings;
    fill_tip_list(settings.tip_id);

    const auto tool_index = static_cast<int>(settings.tool);
    for (size_t index = 0; index < tool_radios.size(); ++index) {
        // Auto-exclusive buttons refuse to be unchecked one by one; an unknown
        // tool leaves all five unchecked.
        QRadioButton* radio = tool_radios[index];
        radio->setAutoExclusive(false);
        radio->setChecked(static_cast<int>(index) == tool_index);
        radio->setAutoExclusive(true);
    }

    const bool text_tool = settings.tool == ToolKind::text;
    size_slider->setVisible(!text_tool);
    jog->setVisible(text_tool);
    if (text_tool) {
        CDrawmereView* view = active_view();
        const TextSizeSteps steps = text_steps_of(view);
        jog->set_enabled(steps.has_value());
        jog->set_steps(view && links.text_size_step_count ? links.text_size_step_count(*view) : 0);
    }
    set_slider(size_slider, 0, 200, size_to_slider(settings.current_size()));
    const bool build_up = !settings.custom && settings.preset == 4;
    set_slider(hardness_slider, 0, build_up ? 75 : 100,
               rounded_position(hardness_slider_fraction(settings), 100));
    hardness_slider->setEnabled(!settings.custom && settings.tool != ToolKind::eraser);
    set_slider(opacity_slider, 1, 100, rounded_position(settings.current_opacity(), 100));
    set_slider(smoothing_slider, 0, 100, rounded_position(settings.smoothing, 100));
    set_slider(stabiliser_slider, 0, 100, rounded_position(settings.stabiliser, 100));
    sharp_corners_box->setChecked(settings.sharp_corners);
    {
        const QSignalBlocker blocker(stabiliser_combo);
        stabiliser_combo->setCurrentIndex(static_cast<int>(settings.stabiliser_mode));
    }
    update_setting_labels(settings);
    refreshing = was_refreshing;
}

void CRightPanelDlg::set_slider(QSlider* target, int minimum, int maximum, int value) {
    // setRange and setValue notify; they are the palette's own updates.
    const QSignalBlocker blocker(target);
    target->setRange(minimum, maximum);
    target->setValue(value);
}

void CRightPanelDlg::update_setting_labels(const ToolSettings& settings) {
    if (!size_label) return;
    const TextSizeSteps steps =
        settings.tool == ToolKind::text ? text_steps_of(active_view()) : TextSizeSteps{};
    const PaletteLabelTexts texts = palette_label_texts(settings, steps);
    size_label->setText(texts.size);
    hardness_label->setText(texts.hardness);
    opacity_label->setText(texts.opacity);
    smoothing_label->setText(texts.smoothing);
    stabiliser_label->setText(texts.stabiliser);
    if (wheel) {
        const auto& color = settings.current_color();
        wheel->set_rgb(color_channel_byte(color[0]), color_channel_byte(color[1]),
                       color_channel_byte(color[2]));
    }
}

void CRightPanelDlg::apply_tool_settings(bool tracking) {
    CDrawmereDoc* document = active_document();
    if (!document) return;
    document->tool_settings.normalize();
    update_setting_labels(document->tool_settings);
    if (FrameServices* frame = document->frame()) frame->post_tool_state(tracking);
}

// --- Lists ---

void CRightPanelDlg::fill_brush_list() {
    if (!brush_combo) return;
    // clear() and the first addItem change the current index, and so notify.
    const bool was_refreshing = refreshing;
    refreshing = true;
    const QSignalBlocker blocker(brush_combo);
    brush_combo->clear();
    for (const std::int32_t preset : palette_presets)
        brush_combo->addItem(preset_name(preset), QVariant::fromValue<qulonglong>(preset));

    CDrawmereDoc* document = active_document();
    const tarnwick::BrushLibrary* brushes = document ? library(*document) : nullptr;
    bool separated = false;
    if (brushes && !brushes->entries.empty()) {
        brush_combo->addItem(separator_text, QVariant::fromValue<qulonglong>(brush_item_separator));
        separated = true;
        // Item data leaves room for 0x10000 library brushes.
        const size_t shown =
            std::min<size_t>(brushes->entries.size(), brush_item_document - brush_item_library);
        for (size_t index = 0; index < shown; ++index) {
            brush_combo->addItem(QString::fromUtf8(brushes->entries[index].display_name),
                                 QVariant::fromValue<qulonglong>(brush_item_library + index));
        }
    }
    document_brushes.clear();
    if (document && links.list_document_brushes)
        document_brushes = links.list_document_brushes(*document);
    if (!document_brushes.empty()) {
        if (!separated)
            brush_combo->addItem(separator_text,
                                 QVariant::fromValue<qulonglong>(brush_item_separator));
        for (size_t index = 0; index < document_brushes.size(); ++index) {
            brush_combo->addItem(QString::fromUtf8(document_brushes[index].label) +
                                     QStringLiteral("  (in document)"),
                                 QVariant::fromValue<qulonglong>(brush_item_document + index));
        }
    }
    // A rebuilt list has no selection until select_brush_item chooses one.
    brush_combo->setCurrentIndex(-1);
    refreshing = was_refreshing;
}

std::vector<std::uint64_t> CRightPanelDlg::brush_item_data() const {
    std::vector<std::uint64_t> data;
    for (int index = 0; index < brush_combo->count(); ++index)
        data.push_back(brush_combo->itemData(index).toULongLong());
    return data;
}

void CRightPanelDlg::select_brush_item() {
    CDrawmereDoc* document = active_document();
    if (!document || !brush_combo) return;
    const ToolSettings& settings = document->tool_settings;
    const std::vector<std::uint64_t> data = brush_item_data();
    const QSignalBlocker blocker(brush_combo);
    int chosen = -1;
    if (settings.custom) {
        for (size_t index = 0; index < data.size() && chosen < 0; ++index) {
            const tarnwick::BrushLibraryEntry* entry = library_entry_of(data[index]);
            if (entry && entry->content_hash == settings.brush_hash)
                chosen = static_cast<int>(index);
        }
        for (size_t index = 0; index < data.size() && chosen < 0; ++index) {
            if (data[index] < brush_item_document || data[index] >= brush_item_separator) continue;
            const std::uint64_t item = data[index] - brush_item_document;
            if (item < document_brushes.size() &&
                document_brushes[item].brush_hash == settings.brush_hash)
                chosen = static_cast<int>(index);
        }
        brush_combo->setCurrentIndex(chosen);
        return;
    }
    for (size_t index = 0; index < data.size(); ++index) {
        if (data[index] < brush_item_library &&
            data[index] == static_cast<std::uint64_t>(settings.preset)) {
            brush_combo->setCurrentIndex(static_cast<int>(index));
            return;
        }
    }
    // Presets the list does not offer leave the selection as it is.
}

void CRightPanelDlg::fill_tip_list(std::int32_t tip_id) {
    if (!tip_combo) return;
    const bool was_refreshing = refreshing;
    refreshing = true;
    const QSignalBlocker blocker(tip_combo);
    tip_combo->clear();
    tip_combo->addItem(QStringLiteral("(brush's own shape)"), 0);
    if (const CDrawmereDoc* document = active_document()) {
        for (const DocumentTipItem& tip : document->tips) {
            QString text = QString::fromUtf8(tip.name);
            if (tip.width >= 1)
                text += QStringLiteral("  (%1 x %2)").arg(tip.width).arg(tip.height);
            tip_combo->addItem(text, tip.tip_id);
        }
    }
    const int found = tip_combo->findData(tip_id);
    tip_combo->setCurrentIndex(found >= 0 ? found : 0);
    refreshing = was_refreshing;
}

// --- Notifications ---

void CRightPanelDlg::on_brush_selected(int index) {
    if (refreshing || index < 0) return;
    CDrawmereDoc* document = active_document();
    if (!document) return;
    const std::uint64_t data = brush_combo->itemData(index).toULongLong();
    if (data == brush_item_separator) {
        select_brush_item();
    } else if (data < brush_item_library) {
        choose_preset(*document, static_cast<std::int32_t>(data));
    } else if (data < brush_item_document) {
        choose_library_brush(*document, static_cast<std::int64_t>(data - brush_item_library));
    } else {
        choose_document_brush(*document, static_cast<size_t>(data - brush_item_document));
    }
}

void CRightPanelDlg::choose_preset(CDrawmereDoc& document, std::int32_t preset) {
    ToolSettings& settings = document.tool_settings;
    settings.custom = false;
    settings.dynamics = tarnwick::BrushDynamics{};
    settings.brush_hash = {0, 0};
    settings.tip_id = 0;
    settings.preset = preset;
    const tarnwick::BrushSettings brush = tarnwick::brush_preset(preset);
    settings.size_px = brush.size;
    settings.opacity = brush.opacity;
    settings.hardness = brush.hardness;
    settings.tool = ToolKind::pen;
    apply_tool_settings(false);
    refresh_from_tool_settings();
}

void CRightPanelDlg::brush_taken(CDrawmereDoc& document) {
    document.tool_settings.tool = ToolKind::pen;
    apply_tool_settings(false);
    refresh_from_tool_settings();
}

void CRightPanelDlg::choose_library_brush(CDrawmereDoc& document, std::int64_t index) {
    std::string error = "brushes are not available";
    if (links.use_library_brush && links.use_library_brush(document, index, &error)) {
        brush_taken(document);
        return;
    }
    show_stop_box("Could not use that brush.\n\n%1", error);
    // The file may have gone or changed on disk: list what is there now.
    if (tarnwick::BrushLibrary* brushes = library(document)) brushes->refresh();
    fill_brush_list();
    select_brush_item();
}

void CRightPanelDlg::choose_document_brush(CDrawmereDoc& document, size_t item) {
    if (item >= document_brushes.size()) return;
    const tarnwick::BrushHash hash = document_brushes[item].brush_hash;
    std::string error = "brushes are not available";
    if (links.use_document_brush && links.use_document_brush(document, hash, &error)) {
        brush_taken(document);
        return;
    }
    show_stop_box("Could not use that brush.\n\n%1", error);
    // The list would otherwise show a brush that is not in use.
    select_brush_item();
}

void CRightPanelDlg::on_tip_selected(int index) {
    if (refreshing || index < 0) return;
    CDrawmereDoc* document = active_document();
    if (!document) return;
    document->select_tip(tip_combo->itemData(index).toInt());
    apply_tool_settings(false);
}

void CRightPanelDlg::on_tool_clicked(ToolKind tool) {
    if (refreshing) return;
    CDrawmereDoc* document = active_document();
    if (!document) return;
    document->tool_settings.tool = tool;
    apply_tool_settings(false);
}

void CRightPanelDlg::on_stabiliser_mode_selected(int index) {
    if (refreshing || index < 0) return;
    CDrawmereDoc* document = active_document();
    if (!document) return;
    document->tool_settings.stabiliser_mode = static_cast<StabiliserMode>(index);
    apply_tool_settings(false);
}

void CRightPanelDlg::on_sharp_corners_clicked() {
    if (refreshing) return;
    CDrawmereDoc* document = active_document();
    if (!document) return;
    document->tool_settings.sharp_corners = sharp_corners_box->isChecked();
    apply_tool_settings(false);
}

void CRightPanelDlg::on_slider(int id, bool tracking) {
    if (refreshing) return;
    CDrawmereDoc* document = active_document();
    QSlider* source = slider(id);
    if (!document || !source) return;
    ToolSettings& settings = document->tool_settings;
    const int position = source->value();
    switch (id) {
        case id_size_slider: {
            const double size = slider_to_size(position);
            if (settings.tool == ToolKind::text) {
                settings.text_size = size;
            } else if (is_shape_tool(settings.tool)) {
                settings.line_width = size;
            } else {
                settings.size_px = size;
            }
            break;
        }
        case id_hardness_slider:
            if (!settings.custom && !preset_shows_hardness(settings.preset)) {
                settings.set_sharpness(slider_fraction(position));
            } else {
                settings.hardness = position / 100.0;
            }
            break;
        case id_opacity_slider:
            (is_shape_tool(settings.tool) ? settings.shape_opacity : settings.opacity) =
                position / 100.0;
            break;
        case id_smoothing_slider:
            settings.smoothing = position / 100.0;
            break;
        case id_stabiliser_slider:
            settings.stabiliser = position / 100.0;
            break;
        default:
            return;
    }
    apply_tool_settings(tracking);
}

void CRightPanelDlg::OnJogSteps(int steps, bool commit) {
    CDrawmereView* view = active_view();
    if (view && links.step_text_size) links.step_text_size(*view, steps, commit);
}

void CRightPanelDlg::OnJogDragLost() {
    CDrawmereView* view = active_view();
    if (view && links.drop_held_text_size) links.drop_held_text_size(*view);
}

void CRightPanelDlg::OnColorWheelChanged(CColorWheelWnd* sender) {
    if (refreshing || sender != wheel || !wheel) return;
    CDrawmereDoc* document = active_document();
    if (!document) return;
    ToolSettings& settings = document->tool_settings;
    // The wheel's own bytes: converting its HSL again would not give them back
    // after a colour was typed in RGB mode.
    const Rgb bytes = wheel->rgb();
    settings.current_color() = {bytes.r / 255.0, bytes.g / 255.0, bytes.b / 255.0};
    if (settings.tool == ToolKind::eraser) {
        settings.tool = ToolKind::pen;
        tool_radios[0]->setChecked(true);  // unchecks the eraser radio
    }
    apply_tool_settings(wheel->drag() != CColorWheelWnd::drag_none);
}

void CRightPanelDlg::OnEditBrush() {
    CDrawmereDoc* document = active_document();
    if (!document) return;
    tarnwick::BrushLibrary* brushes = library(*document);
    CBrushEditDlg dialog(this);
    if (brushes) load_custom_brush_into_editor(dialog, document->tool_settings, *brushes);
    const int result = links.run_brush_editor ? links.run_brush_editor(dialog) : dialog.exec();
    if (result != QDialog::Accepted) return;

    std::string error = "there is no brush library";
    const std::int64_t index =
        brushes ? brushes->save_brush(dialog.record, dialog.name, &error) : -1;
    const bool selected =
        index >= 0 && links.use_library_brush && links.use_library_brush(*document, index, &error);
    if (!selected) {
        show_stop_box("Could not save the brush.\n\n%1", error);
        return;
    }
    fill_brush_list();
    fill_tip_list(document->tool_settings.tip_id);
    apply_tool_settings(false);
    refresh_from_tool_settings();
}
