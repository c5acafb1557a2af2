#pragma once

// The tool palette in the Tools pane: brush, tip, tool, size, hardness or
// sharpness, opacity, smoothing, stabiliser, sharp corners and colour of the
// active document's ToolSettings. The palette owns no tool state: every change
// is written into ToolSettings, normalised and announced with
// WM_TOOLSTATE_CHANGED, and the frame's handler calls
// refresh_from_tool_settings, which sets every control from the record again.
// While a refresh or a list rebuild runs, the `refreshing` flag makes the
// palette ignore the notifications its own updates cause.
//
// The controls lie on a content widget inside a vertical scroll area; the
// mouse wheel over any of them scrolls the palette by three rows a notch.
//
// Keyboard focus: while a note is in its edit, the keys typed belong to it, so
// a click on the palette (a slider, a button, a list, the jog wheel, the
// colour wheel's ring, triangle, bars and labels, or the palette's background)
// leaves the focus where it is, and focus that reaches the palette in any other
// way (the floating pane's window activated, the window re-activated with the
// focus last on a control, Tab) goes back to the note's view; a control with
// keys of its own (a list) that it reaches passes it to the palette at once, so
// that the list never takes the note's keys. Keys that arrive
// while the focus is elsewhere (a window manager may activate the pane's window
// after it went back) reach the note all the same: the application's key
// filter gives them to the view. Only a control
// that takes typed text itself, a value box of the colour wheel, takes the
// focus then, and the note's edit ends, keeping what was typed. Without an edit
// a click focuses the control as usual, so its keys work (arrows on a slider,
// letters in a list), and focus stays where Qt puts it.

#include "app/shell/tool_palette_rules.h"
#include "app/view/drawmere_doc.h"
#include "persist/brush_library.h"
#include "persist/brush_record.h"

#include <QFont>
#include <QScrollArea>

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

class CBrushEditDlg;
class CColorWheelWnd;
class CDrawmereView;
class CJogWheel;
class CMainFrame;
class ReleaseWatch;
class QAbstractButton;
class QCheckBox;
class QComboBox;
class QLabel;
class QPushButton;
class QRadioButton;
class QSlider;

// The view the palette, the view's text callbacks and the automation act on:
// the frame's active view when it is a CDrawmereView, else the first
// CDrawmereView of the frame's document; null without one.
CDrawmereView* find_active_view(const CMainFrame& frame);
// The same for the application's main window; null while there is none.
CDrawmereView* find_active_view();

// What the palette reaches outside the document's own members. Each link may
// be left empty: the brush links then offer no library and no document
// brushes, the text links report no selected note, and the brush editor runs
// modally with exec().
struct ToolPaletteLinks {
    // The document and the view the palette acts on; by default those of the
    // CMainFrame the palette lies in.
    std::function<CDrawmereDoc*()> active_document;
    std::function<CDrawmereView*()> active_view;

    // The document window's brush library, null when it has none.
    std::function<tarnwick::BrushLibrary*(CDrawmereDoc&)> brush_library;
    // The brushes the drawing carries that the library does not offer.
    std::function<std::vector<DocumentBrushItem>(CDrawmereDoc&)> list_document_brushes;
    // Take library brush `index` into the document and select it; false with `*error` set.
    std::function<bool(CDrawmereDoc&, std::int64_t index, std::string* error)> use_library_brush;
    // Select a brush the drawing carries; false with `*error` set.
    std::function<bool(CDrawmereDoc&, const tarnwick::BrushHash& hash, std::string* error)>
        use_document_brush;

    // The view's text-note controller: whether a note is selected or being
    // edited, the accumulated steps of the size gesture, and a size step.
    std::function<bool(CDrawmereView&)> text_selection_active;
    std::function<std::int32_t(CDrawmereView&)> text_size_step_count;
    std::function<void(CDrawmereView&, int steps, bool commit)> step_text_size;
    // Drops the steps a size gesture held when it ends without its commit.
    std::function<void(CDrawmereView&)> drop_held_text_size;
    // Whether a note is in its edit (typed keys go to it), and ending that
    // edit, keeping what was typed.
    std::function<bool(CDrawmereView&)> text_editing;
    std::function<void(CDrawmereView&)> end_text_edit;

    // Runs the brush editor modally; returns QDialog::Accepted on Save.
    std::function<int(CBrushEditDlg&)> run_brush_editor;
};

class CRightPanelDlg : public QScrollArea {
public:
    explicit CRightPanelDlg(QWidget* parent = nullptr, ToolPaletteLinks links = {});
    ~CRightPanelDlg() override;

    // Replaces the links and sets every control again.
    void set_links(ToolPaletteLinks new_links);

    void refresh_from_tool_settings();
    void update_setting_labels(const ToolSettings& settings);
    // Normalises the active document's ToolSettings, updates the labels and
    // announces the change (tracking while a slider thumb is dragged).
    void apply_tool_settings(bool tracking);

