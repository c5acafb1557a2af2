/*
 * Paints a plain view in one colour.
 */
#include "app/shell/empty_document.h"

#include <QPainter>

CEmptyView::CEmptyView(QWidget* parent) : CViewBase(parent) {
    // Qt erases nothing before paintEvent(), so that must fill the whole rect.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setFocusPolicy(Qt::StrongFocus);
}

void CEmptyView::paintEvent(QPaintEvent* event) {
    (void)event;
    QPainter painter(this);
    // The default paper colour, 0.96 grey.
    painter.fillRect(rect(), QColor(245, 245, 245));
}
