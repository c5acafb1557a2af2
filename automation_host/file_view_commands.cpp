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

}  // namespace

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
    if (command.args.empty()) return Response::error("usage", "usage: save <file>");
    const std::string path = core->resolve_out_path(command.args[0]).string();
    // A path the file system cannot name fails like any other save, without a box.
    if (path.empty()) return Response::error("io", "save failed: " + command.args[0]);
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
    if (command.args.empty()) return Response::error("usage", "usage: open <file>");
    const std::string path = core->resolve_out_path(command.args[0]).string();
    if (path.empty()) return Response::error("io", "open failed: " + command.args[0]);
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
