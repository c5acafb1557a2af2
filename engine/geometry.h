#pragma once

namespace tarnwick {

// A point or offset in world units (doubles relative to the document's world origin).
struct Vec2 {
    double x = 0.0;
    double y = 0.0;
};

inline bool operator==(const Vec2& a, const Vec2& b) {
    return a.x == b.x && a.y == b.y;
}
inline Vec2 operator+(const Vec2& a, const Vec2& b) {
    return {a.x + b.x, a.y + b.y};
}
inline Vec2 operator-(const Vec2& a, const Vec2& b) {
    return {a.x - b.x, a.y - b.y};
}

// An axis-aligned rectangle in world units. It is empty when its minimum exceeds its
// maximum on an axis; operations that report a changed area use min (1, 1), max (0, 0)
// for "nothing changed".
struct WorldRect {
    double min_x = 0.0;
    double min_y = 0.0;
    double max_x = 0.0;
    double max_y = 0.0;
};

inline bool operator==(const WorldRect& a, const WorldRect& b) {
    return a.min_x == b.min_x && a.min_y == b.min_y && a.max_x == b.max_x && a.max_y == b.max_y;
}

// The conventional empty rectangle, min (1, 1), max (0, 0).
inline WorldRect empty_rect() {
    return {1.0, 1.0, 0.0, 0.0};
}

// True when the rectangle has no extent: min above max on an axis. A NaN bound also counts
// as empty, so such a rectangle never widens a union or marks anything.
inline bool is_empty(const WorldRect& r) {
    return !(r.min_x <= r.max_x && r.min_y <= r.max_y);
}

// Per-axis smallest minimum and largest maximum of the two rectangles (neither is tested
// for emptiness; callers that may hold an empty one check first).
inline WorldRect union_rect(const WorldRect& a, const WorldRect& b) {
    return {a.min_x < b.min_x ? a.min_x : b.min_x, a.min_y < b.min_y ? a.min_y : b.min_y,
            a.max_x > b.max_x ? a.max_x : b.max_x, a.max_y > b.max_y ? a.max_y : b.max_y};
}

// Union where an empty operand contributes nothing.
inline WorldRect union_nonempty(const WorldRect& a, const WorldRect& b) {
    if (is_empty(a)) return b;
    if (is_empty(b)) return a;
    return union_rect(a, b);
}

// Closed-interval overlap test on both axes; a NaN bound never overlaps.
inline bool rects_meet(const WorldRect& a, const WorldRect& b) {
    return a.min_x <= b.max_x && b.min_x <= a.max_x && a.min_y <= b.max_y && b.min_y <= a.max_y;
}

}  // namespace tarnwick
