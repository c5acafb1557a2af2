/*
 * Starts a private X server, runs the editor and helper clients on it as child processes, and
 * turns what the server draws into pictures that tests compare by hash. The constructor and
 * start_xvfb make a temporary folder and a display. From then on the spawned processes share that
 * folder for their output files, and the display name for their connection. Tests start the
 * program, wait by polling its output files or its window count, send keys through xdotool, then
 * capture a window. The polling waits also notice a program that died for want of a display and
 * start server and program again, so the display name can change during a wait.
 */
#include "tests/app/shell/xvfb_session.h"

#include <QCryptographicHash>
#include <QFile>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <random>
#include <sstream>
#include <thread>

extern char** environ;

namespace xvfb_test {

namespace {

// The program under test may run far slower than usual (a sanitizer build on a
// busy machine); waits end as soon as what they wait for happens, so a longer
// limit costs nothing when all is well.
constexpr int wait_scale = 4;

}  // namespace

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// A file that does not exist or cannot be opened reads as an empty string. The polling waits
// depend on this, since they may look before the program has written anything.
std::string read_text(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// The folders are tried in this order and the first executable match wins. The PATH of the test
// process plays no part.
std::optional<fs::path> find_program(const std::string& name) {
    for (const char* folder : {"/usr/bin", "/usr/local/bin", "/bin"}) {
        const fs::path candidate = fs::path(folder) / name;
        if (access(candidate.c_str(), X_OK) == 0) return candidate;
    }
    return std::nullopt;
}

// The editor next to the test programs' folder (build/tests/.. = build).
fs::path editor_path() {
    std::error_code error;
    const fs::path self = fs::read_symlink("/proc/self/exe", error);
    return self.parent_path().parent_path() / "drawmere";
}

// The font configuration that sees only the DejaVu fonts: the project's when
// present, else the same written here.
fs::path font_config(const fs::path& session_folder) {
    const fs::path project =
        fs::path(DRAWMERE_TEST_DATA_DIR) / ".." / ".." / ".." / "data" / "fonts" / "fonts.conf";
    if (fs::exists(project)) return project;
    const fs::path written = session_folder / "fonts.conf";
    std::ofstream out(written);
    // In fontconfig an accept rule wins over a reject rule, so rejecting "*" drops every font
    // except the six files listed before it.
    out << "<?xml version=\"1.0\"?>\n<!DOCTYPE fontconfig SYSTEM \"urn:fontconfig:fonts.dtd\">\n"
           "<fontconfig>\n  <dir>/usr/share/fonts/truetype/dejavu</dir>\n  <selectfont>\n"
           "    <acceptfont>\n"
           "      <glob>/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf</glob>\n"
           "      <glob>/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf</glob>\n"
           "      <glob>/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf</glob>\n"
           "      <glob>/usr/share/fonts/truetype/dejavu/DejaVuSansMono-Bold.ttf</glob>\n"
           "      <glob>/usr/share/fonts/truetype/dejavu/DejaVuSerif.ttf</glob>\n"
           "      <glob>/usr/share/fonts/truetype/dejavu/DejaVuSerif-Bold.ttf</glob>\n"
           "    </acceptfont>\n    <rejectfont><glob>*</glob></rejectfont>\n  </selectfont>\n"
           "  <alias><family>sans-serif</family><prefer><family>DejaVu Sans</family></prefer>"
           "</alias>\n</fontconfig>\n";
    return written;
}

// Starts a process with the environment given, its output to the files.
int spawn(const std::vector<std::string>& command, const std::vector<std::string>& environment,
          const fs::path& out, const fs::path& err, int keep_fd = -1) {
    // The command's first word must be a full path, because posix_spawn does not search PATH. The
    // child gets exactly the environment given, with nothing inherited from the test process. The
    // caller owns the returned process id and has to reap it; -1 means nothing was started.
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // O_TRUNC empties the files of an earlier run under the same name. After a restart, a search
    // in program.out or program.err therefore sees the new process's text and not the old one's.
    posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    (void)keep_fd;  // inherited as it is: the pipe's write end has no FD_CLOEXEC
    // The pointer arrays borrow the characters of `command` and `environment`, which outlive the
    // posix_spawn call. Both arrays must end with a null pointer.
    std::vector<char*> argv;
    for (const std::string& word : command) argv.push_back(const_cast<char*>(word.c_str()));
    argv.push_back(nullptr);
    std::vector<char*> envp;
    for (const std::string& entry : environment) envp.push_back(const_cast<char*>(entry.c_str()));
    envp.push_back(nullptr);
    pid_t pid = -1;
    const int result = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    return result == 0 ? pid : -1;
}

// Ends a child and reaps it, then sets the caller's variable to -1 so that a later call does
// nothing. The check for pid <= 0 matters because kill(-1) would signal every process the user may
// signal.
void stop_process(int& pid) {
    if (pid <= 0) return;
    kill(pid, SIGTERM);
    // Gives the child 200 waits of 10 ms, about 2 seconds, to leave by itself after SIGTERM.
    for (int waited = 0; waited < 200; ++waited) {
        if (waitpid(pid, nullptr, WNOHANG) == pid) {
            pid = -1;
            return;
        }
        std::this_thread::sleep_for(10ms);
    }
    // SIGKILL cannot be caught or ignored, so the waiting call that follows may block without a
    // limit of its own.
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    pid = -1;
}

// The caller must make sure that offset + 3 lies inside `bytes`. Each char goes through uint8_t
// first, since a negative char would otherwise spread its sign bits over the higher bytes. The
// bytes 00 00 05 00 give 5 * 256 = 1280.
uint32_t big_endian_u32(const std::string& bytes, size_t offset) {
    return (static_cast<uint32_t>(static_cast<uint8_t>(bytes[offset])) << 24) |
           (static_cast<uint32_t>(static_cast<uint8_t>(bytes[offset + 1])) << 16) |
           (static_cast<uint32_t>(static_cast<uint8_t>(bytes[offset + 2])) << 8) |
           static_cast<uint32_t>(static_cast<uint8_t>(bytes[offset + 3]));
}

// A 32-bit ZPixmap XWD file as Xvfb writes it; a null image for anything else.
QImage read_xwd(const std::string& bytes) {
    // The fixed part of an XWD header is 25 fields of 4 bytes, 100 in all, so past this check the
    // header reads below stay in range. An empty string from a file that could not be read also
    // ends here.
    if (bytes.size() < 100) return {};
    const uint32_t header_size = big_endian_u32(bytes, 0);
    const uint32_t width = big_endian_u32(bytes, 16);
    const uint32_t height = big_endian_u32(bytes, 20);
    const uint32_t byte_order = big_endian_u32(bytes, 28);
    const uint32_t bits_per_pixel = big_endian_u32(bytes, 44);
    const uint32_t bytes_per_line = big_endian_u32(bytes, 48);
    const uint32_t colour_count = big_endian_u32(bytes, 76);
    // The pixels follow the header and a colour table of 12 bytes per entry. With a header of 160
    // bytes and 256 colours they begin at 160 + 3072 = 3232. The sum is made in 64 bits so that
    // odd header values cannot wrap it round.
    const uint64_t offset = static_cast<uint64_t>(header_size) + uint64_t{12} * colour_count;
    // The copy loops below have no bounds checks and rely on this test. The order counts: width is
    // limited to 16384 before width * 4 is formed, so that product cannot overflow, and the size
    // of the pixel block is worked out in 64 bits.
    if (bits_per_pixel != 32 || width == 0 || height == 0 || width > 16384 || height > 16384 ||
        bytes_per_line < width * 4 || offset + uint64_t{bytes_per_line} * height > bytes.size())
        return {};
    QImage image(static_cast<int>(width), static_cast<int>(height), QImage::Format_RGB32);
    for (uint32_t y = 0; y < height; ++y) {
        const auto* row =
            reinterpret_cast<const uint8_t*>(bytes.data() + offset) + uint64_t{bytes_per_line} * y;
        auto* out = reinterpret_cast<uint32_t*>(image.scanLine(static_cast<int>(y)));
        for (uint32_t x = 0; x < width; ++x) {
            const uint8_t* p = row + x * 4;
            // LSBFirst (0): B, G, R, X in memory; MSBFirst: X, R, G, B.
            const uint32_t value = byte_order == 0 ? (p[2] << 16) | (p[1] << 8) | p[0]
                                                   : (p[1] << 16) | (p[2] << 8) | p[3];
            // Format_RGB32 expects 0xFF in the top byte, while the X byte of the file is not part
            // of the colour and is dropped.
            out[x] = 0xFF000000u | value;
        }
    }
    return image;
}

}  // namespace

// Failures are not thrown but left in `reason`, which a test reads through unavailable_reason() to
// skip itself. The steps go from cheap checks to the server start, and an early return leaves the
// later members at their initial values.
XvfbSession::XvfbSession(int width, int height) : screen_width(width), screen_height(height) {
    const auto xvfb = find_program("Xvfb");
    const auto tool = find_program("xdotool");
    if (!xvfb || !tool) {
        reason = "Xvfb or xdotool is not installed";
        return;
    }
    if (!fs::exists(editor_path())) {
        reason = "the drawmere program is not built";
        return;
    }
    // mkdtemp replaces the X letters in place, so this has to be a writable array and not a
    // pointer to a literal. The folder gets mode 0700, which Qt expects of the folder it is given
    // as XDG_RUNTIME_DIR.
    char folder_template[] = "/tmp/drawmere-xvfb-XXXXXX";
    if (!mkdtemp(folder_template)) {
        reason = "no temporary folder";
        return;
    }
    session_folder = folder_template;
    // The server puts its framebuffer file into "fb", so the folder must be there before
    // start_xvfb runs.
    fs::create_directories(session_folder / "fb");
    fs::create_directories(session_folder / "home" / ".config");

    start_xvfb();
}

void XvfbSession::start_xvfb() {
    // Looked up again because this also runs later, when a lost server is replaced and not just
    // from the constructor.
    const auto xvfb = find_program("Xvfb");
    if (!xvfb) {
        reason = "Xvfb is not installed";
        return;
    }
    // Each session takes a display number of its own, drawn at random from a wide
    // range. Left to pick the lowest free number, every starting server tries the
    // numbers of the running ones and, on its way past, unlinks their socket files,
    // so a parallel session's program could find no server to connect to. With an
    // explicit number the server checks the lock first and stops when the number
    // is taken; another number is tried then.
    static std::mt19937 numbers{std::random_device{}()};
    std::string errors;
    for (int attempt = 0; attempt < 8; ++attempt) {
        // Gives display numbers from 100 to 30099, well above the low numbers that desktop
        // sessions use.
        const int number = 100 + static_cast<int>(numbers() % 30000);
        if (start_xvfb_on(*xvfb, number)) return;
        errors += read_text(session_folder / "xvfb.err");
    }
    // Reached after eight failed attempts. Nothing clears `reason` afterwards, so the session then
    // counts as unavailable for good.
    reason = "Xvfb did not start: " + errors;
}

bool XvfbSession::start_xvfb_on(const fs::path& xvfb, int number) {
    // The server writes its number to the pipe once it takes connections.
    int pipe_fds[2];
    if (pipe(pipe_fds) != 0) return false;
    // The server should inherit the write end alone; the read end is closed in it when it is
    // executed.
    fcntl(pipe_fds[0], F_SETFD, FD_CLOEXEC);
    const std::string screen =
        std::to_string(screen_width) + "x" + std::to_string(screen_height) + "x24";
    xvfb_pid = spawn({xvfb.string(), ":" + std::to_string(number), "-displayfd",
                      std::to_string(pipe_fds[1]), "-screen", "0", screen, "-fbdir",
                      (session_folder / "fb").string(), "-nolisten", "tcp", "-noreset"},
                     {"PATH=/usr/bin:/bin"}, session_folder / "xvfb.out",
                     session_folder / "xvfb.err", pipe_fds[1]);
    // This process has to give up its copy of the write end. Otherwise a server that dies before
    // writing its number would leave the pipe open, and the read loop below would wait for ever
    // instead of seeing the end of the pipe.
    close(pipe_fds[1]);
    std::string written;
    char c = 0;
    while (xvfb_pid > 0 && read(pipe_fds[0], &c, 1) == 1 && c != '\n') written += c;
    close(pipe_fds[0]);
    // A server that stopped because the number was taken closes the pipe without writing, which
    // leaves `written` empty and fails the comparison. stop_process then reaps it, and is harmless
    // when the spawn itself had failed.
    if (xvfb_pid <= 0 || written != std::to_string(number)) {
        stop_process(xvfb_pid);
        return false;
    }
    // Set before the trial connection, because xdotool() passes `display` to the tool; it is
    // cleared again if that connection fails.
    display = ":" + written;
    // A client must be able to connect before the program is started on it.
    if (!xdotool({"getdisplaygeometry"})) {
        std::fprintf(stderr, "Xvfb on %s takes no connection; trying another display\n",
                     display.c_str());
        stop_process(xvfb_pid);
        display.clear();
        return false;
    }
    return true;
}

XvfbSession::~XvfbSession() {
    // The clients stop before the server they are connected to, and the folder goes last because
    // these processes write their output there. Setting DRAWMERE_KEEP_XVFB_FILES to any value
    // keeps the folder for a look after the run.
    stop_process(program_pid);
    stop_process(window_manager_pid);
    stop_process(xvfb_pid);
    if (!session_folder.empty() && !std::getenv("DRAWMERE_KEEP_XVFB_FILES")) {
        std::error_code ignored;
        fs::remove_all(session_folder, ignored);
    }
}

bool XvfbSession::start_window_manager() {
    // Noted before anything can fail, so that restart_after_lost_display knows that a replacement
    // server needs a window manager as well.
    window_manager_wanted = true;
    if (!reason.empty()) return false;
    const auto openbox = find_program("openbox");
    if (!openbox) return false;
    stop_process(window_manager_pid);
    // openbox runs its start-up command once it manages the screen.
    const fs::path started = session_folder / "window-manager-started";
    // A marker left by an earlier window manager would make the loop below report success before
    // the new one has taken the screen.
    fs::remove(started);
    const fs::path home = session_folder / "home";
    window_manager_pid =
        spawn({openbox->string(), "--startup", "/usr/bin/touch " + started.string()},
              {"DISPLAY=" + display, "HOME=" + home.string(),
               "XDG_CONFIG_HOME=" + (home / ".config").string(),
               "XDG_RUNTIME_DIR=" + session_folder.string(),
               "FONTCONFIG_FILE=" + font_config(session_folder).string(), "LC_ALL=C",
               "PATH=/usr/bin:/bin"},
              session_folder / "openbox.out", session_folder / "openbox.err");
    if (window_manager_pid <= 0) return false;
    // 10 s times wait_scale allows 40 seconds; the loop ends sooner when the marker file appears
    // or the process exits.
    const auto limit = std::chrono::steady_clock::now() + 10s * wait_scale;
    while (std::chrono::steady_clock::now() < limit) {
        if (fs::exists(started)) return true;
        // waitpid has reaped the process here, so the id is cleared at once; the system may give
        // the same number to an unrelated process later.
        if (waitpid(window_manager_pid, nullptr, WNOHANG) == window_manager_pid) {
            window_manager_pid = -1;
            return false;
        }
        std::this_thread::sleep_for(20ms);
    }
    stop_process(window_manager_pid);
    return false;
}

// Takes effect from the next start_program on, which prefers program_copy when it is set. A failed
// copy leaves that member alone, so the build's own program stays in use.
fs::path XvfbSession::use_program_copy() {
    const fs::path folder = session_folder / "program";
    std::error_code error;
    fs::create_directories(folder, error);
    // The error of create_directories needs no check of its own: without the folder this copy
    // fails too and sets `error`.
    fs::copy_file(editor_path(), folder / "drawmere", fs::copy_options::overwrite_existing, error);
    if (error) return {};
    program_copy = folder / "drawmere";
    return folder;
}

fs::path XvfbSession::built_program() {
    return editor_path();
}

bool XvfbSession::start_program(const std::vector<std::string>& arguments,
                                const std::vector<std::string>& extra_environment) {
    // An X server that has gone away (a busy machine has been seen to lose
    // one) is started again, so the program does not fail to connect to it.
    if (xvfb_pid > 0 && waitpid(xvfb_pid, nullptr, WNOHANG) == xvfb_pid) {
        std::fprintf(stderr, "Xvfb on %s ended (%s); starting another\n", display.c_str(),
                     read_text(session_folder / "xvfb.err").c_str());
        // The waitpid above has already reaped the old server, so its id must not reach
        // stop_process any more. start_xvfb draws a new display number, which is why the
        // environment is put together after this block.
        xvfb_pid = -1;
        start_xvfb();
        if (!reason.empty()) return false;
    }
    const fs::path program = program_copy.empty() ? editor_path() : program_copy;
    std::vector<std::string> command{program.string(), "-platform", "xcb"};
    command.insert(command.end(), arguments.begin(), arguments.end());
    const fs::path home = session_folder / "home";
    // Built from nothing instead of from the test process's environment, so the Qt scale settings
    // or the home folder of the person running the tests cannot change the pictures.
    std::vector<std::string> environment{"DISPLAY=" + display,
                                         "HOME=" + home.string(),
                                         "XDG_CONFIG_HOME=" + (home / ".config").string(),
                                         "XDG_RUNTIME_DIR=" + session_folder.string(),
                                         "FONTCONFIG_FILE=" + font_config(session_folder).string(),
                                         "DRAWMERE_DPI_SCALE=1",
                                         "LC_ALL=C",
                                         "PATH=/usr/bin:/bin"};
    // A sanitizer build's program runs with the suite's sanitizer options. The
    // system's D-Bus library, which Qt's X11 platform loads, keeps a buffer
    // until exit that LeakSanitizer reports; that one is not the program's.
    const fs::path suppressions = session_folder / "leak-suppressions.txt";
    std::ofstream(suppressions) << "leak:libdbus-1.so\n";
    environment.push_back("LSAN_OPTIONS=suppressions=" + suppressions.string());
    for (const char* name : {"ASAN_OPTIONS", "UBSAN_OPTIONS"}) {
        if (const char* value = std::getenv(name))
            environment.push_back(std::string(name) + "=" + value);
    }
    for (const std::string& entry : extra_environment) {
        // The name keeps its "=", so an entry replaces exactly its own variable and not one whose
        // name merely begins the same way. "DRAWMERE_DPI_SCALE=1.5" gives "DRAWMERE_DPI_SCALE=",
        // which removes the default with the value 1 before the new entry is added. Entries must
        // contain "=", since an empty name would match everything.
        const std::string name = entry.substr(0, entry.find('=') + 1);
        std::erase_if(environment,
                      [&](const std::string& kept) { return kept.rfind(name, 0) == 0; });
        environment.push_back(entry);
    }
    // Kept so that restart_after_lost_display can repeat this very start, with nothing but the
    // display changed.
    program_command = command;
    program_environment = environment;
    program_pid =
        spawn(command, environment, session_folder / "program.out", session_folder / "program.err");
    // Forgets the exit status of an earlier run, which wait_for_exit would otherwise hand out for
    // this one.
    program_status.reset();
    return program_pid > 0;
}

bool XvfbSession::restart_after_lost_display() {
    // program_running() also reaps the program, so past this line it has ended and its error file
    // is complete. The count of two restarts keeps the polling loops finite, because they go round
    // again without looking at their time limit when this returns true.
    if (program_command.empty() || display_restarts >= 2 || program_running()) return false;
    if (program_errors().find("could not connect to display") == std::string::npos) return false;
    ++display_restarts;
    std::fprintf(stderr, "the program could not connect to %s (Xvfb: %s); starting both again\n",
                 display.c_str(), read_text(session_folder / "xvfb.err").c_str());
    // The window manager is a client of the old server, so it goes first and is started afresh on
    // the new display below.
    stop_process(window_manager_pid);
    stop_process(xvfb_pid);
    start_xvfb();
    if (!reason.empty()) return false;
    if (window_manager_wanted && !start_window_manager()) return false;
    // The saved environment still names the old display. The other entries, including those the
    // test passed, stay as they were.
    for (std::string& entry : program_environment) {
        if (entry.rfind("DISPLAY=", 0) == 0) entry = "DISPLAY=" + display;
    }
    program_pid = spawn(program_command, program_environment, session_folder / "program.out",
                        session_folder / "program.err");
    program_status.reset();
    return program_pid > 0;
}

bool XvfbSession::program_running() {
    // More than a query: when the program has ended, this reaps it, stores its status and clears
    // the id, so that later calls answer false without asking the system again.
    if (program_pid <= 0) return false;
    int status = 0;
    if (waitpid(program_pid, &status, WNOHANG) == program_pid) {
        // A program ended by a signal is reported as a shell does it, as 128 plus the signal
        // number: SIGKILL, 9, gives 137. An expected status of 0 thus fails for a crash too.
        program_status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        program_pid = -1;
        return false;
    }
    return true;
}

std::optional<int> XvfbSession::wait_for_exit(std::chrono::milliseconds limit) {
    const auto end = std::chrono::steady_clock::now() + limit * wait_scale;
    while (program_running()) {
        if (std::chrono::steady_clock::now() > end) return std::nullopt;
        std::this_thread::sleep_for(10ms);
    }
    // Holds the status that program_running() stored. A repeated call returns the same value at
    // once, and without a started program the result is empty.
    return program_status;
}

std::string XvfbSession::program_output() const {
    return read_text(session_folder / "program.out");
}
std::string XvfbSession::program_errors() const {
    return read_text(session_folder / "program.err");
}

bool XvfbSession::wait_for_log(const std::string& text, std::chrono::milliseconds limit) {
    const auto end = std::chrono::steady_clock::now() + limit * wait_scale;
    for (;;) {
        // Searches everything written since the program started, not just new text. A line that
        // was already printed once satisfies the wait immediately, so waiting for a second
        // occurrence needs a text that differs.
        if (program_output().find(text) != std::string::npos ||
            program_errors().find(text) != std::string::npos)
            return true;
        if (restart_after_lost_display()) continue;
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(10ms);
    }
}

std::optional<std::string> XvfbSession::xdotool(const std::vector<std::string>& arguments) {
    static int calls = 0;
    // The running number gives the calls within this test process separate output files, so an
    // answer is read from a file that no earlier call has filled.
    const fs::path out = session_folder / ("xdotool" + std::to_string(++calls) + ".out");
    std::vector<std::string> command{"/usr/bin/xdotool"};
    command.insert(command.end(), arguments.begin(), arguments.end());
    int pid = spawn(command, {"DISPLAY=" + display}, out, session_folder / "xdotool.err");
    if (pid <= 0) return std::nullopt;
    int status = 0;
    // Waits without a time limit, so a call that hangs holds up the test, whatever limit the
    // polling method around it has.
    waitpid(pid, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return std::nullopt;
    return read_text(out);
}

std::optional<std::string> XvfbSession::run_client(const std::vector<std::string>& command,
                                                   const std::vector<std::string>& environment) {
    static int runs = 0;
    const fs::path out = session_folder / ("client" + std::to_string(++runs) + ".out");
    const fs::path home = session_folder / "home";
    // Like the program, a client starts from a fixed set of variables, so scale settings of the
    // surrounding desktop reach it only when the test passes them in `environment`.
    std::vector<std::string> full_environment{
        "DISPLAY=" + display,
        "PATH=/usr/bin:/bin",
        "HOME=" + home.string(),
        "XDG_RUNTIME_DIR=" + session_folder.string(),
        "FONTCONFIG_FILE=" + font_config(session_folder).string(),
        "LC_ALL=C"};
    full_environment.insert(full_environment.end(), environment.begin(), environment.end());
    const int pid = spawn(command, full_environment, out, session_folder / "client.err");
    if (pid <= 0) return std::nullopt;
    int status = 0;
    waitpid(pid, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return std::nullopt;
    return read_text(out);
}

std::optional<std::string> XvfbSession::find_window(const std::string& name_pattern,
                                                    std::chrono::milliseconds limit) {
    const auto end = std::chrono::steady_clock::now() + limit * wait_scale;
    for (;;) {
        // Only a mapped window can take the focus; a named one may not be yet.
        if (auto found = xdotool({"search", "--onlyvisible", "--name", name_pattern})) {
            std::istringstream lines(*found);
            std::string first;
            // When several windows match, the first id that xdotool prints is taken, so a pattern
            // should be narrow enough to fit one window, for example with ^ and $ round the title.
            if (std::getline(lines, first) && !first.empty()) return first;
        }
        if (restart_after_lost_display()) continue;
        if (std::chrono::steady_clock::now() > end) return std::nullopt;
        std::this_thread::sleep_for(20ms);
    }
}

std::vector<std::string> XvfbSession::visible_windows() {
    // Qt names the class of every window of the program after it.
    const auto found = xdotool({"search", "--onlyvisible", "--class", "drawmere"});
    std::vector<std::string> windows;
    if (found) {
        std::istringstream lines(*found);
        for (std::string line; std::getline(lines, line);) {
            if (!line.empty()) windows.push_back(line);
        }
    }
    return windows;
}

bool XvfbSession::wait_for_visible_windows(int count, std::chrono::milliseconds limit) {
    const auto end = std::chrono::steady_clock::now() + limit * wait_scale;
    for (;;) {
        // The count must match exactly, which makes the same call work for closing: after a menu
        // has brought the number to 2, waiting for 1 lasts until it is gone.
        if (static_cast<int>(visible_windows().size()) == count) return true;
        if (restart_after_lost_display()) continue;
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(20ms);
    }
}

bool XvfbSession::focus_and_type(const std::string& window, const std::vector<std::string>& keys) {
    // Focus can fail while the window is still being mapped; try a little longer.
    bool focused = false;
    // At most 50 attempts with 20 ms between them, about a second of pauses beside the time
    // xdotool itself takes.
    for (int attempt = 0; attempt < 50 && !focused; ++attempt) {
        focused = xdotool({"windowfocus", "--sync", window}).has_value();
        if (!focused) std::this_thread::sleep_for(20ms);
    }
    // Without the focus no key is sent, since it would go to whichever window has it.
    return focused && type_keys(keys);
}

bool XvfbSession::type_keys(const std::vector<std::string>& keys) {
    for (const std::string& key : keys) {
        // Stops at the first key that fails; the keys before it have already been delivered. The
        // pause after a key gives the program time to act on it before the next one arrives.
        if (!xdotool({"key", "--clearmodifiers", key})) return false;
        std::this_thread::sleep_for(30ms);
    }
    return true;
}

bool XvfbSession::pointer_to(const std::string& window, int x, int y, int button) {
    if (!xdotool({"mousemove", "--window", window, std::to_string(x), std::to_string(y)}))
        return false;
    // Buttons are numbered as X does it: 1 is the left and 3 the right one. The click lands where
    // the move has just put the pointer.
    return button == 0 || xdotool({"click", std::to_string(button)}).has_value();
}

// Needs the menus closed and the main window as the program's single visible one, and leaves it
// that way. The steps are chained, so the first that fails or times out stops the rest, and no
// keys go to a menu that did not open.
bool XvfbSession::toggle_output_pane(const std::string& window) {
    // Each menu that opens is one more window of the program.
    return wait_for_visible_windows(1, 5s) && focus_and_type(window, {"alt+v"}) &&
           wait_for_visible_windows(2, 5s) && type_keys({"t"}) && wait_for_visible_windows(3, 5s) &&
           type_keys({"Down", "Down", "Down", "Return"}) && wait_for_visible_windows(1, 5s);
}

bool XvfbSession::choose_log_menu_entry(const std::string& window, int entry) {
    if (!pointer_to(window, 600, 700, 3) || !wait_for_visible_windows(2, 5s)) return false;
    // This context menu opens with no entry chosen, so the first Down lands on entry 1, and entry
    // 3 takes three Downs and Return. The submenu in toggle_output_pane opens with its first entry
    // chosen, so there the same three Downs reach the fourth.
    std::vector<std::string> keys(static_cast<size_t>(entry), "Down");
    keys.push_back("Return");
    return type_keys(keys);
}

QImage XvfbSession::screen(PointerPlace pointer) {
    // The pointer's picture is part of the framebuffer: park it in the corner,
    // outside the window.
    if (pointer == PointerPlace::parked)
        xdotool({"mousemove", std::to_string(screen_width - 1), std::to_string(screen_height - 1)});
    // The server keeps this file up to date while it draws, so one read may catch a half-painted
    // window; capture_window deals with that. A missing file gives a null image.
    return read_xwd(read_text(session_folder / "fb" / "Xvfb_screen0"));
}

std::optional<QRect> XvfbSession::window_geometry(const std::string& window) {
    const auto info = access("/usr/bin/xwininfo", X_OK) == 0
                          ? run_client({"/usr/bin/xwininfo", "-id", window})
                          : std::nullopt;
    if (info) {
        const auto number_after = [&info](const std::string& label) {
            // atoi skips the blanks after the label, so "Width: 1200" yields 1200. A missing label
            // yields -1, which for width or height makes the size check below fail.
            const size_t at = info->find(label);
            return at == std::string::npos ? -1 : std::atoi(info->c_str() + at + label.size());
        };
        const QRect rect(number_after("Absolute upper-left X:"),
                         number_after("Absolute upper-left Y:"), number_after("Width:"),
                         number_after("Height:"));
        if (rect.width() > 0 && rect.height() > 0) return rect;
        // Once xwininfo has answered, an unusable size ends the search here; xdotool is asked when
        // xwininfo is absent or fails.
        return std::nullopt;
    }
    const auto geometry = xdotool({"getwindowgeometry", "--shell", window});
    if (!geometry) return std::nullopt;
    int x = 0, y = 0, width = 0, height = 0;
    std::istringstream lines(*geometry);
    // The --shell form prints lines such as WIDTH=1200. Lines with other keys are passed over, and
    // a size that was not found stays 0 and is rejected after the loop.
    for (std::string line; std::getline(lines, line);) {
        const size_t equals = line.find('=');
        if (equals == std::string::npos) continue;
        const std::string key = line.substr(0, equals);
        const int value = std::atoi(line.c_str() + equals + 1);
        if (key == "X") x = value;
        if (key == "Y") y = value;
        if (key == "WIDTH") width = value;
        if (key == "HEIGHT") height = value;
    }
    if (width <= 0 || height <= 0) return std::nullopt;
    return QRect(x, y, width, height);
}

QImage XvfbSession::capture_window(const std::string& window, PointerPlace pointer) {
    // The place is read once, before the loop, so the window must not move or change its size
    // while it is being captured.
    const std::optional<QRect> place = window_geometry(window);
    if (!place) return {};
    // The picture is taken once painting has settled: two captures in a row agree.
    QImage previous;
    // The pauses add up to 2.5 seconds at most. A result takes at least two rounds, because the
    // first has nothing to be compared with.
    for (int attempt = 0; attempt < 50; ++attempt) {
        std::this_thread::sleep_for(50ms);
        const QImage current = screen(pointer).copy(*place);
        // Two null images compare equal, so without the null check two failed reads in a row would
        // pass for a settled picture.
        if (!previous.isNull() && current == previous) return current;
        previous = current;
    }
    // A window that keeps changing still yields its last picture, which lets the hash comparison
    // fail and write out what was there.
    return previous;
}

std::string rgb_md5(const QImage& image) {
    QCryptographicHash hash(QCryptographicHash::Md5);
    // Converting to three bytes per pixel in the order R, G, B drops the fourth byte and makes the
    // hash independent of the format the image came in.
    const QImage rgb = image.convertToFormat(QImage::Format_RGB888);
    // Rows are added one by one because QImage pads them to a multiple of 4 bytes. At a width of
    // 1001 a row holds 3003 bytes of colour and one of padding, which must stay out of the hash.
    for (int y = 0; y < rgb.height(); ++y)
        hash.addData(QByteArrayView(reinterpret_cast<const char*>(rgb.constScanLine(y)),
                                    static_cast<qsizetype>(rgb.width()) * 3));
    return hash.result().toHex().toStdString();
}

::testing::AssertionResult matches_hash(const QImage& image, const std::string& name,
                                        const std::string& expected) {
    // A failed capture is reported as such; its hash would be that of empty data and would tell
    // the reader nothing.
    if (image.isNull()) return ::testing::AssertionFailure() << name << ": no picture";
    const std::string actual = rgb_md5(image);
    // A plain text comparison, so the expected hash has to be written in lower case as rgb_md5
    // returns it.
    if (actual == expected) return ::testing::AssertionSuccess();
    const fs::path folder = fs::current_path() / "xvfb_failures";
    std::error_code ignored;
    fs::create_directories(folder, ignored);
    // The file is named after `name` alone, so a later mismatch with the same name overwrites the
    // picture. Checks within a test run therefore need names of their own.
    const fs::path file = folder / (name + ".png");
    image.save(QString::fromStdString(file.string()), "PNG");
    return ::testing::AssertionFailure()
           << name << ": hash " << actual << " (" << image.width() << " x " << image.height()
           << "), expected " << expected << "; picture written to " << file.string();
}

}  // namespace xvfb_test
