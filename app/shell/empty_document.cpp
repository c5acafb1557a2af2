#include "app/shell/empty_document.h"

#include "app/view/dialogs.h"
#include "foundation/logging.h"

#include <QApplication>
#include <QPainter>

namespace {

QWidget* owner_window() {
    return QApplication::activeWindow();
}

}  // namespace

bool CEmptyDocument::OnOpenDocument(const std::string& path) {
    DeleteContents();
    log_error("Open failed: " + path);
    dialogs().message_box(owner_window(), QString::fromUtf8(application_caption),
                          QStringLiteral("Could not open \"%1\".\n\nThe file is not an Drawmere "
                                         "drawing or it is damaged.")
                              .arg(path_to_qstring(path)),
                          MessageIcon::error, MessageButtons::ok);
    return false;
}

bool CEmptyDocument::OnSaveDocument(const std::string& path) {
    log_error("Save failed: " + path);
    dialogs().message_box(owner_window(), QString::fromUtf8(application_caption),
                          QStringLiteral("Could not save \"%1\".").arg(path_to_qstring(path)),
                          MessageIcon::error, MessageButtons::ok);
    return false;
}

CEmptyView::CEmptyView(QWidget* parent) : CViewBase(parent) {
    setAttribute(Qt::WA_OpaquePaintEvent);
    setFocusPolicy(Qt::StrongFocus);
}

void CEmptyView::paintEvent(QPaintEvent* event) {
    (void)event;
    QPainter painter(this);
    // The default paper colour, 0.96 grey.
    painter.fillRect(rect(), QColor(245, 245, 245));
}
