// The document reader. A document it loads is saved and must load again, and saving that second
// load gives the same bytes as the first save: the writer never writes what its reader refuses,
// and a saved document is a fixed point of loading and saving.

#include <span>
#include <vector>

#include "engine/document.h"
#include "fuzz/fuzz_target.h"
#include "persist/document_file.h"

DRAWMERE_FUZZ_TARGET(document) {
    using drawmere_fuzz::require;
    tarnwick::Document loaded;
    if (!tarnwick::read_document_bytes(std::span<const uint8_t>(data, size), &loaded)) return 0;

    const std::vector<uint8_t> saved = tarnwick::write_document_bytes(loaded);
    tarnwick::Document reloaded;
    require(tarnwick::read_document_bytes(saved, &reloaded), "a saved document loads again");
    require(tarnwick::write_document_bytes(reloaded) == saved,
            "a saved document loaded and saved again gives the same bytes");
    return 0;
}
