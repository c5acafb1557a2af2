// The editor's automation commands: their schemas (the texts are protocol,
// clients learn the command set from them through help) in registration
// order, and the binding of each to its handler.

#include "automation_host/agent_host.h"
#include "automation_host/pointer_commands.h"

#include <string>
#include <utility>
#include <vector>

namespace {

using agentdrive::ArgSpec;
using agentdrive::Command;
using agentdrive::CommandKind;
using agentdrive::CommandSpec;
using agentdrive::Response;

// The result names every changing command declares after its own.
const std::vector<std::string> state_keys = {
    "revision",     "strokes",           "spans",      "undo_depth",     "can_undo",
    "can_redo",     "live_stroke",       "modified",   "tool",           "preset",
    "tip_id",       "tip_count",         "brush_hash", "brush_count",    "size_px",
    "size_notches", "opacity",           "hardness",   "zoom",           "pixel_metres",
    "pixel_scale",  "center_x",          "center_y",   "pointer_active", "brush_ring",
    "refining",     "refine_tiles_left",
};

// Puts a command's own result names first and the shared state names after them, so `{"did"}`
// becomes 28 names with `did` in front, and an empty list becomes just the 27 shared ones. Nothing
// removes duplicates, so a command's own name must not repeat one in state_keys. This only
// declares names; the handlers fill in the values, for example through respond_with_state.
std::vector<std::string> with_state_keys(std::vector<std::string> names) {
    names.insert(names.end(), state_keys.begin(), state_keys.end());
    return names;
}

// The handler of a command whose body this build does not have.
agentdrive::CommandHandler not_in_this_build(const std::string& name) {
    // The name is captured by value because the handler outlives this call: `add` passes a
    // reference into a spec that it moves away right afterwards, so a captured reference would
    // dangle.
    return [name](const Command&) {
        // The command is still registered and listed, so a client that calls it gets a reply with
        // its name in it rather than an unknown word.
        return Response::error("unavailable", name + ": not available in this build");
    };
}

// A required coordinate argument. It is a number and not an integer, so a fractional client pixel
// is a valid word. `pointer up` builds its coordinates directly with ArgSpec::number because there
// they may be left out.
ArgSpec client(const char* name, const char* help) {
    return ArgSpec::number(name, help, true);
}

}  // namespace

