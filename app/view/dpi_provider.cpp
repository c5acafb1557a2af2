#include "app/view/dpi_provider.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <map>
#include <string_view>
#include <system_error>
#include <utility>

namespace {

constexpr double lowest_scale = 0.25;
constexpr double highest_scale = 8.0;

// The desktop's variables as the program found them at its start.
QtScaleVariables taken_variables;
// Set once the program has turned Qt's scaling off: the variable's value is
// then its own, not the desktop's.
bool scaling_turned_off = false;

bool is_blank(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

std::string_view trimmed(std::string_view text) {
    while (!text.empty() && is_blank(text.front())) text.remove_prefix(1);
    while (!text.empty() && is_blank(text.back())) text.remove_suffix(1);
    return text;
}

// A factor as Qt reads one: a decimal number in the "C" locale, blanks around
// it allowed, nothing else; only finite values above 0 count.
std::optional<double> parse_factor(std::string_view text) {
    text = trimmed(text);
    if (!text.empty() && text.front() == '+') {
        text.remove_prefix(1);
        if (!text.empty() && (text.front() == '+' || text.front() == '-')) return std::nullopt;
    }
    double value = 0;
    const auto result =
        std::from_chars(text.data(), text.data() + text.size(), value, std::chars_format::general);
    if (result.ec != std::errc{} || result.ptr != text.data() + text.size()) return std::nullopt;
    if (!(value > 0) || !std::isfinite(value)) return std::nullopt;
    return value;
}

// An integer setting as Qt reads one: C's strtol with base 0 over the whole
// text, blanks around it allowed, within an int.
std::optional<int> parse_integer(std::string_view text) {
    text = trimmed(text);
    bool negative = false;
    if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    int base = 10;
    if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        base = 16;
        text.remove_prefix(2);
    } else if (text.size() > 1 && text[0] == '0') {
        base = 8;
        text.remove_prefix(1);
    }
    // from_chars would take a second sign.
    if (text.empty() || text.front() == '+' || text.front() == '-') return std::nullopt;
    long long value = 0;
    const auto result = std::from_chars(text.data(), text.data() + text.size(), value, base);
    if (result.ec != std::errc{} || result.ptr != text.data() + text.size()) return std::nullopt;
    if (negative) value = -value;
    if (value < std::numeric_limits<int>::min() || value > std::numeric_limits<int>::max())
        return std::nullopt;
    return static_cast<int>(value);
}

enum class RoundingPolicy { pass_through, round, ceil, floor, round_prefer_floor };

RoundingPolicy parse_rounding_policy(const std::optional<std::string>& text) {
    if (!text) return RoundingPolicy::pass_through;
    constexpr std::pair<std::string_view, RoundingPolicy> names[] = {
        {"Round", RoundingPolicy::round},
        {"Ceil", RoundingPolicy::ceil},
        {"Floor", RoundingPolicy::floor},
        {"RoundPreferFloor", RoundingPolicy::round_prefer_floor},
        {"PassThrough", RoundingPolicy::pass_through},
    };
    const auto same_ignoring_case = [](std::string_view a, std::string_view b) {
        return a.size() == b.size() &&
               std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
                   return std::tolower(static_cast<unsigned char>(x)) ==
                          std::tolower(static_cast<unsigned char>(y));
               });
    };
    for (const auto& [name, policy] : names) {
        if (same_ignoring_case(*text, name)) return policy;
    }
    // Qt warns about a name it does not know and keeps its default.
    return RoundingPolicy::pass_through;
}

// A screen's own factor rounded as the policy says; never below 1, as Qt
// draws nothing at less.
double rounded_factor(double raw, RoundingPolicy policy) {
    double rounded = raw;
    switch (policy) {
        case RoundingPolicy::round:
            rounded = std::floor(raw + 0.5);
            break;
        case RoundingPolicy::ceil:
            rounded = std::ceil(raw);
            break;
        case RoundingPolicy::floor:
            rounded = std::floor(raw);
            break;
        case RoundingPolicy::round_prefer_floor:
            rounded = raw - std::floor(raw) < 0.75 ? std::floor(raw) : std::ceil(raw);
            break;
        case RoundingPolicy::pass_through:
            break;
    }
    return std::max(rounded, 1.0);
}

// The screen's own factor before QT_SCREEN_SCALE_FACTORS and QT_SCALE_FACTOR.
double own_factor(const ScreenScaleInput& screen, bool scaling_enabled, bool use_physical_dpi,
                  RoundingPolicy policy) {
    if (!scaling_enabled) return 1.0;
    double raw = 1.0;
    if (use_physical_dpi && std::isfinite(screen.physical_dpi) && screen.physical_dpi >= 1) {
        raw = std::floor(screen.physical_dpi + 0.5) / 96.0;
    } else if (std::isfinite(screen.logical_dpi) && screen.logical_dpi >= 1) {
        raw = screen.logical_dpi / 96.0;
    }
    return rounded_factor(raw, policy);
}

struct ScreenFactor {
    std::optional<std::string> name;  // none: the screen at the entry's place
    double factor = 1;
};

std::vector<ScreenFactor> parse_screen_factors(std::string_view list) {
    std::vector<ScreenFactor> factors;
    while (true) {
        const size_t end = list.find(';');
        const std::string_view entry = list.substr(0, end);
        const size_t equals = entry.rfind('=');
        if (equals == std::string_view::npos) {
            if (const auto factor = parse_factor(entry)) factors.push_back({std::nullopt, *factor});
        } else if (const auto factor = parse_factor(entry.substr(equals + 1))) {
            factors.push_back({std::string(entry.substr(0, equals)), *factor});
        }
        if (end == std::string_view::npos) break;
        list.remove_prefix(end + 1);
    }
    return factors;
}

