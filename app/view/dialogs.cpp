#include "app/view/dialogs.h"

#include "app/view/window_placement.h"

#include <QColorDialog>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QSettings>

namespace {

DialogPresenter* installed_presenter = nullptr;
DialogScaling dialog_scaling;
QPointer<QWidget> main_window;

// Destroys a file dialog that was made only to be measured. A file dialog
// saves Qt's settings for the file dialogs of every Qt program of the user
// as it is destroyed (the folder last shown, the history, the sidebar's
// width, the columns): this one, never shown, would save its own over the
// user's. Meanwhile Qt's user settings point into /dev/null, which is no
// folder: no file can be made there, so nothing is written anywhere.
void discard_unsaved(std::unique_ptr<QFileDialog> dialog) {
    if (!dialog) return;
    const QString folder =
        QFileInfo(QSettings(QSettings::UserScope, QStringLiteral("QtProject")).fileName())
            .absolutePath();
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, QStringLiteral("/dev/null"));
    dialog.reset();
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, folder);
}

// Gives a file dialog that Qt has just made, before it lists any file, at
// least the size the scaling asks for. `make_like` makes one more like it
// (only when the scaling asks for one) as Qt made `dialog`, with no folder
// given: Qt sizes a file dialog as it makes it, and reads its folder only
// later, in the background. Made so, it starts in the folder Qt remembers
// for the program's file dialogs, and Qt remembers the same after it; given
// another folder, it would make Qt remember that one for the next dialog.
void fit_new_dialog(QFileDialog& dialog,
                    const std::function<std::unique_ptr<QFileDialog>()>& make_like) {
    if (!dialog_scaling.least_size) return;
    std::unique_ptr<QFileDialog> like;
    const QSize least = dialog_scaling.least_size(dialog, [&]() -> const QDialog* {
        like = make_like();
        return like.get();
    });
    discard_unsaved(std::move(like));
    if (!least.isValid() || least.isEmpty()) return;
    // Placed here, centred on its parent, rather than by Qt as it shows: Qt
    // keeps a dialog within the screen by a guess at its frame that leaves
    // out the border below.
    const QSize size = dialog.size().expandedTo(least);
    dialog.setGeometry(centred_on_parent(dialog, size.boundedTo(room_on_screen(dialog))));
}

QMessageBox::Icon qt_icon(MessageIcon icon) {
    switch (icon) {
        case MessageIcon::information:
            return QMessageBox::Information;
        case MessageIcon::warning:
            return QMessageBox::Warning;
        case MessageIcon::error:
            return QMessageBox::Critical;
        case MessageIcon::question:
            return QMessageBox::Question;
        case MessageIcon::none:
            break;
    }
    return QMessageBox::NoIcon;
}

QMessageBox::StandardButtons qt_buttons(MessageButtons buttons) {
    switch (buttons) {
        case MessageButtons::ok:
            return QMessageBox::Ok;
        case MessageButtons::ok_cancel:
            return QMessageBox::Ok | QMessageBox::Cancel;
        case MessageButtons::yes_no:
            return QMessageBox::Yes | QMessageBox::No;
        case MessageButtons::yes_no_cancel:
            return QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel;
    }
    return QMessageBox::Ok;
}

MessageResult escape_result(MessageButtons buttons) {
    switch (buttons) {
        case MessageButtons::ok:
            return MessageResult::ok;
        case MessageButtons::yes_no:
            return MessageResult::no;
        case MessageButtons::ok_cancel:
        case MessageButtons::yes_no_cancel:
            break;
    }
    return MessageResult::cancel;
}

// The name typed into a file dialog as a path: in the folder the dialog
// shows, unless absolute. A leading "~" is the home folder when nothing of the
// typed name is in the shown folder, as the dialog itself reads it.
QString typed_path(const QDir& shown, const QString& typed) {
    const QString in_shown = shown.absoluteFilePath(typed);
    if (QFileInfo::exists(in_shown)) return in_shown;
    if (typed == QStringLiteral("~")) return QDir::homePath();
    if (typed.startsWith(QStringLiteral("~/"))) return QDir::homePath() + typed.mid(1);
    return in_shown;
}

