#pragma once

// The editor's side of the automation protocol. The agent core knows nothing
// of documents, views or windows; it reaches the editor through this class:
// the host's commands, the state summary every changing command replies
// with, the full state dump, capabilities, pumping the user-interface thread
// while a command waits, ending the program on request and PNG writing.
//
// The host keeps no editor state of its own: every answer is read from the
// active document and view at the moment of the call. Everything runs on the
// user-interface thread.

#include "automation/agent_core.h"
#include "automation/agent_host.h"
#include "automation/command.h"

#include <cstdint>
#include <string>
#include <vector>

class CDrawmereApp;
class CDrawmereDoc;
class CDrawmereView;
class PointerTarget;

class AgentHost : public agentdrive::IAgentHost {
public:
    explicit AgentHost(CDrawmereApp& app) : app(app) {}

    void register_commands(agentdrive::AgentCore& core) override;
    agentdrive::JsonValue dump() override;
    std::string host_name() override;
    bool has_capability(std::string_view name) override;
    std::string protocol_version() override;
    agentdrive::JsonValue status() override;
    void pump(int32_t waited_ms) override;
    bool terminate(uint32_t exit_code) override;
    bool write_png(const std::string& path, const uint8_t* rgba, int32_t width,
                   int32_t height) override;

    // The drawing document of the main window, or null.
    CDrawmereDoc* active_document() const;
    // The drawing view commands act on (find_active_view of the main frame), or null.
    CDrawmereView* active_view() const;

    // Whether the Edit menu offers the command (ID_EDIT_UNDO or ID_EDIT_REDO)
    // now: the state a user sees on its entry.
    bool edit_command_enabled(int command_id) const;

    // The flat summary of what a user sees: 35 keys, or only "revision" 0
    // without a document. Steps a running view animation and text drag once,
    // as their timers would.
    agentdrive::JsonValue state_summary();
    // Success with the result's own keys followed by the state keys (a
    // result that is not an object gives the whole summary).
    void respond_with_state(agentdrive::Response& response, agentdrive::JsonValue result);

    agentdrive::Response cmd_dump();
    agentdrive::Response cmd_buildinfo();
    agentdrive::Response cmd_render(const agentdrive::Command& command);
    agentdrive::Response cmd_new();
    agentdrive::Response cmd_perf();

    // Runs a pointer, stroke, wheel or key command on the active view and
    // appends the state to its own keys.
    using PointerCommand = agentdrive::Response (*)(const agentdrive::Command&, PointerTarget&);
    agentdrive::Response run_on_view(const agentdrive::Command& command, PointerCommand run);
    agentdrive::Response cmd_tool(const agentdrive::Command& command);
    agentdrive::Response cmd_brush(const agentdrive::Command& command);

    // The view, File menu, undo, redo, save and open commands
    // (file_view_commands.cpp). `menu`, a failing `save` or `open` run their
    // dialogs and boxes inside the call; the reply comes after they closed.
    agentdrive::Response cmd_view(const agentdrive::Command& command);
    agentdrive::Response cmd_menu(const agentdrive::Command& command);
    // Undo (false) or redo (true) as the Edit menu runs it, preview included.
    agentdrive::Response cmd_undo_redo(bool redo);
    agentdrive::Response cmd_save(const agentdrive::Command& command);
    agentdrive::Response cmd_open(const agentdrive::Command& command);

    // --- Text notes, arrows and rectangles (content_commands.cpp) ---
    agentdrive::Response cmd_text_create(const agentdrive::Command& command);
    agentdrive::Response cmd_text_type(const agentdrive::Command& command);
    // Hit tests: their replies carry no state keys.
    agentdrive::Response cmd_text_at(const agentdrive::Command& command);
    agentdrive::Response cmd_text_set(const agentdrive::Command& command);
    agentdrive::Response cmd_text_size(const agentdrive::Command& command);
    agentdrive::Response cmd_text_delete(const agentdrive::Command& command);
    // `arrow` chooses the arrow command's key name and messages; none of
    // these checks the kind of the shape it is given.
    agentdrive::Response cmd_shape_at(const agentdrive::Command& command, bool arrow);
    agentdrive::Response cmd_shape_create(const agentdrive::Command& command, bool arrow);
    agentdrive::Response cmd_shape_node(const agentdrive::Command& command, bool arrow);
    agentdrive::Response cmd_shape_style(const agentdrive::Command& command, bool arrow);
    agentdrive::Response cmd_shape_delete(const agentdrive::Command& command);

    // After a change of the drawing's tool settings: normalises them, posts
    // the tool-state message (the palette and toolbar follow), tells the
    // active view the change is final and replies with the state.
    agentdrive::Response announce_tool_change(CDrawmereDoc& document);

    // The core the host registered into; null before.
    agentdrive::AgentCore* core = nullptr;

private:
    // Runs the brush editor modally; a saved brush becomes the current one.
    agentdrive::Response brush_edit(CDrawmereDoc& document);

    CDrawmereApp& app;
};

// The state keys a changing command's reply carries, in reply order.
const std::vector<std::string>& merged_state_keys();

// Writes a PNG through Qt's encoder: `pixels` are `height` rows of `width`
// 32-bit pixels, rows `stride` bytes apart, R,G,B,x bytes when `rgba` is
// set, else B,G,R,x (the fourth byte is not written either way). The folders
// of the path are made first; the file is replaced only by a complete image.
bool save_png_file(const std::string& path, const uint8_t* pixels, int32_t width, int32_t height,
                   int64_t stride, bool rgba);

// R, G, B, A pixels with an opaque alpha from `height` rows of `width` B, G,
// R, A pixels, rows `stride` bytes apart; the copy's rows are packed.
std::vector<uint8_t> opaque_rgba_copy(const uint8_t* pixels, int32_t width, int32_t height,
                                      int64_t stride);
