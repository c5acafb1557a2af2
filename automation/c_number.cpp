/*
 * Reads numbers the same way whatever the process locale is. c_strtod hands the text to strtod_l
 * with one shared "C" locale, while c_atol and c_atoi64 use no locale at all and share one digit
 * loop that stops at the type's limits.
 */
#include "automation/c_number.h"

#include <cerrno>
#include <clocale>
#include <cstdlib>
#include <limits>

namespace agentdrive {

namespace {

locale_t c_locale() {
    static const locale_t locale = newlocale(LC_ALL_MASK, "C", locale_t{});
    return locale;
}

// Reads the decimal digits after blanks and a sign, saturating at
// [minimum, maximum].
template <typename Integer>
Integer read_saturated(const std::string& text) {
    size_t i = 0;
    while (i < text.size() && is_c_blank(text[i])) ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
        negative = text[i] == '-';
        ++i;
    }
    // Accumulate toward the sign so that the minimum, whose magnitude is one
    // above the maximum, is reachable.
    Integer value = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        const Integer digit = static_cast<Integer>(text[i] - '0');
        if (negative) {
            // Tested before multiplying, because signed overflow is undefined. For int64_t,
            // -922337203685477580 followed by 8 reaches the minimum exactly, and followed by 9 it
            // returns the minimum here.
            if (value < (std::numeric_limits<Integer>::min() + digit) / 10) {
                return std::numeric_limits<Integer>::min();
            }
            value = value * 10 - digit;
        } else {
            if (value > (std::numeric_limits<Integer>::max() - digit) / 10) {
                return std::numeric_limits<Integer>::max();
            }
            value = value * 10 + digit;
        }
    }
    return value;
}

}  // namespace

CStrtodResult c_strtod(const std::string& text) {
    CStrtodResult result;
    const locale_t locale = c_locale();
    // Without a locale the result keeps consumed at 0, just as for text that starts with no
    // number.
    if (!locale) return result;
    char* end = nullptr;
    const int saved_errno = errno;
    // strtod_l leaves errno alone on success, so an ERANGE from earlier code would otherwise be
    // taken for this call's.
    errno = 0;
    result.value = strtod_l(text.c_str(), &end, locale);
    result.range_error = errno == ERANGE;
    errno = saved_errno;
    result.consumed = static_cast<size_t>(end - text.c_str());
    return result;
}

long c_atol(const std::string& text) {
    return read_saturated<long>(text);
}

int64_t c_atoi64(const std::string& text) {
    return read_saturated<int64_t>(text);
}

}  // namespace agentdrive
