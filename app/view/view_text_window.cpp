/*
 * Carries the text tool's UTF-16 text to and from the Qt clipboard.
 */
#include "app/view/view_text_window.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>
#include <QString>

bool ViewTextWindow::clipboard_text(std::u16string* text) {
    const QClipboard* clipboard = QGuiApplication::clipboard();
    if (!clipboard) return false;
    const QMimeData* data = clipboard->mimeData();
    if (!data || !data->hasText()) return false;
    const QString value = data->text();
    // Copies by explicit length, so embedded null characters survive and the result outlives the
    // local QString. The earlier false returns leave the caller's string untouched.
    text->assign(reinterpret_cast<const char16_t*>(value.utf16()),
                 static_cast<size_t>(value.size()));
    return true;
}

bool ViewTextWindow::set_clipboard_text(std::u16string_view text) {
    QClipboard* clipboard = QGuiApplication::clipboard();
    if (!clipboard) return false;
    clipboard->setText(QString::fromUtf16(text.data(), static_cast<qsizetype>(text.size())));
    return true;
}
