#include "app/view/dpi_provider.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <map>
#include <string_view>
#include <system_error>

namespace {

constexpr double lowest_scale = 0.25;
constexpr double highest_scale = 8.0;

// The desktop's variables as the program found them at its start.
QtScaleVariables taken_variables;

bool is_blank(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// A factor as Qt reads one: a decimal number in the "C" locale, blanks around
// it allowed, nothing else; only finite values above 0 count.
std::optional<double> parse_factor(std::string_view text) {
    while (!text.empty() && is_blank(text.front())) text.remove_prefix(1);
    while (!text.empty() && is_blank(text.back())) text.remove_suffix(1);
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
        const double scale =
            desktop_screen_scales({{std::string(), screen->logicalDotsPerInch()}}, taken_variables)
                .front();
        return static_cast<int>(std::lround(scale * 96.0));
    }
    const QList<QScreen*> screens = QGuiApplication::screens();
    std::vector<ScreenScaleInput> inputs;
    inputs.reserve(static_cast<size_t>(screens.size()));
    size_t index = 0;
    for (const QScreen* each : screens) {
        if (each == screen) index = inputs.size();
        inputs.push_back({each->name().toStdString(), each->logicalDotsPerInch()});
    }
    if (inputs.empty()) return 0;
    const double scale = desktop_screen_scales(inputs, taken_variables)[index];
    return static_cast<int>(std::lround(scale * 96.0));
}

std::optional<std::string> take_variable(const char* name) {
    const char* value = std::getenv(name);
    if (!value) return std::nullopt;
    std::string kept(value);
    unsetenv(name);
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

    std::vector<double> scales;
    scales.reserve(screens.size());
    for (size_t screen = 0; screen < screens.size(); ++screen) {
        const ScreenScaleInput& input = screens[screen];
        double scale = input.logical_dpi >= 1 && std::isfinite(input.logical_dpi)
                           ? input.logical_dpi / 96.0
                           : 1.0;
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
    setenv("QT_ENABLE_HIGHDPI_SCALING", "0", 1);
}

void install_window_dpi_provider() {
    set_window_dpi_provider(&desktop_dpi_of);
}

int scale_px(int px, int dpi) {
    return std::max(static_cast<int>(std::lround(static_cast<double>(px) * dpi / 96.0)), 1);
}
