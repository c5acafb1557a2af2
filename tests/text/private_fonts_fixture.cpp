#include "tests/text/private_fonts.h"

#include <cstdlib>

namespace text_test {

std::string private_font_config() {
    // The shared test data folder sits beside this module's one; the path is built from the
    // checkout the tests were compiled in, so a clone at any path finds its own file.
    return std::string(DRAWMERE_TEST_DATA_DIR) + "/../../data/fonts/fonts.conf";
}

std::string test_font_config(const std::string& name) {
    return std::string(DRAWMERE_TEST_DATA_DIR) + "/" + name;
}

namespace {

// Runs before main, so before any fontconfig call; it replaces whatever the environment held.
const bool private_fonts_in_use = [] {
    setenv("FONTCONFIG_FILE", private_font_config().c_str(), 1);
    return true;
}();

}  // namespace

}  // namespace text_test
