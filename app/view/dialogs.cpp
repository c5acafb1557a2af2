#include "app/view/dialogs.h"

#include <QColorDialog>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QMessageBox>

namespace {

DialogPresenter* installed_presenter = nullptr;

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

}  // namespace

DialogPresenter& dialogs() {
    static QtDialogPresenter qt_presenter;
    return installed_presenter ? *installed_presenter : qt_presenter;
}

void set_dialog_presenter(DialogPresenter* presenter) {
    installed_presenter = presenter;
}

MessageResult QtDialogPresenter::message_box(QWidget* owner, const QString& caption,
                                             const QString& text, MessageIcon icon,
                                             MessageButtons buttons) {
    QMessageBox box(qt_icon(icon), caption, text, qt_buttons(buttons), owner);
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
    const QString chosen = QFileDialog::getOpenFileName(owner, title, QString(), filter, nullptr,
                                                        QFileDialog::DontUseNativeDialog);
    if (chosen.isEmpty()) return std::nullopt;
    return path_from_qstring(chosen);
}

std::optional<std::string> QtDialogPresenter::save_file_name(QWidget* owner, const QString& title,
                                                             const QString& filter,
                                                             const std::string& suggested,
                                                             const QString& default_suffix) {
    QFileDialog dialog(owner, title);
    // Before anything else, so the dialog is built from widgets.
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.setNameFilter(filter);
    // The dialog adds it to the typed name before it looks for an existing
    // file, so the replace question is asked about the file that is written.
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
