// The program's save dialog (Save As, Save Log), worked on the offscreen
// platform as a user works it: a name is typed into the dialog's name field
// and confirmed, and the replace question, when it comes, is answered.

#include "app/view/dialogs.h"

#include <QApplication>
#include <QFileDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

namespace {

enum class Answer { none, yes, no };

// What the dialog did with one typed name.
struct Outcome {
    std::optional<std::string> chosen;
    // The text of the replace question; empty when none was asked.
    QString question;
};

// Shows the save dialog over `folder`, types `typed` into its name field and
// confirms it. A replace question is answered with `answer`; after No the
// dialog, still up, is cancelled. Every step waits for the widget it needs,
// and a dialog still up after ten seconds is closed, so the test cannot hang.
Outcome save_through_dialog(const QString& folder, const QString& default_suffix,
                            const QString& typed, Answer answer) {
    Outcome outcome;
    bool typed_in = false;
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
        if (answered) {
            // No was the answer: the dialog stays for another name; it is cancelled.
            QMetaObject::invokeMethod(dialog, "reject", Qt::QueuedConnection);
            return;
        }
        if (typed_in) return;
        auto* name = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
        ASSERT_NE(name, nullptr);
        name->setText(typed);
        typed_in = true;
        // As Enter in the field; queued, so this step returns before a
        // question's own loop starts and the driver can answer it.
        QMetaObject::invokeMethod(dialog, "accept", Qt::QueuedConnection);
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
                                                    QString::fromUtf8(c.typed), c.answer);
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
    }
    // The dialog only names files: the files that were there are untouched.
    for (const char* existing : {"b.dmr", "b.txt", "log.txt"}) {
        std::ifstream in(root + "/" + existing);
        std::string text;
        std::getline(in, text);
        EXPECT_EQ(text, "kept") << existing;
    }
}

}  // namespace
