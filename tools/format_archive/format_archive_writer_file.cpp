// Adds to tests/persist/data/format-archive the file that the current writer saves for a
// document made by the engine's own operations, with every chunk. The file is named after the
// chunk versions it holds and is never rewritten: once committed it keeps testing that files
// of this format version load, whatever the writer becomes. A new format version adds a file.
//
// Usage: format_archive_writer_file <output folder>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <vector>

#include "engine/arrow_shape.h"
#include "engine/brush_settings.h"
#include "engine/document.h"
#include "engine/rectangle_shape.h"
#include "foundation/file_io.h"
#include "persist/document_file.h"

namespace {

using namespace tarnwick;

constexpr const char* kFileName = "writer-docm3-strk7-path3-pins2-hist7.dmr";

std::vector<PointerSample> wave(int count, double x0, double y0) {
    std::vector<PointerSample> samples;
    for (int i = 0; i < count; ++i) {
        PointerSample s;
        s.x = x0 + 3.0 * i;
        s.y = y0 + 20.0 * std::sin(i * 0.2);
        s.t = i / 120.0;
        s.pressure = 0.5 + 0.25 * std::sin(i * 0.1);
        samples.push_back(s);
    }
    return samples;
}

Document make_document() {
    Document d(128.0, 0.0, 4096);
    d.layers.push_back(Layer{1, "Ink", true, 0.75, 1});
    d.layer_order.push_back(1);

    SdfBrushTip tip;
    tip.width = 4;
    tip.height = 3;
    tip.min_distance = -2.0f;
    tip.max_distance = 2.0f;
    for (int i = 0; i < 12; ++i) tip.distances.push_back(-1.5f + 0.25f * static_cast<float>(i));
    tip.profile = {1.0f, 0.75f, 0.25f, 0.0f};
    const int32_t first_tip = Document::add_tip(&d, tip);
    tip.max_distance = 3.0f;
    const int32_t second_tip = Document::add_tip(&d, tip);
    Document::DocumentBrush brush;
    brush.tip_id = first_tip;
    brush.brush_hash = {0x1234, 0x5678};
    brush.name = "Archive brush";
    brush.dynamics = {1, 2, 3, 4};
    brush.value_a = second_tip;
    brush.value_b = 0.5;
    d.put_document_brush(brush);

    BrushSettings tipped = brush_preset(1);
    tipped.tip_id = first_tip;
    Document::add_stroke(&d, wave(40, 0, 0), {0.2, 0.3, 0.4}, tipped, 0);
    Document::add_stroke(&d, wave(30, 0, 60), {0.9, 0.1, 0.1}, brush_preset(5), 1);
    Document::add_stroke(&d, wave(20, 0, 120), {0, 0, 0}, brush_preset(10), 1);
    Document::add_shape(&d, arrow_create_from_drag({0, 200}, {150, 260}, 3.0), 0);
    Document::add_shape(&d, rect_create_from_drag({200, 200}, {260, 240}, 2.0), 1);
    d.undo();  // the rectangle becomes the redo tail

    d.pins.push_back(ViewPin{1, "Start", {0, 0, 1, 0}, {0, 0}});
    d.pins.push_back(ViewPin{2, "Detail", {40, 60, 8, 15}, {0, 0}});
    d.next_pin_id = 3;
    TextNote note;
    note.text = U"Archive \U0001F58C";
    note.font_family = "DejaVu Sans";
    note.anchor = {10, -40};
    note.box = {0, -14, 90, 4};
    d.add_text(note);
    const std::vector<uint8_t> rgba = {250, 240, 230, 255, 200, 190, 180, 255,
                                       150, 140, 130, 255, 100, 90,  80,  255};
    Document::set_paper_image(&d, 2, 2, rgba.data(), rgba.size());

    Vec2 moved;
    d.rebase_origin({4096.0, -8192.0}, &moved);
    d.revision = 31;
    return d;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <output folder>\n", argv[0]);
        return 2;
    }
    const std::filesystem::path path = std::filesystem::path(argv[1]) / kFileName;
    if (std::filesystem::exists(path)) {
        std::printf("%s exists and is kept\n", path.string().c_str());
        return 0;
    }
    if (!tarnwick::save_document_file(make_document(), path.string())) {
        std::fprintf(stderr, "cannot write %s\n", path.string().c_str());
        return 1;
    }
    std::printf("%s written\n", path.string().c_str());
    return 0;
}
