// The Qt modal-dialog probe on real widgets (offscreen): descriptions of
// message boxes, file dialogs and dialogs of our own, the dialog commands
// working them from inside their exec loops, and the publication read by
// another thread.

#include "automation_host/modal_dialog_probe.h"

#include "automation/agent_core.h"
#include "automation/dialog_description.h"
#include "automation/json_value.h"
#include "automation/md5.h"
#include "automation/request_executor.h"
#include "foundation/test_support.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QEventLoop>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QSpinBox>
#include <QTimer>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

using agentdrive::AgentCore;
using agentdrive::DialogInfo;
using agentdrive::JsonValue;

// The core's view of the editor for these tests: pumping runs Qt's events.
class PumpingHost : public agentdrive::IAgentHost {
public:
    // No commands are added here, so the tests using this host rely on what the core itself
    // provides; AskingHost overrides this to add one.
    void register_commands(AgentCore&) override {}
    JsonValue dump() override { return JsonValue::object(); }
    std::string host_name() override { return "probe test"; }
    bool has_capability(std::string_view) override { return false; }
    std::string protocol_version() override { return "1"; }
    // The status is fixed: the host does not report itself busy even while a dialog's loop is
    // running.
    JsonValue status() override {
        JsonValue status = JsonValue::object();
        status.set("busy", false);
        return status;
    }
    // The argument is ignored: pending events are run and the call returns without waiting for new
    // ones.
    void pump(int32_t) override { QCoreApplication::processEvents(); }
    bool terminate(uint32_t) override { return false; }
    // Declines the image, and the capture test accordingly expects the reply to name "core" as the
    // encoder.
    bool write_png(const std::string&, const uint8_t*, int32_t, int32_t) override { return false; }
};

// A core wired to a real probe, for requests made on the user-interface thread. The core is
// declared last because it is built from the other two members: it is constructed after them and
// destroyed before them.
struct ProbeRig {
    QtModalProbe probe;
    PumpingHost host;
    AgentCore core{host, &probe};

    // Handles the line synchronously on the calling thread. Text that does not parse is recorded
    // as a failure, but the reply is still returned and the test goes on.
    JsonValue run(const std::string& line) {
        JsonValue reply;
        const std::string text = core.handle_line(line);
        EXPECT_TRUE(agentdrive::parse_json(text, &reply)) << text;
        return reply;
    }
    // The result of a request that must succeed.
    JsonValue result(const std::string& line) {
        const JsonValue reply = run(line);
        // EXPECT rather than ASSERT: gtest's ASSERT macros return without a value, so they cannot
        // be used in a function that returns one.
        EXPECT_EQ(reply.find("ok")->dump(), "true") << line << ": " << reply.dump();
        const JsonValue* result = reply.find("result");
        return result ? *result : JsonValue();
    }
    // Joins code and message into one string, so code "state" with "dialog: no modal dialog is
    // shown" gives "state: dialog: no modal dialog is shown". A request that succeeds gives "no
    // error", which makes a comparison with an expected message fail.
    std::string error(const std::string& line) {
        const JsonValue reply = run(line);
        const JsonValue* error = reply.find("error");
        return error ? reply.find("code")->text + ": " + error->text : "no error";
    }
};

// Runs `inside` from the event loop of the next modal dialog, then hands
// back to that loop.
void when_shown(std::function<void()> inside) {
    // exec() blocks its caller, so the work has to be queued before it is called. A zero timer
    // fires once an event loop runs, which is then the dialog's own; a call made from inside a
    // callback runs in whichever loop spins next, be it the same one or that of a nested box.
    QTimer::singleShot(0, std::move(inside));
}

// Controls without their rectangles, which depend on fonts and style.
std::string without_rects(JsonValue controls) {
    // The array was passed by value, so the caller's description keeps its rectangles.
    for (JsonValue& control : controls.items) {
        const std::vector<std::string> keys = control.keys;
        JsonValue kept = JsonValue::object();
        // Keys and items run in parallel: keys[i] names items[i]. Copying them in order keeps the
        // dump comparable with the literal strings in the tests.
        for (size_t i = 0; i < keys.size(); ++i) {
            if (keys[i] != "rect") kept.set(keys[i], control.items[i]);
        }
        control = kept;
    }
    return controls.dump();
}

