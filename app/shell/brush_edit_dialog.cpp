/*
 * Builds the brush editor's widgets, keeps them in step with the record being edited and redraws
 * the preview stroke as they change. The caller fills the record and name first; the first show
 * fits the window, copies both into the controls and draws. From then on data flows the other way:
 * a moved slider writes into the record, then labels and preview are made again from the record.
 * The updating flag, shared by the loading code and the change handlers, stops that loading from
 * being taken for user edits. Save reads the controls once more, checks name and tip, and accepts
 * the dialog. The free functions hold the slider, label and name arithmetic, which needs no
 * window.
 */
#include "app/shell/brush_edit_dialog.h"

#include "app/shell/panel_dialogs.h"
#include "app/view/dialogs.h"
#include "app/view/dpi_provider.h"
#include "app/view/window_placement.h"
#include "render/brush_tip_bitmap.h"

#include <QCheckBox>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QSlider>
#include <QVBoxLayout>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>
#include <ctime>

using tarnwick::BrushDynamics;
using tarnwick::BrushRecord;

// The preview stroke, with a grey frame around it.
class BrushPreviewArea : public QWidget {
public:
    using QWidget::QWidget;
    // Null until the first successful render; paintEvent then shows just the background and the
    // frame.
    QImage image;

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.fillRect(rect(), palette().color(QPalette::Window));
        if (!image.isNull()) painter.drawImage(0, 0, image);
        painter.setPen(QColor(160, 160, 160));
        // With a one-pixel pen drawRect covers one pixel more than the rectangle's width and
        // height, so without the -1 the right and bottom edges would fall outside the widget.
        painter.drawRect(rect().adjusted(0, 0, -1, -1));
    }
};

namespace {

// The dialog's width and the height of the band holding Save and Cancel, in
// dialog units.
constexpr int dialog_width_units = 260;
constexpr int dialog_height_units = 453;
constexpr int footer_units = 24;

// The dynamic property under which control ids are stored on the widgets; control() searches by
// it.
constexpr const char* control_id_property = "control_id";

// Where each control sits in the scrolling part, in dialog units.
struct ControlPlace {
    int id;
    int x, y, width, height;
};
constexpr int parameter_top = 187;
constexpr int parameter_pitch = 27;
// The row after the last parameter: 187 + 7 * 27 + 4 = 380. The 7 stands for the rows of
// parameter_rows, so another row there needs this number raised, or its slider runs into the
// status text.
constexpr int status_top = parameter_top + 7 * parameter_pitch + 4;
// The scrolling part is the rest of the dialog above the footer.
constexpr int content_units = dialog_height_units - footer_units;
// Stops the build when the status line would reach past the scrolling part; now 380 + 14 = 394
// against 453 - 24 = 429.
static_assert(status_top + 14 <= content_units);

// Looked up by id when the controls are built. The parameter rows are missing here because their
// places are computed from parameter_top and parameter_pitch.
constexpr ControlPlace fixed_places[] = {
    {1000, 7, 7, 246, 8},    {1001, 7, 17, 246, 14},         {1002, 7, 38, 160, 8},
    {1003, 173, 34, 80, 14}, {1004, 7, 55, 246, 8},          {1005, 7, 65, 246, 15},
    {1006, 7, 85, 246, 8},   {1007, 7, 95, 246, 60},         {1008, 7, 161, 246, 8},
    {1009, 7, 171, 246, 10}, {1010, 7, status_top, 246, 10},
};

// The order gives the rows' places from top to bottom and is also the index into parameter_labels
// and parameter_sliders. The minimum and maximum turn slider positions into values, so changing
// them changes what a given position means.
const BrushParameterRow parameter_rows[] = {
    {1020, 1021, &BrushDynamics::spacing, 0.02, 2.0, "Spacing: %.0f%% of width"},
    {1022, 1023, &BrushDynamics::scatter, 0.0, 2.0, "Scatter: %.2f"},
    {1024, 1025, &BrushDynamics::hardness, 0.0, 1.0, "Hardness: %.0f%%"},
    {1026, 1027, &BrushDynamics::flow, 0.05, 1.0, "Flow: %.0f%%"},
    {1028, 1029, &BrushDynamics::taper, 0.0, 1.0, "Taper: %.0f%%  (with speed)"},
    {1030, 1031, &BrushDynamics::pressure_size, 0.0, 1.0, "Pressure size: %.0f%% at zero"},
    {1032, 1033, &BrushDynamics::pressure_flow, 0.0, 1.0, "Pressure flow: %.0f%% at zero"},
};

// Sizes at the dialog's DPI: rectangles in dialog units (those of the side
// panes' dialogs) and 96-DPI pixel sizes.
struct DialogUnits {
    int dpi;
    QRect rect(int left, int top, int width, int height) const {
        return dialog_units_to_pixels(QRect(left, top, width, height), dpi);
    }
    // Converts a single horizontal length by way of a rectangle that has just that width, so
    // lengths and rectangles go through the same conversion.
    int x(int units) const { return rect(0, 0, units, 0).width(); }
    int y(int units) const { return rect(0, 0, 0, units).height(); }
    int px(int pixels) const { return scale_px(pixels, dpi); }
};

DialogUnits units_for(const QWidget* widget) {
    return {get_window_dpi(window_handle(widget))};
}

QSlider* make_slider(QWidget* parent, int minimum, int maximum) {
    auto* slider = new QSlider(Qt::Horizontal, parent);
    slider->setRange(minimum, maximum);
    // With tracking on, valueChanged comes while the handle is still being dragged, which is what
    // keeps the preview live.
    slider->setTracking(true);
    return slider;
}

// Strips ASCII blanks from both ends: the space and the range from tab to carriage return. The
// bytes of a multi-byte UTF-8 character are 0x80 or above, so none is cut in two. A text of blanks
// alone gives an empty string, which save_clicked refuses.
std::string trimmed(const std::string& text) {
    const auto blank = [](unsigned char c) { return c == ' ' || (c >= '\t' && c <= '\r'); };
    size_t first = 0;
    size_t last = text.size();
    while (first < last && blank(static_cast<unsigned char>(text[first]))) ++first;
    while (last > first && blank(static_cast<unsigned char>(text[last - 1]))) --last;
    return text.substr(first, last - first);
}

std::string utf8(const QString& text) {
    const QByteArray bytes = text.toUtf8();
    return std::string(bytes.constData(), static_cast<size_t>(bytes.size()));
}

}  // namespace

