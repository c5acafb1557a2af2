#pragma once

// The program's command line: "--listen PORT" starts the automation server,
// "--out FOLDER" names its output folder, and one other word names a drawing
// to open. Parameters arrive as the bytes QApplication leaves in argv (it has
// taken its own options, such as -platform, already).

#include <string>
#include <vector>

class CDrawmereCommandLineInfo {
public:
    enum class ShellCommand { file_new, file_open };

    // Called once per parameter, with one leading '-' already removed and
    // `flag` set when one was. '/' is never removed: "/x" is a path here.
    void ParseParam(const std::string& text, bool flag, bool last);

    // Port given after "--listen"; saturated to the int range, 0 when absent.
    int listen_port = 0;
    // Folder given after "--out" (UTF-8 bytes).
    std::string out_folder;
    // 0 none, 1 the next parameter is the port, 2 the next is the output folder.
    int pending_option = 0;

    // The framework's part: the first plain parameter names the document, and
    // naming one turns the start-up's New into an Open.
    ShellCommand shell_command = ShellCommand::file_new;
    std::string file_name;

private:
    void parse_plain_parameter(const std::string& text, bool flag);
    void parse_last();
};

// Feeds every parameter of `arguments` (without the program name) to
// ParseParam as the framework would.
void parse_command_line(CDrawmereCommandLineInfo& info, const std::vector<std::string>& arguments);

// A signed decimal number as the C library's atoi reads it: leading blanks
// and one sign allowed, reading stops at the first non-digit, 0 without
// digits. Unlike atoi it never overflows: values beyond the int range give
// INT_MAX or INT_MIN. Independent of the process locale.
int read_saturated_int(const std::string& text);