TEST(QtModalProbeTest, StandardButtonsTakeTheWindowsIds) {
    // Ids are not unique: Ok, Open and Save share 1, while Apply, Discard and NoButton have no
    // counterpart and give 0. The box tests below meet the same numbers in descriptions, such as 7
    // for No.
    const std::vector<std::pair<QDialogButtonBox::StandardButton, int>> table = {
        {QDialogButtonBox::Ok, 1},      {QDialogButtonBox::Open, 1},
        {QDialogButtonBox::Save, 1},    {QDialogButtonBox::Cancel, 2},
        {QDialogButtonBox::Abort, 3},   {QDialogButtonBox::Retry, 4},
        {QDialogButtonBox::Ignore, 5},  {QDialogButtonBox::Yes, 6},
        {QDialogButtonBox::No, 7},      {QDialogButtonBox::Close, 8},
        {QDialogButtonBox::Help, 9},    {QDialogButtonBox::Apply, 0},
        {QDialogButtonBox::Discard, 0}, {QDialogButtonBox::NoButton, 0}};
    for (const auto& [button, id] : table) {
        EXPECT_EQ(control_id_of_standard_button(button), id) << button;
    }
}

TEST(QtModalProbeTest, YesNoCancelBoxIsDescribedAndAnswersByLabel) {
    ProbeRig rig;
    QMessageBox box(QMessageBox::Question, QStringLiteral("Drawmere"),
                    QStringLiteral("Save changes to Untitled?"),
                    QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel);
    // Filled in by the callback while the box is open and checked after exec() has returned, so a
    // failed check cannot leave the box waiting.
    JsonValue seen;
    std::string unread;
    JsonValue clicked;
    when_shown([&] {
        // Sent before the dialog is read, to provoke the refusal. The click two lines further down
        // differs only in coming after `dialog`, and it goes through.
        unread = rig.error("dialog click No");
        seen = rig.result("dialog");
        // Lower case on purpose: the label is matched without regard to case, and the ampersand of
        // "&No" does not count either.
        clicked = rig.result("dialog click no");
    });
    // The return value proves that the button was really pressed, not just reported as clicked.
    EXPECT_EQ(box.exec(), QMessageBox::No);
    EXPECT_EQ(unread,
              "state: dialog: read it first (run `dialog`); acting on an unread dialog is refused");
    ASSERT_EQ(seen.find("present")->dump(), "true") << seen.dump();
    EXPECT_EQ(seen.find("title")->text, "Drawmere");
    EXPECT_EQ(seen.find("class")->text, "QMessageBox");
    EXPECT_EQ(seen.find("texts")->dump(), R"(["Save changes to Untitled?"])");
    EXPECT_EQ(seen.find("width")->number, box.width());
    EXPECT_EQ(
        without_rects(*seen.find("buttons")),
        R"([{"id":6,"kind":"button","class":"QPushButton","text":"Yes","enabled":true,"visible":true},)"
        R"({"id":7,"kind":"button","class":"QPushButton","text":"No","enabled":true,"visible":true},)"
        R"({"id":2,"kind":"button","class":"QPushButton","text":"Cancel","enabled":true,"visible":true}])");
    // A box without input fields still lists them, as an empty array, whereas "uia_buttons" is
    // left out altogether.
    EXPECT_EQ(seen.find("fields")->dump(), "[]");
    EXPECT_EQ(seen.find("uia_buttons"), nullptr) << seen.dump();
    // Every button lies inside the box.
    for (const JsonValue& button : seen.find("buttons")->items) {
        // Rectangles are relative to the dialog's own top left corner, which is why they can be
        // compared with its width and height directly.
        const JsonValue& rect = *button.find("rect");
        EXPECT_GE(rect.find("x")->number, 0);
        EXPECT_LE(rect.find("x")->number + rect.find("w")->number, box.width());
        EXPECT_LE(rect.find("y")->number + rect.find("h")->number, box.height());
    }
    // The reply quotes the label as the widget holds it, mnemonic included, while the description
    // above shows it as plain "No".
    EXPECT_EQ(clicked.dump(), R"({"clicked":true,"id":7,"text":"&No","how":"command"})");
}

