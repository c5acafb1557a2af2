#pragma once

// What the dialog commands and every dialog probe share whatever the window
// system: the JSON form of a description, label matching, key words, the
// capture crop, and the merge of names read by the accessibility scan.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "automation/json_value.h"
#include "automation/modal_probe.h"

namespace agentdrive {

// {"x", "y", "w", "h"}.
JsonValue rect_to_json(const DialogRect& rect);

// {"present": false} without a dialog; else present, handle, title, class,
// texts, width, height, screen_rect, buttons (enabled buttons), uia_buttons
// (only when not empty), fields (enabled edits and combos), controls. Control
// texts lose their "&".
JsonValue dialog_to_json(const DialogInfo& dialog);

// The text without any "&".
std::string strip_ampersands(std::string_view text);

// The text without "&", lower-cased byte by byte, then with trailing "." and
// blanks removed: "&Save..." and "save" both give "save".
std::string normalize_label(std::string_view text);

// "enter" or "return", "escape" or "esc", "tab" (exact, lower case).
std::optional<DialogKey> dialog_key_from_word(std::string_view word);

// The crop of a width x height picture asked for by x, y, w, h: the start
// is moved onto the picture, the size cut at its right and bottom edges.
// None when nothing of the picture is left. All arithmetic is 64-bit.
std::optional<DialogRect> clip_capture_rect(int32_t width, int32_t height, int64_t x, int64_t y,
                                            int64_t w, int64_t h);

// Copies the rectangle `crop` (inside the picture) out of R,G,B,A pixels.
std::vector<uint8_t> crop_rgba(const std::vector<uint8_t>& rgba, int32_t width,
                               const DialogRect& crop);

// Whether the environment value of AGENTDRIVE_NO_UIA (null when unset)
// turns the accessibility scan off: a non-empty value whose first character
// is not "0", or one of 8 bytes or more (too long to be read as a switch).
bool accessibility_scan_disabled(const char* value);

// Merges the names a scan found into a description: each text not held yet
// is appended to `texts`; each button name that no button control shows
// (its text without "&") and that `uia_buttons` does not hold yet is
// appended there. True when the scan delivered any name at all.
bool merge_accessible_names(DialogInfo& dialog, const std::vector<std::string>& texts,
                            const std::vector<std::string>& buttons);

}  // namespace agentdrive
