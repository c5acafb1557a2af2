#include "foundation/window_dpi.h"

#include <atomic>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <mutex>
#include <string_view>
#include <system_error>

namespace {

constexpr int default_dpi = 96;
// Values this long or longer are ignored outright (counted in UTF-16 units,
// the width the variable was always measured in).
constexpr size_t max_override_length = 64;

constexpr int override_not_read = -1;
// override_not_read, 0 for no override, or the overriding DPI.
std::atomic<int> cached_override_dpi{override_not_read};
std::mutex override_read_mutex;

std::atomic<WindowDpiProvider> installed_provider{nullptr};

size_t utf16_length(std::string_view utf8) {
    size_t units = 0;
    for (unsigned char c : utf8) {
        if ((c & 0xC0) == 0x80) continue;  // continuation byte
        units += c >= 0xF0 ? 2 : 1;        // four-byte sequences need a surrogate pair
    }
    return units;
}

bool is_blank(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

int read_override_dpi() {
    const double scale = parse_dpi_scale_override(std::getenv("DRAWMERE_DPI_SCALE"));
    if (scale <= 0) return 0;
    // scale * 96 lies within [24, 768]; lround rounds halves away from zero.
    return static_cast<int>(std::lround(scale * default_dpi));
}

int override_dpi() {
    int dpi = cached_override_dpi.load(std::memory_order_acquire);
    if (dpi != override_not_read) return dpi;
    std::lock_guard<std::mutex> lock(override_read_mutex);
    dpi = cached_override_dpi.load(std::memory_order_acquire);
    if (dpi == override_not_read) {
        dpi = read_override_dpi();
        cached_override_dpi.store(dpi, std::memory_order_release);
    }
    return dpi;
}

}  // namespace

double parse_dpi_scale_override(const char* value) {
    if (!value || !*value) return 0;
    const std::string_view text(value);
    if (utf16_length(text) >= max_override_length) return 0;

    size_t start = 0;
    while (start < text.size() && is_blank(text[start])) ++start;
    if (start < text.size() && text[start] == '+') {
        ++start;
        // from_chars takes a minus sign itself; "+-1" or "++1" is no number.
        if (start < text.size() && (text[start] == '-' || text[start] == '+')) return 0;
    }
    double scale = 0;
    const auto result = std::from_chars(text.data() + start, text.data() + text.size(), scale,
                                        std::chars_format::general);
    if (result.ec != std::errc{}) return 0;
    // Written so that NaN fails too.
    if (!(scale >= 0.25 && scale <= 8.0)) return 0;
    return scale;
}

int get_window_dpi(WindowHandle window) {
    const int forced = override_dpi();
    if (forced > 0) return forced;
    const WindowDpiProvider provider = installed_provider.load(std::memory_order_acquire);
    if (provider) {
        const int dpi = provider(window);
        if (dpi >= 1) return dpi;
    }
    return default_dpi;
}

void set_window_dpi_provider(WindowDpiProvider provider) {
    installed_provider.store(provider, std::memory_order_release);
}

void reset_dpi_override_cache() {
    std::lock_guard<std::mutex> lock(override_read_mutex);
    cached_override_dpi.store(override_not_read, std::memory_order_release);
}