ScreenScaleInput scale_input(const QScreen& screen) {
    ScreenScaleInput input;
    input.name = screen.name().toStdString();
    input.logical_dpi = screen.logicalDotsPerInch();
    const QSizeF millimetres = screen.physicalSize();
    const QSize pixels = screen.geometry().size();
    if (millimetres.width() > 0 && millimetres.height() > 0) {
        input.physical_dpi =
            (pixels.width() / millimetres.width() + pixels.height() / millimetres.height()) * 25.4 *
            0.5;
    }
    return input;
}

// The DPI of the window's screen (of the primary screen for a null window),
// among the screens Qt knows now. Runs on the user-interface thread, as every
// caller of get_window_dpi with a widget does.
int desktop_dpi_of(WindowHandle window) {
    if (!QGuiApplication::instance()) return 0;
    const QScreen* screen = nullptr;
    if (window) screen = static_cast<const QWidget*>(window)->screen();
    if (!screen) screen = QGuiApplication::primaryScreen();
    if (!screen) return 0;
    if (!taken_variables.screen_scale_factors) {
        // Without screen factors a screen's scale depends on that screen alone.
        ScreenScaleInput input = scale_input(*screen);
        input.name.clear();
        const double scale = desktop_screen_scales({input}, taken_variables).front();
        return static_cast<int>(std::lround(scale * 96.0));
    }
    const QList<QScreen*> screens = QGuiApplication::screens();
    std::vector<ScreenScaleInput> inputs;
    inputs.reserve(static_cast<size_t>(screens.size()));
    size_t index = 0;
    for (const QScreen* each : screens) {
        if (each == screen) index = inputs.size();
        inputs.push_back(scale_input(*each));
    }
    if (inputs.empty()) return 0;
    const double scale = desktop_screen_scales(inputs, taken_variables)[index];
    return static_cast<int>(std::lround(scale * 96.0));
}

std::optional<std::string> read_variable(const char* name) {
    const char* value = std::getenv(name);
    if (!value) return std::nullopt;
    return std::string(value);
}

std::optional<std::string> take_variable(const char* name) {
    std::optional<std::string> kept = read_variable(name);
    if (kept) unsetenv(name);
    return kept;
}

}  // namespace

std::vector<double> desktop_screen_scales(const std::vector<ScreenScaleInput>& screens,
                                          const QtScaleVariables& variables) {
    // Qt keeps a factor by the screen's name (by the screen itself when it has
    // none), so a later entry for the same screen replaces an earlier one.
    std::map<std::string, double> by_name;
    std::map<size_t, double> by_unnamed_screen;
    bool factors_apply = false;
    const auto set_factor = [&](size_t screen, double factor) {
        if (std::fabs(factor - 1.0) > 1e-12) factors_apply = true;
        if (screens[screen].name.empty()) {
            by_unnamed_screen[screen] = factor;
        } else {
            by_name[screens[screen].name] = factor;
        }
    };
    if (variables.screen_scale_factors) {
        const std::vector<ScreenFactor> factors =
            parse_screen_factors(*variables.screen_scale_factors);
        for (size_t place = 0; place < factors.size(); ++place) {
            const ScreenFactor& entry = factors[place];
            if (!entry.name) {
                if (place < screens.size()) set_factor(place, entry.factor);
                continue;
            }
            for (size_t screen = 0; screen < screens.size(); ++screen) {
                if (screens[screen].name == *entry.name) {
                    set_factor(screen, entry.factor);
                    break;
                }
            }
        }
    }
    const double global =
        variables.scale_factor ? parse_factor(*variables.scale_factor).value_or(1.0) : 1.0;
    const auto integer_setting = [](const std::optional<std::string>& text) {
        return text ? parse_integer(*text) : std::nullopt;
    };
    const bool scaling_enabled = integer_setting(variables.enable_scaling).value_or(1) > 0;
    const bool use_physical_dpi = integer_setting(variables.use_physical_dpi).value_or(0) > 0;
    const RoundingPolicy policy = parse_rounding_policy(variables.rounding_policy);

    std::vector<double> scales;
    scales.reserve(screens.size());
    for (size_t screen = 0; screen < screens.size(); ++screen) {
        const ScreenScaleInput& input = screens[screen];
        double scale = own_factor(input, scaling_enabled, use_physical_dpi, policy);
        if (factors_apply) {
            if (input.name.empty()) {
                const auto found = by_unnamed_screen.find(screen);
                if (found != by_unnamed_screen.end()) scale = found->second;
            } else {
                const auto found = by_name.find(input.name);
                if (found != by_name.end()) scale = found->second;
            }
        }
        scales.push_back(std::clamp(scale * global, lowest_scale, highest_scale));
    }
    return scales;
}

void take_qt_scale_variables() {
    taken_variables.screen_scale_factors = take_variable("QT_SCREEN_SCALE_FACTORS");
    taken_variables.scale_factor = take_variable("QT_SCALE_FACTOR");
    // With Qt's scaling off these change nothing in Qt; they stay.
    taken_variables.rounding_policy = read_variable("QT_SCALE_FACTOR_ROUNDING_POLICY");
    taken_variables.use_physical_dpi = read_variable("QT_USE_PHYSICAL_DPI");
    if (!scaling_turned_off)
        taken_variables.enable_scaling = read_variable("QT_ENABLE_HIGHDPI_SCALING");
    setenv("QT_ENABLE_HIGHDPI_SCALING", "0", 1);
    scaling_turned_off = true;
}

void install_window_dpi_provider() {
    set_window_dpi_provider(&desktop_dpi_of);
}

int scale_px(int px, int dpi) {
    return std::max(static_cast<int>(std::lround(static_cast<double>(px) * dpi / 96.0)), 1);
}
