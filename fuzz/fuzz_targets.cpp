/*
 * Lists the fuzz entry functions by name in one table, so a caller can run each without knowing
 * its symbol.
 */
#include "fuzz/fuzz_targets.h"

#include <iterator>

// These must match what the macro defines: DRAWMERE_FUZZ_TARGET(bmp) becomes drawmere_fuzz_bmp.
int drawmere_fuzz_bmp(const uint8_t* data, size_t size);
int drawmere_fuzz_brush(const uint8_t* data, size_t size);
int drawmere_fuzz_command(const uint8_t* data, size_t size);
int drawmere_fuzz_document(const uint8_t* data, size_t size);
int drawmere_fuzz_json(const uint8_t* data, size_t size);
int drawmere_fuzz_line_framer(const uint8_t* data, size_t size);
int drawmere_fuzz_selection(const uint8_t* data, size_t size);

namespace drawmere_fuzz {

std::span<const FuzzTarget> fuzz_targets() {
    // Static storage keeps the returned span valid after the call.
    static constexpr FuzzTarget targets[] = {
        {"bmp", drawmere_fuzz_bmp},
        {"brush", drawmere_fuzz_brush},
        {"command", drawmere_fuzz_command},
        {"document", drawmere_fuzz_document},
        {"json", drawmere_fuzz_json},
        {"line_framer", drawmere_fuzz_line_framer},
        {"selection", drawmere_fuzz_selection},
    };
    return targets;
}

}  // namespace drawmere_fuzz
