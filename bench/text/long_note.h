#pragma once

// What the text benchmarks of long notes share: the note's text and the peak memory counter.

#include <sys/resource.h>

#include <cstddef>
#include <string>

namespace text_bench {

// `length` characters of Latin filler; with `paragraphs`, a line feed replaces the first space
// after every 200 characters.
inline std::u32string long_note_text(size_t length, bool paragraphs) {
    const std::u32string words =
        U"Lorem ipsum dolor sit amet, consectetur adipiscing elit, sed do eiusmod tempor "
        U"incididunt ut labore et dolore magna aliqua. Ut enim ad minim veniam, quis nostrud ";
    std::u32string text;
    text.reserve(length);
    size_t since_break = 0;
    while (text.size() < length) {
        for (const char32_t c : words) {
            if (text.size() == length) break;
            if (paragraphs && since_break >= 200 && c == U' ') {
                text.push_back(U'\n');
                since_break = 0;
                continue;
            }
            text.push_back(c);
            ++since_break;
        }
    }
    return text;
}

// The process's peak resident memory so far, in MB.
inline double peak_resident_megabytes() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_maxrss) / 1024.0;
}

}  // namespace text_bench
