// The program's save dialog (Save As, Save Log), worked on the offscreen
// platform as a user works it: a name is typed into the dialog's name field
// and confirmed, and the replace question, when it comes, is answered.

#include "app/view/dialogs.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QFile>
#include <QFileDialog>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace {

enum class Answer { none, yes, no };

// How a typed name is confirmed: as Enter in the name field, as a click of
// the Save button, or by the dialog's accept slot (as a script would).
enum class Confirm { accept_slot, enter_key, save_button };

// One name typed into the dialog's name field and confirmed.
struct Typed {
    QString name;
    Confirm confirm = Confirm::accept_slot;
};

// The dialog, still up after a typed name: the folder it shows and its name field.
struct Shown {
    QString folder;
    QString field;
};

// What the dialog did with the typed names.
struct Outcome {
    std::optional<std::string> chosen;
    // The text of the replace question; empty when none was asked.
    QString question;
    // After each typed name the dialog stayed up for, in order.
    std::vector<Shown> stayed;
};

void confirm(QFileDialog& dialog, QLineEdit& name, Confirm how) {
    // Queued or posted, so this step returns before a question's own loop
    // starts and the driver can answer it.
    switch (how) {
        case Confirm::accept_slot:
            QMetaObject::invokeMethod(&dialog, "accept", Qt::QueuedConnection);
            return;
        case Confirm::enter_key:
            for (const QEvent::Type type : {QEvent::KeyPress, QEvent::KeyRelease}) {
                QCoreApplication::postEvent(
                    &name,
                    new QKeyEvent(type, Qt::Key_Return, Qt::NoModifier, QStringLiteral("\r")));
            }
            return;
        case Confirm::save_button: {
            auto* buttons = dialog.findChild<QDialogButtonBox*>();
            QPushButton* save = buttons ? buttons->button(QDialogButtonBox::Save) : nullptr;
            ASSERT_NE(save, nullptr);
            EXPECT_TRUE(save->isEnabled()) << name.text().toStdString();
            QMetaObject::invokeMethod(save, "click", Qt::QueuedConnection);
            return;
        }
    }
}

// Shows the save dialog over `folder` and types the names into its name
// field in turn, each confirmed once the one before has been dealt with. A
// replace question is answered with `answer`; after No the dialog, still up,
// is cancelled, and so is a dialog still up after the last name. Every step
// waits for the widget it needs, and a dialog still up after ten seconds is
// closed, so the test cannot hang.
Outcome save_through_dialog(const QString& folder, const QString& default_suffix,
                            const std::vector<Typed>& names, Answer answer) {
    Outcome outcome;
    size_t next = 0;
    bool awaiting = false;
    bool answered = false;
    QTimer driver;
    const auto started = std::chrono::steady_clock::now();
    QObject::connect(&driver, &QTimer::timeout, [&] {
        QWidget* modal = QApplication::activeModalWidget();
        if (std::chrono::steady_clock::now() - started > std::chrono::seconds(10)) {
            ADD_FAILURE() << "the dialog was still up after ten seconds";
            while (QWidget* open = QApplication::activeModalWidget()) open->close();
            driver.stop();
            return;
        }
        if (auto* box = qobject_cast<QMessageBox*>(modal)) {
            outcome.question = box->text();
            answered = true;
            box->button(answer == Answer::yes ? QMessageBox::Yes : QMessageBox::No)->click();
            return;
        }
        auto* dialog = qobject_cast<QFileDialog*>(modal);
        if (!dialog) return;
        auto* name = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
        ASSERT_NE(name, nullptr);
        if (awaiting) {
            outcome.stayed.push_back({dialog->directory().absolutePath(), name->text()});
            awaiting = false;
        }
        // After No, or with every name typed, the dialog still up is cancelled.
        if (answered || next == names.size()) {
            QMetaObject::invokeMethod(dialog, "reject", Qt::QueuedConnection);
            return;
        }
        // The name is typed once the field has the focus, as it has for a
        // user; without it the dialog writes the name of a file it finds for
        // the typed name into the field.
        if (!name->hasFocus()) {
            dialog->activateWindow();
            name->setFocus();
            return;
        }
        name->setText(names[next].name);
        awaiting = true;
        confirm(*dialog, *name, names[next++].confirm);
    });
    driver.start(20);
    outcome.chosen = QtDialogPresenter().save_file_name(
        nullptr, QStringLiteral("Save As"), QStringLiteral("Drawing (*.dmr);;All Files (*)"),
        path_from_qstring(folder + QStringLiteral("/Untitled.") + default_suffix), default_suffix);
    driver.stop();
    return outcome;
}

