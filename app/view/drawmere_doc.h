#pragma once

// The drawing document of the editor: the engine document, the text engine,
// the stored view, the paper, the user's tool settings and the brush tips the
// drawing carries. One object lives as long as the main window; New and Open
// replace the engine document inside it and raise `generation`, which tells
// the views to drop what they cached for the old one.
//
// The modified state is derived, not kept: the drawing counts as modified when
// the engine revision moved since the last save, open or clear, when a text
// edit in progress would change something, or when `force_modified` is set
// (tip imports, which the revision does not cover).
//
// Paths are UTF-8 byte strings, shown in boxes as given. Everything here runs
// on the user-interface thread.

#include "app/view/document_base.h"
#include "app/view/document_text_view.h"
#include "engine/brush_settings.h"
#include "engine/canvas_view.h"
#include "engine/document.h"
#include "engine/paper_settings.h"
#include "engine/tool_settings.h"
#include "persist/brush_library.h"
#include "text/text_engine.h"

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class QWidget;

// One brush tip the document carries, as the tool palette lists it.
struct DocumentTipItem {
    int32_t tip_id = 0;
    std::string name;
    std::string source_path;  // the bitmap it was imported from; empty otherwise
    double threshold = 0.0;   // the coverage threshold it was built with; 0 when unknown
    int32_t width = 0;        // size of the distance grid
    int32_t height = 0;
    std::array<uint64_t, 2> brush_hash{};  // the brush that brought it; 0, 0 for none
};

// A brush of the drawing that the brush library does not offer.
struct DocumentBrushItem {
    std::array<uint64_t, 2> brush_hash{};
    std::string label;
};

// The engine documents the window owns: cell size 128, no minimum radius, 4096 tile snapshots.
std::unique_ptr<tarnwick::Document> make_window_engine_document();
// The paper of a new window.
tarnwick::PaperSettings default_window_paper();
// The tool settings of a new window.
ToolSettings default_window_tool_settings();

// The window's view from the view a file stored: a non-finite centre becomes 0, a zoom that is
// not finite and above 0 becomes 1, else it is clamped to 1e-12..1e12; the rotation is wrapped;
// then the zoom is multiplied by `dpi_scale` and kept at least 1e-12.
tarnwick::CanvasView view_from_stored(const tarnwick::CanvasView& stored, double dpi_scale);
// The view a file stores: the zoom divided by `dpi_scale`, at least 1e-12 (NaN gives 1e-12),
// then sanitised.
tarnwick::CanvasView stored_from_view(const tarnwick::CanvasView& window_view, double dpi_scale);

// The bytes a document brush keeps of a brush's thumbnail: 1, 0, 0, 0, the width and the height
// as u32, then the samples; empty unless both sides are at least 1 and there are exactly
// width x height samples.
std::vector<uint8_t> document_brush_source(const tarnwick::BrushRecord& record);

// A tip's display name from its bitmap's path: the part after the last "/", without the text
// from its last "." unless that dot is the first character; "tip" when nothing is left.
std::string tip_name_from_path(const std::string& path);
// The threshold a tip import builds with: at most 0.95 (NaN gives 0.95), then at least 0.01.
double tip_import_threshold(double threshold);

class CDrawmereDoc : public CDocumentBase {
public:
    CDrawmereDoc();
    ~CDrawmereDoc() override;

    bool IsModified() override;
    void SetModifiedFlag(bool modified) override;
    void DeleteContents() override;
    bool OnNewDocument() override;
    bool OnOpenDocument(const std::string& path) override;
    bool OnSaveDocument(const std::string& path) override;

    // Drops the pending text edit of every view (the automated open and new
    // do this before they clear the modified state).
    void refresh_text_in_views();

    // Imports a tip from an uncompressed 24- or 32-bit BMP; the new tip id, or
    // 0 with `error` (when given) set.
    int load_tip_from_bmp(const std::string& path, double threshold, std::string* error = nullptr);
    // Chooses a tip for the current brush; a custom brush becomes its preset
    // with that tip. A negative id means 0 (the brush's own shape).
    void select_tip(int tip_id);
    // Takes brush `index` of `brush_library` into the drawing (its tip once,
    // the brush itself replacing one with the same identity) and makes it the
    // current brush; false with `error` (when given) set.
    bool use_library_brush(int64_t index, std::string* error = nullptr);
    // Makes a brush the drawing carries the current brush; false with `error`
    // (when given) set when the drawing does not carry it.
    bool use_document_brush(const std::array<uint64_t, 2>& brush_hash,
                            std::string* error = nullptr);
    // The drawing's brushes in stored order, without those the library offers.
    std::vector<DocumentBrushItem> list_document_brushes() const;

    // The DPI scale of the main window (of the screen before there is one).
    double dpi_scale() const;
    // The engine revisions since `revision` changed nothing that a save
    // writes (a shape edit that ended as it began): a drawing saved at
    // `revision` stays saved. A save, open or clear since then is kept.
    void keep_saved_since(uint64_t revision);

    // Members read and written directly by the view, the palette and the
    // automation host. `document` is never null.
    std::unique_ptr<tarnwick::Document> document;
    // Null when the text engine could not start.
    std::unique_ptr<tarnwick::text::TextEngine> text_engine;
    tarnwick::CanvasView view;  // in screen terms: the zoom includes the DPI scale
    // The DPI scale that the zoom of `view` includes: the main window's when
    // New or Open set the view (the screen's during start-up); the view
    // converts the zoom when its window's scale turns out or becomes another.
    double zoom_dpi_scale = 1.0;
    tarnwick::PaperSettings paper;
    ToolSettings tool_settings;
    std::vector<DocumentTipItem> tips;
    // User brushes, then factory brushes, as found next to the executable.
    tarnwick::BrushLibrary brush_library;
    uint64_t generation = 1;      // grows whenever `document` is replaced
    uint64_t saved_revision = 0;  // the engine revision at the last save, open or clear
    bool force_modified = false;

private:
    std::vector<DocumentTextView*> text_views() const;
    void end_text_edits(TextEditEnd how);
    QWidget* main_window() const;
    void show_error(const QString& text) const;
    void post_tool_state() const;
    void rebuild_tip_list();
    void reset_custom_brush();
    int32_t tip_for_library_brush(const tarnwick::BrushRecord& record,
                                  const tarnwick::BrushLibraryEntry& entry,
                                  const std::array<uint64_t, 2>& brush_hash);
};
