#include "app/shell/output_pane.h"

#include "app/shell/auto_hide_panel.h"
#include "app/shell/interface_scale.h"
#include "app/shell/log_capture.h"
#include "app/shell/panel_dialogs.h"
#include "app/shell/window_font.h"
#include "app/view/command_ids.h"
#include "app/view/dialogs.h"
#include "foundation/file_io.h"
#include "foundation/logging.h"

#include <QAction>
#include <QContextMenuEvent>
#include <QDockWidget>
#include <QMenu>
#include <QScrollBar>
#include <QTabWidget>
#include <QTextBlock>
#include <QTextCursor>
#include <QVBoxLayout>

#include <algorithm>
#include <cstdio>
#include <ctime>

namespace {

constexpr const char* failed_to_open_text = "Failed to open file for writing.";

// Deletes everything before the document position `cut`.
void delete_before(QPlainTextEdit& edit, int cut) {
    QTextCursor cursor(edit.document());
    cursor.setPosition(0);
    cursor.setPosition(cut, QTextCursor::KeepAnchor);
    cursor.removeSelectedText();
}

void move_caret_to_end(QPlainTextEdit& edit) {
    QTextCursor end(edit.document());
    end.movePosition(QTextCursor::End);
    edit.setTextCursor(end);
    edit.ensureCursorVisible();
}

}  // namespace

std::string default_log_file_name() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char name[64];
    std::snprintf(name, sizeof name, "DrawmereLog_%04d%02d%02d_%02d%02d%02d.txt",
                  local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour,
                  local.tm_min, local.tm_sec);
    return name;
}

void trim_log_edit(QPlainTextEdit& edit) {
    QTextDocument& document = *edit.document();
    bool deleted = false;
    const int lines = document.blockCount();
    if (lines > log_line_limit) {
        const int cut = document.findBlockByNumber(lines - log_lines_kept).position();
        if (cut > 0) {
            delete_before(edit, cut);
            deleted = true;
        }
    }
    // Every line break counts two characters (CR LF).
    const qsizetype length = document.characterCount() - 1 + document.blockCount() - 1;
    if (length > log_character_limit) {
        // The line that holds character `from` (counting two per line break):
        // cut at the start of the next line, or at that character itself.
        const qsizetype from = std::max<qsizetype>(0, length - log_characters_kept);
        qsizetype line_start = 0;
        int cut = 0;
        for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
            const qsizetype text_length = block.length() - 1;
            const bool last = !block.next().isValid();
            const qsizetype line_end = line_start + text_length + (last ? 0 : 2);
            if (from < line_end || last) {
                if (!last) {
                    cut = block.next().position();
                } else {
                    cut = block.position() +
                          static_cast<int>(std::min(from - line_start, text_length));
                    // Never between the halves of a surrogate pair.
                    const QString text = block.text();
                    const int offset = cut - block.position();
                    if (offset > 0 && offset < text.size() && text[offset].isLowSurrogate()) ++cut;
                }
                break;
            }
            line_start = line_end;
        }
        if (cut > 0) {
            delete_before(edit, cut);
            deleted = true;
        }
    }
    if (deleted) move_caret_to_end(edit);
}

CTerminalEdit::CTerminalEdit(QWidget* parent) : QPlainTextEdit(parent) {
    setObjectName(QStringLiteral("LogView"));
    setProperty("control_id", 3);
    setReadOnly(true);
    setUndoRedoEnabled(false);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    QPalette colours = palette();
    for (const auto group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
        colours.setColor(group, QPalette::Base, QColor(16, 16, 16));
        colours.setColor(group, QPalette::Text, QColor(80, 220, 120));
    }
    setPalette(colours);
}

void CTerminalEdit::append_log_text(const QString& text) {
    // The log view keeps lines as blocks: a CR LF pair and a bare LF are
    // both one line break.
    QString lines = text;
    lines.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    QTextCursor end(document());
    end.movePosition(QTextCursor::End);
    setTextCursor(end);
    ensureCursorVisible();
    insertPlainText(lines);
    trim_log_edit(*this);
    verticalScrollBar()->setValue(verticalScrollBar()->maximum());
}

qsizetype CTerminalEdit::log_length() const {
    const QTextDocument& text = *document();
    return text.characterCount() - 1 + text.blockCount() - 1;
}

QString CTerminalEdit::log_text() const {
    QString text = document()->toRawText();
    text.replace(QChar(QChar::ParagraphSeparator), QStringLiteral("\r\n"));
    return text;
}

void CTerminalEdit::hide_pane() {
    // The pane that holds the log, docked or floating, or slid out while it
    // hides automatically; closed, a pane that hides automatically stays hidden.
    for (QWidget* holder = parentWidget(); holder; holder = holder->parentWidget()) {
        if (auto* dock = qobject_cast<QDockWidget*>(holder)) {
            dock->close();
            return;
        }
        if (auto* sheet = dynamic_cast<AutoHidePanel*>(holder)) {
            if (QDockWidget* dock = sheet->pane()) dock->close();
            return;
        }
    }
}

