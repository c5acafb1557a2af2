/*
 * Asks fontconfig which outline families exist and which file best serves a face name, weight and
 * slant. Matching first looks the face up in a fresh family list, so that a name cut to 31 units
 * regains its full spelling, then builds a pattern and lets fontconfig choose. The weight and
 * slant of the chosen font are read back, because they may differ from the request; the two
 * synthesis tests work on them.
 */
#include "text/font_catalog.h"

#include <fontconfig/fontconfig.h>

#include <memory>

#include "text/font_registry.h"
#include "text/utf_conversion.h"

namespace tarnwick::text {

namespace {

struct PatternDeleter {
    void operator()(FcPattern* pattern) const { FcPatternDestroy(pattern); }
};
struct ObjectSetDeleter {
    void operator()(FcObjectSet* set) const { FcObjectSetDestroy(set); }
};
struct FontSetDeleter {
    void operator()(FcFontSet* set) const { FcFontSetDestroy(set); }
};
using PatternPointer = std::unique_ptr<FcPattern, PatternDeleter>;

// One-to-one lower-casing of the scripts family names are written in: ASCII, Latin-1,
// Greek and Cyrillic capitals.
char16_t fold_case(char16_t unit) {
    // The ranges step over 0xD7, the multiplication sign, and the unassigned 0x3A2. Capitals here
    // lie 0x20 below their small letters, as 0x41 does below 0x61.
    if ((unit >= u'A' && unit <= u'Z') || (unit >= 0xC0 && unit <= 0xDE && unit != 0xD7) ||
        (unit >= 0x391 && unit <= 0x3AB && unit != 0x3A2) || (unit >= 0x410 && unit <= 0x42F)) {
        return static_cast<char16_t>(unit + 0x20);
    }
    // This Cyrillic block lies 0x50 below its small letters: 0x401 becomes 0x451.
    if (unit >= 0x400 && unit <= 0x40F) return static_cast<char16_t>(unit + 0x50);
    return unit;
}

std::u16string_view face_prefix(std::u16string_view name) {
    return name.substr(0, std::min(name.size(), face_name_units));
}

bool same_face_prefix(std::u16string_view a, std::u16string_view b) {
    a = face_prefix(a);
    b = face_prefix(b);
    // Lengths are compared after the cut: a 20-unit name never equals a 25-unit one that begins
    // with it, while names of 35 and 40 units that share their first 31 are equal.
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        if (fold_case(a[i]) != fold_case(b[i])) return false;
    }
    return true;
}

// An integer property, which newer fontconfig may hold as a double (variable fonts).
int integer_value(FcPattern* pattern, const char* object, int fallback) {
    int value = 0;
    if (FcPatternGetInteger(pattern, object, 0, &value) == FcResultMatch) return value;
    double real = 0;
    // The bounds keep the cast to int defined; NaN fails both comparisons and ends in the
    // fallback.
    if (FcPatternGetDouble(pattern, object, 0, &real) == FcResultMatch && real > -1e6 &&
        real < 1e6) {
        return static_cast<int>(real);
    }
    return fallback;
}

}  // namespace

std::optional<std::vector<std::u16string>> listed_outline_families() {
    PatternPointer pattern(FcPatternCreate());
    // The variadic list of properties must end with a null pointer.
    std::unique_ptr<FcObjectSet, ObjectSetDeleter> objects(FcObjectSetBuild(FC_FAMILY, nullptr));
    if (!pattern || !objects) return std::nullopt;
    FcPatternAddBool(pattern.get(), FC_OUTLINE, FcTrue);
    std::unique_ptr<FcFontSet, FontSetDeleter> fonts(
        FcFontList(nullptr, pattern.get(), objects.get()));
    if (!fonts) return std::nullopt;
    std::vector<std::u16string> families;
    for (int i = 0; i < fonts->nfont; ++i) {
        FcChar8* family = nullptr;
        // One font may carry several family names, so n advances until fontconfig has no further
        // value. Each string belongs to the font set and is converted while the set is alive; a
        // name that does not convert is skipped.
        for (int n = 0; FcPatternGetString(fonts->fonts[i], FC_FAMILY, n, &family) == FcResultMatch;
             ++n) {
            if (auto utf16 = utf8_to_utf16(reinterpret_cast<const char*>(family))) {
                families.push_back(std::move(*utf16));
            }
        }
    }
    return families;
}

