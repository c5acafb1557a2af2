#pragma once

// How the brush command reads its value words: a brush identity written as
// 32 hexadecimal digits, a library index from a number, and a bitmap path
// that may end in an import threshold. Pure functions of the words.

#include "persist/brush_record.h"

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// Exactly 32 hexadecimal digits (either case): the first 16 give the first
// half of the identity, the last 16 the second, most significant digit first.
std::optional<tarnwick::BrushHash> parse_brush_hash_word(std::string_view word);

// The library index a number names, its fraction dropped: nothing when the
// value is negative, not finite, NaN or not below `entry_count`.
std::optional<size_t> library_index_of(double value, size_t entry_count);

// The default coverage threshold of a bitmap import.
inline constexpr double default_import_threshold = 0.12;

struct BitmapWords {
    std::string path;  // empty when no word names one
    double threshold = default_import_threshold;
};

// Words `first` and on joined by single blanks up to the first empty or
// missing word. When the text after the last blank is wholly a C number
// (no overflow or underflow) strictly between 0 and 1, it is the threshold
// and the text before that blank the path; otherwise all of it is the path,
// so a file named "x.bmp 1" keeps its last word.
BitmapWords bitmap_path_and_threshold(const std::vector<std::string>& words, size_t first);
