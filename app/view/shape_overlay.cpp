/*
 * Computes where a shape's frame and handles appear on screen and answers hit tests on them.
 * build_shape_overlay reads the shape from the document, works out the frame and markers in world
 * units and maps them to client pixels; the other overlay functions only read that result. A drag
 * goes from nearest_overlay_handle, which yields a name, to overlay_drag_point, which uses the
 * name to find the handle's offset. Sizes fixed in pixels are divided by the zoom so that they
 * look the same at every scale.
 */
#include "app/view/shape_overlay.h"

#include "app/view/view_frame_rules.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

using tarnwick::Vec2;

constexpr double degrees_to_radians = 0.017453292519943295;
// A rotate handle's marker sits this many pixels further out than the others.
constexpr double rotate_handle_extra_px = 18.0;

// A client area with no width or height would break the mapping's assumption of at least one pixel
// per side, so 0 and negative sizes become 1.
int32_t side_of(int32_t pixels) {
    return std::max<int32_t>(pixels, 1);
}

Vec2 to_client(const ClientMapping& mapping, Vec2 world) {
    return tarnwick::world_to_client(mapping.view, world, side_of(mapping.width),
                                     side_of(mapping.height));
}

// c + R(theta) (x, y).
Vec2 frame_point(Vec2 center, double theta, double x, double y) {
    const double c = std::cos(theta);
    const double s = std::sin(theta);
    return {center.x + c * x - s * y, center.y + s * x + c * y};
}

// The result points into overlay.handles, so it is valid only while that vector is unchanged. An
// unknown name gives null.
const ShapeOverlayHandle* handle_named(const ShapeOverlay& overlay, const std::string& name) {
    for (const ShapeOverlayHandle& handle : overlay.handles) {
        if (handle.name == name) return &handle;
    }
    return nullptr;
}

}  // namespace

bool build_shape_overlay(const tarnwick::Document* document, int32_t stroke_id,
                         const ClientMapping& mapping, ShapeOverlay* overlay) {
    if (document == nullptr || overlay == nullptr || stroke_id <= 0) return false;
    const std::optional<tarnwick::Shape> shape =
        tarnwick::Document::shape_for_stroke(document, stroke_id);
    // Up to the geometry check below, a false return leaves the caller's overlay untouched; after
    // it the old contents are replaced.
    if (!shape) return false;
    tarnwick::ShapeGeometry geometry;
    if (!tarnwick::build_shape_geometry(*shape, &geometry)) return false;

    // The lower bound keeps the divisions by zoom below from dividing by zero.
    const double zoom = std::max(tarnwick::sanitize_canvas_view(mapping.view).zoom, 1e-12);
    // World units: half the line plus 8 pixels.
    const double pad = shape->width * 0.5 + shape_handle_reach_px / zoom;
    *overlay = ShapeOverlay{};
    if (geometry.has_frame) {
        const double theta = geometry.frame_theta * degrees_to_radians;
        const double a = pad + geometry.frame_half_width;
        const double b = pad + geometry.frame_half_height;
        const Vec2 center = geometry.frame_center;
        overlay->has_frame = true;
        // The corners run round the frame, so joining each to the next, and the last to the first,
        // draws its outline. The first two share the edge that holds top_center.
        overlay->corners = {to_client(mapping, frame_point(center, theta, -a, -b)),
                            to_client(mapping, frame_point(center, theta, a, -b)),
                            to_client(mapping, frame_point(center, theta, a, b)),
                            to_client(mapping, frame_point(center, theta, -a, b))};
        overlay->top_center = to_client(mapping, frame_point(center, theta, 0.0, -b));
    }
    for (const tarnwick::ShapeHandle& handle : geometry.handles) {
        double reach = pad;
        // At zoom 2 the extra 18 pixels are 9 world units, so a pad of 6 becomes a reach of 15.
        if (handle.kind == tarnwick::ShapeHandleKind::rotate) {
            reach += rotate_handle_extra_px / zoom;
        }
        ShapeOverlayHandle marker;
        marker.name = handle.name;
        marker.kind = handle.kind;
        marker.offset = {reach * handle.direction.x, reach * handle.direction.y};
        // The offset is added in world units before mapping, and is stored in world units too,
        // because overlay_drag_point subtracts it from a world point.
        marker.position = to_client(mapping, handle.position + marker.offset);
        overlay->handles.push_back(std::move(marker));
    }
    // A shape with a frame but no handles also gives false, although the frame has been filled in.
    return !overlay->handles.empty();
}

bool shape_stroke_present(const tarnwick::Document* document, int32_t stroke_id) {
    if (document == nullptr || stroke_id <= 0) return false;
    if (!tarnwick::Document::shape_for_stroke(document, stroke_id)) return false;
    const tarnwick::Stroke* stroke = tarnwick::Document::stroke_with_id(document, stroke_id);
    if (stroke == nullptr || !stroke->visible || !stroke->enabled) return false;
    // The stroke holds only its layer's id, so the layer is searched for; a stroke whose layer is
    // not found counts as absent.
    const auto layer = std::find_if(
        document->layers.begin(), document->layers.end(),
        [&](const tarnwick::Layer& candidate) { return candidate.id == stroke->layer_id; });
    return layer != document->layers.end() && layer->visible;
}

