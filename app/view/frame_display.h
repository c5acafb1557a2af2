#pragma once

// What the screen shows of the frame. The frame's fourth byte is stroke
// alpha, not opacity, and Qt would carry it into the window (a zero alpha
// byte stays zero even in an RGB32 target), so the frame never goes to Qt as
// it is: the display image, an RGB32 image of the frame's size, takes the
// frame's pixels with alpha forced to 0xFF, and only the parts a paint
// covers are copied and drawn, so the cost follows what changed. The frame
// itself is never modified.

#include <QImage>
#include <QRegion>

#include <cstdint>

class QPainter;

// Copies `count` pixels of B, G, R, A bytes into the display's pixels with
// the alpha byte set to 0xFF (0xFFRRGGBB words on a little-endian machine).
void copy_pixels_opaque(const uint8_t* source, uint32_t* target, int64_t count);

class FrameDisplay {
public:
    // Copies the parts of `region` that lie inside the frame from `front`
    // (width x height pixels of B, G, R, A, rows top-down, width x 4 bytes a
    // row) into the display image, resizing it first when the frame's size
    // changed (then the whole frame is copied, since the rest of a new image
    // holds nothing). Nothing happens for an empty frame or a null `front`.
    void copy_from_frame(const uint8_t* front, int32_t width, int32_t height,
                         const QRegion& region);

    // Draws the parts of `region` that the display image holds at the
    // painter's origin.
    void draw(QPainter& painter, const QRegion& region) const;

    const QImage& image() const { return display; }

    // Copies made since construction: a paint that blits adds one.
    uint64_t blit_count() const { return blits; }

private:
    QImage display;
    uint64_t blits = 0;
};
