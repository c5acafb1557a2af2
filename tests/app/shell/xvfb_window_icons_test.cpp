// The icons the window manager gets (_NET_WM_ICON) for the program's windows
// and for a floating pane, in a real X server with openbox.

#include "tests/app/shell/xvfb_session.h"

#include <QDir>
#include <QImage>

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace {

using namespace std::chrono_literals;
using xvfb_test::XvfbSession;

// The window's _NET_WM_ICON: a picture for each size it holds, in order.
std::optional<std::vector<QImage>> window_icons(XvfbSession& session, const std::string& window) {
    // xprop prints the property as "=" followed by 32-bit values in decimal, separated by commas.
    // The -len limit has to exceed the largest icon set, or the list would be cut off: the nine
    // program sizes hold 92176 pixels and 18 header values, about 369000 bytes at four bytes each.
    const auto printed =
        session.run_client({"/usr/bin/xprop", "-len", "4000000", "-id", window, "-notype", "-f",
                            "_NET_WM_ICON", "32c", "=$0+\n", "_NET_WM_ICON"});
    if (!printed) return std::nullopt;
    const size_t equals = printed->find('=');
    // For a window without the property xprop prints a message with no "=", so a missing icon
    // gives nullopt.
    if (equals == std::string::npos) return std::nullopt;
    // Width, height, then as many 0xAARRGGBB pixels, rows top-down, for each picture.
    std::vector<uint32_t> values;
    std::istringstream numbers(printed->substr(equals + 1));
    // stoull skips the blank after each comma and stops at the newline that ends the last number.
    for (std::string number; std::getline(numbers, number, ',');)
        values.push_back(static_cast<uint32_t>(std::stoull(number)));
    std::vector<QImage> pictures;
    // Each pass consumes one header and its pixels. A 16 x 16 picture takes 2 + 256 values, so the
    // next header is at index 258.
    for (size_t at = 0; at + 2 <= values.size();) {
        const uint32_t width = values[at], height = values[at + 1];
        at += 2;
        // The header was inside the list, so size() - at cannot wrap below zero. The limit of 1024
        // keeps the casts to int in range, and size_t makes the product 64-bit where size_t is.
        if (width == 0 || height == 0 || width > 1024 || height > 1024 ||
            values.size() - at < size_t{width} * height)
            return std::nullopt;
        QImage picture(static_cast<int>(width), static_cast<int>(height), QImage::Format_ARGB32);
        for (uint32_t y = 0; y < height; ++y)
            for (uint32_t x = 0; x < width; ++x)
                picture.setPixel(static_cast<int>(x), static_cast<int>(y), values[at++]);
        pictures.push_back(picture);
    }
    return pictures;
}

// The icon holds the shipped pictures "<stem>-<size>.png" of exactly these
// sizes, pixel for pixel as Qt hands them over (straight alpha from
// premultiplied pixmaps).
::testing::AssertionResult holds_pictures(const std::vector<QImage>& icons, const char* stem,
                                          const std::vector<int>& sizes) {
    // With equal counts, the index into sizes below is also valid for icons.
    if (icons.size() != sizes.size())
        return ::testing::AssertionFailure()
               << icons.size() << " pictures, wanted " << sizes.size();
    for (size_t index = 0; index < sizes.size(); ++index) {
        const int size = sizes[index];
        const QString file = QDir::cleanPath(
            QStringLiteral(DRAWMERE_TEST_DATA_DIR "/../../../../app/shell/resources/") +
            QString::fromLatin1(stem) + QStringLiteral("-%1.png").arg(size));
        // Premultiplying drops colour that a low alpha cannot carry, so the file must take the
        // same round trip: 0x01640000 comes back as 0x01000000.
        const QImage wanted = QImage(file)
                                  .convertToFormat(QImage::Format_ARGB32_Premultiplied)
                                  .convertToFormat(QImage::Format_ARGB32);
        // A file that cannot be loaded gives a null image of size 0 x 0, which ends here.
        if (wanted.size() != QSize(size, size))
            return ::testing::AssertionFailure() << "cannot read " << file.toStdString();
        // The pixel loop reads both images up to size, so both must have exactly that size.
        if (icons[index].size() != QSize(size, size))
            return ::testing::AssertionFailure()
                   << "picture " << index << " is " << icons[index].width() << " x "
                   << icons[index].height() << ", not " << stem << "-" << size << ".png";
        for (int y = 0; y < size; ++y) {
            for (int x = 0; x < size; ++x) {
                if (icons[index].pixel(x, y) != wanted.pixel(x, y))
                    return ::testing::AssertionFailure()
                           << std::hex << "pixel " << x << ", " << y << " of " << stem << "-"
                           << std::dec << size << ".png is " << std::hex << icons[index].pixel(x, y)
                           << ", wanted " << wanted.pixel(x, y);
            }
        }
    }
    return ::testing::AssertionSuccess();
}

// The order counts, since holds_pictures pairs sizes and icons by position.
const std::vector<int> program_sizes{16, 20, 24, 32, 40, 48, 64, 128, 256};
const std::vector<int> pane_sizes{16, 20, 24, 32, 40, 48, 64};

TEST(XvfbWindowIcons, TheWindowsShowTheProgramsIconAndAFloatingPaneItsOwn) {
    XvfbSession session;
    if (!session.unavailable_reason().empty()) GTEST_SKIP() << session.unavailable_reason();
    if (!session.start_window_manager()) GTEST_SKIP() << "no window manager (openbox)";
    ASSERT_TRUE(session.start_program({}));

    const auto box = session.find_window("^Lumenfold - proof of concept$", 10s);
    ASSERT_TRUE(box) << session.program_errors();
    // Read while the box is still open, as Return closes it below.
    const auto box_icons = window_icons(session, *box);
    ASSERT_TRUE(box_icons);
    EXPECT_TRUE(holds_pictures(*box_icons, "program", program_sizes));
    ASSERT_TRUE(session.focus_and_type(*box, {"Return"}));
    ASSERT_TRUE(session.wait_for_log("Startup initialized", 5s));

    const auto window = session.find_window("^Untitled - Lumenfold$", 5s);
    ASSERT_TRUE(window);
    const auto window_icon = window_icons(session, *window);
    ASSERT_TRUE(window_icon);
    EXPECT_TRUE(holds_pictures(*window_icon, "program", program_sizes));

    // A double click on the Tools pane's caption floats it in a window of its own.
    ASSERT_TRUE(session.wait_for_visible_windows(1, 5s));
    // The box must be gone first, or it would be counted as the second window awaited below. The
    // position is relative to the main window, and 80 ms between the clicks is short enough for
    // Qt's default double-click interval.
    ASSERT_TRUE(session.xdotool({"mousemove", "--window", *window, "1000", "70", "click",
                                 "--repeat", "2", "--delay", "80", "1"}));
    ASSERT_TRUE(session.wait_for_visible_windows(2, 5s)) << "the Tools pane did not float";
    const auto pane = session.find_window("^Tools$", 5s);
    ASSERT_TRUE(pane);
    const auto pane_icons = window_icons(session, *pane);
    ASSERT_TRUE(pane_icons);
    // A pane still carrying the program's icon would fail on the count already, with nine pictures
    // against seven.
    EXPECT_TRUE(holds_pictures(*pane_icons, "pane-tools-high", pane_sizes));
}

}  // namespace