TEST(SaveFileDialog, TheDefaultExtensionIsInPlaceBeforeTheReplaceQuestion) {
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const std::string root = folder.path().toStdString();
    for (const char* existing : {"b.dmr", "b.txt", "log.txt"}) {
        std::ofstream(root + "/" + existing) << "kept";
    }
    struct Case {
        const char* name;
        const char* suffix;
        const char* typed;
        Answer answer;
        // The path returned, relative to the folder; empty for none.
        const char* chosen;
        // The file the question names; empty when none is asked.
        const char* asked_about;
    };
    const Case cases[] = {
        {"an existing drawing's name without extension, No", "dmr", "b", Answer::no, "", "b.dmr"},
        {"an existing drawing's name without extension, Yes", "dmr", "b", Answer::yes, "b.dmr",
         "b.dmr"},
        {"an existing drawing's full name, No", "dmr", "b.dmr", Answer::no, "", "b.dmr"},
        {"a new name without extension", "dmr", "c", Answer::none, "c.dmr", ""},
        {"a name with another extension keeps it", "dmr", "c.bak", Answer::none, "c.bak", ""},
        {"an existing file with another extension", "dmr", "b.txt", Answer::no, "", "b.txt"},
        {"an existing log's name without extension, No", "txt", "log", Answer::no, "", "log.txt"},
        {"a new log name without extension", "txt", "new log", Answer::none, "new log.txt", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Outcome outcome = save_through_dialog(folder.path(), QString::fromUtf8(c.suffix),
                                                    {{QString::fromUtf8(c.typed)}}, c.answer);
        if (*c.chosen) {
            EXPECT_EQ(outcome.chosen, root + "/" + c.chosen);
        } else {
            EXPECT_EQ(outcome.chosen, std::nullopt);
        }
        if (*c.asked_about) {
            EXPECT_TRUE(outcome.question.startsWith(QString::fromUtf8(c.asked_about) +
                                                    QStringLiteral(" already exists")))
                << outcome.question.toStdString();
        } else {
            EXPECT_TRUE(outcome.question.isEmpty()) << outcome.question.toStdString();
        }
        // Only after No does the dialog stay, in its folder and with the name typed.
        if (c.answer == Answer::no) {
            EXPECT_EQ(outcome.stayed.size(), 1u);
            for (const Shown& shown : outcome.stayed) {
                EXPECT_EQ(shown.folder.toStdString(), root);
                EXPECT_EQ(shown.field.toStdString(), c.typed);
            }
        } else {
            EXPECT_TRUE(outcome.stayed.empty()) << outcome.stayed.front().folder.toStdString();
        }
    }
    // The dialog only names files: the files that were there are untouched.
    for (const char* existing : {"b.dmr", "b.txt", "log.txt"}) {
        std::ifstream in(root + "/" + existing);
        std::string text;
        std::getline(in, text);
        EXPECT_EQ(text, "kept") << existing;
    }
}

// The process's working folder moved to `folder` for a scope, and put back after it.
class WorkingFolderMoved {
public:
    explicit WorkingFolderMoved(const std::filesystem::path& folder)
        : kept(std::filesystem::current_path()) {
        std::filesystem::current_path(folder);
    }
    ~WorkingFolderMoved() {
        std::error_code ignored;
        std::filesystem::current_path(kept, ignored);
    }
    WorkingFolderMoved(const WorkingFolderMoved&) = delete;
    WorkingFolderMoved& operator=(const WorkingFolderMoved&) = delete;

private:
    std::filesystem::path kept;
};

// The home folder ($HOME) set to `folder` for a scope, and put back after it.
class HomeMoved {
public:
    explicit HomeMoved(const QString& folder)
        : had(qEnvironmentVariableIsSet("HOME")), kept(qgetenv("HOME")) {
        qputenv("HOME", QFile::encodeName(folder));
    }
    ~HomeMoved() {
        if (had) {
            qputenv("HOME", kept);
        } else {
            qunsetenv("HOME");
        }
    }
    HomeMoved(const HomeMoved&) = delete;
    HomeMoved& operator=(const HomeMoved&) = delete;

private:
    bool had;
    QByteArray kept;
};

std::set<std::string> entries(const std::filesystem::path& folder) {
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        names.insert(entry.path().filename().string());
    return names;
}

// The dialog shows a folder other than the program's working folder. A
// folder's name typed there, with or without a slash, as an absolute path or
// under "~", opens that folder: the dialog stays up in it, with its name
// field empty, and returns nothing; a name typed next is saved in it. Names
// that are no folder there get the extension as before, even one that is a
// folder in the working folder.
TEST(SaveFileDialog, AFolderTypedInTheShownFolderOpensItWhereverTheProgramRuns) {
    QTemporaryDir shown_folder;
    QTemporaryDir working_folder;
    ASSERT_TRUE(shown_folder.isValid());
    ASSERT_TRUE(working_folder.isValid());
    const QString shown = shown_folder.path();
    const std::filesystem::path root = shown.toStdString();
    const std::filesystem::path elsewhere = working_folder.path().toStdString();
    std::filesystem::create_directory(root / "sub");
    for (const char* existing : {"b.dmr", "b.txt"}) std::ofstream(root / existing) << "kept";
    // Only the working folder has them as folders: in the shown folder they
    // name a new file and a file with the extension.
    for (const char* folder : {"notes", "b"}) std::filesystem::create_directory(elsewhere / folder);
    const WorkingFolderMoved moved(elsewhere);
    const HomeMoved home(shown);

    struct Case {
        const char* name;
        std::vector<Typed> typed;
        Answer answer;
        // What the dialog showed after each name it stayed up for, its
        // folder relative to the shown folder.
        std::vector<Shown> stayed;
        // The path returned, relative to the shown folder and without the
        // extension; empty for none.
        QString chosen;
        // The file the question names, without the extension; empty when
        // none is asked.
        QString asked_about;
    };
    const Case cases[] = {
        {"a folder's name", {{"sub"}, {"c"}}, Answer::none, {{"sub", ""}}, "sub/c", ""},
        {"a folder's name with a slash",
         {{"sub/", Confirm::enter_key}, {"c", Confirm::enter_key}},
         Answer::none,
         {{"sub", ""}},
         "sub/c",
         ""},
        {"a folder's absolute path",
         {{shown + "/sub", Confirm::save_button}, {"c", Confirm::save_button}},
         Answer::none,
         {{"sub", ""}},
         "sub/c",
         ""},
        {"a folder's path under the home folder",
         {{"~/sub/"}, {"c"}},
         Answer::none,
         {{"sub", ""}},
         "sub/c",
         ""},
        {"a folder of the working folder only", {{"notes"}}, Answer::none, {}, "notes", ""},
        {"an existing file's name without extension, also a folder of the working folder, No",
         {{"b"}},
         Answer::no,
         {{"", "b"}},
         "",
         "b"},
    };
    for (const char* suffix : {"dmr", "txt"}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.name) + ", ." + suffix);
            const QString extension = QStringLiteral(".") + QString::fromUtf8(suffix);
            const Outcome outcome =
                save_through_dialog(shown, QString::fromUtf8(suffix), c.typed, c.answer);
            EXPECT_EQ(outcome.stayed.size(), c.stayed.size());
            for (size_t i = 0; i < std::min(outcome.stayed.size(), c.stayed.size()); ++i) {
                const QString folder = c.stayed[i].folder.isEmpty()
                                           ? shown
                                           : shown + QStringLiteral("/") + c.stayed[i].folder;
                EXPECT_EQ(outcome.stayed[i].folder.toStdString(), folder.toStdString());
                EXPECT_EQ(outcome.stayed[i].field.toStdString(), c.stayed[i].field.toStdString());
            }
            if (!c.chosen.isEmpty()) {
                EXPECT_EQ(outcome.chosen, path_from_qstring(shown + "/" + c.chosen + extension));
            } else {
                EXPECT_EQ(outcome.chosen, std::nullopt);
            }
            if (!c.asked_about.isEmpty()) {
                EXPECT_TRUE(outcome.question.startsWith(c.asked_about + extension +
                                                        QStringLiteral(" already exists")))
                    << outcome.question.toStdString();
            } else {
                EXPECT_TRUE(outcome.question.isEmpty()) << outcome.question.toStdString();
            }
        }
    }
    // The dialog only names files: the folders hold what they held.
    EXPECT_EQ(entries(root), (std::set<std::string>{"b.dmr", "b.txt", "sub"}));
    EXPECT_EQ(entries(root / "sub"), std::set<std::string>{});
    EXPECT_EQ(entries(elsewhere), (std::set<std::string>{"b", "notes"}));
}

}  // namespace
