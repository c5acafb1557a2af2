#pragma once

// How the text, arrow and shape commands read their number words. Each
// reader makes any double a client sends safe to pass on: nothing here
// converts a value that does not fit its target type.

#include <cstdint>
#include <optional>
#include <string>

// Client coordinates beyond this are clamped before they become integers.
inline constexpr double content_coordinate_limit = 1e9;

// A client coordinate as the commands pass it on: clamped to +-1e9, then
// truncated toward zero. Only for finite values.
double content_client_coordinate(double value);

// A text note id from a number word, the fraction dropped; 0 (which names
// no note) for a value below 0, at or beyond 2^64, or NaN.
uint64_t content_note_id(double value);

// The wrap width word of `text create`: 0 (the default width) for a word that
// is not a number, a NaN or a value of 0 or less; the value itself within
// 1..1,000,000; nothing (refused) for an infinity or any other value.
std::optional<double> content_wrap_width(const std::string& word);

// `text size` turns at most this many notches in one command.
inline constexpr double max_text_size_notches = 10000;