TEST(QtModalProbeTest, OkBoxClosesByCommandKeyOrPointer) {
    struct Case {
        std::vector<std::string> lines;
        QMessageBox::StandardButtons buttons;
        int expected;
    };
    // Enter presses the default button, here OK. Escape presses the box's escape button: Cancel
    // where there is one, but OK where it is the sole button, since Qt lets a single button serve
    // as the way out. The last case addresses Cancel by its id, 2, instead of its label.
    const std::vector<Case> cases = {
        {{"dialog", "dialog click OK"}, QMessageBox::Ok, QMessageBox::Ok},
        {{"dialog", "dialog key enter"}, QMessageBox::Ok | QMessageBox::Cancel, QMessageBox::Ok},
        {{"dialog", "dialog key escape"}, QMessageBox::Ok, QMessageBox::Ok},
        {{"dialog", "dialog key escape"},
         QMessageBox::Ok | QMessageBox::Cancel,
         QMessageBox::Cancel},
        {{"dialog", "dialog click 2"}, QMessageBox::Ok | QMessageBox::Cancel, QMessageBox::Cancel},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.lines.back());
        // A fresh core for each case, so a dialog read in an earlier case cannot count as read
        // here; that is why each script starts with `dialog`.
        ProbeRig rig;
        QMessageBox box(QMessageBox::Warning, QStringLiteral("Drawmere"), QStringLiteral("Careful"),
                        c.buttons);
        std::vector<JsonValue> results;
        when_shown([&] {
            for (const std::string& line : c.lines) results.push_back(rig.result(line));
        });
        EXPECT_EQ(box.exec(), c.expected);
        // The results vary from case to case, so the full reply is compared for the click on OK
        // alone; the others are judged by what exec() returned.
        if (c.lines.back() == "dialog click OK") {
            EXPECT_EQ(results.back().dump(),
                      R"({"clicked":true,"id":1,"text":"OK","how":"command"})");
        }
    }

    // A posted click at the centre of "No".
    ProbeRig rig;
    QMessageBox box(QMessageBox::Question, QStringLiteral("Drawmere"), QStringLiteral("Keep?"),
                    QMessageBox::Yes | QMessageBox::No);
    JsonValue clicked;
    when_shown([&] {
        // Reading serves two ends: it permits the click that follows, and it supplies the
        // rectangle to aim at.
        const JsonValue seen = rig.result("dialog");
        for (const JsonValue& button : seen.find("buttons")->items) {
            if (button.find("text")->text != "No") continue;
            const JsonValue& rect = *button.find("rect");
            // The centre in dialog coordinates: a button at x 100 that is 80 wide is clicked at x
            // 140.
            const int x = static_cast<int>(rect.find("x")->number + rect.find("w")->number / 2);
            const int y = static_cast<int>(rect.find("y")->number + rect.find("h")->number / 2);
            clicked =
                rig.result("dialog click --at " + std::to_string(x) + " " + std::to_string(y));
        }
    });
    // The box closes when its loop delivers the posted click, after the callback has returned.
    EXPECT_EQ(box.exec(), QMessageBox::No);
    EXPECT_EQ(clicked.find("clicked")->dump(), "true") << clicked.dump();
}

