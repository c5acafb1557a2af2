#include "app/view/drawmere_doc.h"

#include "app/view/dialogs.h"
#include "app/view/document_text_view.h"
#include "app/view/dpi_provider.h"
#include "app/view/frame_services.h"
#include "app/view/view_base.h"
#include "foundation/logging.h"
#include "foundation/window_dpi.h"
#include "persist/document_file.h"

#include <algorithm>
#include <cmath>
#include <exception>
#include <sstream>

namespace {

// The text engine, or null (with an error line) when it cannot start: the
// drawing then works without text notes.
std::unique_ptr<tarnwick::text::TextEngine> make_text_engine() {
    try {
        return std::make_unique<tarnwick::text::TextEngine>();
    } catch (const std::exception& error) {
        log_error(std::string("Text engine unavailable: ") + error.what());
    }
    return nullptr;
}

}  // namespace

std::unique_ptr<tarnwick::Document> make_window_engine_document() {
    return std::make_unique<tarnwick::Document>(128.0, 0.0, 4096);
}

tarnwick::PaperSettings default_window_paper() {
    tarnwick::PaperSettings paper;
    paper.color = {0.96, 0.96, 0.96};
    paper.texture_type = 0;
    paper.texture_scale = 1.0;
    paper.texture_strength = 0.0;
    paper.use_image = false;
    paper.image_wrap = true;
    paper.image_world_anchored = true;
    paper.image_scale = 1.0;
    paper.image_offset_x = 0.0;
    paper.image_offset_y = 0.0;
    return paper;
}

ToolSettings default_window_tool_settings() {
    // The record's own defaults are the window's.
    return ToolSettings{};
}

tarnwick::CanvasView view_from_stored(const tarnwick::CanvasView& stored, double dpi_scale) {
    tarnwick::CanvasView result;
    result.center_x = std::isfinite(stored.center_x) ? stored.center_x : 0.0;
    result.center_y = std::isfinite(stored.center_y) ? stored.center_y : 0.0;
    if (!std::isfinite(stored.zoom) || !(stored.zoom > 0.0))
        result.zoom = 1.0;
    else
        result.zoom = std::clamp(stored.zoom, tarnwick::kMinViewZoom, tarnwick::kMaxViewZoom);
    result.rotation_deg = tarnwick::normalize_degrees(stored.rotation_deg);
    result.zoom = std::max(result.zoom * dpi_scale, tarnwick::kMinViewZoom);
    return result;
}

tarnwick::CanvasView stored_from_view(const tarnwick::CanvasView& window_view, double dpi_scale) {
    tarnwick::CanvasView stored = window_view;
    const double zoom = window_view.zoom / dpi_scale;
    stored.zoom =
        std::isnan(zoom) ? tarnwick::kMinViewZoom : std::max(zoom, tarnwick::kMinViewZoom);
    return tarnwick::sanitize_canvas_view(stored);
}

CDrawmereDoc::CDrawmereDoc()
    : document(make_window_engine_document()),
      text_engine(make_text_engine()),
      paper(default_window_paper()),
      tool_settings(default_window_tool_settings()),
      saved_revision(document->revision) {
    brush_library.refresh();
}

CDrawmereDoc::~CDrawmereDoc() {
    // The brush library, the brush tips, then the text engine, then the engine document.
    brush_library.entries.clear();
    tips.clear();
    text_engine.reset();
    document.reset();
}

std::vector<DocumentTextView*> CDrawmereDoc::text_views() const {
    std::vector<DocumentTextView*> result;
    for (CViewBase* view : views()) {
        if (auto* text_view = dynamic_cast<DocumentTextView*>(view)) result.push_back(text_view);
    }
    return result;
}

void CDrawmereDoc::end_text_edits(TextEditEnd how) {
    for (DocumentTextView* view : text_views()) {
        if (view->text_edit_state() != TextEditState::none) view->end_text_edit(how);
    }
}

QWidget* CDrawmereDoc::main_window() const {
    return frame() ? frame()->main_window_widget() : nullptr;
}

double CDrawmereDoc::dpi_scale() const {
    // Null asks for the screen's DPI, as for a drawing opened before the window exists.
    return get_window_dpi(window_handle(main_window())) / 96.0;
}

void CDrawmereDoc::show_error(const QString& text) const {
    dialogs().message_box(main_window(), QString::fromUtf8(application_caption), text,
                          MessageIcon::error, MessageButtons::ok);
}

void CDrawmereDoc::post_tool_state() const {
    // The frame posts nothing until it is the application's main window, so
    // the first document of start-up announces nothing.
    if (frame()) frame()->post_tool_state(false);
}

