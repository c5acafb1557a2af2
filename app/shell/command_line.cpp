#include "app/shell/command_line.h"

#include <climits>
#include <cstdint>

namespace {

char lower_ascii(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

bool equals_ignoring_case(const std::string& text, const char* word) {
    size_t i = 0;
    for (; word[i]; ++i) {
        if (i >= text.size() || lower_ascii(text[i]) != word[i]) return false;
    }
    return i == text.size();
}

// The blanks of the C library's isspace in the "C" locale.
bool is_blank(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

}  // namespace

int read_saturated_int(const std::string& text) {
    size_t i = 0;
    while (i < text.size() && is_blank(text[i])) ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
        negative = text[i] == '-';
        ++i;
    }
    // Accumulate in 64 bits and stop growing past the int range, so any number
    // of digits is read without overflow.
    constexpr int64_t limit = static_cast<int64_t>(INT_MAX) + 1;
    int64_t magnitude = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        if (magnitude < limit) magnitude = magnitude * 10 + (text[i] - '0');
    }
    if (negative) return magnitude >= limit ? INT_MIN : static_cast<int>(-magnitude);
    return magnitude > INT_MAX ? INT_MAX : static_cast<int>(magnitude);
}

void CDrawmereCommandLineInfo::ParseParam(const std::string& text, bool flag, bool last) {
    if (pending_option == 1) {
        listen_port = read_saturated_int(text);
        pending_option = 0;
        return;
    }
    if (pending_option == 2) {
        out_folder = text;
        pending_option = 0;
        return;
    }
    if (equals_ignoring_case(text, "--listen") || equals_ignoring_case(text, "-listen") ||
        equals_ignoring_case(text, "listen")) {
        pending_option = 1;
    } else if (equals_ignoring_case(text, "--out") || equals_ignoring_case(text, "-out") ||
               (flag && equals_ignoring_case(text, "out"))) {
        pending_option = 2;
    } else {
        parse_plain_parameter(text, flag);
    }
    if (last) parse_last();
}

void CDrawmereCommandLineInfo::parse_plain_parameter(const std::string& text, bool flag) {
    // Switches the program does not know are ignored, as the framework
    // ignores ones it does not know; the first plain parameter is the document.
    if (flag) return;
    if (file_name.empty()) file_name = text;
}

void CDrawmereCommandLineInfo::parse_last() {
    if (shell_command == ShellCommand::file_new && !file_name.empty())
        shell_command = ShellCommand::file_open;
}

void parse_command_line(CDrawmereCommandLineInfo& info, const std::vector<std::string>& arguments) {
    for (size_t i = 0; i < arguments.size(); ++i) {
        const std::string& argument = arguments[i];
        const bool flag = !argument.empty() && argument[0] == '-';
        info.ParseParam(flag ? argument.substr(1) : argument, flag, i + 1 == arguments.size());
    }
    // A line that ends with an option's value never reached the framework's
    // end-of-line step; a document named before the option is still opened.
    if (!info.file_name.empty())
        info.shell_command = CDrawmereCommandLineInfo::ShellCommand::file_open;
}