// A dialog of our own: ids from "control_id", a disabled &Save, a check
// box, a list-only combo box.
class ToolDialog : public QDialog {
public:
    // The children are created with the dialog as parent, which owns and deletes them; the public
    // pointers are for the tests to look at and stay valid as long as the dialog does.
    ToolDialog() {
        setWindowTitle(QStringLiteral("Brush"));
        auto* layout = new QVBoxLayout(this);
        // Made in the order they are laid out: the probe lists children in
        // the order they were made.
        auto* label = new QLabel(QStringLiteral("Name"), this);
        name = new QLineEdit(QStringLiteral("Pencil"), this);
        // The probe takes the id from this property. Widgets without it, such as the label and the
        // check box, are described with id 0.
        name->setProperty("control_id", 1001);
        format = new QComboBox(this);
        format->addItems({QStringLiteral("PNG"), QStringLiteral("JPG")});
        format->setProperty("control_id", 1002);
        keep = new QCheckBox(QStringLiteral("&Keep"), this);
        keep->setChecked(true);
        auto* choose = new QPushButton(QStringLiteral("Choose bitmap..."), this);
        // Counts the clicks that actually arrive, so a test can tell a posted click from a
        // delivered one.
        connect(choose, &QPushButton::clicked, this, [this] { ++chosen; });
        save = new QPushButton(QStringLiteral("&Save"), this);
        save->setEnabled(false);
        save->setProperty("control_id", 1);
        // The check box is missing from this list because it needs an alignment of its own. It is
        // inserted at index 3 below, after label, name and format, so the layout order still
        // matches the order of creation.
        for (QWidget* widget : std::vector<QWidget*>{label, name, format, choose, save}) {
            layout->addWidget(widget);
        }
        // Only as wide as its text: Qt's check box takes clicks on its box
        // and text alone, and a pointer click lands on the centre.
        layout->insertWidget(3, keep, 0, Qt::AlignLeft);
        // The capture test depends on this size: a whole capture must be 400 by 300, and its crop
        // is worked out from it.
        resize(400, 300);
    }
    QLineEdit* name;
    QComboBox* format;
    QCheckBox* keep;
    QPushButton* save;
    int chosen = 0;
};

TEST(QtModalProbeTest, OwnDialogFieldsIdsAndStates) {
    ProbeRig rig;
    ToolDialog dialog;
    JsonValue seen;
    std::vector<std::string> replies;
    // Starts at -1, which no click count can be, so a callback that never ran shows up in the
    // checks.
    int chosen_inside = -1;
    int chosen_after = -1;
    when_shown([&] {
        seen = rig.result("dialog");
        replies.push_back(rig.result("dialog type Ink --field 1001").dump());
        replies.push_back(rig.result("dialog type JPG --field 1002").dump());
        // The combo box cannot be edited, so it takes a text only if it is one of its items, and
        // GIF is not among them.
        replies.push_back(rig.error("dialog type GIF --field 1002"));
        replies.push_back(rig.error("dialog click save"));
        // The label is given without its trailing dots and in lower case and still finds the
        // button; the quotes keep the two words together as one argument.
        replies.push_back(rig.result("dialog click \"choose bitmap\"").dump());
        replies.push_back(rig.result("dialog click keep").dump());
        // The clicks were posted: they reach the dialog after this task.
        chosen_inside = dialog.chosen;
        // Queued after the clicks were posted, so they are handled first. Accepting the dialog in
        // the outer callback would close it before they arrived.
        when_shown([&] {
            chosen_after = dialog.chosen;
            dialog.accept();
        });
    });
    EXPECT_EQ(dialog.exec(), QDialog::Accepted);
    EXPECT_EQ(seen.find("texts")->dump(), R"(["Name"])");
    EXPECT_EQ(
        without_rects(*seen.find("controls")),
        R"([{"id":0,"kind":"static","class":"QLabel","text":"Name","enabled":true,"visible":true},)"
        R"({"id":1001,"kind":"edit","class":"QLineEdit","text":"Pencil","enabled":true,"visible":true},)"
        R"({"id":1002,"kind":"combo","class":"QComboBox","text":"PNG","enabled":true,"visible":true,"value":"PNG"},)"
        R"({"id":0,"kind":"checkbox","class":"QCheckBox","text":"Keep","enabled":true,"visible":true,"checked":1},)"
        R"({"id":0,"kind":"button","class":"QPushButton","text":"Choose bitmap...","enabled":true,"visible":true},)"
        R"({"id":1,"kind":"button","class":"QPushButton","text":"Save","enabled":false,"visible":true}])");
    // The disabled Save is only among the controls.
    EXPECT_EQ(seen.find("buttons")->items.size(), 1u);
    // The line edit and the combo box; the check box counts neither as a field nor, above, as a
    // button.
    EXPECT_EQ(seen.find("fields")->items.size(), 2u);
    // Controls without an id of their own are clicked by position, reported as "point", where the
    // message boxes' standard buttons report "command".
    EXPECT_EQ(replies, std::vector<std::string>(
                           {R"({"typed":"Ink","id":1001})", R"({"typed":"JPG","id":1002})",
                            "error: dialog type: could not set the text",
                            "state: dialog click: control '&Save' is disabled",
                            R"({"clicked":true,"id":0,"text":"Choose bitmap...","how":"point"})",
                            R"({"clicked":true,"id":0,"text":"&Keep","how":"point"})"}));
    EXPECT_EQ(dialog.name->text(), QStringLiteral("Ink"));
    EXPECT_EQ(dialog.format->currentText(), QStringLiteral("JPG"));
    EXPECT_EQ(chosen_inside, 0);
    EXPECT_EQ(chosen_after, 1);
    // The box started out checked, so one delivered click leaves it unchecked.
    EXPECT_FALSE(dialog.keep->isChecked());
}

