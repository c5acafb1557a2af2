/*
 * Paints the rows of a brush list and the closed field of its combo box. For each row the delegate
 * asks the panel which library entry the row's user data stands for, tints that entry's coverage
 * samples with the row's background and the panel's ink, and sets the name to the right of the
 * picture. The box draws its own frame, then hands the chosen row to its item delegate with a
 * style option filled in by hand. The tinted picture is not kept between paints, so a new ink or
 * selection shows at the next repaint.
 */
#include "app/shell/brush_list_delegate.h"

#include "app/shell/right_panel_dlg.h"
#include "app/view/dpi_provider.h"

#include <QApplication>
#include <QPainter>
#include <QStyle>
#include <QStyleOptionComboBox>
#include <QStylePainter>

#include <algorithm>

QImage tinted_thumbnail(const std::vector<uint8_t>& samples, int width, int height,
                        QColor background, QColor ink) {
    // Bad sizes and short buffers have to be turned away before the loop indexes the samples by
    // row and column. The delegate tests the result with isNull and then draws the name alone.
    if (width <= 0 || height <= 0) return {};
    const auto count = static_cast<size_t>(width) * static_cast<size_t>(height);
    if (samples.size() < count) return {};
    QImage image(width, height, QImage::Format_RGB32);
    // The cast cuts the fraction off: back 200 and front 100 at byte 128 give 99.6 + 50.2 = 149.8,
    // stored as 149. Byte 0 leaves the background and byte 255 gives the ink exactly.
    const auto mix = [](int back, int front, double coverage) {
        return static_cast<int>(back * (1 - coverage) + front * coverage);
    };
    for (int y = 0; y < height; ++y) {
        auto* row = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < width; ++x) {
            const double coverage = samples[static_cast<size_t>(y) * width + x] / 255.0;
            row[x] = qRgb(mix(background.red(), ink.red(), coverage),
                          mix(background.green(), ink.green(), coverage),
                          mix(background.blue(), ink.blue(), coverage));
        }
    }
    return image;
}

BrushListDelegate::BrushListDelegate(CRightPanelDlg& palette)
    : QStyledItemDelegate(&palette), palette(palette) {}

QSize BrushListDelegate::sizeHint(const QStyleOptionViewItem& option,
                                  const QModelIndex& index) const {
    const QSize base = QStyledItemDelegate::sizeHint(option, index);
    const int dpi = get_window_dpi(window_handle(&palette));
    // The width stays as the base class measured it; only the height is replaced.
    return {base.width(), std::max(scale_px(22, dpi) + scale_px(4, dpi), palette.row_height())};
}

void BrushListDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                              const QModelIndex& index) const {
    const QRect item = option.rect;
    const bool selected = option.state & QStyle::State_Selected;
    const QColor background = option.palette.color(selected ? QPalette::Highlight : QPalette::Base);
    const QColor text = option.palette.color(selected ? QPalette::HighlightedText : QPalette::Text);
    const int pad = scale_px(3, get_window_dpi(window_handle(&palette)));

    // Each way out below has to restore the painter, the separator's early return included,
    // because a view draws its other rows with the same one.
    painter->save();
    painter->fillRect(item, background);
    const std::uint64_t data = index.data(Qt::UserRole).toULongLong();
    if (data == brush_item_separator) {
        painter->setPen(QPen(option.palette.color(QPalette::Dark), 1));
        const int middle = item.top() + item.height() / 2;
        painter->drawLine(item.left() + pad, middle, item.right() - pad, middle);
        painter->restore();
        return;
    }

    // A row without a library entry, or whose thumbnail comes back null, keeps this left edge for
    // its name.
    int text_left = item.left() + pad;
    if (const tarnwick::BrushLibraryEntry* entry = palette.library_entry_of(data)) {
        const QImage thumbnail =
            tinted_thumbnail(entry->thumbnail_samples, entry->thumbnail_width,
                             entry->thumbnail_height, background, palette.thumbnail_ink());
        if (!thumbnail.isNull()) {
            // The height is fixed by the row and the width follows the thumbnail's proportions: a
            // row 26 high with pad 3 leaves 20, so a 64 x 32 thumbnail is drawn 64 * 20 / 32 = 40
            // wide. The lower bounds of 1 avoid an empty rectangle and a division by zero.
            const int drawn_height = std::max(item.height() - 2 * pad, 1);
            const int drawn_width = std::max(
                entry->thumbnail_width * drawn_height / std::max(entry->thumbnail_height, 1), 1);
            painter->setRenderHint(QPainter::SmoothPixmapTransform);
            painter->drawImage(
                QRect(item.left() + pad, item.top() + pad, drawn_width, drawn_height), thumbnail);
            // One pad lies left of the picture and two lie right of it: drawn 40 wide with pad 3,
            // the name starts 49 from the row's left edge.
            text_left = item.left() + drawn_width + 3 * pad;
        }
    }

    // QRect::right() is left + width - 1, hence the + 1: a row 200 wide starting at 0, with pad 3
    // and no picture, gives 199 - 3 - 3 + 1 = 194.
    const QRect text_rect(text_left, item.top(), std::max(item.right() - pad - text_left + 1, 0),
                          item.height());
    painter->setFont(palette.palette_font());
    painter->setPen(text);
    const QFontMetrics metrics(palette.palette_font());
    const QString name = metrics.elidedText(index.data(Qt::DisplayRole).toString(), Qt::ElideRight,
                                            text_rect.width());
    painter->drawText(text_rect, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, name);
    if (option.state & QStyle::State_HasFocus) {
        QStyleOptionFocusRect focus;
        focus.rect = item;
        focus.state = option.state;
        focus.backgroundColor = background;
        const QWidget* widget = option.widget;
        QStyle* style = widget ? widget->style() : QApplication::style();
        style->drawPrimitive(QStyle::PE_FrameFocusRect, &focus, painter, widget);
    }
    painter->restore();
}

void BrushListBox::paintEvent(QPaintEvent* event) {
    (void)event;
    QStylePainter painter(this);
    QStyleOptionComboBox frame;
    initStyleOption(&frame);
    // With text and icon emptied the style has just the frame and arrow to draw; the item itself
    // comes from the delegate below.
    frame.currentText.clear();
    frame.currentIcon = QIcon();
    painter.drawComplexControl(QStyle::CC_ComboBox, frame);
    const QRect field =
        style()->subControlRect(QStyle::CC_ComboBox, &frame, QStyle::SC_ComboBoxEditField, this);
    if (currentIndex() < 0) {
        painter.fillRect(field, palette().color(QPalette::Base));
        return;
    }
    // The field shows the chosen item selected while the list has the focus.
    QStyleOptionViewItem item;
    item.rect = field;
    item.palette = palette();
    item.widget = this;
    item.state = QStyle::State_Enabled;
    if (hasFocus()) item.state |= QStyle::State_Selected | QStyle::State_HasFocus;
    // The index is built from the box's own column and root, so that a model with several columns
    // or a nested root still yields the cell the box shows.
    itemDelegate()->paint(&painter, item,
                          model()->index(currentIndex(), modelColumn(), rootModelIndex()));
}
