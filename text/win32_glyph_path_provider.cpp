#include "text/win32_glyph_path_provider.h"

// FreeType's headers come through the backend's, which includes ft2build.h first.
#include "text/font_backend.h"

#include FT_OUTLINE_H

#include <algorithm>
#include <cmath>
#include <exception>
#include <vector>

namespace tarnwick::text {

namespace {

struct Point {
    double x = 0;
    double y = 0;
};

Point midpoint(const Point& a, const Point& b) {
    return {(a.x + b.x) / 2, (a.y + b.y) / 2};
}

// Collects commands and points at the 2048 em (y already pointing down), and the exact
// bounding box of the curves, extrema included.
class OutlineWriter {
public:
    explicit OutlineWriter(textlib::GlyphPath& path) : path(path) {}

    void move_to(const Point& p) {
        path.commands.push_back(textlib::glyph_move_to);
        add_point(p);
        current = p;
    }
    void line_to(const Point& p) {
        path.commands.push_back(textlib::glyph_line_to);
        add_point(p);
        current = p;
    }
    // A quadratic from the current point through control q to p, as the equal cubic.
    void conic_to(const Point& q, const Point& p) {
        const Point c1{current.x + 2.0 / 3.0 * (q.x - current.x),
                       current.y + 2.0 / 3.0 * (q.y - current.y)};
        const Point c2{p.x + 2.0 / 3.0 * (q.x - p.x), p.y + 2.0 / 3.0 * (q.y - p.y)};
        cubic_to(c1, c2, p);
    }
    void cubic_to(const Point& c1, const Point& c2, const Point& p) {
        path.commands.push_back(textlib::glyph_cubic_to);
        for (const Point& point : {c1, c2, p}) {
            path.points.push_back(static_cast<float>(point.x));
            path.points.push_back(static_cast<float>(point.y));
        }
        include_cubic_extrema(current, c1, c2, p);
        include(p);
        current = p;
    }
    void close() { path.commands.push_back(textlib::glyph_close); }

    bool has_ink() const { return min_y <= max_y; }
    double top() const { return -min_y; }     // above the baseline
    double bottom() const { return -max_y; }  // lowest point, y up

private:
    void add_point(const Point& p) {
        path.points.push_back(static_cast<float>(p.x));
        path.points.push_back(static_cast<float>(p.y));
        include(p);
    }
    void include(const Point& p) {
        min_y = std::min(min_y, p.y);
        max_y = std::max(max_y, p.y);
    }
    // The y extrema of a cubic lie where its derivative vanishes; only y matters here.
    void include_cubic_extrema(const Point& p0, const Point& p1, const Point& p2, const Point& p3) {
        const double a = -p0.y + 3 * p1.y - 3 * p2.y + p3.y;
        const double b = 2 * (p0.y - 2 * p1.y + p2.y);
        const double c = p1.y - p0.y;
        double roots[2];
        int count = 0;
        if (std::abs(a) < 1e-12) {
            if (std::abs(b) > 1e-12) roots[count++] = -c / b;
        } else {
            const double discriminant = b * b - 4 * a * c;
            if (discriminant >= 0) {
                const double root = std::sqrt(discriminant);
                roots[count++] = (-b + root) / (2 * a);
                roots[count++] = (-b - root) / (2 * a);
            }
        }
        for (int i = 0; i < count; ++i) {
            const double t = roots[i];
            if (!(t > 0 && t < 1)) continue;
            const double u = 1 - t;
            include({0, u * u * u * p0.y + 3 * u * u * t * p1.y + 3 * u * t * t * p2.y +
                            t * t * t * p3.y});
        }
    }