// A spin box takes a number as typed text; a text it does not accept is
// reported as not set, and its value stays.
TEST(QtModalProbeTest, SpinBoxTakesOnlyTextItAccepts) {
    ProbeRig rig;
    QDialog dialog;
    auto* layout = new QVBoxLayout(&dialog);
    auto* count = new QSpinBox(&dialog);
    // The upper limit is what makes 250 unacceptable below, although it is a number; "abc" fails
    // for not being one.
    count->setRange(0, 100);
    count->setValue(5);
    count->setProperty("control_id", 1003);
    layout->addWidget(count);
    std::vector<std::string> replies;
    int value_after_number = -1;
    when_shown([&] {
        rig.result("dialog");
        replies.push_back(rig.result("dialog type 12 --field 1003").dump());
        // Noted before the refused texts are tried, so the final check can show that they left 12
        // in place, neither clearing it nor clamping it to 100.
        value_after_number = count->value();
        replies.push_back(rig.error("dialog type abc --field 1003"));
        replies.push_back(rig.error("dialog type 250 --field 1003"));
        dialog.accept();
    });
    EXPECT_EQ(dialog.exec(), QDialog::Accepted);
    EXPECT_EQ(replies, std::vector<std::string>({R"({"typed":"12","id":1003})",
                                                 "error: dialog type: could not set the text",
                                                 "error: dialog type: could not set the text"}));
    EXPECT_EQ(value_after_number, 12);
    EXPECT_EQ(count->value(), 12);
}

TEST(QtModalProbeTest, BoxOverADialogWinsAndCaptureCrops) {
    ProbeRig rig;
    ToolDialog dialog;
    std::string over_title;
    std::string refused;
    JsonValue whole;
    JsonValue cropped;
    std::string crop_outside;
    foundation_test::ScratchFolder folder;
    // The captures below are named by bare file names, which are resolved against this folder.
    rig.core.out_dir = folder.path();
    when_shown([&] {
        rig.result("dialog");
        // The box lives inside the callback of the dialog's loop, so its exec() nests a second
        // loop in the first and both dialogs are open at once.
        QMessageBox box(QMessageBox::Information, QStringLiteral("Drawmere"),
                        QStringLiteral("Over"), QMessageBox::Ok, &dialog);
        when_shown([&] {
            // The dialog underneath has been read, but that does not carry over: the box is now
            // the modal one and has to be read itself.
            refused = rig.error("dialog key enter");
            over_title = rig.result("dialog").find("title")->text;
            // Closes the box, which lets its exec() return and the outer callback go on with the
            // dialog below.
            rig.result("dialog key enter");
        });
        box.exec();
        // The dialog below has to be read again.
        rig.result("dialog");
        whole = rig.result("dialog capture whole.png");
        // The oversized rectangle is cut to the dialog: from 10 to the edges at 400 and 300 leaves
        // 390 by 290 pixels.
        cropped = rig.result("dialog capture crop.png --rect 10 10 5000 5000");
        // The dialog's columns run from 0 to 399, so a rectangle starting at 400 shares no pixel
        // with it and is refused instead of giving an empty image.
        crop_outside = rig.error("dialog capture out.png --rect 400 0 10 10");
        dialog.reject();
    });
    dialog.exec();
    EXPECT_EQ(refused,
              "state: dialog: read it first (run `dialog`); acting on an unread dialog is refused");
    EXPECT_EQ(over_title, "Drawmere");
    EXPECT_EQ(whole.find("width")->number, 400);
    EXPECT_EQ(whole.find("height")->number, 300);
    EXPECT_EQ(cropped.find("width")->number, 390);
    EXPECT_EQ(cropped.find("height")->number, 290);
    EXPECT_EQ(cropped.find("encoder")->text, "core");
    EXPECT_EQ(crop_outside, "state: dialog capture: the dialog could not be rendered");
    EXPECT_TRUE(std::filesystem::exists(folder.file("crop.png")));
    // check png knows the capture by its word.
    EXPECT_EQ(rig.run("check png crop.png " + cropped.find("hash")->text).find("ok")->dump(),
              "true");
}

