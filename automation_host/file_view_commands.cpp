// The view, File menu, undo, redo, save and open commands. They act as the
// user's own commands do: the view moves through its navigation, the File
// commands go through the main frame's command router with every prompt and
// dialog they raise, undo and redo through the view's Edit commands, and
// save and open through the document cycle, by a path instead of a dialog.

#include "app/shell/document_cycle.h"
#include "app/shell/drawmere_app.h"
#include "app/shell/main_frame.h"
#include "app/view/command_ids.h"
#include "app/view/drawmere_doc.h"
#include "app/view/drawmere_view.h"
#include "automation_host/agent_host.h"
#include "automation_host/view_readings.h"

#include <algorithm>
#include <cmath>
#include <optional>
#include <string>
#include <utility>

namespace {

using agentdrive::Command;
using agentdrive::JsonValue;
using agentdrive::Response;

struct MenuWord {
    const char* word;
    int command_id;
};

constexpr MenuWord menu_words[] = {
    {"new", ID_FILE_NEW},
    {"open", ID_FILE_OPEN},
    {"save", ID_FILE_SAVE},
    {"saveas", ID_FILE_SAVE_AS},
};

JsonValue single_key(const char* key, JsonValue value) {
    JsonValue result = JsonValue::object();
    result.set(key, std::move(value));
    return result;
}

// Wheel notches are bounded so that a factor of 0+ or infinity still zooms
// as far as the view goes instead of being refused as no zoom at all.
constexpr double max_zoom_notches = 1e6;

Response usage(const char* text) {
    return Response::error("usage", text);
}

bool finite_point(double x, double y) {
    return std::isfinite(x) && std::isfinite(y);
}

// `view set`: the centre and zoom as the state summary reports them, that is
// relative to the world origin and without the DPI scale.
Response view_set(CDrawmereView& view, CDrawmereDoc& document, const Command& command) {
    const std::optional<double> cx = command.number(1);
    const std::optional<double> cy = command.number(2);
    const std::optional<double> zoom = command.number(3);
    if (!cx || !cy || !zoom || !finite_point(*cx, *cy)) return usage("view set <cx> <cy> <zoom>");
    const tarnwick::Vec2 origin = document.document->world_origin;
    tarnwick::CanvasView target = document.view;
    target.center_x = *cx + origin.x;
    target.center_y = *cy + origin.y;
    // An infinite or NaN zoom is clamped by the navigation; a centre is not.
    target.zoom = *zoom * view_dpi_scale(&view);
    if (!finite_point(target.center_x, target.center_y)) return usage("view set <cx> <cy> <zoom>");
    view.move_view(target);
    return Response::success(JsonValue::object());
}

// `view zoom`: the wheel's zoom about a client point, the client centre by default.
Response view_zoom(CDrawmereView& view, const Command& command) {
    const std::optional<double> factor = command.number(1);
    if (!factor || !(*factor > 0.0)) return usage("view zoom <factor> [x y]");
    double x = std::max(view.width(), 1) / 2.0;
    double y = std::max(view.height(), 1) / 2.0;
    const std::optional<double> point_x = command.number(2);
    const std::optional<double> point_y = command.number(3);
    if (command.args.size() >= 4 && point_x && point_y) {
        // The wheel would ignore a point that is not finite; the client hears why.
        if (!finite_point(*point_x, *point_y)) return usage("view zoom <factor> [x y]");
        x = *point_x;
        y = *point_y;
    }
    const double notches =
        std::clamp(std::log(*factor) / std::log(1.2), -max_zoom_notches, max_zoom_notches);
    view.agent_wheel(x, y, notches);
    return Response::success(JsonValue::object());
}

// `view pan`: screen pixels along the world axes (the rotation is not
// applied); the canvas follows the pointer, so the centre moves the other way.
Response view_pan(CDrawmereView& view, CDrawmereDoc& document, const Command& command) {
    const std::optional<double> dx = command.number(1);
    const std::optional<double> dy = command.number(2);
    if (!dx || !dy || !finite_point(*dx, *dy)) return usage("view pan <dx> <dy>");
    const double zoom = std::max(document.view.zoom, 1e-12);
    tarnwick::CanvasView target = document.view;
    target.center_x = document.view.center_x - *dx / zoom;
    target.center_y = document.view.center_y - *dy / zoom;
    // A pan far beyond what a double holds at this zoom goes nowhere.
    if (!finite_point(target.center_x, target.center_y)) return usage("view pan <dx> <dy>");
    view.move_view(target);
    return Response::success(JsonValue::object());
}

}  // namespace

