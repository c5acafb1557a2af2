#include "automation_host/agent_host.h"

#include "app/shell/drawmere_app.h"
#include "app/shell/main_frame.h"
#include "app/shell/right_panel_dlg.h"
#include "app/view/command_ids.h"
#include "app/view/document_base.h"
#include "app/view/drawmere_doc.h"
#include "app/view/drawmere_view.h"
#include "automation/c_number.h"
#include "automation/md5.h"
#include "automation_host/host_names.h"
#include "automation_host/pointer_commands.h"
#include "automation_host/view_readings.h"
#include "foundation/logging.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDialog>
#include <QImage>
#include <QSaveFile>
#include <QString>
#include <QTimer>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#include <filesystem>

namespace {

// A modal dialog up when the exit comes would keep the program alive behind
// the closed main window: each one is ended as its Cancel would end it (its
// exec returns once the current event is handled), the topmost first.
void close_modal_widgets() {
    // A dialog that refuses to close cannot hold this loop.
    for (int attempt = 0; attempt < 16; ++attempt) {
        QWidget* modal = QApplication::activeModalWidget();
        if (!modal) return;
        if (auto* dialog = qobject_cast<QDialog*>(modal)) {
            dialog->done(QDialog::Rejected);
        } else {
            modal->hide();
        }
    }
}

// Ends a text edit without keeping it and marks the drawing saved, so that
// closing or replacing it asks nothing.
void discard_pending_changes(CDocumentBase* document) {
    if (!document) return;
    if (auto* drawing = dynamic_cast<CDrawmereDoc*>(document)) drawing->refresh_text_in_views();
    document->SetModifiedFlag(false);
}

// A crop word as a whole C number, truncated toward zero; a value outside
// the 32-bit range, an infinity or a NaN gives INT_MIN.
bool crop_word(const std::string& word, int32_t* out) {
    if (word.empty()) return false;
    const agentdrive::CStrtodResult read = agentdrive::c_strtod(word);
    if (read.consumed != word.size()) return false;
    *out = truncate_to_int32(read.value);
    return true;
}

}  // namespace

std::string AgentHost::host_name() {
    return "drawmere";
}

bool AgentHost::has_capability(std::string_view name) {
    return name == "pointer" || name == "render" || name == "file" || name == "key" ||
           name == "view" || name == "perf";
}

std::string AgentHost::protocol_version() {
    return "1";
}

CDrawmereDoc* AgentHost::active_document() const {
    CMainFrame* frame = app.main_frame();
    if (!frame) return nullptr;
    if (auto* document = dynamic_cast<CDrawmereDoc*>(frame->document())) return document;
    if (auto* view = dynamic_cast<CDrawmereView*>(frame->active_view())) return view->GetDocument();
    return nullptr;
}

CDrawmereView* AgentHost::active_view() const {
    CMainFrame* frame = app.main_frame();
    return frame ? find_active_view(*frame) : nullptr;
}

agentdrive::JsonValue AgentHost::status() {
    agentdrive::JsonValue result = agentdrive::JsonValue::object();
    const CDrawmereView* view = active_view();
    // A view still flying (an undo preview, a fit) is busy: its frame depends on when it is
    // taken, so `wait idle` waits for it to land, and a render after the wait is the
    // landed view's, however slow the machine.
    result.set("busy", view != nullptr && view_animating(*view));
    result.set("pointer_active", view != nullptr && view_pointer_active(*view));
    return result;
}

void AgentHost::pump(int32_t waited_ms) {
    (void)waited_ms;
    // Posted events still pass the application's key filter here.
    QCoreApplication::processEvents();
    // Timer events come only when nothing else waits, so a waiting command
    // would not see a fly land or refinement move without these steps.
    CDrawmereView* view = active_view();
    if (view && view->animating) view->animation_tick();
    if (view && view->refine_armed && view->frame_cache.needs_refine) view->refine_tick();
}

bool AgentHost::terminate(uint32_t exit_code) {
    CMainFrame* frame = app.main_frame();
    if (!frame) return false;
    discard_pending_changes(app.document());
    log_info("agentdrive: exit requested, code " + std::to_string(static_cast<int32_t>(exit_code)));
    // Nothing closes or quits here: quitting on the user-interface thread
    // closes the windows before it returns, before the reply exists. The
    // open dialogs are rejected first, then the window closes and the event
    // loop ends; the process then ends with status 0 (the code is only logged).
    CDrawmereApp* application = &app;
    QTimer::singleShot(0, frame, [] { close_modal_widgets(); });
    QTimer::singleShot(0, frame, [application] {
        CMainFrame* main = application->main_frame();
        if (!main) return;
        // A change that arrived after the request would raise the save prompt.
        discard_pending_changes(application->document());
        main->close();
        QCoreApplication::quit();
    });
    return true;
}

bool save_png_file(const std::string& path, const uint8_t* pixels, int32_t width, int32_t height,
                   int64_t stride, bool rgba) {
    if (!pixels || width <= 0 || height <= 0 || stride < int64_t{width} * 4) return false;
    // The pixels are read in place; the fourth byte is left out of the file.
    const QImage image(pixels, width, height, static_cast<qsizetype>(stride),
                       rgba ? QImage::Format_RGBX8888 : QImage::Format_RGB32);
    std::error_code ignored;
    const std::filesystem::path target(path);
    if (target.has_parent_path())
        std::filesystem::create_directories(target.parent_path(), ignored);
    // Qt names files in UTF-8: a path it cannot carry would be written under another name.
    const QString name = QString::fromStdString(path);
    if (name.toStdString() != path) return false;
    QSaveFile file(name);
    if (!file.open(QIODevice::WriteOnly)) return false;
    // Quality 80 is zlib level 1: lossless like every level, about twice as
    // fast as the default on a full frame.
    if (!image.save(&file, "PNG", 80)) {
        file.cancelWriting();
        return false;
    }
    return file.commit();
}

