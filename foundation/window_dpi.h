#pragma once

// The dots per inch that user-interface sizes scale by (size * dpi / 96).
//
// DRAWMERE_DPI_SCALE, read once per process, forces a fixed scale for every
// window (reproducible automated runs and screenshots). Without it the answer
// comes from a provider that the windowing layer installs; until one is
// installed, and whenever it has no answer, the DPI is 96.

// A window as the installed provider understands it; may be null, meaning
// the screen.
using WindowHandle = const void*;

// Returns the logical DPI of the window's screen (of the primary screen for a
// null window), or a value below 1 when it cannot tell.
using WindowDpiProvider = int (*)(WindowHandle window);

// A positive DPI for the window; null is allowed.
int get_window_dpi(WindowHandle window);

// Installs the platform query; null removes it. Safe to call from any thread.
void set_window_dpi_provider(WindowDpiProvider provider);

// The scale an override value asks for, or 0 for no override: the value must
// be present, non-empty, shorter than 64 characters, start with a decimal
// number (leading blanks and a plus sign allowed, text after it ignored; "C"
// locale whatever the process locale is), and lie within [0.25, 8].
double parse_dpi_scale_override(const char* value);

// Forgets the override read from the environment, so the next query reads it
// again. For tests: a running program reads the variable only once.
void reset_dpi_override_cache();