    textlib::GlyphPath& path;
    Point current;
    double min_y = HUGE_VAL;
    double max_y = -HUGE_VAL;
};

// Walks one contour's points in double precision, so the on-curve midpoints implied between
// two quadratic controls are exact (FreeType's own walk truncates them to whole units). The
// start is FreeType's: the first point when it is on the curve, else the last point when that
// is, else the midpoint of the two.
void write_contour(OutlineWriter& writer, const std::vector<Point>& points,
                   const std::vector<char>& tags) {
    const size_t n = points.size();
    if (n == 0) return;
    auto tag = [&](size_t i) { return FT_CURVE_TAG(tags[i]); };
    Point start = points[0];
    size_t next = 1;   // first point to visit
    size_t limit = n;  // one past the last point to visit
    if (tag(0) != FT_CURVE_TAG_ON) {
        next = 0;
        if (tag(n - 1) == FT_CURVE_TAG_ON) {
            start = points[n - 1];
            limit = n - 1;
        } else {
            start = midpoint(points[0], points[n - 1]);
        }
    }
    writer.move_to(start);
    size_t i = next;
    while (i < limit) {
        if (tag(i) == FT_CURVE_TAG_ON) {
            writer.line_to(points[i]);
            ++i;
        } else if (tag(i) == FT_CURVE_TAG_CUBIC) {
            if (i + 1 >= limit) break;  // a lone cubic control: malformed, end the contour
            const Point& c1 = points[i];
            const Point& c2 = points[i + 1];
            writer.cubic_to(c1, c2, i + 2 < limit ? points[i + 2] : start);
            i += 3;
        } else {
            const Point& q = points[i];
            if (i + 1 >= limit) {
                writer.conic_to(q, start);
                ++i;
            } else if (tag(i + 1) == FT_CURVE_TAG_ON) {
                writer.conic_to(q, points[i + 1]);
                i += 2;
            } else {
                writer.conic_to(q, midpoint(q, points[i + 1]));
                ++i;
            }
        }
    }
    writer.close();
}

}  // namespace

std::optional<textlib::GlyphPath> Win32GlyphPathProvider::glyph_path(const textlib::GlyphKey& key) {
    try {
        const FontFace& font = fonts.face(key.family_id, key.bold != 0, key.italic != 0);
        const char32_t code_point = key.code_point < 0 || key.code_point > 0xFFFF
                                        ? U'\uFFFD'
                                        : static_cast<char32_t>(key.code_point);
        const uint32_t glyph = FontBackend::glyph_index(font, code_point);
        if (FT_Load_Glyph(font.face, glyph, FT_LOAD_NO_SCALE) != 0) return std::nullopt;
        FT_GlyphSlot slot = font.face->glyph;
        if (slot->format != FT_GLYPH_FORMAT_OUTLINE) return std::nullopt;
        FT_Outline& outline = slot->outline;
        if (font.synthetic_bold && outline.n_points > 0) {
            const FT_Pos strength = std::lround(font.units_per_em / 24.0);
            if (FT_Outline_EmboldenXY(&outline, strength, strength) != 0) return std::nullopt;
        }

        textlib::GlyphPath path;
        path.advance = static_cast<float>(FontBackend::advance(font, glyph));
        path.units_per_em = static_cast<float>(fixed_em_units);
        OutlineWriter writer(path);
        const double shear = font.synthetic_italic ? synthetic_italic_shear : 0.0;
        std::vector<Point> points;
        std::vector<char> tags;
        int first = 0;
        for (int c = 0; c < outline.n_contours; ++c) {
            const int last = outline.contours[c];
            if (last < first || last >= outline.n_points) return std::nullopt;
            points.clear();
            tags.clear();
            for (int k = first; k <= last; ++k) {
                const double x = static_cast<double>(outline.points[k].x);
                const double y = static_cast<double>(outline.points[k].y);  // up
                points.push_back({(x + shear * y) * font.em_scale, -y * font.em_scale});
                tags.push_back(outline.tags[k]);
            }
            write_contour(writer, points, tags);
            first = last + 1;
        }
        if (writer.has_ink()) {
            const double top = std::ceil(writer.top());
            const double bottom = std::floor(writer.bottom());
            path.top = static_cast<float>(top);
            path.depth = static_cast<float>(std::max(0.0, (top - bottom) - top));
        }
        return path;
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

}  // namespace tarnwick::text
