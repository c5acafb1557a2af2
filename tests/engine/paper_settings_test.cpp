/*
 * Feeds the paper and colour sanitisers values that are out of range or not finite and checks what
 * comes back, then checks that equality of settings is exact. Two rules run through the expected
 * values: a finite number outside its range moves to the nearest limit, while NaN or an infinity
 * is replaced by a fixed value. The tests share only the two constants below and can run in any
 * order.
 */
#include "engine/paper_settings.h"

#include <gtest/gtest.h>

#include <limits>

namespace tarnwick {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

TEST(PaperSettingsTest, DefaultsAreAlreadySanitised) {
    const PaperSettings paper;
    // A NaN in any default would make this fail, since NaN is unequal to itself.
    EXPECT_EQ(sanitize_paper_settings(paper), paper);
    EXPECT_EQ(paper.color, (std::array<double, 3>{1, 1, 1}));
    EXPECT_TRUE(paper.image_wrap);
    EXPECT_TRUE(paper.image_world_anchored);
    EXPECT_FALSE(paper.use_image);
}

TEST(PaperSettingsTest, SanitiserReplacesAndClampsFieldByField) {
    PaperSettings in;
    // NaN becomes 1, the default, while 2 and -1 are clamped to 1 and 0.
    in.color = {kNaN, 2, -1};
    in.texture_type = 4;
    in.texture_scale = 0;
    in.texture_strength = kInf;
    in.use_image = true;
    in.image_wrap = false;
    in.image_world_anchored = false;
    in.image_scale = -5;
    // Offsets have no upper limit at this size: 1e300 passes through unchanged, and only the NaN
    // below turns into 0.
    in.image_offset_x = 1e300;
    in.image_offset_y = kNaN;
    const PaperSettings out = sanitize_paper_settings(in);
    EXPECT_EQ(out.color, (std::array<double, 3>{1, 1, 0}));
    EXPECT_EQ(out.texture_type, 0);
    EXPECT_EQ(out.texture_scale, 1e-6);
    EXPECT_EQ(out.texture_strength, 0);
    EXPECT_TRUE(out.use_image);
    EXPECT_FALSE(out.image_wrap);
    EXPECT_FALSE(out.image_world_anchored);
    EXPECT_EQ(out.image_scale, 1e-6);
    EXPECT_EQ(out.image_offset_x, 1e300);
    EXPECT_EQ(out.image_offset_y, 0);

    struct Case {
        int32_t texture_type;
        double texture_scale;
        double texture_strength;
        double image_scale;
        int32_t want_type;
        double want_scale;
        double want_strength;
        double want_image_scale;
    };
    const Case cases[] = {
        {-1, -5, 1.5, kInf, 0, 1e-6, 1, 1},
        {3, kInf, 0.25, 3, 3, 1, 0.25, 3},
        {1, 2e-7, -kInf, kNaN, 1, 1e-6, 0, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.texture_type);
        PaperSettings p;
        p.texture_type = c.texture_type;
        p.texture_scale = c.texture_scale;
        p.texture_strength = c.texture_strength;
        p.image_scale = c.image_scale;
        const PaperSettings s = sanitize_paper_settings(p);
        EXPECT_EQ(s.texture_type, c.want_type);
        EXPECT_EQ(s.texture_scale, c.want_scale);
        EXPECT_EQ(s.texture_strength, c.want_strength);
        EXPECT_EQ(s.image_scale, c.want_image_scale);
    }
}

TEST(PaperSettingsTest, EqualityComparesEveryFieldExactly) {
    PaperSettings a;
    PaperSettings b;
    EXPECT_EQ(a, b);
    // So small a difference would vanish under any tolerance.
    b.image_offset_y = 1e-300;
    EXPECT_NE(a, b);
    b = a;
    b.image_world_anchored = false;
    EXPECT_NE(a, b);
    a.color[1] = kNaN;
    EXPECT_NE(a, a);
}

TEST(PaperSettingsTest, StoredColorIsClampedAndKeepsItsFlag) {
    // NaN turns into 0 here, unlike the paper colour, where it turns into 1.
    const StoredColor out = sanitize_color(StoredColor{kNaN, 0.5, 7, true});
    EXPECT_EQ(out.r, 0);
    EXPECT_EQ(out.g, 0.5);
    EXPECT_EQ(out.b, 1);
    EXPECT_TRUE(out.is_set);
    // Positive infinity gives 0, not the upper limit 1.
    const StoredColor negative = sanitize_color(StoredColor{-kInf, -0.5, kInf, false});
    EXPECT_EQ(negative.r, 0);
    EXPECT_EQ(negative.g, 0);
    EXPECT_EQ(negative.b, 0);
    EXPECT_FALSE(negative.is_set);
}

}  // namespace
}  // namespace tarnwick
