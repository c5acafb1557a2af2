#pragma once

// What fontconfig knows: the families that count as installed, and the font file that a face
// name, weight and slant open. Only text/ includes this.

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace tarnwick::text {

// Face names are compared by their first 31 UTF-16 units, as a font request carries them.
inline constexpr size_t face_name_units = 31;

// Every family name of every outline font fontconfig lists (a font may carry several), in the
// order it lists them; nothing when fontconfig cannot list at all.
std::optional<std::vector<std::u16string>> listed_outline_families();

// The first of `families` whose first 31 UTF-16 units equal those of `face`, ignoring case but
// not blanks; nothing when none does.
std::optional<std::u16string> find_listed_family(std::u16string_view face,
                                                 std::span<const std::u16string> families);

// A font file fontconfig chose, with the weight and slant it has.
struct MatchedFont {
    std::string file;
    int index = 0;
    int weight = 0;  // FC_WEIGHT scale
    int slant = 0;   // FC_SLANT scale
};

// The font file for a face name: the listed family it names (by the 31-unit rule) or, when it
// names none, the face itself, matched by fontconfig with the weight and slant asked for. The
// fallback face "Segoe UI" is matched with "sans-serif" behind it. Nothing when fontconfig
// has no outline font at all.
std::optional<MatchedFont> match_font(std::u16string_view face, bool bold, bool italic);

// The matched font's weight lies below bold, so bold must be synthesised.
bool needs_synthetic_bold(const MatchedFont& font);
// The matched font is upright, so italic must be synthesised.
bool needs_synthetic_italic(const MatchedFont& font);

}  // namespace tarnwick::text
