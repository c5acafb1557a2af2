// Opening and saving drawings as a new user does, in a real X server (Xvfb):
// by keyboard, through the program's own file dialogs.

#include "persist/document_file.h"
#include "tests/app/shell/xvfb_session.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;
using xvfb_test::matches_hash;
using xvfb_test::XvfbSession;

// The error box after a failed open, "not a Drawmere drawing" (DPI scale 1, DejaVu fonts).
constexpr const char* open_error_box_hash = "8b67d3e83a2fd803a832d9e0c6ba2f92";

// A drawing of the format archive (tests/persist/data), reached from this folder's data path.
const std::filesystem::path archive_drawing =
    std::filesystem::path(DRAWMERE_TEST_DATA_DIR).parent_path().parent_path().parent_path() /
    "persist" / "data" / "format-archive" / "strokes-and-history-v6.dmr";

// The error box shows the path as typed, so the damaged file lives at one
// fixed path for its picture to have one hash. Runs of this test from other
// build trees take turns through a lock on the folder.
class FixedFolder {
public:
    FixedFolder() {
        std::filesystem::create_directories(path);
        lock = ::open((path / "lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        if (lock >= 0) ::flock(lock, LOCK_EX);
    }
    ~FixedFolder() {
        if (lock >= 0) ::close(lock);  // releases the lock
    }
    FixedFolder(const FixedFolder&) = delete;
    FixedFolder& operator=(const FixedFolder&) = delete;

    const std::filesystem::path path{"/tmp/drawmere-xvfb-document-test"};

private:
    int lock = -1;
};

// The program's visible windows, by id.
std::vector<std::string> visible_windows(XvfbSession& session) {
    std::vector<std::string> ids;
    if (const auto found = session.xdotool({"search", "--onlyvisible", "--class", "drawmere"})) {
        std::istringstream lines(*found);
        for (std::string line; std::getline(lines, line);) {
            if (!line.empty()) ids.push_back(line);
        }
    }
    return ids;
}

bool shows(XvfbSession& session, const std::string& id) {
    const std::vector<std::string> ids = visible_windows(session);
    return std::find(ids.begin(), ids.end(), id) != ids.end();
}

// Ctrl+O (or Ctrl+S on an untitled drawing) in the main window, then the
// path typed into the dialog's file-name field once the dialog is up.
void choose_file(XvfbSession& session, const std::string& window, const std::string& shortcut,
                 const std::string& path) {
    ASSERT_TRUE(session.wait_for_visible_windows(1, 5s));
    ASSERT_TRUE(session.focus_and_type(window, {shortcut}));
    ASSERT_TRUE(session.wait_for_visible_windows(2, 5s)) << "no dialog after " << shortcut;
    std::string dialog;
    for (const std::string& id : visible_windows(session)) {
        if (id != window) dialog = id;
    }
    ASSERT_FALSE(dialog.empty());
    // A slow program (a sanitizer build) maps the dialog before its name field
    // takes keys: what is typed too early is lost, and the dialog stays up, or
    // warns of a file that does not exist. Then the name is typed again over
    // the field's text, as a user would.
    for (int attempt = 0; attempt < 3; ++attempt) {
        std::this_thread::sleep_for(1s);
        // Without a window manager the keys go where the input focus was set;
        // the dialog is given it each time.
        ASSERT_TRUE(session.focus_and_type(dialog, {"ctrl+a"}));
        ASSERT_TRUE(session.xdotool({"type", "--delay", "20", "--", path}));
        ASSERT_TRUE(session.type_keys({"Return"}));
        for (int waited = 0; waited < 150 && shows(session, dialog); ++waited) {
            std::this_thread::sleep_for(100ms);
        }
        if (!shows(session, dialog)) return;
        // A warning box over the dialog is closed before the next try.
        if (visible_windows(session).size() > 2) {
            ASSERT_TRUE(session.type_keys({"Return"}));
        }
    }
    const std::string picture = (session.folder() / "dialog-stayed-up.png").string();
    session.screen().save(QString::fromStdString(picture));
    FAIL() << "the file dialog stayed up after three tries of " << path
           << " (the screen: " << picture << ", kept with DRAWMERE_KEEP_XVFB_FILES=1)";
}

TEST(XvfbDocument, OpenAFileThenADamagedOneThenSaveAsUnderANewName) {
    XvfbSession session;
    if (!session.unavailable_reason().empty()) GTEST_SKIP() << session.unavailable_reason();
    const std::filesystem::path drawing = session.folder() / "archive.dmr";
    FixedFolder fixed;
    const std::filesystem::path damaged = fixed.path / "damaged.dmr";
    const std::filesystem::path saved = session.folder() / "saved copy.dmr";
    ASSERT_TRUE(std::filesystem::copy_file(archive_drawing, drawing));
    {
        std::ifstream in(drawing, std::ios::binary);
        std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
        bytes.resize(bytes.size() - 3);
        std::ofstream(damaged, std::ios::binary) << bytes;
    }

    ASSERT_TRUE(session.start_program({}));
    const auto box = session.find_window("^Lumenfold - proof of concept$", 10s);
    ASSERT_TRUE(box) << session.program_errors();
    ASSERT_TRUE(session.focus_and_type(*box, {"Return"}));
    const auto window = session.find_window("^Untitled - Lumenfold$", 5s);
    ASSERT_TRUE(window);

    choose_file(session, *window, "ctrl+o", drawing.string());
    ASSERT_TRUE(session.find_window("^archive\\.dmr - Lumenfold$", 5s))
        << session.program_errors() << session.program_output();
    ASSERT_TRUE(session.wait_for_log("[INFO] Opened " + drawing.string() + " strokes=", 5s));

    choose_file(session, *window, "ctrl+o", damaged.string());
    ASSERT_TRUE(session.find_window("^Drawmere$", 5s)) << session.program_errors();
    ASSERT_TRUE(session.wait_for_visible_windows(2, 5s));
    ASSERT_TRUE(session.wait_for_log("[ERROR] Open failed: " + damaged.string(), 5s));
    // The box alone, so that the main window's looks do not enter its hash.
    const auto error_box = session.xdotool({"search", "--onlyvisible", "--name", "^Drawmere$"});
    ASSERT_TRUE(error_box && !error_box->empty());
    EXPECT_TRUE(matches_hash(session.capture_window(error_box->substr(0, error_box->find('\n'))),
                             "open-error-box", open_error_box_hash));
    ASSERT_TRUE(session.type_keys({"Return"})) << "the modal box has the focus";
    ASSERT_TRUE(session.find_window("^Untitled - Lumenfold$", 5s))
        << "a failed open keeps no file name";

    // Save of the untitled drawing asks for a name.
    choose_file(session, *window, "ctrl+s", saved.string());
    ASSERT_TRUE(session.wait_for_log("[INFO] Saved " + saved.string() + " strokes=0", 5s))
        << session.program_output();
    ASSERT_TRUE(session.find_window("^saved copy\\.dmr - Lumenfold$", 5s));
    tarnwick::Document reread;
    EXPECT_TRUE(tarnwick::load_document_file(saved.string(), &reread));
    EXPECT_EQ(std::filesystem::file_size(drawing) - 3, std::filesystem::file_size(damaged));

    ASSERT_TRUE(session.focus_and_type(*window, {"alt+f"}));
    ASSERT_TRUE(session.wait_for_visible_windows(2, 5s));
    ASSERT_TRUE(session.type_keys({"x"}));
    const auto status = session.wait_for_exit(10s);
    ASSERT_TRUE(status) << "still running";
    EXPECT_EQ(*status, 0);
}

}  // namespace