TEST(QtModalProbeTest, CaptureIsTheGrabWithOpaqueAlpha) {
    QtModalProbe probe;
    ToolDialog dialog;
    bool captured = false;
    std::vector<uint8_t> rgba;
    int32_t width = 0;
    int32_t height = 0;
    QImage grabbed;
    when_shown([&] {
        DialogInfo info;
        // The probe is called directly, without a core, so the rule that a dialog must be read
        // first does not apply here.
        ASSERT_TRUE(probe.find_modal_dialog(&info));
        captured = probe.capture(info, &rgba, &width, &height);
        // Grabbed in the same callback as the capture, so no event can change the dialog in
        // between. The conversion puts the bytes in the order red, green, blue, alpha, to match
        // the probe's buffer.
        grabbed = dialog.grab().toImage().convertToFormat(QImage::Format_RGBA8888);
        dialog.reject();
    });
    dialog.exec();
    ASSERT_TRUE(captured);
    ASSERT_EQ(width, grabbed.width());
    ASSERT_EQ(height, grabbed.height());
    // A sample of every seventh row and fifth column is compared, not the full image.
    for (int y = 0; y < height; y += 7) {
        const uint8_t* row = grabbed.constScanLine(y);
        for (int x = 0; x < width; x += 5) {
            // The probe's rows are packed without padding, so in a 400 wide image the pixel at x
            // 5, y 7 starts at byte (7 * 400 + 5) * 4 = 11220. The grab is read by scan line
            // instead, leaving its row stride to Qt.
            const uint8_t* got = &rgba[(static_cast<size_t>(y) * width + x) * 4];
            EXPECT_EQ(got[0], row[x * 4]);
            EXPECT_EQ(got[1], row[x * 4 + 1]);
            EXPECT_EQ(got[2], row[x * 4 + 2]);
            EXPECT_EQ(got[3], 255);
        }
    }
}

TEST(QtModalProbeTest, FileDialogTakesATypedPathAndNamesItsToolButtons) {
    foundation_test::ScratchFolder folder;
    // The dialog is worked the same way in both rounds; just the list of tool button names depends
    // on the switch, "1" leaving it out.
    for (const char* switch_value : {"0", "1"}) {
        SCOPED_TRACE(switch_value);
        // Set before the probe and the dialog exist, so it is in force whenever they might look at
        // it.
        foundation_test::ScopedEnvironment uia("AGENTDRIVE_NO_UIA", std::string(switch_value));
        ProbeRig rig;
        QFileDialog dialog(nullptr, QStringLiteral("Save As"),
                           QString::fromStdString(folder.path().string()),
                           QStringLiteral("Drawings (*.dmr)"));
        dialog.setAcceptMode(QFileDialog::AcceptSave);
        // The probe works on Qt widgets, which a native file dialog would not offer.
        dialog.setOption(QFileDialog::DontUseNativeDialog);
        const std::string path = folder.file("sketch.dmr");
        JsonValue seen;
        JsonValue typed;
        JsonValue clicked;
        when_shown([&] {
            seen = rig.result("dialog");
            // Without --field the text goes to the file name box, which has no id and is reported
            // as 0. The quotes keep a path with spaces in one piece.
            typed = rig.result("dialog type \"" + path + "\"");
            clicked = rig.result("dialog click save");
        });
        ASSERT_EQ(dialog.exec(), QDialog::Accepted);
        ASSERT_EQ(dialog.selectedFiles().size(), 1);
        EXPECT_EQ(dialog.selectedFiles().front().toStdString(), path);
        EXPECT_EQ(seen.find("class")->text, "QFileDialog");
        EXPECT_EQ(typed.find("id")->number, 0);
        // Save carries the standard id 1, in line with the table of the first test.
        EXPECT_EQ(clicked.find("id")->number, 1);
        EXPECT_EQ(clicked.find("how")->text, "command");
        const JsonValue* names = seen.find("uia_buttons");
        if (switch_value[0] == '1') {
            EXPECT_EQ(names, nullptr);
        } else {
            ASSERT_NE(names, nullptr) << seen.dump();
            EXPECT_NE(names->dump().find("\"Back\""), std::string::npos) << names->dump();
        }
    }
}

