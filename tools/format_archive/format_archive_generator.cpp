// Writes the hand-built document files of tests/persist/data/format-archive: one file for each
// older format version the reader accepts. Every byte is laid out here, field by field, from the
// file format's tables; nothing goes through the program's own writer, so the files keep
// testing the reader whatever the writer becomes. Run by hand (or with the target
// regenerate_format_archive) and commit the files; the output is the same on every run.
//
// Usage: format_archive_generator <output folder>

#include <bit>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "tests/persist/file_bytes.h"

namespace {

using tarnwick::file_bytes::Bytes;

using Chunk = std::pair<std::string, std::vector<uint8_t>>;

std::vector<uint8_t> document_file(const std::vector<Chunk>& chunks) {
    Bytes b;
    b.u8('D').u8('M').u8('B').u8('1').u32(2).u32(1);
    for (const auto& [tag, payload] : chunks) {
        for (char c : tag) b.u8(static_cast<uint8_t>(c));
        b.u32(static_cast<uint32_t>(payload.size())).raw(payload);
    }
    return b.data;
}

struct Settings {
    uint32_t version = 3;
    double taper_a = 0.0;  // version 2: the two taper amounts; version 3: taper and enabled
    double taper_b = 0.0;
    uint32_t mixer = 0;
    uint32_t paper_type = 0;
    uint32_t strand_count = 1;
    double origin_x = 0.0;
    double origin_y = 0.0;
    uint64_t revision = 7;
};

// DOCM: settings, view, brush, colour, paper, then the three tails.
std::vector<uint8_t> docm(const Settings& s) {
    Bytes b;
    b.u32(s.version).f64(128.0).f64(0.0).u32(3).u64(s.revision).u32(s.mixer).u32(0).u8(1).u32(1);
    b.f64(12.5).f64(-3.0).f64(2.0).f64(0.0);                           // stored view
    b.f64(8.0).f64(1.0).f64(1.0).f64(0.0).f64(0.0).f64(1.0).f64(0.0);  // size .. scatter
    if (s.version == 2) {
        b.f64(s.taper_a).f64(s.taper_b);
    } else {
        b.f64(s.taper_a).u8(s.taper_b > 0.0 ? 1 : 0);
    }
    b.f64(1.0).f64(1.0).f64(1.0).u8(0).f64(0.0);       // pressures, first calligraphy flag, value
    b.u32(0).u8(0).f64(0.0).f64(0.35);                 // eraser, second flag, angle, aspect
    b.u8(0).f64(0.35).f64(0.75);                       // mixer flag and parameters
    b.f64(0.2).f64(0.4).f64(0.6).u8(1);                // document colour and its flag
    b.f64(0.95).f64(0.94).f64(0.9).u32(s.paper_type);  // paper colour and type
    b.f64(3.0).f64(0.25).u8(0).u8(1).u8(1).f64(1.0).f64(0.0).f64(0.0);
    b.u32(s.strand_count).f64(0.5).f64(0.1).f64(0.2).f64(0.05).f64(0.0);  // tail A
    b.u32(0);                                                             // tail B
    b.f64(s.origin_x).f64(s.origin_y);                                    // tail C
    return b.data;
}

std::vector<uint8_t> two_layers() {
    Bytes b;
    b.u32(1).u32(2);
    b.u32(0).str("Layer 0").u8(1).f64(1.0).u32(0);
    b.u32(1).str("Ink").u8(1).f64(0.75).u32(1);
    b.u32(2).u32(0).u32(1);
    return b.data;
}

// A selection payload of version 2 holding only the default group.
std::vector<uint8_t> default_selections() {
    Bytes b;
    b.u32(2).u32(2).u32(1).u32(1).u32(1).u32(1).str("Selection 1").u8(1);
    b.u32(1).u32(1).u32(0).u32(0).u64(0).u64(0);
    return b.data;
}

struct Span {
    double x0, y0, x1, y1, radius;
};

struct StrokeRecord {
    uint32_t id = 1;
    uint32_t layer = 0;
    uint32_t eraser = 0;
    double taper_a = 0.0;  // versions 3 and 4: two amounts; from 5: taper and enabled
    double taper_b = 0.0;
    double origin_x = 0.0;  // from version 4
    double origin_y = 0.0;
    double zoom = 0.0;
    uint32_t render_mode = 0;  // from version 6
    double build_up_opacity = 1.0;
    double build_up_scale = 1.0;
    std::vector<Span> spans;
};

// One stroke record of `version`, fields in the record's order; fields the version lacks are left
// out.
void stroke_record(Bytes& b, const StrokeRecord& s, uint32_t version) {
    b.u32(s.id).u32(s.layer).u32(s.eraser).u8(1).u8(1).u8(0).f64(0.35).u32(0);
    b.f64(0.0).f64(0.0).f64(1.0).f64(0.0);  // smoothing, spacing, flow, scatter
    if (version < 5) {
        b.f64(s.taper_a).f64(s.taper_b);
    } else {
        b.f64(s.taper_a).u8(s.taper_b > 0.0 ? 1 : 0);
    }
    b.f64(1.0).f64(1.0).f64(1.0).u8(0).f64(0.0).u8(0).f64(0.35).f64(0.75);
    if (version >= 4) b.f64(s.origin_x).f64(s.origin_y).f64(s.zoom).u8(0);
    if (version >= 6) b.u32(s.render_mode).f64(s.build_up_opacity).f64(s.build_up_scale);
    b.u32(static_cast<uint32_t>(s.spans.size()));
    for (const Span& span : s.spans) {
        b.f64(span.x0).f64(span.y0).f64(span.x1).f64(span.y1).f64(span.radius).f64(span.radius);
        b.f64(0.1).f64(0.2).f64(0.3).f64(1.0).f64(1.0).f64(0.0);
    }
}

std::vector<uint8_t> strokes_chunk(uint32_t version, const std::vector<StrokeRecord>& strokes) {
    Bytes b;
    b.u32(version).u32(static_cast<uint32_t>(strokes.size()));
    for (const StrokeRecord& s : strokes) stroke_record(b, s, version);
    return b.data;
}

// Strokes of an older record version: a tapered stroke on layer 0 and an eraser on layer 1, and a
// history of the same version with one selection-transform entry that moved the first stroke.
std::vector<uint8_t> old_strokes_file(uint32_t version) {
    StrokeRecord tapered;
    tapered.id = 1;
    tapered.taper_a = version < 5 ? 0.25 : 0.5;
    tapered.taper_b = 0.5;
    tapered.origin_x = 2048.0;
    tapered.origin_y = -1024.0;
    tapered.zoom = 2.0;
    tapered.spans = {{0, 0, 10, 0, 2}, {10, 0, 20, 5, 2.5}};
    StrokeRecord eraser;
    eraser.id = 2;
    eraser.layer = 1;
    eraser.eraser = 1;
    eraser.origin_x = 1024.0;
    eraser.zoom = 1.0;
    eraser.render_mode = 1;
    eraser.build_up_opacity = 0.35;
    eraser.build_up_scale = 2.1;
    eraser.spans = {{-5, -5, 5, 5, 4}};
    StrokeRecord moved = tapered;
    for (Span& span : moved.spans) {
        span.x0 += 5;
        span.x1 += 5;
    }

    Settings settings;
    settings.origin_x = 1024.0;
    Bytes history;
    history.u32(version).u32(2).u32(0).u32(1).u64(2).u64(1);
    history.u32(1).u32(1);
    stroke_record(history, tapered, version);
    history.u32(1);
    stroke_record(history, moved, version);
    history.u64(1);
    return document_file({{"DOCM", docm(settings)},
                          {"LAYR", two_layers()},
                          {"STRK", strokes_chunk(version, {tapered, eraser})},
                          {"SELS", default_selections()},
                          {"HIST", history.data}});
}

// Settings of version 2 (two taper amounts, every later field 7 bytes further on).
std::vector<uint8_t> old_settings_file() {
    Settings settings;
    settings.version = 2;
    settings.taper_a = 0.2;
    settings.taper_b = 0.5;
    settings.mixer = 1;
    settings.paper_type = 2;
    settings.strand_count = 10;
    settings.origin_x = 1e6;
    settings.origin_y = -2e6;
    settings.revision = 99;
    StrokeRecord stroke;
    stroke.origin_x = 1e6;
    stroke.origin_y = -2e6;
    stroke.zoom = 1.0;
    stroke.spans = {{100, 100, 140, 120, 3}};
    return document_file({{"DOCM", docm(settings)},
                          {"LAYR", two_layers()},
                          {"STRK", strokes_chunk(7, {stroke})},
                          {"SELS", default_selections()}});
}

// Two strokes (ids 5 and 6) bound to shapes by a shape chunk of version 1 or 2.
std::vector<uint8_t> old_shapes_file(uint32_t version) {
    StrokeRecord first;
    first.id = 5;
    first.origin_x = 64.0;
    first.spans = {{0, 0, 100, 0, 1.5}};
    StrokeRecord second = first;
    second.id = 6;
    second.spans = {{20, 30, 60, 50, 1}};
    Bytes shapes;
    if (version == 1) {
        // Fixed arrow layout: stroke id, kind, integer, points a, b, c, head length, barb,
        // width, opacity, colour.
        shapes.u32(1).u32(1);
        shapes.u32(5).u32(1).u32(1);
        shapes.f64(0).f64(0).f64(100).f64(0).f64(50).f64(10).f64(12).f64(30);
        shapes.f64(3).f64(0.8).f64(0.9).f64(0.1).f64(0.2);
    } else {
        shapes.u32(2).u32(2);
        shapes.u32(5).u32(1).u32(1).f64(3).f64(0.8).f64(0.9).f64(0.1).f64(0.2);
        shapes.u32(3).str("a").f64(0).f64(0).str("b").f64(100).f64(0).str("c").f64(50).f64(10);
        shapes.u32(2).str("barb").f64(30).str("head_len").f64(12);
        shapes.u32(6).u32(2).u32(1).f64(2).f64(1).f64(0.3).f64(0.3).f64(0.3);
        shapes.u32(1).str("center").f64(40).f64(40);
        shapes.u32(4).str("hh").f64(10).str("hw").f64(20).str("radius").f64(2).str("theta").f64(15);
    }
    Settings settings;
    settings.origin_x = 64.0;
    return document_file({{"DOCM", docm(settings)},
                          {"LAYR", two_layers()},
                          {"STRK", strokes_chunk(7, {first, second})},
                          {"PATH", shapes.data},
                          {"SELS", default_selections()}});
}

// Pins of version 1: id, name and view, without the two further values.
std::vector<uint8_t> old_pins_file() {
    Bytes pins;
    pins.u32(1).u32(2);
    pins.u32(3).str("Overview").f64(10).f64(-20).f64(0.5).f64(30);
    pins.u32(8).str("Zero zoom").f64(1).f64(2).f64(0).f64(0);
    Settings settings;
    return document_file({{"DOCM", docm(settings)},
                          {"LAYR", two_layers()},
                          {"STRK", strokes_chunk(7, {})},
                          {"PINS", pins.data},
                          {"SELS", default_selections()}});
}

// A selection payload of version 1: shape records without an origin.
std::vector<uint8_t> old_selections_file() {
    Bytes sels;
    sels.u32(1).u32(3).u32(2).u32(2);
    sels.u32(2).u32(1).str("Selection 1").u8(1).u32(2).str("Cut-outs").u8(1);
    sels.u32(2).u32(1).u32(2);
    sels.u32(1);
    sels.u32(1).u32(1).u32(0).f64(0.0).u8(1).u8(1);
    sels.f64(0).f64(0).f64(30).f64(20);  // bounds
    sels.u32(3).f64(0).f64(0).f64(30).f64(0).f64(15).f64(20);
    sels.u32(1).u32(0).u64(1).u64(0);
    Settings settings;
    settings.origin_x = 10.0;
    return document_file({{"DOCM", docm(settings)},
                          {"LAYR", two_layers()},
                          {"STRK", strokes_chunk(7, {})},
                          {"SELS", sels.data}});
}

bool write(const std::string& folder, const std::string& name, const std::vector<uint8_t>& bytes) {
    const std::string path = folder + "/" + name;
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
    if (!out) {
        std::fprintf(stderr, "cannot write %s\n", path.c_str());
        return false;
    }
    std::printf("%s: %zu bytes\n", path.c_str(), bytes.size());
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <output folder>\n", argv[0]);
        return 2;
    }
    const std::string folder = argv[1];
    bool ok = write(folder, "settings-v2.dmr", old_settings_file());
    for (uint32_t version = 3; version <= 6; ++version) {
        ok = write(folder, "strokes-and-history-v" + std::to_string(version) + ".dmr",
                   old_strokes_file(version)) &&
             ok;
    }
    ok = write(folder, "shapes-v1.dmr", old_shapes_file(1)) && ok;
    ok = write(folder, "shapes-v2.dmr", old_shapes_file(2)) && ok;
    ok = write(folder, "pins-v1.dmr", old_pins_file()) && ok;
    ok = write(folder, "selections-v1.dmr", old_selections_file()) && ok;
    return ok ? 0 : 1;
}
