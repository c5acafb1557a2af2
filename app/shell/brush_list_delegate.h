#pragma once

// How the palette's brush list draws its items: a library brush shows its
// thumbnail tinted with the pen colour, the separator is a thin line across
// the middle, and names end in an ellipsis when they do not fit.

#include <QComboBox>
#include <QImage>
#include <QStyledItemDelegate>

#include <cstdint>
#include <vector>

class CRightPanelDlg;

// A thumbnail's coverage bytes as an RGB32 image: each pixel is background x
// (1 - F) + ink x F per channel, truncated, with F = byte / 255. A null image
// when the size is not positive or the bytes are fewer than width x height.
QImage tinted_thumbnail(const std::vector<uint8_t>& samples, int width, int height,
                        QColor background, QColor ink);

// The brush list itself: its closed selection field draws the chosen item as
// the open list does, thumbnail included.
class BrushListBox : public QComboBox {
public:
    using QComboBox::QComboBox;

protected:
    void paintEvent(QPaintEvent* event) override;
};

class BrushListDelegate : public QStyledItemDelegate {
public:
    explicit BrushListDelegate(CRightPanelDlg& palette);

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;
    // Every item is max(L(22) + L(4), row height) high.
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

private:
    CRightPanelDlg& palette;
};
