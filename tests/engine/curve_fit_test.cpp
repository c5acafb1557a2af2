/*
 * Checks the fitting of cubic Bezier chains to lists of points, and the flattening of cubics back
 * into polylines. The first tests take the steps singly: evaluation, chord-length parameters,
 * handle lengths, parameter refinement and corner detection. The later ones run the whole fit and
 * look at end points, joins, tolerance, corners and the cap on the number of cubics. The helpers
 * build test shapes and measure distances, but they call eval_bezier and flatten_cubic themselves,
 * so when those two fail, look at them before trusting a failure in the fit.
 */
#include "engine/curve_fit.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <numbers>
#include <vector>

namespace tarnwick {
namespace {

double distance(Vec2 a, Vec2 b) {
    return std::hypot(a.x - b.x, a.y - b.y);
}

// Projects p onto the line through a and b and limits the foot to the segment. For p (5, 3) and
// the segment (0, 0) to (4, 0), t is 20 / 16 = 1.25, cut to 1, so the distance is taken to the end
// (4, 0).
double distance_to_segment(Vec2 p, Vec2 a, Vec2 b) {
    const double dx = b.x - a.x;
    const double dy = b.y - a.y;
    const double len2 = dx * dx + dy * dy;
    // A segment without length would divide by zero; t 0 makes it count as the point a.
    double t = len2 > 0 ? ((p.x - a.x) * dx + (p.y - a.y) * dy) / len2 : 0.0;
    t = std::clamp(t, 0.0, 1.0);
    return distance(p, {a.x + dx * t, a.y + dy * t});
}

double distance_to_polyline(Vec2 p, const std::vector<Vec2>& line) {
    // With fewer than two points there is no segment and the result stays infinite, so a tolerance
    // check on an empty curve fails instead of passing.
    double best = std::numeric_limits<double>::infinity();
    for (std::size_t i = 1; i < line.size(); ++i) {
        best = std::min(best, distance_to_segment(p, line[i - 1], line[i]));
    }
    return best;
}

// A finely flattened polyline of the chain, to measure how far points are from it.
std::vector<Vec2> dense_polyline(const std::vector<CubicBezier>& chain) {
    // flatten_cubic appends points after the start of a cubic but not the start itself, so the
    // first p0 is put in by hand. Later starts are already there as the previous end, provided the
    // chain has no gaps. The chain must not be empty.
    std::vector<Vec2> line{chain.front().p0};
    for (const CubicBezier& c : chain) flatten_cubic(c, 1e-5, 0.0, &line);
    return line;
}

Vec2 cubic_at(const CubicBezier& c, double t) {
    const Vec2 control[4] = {c.p0, c.p1, c.p2, c.p3};
    return eval_bezier(control, 3, t);
}

// Points along +x from (0, 0) to (arm, 0), then along +y to (arm, arm), one unit apart.
std::vector<Vec2> right_angle(int arm) {
    std::vector<Vec2> points;
    for (int i = 0; i <= arm; ++i) points.push_back({double(i), 0.0});
    // Starts at 1 so that the corner is not entered twice. The list has 2 * arm + 1 points and the
    // corner is at index arm.
    for (int i = 1; i <= arm; ++i) points.push_back({double(arm), double(i)});
    return points;
}

std::vector<Vec2> sine_wave(int count, double amplitude, double step) {
    std::vector<Vec2> points;
    for (int i = 0; i < count; ++i) {
        const double x = i * step;
        // The offsets keep the wave away from the origin, so a fit that mistakes a zero point for
        // a real one shows up.
        points.push_back({x + 1234.5, amplitude * std::sin(x / 7.0) - 87.25});
    }
    return points;
}

TEST(EvalBezier, MatchesDeCasteljauForEachDegree) {
    const Vec2 control[4] = {{0, 0}, {0, 1}, {1, 1}, {1, 0}};
    struct Case {
        int degree;
        double t;
        Vec2 expected;
    };
    // Degree n uses the first n + 1 control points. Degree 2 at 0.5 weighs them 1/4, 1/2, 1/4,
    // which gives (0.25, 0.75); degree 3 weighs them 1/8, 3/8, 3/8, 1/8, which gives (0.5, 0.75).
    // Degrees below 0 or above 3 return (0, 0).
    const Case cases[] = {
        {0, 0.7, {0, 0}}, {1, 0.25, {0, 0.25}}, {2, 0.5, {0.25, 0.75}}, {3, 0.5, {0.5, 0.75}},
        {3, 0.0, {0, 0}}, {3, 1.0, {1, 0}},     {-1, 0.5, {0, 0}},      {4, 0.5, {0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "degree " << c.degree << " t " << c.t);
        const Vec2 p = eval_bezier(control, c.degree, c.t);
        EXPECT_DOUBLE_EQ(p.x, c.expected.x);
        EXPECT_DOUBLE_EQ(p.y, c.expected.y);
    }
    // Too few control points for the degree is refused rather than read past the end.
    const Vec2 two[2] = {{5, 5}, {6, 6}};
    // Degree 3 needs four points and gets two. Neither lies at the origin, so (0, 0) can only be
    // the refusal value.
    const Vec2 p = eval_bezier(two, 3, 0.5);
    EXPECT_EQ(p.x, 0.0);
    EXPECT_EQ(p.y, 0.0);
}

TEST(ChordLengthParameters, ProportionalToPathLengthOrUniformWithoutLength) {
    const std::vector<Vec2> uneven = {{9, 9}, {0, 0}, {1, 0}, {3, 0}, {4, 0}};
    // The run covers indices 1 to 4; the far point at index 0 must not count. Its steps are 1, 2
    // and 1 out of 4, so the parameters are 0, 1/4, 3/4 and 1.
    EXPECT_EQ(chord_length_parameters(uneven, 1, 4), (std::vector<double>{0, 0.25, 0.75, 1}));

    const std::vector<Vec2> same = {{2, 2}, {2, 2}, {2, 2}, {2, 2}};
    // The path length is 0 here, and dividing by it would give NaN; the parameters are spaced
    // evenly instead.
    const std::vector<double> uniform = chord_length_parameters(same, 0, 3);
    ASSERT_EQ(uniform.size(), 4u);
    EXPECT_DOUBLE_EQ(uniform[1], 1.0 / 3.0);
    EXPECT_DOUBLE_EQ(uniform[2], 2.0 / 3.0);
    EXPECT_EQ(uniform[3], 1.0);

    // A run of one point is valid and has the single parameter 0. A last index past the end, or
    // one before the first, gives an empty list.
    EXPECT_EQ(chord_length_parameters(same, 2, 2), std::vector<double>{0.0});
    EXPECT_TRUE(chord_length_parameters(same, 2, 4).empty());
    EXPECT_TRUE(chord_length_parameters(same, 3, 2).empty());
}

TEST(GenerateBezier, RecoversTheHandlesOfAnExactCubic) {
    const CubicBezier truth{{0, 0}, {2, 3}, {6, 3}, {8, 0}};
    std::vector<Vec2> points;
    std::vector<double> u;
    for (int i = 0; i <= 10; ++i) {
        // These are the very parameters the points were sampled at, so an exact solution exists
        // and the solver has to find it. Chord-length parameters would only come close.
        u.push_back(i / 10.0);
        points.push_back(cubic_at(truth, i / 10.0));
    }
    // The tangents are unit vectors, since the solver looks for the handle lengths; here both are
    // sqrt(13). The end tangent points back into the curve, from (8, 0) towards (6, 3).
    const Vec2 t1{2 / std::sqrt(13.0), 3 / std::sqrt(13.0)};
    const Vec2 t2{-2 / std::sqrt(13.0), 3 / std::sqrt(13.0)};
    const CubicBezier fit = generate_bezier(points, 0, 10, u, t1, t2);
    EXPECT_NEAR(fit.p1.x, 2, 1e-9);
    EXPECT_NEAR(fit.p1.y, 3, 1e-9);
    EXPECT_NEAR(fit.p2.x, 6, 1e-9);
    EXPECT_NEAR(fit.p2.y, 3, 1e-9);
    EXPECT_EQ(fit.p0.x, 0.0);
    EXPECT_EQ(fit.p3.x, 8.0);
}

TEST(GenerateBezier, FallsBackToAThirdOfTheChordForBackwardHandles) {
    // Tangents pointing away from the run would need negative handle lengths.
    const std::vector<Vec2> points = {{0, 0}, {1, 0.5}, {2, 0.5}, {3, 0}};
    const std::vector<double> u = {0, 1.0 / 3, 2.0 / 3, 1};
    const CubicBezier fit = generate_bezier(points, 0, 3, u, {-1, 0}, {1, 0});
    // The chord is 3 long, so each handle gets length 1. The given directions are kept even though
    // they point outwards: p1 goes from 0 to -1 and p2 from 3 to 4.
    EXPECT_DOUBLE_EQ(fit.p1.x, -1.0);
    EXPECT_DOUBLE_EQ(fit.p2.x, 4.0);
}

TEST(RefineParameter, MovesTowardsTheNearestParameter) {
    const CubicBezier c{{0, 0}, {1, 2}, {3, 2}, {4, 0}};
    const Vec2 target = cubic_at(c, 0.3);
    const double refined = refine_parameter(c, target, 0.35);
    // The starting guess is off by 0.05, and one call has to cut that at least tenfold.
    EXPECT_LT(std::fabs(refined - 0.3), 0.005);

    // A curve collapsed to a point has no derivative: the parameter stays.
    const CubicBezier dot_curve{{1, 1}, {1, 1}, {1, 1}, {1, 1}};
    // The step would divide by the curve's derivative, which is zero here. The parameter must come
    // back untouched, not as NaN.
    EXPECT_EQ(refine_parameter(dot_curve, {5, 5}, 0.42), 0.42);
}

TEST(DetectCorners, FindsARightAngleAndNeedsSevenPoints) {
    // The list has 21 points with a turn of exactly 90 degrees at index 10, which is why 89 and 91
    // below fall on either side of the threshold.
    const std::vector<Vec2> l_shape = right_angle(10);
    EXPECT_EQ(detect_corners(l_shape, 60, 4), std::vector<std::uint64_t>{10});
    EXPECT_EQ(find_corners(l_shape, 60, 4), std::vector<std::uint64_t>{10});
    // A gentler threshold than the turn still finds it; a sharper one or none does not.
    EXPECT_EQ(detect_corners(l_shape, 89, 4), std::vector<std::uint64_t>{10});
    EXPECT_TRUE(detect_corners(l_shape, 91, 4).empty());
    EXPECT_TRUE(detect_corners(l_shape, 0, 4).empty());
    EXPECT_TRUE(detect_corners(l_shape, std::nan(""), 4).empty());
    EXPECT_TRUE(detect_corners(l_shape, 60, 0).empty());

    // Seven points are the least that can hold a corner (the windows shrink to 1 and 2).
    const std::vector<Vec2> seven = right_angle(3);
    ASSERT_EQ(seven.size(), 7u);
    EXPECT_EQ(detect_corners(seven, 60, 4), std::vector<std::uint64_t>{3});
    // Drops only the last point, so the right angle is still in the list. What rules it out is the
    // number of points, even at a threshold of 1 degree.
    const std::vector<Vec2> six(seven.begin(), seven.end() - 1);
    for (double angle : {1.0, 60.0, 179.0}) {
        SCOPED_TRACE(angle);
        EXPECT_TRUE(detect_corners(six, angle, 4).empty());
        EXPECT_TRUE(find_corners(six, angle, 4).empty());
    }
    EXPECT_TRUE(find_corners({}, 60, 4).empty());
    // A window far beyond the point count shrinks instead of overflowing.
    EXPECT_EQ(detect_corners(l_shape, 60, std::numeric_limits<std::int32_t>::max()),
              std::vector<std::uint64_t>{10});
}

TEST(DetectCorners, KeepsOnlyTheFirstOfTwoEquallySharpTurnsWithinTheWindow) {
    // A "Z": a curved run arriving at point 20, a jump back and up, and the same run rotated
    // half a turn. The shape is point-symmetric, so points 20 and 21 turn by exactly the same
    // amount at both scales, and more sharply than any neighbour.
    std::vector<Vec2> points;
    // A parabola that flattens out as it arrives at point 20, which is (20, 0).
    for (int i = 0; i <= 20; ++i) points.push_back({double(i), -0.05 * (20 - i) * (20 - i)});
    // Each point is turned half round about (17, 3). Counting down makes point 21 the image of
    // point 20, at (14, 6). Just indices 0 to 20 are read, never the points being added.
    for (int i = 20; i >= 0; --i) points.push_back({34.0 - points[i].x, 6.0 - points[i].y});
    // The tie goes to the lower index. If each of two equal turns gave way to the other, the
    // corner would be lost altogether.
    EXPECT_EQ(detect_corners(points, 35, 4), std::vector<std::uint64_t>{20});
    // With a window of one point the second turn is far enough away to count as well.
    EXPECT_EQ(detect_corners(points, 35, 1), (std::vector<std::uint64_t>{20, 21}));
}

TEST(FitCubicBeziers, TwoPointsGiveOneCubicWithHandlesAtThirds) {
    const std::vector<Vec2> points = {{3, 4}, {9, 12}};
    const std::vector<CubicBezier> fit = fit_cubic_beziers(points, 1, CubicFitOptions{1.0});
    ASSERT_EQ(fit.size(), 1u);
    EXPECT_EQ(fit[0].p0.x, 3.0);
    EXPECT_EQ(fit[0].p3.y, 12.0);
    // The chord is (6, 8), so a third of it is (2, 8/3), measured forwards from the start and
    // backwards from the end.
    EXPECT_NEAR(fit[0].p1.x, 5, 1e-12);
    EXPECT_NEAR(fit[0].p1.y, 20.0 / 3, 1e-12);
    EXPECT_NEAR(fit[0].p2.x, 7, 1e-12);
    EXPECT_NEAR(fit[0].p2.y, 28.0 / 3, 1e-12);
}

TEST(FitCubicBeziers, CollinearPointsGiveOneCubicOnTheLine) {
    std::vector<Vec2> points;
    for (int i = 0; i <= 20; ++i) points.push_back({10.0 + 2.0 * i, 5.0 + 1.0 * i});
    const std::vector<CubicBezier> fit = fit_cubic_beziers(points, 20, CubicFitOptions{0.1});
    ASSERT_EQ(fit.size(), 1u);
    for (Vec2 handle : {fit[0].p1, fit[0].p2}) {
        // The points lie where x - 10 is twice y - 5, so this difference is 0 for a handle on the
        // line.
        EXPECT_NEAR((handle.x - 10.0) - 2.0 * (handle.y - 5.0), 0.0, 1e-9);
    }
}

TEST(FitCubicBeziers, CoincidentPointsCollapseToThePoint) {
    const std::vector<Vec2> points(12, Vec2{7.5, -3});
    // With no chord and no direction there is much to divide by zero. The exact comparisons below
    // fail on NaN, and tolerance 0 checks that an error of 0 is accepted.
    for (double tolerance : {0.0, 1.0}) {
        SCOPED_TRACE(tolerance);
        const std::vector<CubicBezier> fit =
            fit_cubic_beziers(points, 11, CubicFitOptions{tolerance});
        ASSERT_FALSE(fit.empty());
        for (const CubicBezier& c : fit) {
            for (Vec2 p : {c.p0, c.p1, c.p2, c.p3}) {
                EXPECT_EQ(p.x, 7.5);
                EXPECT_EQ(p.y, -3.0);
            }
        }
    }
}

TEST(FitCubicBeziers, RefusesRunsThatAreNotInsideTheList) {
    const std::vector<Vec2> points = {{0, 0}, {1, 1}, {2, 0}};
    // The second argument is the index of the last point, not a count: 0 leaves a run of one
    // point, and 3 is already past the end of this list.
    EXPECT_TRUE(fit_cubic_beziers(points, 0, {}).empty());
    EXPECT_TRUE(fit_cubic_beziers(points, 3, {}).empty());
    EXPECT_TRUE(fit_cubic_beziers(std::vector<Vec2>{{1, 1}}, 0, {}).empty());

    std::vector<CubicBezier> out;
    // The last index, 5, is outside the list, so nothing may be read and the output stays empty.
    fit_cubic_recursive(points, 0, 5, {}, {}, 0.1, 0, 10, &out);
    EXPECT_TRUE(out.empty());
    // The run is valid this time, but there is nowhere to write. The check is simply that the call
    // returns.
    fit_cubic_recursive(points, 0, 2, {}, {}, 0.1, 0, 10, nullptr);
}

TEST(FitCubicBeziers, ChainIsContinuousWithExactEndsAndStaysWithinTolerance) {
    const std::vector<Vec2> points = sine_wave(300, 40.0, 0.37);
    const double tolerance = 0.05;
    // The second run stops at point 200 of 300, so the chain must end there and not at the end of
    // the list.
    for (std::uint64_t last : {std::uint64_t{299}, std::uint64_t{200}}) {
        SCOPED_TRACE(last);
        CubicFitOptions options;
        options.tolerance = tolerance;
        options.tangent_distance = 0.2;
        const std::vector<CubicBezier> fit = fit_cubic_beziers(points, last, options);
        ASSERT_GT(fit.size(), 1u);
        EXPECT_EQ(fit.front().p0.x, points[0].x);
        EXPECT_EQ(fit.front().p0.y, points[0].y);
        EXPECT_EQ(fit.back().p3.x, points[last].x);
        EXPECT_EQ(fit.back().p3.y, points[last].y);
        for (std::size_t i = 1; i < fit.size(); ++i) {
            // Joins are compared exactly: neighbouring cubics must share the very same point,
            // because even a rounding gap would break the chain.
            EXPECT_EQ(fit[i].p0.x, fit[i - 1].p3.x);
            EXPECT_EQ(fit[i].p0.y, fit[i - 1].p3.y);
        }
        const std::vector<Vec2> line = dense_polyline(fit);
        double worst = 0;
        for (std::uint64_t i = 0; i <= last; ++i) {
            worst = std::max(worst, distance_to_polyline(points[i], line));
        }
        // Distances are taken to a flattened copy of the chain, not to the curves themselves, so
        // the limit gets a little slack.
        EXPECT_LE(worst, tolerance * 1.0001);
    }
}

TEST(FitCubicBeziers, SplitsAtARightAngleOnlyWithCornerDetection) {
    const std::vector<Vec2> points = right_angle(12);
    const Vec2 corner = points[12];
    CubicFitOptions options;
    // Loose enough that one cubic is an acceptable fit of the whole L.
    options.tolerance = 10.0;

    // An angle of 0 switches corner detection off, so the loose tolerance alone decides and the
    // bend is rounded over.
    options.corner_angle_deg = 0.0;
    const std::vector<CubicBezier> rounded = fit_cubic_beziers(points, 24, options);
    ASSERT_EQ(rounded.size(), 1u);

    options.corner_angle_deg = 60.0;
    const std::vector<CubicBezier> sharp = fit_cubic_beziers(points, 24, options);
    ASSERT_EQ(sharp.size(), 2u);
    EXPECT_EQ(sharp[0].p3.x, corner.x);
    EXPECT_EQ(sharp[0].p3.y, corner.y);
    EXPECT_EQ(sharp[1].p0.x, corner.x);
    EXPECT_EQ(sharp[1].p0.y, corner.y);
    // Each side keeps its own direction into the corner: the chain has a true vertex there.
    EXPECT_NEAR(sharp[0].p2.y, 0.0, 1e-12);
    EXPECT_LT(sharp[0].p2.x, corner.x);
    // The second cubic leaves straight up, so its handle has the corner's x. One tangent shared by
    // both sides would slant this handle and the one before it.
    EXPECT_NEAR(sharp[1].p1.x, corner.x, 1e-12);
    EXPECT_GT(sharp[1].p1.y, 0.0);
}

TEST(FitCubicBeziers, SoftCapTurnsPendingPiecesIntoPlainCubics) {
    const std::vector<Vec2> points = sine_wave(200, 30.0, 0.5);
    CubicFitOptions options;
    options.tolerance = 0.01;
    // The cap is soft: pieces still waiting when it is reached are emitted as plain cubics rather
    // than dropped, so the result has more than one cubic and still covers the run.
    options.max_cubics = 1;
    const std::vector<CubicBezier> capped = fit_cubic_beziers(points, 199, options);
    options.max_cubics = 4000;
    const std::vector<CubicBezier> free_fit = fit_cubic_beziers(points, 199, options);
    ASSERT_GT(capped.size(), 1u);
    EXPECT_LT(capped.size(), free_fit.size());
    // Every cubic after the first is plain: both handles a third of its chord long.
    for (std::size_t i = 1; i < capped.size(); ++i) {
        SCOPED_TRACE(i);
        const CubicBezier& c = capped[i];
        const double third = distance(c.p0, c.p3) / 3.0;
        // The allowance grows with the chord but keeps a floor of 1e-9, so it suits both long and
        // very short pieces.
        EXPECT_NEAR(distance(c.p0, c.p1), third, 1e-9 * (1 + third));
        EXPECT_NEAR(distance(c.p3, c.p2), third, 1e-9 * (1 + third));
    }
    // Values below 2 act as 1.
    options.max_cubics = -5;
    EXPECT_EQ(fit_cubic_beziers(points, 199, options).size(), capped.size());
}

TEST(FlattenCubic, StepCountFollowsCurvatureStepAndCap) {
    const CubicBezier line{{0, 0}, {4, 0}, {8, 0}, {12, 0}};
    const CubicBezier curve{{0, 0}, {0, 10}, {10, 10}, {10, 0}};
    struct Case {
        const char* name;
        CubicBezier cubic;
        double tolerance;
        double max_step;
        std::size_t expected;
    };
    const double nan = std::nan("");
    const double inf = std::numeric_limits<double>::infinity();
    // The step count comes from the second differences of the control points. They are 0 for the
    // evenly spaced line, so it needs one step even at tolerance 0, until a maximum step of 3 cuts
    // its length of 12 into 4. A tolerance that is not positive and finite gives the cap of 4096,
    // while a NaN step counts as no limit.
    const Case cases[] = {
        {"collinear, no step", line, 0.5, 0.0, 1},
        {"collinear, quarter step", line, 0.5, 3.0, 4},
        {"collinear, tolerance 0", line, 0.0, 0.0, 1},
        {"curve, tolerance 0", curve, 0.0, 0.0, 4096},
        {"curve, negative tolerance", curve, -1.0, 0.0, 4096},
        {"curve, NaN tolerance", curve, nan, 0.0, 4096},
        {"curve, infinite tolerance", curve, inf, 0.0, 4096},
        // m = 6 * sqrt(200) = 84.85; sqrt(84.85 / 8) = 3.26 -> 4.
        {"curve, tolerance 1", curve, 1.0, 0.0, 4},
        {"curve, tiny step", curve, 1.0, 1e-300, 4096},
        {"curve, NaN step", curve, 1.0, nan, 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The marker point shows that existing content survives; it also explains the + 1 in the
        // size below.
        std::vector<Vec2> out{{99, 99}};
        flatten_cubic(c.cubic, c.tolerance, c.max_step, &out);
        ASSERT_EQ(out.size(), c.expected + 1);
        EXPECT_EQ(out.front().x, 99.0);  // appends, never replaces
        EXPECT_EQ(out.back().x, c.cubic.p3.x);
        EXPECT_EQ(out.back().y, c.cubic.p3.y);
    }
    flatten_cubic(curve, 1.0, 0.0, nullptr);
}

TEST(FlattenCubic, StaysWithinTolerance) {
    const CubicBezier c{{0, 0}, {30, 80}, {90, -40}, {120, 20}};
    for (double tolerance : {1.0, 0.1, 0.01}) {
        SCOPED_TRACE(tolerance);
        // The start is added by hand because flatten_cubic leaves it out; without it the first
        // stretch of the curve would seem far from the line.
        std::vector<Vec2> line{c.p0};
        flatten_cubic(c, tolerance, 0.0, &line);
        double worst = 0;
        for (int i = 0; i <= 2000; ++i) {
            // Samples the true curve much more densely than the line has corners, and measures
            // from curve to line, since that is what the tolerance promises.
            worst = std::max(worst, distance_to_polyline(cubic_at(c, i / 2000.0), line));
        }
        EXPECT_LE(worst, tolerance);
        // Reaching the cap would give 4097 points. Staying below it shows that the tolerance chose
        // the step count.
        EXPECT_LT(line.size(), 4096u);
    }
}

}  // namespace
}  // namespace tarnwick
