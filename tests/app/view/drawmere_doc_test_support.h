#pragma once

// Helpers for the drawing document's tests: drawings and tip bitmaps made on
// disk, a presenter that records boxes, a frame that counts tool-state posts,
// and the console lines an action logs; DpiScale sets the DPI scale for a
// part of a test.

#include "app/view/dialogs.h"
#include "app/view/frame_services.h"
#include "engine/document.h"
#include "persist/document_file.h"
#include "tests/app/shell/dpi_scale.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

namespace drawmere_doc_testing {

// Registered as the dialog presenter for exactly its own lifetime. The destructor sets null
// instead of restoring an earlier presenter, so keep only one alive at a time.
class RecordingPresenter : public DialogPresenter {
public:
    RecordingPresenter() { set_dialog_presenter(this); }
    ~RecordingPresenter() override { set_dialog_presenter(nullptr); }

    struct Box {
        QString caption;
        QString text;
        MessageIcon icon;
        MessageButtons buttons;
        QWidget* owner;
    };

    // The box is recorded before an answer is chosen, so it is kept even with no answer queued.
    // With two answers queued, the third box gets ok.
    MessageResult message_box(QWidget* owner, const QString& caption, const QString& text,
                              MessageIcon icon, MessageButtons buttons) override {
        boxes.push_back({caption, text, icon, buttons, owner});
        if (answers.empty()) return MessageResult::ok;
        const MessageResult answer = answers.front();
        answers.erase(answers.begin());
        return answer;
    }
    std::optional<std::string> open_file_name(QWidget*, const QString&, const QString&) override {
        return std::nullopt;
    }
    std::optional<std::string> save_file_name(QWidget*, const QString&, const QString&,
                                              const std::string& suggested,
                                              const QString&) override {
        // Recorded even when no answer is queued and the call returns nullopt, so a test can check
        // the suggested name alone.
        save_suggestions.push_back(suggested);
        if (save_answers.empty()) return std::nullopt;
        const std::string answer = save_answers.front();
        save_answers.erase(save_answers.begin());
        return answer;
    }
    std::optional<QColor> color(QWidget*, const QColor&) override { return std::nullopt; }

    std::vector<Box> boxes;
    std::vector<MessageResult> answers;  // given in order, then OK
    std::vector<std::string> save_answers;
    std::vector<std::string> save_suggestions;
};

class CountingFrame : public FrameServices {
public:
    void post_tool_state(bool tracking) override { posts.push_back(tracking); }
    void set_status_pane(int, const QString&) override {}
    void refresh_title() override {}
    QWidget* main_window_widget() override { return window; }

