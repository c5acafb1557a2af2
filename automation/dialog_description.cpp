/*
 * Turns a dialog description into JSON and does the label, rectangle and pixel work around it.
 * dialog_to_json drives the output: each control goes through control_to_json, which calls
 * strip_ampersands and rect_to_json, and the entries are then sorted into lists.
 * merge_accessible_names edits a DialogInfo in place, so it has to run before dialog_to_json for
 * its names to show. clip_capture_rect produces the kind of rectangle that crop_rgba requires, one
 * lying inside the picture. Nothing here keeps state between calls.
 */
#include "automation/dialog_description.h"

#include <algorithm>
#include <cctype>
#include <cstring>

namespace agentdrive {

namespace {

JsonValue control_to_json(const DialogControl& control) {
    JsonValue object = JsonValue::object();
    object.set("id", control.id);
    object.set("kind", control.kind);
    object.set("class", control.class_name);
    object.set("text", strip_ampersands(control.text));
    object.set("enabled", control.enabled);
    object.set("visible", control.visible);
    object.set("rect", rect_to_json(control.rect));
    // A negative value means there is no check state to report, so the member is left out; 0 is
    // still written.
    if (control.checked >= 0) object.set("checked", control.checked);
    if (!control.value.empty()) object.set("value", control.value);
    return object;
}

JsonValue strings_to_json(const std::vector<std::string>& strings) {
    JsonValue array = JsonValue::array();
    for (const std::string& text : strings) array.push_back(text);
    return array;
}

bool contains(const std::vector<std::string>& list, const std::string& text) {
    return std::find(list.begin(), list.end(), text) != list.end();
}

}  // namespace

JsonValue rect_to_json(const DialogRect& rect) {
    JsonValue object = JsonValue::object();
    object.set("x", rect.x);
    object.set("y", rect.y);
    object.set("w", rect.w);
    object.set("h", rect.h);
    return object;
}

JsonValue dialog_to_json(const DialogInfo& dialog) {
    JsonValue object = JsonValue::object();
    object.set("present", dialog.present);
    if (!dialog.present) return object;
    object.set("handle", static_cast<unsigned long long>(dialog.window));
    object.set("title", dialog.title);
    object.set("class", dialog.class_name);
    object.set("texts", strings_to_json(dialog.texts));
    object.set("width", dialog.width);
    object.set("height", dialog.height);
    object.set("screen_rect", rect_to_json(dialog.screen_rect));

    JsonValue buttons = JsonValue::array();
    JsonValue fields = JsonValue::array();
    JsonValue controls = JsonValue::array();
    for (const DialogControl& control : dialog.controls) {
        JsonValue entry = control_to_json(control);
        // A disabled button or field is listed under "controls" alone. The entry is copied into
        // the narrower lists first and moved last, since a move before these copies would leave
        // them an emptied value.
        if (control.enabled && control.kind == "button") buttons.push_back(entry);
        if (control.enabled && (control.kind == "edit" || control.kind == "combo")) {
            fields.push_back(entry);
        }
        controls.push_back(std::move(entry));
    }
    object.set("buttons", std::move(buttons));
    if (!dialog.uia_buttons.empty()) object.set("uia_buttons", strings_to_json(dialog.uia_buttons));
    object.set("fields", std::move(fields));
    object.set("controls", std::move(controls));
    return object;
}

std::string strip_ampersands(std::string_view text) {
    std::string result;
    result.reserve(text.size());
    for (const char c : text) {
        if (c != '&') result += c;
    }
    return result;
}

// Inner dots and leading blanks stay: "E&xit. .." gives "exit", "v1.2 ..." gives "v1.2". A label
// made up of dots and blanks gives an empty string.
std::string normalize_label(std::string_view text) {
    std::string result = strip_ampersands(text);
    // Byte by byte, as the C library's tolower in the "C" locale: UTF-8
    // bytes above 0x7F stay as they are.
    for (char& c : result) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    while (!result.empty() && (result.back() == '.' || result.back() == ' ')) result.pop_back();
    return result;
}

std::optional<DialogKey> dialog_key_from_word(std::string_view word) {
    if (word == "enter" || word == "return") return DialogKey::enter;
    if (word == "escape" || word == "esc") return DialogKey::escape;
    if (word == "tab") return DialogKey::tab;
    return std::nullopt;
}

std::optional<DialogRect> clip_capture_rect(int32_t width, int32_t height, int64_t x, int64_t y,
                                            int64_t w, int64_t h) {
    // For a width of 100, x = 90 and w = 30 give a cut width of 10. With x = -10 and w = 30 the
    // start becomes 0 and the width stays 30: it is not shortened by the part left of the picture.
    const int64_t x0 = std::max<int64_t>(x, 0);
    const int64_t y0 = std::max<int64_t>(y, 0);
    // x0 and y0 are at most INT64_MAX and the picture's sizes are 32-bit, so
    // the differences cannot overflow.
    const int64_t cut_w = std::min<int64_t>(w, static_cast<int64_t>(width) - x0);
    const int64_t cut_h = std::min<int64_t>(h, static_cast<int64_t>(height) - y0);
    // Catches a start at or past the far edge as well as a zero or negative size. Past this test
    // x0 < width and y0 < height, so the casts to 32 bits lose nothing.
    if (cut_w < 1 || cut_h < 1) return std::nullopt;
    return DialogRect{static_cast<int32_t>(x0), static_cast<int32_t>(y0),
                      static_cast<int32_t>(cut_w), static_cast<int32_t>(cut_h)};
}

std::vector<uint8_t> crop_rgba(const std::vector<uint8_t>& rgba, int32_t width,
                               const DialogRect& crop) {
    const size_t row_bytes = static_cast<size_t>(crop.w) * 4;
    std::vector<uint8_t> out(row_bytes * static_cast<size_t>(crop.h));
    for (int32_t row = 0; row < crop.h; ++row) {
        // Byte offset of the row's first pixel: with width 10 and a crop at x = 2, y = 3, row 0
        // starts at (3 * 10 + 2) * 4 = 128. The crop is not checked against the picture here, so
        // the caller must pass one that fits.
        const size_t from = (static_cast<size_t>(crop.y + row) * static_cast<size_t>(width) +
                             static_cast<size_t>(crop.x)) *
                            4;
        std::memcpy(out.data() + static_cast<size_t>(row) * row_bytes, rgba.data() + from,
                    row_bytes);
    }
    return out;
}

bool accessibility_scan_disabled(const char* value) {
    if (!value || !*value) return false;
    // The switch is read into a buffer of 8 units with its terminator; a
    // longer value does not fit and counts as one that does not start with 0.
    if (std::strlen(value) >= 8) return true;
    // "0" and "0x" leave the scan on; "1" and also "false" turn it off.
    return value[0] != '0';
}

bool merge_accessible_names(DialogInfo& dialog, const std::vector<std::string>& texts,
                            const std::vector<std::string>& buttons) {
    for (const std::string& text : texts) {
        if (!contains(dialog.texts, text)) dialog.texts.push_back(text);
    }
    for (const std::string& name : buttons) {
        // Disabled and hidden button controls count as shown too. The match is exact, so a control
        // "&OK" covers the name "OK" but not "ok".
        const bool shown = std::any_of(
            dialog.controls.begin(), dialog.controls.end(), [&](const DialogControl& control) {
                return control.kind == "button" && strip_ampersands(control.text) == name;
            });
        if (!shown && !contains(dialog.uia_buttons, name)) dialog.uia_buttons.push_back(name);
    }
    return !texts.empty() || !buttons.empty();
}

}  // namespace agentdrive
