#pragma once

// The windowing side of get_window_dpi: a widget's DPI is 96 times the scale a
// Qt 6 program with Qt's own high-DPI scaling on gets on the widget's screen in
// the same desktop session. The program scales its sizes by DPI / 96 itself, so
// Qt's scaling is off and Qt is kept from applying the desktop's scale
// variables: the canvas is drawn at the screen's own resolution.

#include "foundation/window_dpi.h"

#include <optional>
#include <string>
#include <vector>

class QWidget;

// The desktop's scale settings for Qt programs, as the environment held them
// (absent: not set).
struct QtScaleVariables {
    std::optional<std::string> screen_scale_factors;  // QT_SCREEN_SCALE_FACTORS
    std::optional<std::string> scale_factor;          // QT_SCALE_FACTOR
    std::optional<std::string> enable_scaling;        // QT_ENABLE_HIGHDPI_SCALING
    std::optional<std::string> rounding_policy;       // QT_SCALE_FACTOR_ROUNDING_POLICY
    std::optional<std::string> use_physical_dpi;      // QT_USE_PHYSICAL_DPI
};

// A screen as the scale computation sees it, in the order of Qt's screen list.
struct ScreenScaleInput {
    std::string name;
    // The screen's logical DPI with Qt's scaling off: QT_FONT_DPI, else the
    // desktop's Xft.dpi, else 96.
    double logical_dpi = 96;
    // The DPI of the screen's pixels over its size in millimetres, the mean of
    // the two axes; 0 when the screen does not tell its size.
    double physical_dpi = 0;
};

// The scale of each screen, as Qt 6.4 computes a program's device pixel ratio.
//
// The screen's own factor: 1 when QT_ENABLE_HIGHDPI_SCALING is an integer
// of at most 0; otherwise its logical DPI / 96 (under QT_USE_PHYSICAL_DPI, an
// integer above 0, its physical DPI rounded to a whole number / 96), rounded
// by QT_SCALE_FACTOR_ROUNDING_POLICY ("Round", "Ceil", "Floor",
// "RoundPreferFloor" (up from .75) or "PassThrough", the default; any case)
// and never below 1.
//
// QT_SCREEN_SCALE_FACTORS replaces that factor, unrounded, whether or not
// the scaling is enabled. It is a ';'-separated list of factors: "name=factor"
// sets the screen of that name, a bare factor the screen at its place in the
// list (counting only the valid entries, named ones included; so "2" alone
// sets the first screen only). The factors take effect only when one of those
// that found its screen differs from 1. A factor is a decimal number above 0,
// blanks around it allowed.
//
// The result is that factor times QT_SCALE_FACTOR, within [0.25, 8]. An
// integer setting is read as C's strtol reads one with base 0 (blanks
// around it, a sign, "0x" for hexadecimal, a leading 0 for octal), all of it
// and within an int, or not at all.
std::vector<double> desktop_screen_scales(const std::vector<ScreenScaleInput>& screens,
                                          const QtScaleVariables& variables);

// Reads the desktop's scale variables for the provider, removes those Qt
// would apply (QT_SCREEN_SCALE_FACTORS, QT_SCALE_FACTOR) from the environment
// and turns Qt's scaling off, so that Qt applies none of it. Call once, before
// QApplication is constructed.
void take_qt_scale_variables();

// Installs the provider; call on the user-interface thread once QApplication exists.
void install_window_dpi_provider();

// The handle get_window_dpi takes for a widget (null means the primary screen).
inline WindowHandle window_handle(const QWidget* widget) {
    return widget;
}

// A size in 96-DPI pixels scaled to `dpi`: max(lround(px * dpi / 96), 1).
int scale_px(int px, int dpi);
