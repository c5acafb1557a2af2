// The tool and brush commands: they change the active drawing's tool
// settings the way the tool palette does, then announce the change so that
// the palette, the view and the toolbar follow.

#include "app/shell/brush_edit_dialog.h"
#include "app/shell/drawmere_app.h"
#include "app/shell/main_frame.h"
#include "app/shell/right_panel_dlg.h"
#include "app/view/drawmere_doc.h"
#include "app/view/drawmere_view.h"
#include "automation_host/agent_host.h"
#include "automation_host/brush_words.h"
#include "automation_host/host_names.h"

#include <QDialog>

#include <cstdint>
#include <optional>
#include <string>
#include <utility>

namespace {

using agentdrive::Command;
using agentdrive::JsonValue;
using agentdrive::Response;

// One accepted word of the tool command and the tool it selects. cmd_tool compares the first
// argument with it exactly, so "Pen" does not match "pen".
struct ToolWord {
    const char* word;
    ToolKind tool;
};

// Searched from the front by cmd_tool. A tool added here must also be named in that method's usage
// text, which is written out by hand.
constexpr ToolWord tool_words[] = {
    {"pen", ToolKind::pen},   {"eraser", ToolKind::eraser}, {"arrow", ToolKind::arrow},
    {"rect", ToolKind::rect}, {"text", ToolKind::text},
};

// Presets that brush_sharpness refuses and that escape the 0.75..1 check in brush_hardness. Preset
// 4 counts as soft here although its hardness is limited to 0..0.75, so brush_hardness has to test
// for 4 before it asks this.
bool is_soft_preset(int32_t preset) {
    return preset == 3 || preset == 4 || preset == 12 || preset == 13;
}

// These tools keep their size and opacity in line_width and shape_opacity, apart from the brush's
// own fields. The text tool is not among them: brush_size gives it a field of its own, while
// brush_opacity treats it like a pen.
bool is_shape_tool(ToolKind tool) {
    return tool == ToolKind::arrow || tool == ToolKind::rect;
}

// Back to the preset brush with a new drawing's brush parameters; the tip
// stays as it is.
void reset_custom_brush(ToolSettings& settings) {
    // While this flag is set, brush_hardness and brush_sharpness refuse to run, so clearing it
    // opens both commands again.
    settings.custom = false;
    settings.dynamics = tarnwick::BrushDynamics{};
    // Zero stands for no custom brush, which is why brush_brush never looks a zero hash up among
    // the document's brushes.
    settings.brush_hash = {0, 0};
}

// Everything the brush command needs of one request.
struct BrushRequest {
    // The request holds references only, so it must not outlive the command call that built it.
    AgentHost& host;
    CDrawmereDoc& document;
    const Command& command;