bool CDrawmereDoc::IsModified() {
    if (force_modified) return true;
    for (DocumentTextView* view : text_views()) {
        if (view->text_edit_state() == TextEditState::changed) return true;
    }
    if (!document) return false;
    return document->revision != saved_revision;
}

void CDrawmereDoc::SetModifiedFlag(bool modified) {
    force_modified = modified;
    if (!modified && document) saved_revision = document->revision;
    CDocumentBase::SetModifiedFlag(modified);
}

void CDrawmereDoc::keep_saved_since(uint64_t revision) {
    if (document && saved_revision == revision) saved_revision = document->revision;
}

void CDrawmereDoc::reset_custom_brush() {
    tool_settings.tip_id = 0;
    tool_settings.custom = false;
    tool_settings.dynamics = tarnwick::BrushDynamics{};
    tool_settings.brush_hash = {0, 0};
}

void CDrawmereDoc::DeleteContents() {
    for (DocumentTextView* view : text_views()) view->drop_text_controller();
    // The engine's entries belong to the drawing being replaced; the views'
    // new controllers bring in the notes of the next one.
    if (text_engine) {
        text_engine->notes().clear();
        text_engine->detail_levels().clear();
    }
    document = make_window_engine_document();
    tips.clear();
    reset_custom_brush();
    // A new drawing shows at 100 %: zoom 1 in the user's terms.
    zoom_dpi_scale = dpi_scale();
    view = tarnwick::CanvasView{};
    view.zoom = zoom_dpi_scale;
    paper.color = {0.96, 0.96, 0.96};
    paper.texture_strength = 0.0;
    ++generation;
    saved_revision = document->revision;
    force_modified = false;
    CDocumentBase::DeleteContents();
}

bool CDrawmereDoc::OnNewDocument() {
    if (!CDocumentBase::OnNewDocument()) return false;
    log_info("New document");
    tool_settings.normalize();
    post_tool_state();
    return true;
}

bool CDrawmereDoc::OnOpenDocument(const std::string& path) {
    DeleteContents();
    auto loaded = make_window_engine_document();
    if (!tarnwick::load_document_file(path, loaded.get())) {
        loaded.reset();
        log_error("Open failed: " + path);
        show_error(QStringLiteral("Could not open \"%1\".\n\nThe file is not a Drawmere drawing "
                                  "or it is damaged.")
                       .arg(path_to_qstring(path)));
        // The window now holds the empty drawing, whose custom brush was
        // dropped with the old one: the palette shows the tool as it is.
        tool_settings.normalize();
        post_tool_state();
        return false;
    }
    document = std::move(loaded);
    ++generation;
    rebuild_tip_list();
    // The file's paper and brush style are not taken: the window keeps its own.
    zoom_dpi_scale = dpi_scale();
    view = view_from_stored(document->stored_view, zoom_dpi_scale);
    saved_revision = document->revision;
    force_modified = false;
    log_info("Opened " + path + " strokes=" + std::to_string(document->stroke_count()) +
             " spans=" + std::to_string(document->span_count()));
    tool_settings.normalize();
    post_tool_state();
    UpdateAllViews();
    return true;
}

bool CDrawmereDoc::OnSaveDocument(const std::string& path) {
    // A stroke still being drawn is dropped, not saved.
    if (document->live_stroke.active) tarnwick::Document::cancel_live_stroke(document.get());
    // A held size step is not the drawing's: it goes back, so that the window shows what the
    // file holds.
    for (DocumentTextView* view : text_views()) view->drop_held_text_size();
    end_text_edits(TextEditEnd::commit);

    // Plain member writes: none of them moves the revision, so a save of an
    // unmodified drawing leaves it unmodified.
    document->stored_view = stored_from_view(view, dpi_scale());
    document->paper = tarnwick::sanitize_paper_settings(paper);
    document->brush_style =
        tarnwick::sanitize_brush_settings(tool_settings.make_brush_settings(1.0, 1.0));

    const bool saved =
        !document->live_stroke.active && tarnwick::save_document_file(*document, path);
    if (!saved) {
        log_error("Save failed: " + path);
        show_error(QStringLiteral("Could not save \"%1\".").arg(path_to_qstring(path)));
        return false;
    }
    saved_revision = document->revision;
    force_modified = false;
    log_info("Saved " + path + " strokes=" + std::to_string(document->stroke_count()));
    return true;
}

void CDrawmereDoc::refresh_text_in_views() {
    end_text_edits(TextEditEnd::cancel);
}