    void layout_controls();
    void scroll_to(int position);
    int scroll_position() const;
    int content_height() const { return content_total_height; }
    int row_height() const;
    // The wheel rule: true when the palette scrolled (or was at an end) and
    // took the notch; false when its content fits and the notch goes on.
    bool scroll_by_wheel(int delta);

    // The control with this id (PaletteControl), or null.
    QWidget* control(int id) const;
    QComboBox* brush_list() const { return brush_combo; }
    QComboBox* tip_list() const { return tip_combo; }
    QComboBox* stabiliser_mode_list() const { return stabiliser_combo; }
    QSlider* slider(int id) const;
    CJogWheel* jog_wheel() const { return jog; }
    CColorWheelWnd* color_wheel() const { return wheel; }
    QFont palette_font() const { return font_of_palette; }
    bool is_refreshing() const { return refreshing; }
    const std::vector<DocumentBrushItem>& document_brush_items() const { return document_brushes; }

    // The lists and the brush editor. The tip list and the edit button stay
    // disabled; these are reached by tests and by the automation.
    void fill_brush_list();
    void select_brush_item();
    void fill_tip_list(std::int32_t tip_id);
    void OnEditBrush();
    void OnJogSteps(int steps, bool commit);
    void OnJogDragLost();
    void OnColorWheelChanged(CColorWheelWnd* sender);

    // Brush list data of every item, in list order.
    std::vector<std::uint64_t> brush_item_data() const;
    // The library entry of a brush list item, or null.
    const tarnwick::BrushLibraryEntry* library_entry_of(std::uint64_t item_data) const;
    // The pen colour library thumbnails are tinted with.
    QColor thumbnail_ink() const;

protected:
    void wheelEvent(QWheelEvent* event) override;
    bool viewportEvent(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void create_controls();
    QLabel* add_label(int id, const char* text);
    QSlider* add_slider(int id, int minimum, int maximum);
    QRadioButton* add_radio(int id, const char* text);
    void register_control(int id, QWidget* widget);
    void make_palette_font();
    void apply_palette_font();
    int dpi() const;

    CDrawmereDoc* active_document() const;
    CDrawmereView* active_view() const;
    tarnwick::BrushLibrary* library(CDrawmereDoc& document) const;
    TextSizeSteps text_steps_of(CDrawmereView* view) const;
    // Whether the active view has a note in its edit.
    bool note_in_edit() const;
    // A control that Qt would focus on a click is focused by the palette
    // instead, and only while no note is in its edit.
    void yield_click_focus(QWidget* widget);
    // Focus that reached the palette while a note is in its edit goes back to
    // the note's view: hand_keys_back is posted, so that Qt's focus change
    // is over before the next one.
    void focus_arrived(QWidget* now);
    void hand_keys_back();
    // Ends the active view's note edit, keeping its text (a click into a
    // colour value box: the keys go to the box).
    void end_note_edit();
    // Whether the widget is the palette or one of its controls.
    bool holds_focus(const QWidget* widget) const;
    void show_stop_box(const char* format, const std::string& error);

    void on_brush_selected(int index);
    void choose_preset(CDrawmereDoc& document, std::int32_t preset);
    void choose_library_brush(CDrawmereDoc& document, std::int64_t index);
    void choose_document_brush(CDrawmereDoc& document, std::size_t item);
    void brush_taken(CDrawmereDoc& document);
    void on_tip_selected(int index);
    void on_tool_clicked(ToolKind tool);
    void on_stabiliser_mode_selected(int index);
    void on_sharp_corners_clicked();
    void on_slider(int id, bool tracking);
    void set_slider(QSlider* slider, int minimum, int maximum, int value);

    ToolPaletteLinks links;
    QWidget* content = nullptr;
    std::map<int, QWidget*> controls;
    // The palette and the controls it focuses on a click (see yield_click_focus).
    std::vector<QWidget*> click_focus_widgets;
    QMetaObject::Connection focus_watch;
    bool keys_hand_back_posted = false;
    // While a hand-back waits for the mouse button to go up.
    std::unique_ptr<ReleaseWatch> release_watch;
    QComboBox* brush_combo = nullptr;
    QComboBox* tip_combo = nullptr;
    QPushButton* edit_button = nullptr;
    std::array<QRadioButton*, 5> tool_radios{};
    QLabel* size_label = nullptr;
    QSlider* size_slider = nullptr;
    CJogWheel* jog = nullptr;
    QLabel* hardness_label = nullptr;
    QSlider* hardness_slider = nullptr;
    QLabel* opacity_label = nullptr;
    QSlider* opacity_slider = nullptr;
    QLabel* smoothing_label = nullptr;
    QSlider* smoothing_slider = nullptr;
    QLabel* stabiliser_label = nullptr;
    QSlider* stabiliser_slider = nullptr;
    QCheckBox* sharp_corners_box = nullptr;
    QComboBox* stabiliser_combo = nullptr;
    CColorWheelWnd* wheel = nullptr;
    QLabel* help_text = nullptr;
    QFont font_of_palette;
    int font_dpi = 0;

    bool refreshing = false;
    std::vector<DocumentBrushItem> document_brushes;
    int content_total_height = 0;
    bool laying_out = false;
};