bool CTerminalEdit::save_log_to_file() {
    // A name typed without an extension gets ".txt" inside the dialog, before
    // it asks about replacing a file of that name.
    const std::optional<std::string> chosen = dialogs().save_file_name(
        this, QStringLiteral("Save Log"), QStringLiteral("Text Files (*.txt);;All Files (*.*)"),
        default_log_file_name(), QStringLiteral("txt"));
    if (!chosen || chosen->empty()) return false;
    const std::string& path = *chosen;

    const QByteArray text = log_text().toUtf8();
    // The byte-order mark, then the text.
    std::vector<uint8_t> bytes(3 + static_cast<size_t>(text.size()));
    bytes[0] = 0xEF;
    bytes[1] = 0xBB;
    bytes[2] = 0xBF;
    std::copy(text.begin(), text.end(), bytes.begin() + 3);
    if (!tarnwick::write_file_atomically(path, bytes)) {
        dialogs().message_box(this, QString::fromUtf8(application_caption),
                              QString::fromUtf8(failed_to_open_text), MessageIcon::warning,
                              MessageButtons::ok);
        log_error("Save log failed: " + path);
        return false;
    }
    log_info("Saved log to " + path);
    return true;
}

QMenu* CTerminalEdit::make_context_menu() {
    auto* menu = new QMenu(this);
    menu->setProperty("control_id", 315);
    const auto add = [&](int id, const QString& text, auto handler) {
        QAction* action = menu->addAction(text);
        action->setProperty("control_id", id);
        connect(action, &QAction::triggered, this, handler);
    };
    add(ID_EDIT_COPY, QStringLiteral("&Copy"), [this] { copy_selection(); });
    add(ID_EDIT_CLEAR, QStringLiteral("&Clear"), [this] { clear_log(); });
    add(ID_SAVE_LOG, QStringLiteral("&Save Log..."), [this] { save_log_to_file(); });
    menu->addSeparator();
    add(ID_VIEW_OUTPUT, QStringLiteral("&Hide"), [this] { hide_pane(); });
    return menu;
}

void CTerminalEdit::contextMenuEvent(QContextMenuEvent* event) {
    QMenu* menu = make_context_menu();
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->popup(event->globalPos());
}

COutputWnd::COutputWnd(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("OutputPane"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    tab_control = new QTabWidget(this);
    tab_control->setProperty("control_id", 1);
    tab_control->setTabPosition(QTabWidget::South);
    tab_control->setTabsClosable(false);
    tab_control->setDocumentMode(true);
    layout->addWidget(tab_control);

    bottom_panel = new CBottomPanelDlg(tab_control);
    terminal = new CTerminalEdit(tab_control);
    apply_log_font();
    tab_control->addTab(bottom_panel, QStringLiteral("Tab 1"));
    tab_control->addTab(terminal, QStringLiteral("Log"));
    tab_control->setCurrentWidget(terminal);

    install_log_capture(this);
    log_info("Log window ready");
}

COutputWnd::~COutputWnd() {
    detach_log_capture(this);
}

QSize COutputWnd::sizeHint() const {
    // The pane's first size.
    return {100, 100};
}

bool COutputWnd::event(QEvent* event) {
    const bool handled = QWidget::event(event);
    switch (event->type()) {
        case QEvent::ApplicationFontChange:
            // The system's fonts changed.
            apply_log_font();
            break;
        case QEvent::ScreenChangeInternal:
        case QEvent::Show:
            // Its window went to a screen of another scale, or the pane was shown in another
            // window (floated, or docked again).
            if (interface_ratio_for(this) != log_font_ratio) apply_log_font();
            break;
        default:
            break;
    }
    return handled;
}

void COutputWnd::apply_log_font() {
    // Consolas, or a face whose characters line up in columns as Consolas's do.
    QFont font = monospaced_font(QStringLiteral("Consolas"));
    // At the scale of the window the log is in, as every other text there: Qt turns points
    // into pixels at its screen's logical DPI, which need not be the program's.
    log_font_ratio = interface_ratio_for(this);
    font.setPointSizeF(9.5 * log_font_ratio);
    terminal->setFont(font);
}

void COutputWnd::OnLogTextPending() {
    const std::string taken = take_pending_log_text();
    if (taken.empty() || !terminal) return;
    terminal->append_log_text(
        QString::fromUtf8(taken.data(), static_cast<qsizetype>(taken.size())));
}

void COutputWnd::handle_private_message(PrivateMessageEvent& event) {
    if (event.message == WM_LOG_TEXT_PENDING) OnLogTextPending();
}
