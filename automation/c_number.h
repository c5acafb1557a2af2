#pragma once

// Locale-free readers of number words, with the grammar of the C library's
// strtod, atol and _atoi64 in the "C" locale. The editor's toolkit sets the
// process locale from the environment, after which the C library would read
// "1.5" as 1 under a comma-decimal locale; every automation command reads its
// number words through these instead.

#include <cstddef>
#include <cstdint>
#include <string>

namespace agentdrive {

struct CStrtodResult {
    double value = 0;
    // Bytes of the text that form the number; 0 when no number starts it.
    size_t consumed = 0;
    // The value overflowed to an infinity or underflowed (strtod's ERANGE).
    bool range_error = false;
};

// strtod's whole grammar in the "C" locale: leading blanks, a sign, decimal
// and hexadecimal forms, inf, infinity and nan. The text ends at the first
// NUL byte, as it does for strtod.
CStrtodResult c_strtod(const std::string& text);

// Leading C blanks, an optional sign, then decimal digits up to the first
// other byte; 0 without digits. Saturates at the type's limits instead of
// overflowing.
long c_atol(const std::string& text);
int64_t c_atoi64(const std::string& text);

// The C locale's blank bytes: space, tab, line feed, vertical tab, form feed
// and carriage return (isspace would depend on the locale).
inline bool is_c_blank(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

}  // namespace agentdrive