std::span<const BrushParameterRow> brush_parameter_table() {
    return parameter_rows;
}

// Maps the row's range linearly onto 0..1000, clamping values outside it. Spacing 0.25 in
// 0.02..2.0 gives 0.23 / 1.98 = 0.116, so position 116.
int brush_parameter_position(const BrushParameterRow& row, double value) {
    // The lower bound keeps the division defined for a row whose minimum and maximum are equal.
    const double span = std::max(row.maximum - row.minimum, 1e-9);
    double fraction = (value - row.minimum) / span;
    // Written as a negated comparison because comparisons with NaN are false; a plain fraction <
    // 0.0 would let NaN through to lround.
    if (!(fraction >= 0.0)) fraction = 0.0;  // also a value that is not a number
    fraction = std::min(fraction, 1.0);
    return static_cast<int>(std::lround(fraction * 1000.0));
}

// The inverse of brush_parameter_position up to the slider's step of a thousandth of the range:
// position 116 for spacing gives 0.02 + 0.116 * 1.98 = 0.24968, which the label still shows as
// 25%. The position is not clamped here; the sliders' own range keeps it in bounds.
double brush_parameter_value(const BrushParameterRow& row, int position) {
    return row.minimum + position / 1000.0 * (row.maximum - row.minimum);
}

QString brush_parameter_label(const BrushParameterRow& row, double value) {
    // Spacing is named separately because its maximum is 2.0, which would otherwise make it a
    // plain number like scatter. The choice must agree with the row's format: a value of 0.5 goes
    // to a percent format as 50 and to scatter's as 0.50.
    const bool percent = row.maximum <= 1.0 || row.field == &BrushDynamics::spacing;
    // QString::asprintf formats in the "C" locale whatever the user's is.
    return QString::asprintf(row.label_format, percent ? value * 100.0 : value);
}

