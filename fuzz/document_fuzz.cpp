// The document reader. A document it loads is saved and must load again, and saving that second
// load gives the same bytes as the first save: the writer never writes what its reader refuses,
// and a saved document is a fixed point of loading and saving. The history a file brings is then
// walked, every step undone and redone again, as a user may do right after opening it; indices
// and records taken from the file must hold for that, and the document must still save and load.

#include <span>
#include <vector>

#include "engine/document.h"
#include "fuzz/fuzz_target.h"
#include "persist/document_file.h"

namespace {

// More steps than the seeds hold, few enough to keep each input quick.
constexpr int max_history_steps = 64;

void walk_history(tarnwick::Document& document) {
    int undone = 0;
    while (undone < max_history_steps && document.undo()) ++undone;
    for (int i = 0; i < undone + 1 && document.redo(); ++i) {
    }
}

}  // namespace

DRAWMERE_FUZZ_TARGET(document) {
    using drawmere_fuzz::require;
    tarnwick::Document loaded;
    if (!tarnwick::read_document_bytes(std::span<const uint8_t>(data, size), &loaded)) return 0;

    const std::vector<uint8_t> saved = tarnwick::write_document_bytes(loaded);
    tarnwick::Document reloaded;
    require(tarnwick::read_document_bytes(saved, &reloaded), "a saved document loads again");
    require(tarnwick::write_document_bytes(reloaded) == saved,
            "a saved document loaded and saved again gives the same bytes");

    walk_history(loaded);
    tarnwick::Document walked;
    require(tarnwick::read_document_bytes(tarnwick::write_document_bytes(loaded), &walked),
            "a document whose loaded history was walked saves and loads again");
    return 0;
}
