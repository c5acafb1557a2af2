#pragma once

// From client pixels to world points for every renderer that evaluates pixels one by one (paper
// fill, banded region render). The arithmetic is written once here, in one order, so that all of
// them map a pixel to the same world point bit for bit.

#include <cstdint>

#include "engine/canvas_view.h"
#include "engine/geometry.h"

namespace tarnwick {

class PixelMapping {
public:
    // `view` must be sanitised; the client centre is (max(width, 1) / 2, max(height, 1) / 2).
    PixelMapping(const CanvasView& view, int32_t width, int32_t height);

    // The world point under the client point (px, py):
    // d = (p - centre) / zoom, then centre + d turned by the view's rotation.
    Vec2 world_at(double px, double py) const {
        const double dx = (px - half_width_) / view_.zoom;
        const double dy = (py - half_height_) / view_.zoom;
        if (!rotated_) return {view_.center_x + dx, view_.center_y + dy};
        return {view_.center_x + dx * cos_ - dy * sin_, view_.center_y + dx * sin_ + dy * cos_};
    }

    // Without rotation the world x of a point depends on its client x only, and y on y: these
    // give the same values as world_at then.
    bool rotated() const { return rotated_; }
    double unrotated_world_x(double px) const {
        return view_.center_x + (px - half_width_) / view_.zoom;
    }
    double unrotated_world_y(double py) const {
        return view_.center_y + (py - half_height_) / view_.zoom;
    }

private:
    CanvasView view_;
    double half_width_ = 0.5;
    double half_height_ = 0.5;
    bool rotated_ = false;
    double cos_ = 1.0;
    double sin_ = 0.0;
};

}  // namespace tarnwick