QString brush_threshold_label(int position, bool has_source) {
    return QString::asprintf("Threshold: %.2f%s", position / 100.0,
                             has_source ? "" : "  (no source bitmap -- cannot rebuild)");
}

QString brush_source_label(const BrushRecord& record) {
    const bool has_source = !record.source_samples.empty();
    return QString::asprintf(has_source ? "Tip %d x %d" : "Tip %d x %d, no source",
                             record.tip.width, record.tip.height);
}

std::string brush_name_from_path(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    std::string file = slash == std::string::npos ? path : path.substr(slash + 1);
    // The dot is sought after the directory part is gone, so a dot in a folder's name does no
    // harm: "a.b/tip" gives "tip".
    const size_t dot = file.find_last_of('.');
    if (dot != std::string::npos && dot > 0) file.resize(dot);
    return file;
}

tarnwick::BrushPreviewStyle brush_editor_preview_style(int width, int height) {
    tarnwick::BrushPreviewStyle style;
    style.width = width;
    style.height = height;
    // The stroke's width follows the area's height, so it keeps its proportions at higher DPI; an
    // area 100 pixels high gets a brush of 42.
    style.brush_size = height * 0.42;
    style.ink = {0.1, 0.1, 0.1};
    style.paper = {0.98, 0.98, 0.98};
    style.channel_order = 1;  // B, G, R, A: the bytes of a 32-bit Qt image
    style.refused_tip = tarnwick::RefusedTip::draw_round_tip;
    return style;
}

// The dialog is written to only after the brush has been read, so on a false return its record and
// name are as before. Call it before the dialog first shows, since that is when the controls are
// loaded from the record.
bool load_custom_brush_into_editor(CBrushEditDlg& dialog, const ToolSettings& settings,
                                   const tarnwick::BrushLibrary& library) {
    if (!settings.custom) return false;
    for (size_t index = 0; index < library.entries.size(); ++index) {
        if (library.entries[index].content_hash != settings.brush_hash) continue;
        tarnwick::BrushRecord record;
        // The search ends at the first entry with the hash even if reading it fails; later entries
        // with the same hash are not tried.
        if (!library.read_brush(static_cast<int64_t>(index), &record)) return false;
        dialog.record = record;
        dialog.name = library.entries[index].display_name;
        return true;
    }
    return false;
}

BrushBitmapReader file_bitmap_reader() {
    BrushBitmapReader reader;
    reader.build_tip = [](const std::string& path, const tarnwick::SdfTipBuildOptions& options,
                          tarnwick::SdfBrushTip* tip) {
        return tarnwick::build_sdf_tip_from_bmp(path, options, tip);
    };
    reader.load_gray = [](const std::string& path, int32_t channel_mode, int32_t* width,
                          int32_t* height, std::vector<uint8_t>* gray) {
        return tarnwick::load_bmp_as_gray8(path, channel_mode, width, height, gray);
    };
    return reader;
}

CBrushEditDlg::CBrushEditDlg(QWidget* parent, BrushBitmapReader reader)
    : QDialog(parent), bitmap_reader(std::move(reader)) {
    setWindowTitle(QStringLiteral("Brush"));
    build_controls();
}

CBrushEditDlg::~CBrushEditDlg() = default;

