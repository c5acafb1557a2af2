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
    // Registers the host's commands (they follow the core's and replace a
    // core command of the same name). `probe` may be null: then no modal
    // dialog is ever seen. Both must outlive the core.
    explicit AgentCore(IAgentHost& host, IModalProbe* probe = nullptr);
    AgentCore(const AgentCore&) = delete;
    AgentCore& operator=(const AgentCore&) = delete;

    // check dump rewrites the golden file instead of comparing.
    bool update_golden = false;
    // The dialog the dialog command last reported (opaque to the core).
    const void* last_dialog = nullptr;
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

    // {"last": last, then every member of the host's dump but "last"}.
    JsonValue state_snapshot();

    // Runs one command line: lookup, capabilities, validation, handler.
    Response execute(std::string_view line);

    // One request line to one reply text (empty for a blank or comment line).
    // User-interface thread only; may run nested inside a handler.
    std::string handle_line(std::string_view line);

    // The outcome command: the recent requests, or the fate of one id.
    Response outcome(const std::vector<std::string>& words);

private:
    std::string add_modal_description(std::string_view cmd, std::string reply);

    IModalProbe* probe_;
};

// "modal" when the command text does not start with dialog, wait, status,
// outcome or help (case-sensitive) and the probe sees a modal dialog; else "".
std::string modal_note_for(std::string_view cmd, IModalProbe* probe);

// Reads a regular file of at most 1 GiB whole; false otherwise.
bool read_whole_file(const std::filesystem::path& path, std::string* text);

}  // namespace agentdrive
