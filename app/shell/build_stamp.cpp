#include "app/shell/build_stamp.h"

#include <sstream>

std::string format_build_stamp(const char* date, const char* time) {
    // Splitting on blanks drops the padding whatever its width.
    std::istringstream words{std::string(date ? date : "")};
    std::string month, day, year;
    words >> month >> day >> year;
    return month + " " + day + " " + year + " " + (time ? time : "");
}

std::string build_stamp() {
    return format_build_stamp(__DATE__, __TIME__);
}
