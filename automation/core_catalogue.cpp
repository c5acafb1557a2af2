// The core's own commands: their schemas (the texts are protocol, clients
// read them through help) and the binding of each to its handler.

#include <string>
#include <vector>

#include "automation/agent_core.h"

namespace agentdrive {

namespace {

// Takes the spec by value, sets the flag on that copy and hands it back, so a whole builder chain
// can be wrapped inside registry.add. Here it marks expect, outcome and the check commands apart
// from check diff.
CommandSpec keeping_last(CommandSpec spec) {
    spec.keeps_last = true;
    return spec;
}

// Same pattern as keeping_last, for commands that poll in a loop until a condition holds or a
// timeout runs out. The three wait commands carry it; a new command that loops and pumps the host
// belongs in this wrapper too.
CommandSpec blocking(CommandSpec spec) {
    spec.may_block = true;
    return spec;
}

}  // namespace

// Each entry pairs a CommandSpec with a lambda that forwards the parsed command to a member
// function. Nearly all the lambdas capture this, so the registry's handlers must not run once the
// core is gone. Names have to be unique, because cmd_help sorts by name and takes the first exact
// match. The order of the entries does not show in the help list, which is sorted.
void AgentCore::register_core_commands() {
    // Shared by the file arguments of the check commands. Renders are looked up by the word the
    // client typed: cmd_dialog_capture, for one, passes that word to note_rendered, not the
    // resolved path. A script should therefore spell the name the same way in both places.
    const std::string as_rendered = "as passed to render";
    // Help text only. The value in force comes from Command::timeout_ms(), so a change to that
    // default has to be repeated here.
    const std::string timeout_help = "milliseconds (default 5000)";
    // Used by expect and wait state, which take the same path, value and tolerance and should
    // describe them alike.
    const std::string tolerance_help = "absolute tolerance for numbers";

    // The schema shows one argument, yet a two-word name such as pointer drag reaches the handler
    // as two words; cmd_help joins them again before it searches.
    registry.add(
        CommandSpec("help", "list every command as a schema, or describe one", CommandKind::read)
            .arg(ArgSpec::string("command", "a command name, e.g. \"pointer down\"", false))
            .set_results({"host", "protocol", "commands"})
            .set_example("help pointer drag"),
        [this](const Command& command) { return cmd_help(command); });

    // The handler needs no core state, so this lambda captures nothing. As a rest argument the
    // text may span several words, which cmd_echo joins with single spaces.
    registry.add(CommandSpec("echo", "echo text back (a marker in script logs)", CommandKind::read)
                     .arg(ArgSpec::rest("text", "anything"))
                     .set_results({"text"}),
                 [](const Command& command) { return cmd_echo(command); });

    // The value is tried as JSON first, so 280 is a number and idle, which does not parse, is a
    // bare string. To compare with the string 280 the JSON quotes must reach the command as part
    // of the word. The default tolerance is given as text because it is part of the schema.
    registry.add(
        keeping_last(
            CommandSpec("expect", "assert a value in {last, ...dump}", CommandKind::read)
                .arg(ArgSpec::string("json-path", "e.g. doc.nodes[0].bounds.w or last.id", true))
                .arg(ArgSpec::string("value",
                                     "JSON if it parses ([2], \"x\", true, "
                                     "3.5), else a bare string",
                                     true))
                .arg(ArgSpec::number("tolerance", tolerance_help, false, "0.01"))
                .set_results({"path", "value"})
                .set_example("expect doc.nodes[0].bounds.w 280 0.5")),
        [this](const Command& command) { return cmd_expect(command); });

    // Works from the recorded pixel hash, not from the PNG's bytes. An MD5 digest has 16 bytes,
    // hence the 32 hex digits.
    registry.add(keeping_last(CommandSpec("check png",
                                          "assert the pixel hash recorded by the most recent "
                                          "render of a file",
                                          CommandKind::read)
                                  .arg(ArgSpec::file("file", as_rendered))
                                  .arg(ArgSpec::string("md5", "32 hex digits", true))
                                  .set_results({"file", "hash"})),
                 [this](const Command& command) { return cmd_check_png(command); });

    // Shares its handler with check differs. The true passed here is the outcome wanted: the two
    // files must have the same pixels.
    registry.add(
        keeping_last(CommandSpec("check same", "assert two rendered files are pixel-identical",
                                 CommandKind::read)
                         .arg(ArgSpec::file("a", as_rendered))
                         .arg(ArgSpec::file("b", as_rendered))
                         .set_results({"a", "b", "same"})),
        [this](const Command& command) { return cmd_check_same_differs(command, true); });

    // The mirror of check same: false asks the shared handler for a difference. Both commands
    // declare the same result keys, so a client can read either reply in the same way.
    registry.add(keeping_last(CommandSpec("check differs",
                                          "assert two rendered files differ (the action visibly "
                                          "changed pixels)",
                                          CommandKind::read)
                                  .arg(ArgSpec::file("a", as_rendered))
                                  .arg(ArgSpec::file("b", as_rendered))
                                  .set_results({"a", "b", "same"})),
                 [this](const Command& command) { return cmd_check_same_differs(command, false); });

    // The only check command without keeping_last; its result holds measurements rather than a
    // bare verdict. The last number of each flag is how many words follow it. The limits are
    // inclusive by their help texts: with --max-fraction 0.01 on an 800 by 600 picture of 480000
    // pixels, 4800 may differ and 4801 are too many.
    registry.add(
        CommandSpec("check diff",
                    "compare two rendered files pixel by pixel: count, fraction, max channel "
                    "delta, bounding box; asserts only when a threshold is given",
                    CommandKind::read)
            .arg(ArgSpec::file("a", as_rendered))
            .arg(ArgSpec::file("b", as_rendered))
            .arg(ArgSpec::flag("--tolerance",
                               "per-channel delta (0..255) still counted as equal, default 0", 1))
            .arg(ArgSpec::flag("--max-pixels", "fail when more pixels than this differ", 1))
            .arg(ArgSpec::flag("--max-fraction",
                               "fail when more than this fraction (0..1) of pixels differs", 1))
            .arg(ArgSpec::flag("--out",
                               "write a highlight PNG (b dimmed, differing pixels red); host "
                               "encoder, else the core's",
                               1))
            .set_results({"a", "b", "width", "height", "differing", "fraction", "max_channel_delta",
                          "bbox", "out", "encoder"})
            .set_example("check diff before.png after.png --max-fraction 0.01 --out diff.png"),
        [this](const Command& command) { return cmd_check_diff(command); });

    // The switch that rewrites the golden file is not an argument of this command, so the schema
    // lists the file alone. The path is relative to the golden directory, unlike the file
    // arguments of the other checks, which repeat the name given to render.
    registry.add(keeping_last(CommandSpec("check dump",
                                          "assert the dump equals a golden file (rewrites it "
                                          "under --update-golden)",
                                          CommandKind::read)
                                  .arg(ArgSpec::file("golden", "relative to the golden directory"))
                                  .set_results({"file", "matches"})),
                 [this](const Command& command) { return cmd_check_dump(command); });

    // Put at the top of a script, this stops it with the code unavailable on a host that cannot
    // run the rest.
    registry.add(CommandSpec("require", "fail unless the host has a capability", CommandKind::read)
                     .arg(ArgSpec::string("capability", "e.g. blend2d", true))
                     .set_results({"capability"}),
                 [this](const Command& command) { return cmd_require(command); });

    // Takes no arguments; the handler ignores the command it is given. It ends only the
    // conversation, while exit also asks the application to terminate.
    registry.add(CommandSpec("quit", "end the script (as PASS) or close the connection",
                             CommandKind::control)
                     .set_results({"quit"}),
                 [this](const Command&) { return cmd_quit(); });

    // The default of 0 is stated twice, here for help and as the starting value of code in
    // cmd_exit. Change both together.
    registry.add(CommandSpec("exit",
                             "ask the application to terminate cleanly (no save prompts) and "
                             "close the connection; for drivers, never for scripts",
                             CommandKind::control)
                     .arg(ArgSpec::integer("code", "process exit code", false, "0"))
                     .set_results({"exit", "code"})
                     .set_example("exit"),
                 [this](const Command& command) { return cmd_exit(command); });

    // A rest argument, so the inner command needs no quoting of its own: for the example, the
    // handler receives the words key and q, and joins them into the line it executes. The reply
    // carries the inner command's code and message, which a script can then inspect.
    registry.add(CommandSpec("fail",
                             "succeed only if the inner command fails; its code and error become "
                             "`last`",
                             CommandKind::read)
                     .arg(ArgSpec::rest("command", "the command expected to fail"))
                     .set_results({"command", "code", "error"})
                     .set_example("fail key q"),
                 [this](const Command& command) { return cmd_fail(command); });

    // The two results named here are the ones cmd_status guarantees. The host can add fields of
    // its own, and a modal field appears while a described dialog is up.
    registry.add(
        CommandSpec("status", "host liveness: busy, modal state, whatever the host reports",
                    CommandKind::read)
            .set_results({"host", "busy"}),
        [this](const Command&) { return cmd_status(); });

    // Takes the same path, value and tolerance as expect, so an assertion that comes too early can
    // be turned into a wait by changing the command name.
    registry.add(
        blocking(CommandSpec("wait state",
                             "poll until a value in {last, ...dump} matches, pumping the host",
                             CommandKind::read)
                     .arg(ArgSpec::string("json-path", "as for expect", true))
                     .arg(ArgSpec::string("value", "as for expect", true))
                     .arg(ArgSpec::number("tolerance", tolerance_help, false, "0.01"))
                     .arg(ArgSpec::flag("--timeout", timeout_help, 1))
                     .set_results({"path", "value", "waited_ms"})
                     .set_example("wait state editor.mode idle --timeout 2000")),
        [this](const Command& command) { return cmd_wait_state(command); });

    // Needs a boolean busy field in the host's own status. The default that cmd_status fills in
    // does not count here.
    registry.add(
        blocking(CommandSpec("wait idle", "poll until the host reports not busy, pumping the host",
                             CommandKind::read)
                     .arg(ArgSpec::flag("--timeout", timeout_help, 1))
                     .set_results({"waited_ms"})),
        [this](const Command& command) { return cmd_wait_idle(command); });

    // Control rather than read, since it changes the disk. A file that is not there is a success
    // with removed set to false, so a script can call this first without knowing what an earlier
    // run left behind.
    registry.add(
        CommandSpec("file remove",
                    "delete a file if it is there, so a script that writes one can start "
                    "from a known state",
                    CommandKind::control)
            .arg(ArgSpec::string("file", "path, resolved against --out unless absolute", true))
            .set_results({"removed"})
            .set_example("file remove out.dmr"),
        [this](const Command& command) { return cmd_file_remove(command); });

    // Reading is a precondition, not just advice: cmd_dialog records the window it describes, and
    // click, type, capture and key refuse a shown dialog whose window is not the recorded one.
    registry.add(CommandSpec("dialog",
                             "the modal dialog currently shown by this process (title, texts, "
                             "buttons, fields); READ IT before acting on it",
                             CommandKind::read)
                     .set_results({"present", "title", "texts", "buttons", "fields", "controls"})
                     .set_example("dialog"),
                 [this](const Command&) { return cmd_dialog(); });

    // One argument serves both forms. A word that reads completely as a number is taken as an id
    // and everything else as a label, so a button whose label is a plain number can be reached
    // only by its id.
    registry.add(CommandSpec("dialog click",
                             "click a control of the dialog `dialog` last reported: by control id "
                             "(any control) or by label (buttons, checkboxes, radios)",
                             CommandKind::control)
                     .arg(ArgSpec::string("button",
                                          "label (case-insensitive, & and ... ignored) or numeric "
                                          "id",
                                          true))
                     .set_results({"clicked", "id", "text"})
                     .set_example("dialog click Cancel"),
                 [this](const Command& command) { return cmd_dialog_click(command); });

    // The text is a single word to the parser and must be quoted when it contains blanks. Without
    // --field, edit fields are preferred and a combo box is used only when there is no visible,
    // enabled edit field.
    registry.add(CommandSpec("dialog type",
                             "set the text of a field of the dialog `dialog` last reported "
                             "(default: its first visible, enabled edit field)",
                             CommandKind::control)
                     .arg(ArgSpec::string("text", "the text; use forward slashes in paths", true))
                     .arg(ArgSpec::flag("--field", "control id of the field", 1))
                     .set_results({"typed", "id"})
                     .set_example("dialog type \"D:/out/sketch.dmr\""),
                 [this](const Command& command) { return cmd_dialog_type(command); });

    // The one command in this table of kind render: it writes a PNG and records its hash under the
    // given name as a render. When both flags are present --control wins and --rect is not looked
    // at. The 4 says that --rect takes four words.
    registry.add(
        CommandSpec("dialog capture",
                    "render the dialog `dialog` last reported to a PNG and report its "
                    "pixel hash: the way to see content no API exposes",
                    CommandKind::render)
            .arg(ArgSpec::file("file", "PNG path, relative to --out"))
            .arg(ArgSpec::flag("--control", "capture only this control's rectangle (its id)", 1))
            .arg(ArgSpec::flag("--rect", "x y w h in the dialog's own coordinates", 4))
            .set_results({"png", "hash", "width", "height", "encoder"})
            .set_example("dialog capture prompt.png"),
        [this](const Command& command) { return cmd_dialog_capture(command); });

    // The three words listed here must stay in step with those dialog_key_from_word accepts,
    // because the handler turns the word into a key through that function.
    registry.add(
        CommandSpec("dialog key", "press enter, escape or tab in the dialog `dialog` last reported",
                    CommandKind::control)
            .arg(ArgSpec::enumeration("key", {"enter", "escape", "tab"}, "the key", true))
            .set_results({"key"})
            .set_example("dialog key escape"),
        [this](const Command& command) { return cmd_dialog_key(command); });

    // With shown, a successful wait also counts as reading the dialog, so a click may follow
    // directly. The 200 ms settle default is set in cmd_wait_dialog and only repeated in this
    // text.
    registry.add(
        blocking(CommandSpec("wait dialog",
                             "poll until a modal dialog is shown (or, with `gone`, until none is), "
                             "pumping the host",
                             CommandKind::read)
                     .arg(ArgSpec::enumeration("state", {"shown", "gone"}, "what to wait for",
                                               false, "shown"))
                     .arg(ArgSpec::flag("--timeout", timeout_help, 1))
                     .arg(ArgSpec::flag("--settle",
                                        "for `gone`: how long no dialog must be shown, ms "
                                        "(default 200)",
                                        1))
                     .set_results({"present", "waited_ms"})
                     .set_example("wait dialog gone --timeout 2000")),
        [this](const Command& command) {
            // Uses positionals because command.args still holds the flags: in a line such as wait
            // dialog --timeout 2000, args would start with --timeout instead of a state.
            const std::vector<std::string> words = command.positionals();
            // Only the exact word gone selects waiting for absence. No word at all gives shown, as
            // the schema's default says.
            return cmd_wait_dialog(command, words.empty() || words[0] != "gone");
        });

    // Goes straight to outcome() with the raw words; there is no cmd_ function between. The id is
    // optional because leaving it out asks for the recent list instead of one request.
    registry.add(keeping_last(CommandSpec("outcome",
                                          "the fate of an identified request: accepted, running, "
                                          "done (with its reply) or abandoned",
                                          CommandKind::read)
                                  .arg(ArgSpec::string("id",
                                                       "the request id; omitted lists the 20 "
                                                       "most recent",
                                                       false))
                                  .set_results({"id", "state", "cmd", "reply", "recent"})
                                  .set_example("outcome req-7")),
                 [this](const Command& command) { return outcome(command.args); });
}

}  // namespace agentdrive
