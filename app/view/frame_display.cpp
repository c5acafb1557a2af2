/*
 * Holds an opaque copy of the frame and paints the window from that copy. copy_from_frame clips
 * the region to the frame, refreshes those pixels through copy_pixels_opaque and leaves the rest
 * as earlier copies left them. draw then reads the image without changing it, so a region must be
 * copied before it is drawn, or older pixels show.
 */
#include "app/view/frame_display.h"

#include <QPainter>

#include <cstring>

void copy_pixels_opaque(const uint8_t* source, uint32_t* target, int64_t count) {
    // Little-endian words: the fourth byte is the top byte. The loop compiles
    // to vector ORs.
    for (int64_t i = 0; i < count; ++i) {
        uint32_t pixel;
        // memcpy reads the word without asking for an aligned source.
        std::memcpy(&pixel, source + i * 4, sizeof pixel);
        target[i] = pixel | 0xFF000000u;
    }
}

void FrameDisplay::copy_from_frame(const uint8_t* front, int32_t width, int32_t height,
                                   const QRegion& region) {
    if (!front || width <= 0 || height <= 0) return;
    QRegion wanted = region.intersected(QRect(0, 0, width, height));
    if (display.width() != width || display.height() != height ||
        display.format() != QImage::Format_RGB32) {
        display = QImage(width, height, QImage::Format_RGB32);
        // After a failed allocation the null image has width 0, so the next call finds a size
        // mismatch and tries again.
        if (display.isNull()) return;
        wanted = QRegion(0, 0, width, height);
    }
    const int64_t source_stride = static_cast<int64_t>(width) * 4;
    for (const QRect& rect : wanted) {
        for (int y = rect.top(); y <= rect.bottom(); ++y) {
            const uint8_t* source = front + y * source_stride + static_cast<int64_t>(rect.x()) * 4;
            auto* target = reinterpret_cast<uint32_t*>(display.scanLine(y)) + rect.x();
            copy_pixels_opaque(source, target, rect.width());
        }
    }
    // Counts a call even if its clipped region was empty.
    ++blits;
}

void FrameDisplay::draw(QPainter& painter, const QRegion& region) const {
    if (display.isNull()) return;
    const QRegion wanted = region.intersected(display.rect());
    // RGB32 over anything is a copy; Source says so, so Qt never blends.
    const QPainter::CompositionMode mode = painter.compositionMode();
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    for (const QRect& rect : wanted) painter.drawImage(rect.topLeft(), display, rect);
    painter.setCompositionMode(mode);
}