    // Hands out the document's live settings even from a const request, since constness does not
    // pass through a reference member. What a handler writes is in the document at once, before
    // announce() normalises it.
    ToolSettings& settings() const { return document.tool_settings; }
    // Word 0 is the sub-command, so a handler's value is word 1. An empty result means there is no
    // usable number, and the handlers answer that with an error.
    std::optional<double> number() const { return command.number(1); }
    Response announce() const { return host.announce_tool_change(document); }
};

Response usage(const char* text) {
    return Response::error("usage", text);
}

// Replaces size, opacity and hardness with the preset's own figures, so a client that wants other
// values has to send them after the preset, not before it. An unknown word is refused before any
// setting is touched.
Response brush_preset(const BrushRequest& request) {
    const PresetChoice choice = parse_brush_preset(request.command.arg(1));
    if (!choice.found) {
        return Response::error("not_found",
                               "brush preset: pencil|pen (paintbrush)|marker|soft|buildup|"
                               "accumulating|wash|calligraphy|hard|strand|fude or 1-9");
    }
    ToolSettings& settings = request.settings();
    reset_custom_brush(settings);
    settings.preset = choice.type;
    const tarnwick::BrushSettings brush = tarnwick::brush_preset(choice.type);
    settings.size_px = brush.size;
    settings.opacity = brush.opacity;
    settings.hardness = brush.hardness;
    // Only the build-up and the accumulating brushes drop the tip; the others
    // keep the one chosen.
    if (choice.type == 4 || choice.type == 12 || choice.type == 13) settings.tip_id = 0;
    // A preset is a brush to draw with, so choosing one while the eraser or a shape tool is active
    // also switches to the pen.
    settings.tool = ToolKind::pen;
    return request.announce();
}

// Resolves its word in a fixed order: "none", then a content hash, then a library index. A hash is
// sought in the library first and among the document's brushes second; an index refers to the
// library alone. The pen is selected only once a brush has been taken, so a failed request leaves
// the tool as it was.
Response brush_brush(const BrushRequest& request) {
    const std::string word = request.command.arg(1);
    if (word.empty()) return usage("brush brush <index|hash|none>");
    ToolSettings& settings = request.settings();
    if (word == "none") {
        reset_custom_brush(settings);
        settings.tip_id = 0;
        settings.tool = ToolKind::pen;
        return request.announce();
    }

    const tarnwick::BrushLibrary& library = request.document.brush_library;
    std::optional<size_t> index;
    const std::optional<tarnwick::BrushHash> hash = parse_brush_hash_word(word);
    if (hash) {
        for (size_t entry = 0; entry < library.entries.size(); ++entry) {
            // The first match wins if two entries share the same content.
            if (library.entries[entry].content_hash == *hash) {
                index = entry;
                break;
            }
        }
    } else {
        const std::optional<double> value = request.number();
        if (!value) return usage("brush brush <index|hash|none>");
        // Left empty when the number gives no entry of the library. With no hash either, the
        // request then falls through to not_found.
        index = library_index_of(*value, library.entries.size());
    }

    if (index) {
        std::string error;
        if (!request.document.use_library_brush(static_cast<int64_t>(*index), &error)) {
            return Response::error("state", "brush brush: " + error);
        }
        settings.tool = ToolKind::pen;
        return request.announce();
    }
    // Tested here rather than at parsing, so an all-zero hash can still be compared with the
    // library entries but goes no further.
    const bool has_hash = hash && ((*hash)[0] != 0 || (*hash)[1] != 0);
    if (has_hash && request.document.use_document_brush(*hash)) {
        settings.tool = ToolKind::pen;
        return request.announce();
    }
    return Response::error("not_found",
                           "brush brush: no library or document brush with that index or hash");
}

// Works in two steps that fail differently: a bitmap that cannot be imported is a usage error,
// while an imported brush that cannot be taken is a state error.
Response brush_import(const BrushRequest& request) {
    const BitmapWords words = bitmap_path_and_threshold(request.command.args, 1);
    if (words.path.empty()) return usage("brush import <bmp path> [threshold]");
    std::string error;
    const int64_t index =
        request.document.brush_library.import_bmp(words.path, words.threshold, &error);
    if (index < 0) return Response::error("usage", "brush import: " + error);
    // The imported brush stays in the library when it cannot be taken.
    if (!request.document.use_library_brush(index, &error)) {
        return Response::error("state", "brush import: " + error);
    }
    request.settings().tool = ToolKind::pen;
    return request.announce();
}

// Loads a bitmap as a tip of the document and selects it. Unlike brush_import, it adds nothing to
// the library and leaves the active tool alone.
Response brush_tipload(const BrushRequest& request) {
    const BitmapWords words = bitmap_path_and_threshold(request.command.args, 1);
    if (words.path.empty()) return usage("brush tipload <bmp path> [threshold]");
    std::string error;
    const int tip_id = request.document.load_tip_from_bmp(words.path, words.threshold, &error);
    // Tip 0 means no tip, so an id has to be above 0 to count as loaded.
    if (tip_id <= 0) return Response::error("usage", "brush tipload: " + error);
    request.document.select_tip(tip_id);
    return request.announce();
}

Response brush_tip(const BrushRequest& request) {
    const std::string word = request.command.arg(1);
    if (word.empty()) return usage("brush tip <id|none>");
    // Clearing the tip skips the search below, because 0 is the absence of a tip and need not be
    // in the document's list.
    if (word == "none" || word == "0") {
        request.document.select_tip(0);
        return request.announce();
    }
    const std::optional<double> value = request.number();
    if (!value) return usage("brush tip <id|none>");
    const int32_t tip_id = truncate_to_int32(*value);
    for (const DocumentTipItem& tip : request.document.tips) {
        if (tip.tip_id != tip_id) continue;
        request.document.select_tip(tip_id);
        return request.announce();
    }
    return Response::error("not_found",
                           "brush tip: no tip with that id; brush tipload <path> first");
}

// One command serves three fields, chosen by the active tool: with the text tool, "brush size 24"
// writes 24 to text_size and leaves size_px and line_width alone. The number is not range-checked
// here; normalize() runs on it in announce_tool_change.
Response brush_size(const BrushRequest& request) {
    const std::optional<double> value = request.number();
    if (!value) return usage("brush size <px>");
    ToolSettings& settings = request.settings();
    if (settings.tool == ToolKind::text) {
        settings.text_size = *value;
    } else if (is_shape_tool(settings.tool)) {
        settings.line_width = *value;
    } else {
        settings.size_px = *value;
    }
    return request.announce();
}

Response brush_opacity(const BrushRequest& request) {
    const std::optional<double> value = request.number();
    if (!value) return usage("brush opacity <0..1>");
    ToolSettings& settings = request.settings();
    (is_shape_tool(settings.tool) ? settings.shape_opacity : settings.opacity) = *value;
    return request.announce();
}

// The accepted range depends on the preset: 0.8 is refused for preset 4 but accepted for a preset
// outside the soft group, and 0.5 the other way round. The bound 0.75 itself passes in both cases.
Response brush_hardness(const BrushRequest& request) {
    const std::optional<double> value = request.number();
    if (!value) return usage("brush hardness <0..1>");
    ToolSettings& settings = request.settings();
    if (settings.custom) {
        return Response::error("state",
                               "brush hardness: a custom brush carries its own hardness; edit the "
                               "brush or choose a preset");
    }
    const double hardness = *value;
    // Has to precede the is_soft_preset test, which is true for 4 as well and would let a value
    // such as 0.9 through.
    if (settings.preset == 4) {
        if (hardness < 0.0 || hardness > 0.75)
            return usage("brush hardness: Build-up Brush range is 0..0.75");
    } else if (!is_soft_preset(settings.preset)) {
        if (hardness < 0.75 || hardness > 1.0) {
            return usage(
                "brush hardness: this preset's range is 0.75..1 (its control is Sharpness; see "
                "brush sharpness <0..1>)");
        }
    }
    // Out-of-range values of the soft presets (and NaN anywhere) are left to normalisation.
    settings.hardness = hardness;
    return request.announce();
}

Response brush_sharpness(const BrushRequest& request) {
    const std::optional<double> value = request.number();
    if (!value) return usage("brush sharpness <0..1>");
    ToolSettings& settings = request.settings();
    if (settings.custom) {
        return Response::error("state",
                               "brush sharpness: a custom brush carries its own hardness; edit "
                               "the brush or choose a preset");
    }
    if (is_soft_preset(settings.preset)) {
        return Response::error("state",
                               "brush sharpness: the soft presets have the whole hardness range; "
                               "use brush hardness <0..1>");
    }
    if (*value < 0.0 || *value > 1.0) return usage("brush sharpness <0..1>");
    settings.set_sharpness(*value);
    return request.announce();
}

Response brush_smoothing(const BrushRequest& request) {
    const std::optional<double> value = request.number();
    if (!value) return usage("brush smoothing <0..1>");
    request.settings().smoothing = *value;
    return request.announce();
}

Response brush_stabiliser(const BrushRequest& request) {
    const std::optional<double> value = request.number();
    if (!value) return usage("brush stabiliser <0..1>");
    request.settings().stabiliser = *value;
    return request.announce();
}

Response brush_stabmode(const BrushRequest& request) {
    // A negative result marks an unknown word. Other results are cast straight to StabiliserMode,
    // so the parser's numbers and the enum's values must stay in step.
    const int mode = parse_stabiliser_mode(request.command.arg(1));
    if (mode < 0) return usage("brush stabmode <off|string|average|ema|inertia>");
    request.settings().stabiliser_mode = static_cast<StabiliserMode>(mode);
    return request.announce();
}

Response brush_corners(const BrushRequest& request) {
    const std::string word = request.command.arg(1);
    if (word != "on" && word != "off") return usage("brush corners <on|off>");
    request.settings().sharp_corners = word == "on";
    return request.announce();
}

Response brush_color(const BrushRequest& request) {
    const std::optional<double> red = request.command.number(1);
    const std::optional<double> green = request.command.number(2);
    const std::optional<double> blue = request.command.number(3);
    // All three channels must be present before the colour is written, so a partial request cannot
    // change just one of them. Channels out of range are clamped, not refused.
    if (!red || !green || !blue) return usage("brush color <r> <g> <b>");
    request.settings().current_color() = {clamp_to_unit(*red), clamp_to_unit(*green),
                                          clamp_to_unit(*blue)};
    return request.announce();
}

// Changes no tool setting itself. It goes through announce() so that the reply carries the state
// and the palette is told, as after the other sub-commands.
Response brush_brushes(const BrushRequest& request) {
    request.document.brush_library.refresh();
    return request.announce();
}

struct BrushSubCommand {
    const char* word;
    Response (*run)(const BrushRequest&);
};

// Both spellings of stabiliser lead to the same handler. "edit" is absent because cmd_brush
// handles it first, through a member function that runs a dialog and builds its own reply.
constexpr BrushSubCommand brush_sub_commands[] = {
    {"preset", brush_preset},
    {"brush", brush_brush},
    {"import", brush_import},
    {"brushes", brush_brushes},
    {"tip", brush_tip},
    {"tipload", brush_tipload},
    {"size", brush_size},
    {"opacity", brush_opacity},
    {"hardness", brush_hardness},
    {"sharpness", brush_sharpness},
    {"smoothing", brush_smoothing},
    {"stabiliser", brush_stabiliser},
    {"stabilizer", brush_stabiliser},
    {"stabmode", brush_stabmode},
    {"corners", brush_corners},
    {"color", brush_color},
};

}  // namespace