Response AgentHost::cmd_view(const Command& command) {
    CDrawmereView* view = active_view();
    if (!view) return Response::error("state", "no active view");
    CDrawmereDoc* document = active_document();
    if (!document) return Response::error("state", "no document");
    const std::string word = command.arg(0);
    Response response;
    if (word == "set") {
        response = view_set(*view, *document, command);
    } else if (word == "zoom") {
        response = view_zoom(*view, command);
    } else if (word == "pan") {
        response = view_pan(*view, *document, command);
    } else if (word == "reset" || word == "fit") {
        // As the menu sends them: Fit does nothing while there is nothing to fit.
        view->run_view_command(word == "reset" ? ID_VIEW_RESET : ID_VIEW_FIT);
        response = Response::success(JsonValue::object());
    } else {
        return usage("view set|zoom|pan|reset|fit");
    }
    if (!response.ok) return response;
    respond_with_state(response, JsonValue::object());
    return response;
}

Response AgentHost::cmd_undo_redo(bool redo) {
    CDrawmereView* view = active_view();
    if (!view) return Response::error("state", "no active view");
    // Whether the Edit menu offered the command, noted before the press (the
    // state's can_undo or can_redo): the press may only preview the step
    // (undo_pending tells).
    const int command_id = redo ? ID_EDIT_REDO : ID_EDIT_UNDO;
    const bool did = edit_command_enabled(command_id);
    view->run_view_command(command_id);
    Response response;
    respond_with_state(response, single_key("did", did));
    return response;
}

Response AgentHost::cmd_menu(const Command& command) {
    const std::string word = command.arg(0);
    const MenuWord* chosen = nullptr;
    for (const MenuWord& entry : menu_words) {
        if (word == entry.word) chosen = &entry;
    }
    if (!chosen) return Response::error("usage", "menu new|open|save|saveas");
    // The command runs to its end inside this call, with the save prompt, the
    // file dialog and any error box it shows; a cancelled dialog or a failed
    // file operation shows in the state, not as an error.
    if (CMainFrame* frame = app.main_frame()) frame->router().execute(chosen->command_id);
    Response response;
    respond_with_state(response, single_key("command", chosen->word));
    return response;
}

Response AgentHost::cmd_save(const Command& command) {
    CDrawmereDoc* document = active_document();
    if (!document) return Response::error("state", "no document");
    const char* usage = "usage: save <file>";
    if (command.args.empty()) return Response::error("usage", usage);
    const std::string path = core->resolve_out_path(command.args[0]).string();
    // A path the file system cannot name (a NUL byte in it) is a bad word,
    // refused before the document is touched.
    if (path.empty()) return Response::error("usage", usage);
    // The document shows its own error box on failure; the reply waits for it.
    if (!document->OnSaveDocument(path)) {
        if (CMainFrame* frame = app.main_frame()) frame->refresh_title();
        return Response::error("io", "save failed: " + path);
    }
    // The drawing now belongs to the file; a saved path is not a recent file.
    document->SetPathName(path);
    if (CMainFrame* frame = app.main_frame()) frame->refresh_title();
    Response response;
    respond_with_state(response, single_key("path", path));
    return response;
}

Response AgentHost::cmd_open(const Command& command) {
    CDrawmereDoc* document = active_document();
    if (!document) return Response::error("state", "no document");
    const char* usage = "usage: open <file>";
    if (command.args.empty()) return Response::error("usage", usage);
    const std::string path = core->resolve_out_path(command.args[0]).string();
    // A path the file system cannot name (a NUL byte in it) is a bad word,
    // refused before the document is touched.
    if (path.empty()) return Response::error("usage", usage);
    // Unsaved changes are given up without a question: a pending text edit is
    // dropped and the drawing counts as saved.
    document->refresh_text_in_views();
    document->SetModifiedFlag(false);
    DocumentCycle* cycle = app.cycle();
    // A failed open has shown its box by now; the window holds an empty,
    // unnamed drawing (the cycle forgets the old path).
    if (!cycle || !cycle->open_document(path)) return Response::error("io", "open failed: " + path);
    Response response;
    respond_with_state(response, single_key("path", path));
    return response;
}