TEST(QtModalProbeTest, OtherThreadsReadThePublicationWhileTheLoopRuns) {
    QtModalProbe probe;
    QMessageBox box(QMessageBox::Information, QStringLiteral("Drawmere"), QStringLiteral("Wait"),
                    QMessageBox::Ok);
    std::atomic<bool> seen{false};
    // A plain string shared by two threads: the reader writes it before it sets the atomic flag,
    // and this thread reads it after the join.
    std::string description;
    std::thread reader([&] {
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (std::chrono::steady_clock::now() < until) {
            // The two calls are separate, so the dialog may vanish between them; the optional
            // result covers that case, and the reader simply tries again.
            if (probe.modal_present()) {
                if (std::optional<JsonValue> json = probe.describe_modal()) {
                    description = json->dump();
                    seen = true;
                    return;
                }
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    });
    // Closed once the reader saw it (or it gave up).
    QTimer poll;
    // The reader cannot close the box itself, since widgets may be touched on the user-interface
    // thread alone. It sets the flag, and this timer, running in the box's loop, acts on it.
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (seen) box.done(QMessageBox::Ok);
    });
    poll.start(5);
    // Ends the loop if the reader saw nothing within its ten seconds; the check on the flag after
    // the join then fails, where the test would otherwise hang.
    QTimer::singleShot(10000, &box, [&] { box.done(QMessageBox::Ok); });
    box.exec();
    reader.join();
    ASSERT_TRUE(seen);
    EXPECT_NE(description.find(R"("title":"Drawmere")"), std::string::npos) << description;
    // Hidden, it is unpublished at once, before the event loop runs again.
    bool present_after = true;
    // Asked from a second thread once more, because that is how the publication is used. No events
    // are processed between the end of exec() and this call.
    std::thread after([&] { present_after = probe.modal_present(); });
    after.join();
    EXPECT_FALSE(present_after);
    EXPECT_FALSE(probe.modal_present());
}

// A host whose "ask" command asks a question in a message box and answers
// with the button chosen.
class AskingHost : public PumpingHost {
public:
    void register_commands(AgentCore& core) override {
        core.registry.add(
            agentdrive::CommandSpec("ask", "asks a question", agentdrive::CommandKind::control),
            [](const agentdrive::Command&) {
                QMessageBox box(QMessageBox::Question, QStringLiteral("Drawmere"),
                                QStringLiteral("Save changes?"),
                                QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel);
                // Blocks the request for as long as the box is open. Requests that arrive
                // meanwhile are run by the box's loop, nested inside this very call.
                const int answer = box.exec();
                JsonValue result = JsonValue::object();
                result.set("answer", answer == QMessageBox::No ? "no" : "other");
                return agentdrive::Response::success(std::move(result));
            });
    }
};

