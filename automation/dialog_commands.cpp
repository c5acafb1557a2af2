// The dialog commands: read the modal dialog, act on it (click, type, key,
// capture) once it has been read, and wait for one to come or go. Finding,
// describing and driving windows is the probe's work; these decide.

#include <array>
#include <cmath>
#include <filesystem>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "automation/agent_core.h"
#include "automation/c_number.h"
#include "automation/dialog_description.h"
#include "automation/md5.h"
#include "automation/wait_clock.h"

namespace agentdrive {

namespace {

// The kinds that can be picked by label. The label search and the list in its error message both
// use this test, so the message offers only what a label can reach. Selection by id bypasses it.
bool is_clickable_kind(const std::string& kind) {
    return kind == "button" || kind == "checkbox" || kind == "radio";
}

// The control id a word names: a word the C library's strtod reads whole.
// A value without an int32 counterpart (1e20, nan, inf) is still an id, one
// that no control has.
struct IdWord {
    // True when the word reads as a number, which rules out a label search even if id stays empty.
    bool is_id = false;
    // Empty for a word that is no number and for a number no control can have.
    std::optional<int32_t> id;
};

// Decides between id and label: 12 gives id 12, 12a is consumed only in part and stays a label,
// and 1e20 is an id that matches nothing. The empty word is turned away first, as it would pass
// the length comparison with 0 equal to 0.
IdWord read_id_word(const std::string& word) {
    IdWord result;
    if (word.empty()) return result;
    const CStrtodResult read = c_strtod(word);
    if (read.consumed != word.size()) return result;
    result.is_id = true;
    if (!std::isfinite(read.value)) return result;
    // Converted toward zero, as an integer conversion does.
    const double whole = std::trunc(read.value);
    // The range must be checked before the cast, since converting a double that does not fit is
    // undefined. Both limits are exact as doubles.
    if (whole >= static_cast<double>(std::numeric_limits<int32_t>::min()) &&
        whole <= static_cast<double>(std::numeric_limits<int32_t>::max())) {
        result.id = static_cast<int32_t>(whole);
    }
    return result;
}

// Index of the first "--name" with at least `count` words after it, from
// the front or from the back.
std::optional<size_t> find_flag(const std::vector<std::string>& words, std::string_view name,
                                size_t count, bool last) {
    std::optional<size_t> found;
    for (size_t i = 0; i < words.size(); ++i) {
        // i is below the size, so the subtraction cannot wrap. A flag with too few words after it
        // is passed over and the search goes on: --rect 1 2 is no match when count is 4.
        if (words[i] != name || words.size() - i - 1 < count) continue;
        found = i;
        if (!last) break;
    }
    return found;
}

JsonValue object_with(const char* key, JsonValue value) {
    JsonValue object = JsonValue::object();
    object.set(key, std::move(value));
    return object;
}

}  // namespace

// The gate in front of every dialog action: on success out holds the dialog as it is now, with
// fresh controls, and probe_ is known to be set, so callers use it without a test of their own.
Response AgentCore::require_read_dialog(DialogInfo* out) {
    DialogInfo found;
    if (probe_ && probe_->find_modal_dialog(&found)) {
        // Zero means no dialog has been read. A different window means another dialog has come up
        // since the reading, and an action meant for the old one must not land on it.
        if (last_dialog == 0 || last_dialog != found.window) {
            return Response::error(
                "state",
                "dialog: read it first (run `dialog`); acting on an unread dialog is refused");
        }
        *out = std::move(found);
        return Response::success(JsonValue::object());
    }
    // No modal dialog was found, but the one read earlier may still exist as a window. It is then
    // described again and stays usable; once it is gone the caller gets a state error.
    if (probe_ && last_dialog != 0 && probe_->is_live(last_dialog) &&
        probe_->describe(last_dialog, out)) {
        return Response::success(JsonValue::object());
    }
    return Response::error("state", "dialog: no modal dialog is shown");
}

// Describes the current dialog and records its window, which is what opens the gate in
// require_read_dialog. With no dialog the reply is still a success, describing an empty
// DialogInfo.
Response AgentCore::cmd_dialog() {
    DialogInfo dialog;
    if (probe_ && probe_->find_modal_dialog(&dialog)) {
        probe_->enrich(dialog);
        last_dialog = dialog.window;
    } else {
        // Starts from a fresh description in case the failed search left something behind, and
        // clears the record so that an earlier reading no longer counts.
        dialog = DialogInfo();
        last_dialog = 0;
    }
    return Response::success(dialog_to_json(dialog));
}

// Clicks either at a point given with --at or on a control found by id or label. The words are
// checked before the dialog, and the dialog before anything is posted.
Response AgentCore::cmd_dialog_click(const Command& command) {
    const std::vector<std::string>& words = command.args;
    if (words.empty()) {
        return Response::error("usage", "usage: dialog click <label|id> | --at <x> <y>");
    }
    DialogInfo dialog;
    Response guard = require_read_dialog(&dialog);
    if (!guard.ok) return guard;

    // For --at 40 25 both searches find the same flag, and x is the word after it and y the second
    // one after it. With only one word following, the second search finds nothing and the usage
    // error is returned. A bare --at is not taken as the flag and goes on to the label search.
    if (const std::optional<size_t> first_at = find_flag(words, "--at", 1, false)) {
        const std::optional<size_t> last_at = find_flag(words, "--at", 2, true);
        if (!last_at) return Response::error("usage", "usage: dialog click --at <x> <y>");
        const long x = c_atol(words[*first_at + 1]);
        const long y = c_atol(words[*last_at + 2]);
        if (!probe_->post_click(dialog, x, y)) {
            return Response::error("error", "dialog click: could not post the click");
        }
        JsonValue result = JsonValue::object();
        result.set("clicked", true);
        result.set("at_x", x);
        result.set("at_y", y);
        return Response::success(std::move(result));
    }

    const std::string& word = words[0];
    const std::string label = normalize_label(word);
    const IdWord id = read_id_word(word);
    const DialogControl* target = nullptr;
    // The first visible match in the dialog's order wins, so of two buttons with the same label
    // only the first is reached this way. Disabled controls can match too, which lets the code
    // below say disabled rather than not found.
    for (const DialogControl& control : dialog.controls) {
        if (!control.visible) continue;
        // Numeric words compare ids only and accept a control of every kind. An id out of range
        // has no value and matches none. Labels are normalized on both sides before comparing.
        const bool match =
            id.is_id ? (id.id && control.id == *id.id)
                     : (is_clickable_kind(control.kind) && normalize_label(control.text) == label);
        if (match) {
            target = &control;
            break;
        }
    }
    // Lists the visible clickable controls with their ids, so the client can correct the word
    // without reading the dialog again.
    if (!target) {
        std::string clickable;
        for (const DialogControl& control : dialog.controls) {
            if (!control.visible || !is_clickable_kind(control.kind)) continue;
            if (!clickable.empty()) clickable += ", ";
            clickable += normalize_label(control.text) + " (" + std::to_string(control.id) + ")";
        }
        return Response::error("not_found", "dialog click: no control '" + word +
                                                "'; clickable by label: " + clickable);
    }
    if (!target->enabled) {
        return Response::error("state", "dialog click: control '" + target->text + "' is disabled");
    }

    std::string how;
    // Buttons with an id are pressed directly first. If that fails, or the control is of another
    // kind or has id 0, a click is posted at its centre: x 10 and w 75 give 10 + 37 = 47. The sum
    // is widened to 64 bits so it cannot overflow, and a control without area is not clicked.
    if (target->kind == "button" && target->id != 0 && probe_->press_button(dialog, *target)) {
        how = "command";
    } else if (target->rect.w > 0 && target->rect.h > 0 &&
               probe_->post_click(dialog, static_cast<int64_t>(target->rect.x) + target->rect.w / 2,
                                  static_cast<int64_t>(target->rect.y) + target->rect.h / 2)) {
        how = "point";
    } else {
        return Response::error("error", "dialog click: could not post the click");
    }
    JsonValue result = JsonValue::object();
    result.set("clicked", true);
    result.set("id", target->id);
    result.set("text", target->text);
    // Tells the client which route was taken: command for a direct press, point for a posted
    // click.
    result.set("how", how);
    return Response::success(std::move(result));
}

// Only the first positional is typed, so a text with blanks must arrive as one quoted word.
Response AgentCore::cmd_dialog_type(const Command& command) {
    const std::vector<std::string> positionals = command.positionals();
    if (positionals.empty()) {
        return Response::error("usage", "usage: dialog type <text> [--field id]");
    }
    DialogInfo dialog;
    Response guard = require_read_dialog(&dialog);
    if (!guard.ok) return guard;

    const DialogControl* field = nullptr;
    if (const std::optional<size_t> flag = find_flag(command.args, "--field", 1, false)) {
        const std::string& id_word = command.args[*flag + 1];
        const long id = c_atol(id_word);
        for (const DialogControl& control : dialog.controls) {
            // An id chosen by the client is matched by kind alone; visible and enabled are tested
            // only in the default search below.
            if (control.id == id && (control.kind == "edit" || control.kind == "combo")) {
                field = &control;
                break;
            }
        }
        if (!field) {
            return Response::error("not_found",
                                   "dialog type: no edit/combo field with id " + id_word);
        }
    } else {
        // Two passes, so that an edit field wins over a combo box even when the combo comes
        // earlier in the dialog.
        for (const char* kind : {"edit", "combo"}) {
            for (const DialogControl& control : dialog.controls) {
                if (control.kind == kind && control.visible && control.enabled) {
                    field = &control;
                    break;
                }
            }
            if (field) break;
        }
        if (!field) {
            return Response::error("not_found", "dialog type: the dialog has no editable field");
        }
    }
    // field points into dialog.controls, so dialog must stay alive and unchanged until the reply
    // is built.
    if (!probe_->set_text(*field, positionals[0])) {
        return Response::error("error", "dialog type: could not set the text");
    }
    JsonValue result = JsonValue::object();
    result.set("typed", positionals[0]);
    result.set("id", field->id);
    return Response::success(std::move(result));
}

// Chooses the area, renders the whole dialog, cuts the area out, writes the PNG, then hashes and
// records the pixels. Errors up to the write leave no recorded render.
Response AgentCore::cmd_dialog_capture(const Command& command) {
    const char* usage = "usage: dialog capture <file.png> [--control id] [--rect x y w h]";
    const std::vector<std::string> positionals = command.positionals();
    if (positionals.empty()) return Response::error("usage", usage);
    DialogInfo dialog;
    Response guard = require_read_dialog(&dialog);
    if (!guard.ok) return guard;

    // The part of the dialog wanted, in its own coordinates; none for all of it.
    const std::vector<std::string>& words = command.args;
    std::optional<std::array<int64_t, 4>> wanted;
    if (const std::optional<size_t> flag = find_flag(words, "--control", 1, false)) {
        const std::string& id_word = words[*flag + 1];
        const long id = c_atol(id_word);
        for (const DialogControl& control : dialog.controls) {
            // Controls without area are passed over, since there would be nothing to cut out. The
            // client then gets the same not_found as for an unknown id.
            if (control.id == id && control.rect.w > 0 && control.rect.h > 0) {
                wanted = {control.rect.x, control.rect.y, control.rect.w, control.rect.h};
                break;
            }
        }
        if (!wanted) {
            return Response::error("not_found", "dialog capture: no control with id " + id_word);
        }
    } else if (command.has("--rect")) {
        // Takes the last --rect that has four words after it. If the flag is present but none is
        // complete, the result is empty and the usage error below follows.
        const std::optional<size_t> flag = find_flag(words, "--rect", 4, true);
        std::array<int64_t, 4> values = {0, 0, 0, 0};
        if (flag) {
            for (size_t i = 0; i < 4; ++i) values[i] = c_atoi64(words[*flag + 1 + i]);
        }
        // Width and height must be at least 1. The position is not limited here, because
        // clip_capture_rect later fits the rectangle to the picture.
        if (!flag || values[2] < 1 || values[3] < 1) {
            return Response::error("usage", "dialog capture: --rect wants x y w h");
        }
        wanted = values;
    }

    std::vector<uint8_t> pixels;
    int32_t width = 0;
    int32_t height = 0;
    std::optional<DialogRect> cut;
    // The buffer must hold exactly four bytes a pixel, 240000 for 300 by 200, because cropping,
    // encoding and hashing all rely on it. The factors are widened before multiplying. If a
    // condition fails, cut stays empty and the error below is returned.
    if (probe_->capture(dialog, &pixels, &width, &height) && width > 0 && height > 0 &&
        pixels.size() == static_cast<size_t>(width) * static_cast<size_t>(height) * 4) {
        cut = wanted ? clip_capture_rect(width, height, (*wanted)[0], (*wanted)[1], (*wanted)[2],
                                         (*wanted)[3])
                     : DialogRect{0, 0, width, height};
    }
    if (!cut) return Response::error("state", "dialog capture: the dialog could not be rendered");
    if (cut->w != width || cut->h != height) {
        // crop_rgba needs the old width to step from row to row, so width and height may change
        // only after the call.
        pixels = crop_rgba(pixels, width, *cut);
        width = cut->w;
        height = cut->h;
    }

    const std::string& file = positionals[0];
    const std::filesystem::path path = resolve_out_path(file);
    if (path.empty()) return Response::error("usage", usage);
    // Returns the name of the encoder that wrote the file; an empty name means that writing
    // failed.
    const std::string encoder = write_png_with_fallback(path, pixels.data(), width, height);
    if (encoder.empty()) {
        return Response::error("io", "dialog capture: could not write " + path.string());
    }
    Md5Context context;
    // Hashes the cropped pixels rather than the PNG file, so the hash does not depend on which
    // encoder wrote it or how it compressed the data.
    md5_update(context, pixels.data(), pixels.size());
    Md5Digest digest;
    md5_final(context, digest);
    const std::string hash = md5_hex(digest);
    // Recorded under the word the client typed, not the resolved path, so later checks can name
    // the file in the same way.
    note_rendered(file, hash, pixels.data(), width, height);

    JsonValue result = JsonValue::object();
    result.set("png", path.string());
    result.set("hash", hash);
    result.set("width", width);
    result.set("height", height);
    result.set("encoder", encoder);
    return Response::success(std::move(result));
}

Response AgentCore::cmd_dialog_key(const Command& command) {
    if (command.args.empty()) return Response::error("usage", "usage: dialog key enter|escape|tab");
    DialogInfo dialog;
    Response guard = require_read_dialog(&dialog);
    if (!guard.ok) return guard;
    const std::string& word = command.args[0];
    const std::optional<DialogKey> key = dialog_key_from_word(word);
    // An unknown word and a key that could not be posted give the same error. The word is tested
    // first, so the key is dereferenced only when it exists.
    if (!key || !probe_->post_key(dialog, *key)) {
        return Response::error("usage", "dialog key: enter, escape or tab");
    }
    return Response::success(object_with("key", word));
}

// Polls until a dialog is shown, or until none has been shown for the whole settle time. Success
// on shown also marks the dialog as read; success on gone leaves last_dialog untouched.
Response AgentCore::cmd_wait_dialog(const Command& command, bool want_shown) {
    const int32_t timeout = command.timeout_ms();
    int64_t settle = 200;
    if (const std::optional<size_t> flag = find_flag(command.args, "--settle", 1, false)) {
        // A negative settle time becomes 0, which ends the wait at the first poll that finds no
        // dialog.
        settle = std::max<int64_t>(c_atoi64(command.args[*flag + 1]), 0);
    }
    const WaitClock clock;
    // When the current stretch without a dialog began; empty while one is shown.
    std::optional<int64_t> gone_since;
    DialogInfo dialog;
    for (;;) {
        if (stopping) return stopped_response("wait dialog");
        // Cleared on each round so that nothing from a dialog seen earlier mixes with the next
        // description.
        dialog = DialogInfo();
        // Without a probe no dialog is ever found: waiting for gone succeeds after the settle
        // time, and waiting for shown times out.
        const bool found = probe_ && probe_->find_modal_dialog(&dialog);
        if (found == want_shown) {
            if (want_shown) {
                probe_->enrich(dialog);
                break;
            }
            if (settle == 0) break;
            const int64_t now = clock.elapsed_ms();
            if (!gone_since) gone_since = now;
            // If the dialog is first missing at 120 ms and settle is 200, the wait ends at the
            // first poll at or after 320 ms. This keeps a short gap between two dialogs from
            // passing as gone.
            if (now - *gone_since >= settle) break;
        } else {
            // A dialog that shows up again restarts the settle time.
            gone_since.reset();
        }
        const int64_t elapsed = clock.elapsed_ms();
        // The settle time counts against the timeout, so the timeout must be longer than settle
        // for gone to succeed.
        if (elapsed >= timeout) {
            return Response::error(
                "timeout", std::string("wait dialog: ") +
                               (want_shown ? "no dialog appeared" : "the dialog is still shown") +
                               " after " + std::to_string(timeout) + " ms");
        }
        pump_and_sleep(host, elapsed, 10);
    }
    const int64_t waited = clock.elapsed_ms();
    if (!want_shown) {
        JsonValue result = JsonValue::object();
        result.set("present", false);
        result.set("waited_ms", waited);
        return Response::success(std::move(result));
    }
    dialog.present = true;
    // Counts as a reading, because the reply holds the full description: dialog click can follow
    // without a dialog command in between.
    last_dialog = dialog.window;
    JsonValue result = dialog_to_json(dialog);
    result.set("waited_ms", waited);
    return Response::success(std::move(result));
}

}  // namespace agentdrive