void CBrushEditDlg::build_controls() {
    const DialogUnits du = units_for(this);
    // The dialog font of the side panes' dialogs, 8 points at the dialog's DPI,
    // so that texts fit the controls laid out in dialog units.
    QFont dialog_font = font();
    // Eight points at 96 DPI are 8 * 96 / 72 = 10.67 pixels, hence 11.
    dialog_font.setPixelSize(du.px(11));
    setFont(dialog_font);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    scroller = new QScrollArea(this);
    scroller->setFrameShape(QFrame::NoFrame);
    scroller->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The content keeps its fixed size, so a smaller window scrolls it instead of squeezing it.
    scroller->setWidgetResizable(false);
    content = new QWidget;
    content->setFixedSize(du.x(dialog_width_units), du.y(content_units));

    // Tags a widget with its id and puts it where fixed_places says. An id absent from that table
    // still gets the property but no position.
    const auto place = [&](QWidget* widget, int id) {
        widget->setProperty(control_id_property, id);
        for (const ControlPlace& p : fixed_places) {
            if (p.id == id) widget->setGeometry(du.rect(p.x, p.y, p.width, p.height));
        }
    };
    place(new QLabel(QStringLiteral("Name"), content), 1000);
    name_edit = new QLineEdit(content);
    place(name_edit, id_name_edit);
    source_label = new QLabel(content);
    place(source_label, id_source_label);
    auto* choose = new QPushButton(QStringLiteral("Choose bitmap..."), content);
    // Push buttons in a dialog are auto-default unless told otherwise; switched off here and on
    // Cancel, so that Enter keeps going to Save.
    choose->setAutoDefault(false);
    place(choose, id_choose_bitmap);
    threshold_label = new QLabel(QStringLiteral("Threshold"), content);
    place(threshold_label, id_threshold_label);
    threshold_slider = make_slider(content, 1, 95);
    place(threshold_slider, id_threshold_slider);
    place(new QLabel(QStringLiteral("Preview"), content), 1006);
    preview_area = new BrushPreviewArea(content);
    place(preview_area, id_preview);
    place(new QLabel(QStringLiteral("Behaviour"), content), 1008);
    stamped_box = new QCheckBox(QStringLiteral("Stamped dab (keep the tip round)"), content);
    place(stamped_box, id_stamped);
    for (size_t i = 0; i < std::size(parameter_rows); ++i) {
        const int top = parameter_top + static_cast<int>(i) * parameter_pitch;
        auto* label = new QLabel(content);
        label->setProperty(control_id_property, parameter_rows[i].label_id);
        label->setGeometry(du.rect(7, top, 246, 8));
        auto* slider = make_slider(content, 0, 1000);
        slider->setProperty(control_id_property, parameter_rows[i].slider_id);
        slider->setGeometry(du.rect(7, top + 9, 246, 15));
        parameter_labels.push_back(label);
        parameter_sliders.push_back(slider);
        // The handler does not learn which slider moved; parameter_moved reads the whole set
        // again.
        connect(slider, &QSlider::valueChanged, this, [this] { parameter_moved(); });
    }
    status = new QLabel(content);
    place(status, id_status);
    scroller->setWidget(content);
    layout->addWidget(scroller, 1);
    QScrollBar* bar = scroller->verticalScrollBar();
    // Replaces Qt's step sizes with the dialog's own, which depend on the DPI and on the height in
    // view.
    connect(bar, &QAbstractSlider::actionTriggered, this,
            [this](int action) { scroll_action(action); });
    scroller->viewport()->installEventFilter(this);
    bar->installEventFilter(this);

    // Save and Cancel stay below the scrolling part, always in view.
    footer = new QWidget(this);
    footer->setFixedHeight(du.y(footer_units));
    // A wheel turned over them scrolls the part above as well.
    footer->installEventFilter(this);
    auto* save = new QPushButton(QStringLiteral("Save"), footer);
    save->setProperty(control_id_property, id_save);
    save->setDefault(true);
    save->setGeometry(du.rect(149, 5, 50, 14));
    auto* cancel = new QPushButton(QStringLiteral("Cancel"), footer);
    cancel->setProperty(control_id_property, id_cancel);
    cancel->setAutoDefault(false);
    cancel->setGeometry(du.rect(203, 5, 50, 14));
    layout->addWidget(footer);

    // These connections come after the widgets are built, and their handlers use the labels, the
    // preview and the status line, which must exist by then.
    connect(choose, &QPushButton::clicked, this, [this] { choose_bitmap(); });
    connect(threshold_slider, &QSlider::valueChanged, this, [this] { threshold_moved(); });
    connect(stamped_box, &QCheckBox::toggled, this, [this] { stamped_clicked(); });
    connect(save, &QPushButton::clicked, this, [this] { save_clicked(); });
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
}

