#pragma once

#include <string>

// "Mmm d yyyy hh:mm:ss" from the compiler's __DATE__ ("Mmm dd yyyy", the day
// padded with a blank below 10) and __TIME__: the padding blank is dropped, so
// the first of October reads "Oct 1 2026".
std::string format_build_stamp(const char* date, const char* time);

// The stamp of this build.
std::string build_stamp();
