#include "app/shell/window_font.h"

#include <QFontDatabase>
#include <QFontMetricsF>
#include <QScreen>
#include <QStringList>
#include <QWidget>

#include <algorithm>
#include <cmath>
#include <map>

namespace {

QFont fixed_pitch_font(const QString& family) {
    QFont font(family);
    font.setStyleHint(QFont::Monospace);
    font.setFixedPitch(true);
    return font;
}

// Whether the face `font` resolves to has narrow and wide letters, a dot and a digit of its own,
// all as wide. (Qt's fixed-pitch flag is false for some monospaced faces that fontconfig marks as
// dual-width, and a face without a character borrows it from another.)
bool is_monospaced(const QFont& font) {
    const QFontMetricsF metrics(font);
    const QString sample = QStringLiteral("iWm.0");
    const qreal width = metrics.horizontalAdvance(sample.front());
    if (width <= 0) return false;
    return std::all_of(sample.begin(), sample.end(), [&](QChar character) {
        return metrics.inFont(character) && metrics.horizontalAdvance(character) == width;
    });
}

QString find_monospaced_family(const QString& family) {
    QStringList candidates{family, QFontDatabase::systemFont(QFontDatabase::FixedFont).family()};
    const QStringList installed = QFontDatabase::families(QFontDatabase::Latin);
    // Those that say they are fixed-pitch first.
    for (const bool fixed : {true, false}) {
        for (const QString& each : installed) {
            if (QFontDatabase::isFixedPitch(each) == fixed && !QFontDatabase::isPrivateFamily(each))
                candidates.append(each);
        }
    }
    for (const QString& candidate : candidates) {
        if (is_monospaced(fixed_pitch_font(candidate))) return candidate;
    }
    return family;
}

}  // namespace

QFont font_at_window_dpi(QFont font, int window_dpi, const QWidget* widget) {
    if (font.pointSizeF() > 0) {
        font.setPixelSize(
            std::max(1, static_cast<int>(std::lround(font.pointSizeF() * window_dpi / 72.0))));
    } else if (font.pixelSize() > 0) {
        const QScreen* screen = widget ? widget->screen() : nullptr;
        const double screen_dpi = screen ? screen->logicalDotsPerInchY() : 96.0;
        font.setPixelSize(
            std::max(1, static_cast<int>(std::lround(font.pixelSize() * window_dpi /
                                                     (screen_dpi > 0 ? screen_dpi : 96.0)))));
    }
    return font;
}

QFont monospaced_font(const QString& family) {
    // The fonts installed do not change while the program runs; the search is made once.
    static std::map<QString, QString> found;
    auto known = found.find(family);
    if (known == found.end()) known = found.emplace(family, find_monospaced_family(family)).first;
    return fixed_pitch_font(known->second);
}
