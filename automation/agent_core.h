#pragma once

// The heart of the automation protocol: turns one request line into one
// reply line on the user-interface thread. It reads the request, decides by
// its id whether to run it, replay an earlier reply or refuse it, finds and
// validates the command, runs the handler, keeps the result as `last`, and
// adds the description of a modal dialog when one is up.

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "automation/agent_host.h"
#include "automation/command.h"
#include "automation/command_registry.h"
#include "automation/json_value.h"
#include "automation/modal_probe.h"
#include "automation/request_table.h"

namespace agentdrive {

struct RenderRecord {
    int32_t width = 0;
    int32_t height = 0;
    // width x height x 4 bytes, R,G,B,A, rows top-down without gaps.
    std::vector<uint8_t> pixels;
    // Its number from the core's render_sequence; the lowest goes first.
    uint64_t sequence = 0;
};

class AgentCore {
public:
    // Registers the core's commands, then the host's (they follow the core's
    // and replace a core command of the same name). `probe` may be null: then no modal
    // dialog is ever seen. Both must outlive the core.
    explicit AgentCore(IAgentHost& host, IModalProbe* probe = nullptr);
    AgentCore(const AgentCore&) = delete;
    AgentCore& operator=(const AgentCore&) = delete;

    // check dump rewrites the golden file instead of comparing.
    bool update_golden = false;
    // The dialog the dialog command (or a wait dialog that saw one) last
    // reported; 0 for none. Acting on a dialog needs it to be this one.
    DialogHandle last_dialog = 0;
    IAgentHost& host;
    CommandRegistry registry;
    RequestTable requests;
    std::filesystem::path out_dir;
    std::filesystem::path golden_dir;
    // The golden folder was set on its own, so "--out" does not replace it.
    bool golden_dir_set = false;
    // File key (the file word as the rendering command received it) to the
    // MD5 text of its pixels.
    std::map<std::string, std::string> render_hashes;
    std::map<std::string, RenderRecord> renders;
    // Most bytes of kept pixels; the newest render always stays.
    uint64_t pixel_budget = 0x10000000;
    uint64_t render_sequence = 0;
    // Result of the last successful command whose spec does not keep last.
    JsonValue last;
    // Set by quit and exit on the user-interface thread, read and cleared by
    // the server thread, which may read it while a late command still runs.
    std::atomic<bool> close_after_reply{false};
    // Set by a successful exit: the application is closing. An exit accepted
    // inside a wait's pump cannot end the program while the wait holds the
    // user-interface thread, so the waits give up on their next pass.
    bool stopping = false;

    IModalProbe* modal_probe() const { return probe_; }

    // The file text joined to out_dir / golden_dir unless it is absolute. A
    // text holding a NUL byte gives an empty path: the system would cut the
    // name at the NUL and act on another file than the reply names.
    std::filesystem::path resolve_out_path(std::string_view file) const;
    std::filesystem::path resolve_golden_path(std::string_view file) const;

    // Records a render: the pixels (when given and the size is positive) are
    // kept within the pixel budget, and the key's hash is recorded.
    void note_rendered(const std::string& key, const std::string& md5, const uint8_t* pixels,
                       int32_t width, int32_t height);

    // Writes a PNG of R,G,B,A pixels (rows of width x 4 bytes) after making
    // the path's folders: with the host's encoder, else with the core's own.
    // Gives "host" or "core", or an empty text when neither could write it.
    std::string write_png_with_fallback(const std::filesystem::path& path, const uint8_t* rgba,
                                        int32_t width, int32_t height);

    // {"last": last, then every member of the host's dump but "last"}.
    JsonValue state_snapshot();

    // Runs one command line: lookup, capabilities, validation, handler.
    Response execute(std::string_view line);

    // One request line to one reply text (empty for a blank or comment line).
    // User-interface thread only; may run nested inside a handler.
    std::string handle_line(std::string_view line);

    // The outcome command: the recent requests, or the fate of one id.
    Response outcome(const std::vector<std::string>& words);

    // The value `path` names in `snapshot`. A miss whose first step is not a
    // top-level member is retried once below "last" or below the one
    // top-level object that holds that step; `resolved_path` then receives the
    // completed path, `suggestions` (cleared first) every candidate tried.
    const JsonValue* resolve_state_path(const JsonValue& snapshot, std::string_view path,
                                        std::string* resolved_path,
                                        std::vector<std::string>* suggestions) const;

    // Handlers of the core's own commands (registered by the constructor).
    Response cmd_help(const Command& command);
    static Response cmd_echo(const Command& command);
    Response cmd_expect(const Command& command);
    Response cmd_check_png(const Command& command);
    Response cmd_check_same_differs(const Command& command, bool want_same);
    Response cmd_check_diff(const Command& command);
    Response cmd_check_dump(const Command& command);
    Response cmd_require(const Command& command);
    Response cmd_quit();
    Response cmd_exit(const Command& command);
    Response cmd_fail(const Command& command);
    Response cmd_status();
    Response cmd_wait_state(const Command& command);
    Response cmd_wait_idle(const Command& command);
    Response cmd_file_remove(const Command& command);
    Response cmd_dialog();
    Response cmd_dialog_click(const Command& command);
    Response cmd_dialog_type(const Command& command);
    Response cmd_dialog_capture(const Command& command);
    Response cmd_dialog_key(const Command& command);
    Response cmd_wait_dialog(const Command& command, bool want_shown);

    // The read-first rule of the acting dialog commands: passes (an empty
    // object) when the modal dialog that is up is the one last read, or, with
    // none up, when the one last read is still shown; `out` then holds its
    // description from its controls alone. Otherwise a "state" error.
    Response require_read_dialog(DialogInfo* out);

private:
    void register_core_commands();
    std::string add_modal_description(std::string_view cmd, std::string reply);

    IModalProbe* probe_;
    // fail commands running now, outermost included.
    int fail_depth_ = 0;
};

// "<command>: no value at <path>", then " (did you mean a, b?)" when there
// are suggestions.
std::string no_value_message(std::string_view command, std::string_view path,
                             const std::vector<std::string>& suggestions);

// The words joined by single blanks so that tokenizing the line gives them
// back: a word that is empty, holds a blank or starts with a double quote or
// "#" is quoted, with double quotes and backslashes inside it escaped; any
// other word is written as it is.
std::string join_command_words(const std::vector<std::string>& words);

// "modal" when the command text does not start with dialog, wait, status,
// outcome or help (case-sensitive) and the probe sees a modal dialog; else "".
std::string modal_note_for(std::string_view cmd, IModalProbe* probe);

// Reads a regular file of at most 1 GiB whole; false otherwise.
bool read_whole_file(const std::filesystem::path& path, std::string* text);

}  // namespace agentdrive