Response AgentHost::announce_tool_change(CDrawmereDoc& document) {
    // Comes before the notifications and the reply, so that the view and the client both get the
    // normalised values instead of the raw numbers a handler stored.
    document.tool_settings.normalize();
    // The frame's handler refreshes the palette and the toolbar once this
    // request is answered.
    if (CMainFrame* frame = app.main_frame()) frame->post_tool_state(false);
    // The view is told directly, within this request, whereas the frame gets a posted message.
    // Either may be missing, and the settings still change.
    if (CDrawmereView* view = active_view()) view->tool_changed(true);
    Response response;
    respond_with_state(response, JsonValue::object());
    return response;
}

Response AgentHost::cmd_tool(const Command& command) {
    CDrawmereDoc* document = active_document();
    if (!document) return Response::error("state", "no document");
    // Without a word the command is a plain query: it returns the state and neither normalises nor
    // announces anything.
    if (command.args.empty()) {
        Response response;
        respond_with_state(response, JsonValue::object());
        return response;
    }
    for (const ToolWord& entry : tool_words) {
        if (command.args[0] != entry.word) continue;
        document->tool_settings.tool = entry.tool;
        return announce_tool_change(*document);
    }
    return Response::error("usage", "tool: pen | eraser | arrow | rect | text");
}

