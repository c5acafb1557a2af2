#pragma once

// The numbers of the automation host's pointer and wheel input, checked
// before they reach the view: the host passes whatever it parsed, infinities,
// NaN and 1e300 included.

#include <QPoint>

#include <optional>

// Strokes from the automation source run on a clock of their own, which
// depends only on the script: the press is at 0 s, and every later sample (a
// move, the release) comes agent_step_seconds after the one before it,
// whatever the wall clock says and however long the client pauses between
// requests. Pen and mouse strokes keep their event times. The rule makes a
// scripted stroke, its stored sample times and its pixels the same on every
// run, however fast or busy the machine is; the live-stroke tick (timer 6),
// which would feed wall-clock time into them, does not run for these strokes.
//
// The clock is a pen moving at a steady 250 client pixels per second: 4 ms
// per pixel between the two rounded client points, at least 1 ms (a move to
// the same point is a pen resting). That is slow enough for the default ema
// stabiliser (20 ms) to trail the pen by about 5 px, so a polyline drawn
// with `stroke` passes through its corners instead of cutting them.
inline constexpr double agent_seconds_per_pixel = 0.004;
inline constexpr double agent_min_step_seconds = 0.001;

// The time between two consecutive samples of an automation stroke, seconds.
double agent_step_seconds(QPoint from, QPoint to);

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
