// The selection payload reader. What it accepts is written again and must read back, and the
// second writing must equal the first: the writer never writes what its reader refuses, and a
// payload read and rewritten is stable. Each input is read in two world origins, so the shape
// moves between origins are exercised as well.

#include <vector>

#include "engine/selection.h"
#include "fuzz/fuzz_target.h"

namespace {

void read_write_read(const uint8_t* data, size_t size, tarnwick::Vec2 world_origin) {
    using drawmere_fuzz::require;
    tarnwick::SelectionSet set;
    if (!tarnwick::read_selection_set(data, size, &set, world_origin)) return;

    std::vector<uint8_t> written;
    tarnwick::write_selection_set(set, &written, world_origin);
    tarnwick::SelectionSet again;
    require(tarnwick::read_selection_set(written.data(), written.size(), &again, world_origin),
            "a written selection payload reads back");

    std::vector<uint8_t> rewritten;
    tarnwick::write_selection_set(again, &rewritten, world_origin);
    require(rewritten == written, "a selection payload read and rewritten is unchanged");
}

}  // namespace

DRAWMERE_FUZZ_TARGET(selection) {
    read_write_read(data, size, tarnwick::Vec2{0.0, 0.0});
    read_write_read(data, size, tarnwick::Vec2{4096.5, -1.0e9});
    return 0;
}