std::optional<std::u16string> find_listed_family(std::u16string_view face,
                                                 std::span<const std::u16string> families) {
    for (const auto& family : families) {
        // The first hit wins, so list order decides between families that share 31 units. The
        // result is the listed spelling at full length, not the requested one.
        if (same_face_prefix(face, family)) return family;
    }
    return std::nullopt;
}

std::optional<MatchedFont> match_font(std::u16string_view face, bool bold, bool italic) {
    PatternPointer pattern(FcPatternCreate());
    if (!pattern) return std::nullopt;
    // The cut name is only the starting value; it stays when there is no list or no family in it
    // matches.
    std::u16string family(face_prefix(face));
    if (const auto families = listed_outline_families()) {
        if (auto listed = find_listed_family(face, *families)) family = std::move(*listed);
    }
    const std::string family_utf8 = utf16_to_utf8(family).value_or("");
    FcPatternAddString(pattern.get(), FC_FAMILY,
                       reinterpret_cast<const FcChar8*>(family_utf8.c_str()));
    // This compares the face as requested, exactly and with case. The second family is appended,
    // so it ranks behind the first.
    if (face == fallback_face_name) {
        FcPatternAddString(pattern.get(), FC_FAMILY,
                           reinterpret_cast<const FcChar8*>("sans-serif"));
    }
    FcPatternAddInteger(pattern.get(), FC_WEIGHT, bold ? FC_WEIGHT_BOLD : FC_WEIGHT_REGULAR);
    FcPatternAddInteger(pattern.get(), FC_SLANT, italic ? FC_SLANT_ITALIC : FC_SLANT_ROMAN);
    FcPatternAddBool(pattern.get(), FC_OUTLINE, FcTrue);
    // The order matters: configuration rules first, then defaults for what is still unset, and
    // only then the match, which expects a pattern prepared by both.
    if (!FcConfigSubstitute(nullptr, pattern.get(), FcMatchPattern)) return std::nullopt;
    FcDefaultSubstitute(pattern.get());
    FcResult result = FcResultNoMatch;
    // Fontconfig returns the closest font it has, so a result does not prove that the family
    // exists.
    PatternPointer matched(FcFontMatch(nullptr, pattern.get(), &result));
    if (!matched) return std::nullopt;
    MatchedFont font;
    FcChar8* file = nullptr;
    if (FcPatternGetString(matched.get(), FC_FILE, 0, &file) != FcResultMatch || !file) {
        return std::nullopt;
    }
    // The string belongs to the matched pattern, so it is copied before that pattern is destroyed.
    font.file = reinterpret_cast<const char*>(file);
    if (FcPatternGetInteger(matched.get(), FC_INDEX, 0, &font.index) != FcResultMatch) {
        font.index = 0;
    }
    font.weight = integer_value(matched.get(), FC_WEIGHT, FC_WEIGHT_REGULAR);
    font.slant = integer_value(matched.get(), FC_SLANT, FC_SLANT_ROMAN);
    return font;
}

bool needs_synthetic_bold(const MatchedFont& font) {
    // A semi-bold match, 180 on this scale against 200 for bold, is still emboldened.
    return font.weight < FC_WEIGHT_BOLD;
}
bool needs_synthetic_italic(const MatchedFont& font) {
    // An oblique match already slants, so it is not sheared again.
    return font.slant == FC_SLANT_ROMAN;
}

}  // namespace tarnwick::text
