#pragma once

// The "Brush" dialog, in which the user makes or edits a brush whose tip is a
// signed-distance field built from a bitmap: a name, the source bitmap and its
// ink threshold, seven dynamics parameters and the stamped-dab switch, with a
// live preview stroke. It edits the record its caller preloads and saves
// nothing itself; after Save (QDialog::Accepted) the record holds the edited
// brush, its display name and its modified time.

#include "engine/tool_settings.h"
#include "persist/brush_identity.h"
#include "persist/brush_library.h"
#include "persist/brush_record.h"

#include <QDialog>
#include <QImage>
#include <QString>

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QScrollArea;
class QSlider;
class BrushPreviewArea;

// One dynamics parameter of the dialog: its label and slider ids, the field
// of the record's dynamics, the range the slider's 0..1000 maps onto, and the
// label's format.
struct BrushParameterRow {
    int label_id;
    int slider_id;
    double tarnwick::BrushDynamics::*field;
    double minimum;
    double maximum;
    const char* label_format;
};
std::span<const BrushParameterRow> brush_parameter_table();

// The slider position 0..1000 that shows `value` (a value that is not a
// number shows as the minimum).
int brush_parameter_position(const BrushParameterRow& row, double value);
// The value at slider position 0..1000.
double brush_parameter_value(const BrushParameterRow& row, int position);
// The label for `value`: percent for rows up to 1 and for spacing, else the value.
QString brush_parameter_label(const BrushParameterRow& row, double value);
QString brush_threshold_label(int position, bool has_source);
QString brush_source_label(const tarnwick::BrushRecord& record);
// The file's name without its last extension; a name whose only dot comes first
// keeps it ("dot.map.bmp" gives "dot.map", ".bmp" stays ".bmp").
std::string brush_name_from_path(const std::string& path);

// The preview stroke of a width x height area: dark grey on off-white in
// B, G, R, A, the brush 0.42 of the height wide; a refused tip draws round.
tarnwick::BrushPreviewStyle brush_editor_preview_style(int width, int height);

// How "Choose bitmap..." reads a file: the tip, then the grey source copy.
// Replaceable so that tests can make either read fail.
struct BrushBitmapReader {
    std::function<bool(const std::string& path, const tarnwick::SdfTipBuildOptions& options,
                       tarnwick::SdfBrushTip* tip)>
        build_tip;
    std::function<bool(const std::string& path, int32_t channel_mode, int32_t* width,
                       int32_t* height, std::vector<uint8_t>* gray)>
        load_gray;
};
// Reads with the brush-tip bitmap functions.
BrushBitmapReader file_bitmap_reader();

class CBrushEditDlg : public QDialog {
public:
    static constexpr int id_save = 1;
    static constexpr int id_cancel = 2;
    static constexpr int id_name_edit = 1001;
    static constexpr int id_source_label = 1002;
    static constexpr int id_choose_bitmap = 1003;
    static constexpr int id_threshold_label = 1004;
    static constexpr int id_threshold_slider = 1005;
    static constexpr int id_preview = 1007;
    static constexpr int id_stamped = 1009;
    static constexpr int id_status = 1010;

    explicit CBrushEditDlg(QWidget* parent = nullptr,
                           BrushBitmapReader reader = file_bitmap_reader());
    ~CBrushEditDlg() override;

    // The child with this control id, or null.
    QWidget* control(int id) const;
    QString status_text() const;
    // B, G, R, A bytes of the last preview, preview_width() x preview_height().
    const std::vector<uint8_t>& preview() const { return preview_pixels; }
    int preview_width() const { return preview_size_x; }
    int preview_height() const { return preview_size_y; }
    QScrollArea* scroll_area() const { return scroller; }
    // Makes the dialog as tall as its content, at most the work area's height
    // less 40 px (scaled); the content scrolls above Save and Cancel when it
    // does not fit. Done for the dialog's screen when it first shows.
    void fit_to_work_area(int work_area_height);

    // The brush being edited; callers fill it before the dialog is shown and
    // read it after Save.
    tarnwick::BrushRecord record;
    // The brush name (UTF-8); callers may preload it.
    std::string name;

protected:
    void showEvent(QShowEvent* event) override;
    // The wheel over the scrolling part or the buttons below it moves the
    // scrolling part by three lines a notch.
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void build_controls();
    void init_dialog();
    void fit_to_screen();
    void load_controls();
    void read_parameter_sliders();
    void update_labels();
    void render_preview();
    void threshold_moved();
    void parameter_moved();
    void stamped_clicked();
    void choose_bitmap();
    void save_clicked();
    void set_status(const QString& text);
    // The scrolling part's steps: L(24) a line, its height less a line a
    // page (at least a line).
    int scroll_line() const;
    void scroll_action(int action);

    BrushBitmapReader bitmap_reader;
    bool updating = false;
    bool initialised = false;
    QLineEdit* name_edit = nullptr;
    QLabel* source_label = nullptr;
    QLabel* threshold_label = nullptr;
    QSlider* threshold_slider = nullptr;
    QCheckBox* stamped_box = nullptr;
    QLabel* status = nullptr;
    std::vector<QLabel*> parameter_labels;
    std::vector<QSlider*> parameter_sliders;
    BrushPreviewArea* preview_area = nullptr;
    QScrollArea* scroller = nullptr;
    QWidget* content = nullptr;
    QWidget* footer = nullptr;
    std::vector<uint8_t> preview_pixels;
    int preview_size_x = 16;
    int preview_size_y = 16;
};

// Starts the editor from the current custom brush: when `settings` holds a
// custom brush and the first library entry with its identity reads back, the
// editor's record and name become that brush's. False when the editor keeps
// its own new brush.
bool load_custom_brush_into_editor(CBrushEditDlg& dialog, const ToolSettings& settings,
                                   const tarnwick::BrushLibrary& library);