Response AgentHost::cmd_brush(const Command& command) {
    CDrawmereDoc* document = active_document();
    if (!document) return Response::error("state", "no document");
    const std::string what = command.arg(0);
    if (what == "edit") return brush_edit(*document);
    for (const BrushSubCommand& sub : brush_sub_commands) {
        // The temporary request lives until the handler returns, which is as long as its
        // references are needed. The document was checked above, so handlers need no null test.
        if (what == sub.word) return sub.run(BrushRequest{*this, *document, command});
    }
    return Response::error("usage",
                           "brush preset|brush|import|brushes|tip|tipload|size|opacity|smoothing|"
                           "stabiliser|stabmode|corners|color ...");
}

// Fills the editor from the current brush, runs it modally, then saves the result to the library
// and takes it from there. Cancelling is a success with "saved" false, not an error.
Response AgentHost::brush_edit(CDrawmereDoc& document) {
    CMainFrame* frame = app.main_frame();
    CBrushEditDlg dialog(frame ? frame->main_window_widget() : nullptr);
    load_custom_brush_into_editor(dialog, document.tool_settings, document.brush_library);
    // The request stays open while the editor runs; the executor meanwhile
    // answers the client with the dialog's description.
    if (dialog.exec() != QDialog::Accepted) {
        JsonValue result = JsonValue::object();
        result.set("saved", false);
        Response response;
        respond_with_state(response, std::move(result));
        return response;
    }
    std::string error;
    const int64_t index = document.brush_library.save_brush(dialog.record, dialog.name, &error);
    // The test for a negative index comes first, so a failed save never reaches use_library_brush.
    // If the save worked and only the taking failed, the new library entry stays.
    if (index < 0 || !document.use_library_brush(index, &error)) {
        return Response::error("state", "brush edit: " + error);
    }
    JsonValue result = JsonValue::object();
    result.set("saved", true);
    result.set("index", index);
    // The palette follows; the tool stays as it was and the view is not told.
    document.tool_settings.normalize();
    if (frame) frame->post_tool_state(false);
    Response response;
    respond_with_state(response, std::move(result));
    return response;
}
