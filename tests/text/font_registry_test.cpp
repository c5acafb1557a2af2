/*
 * Follows a font family name to a font file: interning it as an id, resolving it to an installed
 * face or the fallback, and matching face, weight and slant to a file. The registry and the
 * resolution cache are shared by the whole process, so ids depend on what ran earlier, and the
 * test of the first ids runs in a child process. Expected faces assume a font configuration that
 * lists only the three core DejaVu families.
 */
#include "text/font_registry.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "text/font_catalog.h"

namespace tarnwick::text {
namespace {

TEST(FontRegistry, InternsByExactBytesAndNamesUnknownIdsEmpty) {
    auto& registry = FontRegistry::instance();
    const int32_t segoe = registry.intern("Segoe UI");
    EXPECT_EQ(registry.intern("Segoe UI"), segoe);
    const int32_t lower = registry.intern("segoe ui");
    EXPECT_NE(lower, segoe);
    EXPECT_EQ(registry.name_of(static_cast<uint32_t>(segoe)), "Segoe UI");
    EXPECT_EQ(registry.name_of(static_cast<uint32_t>(lower)), "segoe ui");

    // The empty name is a real entry with an id above 0. name_of answers "" for it and for unknown
    // ids alike, so only the id tells the two apart.
    const int32_t empty = registry.intern("");
    EXPECT_GT(empty, 0);
    EXPECT_EQ(registry.name_of(static_cast<uint32_t>(empty)), "");
    EXPECT_EQ(registry.intern(""), empty);

    EXPECT_EQ(registry.name_of(0), "");
    EXPECT_EQ(registry.name_of(999999), "");
    EXPECT_EQ(registry.name_of(static_cast<uint32_t>(-1)), "");

    // A reference stays valid while many more names are added.
    const std::string& kept = registry.name_of(static_cast<uint32_t>(segoe));
    for (int i = 0; i < 2000; ++i) registry.intern("registry growth " + std::to_string(i));
    EXPECT_EQ(kept, "Segoe UI");
    EXPECT_EQ(&kept, &registry.name_of(static_cast<uint32_t>(segoe)));
}

TEST(FontRegistry, DefaultFamilyIsZaroVozire) {
    const uint32_t id = default_font_family_id();
    EXPECT_EQ(default_font_family_id(), id);
    EXPECT_EQ(static_cast<uint32_t>(FontRegistry::instance().intern("ZaroVozire")), id);
    EXPECT_EQ(FontRegistry::instance().name_of(id), "ZaroVozire");
}

TEST(FontRegistry, ThreadsInterningTheSameNamesAgreeOnTheirIds) {
    constexpr int threads = 4;
    constexpr int names = 200;
    // Sized in full before the threads start; each worker writes only its own row, so the results
    // need no lock.
    std::vector<std::vector<int32_t>> seen(threads, std::vector<int32_t>(names));
    std::vector<std::thread> workers;
    for (int t = 0; t < threads; ++t) {
        workers.emplace_back([t, &seen] {
            auto& registry = FontRegistry::instance();
            // Each thread walks the names in its own order.
            for (int k = 0; k < names; ++k) {
                // Odd threads walk downwards and the starts differ: thread 0 begins at name 0,
                // thread 1 at (199 + 50) % 200 = 49, thread 2 at 100. So the threads race to be
                // first with different names.
                const int i = ((t % 2 ? names - 1 - k : k) + t * 50) % names;
                seen[t][i] = registry.intern("concurrent family " + std::to_string(i));
                EXPECT_EQ(registry.name_of(static_cast<uint32_t>(seen[t][i])),
                          "concurrent family " + std::to_string(i));
            }
        });
    }
    for (auto& worker : workers) worker.join();
    for (int t = 1; t < threads; ++t) EXPECT_EQ(seen[t], seen[0]);
    std::vector<int32_t> ids = seen[0];
    std::sort(ids.begin(), ids.end());
    EXPECT_EQ(std::unique(ids.begin(), ids.end()), ids.end());  // one id per name
}

TEST(FontRegistry, IdsStartAtOneInAFreshProcess) {
    // Ids follow first use in the process, so look at them in a process of their own.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The threadsafe style starts the test program again for the child, so names interned by
    // earlier tests are not inherited. The calls run left to right: two new names take 1 and 2, a
    // repeat takes none, and the default family, first asked for here, takes 3.
    EXPECT_EXIT(
        {
            auto& registry = FontRegistry::instance();
            const bool dense = registry.intern("first") == 1 && registry.intern("second") == 2 &&
                               registry.intern("first") == 1 && default_font_family_id() == 3;
            std::exit(dense ? 0 : 1);
        },
        testing::ExitedWithCode(0), "");
}

TEST(FontResolution, ResolvesInstalledFamiliesAndReportsEachMissingOneOnce) {
    const std::string substituted_line =
        "\" is not installed; using \"Segoe UI\" for the whole font\n";
    struct Case {
        const char* name;
        std::u16string face;
        bool reported;
    };
    // The two malformed names hold a lead byte C3 without a continuation byte and the overlong
    // form C0 AF; both fall back like an unknown family. The empty name, the default family and
    // the fallback's own name give Segoe UI without a report.
    const std::vector<Case> cases = {
        {"DejaVu Sans", u"DejaVu Sans", false},   {"DejaVu Sans Mono", u"DejaVu Sans Mono", false},
        {"dejavu SERIF", u"dejavu SERIF", false},  // case is ignored, the name kept
        {"DejaVuSans", u"Segoe UI", true},         // blanks are not ignored
        {"No Such Family 22", u"Segoe UI", true}, {"Bad \xC3\x28 UTF-8", u"Segoe UI", true},
        {"Overlong \xC0\xAF", u"Segoe UI", true}, {"", u"Segoe UI", false},
        {"ZaroVozire", u"Segoe UI", false},       {"Segoe UI", u"Segoe UI", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Round 0 must be the first time the process resolves the missing names, since they are
        // reported once; round 1 must give the same face in silence.
        for (int round = 0; round < 2; ++round) {
            testing::internal::CaptureStderr();
            const std::u16string face = resolve_font_family(c.name);
            const std::string written = testing::internal::GetCapturedStderr();
            EXPECT_EQ(face, c.face);
            if (c.reported && round == 0) {
                EXPECT_EQ(written, std::string("font substituted: \"") + c.name + substituted_line);
            } else {
                EXPECT_EQ(written, "") << "round " << round;
            }
        }
        EXPECT_EQ(font_resolution_cache().at(c.name), c.face);
    }
}

TEST(FontResolution, ComparesTheFirst31UnitsOfEachListedFamily) {
    // No DejaVu family name is long enough, so the rule is shown on a list of our own.
    const std::u16string long_family = u"Abcdefghij Klmnopqrst Uvwxyz 01234";  // 34 units
    ASSERT_EQ(long_family.size(), 34u);
    const std::vector<std::u16string> families = {u"DejaVu Sans", long_family + u"5", u"Short"};
    struct Case {
        const char* label;
        std::u16string face;
        std::u16string found;  // empty: none
    };
    // The first 31 units of the long family end in "Uvwxyz 01", so a change at index 30 is a
    // mismatch while text from index 31 on is ignored. Shorter names must agree in full: "DejaVu"
    // has 6 units and "DejaVu Sans" 11, so the prefix does not match.
    const std::vector<Case> cases = {
        {"exact", u"DejaVu Sans", u"DejaVu Sans"},
        {"case", u"DEJAVU sans", u"DejaVu Sans"},
        {"blanks count", u"DejaVuSans", u""},
        {"shorter is no prefix match", u"DejaVu", u""},
        {"longer than the family", u"DejaVu Sans Mono", u""},
        {"long, same first 31", long_family.substr(0, 31) + u"-anything-after", long_family + u"5"},
        {"long, exactly 31", long_family.substr(0, 31), long_family + u"5"},
        {"long, differs at unit 31", long_family.substr(0, 30) + u"#" + long_family.substr(31),
         u""},
        {"long, case differs", u"ABCDEFGHIJ KLMNOPQRST UVWXYZ 01234 and more", long_family + u"5"},
        {"cyrillic and greek fold", u"ЖΣ", u""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        const auto found = find_listed_family(c.face, families);
        if (c.found.empty()) {
            EXPECT_FALSE(found.has_value());
        } else {
            ASSERT_TRUE(found.has_value());
            EXPECT_EQ(*found, c.found);
        }
    }
    const std::vector<std::u16string> scripts = {u"жσ"};
    EXPECT_TRUE(find_listed_family(u"ЖΣ", scripts).has_value());
}

TEST(FontCatalog, PrivateConfigurationListsOnlyTheCoreDejaVuFamilies) {
    const auto families = listed_outline_families();
    ASSERT_TRUE(families.has_value());
    // Order and repeats in the list do not matter here, so both are removed before comparing;
    // std::unique needs the sort.
    std::vector<std::u16string> sorted = *families;
    std::sort(sorted.begin(), sorted.end());
    sorted.erase(std::unique(sorted.begin(), sorted.end()), sorted.end());
    EXPECT_EQ(sorted,
              (std::vector<std::u16string>{u"DejaVu Sans", u"DejaVu Sans Mono", u"DejaVu Serif"}));
}

TEST(FontCatalog, MatchesFacesWeightsAndSlants) {
    struct Case {
        const char* label;
        std::u16string face;
        bool bold;
        bool italic;
        const char* file;
        bool synthetic_bold;
        bool synthetic_italic;
    };
    // Segoe UI is not installed and takes DejaVu Sans. Bold has files of its own, but italic keeps
    // the upright file, or the bold one for bold italic, and asks for a synthetic slant.
    const std::vector<Case> cases = {
        {"fallback", u"Segoe UI", false, false, "DejaVuSans.ttf", false, false},
        {"fallback bold", u"Segoe UI", true, false, "DejaVuSans-Bold.ttf", false, false},
        {"fallback italic", u"Segoe UI", false, true, "DejaVuSans.ttf", false, true},
        {"case-folded family", u"dejavu serif", false, false, "DejaVuSerif.ttf", false, false},
        {"mono bold italic", u"DejaVu Sans Mono", true, true, "DejaVuSansMono-Bold.ttf", false,
         true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        const auto font = match_font(c.face, c.bold, c.italic);
        ASSERT_TRUE(font.has_value());
        EXPECT_EQ(std::filesystem::path(font->file).filename().string(), c.file);
        // Synthesis is asked about only for a style the case wants, so a regular case expects
        // false whatever the face would answer.
        EXPECT_EQ(c.bold && needs_synthetic_bold(*font), c.synthetic_bold);
        EXPECT_EQ(c.italic && needs_synthetic_italic(*font), c.synthetic_italic);
    }
}

}  // namespace
}  // namespace tarnwick::text
