#pragma once

// Runs the real program under Xvfb as a new user would meet it: its own HOME
// and profile folder, the project's DejaVu-only font configuration and a DPI
// scale of 1. Keys and focus go through xdotool; what the user sees is cut
// from Xvfb's XWD framebuffer file and compared by the MD5 of its R, G, B
// bytes against a table, writing a PNG of the picture on a mismatch.

#include <QImage>
#include <QRect>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace xvfb_test {

class XvfbSession {
public:
    // Starts Xvfb with a screen of the given size; check available() after.
    XvfbSession(int width = 1280, int height = 1024);
    ~XvfbSession();

    XvfbSession(const XvfbSession&) = delete;
    XvfbSession& operator=(const XvfbSession&) = delete;

    // Empty when the session runs, else why it could not start (for GTEST_SKIP).
    const std::string& unavailable_reason() const { return reason; }

    // Starts a window manager (openbox, which draws title bars and borders and
    // activates the windows it manages as a desktop does) and waits until it has
    // taken the screen. False when it is not installed or did not start. Call it
    // before start_program; a display started again after a loss gets one too.
    bool start_window_manager();

    // Starts the program with the arguments; its output goes to files.
    // `environment` entries ("NAME=value") replace or add to the session's.
    bool start_program(const std::vector<std::string>& arguments,
                       const std::vector<std::string>& environment = {});
    // Copies the program into this session's folder and runs the copy from
    // then on, so that what it writes next to itself (the user brushes)
    // stays in the session. The copy's folder, or empty when it failed.
    std::filesystem::path use_program_copy();
    // The build's editor.
    static std::filesystem::path built_program();
    // Waits for the program's end; its exit status, or nothing on time-out.
    std::optional<int> wait_for_exit(std::chrono::milliseconds limit);
    bool program_running();

    // The program's standard output and error so far.
    std::string program_output() const;
    std::string program_errors() const;
    // Waits until the output or the errors hold `text`.
    bool wait_for_log(const std::string& text, std::chrono::milliseconds limit);

    // Runs xdotool with the arguments; its standard output, or nothing when it failed.
    std::optional<std::string> xdotool(const std::vector<std::string>& arguments);
    // Runs another client of the display (`command` starts with the program's
    // path) and waits for it; its standard output, or nothing when it failed.
    // `environment` entries ("NAME=value") add to DISPLAY, PATH, HOME,
    // XDG_RUNTIME_DIR, FONTCONFIG_FILE and LC_ALL.
    std::optional<std::string> run_client(const std::vector<std::string>& command,
                                          const std::vector<std::string>& environment = {});
    // The id of a window whose name matches the regular expression, waiting for it.
    std::optional<std::string> find_window(const std::string& name_pattern,
                                           std::chrono::milliseconds limit);
    // Waits until the program shows exactly `count` windows (a menu that
    // opens is one more), so keys are not typed ahead of the window that takes them.
    bool wait_for_visible_windows(int count, std::chrono::milliseconds limit);
    // The ids of the windows the program shows now.
    std::vector<std::string> visible_windows();
    // A window's rectangle on the screen, without the frame a window manager
    // draws round it: from xwininfo where it is installed (xdotool counts such
    // a frame twice, placing the window lower by its title bar), else xdotool.
    std::optional<QRect> window_geometry(const std::string& window);
    // Focuses the window (there is no window manager) and types the keys.
    bool focus_and_type(const std::string& window, const std::vector<std::string>& keys);
    // Types the keys into whatever has the focus or the keyboard grab (an open menu).
    bool type_keys(const std::vector<std::string>& keys);
    // Moves the pointer to a point of the window; clicks `button` there when not 0.
    bool pointer_to(const std::string& window, int x, int y, int button = 0);
    // View > Toolbars and Docking Windows > Output, by keyboard (the submenu
    // by its mnemonic, which opens it with its first entry chosen).
    bool toggle_output_pane(const std::string& window);
    // The entry (1 = the first) of the log view's context menu, with the
    // Output pane shown at the bottom of a 1200 x 800 window.
    bool choose_log_menu_entry(const std::string& window, int entry);

    // Where the pointer is when the screen is read: its picture is part of
    // the framebuffer, so it is usually parked in the screen's bottom-right
    // corner first; it stays where it is while a tooltip is looked at (a
    // tooltip goes when the pointer moves) or while a drag holds it.
    enum class PointerPlace { parked, where_it_is };
    // The screen's pixels from the framebuffer file.
    QImage screen(PointerPlace pointer = PointerPlace::parked);
    // The window's rectangle cut from the screen once two captures agree.
    QImage capture_window(const std::string& window, PointerPlace pointer = PointerPlace::parked);

    // The folder of this session's files.
    const std::filesystem::path& folder() const { return session_folder; }

private:
    std::string display;
    int screen_width;
    int screen_height;
    std::string reason;
    std::filesystem::path session_folder;
    std::filesystem::path program_copy;
    int xvfb_pid = -1;
    // Starts the X server on a free display; sets `reason` when it cannot.
    void start_xvfb();
    // Starts it on display `number`; false when that fails or takes no client.
    bool start_xvfb_on(const std::filesystem::path& xvfb, int number);
    int program_pid = -1;
    int window_manager_pid = -1;
    bool window_manager_wanted = false;
    std::optional<int> program_status;
    // The last program start, repeated when the program could not reach the X server.
    std::vector<std::string> program_command;
    std::vector<std::string> program_environment;
    int display_restarts = 0;
    // When the program ended because it could not connect to the display,
    // starts another X server and the program again (twice at most); true then.
    bool restart_after_lost_display();
};

// MD5 of the picture's R, G, B bytes, rows top-down, as 32 lower-case hex digits.
std::string rgb_md5(const QImage& image);

// Compares the picture's hash with `expected`; on a mismatch writes
// "<name>.png" to the test output folder and says where.
::testing::AssertionResult matches_hash(const QImage& image, const std::string& name,
                                        const std::string& expected);

}  // namespace xvfb_test