// Children without the property read as 0, so 0 must not be used as a control id.
QWidget* CBrushEditDlg::control(int id) const {
    for (QWidget* child : findChildren<QWidget*>()) {
        if (child->property(control_id_property).toInt() == id) return child;
    }
    return nullptr;
}

QString CBrushEditDlg::status_text() const {
    return status->text();
}

void CBrushEditDlg::showEvent(QShowEvent* event) {
    // The record and name are the caller's until the dialog first shows.
    if (!initialised) {
        initialised = true;
        init_dialog();
        // Fitted again with the frame the window manager gives it, which is
        // known only once it has framed the dialog.
        fit_once_framed(*this, [this] { fit_to_screen(); });
    }
    QDialog::showEvent(event);
}

void CBrushEditDlg::init_dialog() {
    // Fitting comes first so the window already has its size and place when it appears; the
    // preview comes last because it draws the record the controls were loaded from.
    fit_to_screen();
    load_controls();
    render_preview();
}

void CBrushEditDlg::fit_to_screen() {
    const QScreen* screen = this->screen() ? this->screen() : QGuiApplication::primaryScreen();
    // Without a screen the 40 pixels are added because fit_to_work_area takes them off again,
    // leaving 900 pixels less the frame.
    fit_to_work_area(screen ? screen->availableGeometry().height() : 900 + units_for(this).px(40));
    setGeometry(centred_on_parent(*this, size()));
}

void CBrushEditDlg::fit_to_work_area(int work_area_height) {
    const DialogUnits du = units_for(this);
    const int needed = content->height() + footer->height();
    // The window with its frame is what must fit: its own frame once the
    // window manager has framed it, until then the one it gave the program's
    // other windows.
    const QMargins frame = expected_frame_margins(*this);
    // Clamped at zero, so odd margins cannot make the available height larger than the work area
    // allows.
    const int decoration = std::max(frame.top() + frame.bottom(), 0);
    const int available = work_area_height - du.px(40) - decoration;
    // The lower bound keeps the footer and a strip of content in view even on a tiny work area. At
    // 96 DPI a work area of 700 with a frame of 30 leaves 700 - 40 - 30 = 630; content and footer
    // needing 800 then get a window 630 high with a scroll bar.
    const int height = std::max(std::min(needed, available), footer->height() + du.px(24));
    // Room for the vertical scroll bar when the content does not fit.
    const int bar = needed > height ? scroller->verticalScrollBar()->sizeHint().width() : 0;
    // The bar's width is added to the content's, so the bar does not cover the right ends of the
    // controls.
    resize(content->width() + bar, height);
}

int CBrushEditDlg::scroll_line() const {
    return units_for(this).px(24);
}

void CBrushEditDlg::scroll_action(int action) {
    QScrollBar* bar = scroller->verticalScrollBar();
    const int line = scroll_line();
    // A page leaves one line of the old view visible: 400 pixels in view and a line of 24 make a
    // page of 376. In a very low window it is still a whole line, so paging keeps moving.
    const int page = std::max(scroller->viewport()->height() - line, line);
    // The slider already moved by Qt's own steps; these replace them.
    int step = 0;
    if (action == QAbstractSlider::SliderSingleStepAdd) step = line;
    if (action == QAbstractSlider::SliderSingleStepSub) step = -line;
    if (action == QAbstractSlider::SliderPageStepAdd) step = page;
    if (action == QAbstractSlider::SliderPageStepSub) step = -page;
    // When actionTriggered arrives the slider position has changed but value() is still the old
    // one, so the step counts from where the bar stood. Actions without a step here, such as
    // dragging, keep Qt's position.
    if (step != 0) bar->setSliderPosition(bar->value() + step);
}

