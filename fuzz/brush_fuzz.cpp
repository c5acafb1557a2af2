// The brush file reader. A brush it reads is one the writer accepts; the file written from it
// reads back, and writing that again gives the same bytes: the writer never writes what its
// reader refuses, and a brush file read and rewritten is stable.

#include <vector>

#include "fuzz/fuzz_target.h"
#include "persist/brush_file.h"
#include "persist/brush_record.h"

DRAWMERE_FUZZ_TARGET(brush) {
    using drawmere_fuzz::require;
    tarnwick::BrushRecord record;
    if (!tarnwick::read_brush_file(data, size, &record)) return 0;

    require(tarnwick::brush_record_writable(record), "a brush the reader accepts can be written");
    std::vector<uint8_t> written;
    require(tarnwick::write_brush_file(record, &written), "a brush read is written");
    tarnwick::BrushRecord again;
    require(tarnwick::read_brush_file(written.data(), written.size(), &again),
            "a written brush file reads back");
    std::vector<uint8_t> rewritten;
    require(tarnwick::write_brush_file(again, &rewritten) && rewritten == written,
            "a brush file read and rewritten is unchanged");
    return 0;
}
