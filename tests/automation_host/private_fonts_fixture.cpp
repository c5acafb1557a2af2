// The host tests make and measure text notes, so they see only the project's
// DejaVu fonts, whatever else the machine has: fontconfig is pointed at the
// project's own configuration before main, so before Qt or the text engine
// asks it. (The real-window tests give their program its own configuration.)

#include <cstdlib>
#include <string>

namespace {

const bool private_fonts_in_use = [] {
    const std::string config = std::string(DRAWMERE_TEST_DATA_DIR) + "/../../data/fonts/fonts.conf";
    setenv("FONTCONFIG_FILE", config.c_str(), 1);
    return true;
}();

}  // namespace
