#include "app/shell/window_font.h"

#include <QFontMetricsF>
#include <QString>

#include <gtest/gtest.h>

namespace {

// A family whose face has its characters all as wide is kept; one that resolves to a
// proportional face (DejaVu Sans, or Consolas where it is not installed and no configuration
// finds a monospaced face for it) gives way to a face whose characters line up in columns.
TEST(WindowFont, AMonospacedFontHasItsCharactersAllAsWide) {
    for (const char* family : {"DejaVu Sans Mono", "DejaVu Sans", "Consolas"}) {
        SCOPED_TRACE(family);
        QFont font = monospaced_font(QString::fromUtf8(family));
        font.setPointSizeF(9.5);
        const QFontMetricsF metrics(font);
        const qreal width = metrics.horizontalAdvance(QLatin1Char('i'));
        EXPECT_GT(width, 0);
        for (const QChar character : QStringLiteral("Wm.0 "))
            EXPECT_EQ(metrics.horizontalAdvance(character), width) << character.toLatin1();
    }
    EXPECT_EQ(monospaced_font(QStringLiteral("DejaVu Sans Mono")).family(), "DejaVu Sans Mono");
    EXPECT_NE(monospaced_font(QStringLiteral("DejaVu Sans")).family(), "DejaVu Sans");
}

}  // namespace
