#pragma once

// Helpers shared by the dab generation and live stroke builder tests.

#include <gtest/gtest.h>

#include <bit>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "engine/brush_settings.h"
#include "engine/stroke.h"
#include "engine/stroke_stabilizer.h"
#include "record_fields.h"

namespace tarnwick::test {

inline bool same_bits(double a, double b) {
    return std::bit_cast<std::uint64_t>(a) == std::bit_cast<std::uint64_t>(b);
}

static_assert(field_count<StrokeDab>() == 13, "same_dab must compare the new StrokeDab field");

// Field by field, doubles compared bit for bit.
inline bool same_dab(const StrokeDab& a, const StrokeDab& b) {
    return same_bits(a.p0.x, b.p0.x) && same_bits(a.p0.y, b.p0.y) && same_bits(a.p1.x, b.p1.x) &&
           same_bits(a.p1.y, b.p1.y) && same_bits(a.r0, b.r0) && same_bits(a.r1, b.r1) &&
           same_bits(a.color[0], b.color[0]) && same_bits(a.color[1], b.color[1]) &&
           same_bits(a.color[2], b.color[2]) && same_bits(a.opacity, b.opacity) &&
           same_bits(a.hardness, b.hardness) && same_bits(a.angle_deg, b.angle_deg) &&
           a.oriented == b.oriented && same_bits(a.aspect, b.aspect) && a.erase == b.erase &&
           a.tip_id == b.tip_id && a.stamped == b.stamped;
}

// Success when both lists hold the same dabs bit for bit; the message names the first
// difference.
inline ::testing::AssertionResult same_dabs(const std::vector<StrokeDab>& a,
                                            const std::vector<StrokeDab>& b) {
    if (a.size() != b.size()) {
        return ::testing::AssertionFailure() << "sizes differ: " << a.size() << " vs " << b.size();
    }
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (!same_dab(a[i], b[i])) {
            return ::testing::AssertionFailure()
                   << "dab " << i << " differs: p0 (" << a[i].p0.x << ", " << a[i].p0.y << ") vs ("
                   << b[i].p0.x << ", " << b[i].p0.y << "), r0 " << a[i].r0 << " vs " << b[i].r0
                   << ", opacity " << a[i].opacity << " vs " << b[i].opacity;
        }
    }
    return ::testing::AssertionSuccess();
}

inline StrokePoint path_point(double x, double y, double diameter = 10.0, double speed = 0.0) {
    StrokePoint p;
    p.x = x;
    p.y = y;
    p.diameter = diameter;
    p.speed = speed;
    return p;
}

// Segments between consecutive points.
inline std::vector<StrokeSegment> segments_through(const std::vector<StrokePoint>& points) {
    std::vector<StrokeSegment> segments;
    for (std::size_t i = 1; i < points.size(); ++i) segments.push_back({points[i - 1], points[i]});
    return segments;
}

// A straight path along x from 0 to `count` units in unit steps.
inline std::vector<StrokeSegment> straight_path(int count, double diameter = 10.0,
                                                double speed = 0.0) {
    std::vector<StrokePoint> points;
    for (int i = 0; i <= count; ++i) points.push_back(path_point(i, 0.0, diameter, speed));
    return segments_through(points);
}

}  // namespace tarnwick::test