bool CBrushEditDlg::eventFilter(QObject* watched, QEvent* event) {
    // The scroller is tested before its viewport is used, and other event types go straight to the
    // base class.
    if (event->type() != QEvent::Wheel || !scroller ||
        (watched != scroller->viewport() && watched != scroller->verticalScrollBar() &&
         watched != footer)) {
        return QDialog::eventFilter(watched, event);
    }
    // Everything in view: the wheel is not the scrolling part's.
    if (scroller->viewport()->height() >= content->height()) {
        return QDialog::eventFilter(watched, event);
    }
    // A notch is 120 units, positive when the wheel turns away from the user. One notch toward the
    // user gives -1, and the bar moves down by 3 * 24 = 72 pixels at 96 DPI.
    const int notches = static_cast<QWheelEvent*>(event)->angleDelta().y() / 120;
    QScrollBar* bar = scroller->verticalScrollBar();
    bar->setValue(bar->value() - scroll_line() * notches * 3);
    // Accepted and reported as handled, so the scroll bar does not add its own wheel step to this
    // one.
    event->accept();
    return true;
}

// Copies record and name into the controls, then refreshes the labels. It runs at the first show
// and again after a bitmap is chosen.
void CBrushEditDlg::load_controls() {
    // Setting a slider emits valueChanged. Without this flag the first one set would run
    // parameter_moved, which reads the sliders not yet loaded and would overwrite the record with
    // their old positions.
    updating = true;
    name_edit->setText(QString::fromUtf8(name.data(), static_cast<qsizetype>(name.size())));
    const bool has_source = !record.source_samples.empty();
    threshold_slider->setEnabled(has_source);
    const double threshold = record.has_build_options ? record.build_options.threshold : 0.12;
    // A threshold that is not finite falls back to 12, the position of the default 0.12, because
    // lround has no defined result for it. The clamp on the next line keeps the position within
    // the slider's range before it becomes an int.
    const double position = std::isfinite(threshold) ? std::lround(threshold * 100.0) : 12;
    threshold_slider->setValue(static_cast<int>(std::clamp(position, 1.0, 95.0)));
    stamped_box->setChecked(record.dynamics.stamped != 0);
    for (size_t i = 0; i < std::size(parameter_rows); ++i) {
        const BrushParameterRow& row = parameter_rows[i];
        parameter_sliders[i]->setValue(brush_parameter_position(row, record.dynamics.*row.field));
    }
    updating = false;
    // The handlers returned early while the flag was set, so the labels have to be refreshed here.
    update_labels();
}

// Writes the seven sliders and the switch into the record. Values come back at the sliders'
// resolution, so a preloaded value becomes that of its nearest position, and one outside its row's
// range becomes the limit.
void CBrushEditDlg::read_parameter_sliders() {
    for (size_t i = 0; i < std::size(parameter_rows); ++i) {
        const BrushParameterRow& row = parameter_rows[i];
        record.dynamics.*row.field = brush_parameter_value(row, parameter_sliders[i]->value());
    }
    record.dynamics.stamped = stamped_box->isChecked() ? 1 : 0;
}

void CBrushEditDlg::update_labels() {
    for (size_t i = 0; i < std::size(parameter_rows); ++i) {
        const BrushParameterRow& row = parameter_rows[i];
        parameter_labels[i]->setText(brush_parameter_label(row, record.dynamics.*row.field));
    }
    threshold_label->setText(
        brush_threshold_label(threshold_slider->value(), !record.source_samples.empty()));
    source_label->setText(brush_source_label(record));
}

void CBrushEditDlg::render_preview() {
    // At least 16 pixels each way, so the renderer is not asked for an empty image.
    preview_size_x = std::max(preview_area->width(), 16);
    preview_size_y = std::max(preview_area->height(), 16);
    std::vector<uint8_t> pixels;
    // Rendered into a local buffer: when the renderer refuses, the last good preview stays on
    // show.
    if (tarnwick::render_brush_preview(
            record, brush_editor_preview_style(preview_size_x, preview_size_y), &pixels)) {
        preview_pixels = std::move(pixels);
        // The alpha byte is the stroke's, not opacity: shown as opaque.
        preview_area->image = QImage(preview_pixels.data(), preview_size_x, preview_size_y,
                                     preview_size_x * 4, QImage::Format_RGB32)
                                  .copy();
    }
    preview_area->update();
}

void CBrushEditDlg::set_status(const QString& text) {
    status->setText(text);
}