// Fills the core's registry with one schema and one handler per command. Each handler captures
// `this`, so the host must stay alive for as long as the registry may still run a command.
void AgentHost::register_commands(agentdrive::AgentCore& target) {
    // Kept as a plain pointer, not a copy: cmd_save and cmd_open resolve their paths through it
    // when they run. The core must therefore outlive the host's commands, and this must be set
    // before the first of them arrives.
    core = &target;
    agentdrive::CommandRegistry& registry = target.registry;
    // Takes both parts by value so that they can be moved into the registry. The lambda holds the
    // registry by reference and is used only inside this function.
    const auto add = [&registry](CommandSpec spec, agentdrive::CommandHandler handler) {
        // An empty handler gets the stand-by reply. This has to come before the next line, which
        // moves the spec and leaves its name unusable.
        if (!handler) handler = not_in_this_build(spec.name);
        registry.add(std::move(spec), std::move(handler));
    };

    // A read command: it declares four top-level results of its own and not the state names that
    // the changing commands append. The command words are ignored because the schema takes no
    // arguments.
    add(CommandSpec("dump", "the complete observable state as JSON", CommandKind::read)
            .set_results({"doc", "tool", "view", "revision"})
            .set_example("dump"),
        [this](const Command&) { return cmd_dump(); });

    // A command of its own because a compile stamp inside `dump` would make two builds in the same
    // state give different output.
    add(CommandSpec("buildinfo", "the executable's compile stamp (kept out of dump)",
                    CommandKind::read)
            .set_results({"build"})
            .set_example("buildinfo"),
        [this](const Command&) { return cmd_buildinfo(); });

    // The last number of a flag is how many words it consumes: `--crop 100 100 300 200` takes
    // four, a bare word such as `middle` elsewhere takes 0. With its seven own names in front, the
    // reply declares 34 results.
    add(CommandSpec("render",
                    "render the current view to a PNG (what the window shows, without the cursor "
                    "ring) and report its pixel hash",
                    CommandKind::render)
            .arg(ArgSpec::file("file", "PNG path, relative to --out"))
            .arg(ArgSpec::flag("--crop", "x y w h: a region of the frame, in client pixels", 4))
            .require("render")
            .set_results(with_state_keys(
                {"png", "hash", "width", "height", "frame_width", "frame_height", "refine_us"}))
            .set_example("render after.png --crop 100 100 300 200"),
        [this](const Command& command) { return cmd_render(command); });

    // Reports on work already done, both the last painted frame and the last refine, so a client
    // has to cause the frame it wants measured before it asks.
    add(CommandSpec("perf",
                    "cost of the most recent frame the window painted, and of the last "
                    "full-quality refine",
                    CommandKind::read)
            .require("perf")
            .set_results({"elapsed_us",
                          "render_us",
                          "full_redraw",
                          "reprojected",
                          "rects",
                          "rect_area_px",
                          "threads",
                          "refine_us",
                          "frames",
                          "refine_tiles",
                          "refine_ticks",
                          "refine_tile_px",
                          "refine_render_us",
                          "render_us_per_px",
                          "preview_downsample",
                          "nav_elapsed_us",
                          "nav_preview_downsample",
                          "text_edit_us",
                          "text_repaint_us",
                          "text_rect_area_px"})
            .set_example("perf"),
        [this](const Command&) { return cmd_perf(); });

    // The pointer, wheel and key commands go through run_on_view to free functions from
    // pointer_commands.h, not to cmd_ members of the host. The press stays open after the reply;
    // `pointer move` and `pointer up` are separate commands that continue and end it.
    add(CommandSpec("pointer down",
                    "press at x y (client pixels): starts a stroke with the current tool, or a pan "
                    "with `middle`",
                    CommandKind::mutate)
            .arg(client("x", "client x"))
            .arg(client("y", "client y"))
            .arg(ArgSpec::number("pressure", "0..1", false, "1"))
            .arg(ArgSpec::flag("middle", "pan instead of drawing", 0))
            .require("pointer")
            .set_results(with_state_keys({"did"}))
            .set_example("pointer down 200 300 0.8"),
        [this](const Command& command) { return run_on_view(command, pointer_down_command); });

    // Pressure is declared afresh with default 1 and is not tied to the press: after `pointer down
    // 200 300 0.8`, a move without a pressure word has the declared value 1, not 0.8. A client
    // that wants an even stroke repeats the value in each move.
    add(CommandSpec("pointer move", "move the pointer to x y; extends the live stroke or pan",
                    CommandKind::mutate)
            .arg(client("x", "client x"))
            .arg(client("y", "client y"))
            .arg(ArgSpec::number("pressure", "0..1", false, "1"))
            .require("pointer")
            .set_results(with_state_keys({"did"}))
            .set_example("pointer move 260 320 0.9"),
        [this](const Command& command) { return run_on_view(command, pointer_move_command); });

    // Both coordinates are optional here, unlike in the other pointer commands, since a release
    // can happen where the pointer already is. No pressure is declared for the release.
    add(CommandSpec("pointer up", "release; with x y, moves there first", CommandKind::mutate)
            .arg(ArgSpec::number("x", "client x", false))
            .arg(ArgSpec::number("y", "client y", false))
            .require("pointer")
            .set_results(with_state_keys({"did"}))
            .set_example("pointer up 300 340"),
        [this](const Command& command) { return run_on_view(command, pointer_up_command); });

    // A whole gesture in one command, so no press is left open between replies. The defaults 16
    // and 1 stand only in the help text, because these flags carry no default value in the schema;
    // a change in pointer_drag_command must be copied here by hand.
    add(CommandSpec("pointer drag",
                    "press at x0 y0, move in steps, release at x1 y1 (a straight stroke, or a pan "
                    "with `middle`)",
                    CommandKind::mutate)
            .arg(client("x0", "start x"))
            .arg(client("y0", "start y"))
            .arg(client("x1", "end x"))
            .arg(client("y1", "end y"))
            .arg(ArgSpec::flag("--steps", "intermediate moves (default 16)", 1))
            .arg(ArgSpec::flag("--pressure", "0..1 (default 1)", 1))
            .arg(ArgSpec::flag("middle", "pan instead of drawing", 0))
            .require("pointer")
            .set_results(with_state_keys({"did", "steps"}))
            .set_example("pointer drag 100 100 400 300 --steps 20"),
        [this](const Command& command) { return run_on_view(command, pointer_drag_command); });

    // The points are one open-ended list, so the schema itself cannot express that they come in
    // pairs or that two are needed; the example has six numbers, which make three points and two
    // segments. `--steps` and `--pressure` appear only in the help of that list, while `pointer
    // drag` declares them as flags.
    add(CommandSpec("stroke",
                    "draw one stroke through a polyline of client points (x y pairs), "
                    "interpolated in steps between points",
                    CommandKind::mutate)
            .arg(ArgSpec::rest("points",
                               "x0 y0 x1 y1 ... (at least two points); trailing --steps n, "
                               "--pressure p"))
            .require("pointer")
            .set_results(with_state_keys({"did", "points"}))
            .set_example("stroke 100 100 200 150 300 100 --steps 6"),
        [this](const Command& command) { return run_on_view(command, stroke_command); });

    // Notches are a number, so part of a notch can be sent, and the sign gives the direction.
    // `view zoom` reaches the same kind of wheel turn from a factor instead, counting 1.2 as one
    // notch.
    add(CommandSpec("wheel", "mouse wheel at x y: positive notches zoom in about that point",
                    CommandKind::mutate)
            .arg(client("x", "client x"))
            .arg(client("y", "client y"))
            .arg(ArgSpec::number("notches", "wheel notches (120 units each)", true))
            .require("view")
            .set_results(with_state_keys({}))
            .set_example("wheel 400 300 3"),
        [this](const Command& command) { return run_on_view(command, wheel_command); });

    // The key name is a free string, so the accepted names are spelled out only in the help and
    // have to be kept in step with key_command. Modifiers follow the name as separate words: `key
    // z ctrl`, not `ctrl+z`.
    add(CommandSpec("key",
                    "press a key through the window's keymap: a-z, 0-9, [, ], {, }, +, -, escape; "
                    "modifiers ctrl/shift as extra words",
                    CommandKind::mutate)
            .arg(ArgSpec::string("name", "key name", true))
            .arg(ArgSpec::rest("modifiers", "ctrl, shift"))
            .require("key")
            .set_results(with_state_keys({"handled"}))
            .set_example("key z ctrl"),
        [this](const Command& command) { return run_on_view(command, key_command); });

    // The word is optional: with it the command selects a tool, without it the reply just reports
    // the current one, through the `tool` entry of the state names. That is why it needs no result
    // name of its own.
    add(CommandSpec("tool",
                    "select the pen, the eraser, the arrow, the rectangle or the text tool, or "
                    "report the current tool",
                    CommandKind::mutate)
            .arg(ArgSpec::enumeration("which", {"pen", "eraser", "arrow", "rect", "text"}, "tool",
                                      false))
            .set_results(with_state_keys({}))
            .set_example("tool rect"),
        [this](const Command& command) { return cmd_tool(command); });

    // The paragraph and its optional width share one argument, because an open-ended argument
    // stands last in each schema that has one. Text with spaces has to be quoted, as in the
    // example, to stay one word. The number rules for the point and the width are those declared
    // in content_commands.h.
    add(CommandSpec("text create",
                    "a committed paragraph anchored at a client point: text create <x> <y> <text> "
                    "[width]",
                    CommandKind::mutate)
            .arg(client("x", "client x"))
            .arg(client("y", "client y"))
            .arg(ArgSpec::rest("text", "the paragraph, then optionally its wrap width"))
            .set_results(with_state_keys({"text_id"}))
            .set_example("text create 300 200 \"A note\""),
        [this](const Command& command) { return cmd_text_create(command); });

    // The typed text is not yet a finished paragraph when the reply comes. `open` drops such a
    // pending edit, so a client must finish it first if the text is to be kept.
    add(CommandSpec("text type",
                    "type into the paragraph under the caret, as the keyboard does: the text stays "
                    "in the editing session until it is finished, exactly as a person's typing "
                    "does",
                    CommandKind::mutate)
            .arg(ArgSpec::rest("text", "the characters to type"))
            .set_results(with_state_keys({"did"}))
            .set_example("text type \"Hello\""),
        [this](const Command& command) { return cmd_text_type(command); });

    // The result 0 is unambiguous, because 0 names no paragraph. Only the id is declared, without
    // the state names.
    add(CommandSpec("text at", "the id of the paragraph under a client point, or 0",
                    CommandKind::mutate)
            .arg(client("x", "client x"))
            .arg(client("y", "client y"))
            .set_results({"text_id"})
            .set_example("text at 300 200"),
        [this](const Command& command) { return cmd_text_at(command); });

    // Paragraph ids are declared as numbers, while arrow and shape ids are integers. The word
    // arrives as a double, and content_note_id is the conversion to the unsigned id; a double
    // holds whole numbers exactly only up to 2^53.
    add(CommandSpec("text set", "replace a paragraph's text, as one undo step", CommandKind::mutate)
            .arg(ArgSpec::number("id", "paragraph id", true))
            .arg(ArgSpec::rest("text", "the new text"))
            .set_results(with_state_keys({"did"}))
            .set_example("text set 1 \"Changed\""),
        [this](const Command& command) { return cmd_text_set(command); });

    // If twelve notches double the size, one notch is a factor of 2^(1/12), about 1.06, so -12
    // halves it. This is a finer step than the 1.2 per notch that `view zoom` uses. With `hold`
    // the size change is still a preview when the reply is sent, so it is not yet a committed
    // step.
    add(CommandSpec("text size",
                    "turn the size wheel on the selected paragraph: text size <+/-notches> "
                    "[--hold]",
                    CommandKind::mutate)
            .arg(ArgSpec::number("notches",
                                 "notches to turn, signed; twelve of them double the size", true))
            .arg(ArgSpec::flag("hold",
                               "leave the gesture open (a preview) instead of committing it", 0))
            .set_results(with_state_keys({"notches"}))
            .set_example("text size +12"),
        [this](const Command& command) { return cmd_text_size(command); });

    // Uses the same kind of id as `text set`; `text at` and `text create` are the commands that
    // hand one out, under `text_id`.
    add(CommandSpec("text delete", "remove a paragraph, as one undo step", CommandKind::mutate)
            .arg(ArgSpec::number("id", "paragraph id", true))
            .set_results(with_state_keys({"did"}))
            .set_example("text delete 1"),
        [this](const Command& command) { return cmd_text_delete(command); });

    // The arrow commands share their handlers with the shape commands below, and the `true` tells
    // the handler which family called. The result names depend on it: the id is reported as
    // `arrow` here and as `shape` there, so the flag and the declared names must change together.
    add(CommandSpec("arrow at",
                    "what is under a point: reports the arrow id and the handle, if any",
                    CommandKind::mutate)
            .arg(client("x", "client x"))
            .arg(client("y", "client y"))
            .set_results({"arrow", "handle", "selected"})
            .set_example("arrow at 400 300"),
        [this](const Command& command) { return cmd_shape_at(command, true); });

    // The direction matters: the first point is the tail and the second the head. There is no kind
    // word, so the coordinates start at the first argument, while in `shape create` they start at
    // the second; the shared handler needs the flag to tell these layouts apart.
    add(CommandSpec("arrow create", "drag out a new arrow from the tail to the head",
                    CommandKind::mutate)
            .arg(client("x0", "tail x"))
            .arg(client("y0", "tail y"))
            .arg(client("x1", "head x"))
            .arg(client("y1", "head y"))
            .set_results(with_state_keys({"arrow"}))
            .set_example("arrow create 200 400 600 300"),
        [this](const Command& command) { return cmd_shape_create(command, true); });

    // An arrow has a fixed set of handles, so they are listed in the schema. A new handle has to
    // be added here as well as in the handler, or clients will not learn of it from help.
    add(CommandSpec("arrow node", "move one named handle of an arrow, as one undo step",
                    CommandKind::mutate)
            .arg(ArgSpec::integer("id", "arrow id", true))
            .arg(ArgSpec::enumeration("handle", {"a", "b", "curve", "head"}, "which handle", true))
            .arg(client("x", "client x"))
            .arg(client("y", "client y"))
            .set_results(with_state_keys({"did"}))
            .set_example("arrow node 1 curve 400 200"),
        [this](const Command& command) { return cmd_shape_node(command, true); });

    // Both properties are flags, so a client names just those it wants to set. A colour always
    // takes three words, one per channel.
    add(CommandSpec("arrow style", "restyle an existing arrow in place", CommandKind::mutate)
            .arg(ArgSpec::integer("id", "arrow id", true))
            .arg(ArgSpec::flag("--thickness", "width in screen px", 1))
            .arg(ArgSpec::flag("--color", "r g b, each 0..1", 3))
            .set_results(with_state_keys({"did"}))
            .set_example("arrow style 1 --thickness 8 --color 0.9 0.1 0.1"),
        [this](const Command& command) { return cmd_shape_style(command, true); });

    // The handle name it reports is the word to pass on to `shape node`, so a client asks here
    // first and then moves what it found.
    add(CommandSpec("shape at",
                    "what is under a point: reports the shape id and the handle, if any",
                    CommandKind::mutate)
            .arg(client("x", "client x"))
            .arg(client("y", "client y"))
            .set_results({"shape", "handle", "selected"})
            .set_example("shape at 400 300"),
        [this](const Command& command) { return cmd_shape_at(command, false); });

    // The kind word comes first and can also be `arrow`; the id is then reported under `shape`,
    // whereas `arrow create` reports it under `arrow`.
    add(CommandSpec("shape create",
                    "drag out a new shape of the given kind from one point to another",
                    CommandKind::mutate)
            .arg(ArgSpec::enumeration("kind", {"arrow", "rect"}, "what to make", true))
            .arg(client("x0", "from x"))
            .arg(client("y0", "from y"))
            .arg(client("x1", "to x"))
            .arg(client("y1", "to y"))
            .set_results(with_state_keys({"shape"}))
            .set_example("shape create rect 200 200 500 400"),
        [this](const Command& command) { return cmd_shape_create(command, false); });

    // The handle is a free string, not a list as in `arrow node`, because handle names such as
    // `rotate` differ from an arrow's. The schema therefore cannot tell a wrong name from a right
    // one; that is left to the handler.
    add(CommandSpec("shape node", "move one named handle of a shape, as one undo step",
                    CommandKind::mutate)
            .arg(ArgSpec::integer("id", "shape id", true))
            .arg(ArgSpec::string("handle", "handle name, as reported by `shape at`", true))
            .arg(client("x", "client x"))
            .arg(client("y", "client y"))
            .set_results(with_state_keys({"did"}))
            .set_example("shape node 1 rotate 400 100"),
        [this](const Command& command) { return cmd_shape_node(command, false); });

    // Takes the same flags as `arrow style`, and the two schemas are written out separately, so a
    // new style property has to be added to both.
    add(CommandSpec("shape style", "restyle an existing shape in place", CommandKind::mutate)
            .arg(ArgSpec::integer("id", "shape id", true))
            .arg(ArgSpec::flag("--thickness", "width in screen px", 1))
            .arg(ArgSpec::flag("--color", "r g b, each 0..1", 3))
            .set_results(with_state_keys({"did"}))
            .set_example("shape style 1 --thickness 8 --color 0.9 0.1 0.1"),
        [this](const Command& command) { return cmd_shape_style(command, false); });

    // The handler takes no family flag because there is no matching `arrow delete` in this
    // catalogue.
    add(CommandSpec("shape delete", "delete a shape, as one undo step", CommandKind::mutate)
            .arg(ArgSpec::integer("id", "shape id", true))
            .set_results(with_state_keys({"did"}))
            .set_example("shape delete 1"),
        [this](const Command& command) { return cmd_shape_delete(command); });

    // The first word picks the parameter, and what follows depends on it: none for `edit`, one for
    // `size`, three for `color`. The schema can check only the first word, so the value rules live
    // in the help and in cmd_brush. Both spellings `stabiliser` and `stabilizer` are listed as
    // words, though the help shows just the first.
    add(CommandSpec("brush",
                    "set brush parameters: preset <name|1-10> | brush <index|hash|none> | import "
                    "<bmp path> [threshold] | brushes (rescan) | edit (open Brush Edit) | tip "
                    "<id|none> | tipload <bmp path> [threshold] | size <px> | opacity <0..1> | "
                    "hardness <0..1> (soft presets; 0.75..1 elsewhere) | sharpness <0..1> (the "
                    "non-soft presets' window onto hardness 0.75..1) | smoothing <0..1> | "
                    "stabiliser <0..1> | stabmode <off|string|average|ema|inertia> | corners "
                    "<on|off> | color <r> <g> <b> (0..1)",
                    CommandKind::mutate)
            .arg(ArgSpec::enumeration(
                "what",
                {"preset", "brush", "import", "brushes", "edit", "tip", "tipload", "size",
                 "opacity", "hardness", "sharpness", "smoothing", "stabiliser", "stabilizer",
                 "stabmode", "corners", "color"},
                "parameter", true))
            .arg(ArgSpec::rest("value", "the value(s)"))
            .set_results(with_state_keys({}))
            .set_example("brush size 12"),
        [this](const Command& command) { return cmd_brush(command); });

    // The listed words must match the branches of cmd_view, which answers any other with a usage
    // error. `view zoom 2` becomes log 2 / log 1.2, about 3.8 wheel notches; its point counts only
    // when both x and y are given. `view pan 100 0` at a canvas zoom of 2 moves the centre by -50.
    add(CommandSpec("view",
                    "the canvas view, in sheet coordinates: set <cx> <cy> <zoom> | zoom <factor> "
                    "[x y] | pan <dx> <dy> (screen px) | reset | fit",
                    CommandKind::mutate)
            .arg(ArgSpec::enumeration("what", {"set", "zoom", "pan", "reset", "fit"}, "operation",
                                      true))
            .arg(ArgSpec::rest("value", "arguments"))
            .require("view")
            .set_results(with_state_keys({}))
            .set_example("view zoom 2"),
        [this](const Command& command) { return cmd_view(command); });

    // The words must equal those in menu_words, which cmd_menu searches for an exact match. The
    // reply comes only after any dialog has closed, so a client without someone to answer it
    // should use `new`, `open` or `save` instead.
    add(CommandSpec("menu",
                    "run a File menu command exactly as the menu does, prompts and dialogs "
                    "included: new | open | save | saveas",
                    CommandKind::mutate)
            .arg(ArgSpec::enumeration("which", {"new", "open", "save", "saveas"}, "the command",
                                      true))
            .set_results(with_state_keys({"command"}))
            .set_example("menu saveas"),
        [this](const Command& command) { return cmd_menu(command); });

    // `did` is read before the press and only says that undo was enabled. For a step off screen,
    // the first call can report true although it merely showed the place, and a second call is
    // needed to change the drawing.
    add(CommandSpec("undo",
                    "undo one step, as Ctrl+Z does: off-screen content is travelled to and "
                    "previewed first (undo_pending), the next undo applies it",
                    CommandKind::mutate)
            .set_results(with_state_keys({"did"}))
            .set_example("undo"),
        [this](const Command&) { return cmd_undo_redo(false); });

    // Shares cmd_undo_redo with undo; the argument selects the redo command and also whose enabled
    // state `did` reports.
    add(CommandSpec("redo", "redo one step, with the same travel-then-apply rule as undo",
                    CommandKind::mutate)
            .set_results(with_state_keys({"did"}))
            .set_example("redo"),
        [this](const Command&) { return cmd_undo_redo(true); });

    // Unlike `menu new`, which goes through the frame's command router and can stop at a save
    // prompt, this is declared to discard changes without asking.
    add(CommandSpec("new", "start a new empty document (discards unsaved changes without asking)",
                    CommandKind::mutate)
            .set_results(with_state_keys({}))
            .set_example("new"),
        [this](const Command&) { return cmd_new(); });

    // The `path` result is the resolved path, not the word the client sent. After a success the
    // document carries that path as its own name; after a failed write the reply is an `io` error
    // and the name is not set.
    add(CommandSpec("save", "save the document to a file (engine format, .dmr)",
                    CommandKind::mutate)
            .arg(ArgSpec::file("file", "path, relative to --out"))
            .require("file")
            .set_results(with_state_keys({"path"}))
            .set_example("save sketch.dmr"),
        [this](const Command& command) { return cmd_save(command); });

    // A usage error, for a missing or unusable path, leaves the current drawing as it was. An `io`
    // error does not: the changes were given up before the file was tried, so a client that needs
    // them must `save` first.
    add(CommandSpec("open", "open a document file (discards unsaved changes without asking)",
                    CommandKind::mutate)
            .arg(ArgSpec::file("file", "path, relative to --out"))
            .require("file")
            .set_results(with_state_keys({"path"}))
            .set_example("open sketch.dmr"),
        [this](const Command& command) { return cmd_open(command); });
}
