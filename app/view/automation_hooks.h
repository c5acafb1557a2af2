#pragma once

// The numbers of the automation host's pointer and wheel input, checked
// before they reach the view: the host passes whatever it parsed, infinities,
// NaN and 1e300 included.

#include <QPoint>

#include <optional>

// A client point from automation coordinates: nothing when a coordinate is
// not finite; otherwise each is clamped to +-1e9 and rounded half away from
// zero.
std::optional<QPoint> agent_client_point(double x, double y);

// A pen pressure: clamped to 0..1, NaN as 1.
double agent_pressure(double pressure);

// The zoom after `notches` wheel notches (fractions allowed) of 1.2 each,
// kept within the view's zoom range; nothing when `notches` is not finite or
// the zoom is not a positive number.
std::optional<double> agent_wheel_zoom(double zoom, double notches);