bool overlay_grabbable(const ShapeOverlay& overlay, const ClientMapping& mapping) {
    if (overlay.handles.empty()) return false;
    // The box starts inside out, so the first real position sets all four sides. std::min and
    // std::max keep their first argument when the second is NaN, so a NaN coordinate does not move
    // the box.
    double min_x = std::numeric_limits<double>::infinity();
    double min_y = min_x;
    double max_x = -min_x;
    double max_y = -min_x;
    for (const ShapeOverlayHandle& handle : overlay.handles) {
        min_x = std::min(min_x, handle.position.x);
        min_y = std::min(min_y, handle.position.y);
        max_x = std::max(max_x, handle.position.x);
        max_y = std::max(max_y, handle.position.y);
    }
    const double reach = shape_handle_reach_px;
    // Written so that a NaN position fails every test.
    const bool large_enough =
        max_x - min_x >= shape_min_handle_span_px || max_y - min_y >= shape_min_handle_span_px;
    // The box around the handles is tested, widened by the reach. With a client 800 pixels wide, a
    // box starting at x = 808 still passes.
    const bool near_client = max_x + reach >= 0.0 && max_y + reach >= 0.0 &&
                             min_x - reach <= side_of(mapping.width) &&
                             min_y - reach <= side_of(mapping.height);
    return large_enough && near_client;
}

bool shape_editable(const tarnwick::Document* document, int32_t stroke_id,
                    const ClientMapping& mapping) {
    // Presence is tested first because build_shape_overlay does not look at visibility, so a
    // hidden stroke would still get an overlay.
    if (!shape_stroke_present(document, stroke_id)) return false;
    ShapeOverlay overlay;
    return build_shape_overlay(document, stroke_id, mapping, &overlay) &&
           overlay_grabbable(overlay, mapping);
}

std::string nearest_overlay_handle(const ShapeOverlay& overlay, Vec2 point) {
    // Squared distances are compared, which saves a square root. Offsets of 6 and 5 give 61,
    // within 64, while 6 and 6 give 72 and miss.
    const double reach_squared = shape_handle_reach_px * shape_handle_reach_px;
    std::string best;
    double best_distance = std::numeric_limits<double>::infinity();
    for (const ShapeOverlayHandle& handle : overlay.handles) {
        const double dx = handle.position.x - point.x;
        const double dy = handle.position.y - point.y;
        const double distance = dx * dx + dy * dy;
        // The negated comparison also skips a NaN distance, and its "or equal" lets a later handle
        // replace an earlier one at the same distance.
        if (distance > reach_squared || !(distance <= best_distance)) continue;
        best_distance = distance;
        best = handle.name;
    }
    return best;
}

Vec2 overlay_drag_point(const ShapeOverlay& overlay, const std::string& name, Vec2 pointer) {
    const ShapeOverlayHandle* handle = handle_named(overlay, name);
    // Other kinds of handle, and names not in the overlay, follow the pointer unchanged.
    if (handle == nullptr || handle->kind != tarnwick::ShapeHandleKind::resize) return pointer;
    return pointer - handle->offset;
}

Vec2 pixel_to_world(const ClientMapping& mapping, double x, double y) {
    // Adding 0.5 moves from the pixel's corner to its centre.
    return tarnwick::client_to_world(mapping.view, {x + 0.5, y + 0.5}, side_of(mapping.width),
                                     side_of(mapping.height));
}

uint32_t color_to_argb(double r, double g, double b) {
    const auto channel = [](double value) -> uint32_t {
        const double unit = std::isnan(value) ? 1.0 : std::clamp(value, 0.0, 1.0);
        return static_cast<uint32_t>(round_half_away(unit * 255.0));
    };
    // Alpha is always 255. Channels 1, 0.5 and 0 give 255, 128 (from 127.5) and 0, so 0xFFFF8000.
    return 0xFF000000u | channel(r) << 16 | channel(g) << 8 | channel(b);
}

tarnwick::Shape shape_with_palette_style(const tarnwick::Shape& shape, const ToolSettings& tools,
                                         double zoom) {
    tarnwick::Shape styled = shape;
    const double old_width = shape.width;
    const double new_width = tools.line_width / zoom;
    // For an old width of 4 the tolerance is 4e-9; for any width below 1 it stays at 1e-9.
    if (!(std::fabs(new_width - old_width) <= std::max(old_width, 1.0) * 1e-9)) {
        styled.width = new_width;
    }
    styled.opacity = tools.shape_opacity;
    styled.color = tools.shape_color;
    if (const tarnwick::ShapeKind* kind = tarnwick::find_shape_kind(styled.kind)) {
        // Runs after the width is set, so that rescale receives both the new width, in the shape,
        // and the old one.
        if (kind->rescale) kind->rescale(styled, old_width);
    }
    // Comes last so that it sees the final width, style and rescaled parts.
    tarnwick::normalize_shape(&styled);
    return styled;
}