// Rebuilds the tip from the source samples kept in the record, so the bitmap file is not read
// again.
void CBrushEditDlg::threshold_moved() {
    if (updating) return;
    if (!record.source_samples.empty()) {
        // Starts from the record's own options, so that settings other than the threshold carry
        // over to the new tip.
        tarnwick::SdfTipBuildOptions options = record.build_options;
        options.threshold = std::clamp(threshold_slider->value() / 100.0, 0.01, 0.95);
        tarnwick::SdfBrushTip tip;
        if (tarnwick::build_sdf_tip_from_gray8(record.source_width, record.source_height,
                                               record.source_samples.data(),
                                               record.source_samples.size(), options, &tip)) {
            // Tip and options change together and only after a successful build. On failure the
            // record keeps its last good tip while the slider stays where the user put it.
            record.tip = std::move(tip);
            record.build_options = options;
            record.has_build_options = true;
            set_status(QString());
        } else {
            set_status(QStringLiteral("That threshold leaves no ink. Try a lower one."));
        }
    }
    update_labels();
    render_preview();
}

void CBrushEditDlg::parameter_moved() {
    if (updating) return;
    read_parameter_sliders();
    update_labels();
    render_preview();
}

// No label shows this switch, so the preview alone is drawn again.
void CBrushEditDlg::stamped_clicked() {
    if (updating) return;
    record.dynamics.stamped = stamped_box->isChecked() ? 1 : 0;
    render_preview();
}

void CBrushEditDlg::choose_bitmap() {
    const std::optional<std::string> path =
        dialogs().open_file_name(this, QStringLiteral("Choose bitmap"),
                                 QStringLiteral("Brush bitmaps (*.bmp);;All files (*)"));
    // A cancelled file dialog leaves the record, the name and the status text alone.
    if (!path) return;
    // What the user typed so far is the name; choosing a file must not undo it.
    name = utf8(name_edit->text());

    tarnwick::SdfTipBuildOptions options = tarnwick::default_brush_build_options();
    // Uses the slider even when there is no source yet: it is disabled then but still holds a
    // position, 12 for a record without build options, giving 0.12.
    options.threshold = std::clamp(threshold_slider->value() / 100.0, 0.01, 0.95);
    options.channel_mode = tarnwick::channel_mode_ink;
    tarnwick::SdfBrushTip tip;
    int32_t source_width = 0;
    int32_t source_height = 0;
    std::vector<uint8_t> source;
    // The tip and its source copy come from two reads of the file; the record
    // takes both or neither, so a later threshold move never rebuilds a tip
    // from another bitmap's samples.
    if (!bitmap_reader.build_tip || !bitmap_reader.load_gray ||
        !bitmap_reader.build_tip(*path, options, &tip) ||
        !bitmap_reader.load_gray(*path, options.channel_mode, &source_width, &source_height,
                                 &source)) {
        set_status(QStringLiteral("Not a 24- or 32-bit uncompressed BMP, or too large."));
        return;
    }
    record.tip = std::move(tip);
    record.build_options = options;
    record.has_build_options = true;
    record.source_width = source_width;
    record.source_height = source_height;
    record.source_samples = std::move(source);
    // Only an empty name takes the file's; this comes before load_controls, which puts the name
    // into the edit field.
    if (name.empty()) name = brush_name_from_path(*path);
    set_status(QString());
    // Enables the threshold slider now that the record has a source, and refreshes the labels with
    // the new tip's size.
    load_controls();
    render_preview();
}

// A refused save leaves the dialog open with the reason in the status line. The slider values and
// the trimmed name have been stored by then, but display_name and modified change only when both
// checks pass.
void CBrushEditDlg::save_clicked() {
    read_parameter_sliders();
    name = trimmed(utf8(name_edit->text()));
    if (name.empty()) {
        set_status(QStringLiteral("Give the brush a name."));
        name_edit->setFocus(Qt::OtherFocusReason);
        return;
    }
    // Checked after the name, so when both are wrong the user is asked for the name first.
    if (!record.is_valid()) {
        set_status(QStringLiteral("This brush has no usable tip. Choose a bitmap."));
        return;
    }
    record.display_name = name;
    // Seconds since 1970, taken at the moment of saving.
    record.modified = static_cast<int64_t>(std::time(nullptr));
    accept();
}
