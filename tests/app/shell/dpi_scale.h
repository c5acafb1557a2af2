#pragma once

// Runs a part of a widget test at another DPI scale; the test programs' own
// scale (1) comes back when it ends.

#include "foundation/window_dpi.h"

#include <cstdlib>

class DpiScale {
public:
    explicit DpiScale(const char* scale) {
        setenv("DRAWMERE_DPI_SCALE", scale, 1);
        reset_dpi_override_cache();
    }
    ~DpiScale() {
        setenv("DRAWMERE_DPI_SCALE", "1", 1);
        reset_dpi_override_cache();
    }
    DpiScale(const DpiScale&) = delete;
    DpiScale& operator=(const DpiScale&) = delete;
};