// The server's road: a request stuck in a dialog is answered from the
// tracker's publication on the client's thread, and the dialog is then read
// and worked by further requests, which the dialog's loop runs.
TEST(QtModalProbeTest, AStuckRequestIsAnsweredWithTheDialogAndWorkedThroughTheExecutor) {
    QtModalProbe probe;
    AskingHost host;
    AgentCore core(host, &probe);
    // Tasks reach the user-interface thread through a locked queue that a
    // timer empties into the thread's own event queue (a timer does not fire
    // again while its slot runs, so tasks must not run inside it). Handing
    // tasks over through Qt's queue from the client thread would hide the
    // hand-over from the thread sanitizer.
    std::mutex queue_mutex;
    std::deque<agentdrive::RequestExecutor::Task> queue;
    QTimer drain;
    QObject::connect(&drain, &QTimer::timeout, [&] {
        std::deque<agentdrive::RequestExecutor::Task> taken;
        {
            std::lock_guard lock(queue_mutex);
            // Swapping empties the queue in one step and keeps the lock short; the tasks are
            // passed on after it is released, so the client can go on queueing.
            taken.swap(queue);
        }
        for (agentdrive::RequestExecutor::Task& task : taken) {
            // A queued call returns at once and the task runs later from the event loop. The
            // timer's slot has ended by then, so the timer keeps firing while "ask" sits in its
            // box, and the next requests get through.
            QMetaObject::invokeMethod(&drain, std::move(task), Qt::QueuedConnection);
        }
    });
    drain.start(1);
    // Called by the executor to hand over a task; the lock is needed because the requests come
    // from the client thread while the timer empties the queue on this one.
    agentdrive::RequestExecutor executor(core, [&](agentdrive::RequestExecutor::Task task) {
        std::lock_guard lock(queue_mutex);
        queue.push_back(std::move(task));
    });
    std::vector<std::string> replies;
    std::string outcome;
    std::atomic<bool> done{false};
    std::thread client([&] {
        // "ask" comes back early because its box is open. The first click is refused as the dialog
        // is still unread, the second follows the reading and answers No, and the wait confirms
        // that the box has gone.
        for (const char* line :
             {"ask", "dialog click no", "dialog", "dialog click no", "wait dialog gone"}) {
            replies.push_back(executor.handle_line(line));
        }
        // The asking request finishes once the box's loop has returned.
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (std::chrono::steady_clock::now() < until &&
               outcome.find(R"("state":"done")") == std::string::npos) {
            // "auto-1" is the name the early reply gave for fetching the result later. It is asked
            // for repeatedly, as the box may be gone before the command has finished.
            outcome = executor.handle_line("outcome auto-1");
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        // Set last, so this thread leaves its loop when no request is outstanding; the loop must
        // run until then, since it is what executes the client's tasks.
        done = true;
    });
    QEventLoop loop;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (done) loop.quit();
    });
    poll.start(5);
    loop.exec();
    // The replies and the outcome are written by the client without a lock, so they may be read
    // from here on and not earlier.
    client.join();

    ASSERT_EQ(replies.size(), 5u);
    JsonValue stuck;
    ASSERT_TRUE(agentdrive::parse_json(replies[0], &stuck)) << replies[0];
    EXPECT_EQ(stuck.find("state")->text, "dialog") << replies[0];
    // The outcome name is a string that contains its own quotes, hence the escaped pair inside the
    // value.
    EXPECT_EQ(stuck.find("result")->dump(), R"({"waiting":"dialog","outcome":"\"auto-1\""})");
    EXPECT_EQ(stuck.find("modal")->find("texts")->dump(), R"(["Save changes?"])");
    EXPECT_NE(replies[1].find("read it first"), std::string::npos) << replies[1];
    EXPECT_NE(replies[2].find(R"("title":"Drawmere")"), std::string::npos) << replies[2];
    EXPECT_NE(replies[3].find(R"("clicked":true,"id":7,"text":"&No","how":"command")"),
              std::string::npos)
        << replies[3];
    EXPECT_NE(replies[4].find(R"("present":false)"), std::string::npos) << replies[4];
    EXPECT_NE(outcome.find(R"("result":{"answer":"no"})"), std::string::npos) << outcome;
}

TEST(QtModalProbeTest, WithoutADialogNothingIsPresent) {
    ProbeRig rig;
    EXPECT_EQ(rig.result("dialog").dump(), R"({"present":false})");
    // With no dialog at all the refusal is a different one from that for an unread dialog,
    // although the code is "state" in both.
    EXPECT_EQ(rig.error("dialog click OK"), "state: dialog: no modal dialog is shown");
    // The wait gives up after its 50 ms and reports a timeout as an error, not as a result with
    // "present" false.
    EXPECT_EQ(rig.error("wait dialog --timeout 50"),
              "timeout: wait dialog: no dialog appeared after 50 ms");
    EXPECT_FALSE(rig.probe.modal_present());
    EXPECT_FALSE(rig.probe.describe_modal());
}

}  // namespace
