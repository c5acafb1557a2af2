#pragma once

// The text tests measure and draw with the DejaVu fonts only, whatever else the machine has:
// every text test process points fontconfig at the project's own configuration before the
// first fontconfig call (see private_fonts_fixture.cpp).

#include <string>

namespace text_test {

// The configuration that sees only the six fonts-dejavu-core faces.
std::string private_font_config();

// A configuration file of the text tests' own data folder.
std::string test_font_config(const std::string& name);

}  // namespace text_test