// The save dialog. Qt adds the default extension to a typed name unless the
// name is a folder, but it looks for that folder in the process's working
// folder rather than in the folder the dialog shows: left to Qt, a folder's
// name typed in the shown folder would come back as "sub.dmr" and "sub/" as
// the hidden file "sub/.dmr", and a name that is a folder only in the working
// folder would get no extension. Here a typed name is looked up in the shown
// folder first.
class SaveFileDialog : public QFileDialog {
public:
    using QFileDialog::QFileDialog;

protected:
    // Enter in the name field, the Save button and the accept slot all come here.
    void accept() override {
        auto* field = findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
        const QString typed = field ? field->text() : QString();
        // No name, Qt's own ".." (up one folder) and a list of quoted names
        // stay Qt's.
        if (typed.isEmpty() || typed == QStringLiteral("..") || typed.contains(u'"')) {
            QFileDialog::accept();
            return;
        }
        const QString path = typed_path(directory(), typed);
        if (QFileInfo(path).isDir()) {
            // Opened, as Qt opens a folder; the field is emptied, so that its
            // name is not taken next for a file inside itself.
            setDirectory(path);
            field->clear();
            return;
        }
        const QFileInfo in_working_folder(typed);
        if (in_working_folder.isRelative() && in_working_folder.isDir()) {
            // Qt would take the name for that folder and add no extension:
            // it is given the whole path, and the typed name comes back when
            // the dialog stays up (the replace question was answered No).
            field->setText(path);
            QFileDialog::accept();
            if (result() != QDialog::Accepted) field->setText(typed);
            return;
        }
        QFileDialog::accept();
    }
};

}  // namespace

DialogPresenter& dialogs() {
    static QtDialogPresenter qt_presenter;
    return installed_presenter ? *installed_presenter : qt_presenter;
}

void set_dialog_presenter(DialogPresenter* presenter) {
    installed_presenter = presenter;
}

void set_dialog_main_window(QWidget* window) {
    main_window = window;
}

void set_dialog_scaling(const DialogScaling& scaling) {
    dialog_scaling = scaling;
}

MessageResult QtDialogPresenter::message_box(QWidget* owner, const QString& caption,
                                             const QString& text, MessageIcon icon,
                                             MessageButtons buttons) {
    // Owned by the main window, the box opens centred on it, whether the one
    // who asks is a pane floating elsewhere or nobody.
    QMessageBox box(qt_icon(icon), caption, text, qt_buttons(buttons),
                    main_window ? main_window.data() : owner);
    if (buttons == MessageButtons::yes_no_cancel || buttons == MessageButtons::yes_no)
        box.setDefaultButton(QMessageBox::Yes);
    switch (box.exec()) {
        case QMessageBox::Ok:
            return MessageResult::ok;
        case QMessageBox::Yes:
            return MessageResult::yes;
        case QMessageBox::No:
            return MessageResult::no;
        case QMessageBox::Cancel:
            return MessageResult::cancel;
        default:
            return escape_result(buttons);
    }
}

std::optional<std::string> QtDialogPresenter::open_file_name(QWidget* owner, const QString& title,
                                                             const QString& filter) {
    QFileDialog dialog(owner, title, QString(), filter);
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    fit_new_dialog(dialog, [&] {
        auto like = std::make_unique<QFileDialog>(nullptr, title, QString(), filter);
        like->setOption(QFileDialog::DontUseNativeDialog);
        return like;
    });
    dialog.setFileMode(QFileDialog::ExistingFile);
    if (dialog.exec() != QDialog::Accepted) return std::nullopt;
    const QString chosen = dialog.selectedFiles().value(0);
    if (chosen.isEmpty()) return std::nullopt;
    return path_from_qstring(chosen);
}

std::optional<std::string> QtDialogPresenter::save_file_name(QWidget* owner, const QString& title,
                                                             const QString& filter,
                                                             const std::string& suggested,
                                                             const QString& default_suffix) {
    SaveFileDialog dialog(owner, title);
    // Before anything else, so the dialog is built from widgets.
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    fit_new_dialog(dialog, [&]() -> std::unique_ptr<QFileDialog> {
        auto like = std::make_unique<SaveFileDialog>(nullptr, title);
        like->setOption(QFileDialog::DontUseNativeDialog);
        return like;
    });
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.setNameFilter(filter);
    // The dialog adds it to the typed name before it looks for an existing
    // file, so the replace question is asked about the file that is written;
    // a typed folder's name opens that folder (see SaveFileDialog).
    dialog.setDefaultSuffix(default_suffix);
    // The suggested name in its folder; a relative one in the working folder.
    const QFileInfo suggestion(path_to_qstring(suggested));
    if (QFileInfo(suggestion.absolutePath()).isDir())
        dialog.setDirectory(suggestion.absolutePath());
    dialog.selectFile(suggestion.fileName());
    if (dialog.exec() != QDialog::Accepted) return std::nullopt;
    const QStringList chosen = dialog.selectedFiles();
    if (chosen.isEmpty() || chosen.front().isEmpty()) return std::nullopt;
    return path_from_qstring(chosen.front());
}

std::optional<QColor> QtDialogPresenter::color(QWidget* owner, const QColor& initial) {
    const QColor chosen =
        QColorDialog::getColor(initial, owner, QString(), QColorDialog::DontUseNativeDialog);
    if (!chosen.isValid()) return std::nullopt;
    return chosen;
}

QString path_to_qstring(const std::string& path) {
    return QFile::decodeName(QByteArray(path.data(), static_cast<qsizetype>(path.size())));
}

std::string path_from_qstring(const QString& path) {
    const QByteArray bytes = QFile::encodeName(path);
    return std::string(bytes.constData(), static_cast<size_t>(bytes.size()));
}
