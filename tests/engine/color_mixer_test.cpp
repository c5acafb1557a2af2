/*
 * Checks the three colour mixers chosen by an integer mode and the models under two of them. A
 * pigment or spectral mix turns both colours into latent records, interpolates the records field
 * by field and turns the result back into RGB. The pigment record gets its concentrations from a
 * 16x16x16 table, a polynomial turns concentrations into a colour, and a residual carries what the
 * two miss. That table is loaded once per process and shared, so the thread test counts loads and
 * the allocation test converts a colour before it starts measuring.
 */
#include "engine/color_mixer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <cstring>
#include <limits>
#include <thread>
#include <vector>

#include "engine/color_mixer_internal.h"
#include "support/allocation_probe.h"

namespace tarnwick {
namespace {

using Rgb = std::array<double, 3>;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// Uses EXPECT rather than ASSERT, so a wrong colour reports each bad channel and the calling test
// goes on.
void expect_rgb_near(const Rgb& actual, const Rgb& expected, double tolerance) {
    for (int ch = 0; ch < 3; ++ch) {
        EXPECT_NEAR(actual[ch], expected[ch], tolerance) << "channel " << ch;
    }
}

// The concentrations the table holds for grid colour (ri, gi, bi), as 0..1 values.
std::array<double, 4> table_entry(int ri, int gi, int bi) {
    // The grid has 16 steps per axis, so dividing an index by 15 lands exactly on an entry and
    // nothing is blended in from its neighbours. The lookup answers on the byte scale 0..255,
    // hence the division by 255 below.
    const std::array<float, 3> bytes = pigment_table_lookup(ri / 15.0f, gi / 15.0f, bi / 15.0f);
    std::array<double, 4> c{bytes[0] / 255.0, bytes[1] / 255.0, bytes[2] / 255.0, 0.0};
    // Only three concentrations are stored; the fourth is whatever is left of 1. Black holds 124,
    // 67 and 63, which sum to 254, so its fourth is 1/255.
    c[3] = 1.0 - c[0] - c[1] - c[2];
    return c;
}

TEST(ColorMixerSelection, ModesOneAndTwoArePigmentEverythingElseRgb) {
    // The mixers are told apart by address, so get_color_mixer must return the same instance for a
    // mode on each call, not a fresh object.
    const IColorMixer& rgb = get_color_mixer(0);
    const IColorMixer& pigment = get_color_mixer(1);
    const IColorMixer& fast = get_color_mixer(2);
    EXPECT_NE(&rgb, &pigment);
    EXPECT_NE(&rgb, &fast);
    EXPECT_NE(&pigment, &fast);
    // The int32 limits are here because a mode used as an index without a range check would fail
    // on them.
    for (int32_t mode :
         {3, -1, 100, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max()}) {
        EXPECT_EQ(&get_color_mixer(mode), &rgb) << "mode " << mode;
    }

    // Each instance computes its own model.
    const Rgb a{0.8, 0.2, 0.1};
    const Rgb b{0.1, 0.3, 0.9};
    expect_rgb_near(rgb.mix(a, b, 0.5), {0.45, 0.25, 0.5}, 1e-15);

    // Repeats the pigment mix from its public steps: convert both ends, interpolate la in place
    // towards lb, convert back. The tolerance allows for this path starting from float literals
    // while mix takes doubles.
    PigmentLatent la, lb;
    rgb_to_pigment(0.8f, 0.2f, 0.1f, &la);
    rgb_to_pigment(0.1f, 0.3f, 0.9f, &lb);
    lerp_pigment_latent(&la, lb, 0.5);
    const std::array<float, 3> expected_pigment = pigment_latent_to_rgb(la);
    expect_rgb_near(pigment.mix(a, b, 0.5),
                    {expected_pigment[0], expected_pigment[1], expected_pigment[2]}, 1e-6);

    SpectralLatent sa = rgb_to_spectral(a);
    const SpectralLatent sb = rgb_to_spectral(b);
    // The comparison below is exact, so this interpolation has to round just as the mixer does:
    // keep the form a + (b - a) * t and cover each field, the residual r, g, b and the luminance
    // included.
    for (int k = 0; k < 8; ++k) sa.ks[k] += (sb.ks[k] - sa.ks[k]) * 0.5f;
    sa.r += (sb.r - sa.r) * 0.5f;
    sa.g += (sb.g - sa.g) * 0.5f;
    sa.b += (sb.b - sa.b) * 0.5f;
    sa.luminance += (sb.luminance - sa.luminance) * 0.5f;
    EXPECT_EQ(fast.mix(a, b, 0.5), spectral_latent_to_rgb(sa));
}

TEST(ColorMixer, MixForwardsToMixRgb) {
    const Rgb a{0.9, 0.6, 0.05};
    const Rgb b{0.05, 0.2, 0.7};
    for (int32_t mode : {0, 1, 2}) {
        const IColorMixer& mixer = get_color_mixer(mode);
        // Both ends and an inner fraction are tried, because a shortcut at 0 or 1 could differ
        // between the two entry points. The results must be bitwise equal in value, not just
        // close.
        for (double t : {0.0, 0.3, 1.0}) {
            EXPECT_EQ(mixer.mix(a, b, t), mixer.mix_rgb(a, b, t)) << "mode " << mode << " t " << t;
        }
    }
}

TEST(RgbColorMixer, InterpolatesPerChannelAndClamps) {
    struct Case {
        const char* name;
        Rgb a, b;
        double t;
        Rgb expected;
    };
    // NaN becomes 1 wherever it appears, as fraction or as channel. In the last row the form a +
    // (b - a) * t would turn -inf into NaN at t 0, and NaN would then give 1; the expected 0
    // demands that an infinite channel keeps its sign.
    const Case cases[] = {
        {"halfway red to blue", {1, 0, 0}, {0, 0, 1}, 0.5, {0.5, 0, 0.5}},
        {"t 0 gives a clamped", {1.5, -0.5, 0.25}, {0, 1, 0}, 0.0, {1, 0, 0.25}},
        {"t NaN counts as 1", {0.2, 0.2, 0.2}, {2, 0.75, -1}, kNaN, {1, 0.75, 0}},
        {"t below 0 counts as 0", {0.1, 0.2, 0.3}, {1, 1, 1}, -3.0, {0.1, 0.2, 0.3}},
        {"t above 1 counts as 1", {0.1, 0.2, 0.3}, {0.9, 0.8, 0.7}, 7.0, {0.9, 0.8, 0.7}},
        {"NaN channel becomes 1", {kNaN, 0, 0}, {kNaN, 0, 0}, 0.5, {1, 0, 0}},
        {"infinite channels", {kInf, -kInf, 0.5}, {0, 0, 0.5}, 0.0, {1, 0, 0.5}},
    };
    const IColorMixer& mixer = get_color_mixer(0);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        expect_rgb_near(mixer.mix_rgb(c.a, c.b, c.t), c.expected, 1e-15);
    }
}

TEST(ColorMixer, ResultsStayInUnitRangeForAnyInput) {
    const double values[] = {-1.0, 0.0, 0.4, 1.0, 2.0, kNaN, kInf, -kInf, 1e300, -1e300};
    const double fractions[] = {-1.0, 0.0, 0.5, 1.0, 2.0, kNaN, kInf};
    for (int32_t mode : {0, 1, 2}) {
        const IColorMixer& mixer = get_color_mixer(mode);
        for (double x : values) {
            for (double t : fractions) {
                // The third channel runs against x, so x = 2 also tests -1 and x = 1e300 tests a
                // huge negative value. A non-finite x leaves it at 1, which keeps the non-finite
                // input to one channel of each colour.
                const Rgb a{x, 0.5, 1.0 - (std::isfinite(x) ? x : 0.0)};
                const Rgb b{0.3, x, 0.9};
                const Rgb out = mixer.mix(a, b, t);
                for (int ch = 0; ch < 3; ++ch) {
                    // Written as two comparisons that must hold, because both are false for NaN.
                    // Testing for out < 0 or out > 1 instead would let a NaN result pass.
                    EXPECT_TRUE(out[ch] >= 0.0 && out[ch] <= 1.0)
                        << "mode " << mode << " x " << x << " t " << t << " channel " << ch
                        << " gives " << out[ch];
                }
            }
        }
    }
}

TEST(PigmentColorMixer, ClampsInputsBeforeTheTableLookup) {
    const IColorMixer& mixer = get_color_mixer(1);
    // 1.7 becomes 1, -0.4 becomes 0 and NaN becomes 1; in the second colour -2 becomes 0 and 3
    // becomes 1. Once clamped, both calls work on identical numbers, so the results must be
    // exactly equal.
    const Rgb out_of_range = mixer.mix({1.7, -0.4, kNaN}, {-2.0, 0.5, 3.0}, 0.35);
    const Rgb clamped = mixer.mix({1.0, 0.0, 1.0}, {0.0, 0.5, 1.0}, 0.35);
    EXPECT_EQ(out_of_range, clamped);
}

TEST(PigmentColorMixer, BlueAndYellowMixToGreen) {
    // The point of the pigment model: unlike RGB interpolation, which gives grey here.
    const Rgb out = get_color_mixer(1).mix({0, 0, 1}, {1, 1, 0}, 0.5);
    // Grey has three equal channels and would fail both checks. The margin of 0.1 asks for a
    // visible green, not a rounding difference.
    EXPECT_GT(out[1], out[0] + 0.1);
    EXPECT_GT(out[1], out[2] + 0.1);
}

TEST(PigmentModel, WhiteIsTheFourthPigmentWithASmallResidual) {
    PigmentLatent white;
    rgb_to_pigment(1.0f, 1.0f, 1.0f, &white);
    // The table entry for white is three zero bytes, so these zeros are exact and the whole weight
    // falls to c3.
    EXPECT_EQ(white.c0, 0.0f);
    EXPECT_EQ(white.c1, 0.0f);
    EXPECT_EQ(white.c2, 0.0f);
    EXPECT_EQ(white.c3, 1.0f);
    // The residual is the wanted colour minus what the polynomial gives for the concentrations.
    // Pure c3 gives 0.9951814 in red, so 0.0048186 is left over.
    EXPECT_NEAR(white.r, 1.0 - 0.9951814, 1e-6);
    EXPECT_NEAR(white.g, 1.0 - 0.9997815, 1e-6);
    EXPECT_NEAR(white.b, 1.0 - 0.997048, 1e-6);

    rgb_to_pigment(1.0f, 1.0f, 1.0f, nullptr);  // a missing record is ignored
}

TEST(PigmentModel, InputsOutsideTheUnitRangeAreClamped) {
    PigmentLatent out_of_range, clamped;
    rgb_to_pigment(2.0f, -1.0f, std::numeric_limits<float>::quiet_NaN(), &out_of_range);
    rgb_to_pigment(1.0f, 0.0f, 1.0f, &clamped);
    // memcmp compares bits, which is stricter than ==: it would even tell 0 from -0. It passes
    // only if clamping happens before anything is computed from the inputs.
    EXPECT_EQ(std::memcmp(&out_of_range, &clamped, sizeof(PigmentLatent)), 0);
}

TEST(PigmentModel, RoundTripReturnsTheColour) {
    // Whatever the table holds, the residual carries the difference.
    for (int bi = 0; bi <= 20; ++bi) {
        // Steps of 1/20 meet the table's steps of 1/15 only at multiples of 1/5, so most samples
        // fall between entries and exercise the interpolation too.
        for (int gi = 0; gi <= 20; ++gi) {
            for (int ri = 0; ri <= 20; ++ri) {
                const float r = ri / 20.0f, g = gi / 20.0f, b = bi / 20.0f;
                PigmentLatent latent;
                rgb_to_pigment(r, g, b, &latent);
                EXPECT_NEAR(latent.c0 + latent.c1 + latent.c2 + latent.c3, 1.0f, 1e-6f);
                const std::array<float, 3> back = pigment_latent_to_rgb(latent);
                // ASSERT ends the test at the first colour that fails; the loops visit 9261 of
                // them.
                ASSERT_NEAR(back[0], r, 1e-6f) << r << ", " << g << ", " << b;
                ASSERT_NEAR(back[1], g, 1e-6f) << r << ", " << g << ", " << b;
                ASSERT_NEAR(back[2], b, 1e-6f) << r << ", " << g << ", " << b;
            }
        }
    }
}

TEST(PigmentModel, LatentToRgbClamps) {
    // The fields are c0 to c3, then the residual r, g, b. Pure c3 gives nearly 1 in each channel,
    // so red reaches about 1.5 and is cut to 1, green about -1 and is raised to 0, and the NaN in
    // blue becomes 1.
    const PigmentLatent bright{0, 0, 0, 1, 0.5f, -2.0f, std::numeric_limits<float>::quiet_NaN()};
    EXPECT_EQ(pigment_latent_to_rgb(bright), (std::array<float, 3>{1.0f, 0.0f, 1.0f}));
}

TEST(PigmentModel, LerpClampsTheFraction) {
    // The four concentrations of a sum to 1, and so do those of b. Interpolation keeps that sum:
    // halfway they are 0.3 + 0.1 + 0.275 + 0.325 = 1.
    const PigmentLatent a{0.1f, 0.2f, 0.3f, 0.4f, 0.01f, -0.02f, 0.03f};
    const PigmentLatent b{0.5f, 0.0f, 0.25f, 0.25f, -0.1f, 0.2f, 0.0f};
    struct Case {
        const char* name;
        double t;
        PigmentLatent expected;
    };
    const Case cases[] = {
        {"t 2 gives b", 2.0, b},
        {"t 1 gives b", 1.0, b},
        {"t NaN counts as 1", kNaN, b},
        {"t -1 keeps a", -1.0, a},
        {"t 0 keeps a", 0.0, a},
        {"halfway", 0.5, {0.3f, 0.1f, 0.275f, 0.325f, -0.045f, 0.09f, 0.015f}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // lerp_pigment_latent writes its result into its first argument, so each case needs a
        // fresh copy of a.
        PigmentLatent mixed = a;
        lerp_pigment_latent(&mixed, b, c.t);
        const float got[7] = {mixed.c0, mixed.c1, mixed.c2, mixed.c3, mixed.r, mixed.g, mixed.b};
        const float want[7] = {c.expected.c0, c.expected.c1, c.expected.c2, c.expected.c3,
                               c.expected.r,  c.expected.g,  c.expected.b};
        for (int i = 0; i < 7; ++i) EXPECT_NEAR(got[i], want[i], 1e-7f) << "field " << i;
    }
    lerp_pigment_latent(nullptr, b, 0.5);  // a missing record is ignored
}

TEST(PigmentModel, PolynomialMatchesItsTermTable) {
    // The explicit term order of pigment_to_rgb against the powers listed with the coefficients.
    const std::array<float, 4> samples[] = {
        {1, 0, 0, 0},
        {0, 1, 0, 0},
        {0, 0, 1, 0},
        {0, 0, 0, 1},
        {0.25f, 0.25f, 0.25f, 0.25f},
        {0.1f, 0.6f, 0.2f, 0.1f},
        {0.7f, 0.05f, 0.15f, 0.1f},
    };
    for (const auto& c : samples) {
        std::array<double, 3> expected{0, 0, 0};
        for (const auto& term : pigment_detail::kPigmentTerms) {
            double value = 1.0;
            // pow(0, 0) is 1, so a pigment that is absent from both the sample and the term does
            // not cancel the term. For a pure sample just the terms built from that one pigment
            // remain.
            for (int k = 0; k < 4; ++k) value *= std::pow(double(c[k]), term.power[k]);
            for (int ch = 0; ch < 3; ++ch) expected[ch] += term.rgb[ch] * value;
        }
        const std::array<float, 3> got = pigment_to_rgb(c[0], c[1], c[2], c[3]);
        for (int ch = 0; ch < 3; ++ch) {
            EXPECT_NEAR(got[ch], expected[ch], 1e-5)
                << c[0] << " " << c[1] << " " << c[2] << " " << c[3] << " channel " << ch;
        }
    }
    // A pure pigment is its own cube coefficient.
    EXPECT_EQ(pigment_to_rgb(0, 0, 0, 1),
              (std::array<float, 3>{0.9951814f, 0.9997815f, 0.997048f}));
}

TEST(PigmentTable, HoldsTheTellingEntries) {
    for (const auto& entry : pigment_detail::kPinnedPigmentEntries) {
        const std::array<float, 3> got = pigment_table_lookup(
            entry.grid[0] / 15.0f, entry.grid[1] / 15.0f, entry.grid[2] / 15.0f);
        for (int k = 0; k < 3; ++k) {
            // At a grid point the interpolation has to hand back the stored byte unchanged, so the
            // comparison is exact.
            EXPECT_EQ(got[k], static_cast<float>(entry.bytes[k]))
                << "grid " << entry.grid[0] << " " << entry.grid[1] << " " << entry.grid[2];
        }
    }
    // The same entries spelled out, so that a change of the pinned list is noticed.
    EXPECT_EQ(pigment_table_lookup(0, 0, 0), (std::array<float, 3>{124, 67, 63}));
    // White stores nothing for the first three pigments, which leaves the full 255 to the fourth.
    EXPECT_EQ(pigment_table_lookup(1, 1, 1), (std::array<float, 3>{0, 0, 0}));
    EXPECT_EQ(pigment_table_lookup(1, 0, 0), (std::array<float, 3>{0, 62, 191}));
    EXPECT_EQ(pigment_table_lookup(0, 1, 0), (std::array<float, 3>{83, 141, 0}));
    EXPECT_EQ(pigment_table_lookup(0, 0, 1), (std::array<float, 3>{176, 0, 15}));
    // 1 + 211 leaves 43 of 255 for the fourth pigment.
    EXPECT_EQ(pigment_table_lookup(1, 1, 0), (std::array<float, 3>{1, 211, 0}));
}

TEST(PigmentTable, LookupInterpolatesBetweenEntriesAndClamps) {
    // Halfway between black and the next red step is the mean of the two entries.
    const std::array<double, 4> black = table_entry(0, 0, 0);
    const std::array<double, 4> next = table_entry(1, 0, 0);
    // Scaled by 15 this is position 0.5 on the red axis, midway between entries 0 and 1, while
    // green and blue sit on entry 0.
    const std::array<float, 3> half = pigment_table_lookup(0.5f / 15.0f, 0.0f, 0.0f);
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(half[k] / 255.0, (black[k] + next[k]) / 2, 1e-5);

    const float nan = std::numeric_limits<float>::quiet_NaN();
    // NaN goes to the upper end, as in the mixers, and the other two go to their nearer limit. The
    // clamp has to come before the grid index is formed, or these values would index outside the
    // table.
    EXPECT_EQ(pigment_table_lookup(nan, -5.0f, 9.0f), pigment_table_lookup(1.0f, 0.0f, 1.0f));
}

TEST(PigmentTable, EveryEntryIsNearItsGridColourAndNearItsNeighbours) {
    // The best colour a coarse lattice of concentrations reaches: the table must do about as
    // well. The gamut of the pigments misses the dark and the most saturated colours, so the
    // distance itself can be large; what matters is that no better concentrations were passed
    // over. Next to the pinned black entry the table trades some nearness for smoothness.
    constexpr int kLattice = 24;
    // Holds each way of sharing 24 parts among four pigments, 2925 in all. The fourth share is
    // what the first three leave, so the concentrations sum to 1.
    std::vector<std::array<float, 3>> lattice;
    for (int i = 0; i <= kLattice; ++i)
        for (int j = 0; i + j <= kLattice; ++j)
            for (int k = 0; i + j + k <= kLattice; ++k)
                lattice.push_back(pigment_to_rgb(float(i) / kLattice, float(j) / kLattice,
                                                 float(k) / kLattice,
                                                 float(kLattice - i - j - k) / kLattice));
    auto distance = [](const std::array<float, 3>& p, const std::array<double, 3>& q) {
        return std::sqrt((p[0] - q[0]) * (p[0] - q[0]) + (p[1] - q[1]) * (p[1] - q[1]) +
                         (p[2] - q[2]) * (p[2] - q[2]));
    };

    double total_excess = 0.0;
    double largest_step = 0.0;
    for (int bi = 0; bi < 16; ++bi) {
        for (int gi = 0; gi < 16; ++gi) {
            for (int ri = 0; ri < 16; ++ri) {
                const std::array<double, 3> grid{ri / 15.0, gi / 15.0, bi / 15.0};
                const std::array<double, 4> c = table_entry(ri, gi, bi);
                // The three stored bytes may not sum to more than 255, or the fourth concentration
                // would be negative. The small allowance covers rounding in the subtractions.
                ASSERT_GE(c[3], -1e-6) << ri << " " << gi << " " << bi;
                const double own = distance(
                    pigment_to_rgb(float(c[0]), float(c[1]), float(c[2]), float(c[3])), grid);
                double best = 1e9;
                for (const auto& p : lattice) best = std::min(best, distance(p, grid));
                // Bytes step by 1/255 and the lattice by 1/24, so an entry can also beat the best
                // lattice point. The excess is then negative, which is how the average checked at
                // the end can be 0 or less.
                EXPECT_LE(own, best + 0.15) << ri << " " << gi << " " << bi;
                total_excess += own - best;

                // Looking only one step up on each axis visits each neighbouring pair once; the
                // pairs below were covered from the other side.
                const int neighbours[3][3] = {{ri + 1, gi, bi}, {ri, gi + 1, bi}, {ri, gi, bi + 1}};
                for (const auto& n : neighbours) {
                    if (n[0] > 15 || n[1] > 15 || n[2] > 15) continue;
                    const std::array<double, 4> d = table_entry(n[0], n[1], n[2]);
                    for (int k = 0; k < 4; ++k)
                        largest_step = std::max(largest_step, std::abs(c[k] - d[k]));
                }
            }
        }
    }
    // On average the table beats the lattice.
    EXPECT_LE(total_excess / 4096, 0.0);
    // Neighbouring entries differ by at most 40 of 255 in any concentration.
    EXPECT_LE(largest_step, 40.0 / 255.0);
}

TEST(PigmentTable, LoadsOnceWhenManyThreadsArriveTogether) {
    // Run alone (each test is its own process under ctest), this is the process's first use.
    constexpr int kThreads = 8;
    // Works as a start gate: each thread counts itself in and spins until the count reaches 0, so
    // that the calls to rgb_to_pigment begin as close together as possible.
    std::atomic<int> waiting{kThreads};
    // Sized before the threads start, so each one writes its own element and the vector never
    // reallocates under them.
    std::vector<PigmentLatent> results(kThreads);
    std::vector<std::thread> threads;
    for (int i = 0; i < kThreads; ++i) {
        // i is captured by value because the loop changes it while the threads run. The rest is
        // captured by reference and stays alive until the joins below.
        threads.emplace_back([&, i] {
            waiting.fetch_sub(1);
            while (waiting.load() > 0) {
            }
            rgb_to_pigment(0.3f, 0.6f, 0.2f, &results[i]);
        });
    }
    // Joining comes before the results are read; until then a thread may still be writing its
    // record.
    for (std::thread& thread : threads) thread.join();
    // The count also holds when an earlier test in the same process has already loaded the table.
    EXPECT_EQ(pigment_detail::pigment_table_load_count(), 1);
    for (int i = 1; i < kThreads; ++i) {
        EXPECT_EQ(std::memcmp(&results[i], &results[0], sizeof(PigmentLatent)), 0);
    }
}

TEST(ColorMixer, MixingAllocatesNothing) {
    PigmentLatent warm_up;
    rgb_to_pigment(0.5f, 0.5f, 0.5f, &warm_up);  // the one-time table load is not per call
    // Created after the warm-up so that the table load stays out of its reading. Modes 0 and 2 get
    // no warm-up here, so their first use is measured as well.
    testing_support::AllocationProbe probe;
    Rgb sink{0, 0, 0};
    for (int32_t mode : {0, 1, 2}) {
        const Rgb out = get_color_mixer(mode).mix({0.9, 0.1, 0.3}, {0.2, 0.7, 0.4}, 0.4);
        for (int ch = 0; ch < 3; ++ch) sink[ch] += out[ch];
    }
    PigmentLatent a, b;
    rgb_to_pigment(0.1f, 0.8f, 0.3f, &a);
    rgb_to_pigment(0.7f, 0.2f, 0.6f, &b);
    lerp_pigment_latent(&a, b, 0.3);
    const std::array<float, 3> back = pigment_latent_to_rgb(a);
    EXPECT_EQ(probe.largest(), 0u);
    // Reading the results keeps the mixing calls from being work whose outcome nobody uses.
    EXPECT_GT(sink[0] + back[0], 0.0);
}

TEST(FastPigmentMixer, EndsReturnTheirColours) {
    // The residual and the luminance target make each end reproduce its colour.
    const IColorMixer& mixer = get_color_mixer(2);
    const Rgb colours[] = {{0, 0, 0}, {1, 1, 1}, {0.8, 0.3, 0.1}, {0.05, 0.4, 0.95}};
    // Runs over all 16 ordered pairs, including a colour with itself and with black, whose low
    // reflectance and luminance make it the hardest end to reproduce.
    for (const Rgb& a : colours) {
        for (const Rgb& b : colours) {
            expect_rgb_near(mixer.mix(a, b, 0.0), a, 1e-4);
            expect_rgb_near(mixer.mix(a, b, 1.0), b, 1e-4);
        }
    }
}

TEST(FastPigmentMixer, ConversionsFollowTheBandTables) {
    // Full reflectance in every band is the white point of the matrix.
    std::array<float, 8> full;
    full.fill(1.0f);
    // The tolerance is loose because the band weights sum only approximately to the white point.
    expect_rgb_near(reflectance_to_rgb(full), {1, 1, 1}, 0.02);

    // A mid grey: reflectance 0.5 in every band (the weights of each band sum to about 1).
    const SpectralLatent grey = rgb_to_spectral({0.5, 0.5, 0.5});
    for (int k = 0; k < 8; ++k) {
        const float r = 0.5f;
        // This is the Kubelka-Munk ratio of absorption to scattering. For reflectance 0.5 it is
        // 0.25 / 1 = 0.25.
        EXPECT_NEAR(grey.ks[k], (1 - r) * (1 - r) / (2 * r), 0.02) << "band " << k;
    }
    EXPECT_NEAR(grey.luminance, 0.5, 1e-6);

    // Reflectances are bounded before the ratio, so extreme inputs give finite records.
    const SpectralLatent extreme = rgb_to_spectral({1e300, -1e300, kNaN});
    // The ratio divides by the reflectance, so a band at exactly 0 would give infinity, and
    // interpolating infinities gives NaN.
    for (float ks : extreme.ks) EXPECT_TRUE(std::isfinite(ks));
}

}  // namespace
}  // namespace tarnwick