    std::vector<bool> posts;
    // Not owned; a test that sets it must keep the widget alive while the frame can be asked for
    // it.
    QWidget* window = nullptr;
};

// What one action wrote to standard output and standard error.
struct LogLines {
    std::string out;
    std::string err;
};

inline LogLines capture_log(const std::function<void()>& action) {
    // GoogleTest allows one capture per stream at a time, so `action` must not call capture_log
    // itself.
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    action();
    LogLines lines;
    lines.err = testing::internal::GetCapturedStderr();
    lines.out = testing::internal::GetCapturedStdout();
    return lines;
}

inline std::vector<uint8_t> read_bytes(const std::string& path) {
    // A file that cannot be opened yields an empty vector, just like an empty file.
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline void write_bytes(const std::string& path, const std::vector<uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
}

// A short horizontal stroke of four samples at height `y`.
inline int32_t add_test_stroke(tarnwick::Document* document, double y, int32_t tip_id = 0) {
    // The third sample is offset by 2, so the stroke is not perfectly straight: y = 20 gives 20,
    // 20, 22, 20.
    const std::array<tarnwick::PointerSample, 4> samples{{
        {0.0, y, 0.00, 1.0, 0.0, 0.0},
        {10.0, y, 0.01, 1.0, 0.0, 0.0},
        {20.0, y + 2.0, 0.02, 1.0, 0.0, 0.0},
        {30.0, y, 0.03, 1.0, 0.0, 0.0},
    }};
    tarnwick::BrushSettings brush = tarnwick::brush_preset(1);
    brush.size = 6.0;
    brush.tip_id = tip_id;
    return tarnwick::Document::add_stroke(document, samples, {0.1, 0.2, 0.3}, brush,
                                          document->active_layer);
}

// A drawing with `strokes` strokes, its stored view at `stored_zoom` and a paper colour of its
// own, written to `path`.
inline void write_drawing(const std::string& path, int strokes, double stored_zoom = 1.0) {
    tarnwick::Document document(128.0, 0.0, 4096);
    // Strokes are 20 apart: three of them start at y = 0, 20 and 40.
    for (int index = 0; index < strokes; ++index) add_test_stroke(&document, 20.0 * index);
    document.stored_view.center_x = 12.5;
    document.stored_view.center_y = -3.0;
    document.stored_view.zoom = stored_zoom;
    document.stored_view.rotation_deg = 30.0;
    document.paper.color = {0.2, 0.4, 0.6};
    ASSERT_TRUE(tarnwick::save_document_file(document, path));
}

// Replaces the 8 bytes of the double `from` (which must occur once) by those of `to`.
inline void patch_double(std::vector<uint8_t>& bytes, double from, double to) {
    // The match is on the exact bit pattern in the host's byte order, so `from` must be the very
    // value that was stored.
    uint8_t needle[8];
    uint8_t replacement[8];
    std::memcpy(needle, &from, 8);
    std::memcpy(replacement, &to, 8);
    const auto found = std::search(bytes.begin(), bytes.end(), needle, needle + 8);
    ASSERT_NE(found, bytes.end());
    // Starting one byte later also catches an overlapping match. Both checks come before the copy,
    // so a failure leaves the bytes unchanged.
    ASSERT_EQ(std::search(found + 1, bytes.end(), needle, needle + 8), bytes.end());
    std::copy(replacement, replacement + 8, found);
}

// An uncompressed 24-bit BMP of a dark disc on white paper, `side` pixels square.
inline std::vector<uint8_t> disc_bmp(int32_t side) {
    // BMP rows are padded to a multiple of 4 bytes: side 5 needs 15 bytes and gets 16, making the
    // file 54 + 5 * 16 = 134 bytes.
    const uint32_t stride = (3u * static_cast<uint32_t>(side) + 3u) & ~3u;
    const uint32_t size = 54u + stride * static_cast<uint32_t>(side);
    std::vector<uint8_t> bytes(54, 0);
    auto put_u32 = [&bytes](size_t at, uint32_t value) {
        // Low byte first, as BMP requires, whatever the host's byte order.
        for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<uint8_t>(value >> (8 * i));
    };
    bytes[0] = 'B';
    bytes[1] = 'M';
    put_u32(2, size);
    put_u32(10, 54);
    put_u32(14, 40);
    put_u32(18, static_cast<uint32_t>(side));
    // A positive height means rows are stored bottom up; the disc is symmetric, so the loop can
    // ignore that.
    put_u32(22, static_cast<uint32_t>(side));
    bytes[26] = 1;
    bytes[28] = 24;
    // Centre between the outermost pixels: side 5 gives centre 2 and radius 1.75, so pixel (1, 1)
    // at squared distance 2 is dark and (0, 2) at 4 is white.
    const double centre = (side - 1) / 2.0;
    const double radius = side * 0.35;
    for (int32_t row = 0; row < side; ++row) {
        std::vector<uint8_t> line(stride, 0);
        for (int32_t x = 0; x < side; ++x) {
            const double dx = x - centre;
            const double dy = row - centre;
            const uint8_t value = dx * dx + dy * dy <= radius * radius ? 0 : 255;
            line[3 * x] = line[3 * x + 1] = line[3 * x + 2] = value;
        }
        bytes.insert(bytes.end(), line.begin(), line.end());
    }
    return bytes;
}

}  // namespace drawmere_doc_testing