std::vector<uint8_t> opaque_rgba_copy(const uint8_t* pixels, int32_t width, int32_t height,
                                      int64_t stride) {
    std::vector<uint8_t> copy(static_cast<size_t>(width) * static_cast<size_t>(height) * 4);
    uint8_t* out = copy.data();
    for (int32_t row = 0; row < height; ++row) {
        const uint8_t* in = pixels + row * stride;
        // Whole pixels as little-endian words: B,G,R,A in is 0xAARRGGBB, and
        // R,G,B,0xFF out is 0xFFBBGGRR.
        for (int32_t column = 0; column < width; ++column, in += 4, out += 4) {
            uint32_t word;
            std::memcpy(&word, in, 4);
            word = 0xFF000000u | (word & 0x0000FF00u) | ((word >> 16) & 0xFFu) |
                   ((word & 0xFFu) << 16);
            std::memcpy(out, &word, 4);
        }
    }
    return copy;
}

bool AgentHost::write_png(const std::string& path, const uint8_t* rgba, int32_t width,
                          int32_t height) {
    if (!rgba || width <= 0 || height <= 0) return false;
    return save_png_file(path, rgba, width, height, int64_t{width} * 4, true);
}

agentdrive::Response AgentHost::cmd_dump() {
    return agentdrive::Response::success(dump());
}

agentdrive::Response AgentHost::cmd_buildinfo() {
    agentdrive::JsonValue result = agentdrive::JsonValue::object();
    result.set("build", __DATE__ " " __TIME__);
    return agentdrive::Response::success(std::move(result));
}

agentdrive::Response AgentHost::cmd_perf() {
    const CDrawmereView* view = active_view();
    if (!view) return agentdrive::Response::error("state", "no active view");
    return agentdrive::Response::success(perf_result(view->statistics));
}

agentdrive::Response AgentHost::cmd_new() {
    CDrawmereDoc* document = active_document();
    if (!document) return agentdrive::Response::error("state", "no document");
    discard_pending_changes(document);
    // New runs to completion inside this call: the drawing is replaced.
    if (CMainFrame* frame = app.main_frame()) frame->router().execute(ID_FILE_NEW);
    agentdrive::Response response;
    respond_with_state(response, agentdrive::JsonValue::object());
    return response;
}

agentdrive::Response AgentHost::cmd_render(const agentdrive::Command& command) {
    CDrawmereView* view = active_view();
    if (!view) return agentdrive::Response::error("state", "no view");
    const char* usage = "usage: render <file.png> [--crop x y w h]";
    const std::vector<std::string> words = command.positionals();
    if (words.empty()) return agentdrive::Response::error("usage", usage);
    const std::string& file = words[0];
    // A file word the file system cannot name (a NUL byte in it) is refused
    // before anything is rendered or written.
    const std::string path = core->resolve_out_path(file).string();
    if (path.empty()) return agentdrive::Response::error("usage", usage);

    std::vector<uint8_t> frame;
    int32_t frame_width = 0;
    int32_t frame_height = 0;
    if (!view->render_to_buffer(&frame, &frame_width, &frame_height)) {
        return agentdrive::Response::error("state", "render: the frame could not be rendered");
    }

    int64_t x = 0;
    int64_t y = 0;
    int64_t w = frame_width;
    int64_t h = frame_height;
    const auto crop = std::find(command.args.begin(), command.args.end(), "--crop");
    if (crop != command.args.end()) {
        int32_t values[4] = {};
        // Validation made sure that four words follow the flag.
        for (int i = 0; i < 4; ++i) {
            const auto word = crop + 1 + i;
            if (word >= command.args.end() || !crop_word(*word, &values[i])) {
                return agentdrive::Response::error("usage", "render: --crop wants numbers");
            }
        }
        x = std::max<int64_t>(values[0], 0);
        y = std::max<int64_t>(values[1], 0);
        w = std::min<int64_t>(values[2], frame_width - x);
        h = std::min<int64_t>(values[3], frame_height - y);
        if (w <= 0 || h <= 0)
            return agentdrive::Response::error("usage", "render: bad --crop region");
    }

    // The region is read in place, rows a frame's width apart.
    const int64_t stride = int64_t{frame_width} * 4;
    const uint8_t* region = frame.data() + y * stride + x * 4;
    const int32_t width = static_cast<int32_t>(w);
    const int32_t height = static_cast<int32_t>(h);

    if (!save_png_file(path, region, width, height, stride, false)) {
        return agentdrive::Response::error("io", "render: could not write " + path);
    }
    const std::string hash =
        agentdrive::md5_pixel_hash(region, width, height, static_cast<int>(stride));

    const std::vector<uint8_t> kept = opaque_rgba_copy(region, width, height, stride);
    core->note_rendered(file, hash, kept.data(), width, height);

    agentdrive::JsonValue result = agentdrive::JsonValue::object();
    result.set("png", path);
    result.set("hash", hash);
    result.set("width", width);
    result.set("height", height);
    result.set("frame_width", frame_width);
    result.set("frame_height", frame_height);
    result.set("renderer", "scatter");
    result.set("format", "bgra8");
    result.set("refine_us", view->statistics.refine_us);
    result.set("refine_tiles", view->statistics.refine_tiles);
    agentdrive::Response response;
    respond_with_state(response, std::move(result));
    return response;
}
