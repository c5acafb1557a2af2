#include "app/shell/interface_scale.h"

#include "app/shell/main_frame.h"
#include "app/view/command_ids.h"
#include "app/view/dialogs.h"
#include "tests/app/shell/dpi_scale.h"
#include "tests/app/shell/program_style.h"
#include "tests/app/shell/shell_test_support.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QDockWidget>
#include <QFile>
#include <QFileDialog>
#include <QFontInfo>
#include <QImage>
#include <QLabel>
#include <QListView>
#include <QMainWindow>
#include <QMenuBar>
#include <QMessageBox>
#include <QPainter>
#include <QPixmapCache>
#include <QPushButton>
#include <QResizeEvent>
#include <QSettings>
#include <QSlider>
#include <QStatusBar>
#include <QStyleFactory>
#include <QStyleOption>
#include <QTemporaryDir>
#include <QTimer>
#include <QVBoxLayout>
#include <QWindow>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

struct FrameSizes {
    int menu_bar_height = 0;
    int status_bar_height = 0;
    int status_text_pixels = 0;
};

// The main window's own Qt widgets as laid out.
FrameSizes shown_sizes(CMainFrame& frame) {
    frame.show();
    // The widgets take the application's new fonts from a posted event.
    QCoreApplication::processEvents();
    QLabel* zoom = frame.status_pane(ID_INDICATOR_ZOOM);
    return {frame.menuBar()->height(), frame.statusBar()->height(),
            zoom ? QFontInfo(zoom->font()).pixelSize() : 0};
}

// The test programs lay out at 96 DPI: at a DPI scale of 2 the application's
// fonts and the style's metrics double, a window made then has its menu bar and
// status bar at about twice the size, and going back to 1 gives the desktop's
// fonts back as they were.
TEST(InterfaceScale, MenusStatusBarAndFontsFollowTheProgramsScale) {
    const QFont desktop = QApplication::font();
    const std::unique_ptr<QStyle> fusion(QStyleFactory::create(QStringLiteral("Fusion")));
    InterfaceScaleStyle style;
    const QStyle::PixelMetric metrics[] = {QStyle::PM_SmallIconSize, QStyle::PM_ScrollBarExtent,
                                           QStyle::PM_MenuBarHMargin, QStyle::PM_ButtonMargin};
    for (const QStyle::PixelMetric metric : metrics)
        EXPECT_EQ(style.pixelMetric(metric), fusion->pixelMetric(metric)) << metric;
    EXPECT_EQ(QApplication::font(), desktop_font());

    FakeDocument document;
    CMainFrame plain_frame(&document, {});
    ASSERT_TRUE(plain_frame.create());
    const FrameSizes plain = shown_sizes(plain_frame);
    ASSERT_GT(plain.status_text_pixels, 0);

    // Whatever fails below, the next tests find the fonts at scale 1.
    struct BackToScale1 {
        ~BackToScale1() { apply_interface_scale(nullptr); }
    } back_to_scale_1;
    {
        DpiScale scale("2");
        // As at start-up, before the window is made.
        apply_interface_scale(nullptr);
        EXPECT_DOUBLE_EQ(QApplication::font().pointSizeF(), 2 * desktop.pointSizeF());
        for (const QStyle::PixelMetric metric : metrics)
            EXPECT_EQ(style.pixelMetric(metric), 2 * fusion->pixelMetric(metric)) << metric;
        // The desktop's font stays the base of the sizes the program scales itself.
        EXPECT_EQ(desktop_font(), desktop);

        FakeDocument scaled_document;
        CMainFrame scaled_frame(&scaled_document, {});
        ASSERT_TRUE(scaled_frame.create());
        const FrameSizes scaled = shown_sizes(scaled_frame);
        EXPECT_NEAR(QFontInfo(QApplication::font()).pixelSize(), 2 * plain.status_text_pixels, 1);
        EXPECT_NEAR(scaled.status_text_pixels, 2 * plain.status_text_pixels, 1);
        // Text and margins double, Fusion's own constants do not.
        EXPECT_GE(scaled.menu_bar_height, 1.6 * plain.menu_bar_height);
        EXPECT_GE(scaled.status_bar_height, 1.6 * plain.status_bar_height);
    }

    // The window that stays goes back to its sizes with the desktop's fonts.
    apply_interface_scale(&plain_frame);
    EXPECT_EQ(QApplication::font(), desktop);
    const FrameSizes again = shown_sizes(plain_frame);
    EXPECT_EQ(again.menu_bar_height, plain.menu_bar_height);
    EXPECT_EQ(again.status_bar_height, plain.status_bar_height);
    EXPECT_EQ(again.status_text_pixels, plain.status_text_pixels);
    for (const QStyle::PixelMetric metric : metrics)
        EXPECT_EQ(style.pixelMetric(metric), fusion->pixelMetric(metric)) << metric;
}

// A font that changes while the program is at scale 1 after it has been at
// another (its window went to a screen of another scale and came back) is
// the desktop's from then on: it is read as the desktop's, and the next
// scale scales it rather than putting back the one it replaced.
TEST(InterfaceScale, AFontChangedAtScale1AfterAnotherScaleIsTheDesktopsFromThenOn) {
    ProgramStyle program_style;
    const QFont menu = QApplication::font("QMenu");
    ASSERT_GT(menu.pointSizeF(), 0);
    {
        DpiScale scale("2");
        apply_interface_scale(nullptr);
    }
    apply_interface_scale(nullptr);
    ASSERT_EQ(QApplication::font("QMenu"), menu);

    QFont larger = menu;
    larger.setPointSizeF(menu.pointSizeF() * 1.5);
    QApplication::setFont(larger, "QMenu");
    EXPECT_EQ(desktop_font("QMenu").toString(), larger.toString());
    {
        DpiScale scale("2");
        apply_interface_scale(nullptr);
        EXPECT_DOUBLE_EQ(QApplication::font("QMenu").pointSizeF(), 2 * larger.pointSizeF());
        EXPECT_EQ(desktop_font("QMenu").toString(), larger.toString());
    }
    apply_interface_scale(nullptr);
    EXPECT_EQ(QApplication::font("QMenu").toString(), larger.toString());
    QApplication::setFont(menu, "QMenu");
}

// The bounding box of the pixels darker than the background.
QRect ink_box(const QImage& image) {
    QRect box;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            if (qGray(image.pixel(x, y)) < 160) box |= QRect(x, y, 1, 1);
        }
    }
    return box;
}

QImage primitive_picture(const QStyle& style, QStyle::PrimitiveElement element, QWidget& widget) {
    // Fusion keeps what it drew by size and colour, not by DPI.
    QPixmapCache::clear();
    QImage picture(80, 80, QImage::Format_RGB32);
    picture.fill(Qt::white);
    QStyleOption option;
    option.initFrom(&widget);
    option.rect = picture.rect();
    QPainter painter(&picture);
    style.drawPrimitive(element, &option, &painter, &widget);
    return picture;
}

// What Fusion keeps in fixed pixels, or draws at the DPI Qt lays out by,
// comes at the program's scale: the icons of the panes' buttons, of message
// boxes and of the file dialogs' places and files, arrows and slider grooves. At scale 1 they are
// Fusion's own.
TEST(InterfaceScale, FusionsFixedSizeIconsArrowsAndGroovesFollowTheProgramsScale) {
    const std::unique_ptr<QStyle> fusion(QStyleFactory::create(QStringLiteral("Fusion")));
    ProgramStyle program_style;
    QStyle& style = *QApplication::style();
    const QStyle::StandardPixmap fixed_icons[] = {
        QStyle::SP_TitleBarCloseButton, QStyle::SP_TitleBarNormalButton,
        QStyle::SP_DockWidgetCloseButton, QStyle::SP_MessageBoxInformation,
        QStyle::SP_MessageBoxCritical,
        // The file dialogs' places and files.
        QStyle::SP_ComputerIcon, QStyle::SP_DriveHDIcon, QStyle::SP_DirIcon, QStyle::SP_FileIcon};
    const QSize large(512, 512);
    QWidget widget;
    QSlider slider(Qt::Horizontal);
    slider.resize(200, 60);
    QStyleOptionSlider groove;
    groove.initFrom(&slider);
    groove.orientation = Qt::Horizontal;
    groove.maximum = 100;
    groove.rect = slider.rect();
    const int fusion_groove =
        fusion->subControlRect(QStyle::CC_Slider, &groove, QStyle::SC_SliderGroove, &slider)
            .height();
    const QRect fusion_arrow =
        ink_box(primitive_picture(*fusion, QStyle::PE_IndicatorArrowDown, widget));
    ASSERT_GT(fusion_arrow.width(), 2);

    for (const QStyle::StandardPixmap icon : fixed_icons) {
        EXPECT_EQ(style.standardIcon(icon).actualSize(large),
                  fusion->standardIcon(icon).actualSize(large))
            << icon;
    }
    EXPECT_EQ(ink_box(primitive_picture(style, QStyle::PE_IndicatorArrowDown, widget)),
              fusion_arrow);

    DpiScale scale("2");
    apply_interface_scale(nullptr);
    for (const QStyle::StandardPixmap icon : fixed_icons) {
        EXPECT_EQ(style.standardIcon(icon, nullptr, &widget).actualSize(large),
                  2 * fusion->standardIcon(icon).actualSize(large))
            << icon;
    }
    // An icon that Fusion has in large sizes already stays as it is.
    EXPECT_EQ(style.standardIcon(QStyle::SP_ArrowUp).availableSizes(),
              fusion->standardIcon(QStyle::SP_ArrowUp).availableSizes());
    const QRect arrow = ink_box(primitive_picture(style, QStyle::PE_IndicatorArrowDown, widget));
    EXPECT_NEAR(arrow.width(), 2 * fusion_arrow.width(), 2);
    EXPECT_NEAR(arrow.height(), 2 * fusion_arrow.height(), 2);
    EXPECT_EQ(
        style.subControlRect(QStyle::CC_Slider, &groove, QStyle::SC_SliderGroove, &slider).height(),
        2 * fusion_groove);
}

// A metric Fusion gives at another DPI than the program's (the program at
// scale 1 here) is Fusion's own at the program's DPI. Far below 96 DPI the
// indicators of check boxes and radio buttons, scroll bars and sliders,
// scaled up from Fusion's values there, were a pixel or two, or nothing;
// above it, a margin cut down to whole pixels there came back a pixel short
// (11 pixels are 13 at 120 DPI, 10.4 at 96), and a dialog measured at 100 %
// two pixels smaller than at 96 DPI.
TEST(InterfaceScale, AMetricGivenAtAnotherDpiIsFusionsOwnAtTheProgramsDpi) {
    const std::unique_ptr<QStyle> fusion(QStyleFactory::create(QStringLiteral("Fusion")));
    ProgramStyle program_style;
    const QStyle& style = *QApplication::style();
    struct Case {
        int dpi;
        QStyle::PixelMetric metric;
    };
    const Case cases[] = {
        {10, QStyle::PM_IndicatorWidth},           {5, QStyle::PM_ExclusiveIndicatorHeight},
        {1, QStyle::PM_ScrollBarExtent},           {10, QStyle::PM_SliderThickness},
        {120, QStyle::PM_LayoutLeftMargin},        {144, QStyle::PM_LayoutLeftMargin},
        {120, QStyle::PM_LayoutHorizontalSpacing}, {192, QStyle::PM_LayoutBottomMargin},
    };
    for (const Case& c : cases) {
        // Font metrics made for a picture of that DPI carry it, as the
        // widgets' own do where the desktop's Xft.dpi is that DPI.
        QImage device(1, 1, QImage::Format_RGB32);
        device.setDotsPerMeterX(static_cast<int>(std::lround(c.dpi / 0.0254)));
        device.setDotsPerMeterY(device.dotsPerMeterX());
        // A window's margins are 11 pixels at 96 DPI, a child's 9.
        const QWidget window;
        QStyleOption option;
        option.initFrom(&window);
        option.fontMetrics = QFontMetrics(QApplication::font(), &device);
        ASSERT_EQ(std::lround(option.fontMetrics.fontDpi()), c.dpi);
        EXPECT_EQ(style.pixelMetric(c.metric, &option, &window),
                  fusion->pixelMetric(c.metric, nullptr, &window))
            << "metric " << c.metric << " at " << c.dpi << " dpi";
    }
}

// A pane takes its title's font when it is made; the title follows the
// application's font when the scale changes after that.
TEST(InterfaceScale, APanesTitleIsDrawnAtTheScaleOfNow) {
    ProgramStyle program_style;
    QMainWindow window;
    auto* pane = new QDockWidget(QStringLiteral("Tools"), &window);
    pane->setWidget(new QWidget);
    window.addDockWidget(Qt::RightDockWidgetArea, pane);
    window.resize(600, 400);
    window.show();
    const auto title_height = [&window, pane] {
        QCoreApplication::processEvents();
        const QImage picture = pane->grab().toImage();
        // The title bar's text, left of its buttons.
        return ink_box(picture.copy(0, 0, picture.width() / 2, picture.height() / 3)).height();
    };
    const int plain = title_height();
    ASSERT_GT(plain, 4);
    DpiScale scale("2");
    apply_interface_scale(&window);
    EXPECT_NEAR(title_height(), 2 * plain, 2);
}

// A dialog like Qt's file dialogs, with a part fixed in pixels: a list
// view asks for 256 x 192 pixels at any scale. Qt sizes it as it makes it.
std::unique_ptr<QDialog> make_dialog_with_a_list() {
    auto dialog = std::make_unique<QDialog>();
    auto* layout = new QVBoxLayout(dialog.get());
    layout->addWidget(new QLabel(QStringLiteral("Files of type:")));
    layout->addWidget(new QListView);
    layout->addWidget(new QPushButton(QStringLiteral("Cancel")));
    dialog->resize(dialog->sizeHint());
    return dialog;
}

TEST(InterfaceScale, ADialogOpensAtNoLessThanItsSizeAt100PercentTimesTheScale) {
    ProgramStyle program_style;
    std::unique_ptr<QDialog> like;
    const auto make_like = [&like]() -> const QDialog* {
        like = make_dialog_with_a_list();
        return like.get();
    };
    const std::unique_ptr<QDialog> plain = make_dialog_with_a_list();
    EXPECT_FALSE(least_dialog_size(*plain, make_like).isValid()) << "nothing to fit at scale 1";
    EXPECT_EQ(like, nullptr) << "nothing made at scale 1";
    const QSize hundred = plain->size();
    ASSERT_GT(hundred.width(), 256);

    DpiScale scale("2");
    apply_interface_scale(nullptr);
    const QFont scaled_font = QApplication::font();
    const std::unique_ptr<QDialog> scaled = make_dialog_with_a_list();
    // Qt's own size grows by the text and margins only.
    EXPECT_LT(scaled->width(), 2 * hundred.width());
    EXPECT_EQ(least_dialog_size(*scaled, make_like), 2 * hundred);
    // The application has the program's fonts again.
    EXPECT_EQ(QApplication::font(), scaled_font);
}

const char* const welcome =
    "Lumenfold is a proof of concept, not a finished application.\n\nIt exists to show the "
    "drawing engine: an infinite canvas you can zoom without limit, and brushes that stay sharp "
    "at any magnification.";

std::unique_ptr<QMessageBox> make_box() {
    return std::make_unique<QMessageBox>(QMessageBox::Information, QStringLiteral("Welcome"),
                                         QString::fromUtf8(welcome), QMessageBox::Ok);
}

int icon_size(QMessageBox& box) {
    const auto* icon = box.findChild<QLabel*>(QStringLiteral("qt_msgboxex_icon_label"));
    return icon ? icon->pixmap().width() : 0;
}

// The sizes a widget is given, in turn.
class ResizeRecorder : public QObject {
public:
    explicit ResizeRecorder(QWidget& widget) : watched(&widget) { widget.installEventFilter(this); }
    ~ResizeRecorder() override { watched->removeEventFilter(this); }
    std::vector<QSize> sizes;

    std::string text() const {
        std::string out;
        for (const QSize& size : sizes)
            out += std::to_string(size.width()) + "x" + std::to_string(size.height()) + " ";
        return out;
    }

protected:
    bool eventFilter(QObject* object, QEvent* event) override {
        if (object == watched && event->type() == QEvent::Resize)
            sizes.push_back(static_cast<QResizeEvent*>(event)->size());
        return false;
    }

private:
    QWidget* watched;
};

// The program's style fits every message box it lays out, as Qt lays it out.
TEST(InterfaceScale, AMessageBoxAtScale2IsAtLeastTwiceItsSizeAt100PercentWithItsIcon) {
    ProgramStyle program_style;
    const std::unique_ptr<QMessageBox> plain = make_box();
    plain->show();
    QCoreApplication::processEvents();
    const QSize hundred = plain->size();
    const int plain_icon = icon_size(*plain);
    ASSERT_GT(plain_icon, 0);
    fit_message_box_to_scale(*plain, make_box);
    EXPECT_EQ(plain->size(), hundred) << "nothing to fit at scale 1";

    DpiScale scale("2");
    apply_interface_scale(nullptr);
    const std::unique_ptr<QMessageBox> scaled = make_box();
    scaled->show();
    QCoreApplication::processEvents();
    EXPECT_EQ(icon_size(*scaled), 2 * plain_icon);
    // As wide as the screen holds with the box's frame, at most.
    const QRect area = scaled->screen()->availableGeometry();
    const QMargins frame = scaled->windowHandle()->frameMargins();
    EXPECT_GE(scaled->width(),
              std::min(2 * hundred.width(), area.width() - frame.left() - frame.right()));
    EXPECT_GE(scaled->height(), 2 * hundred.height());
    // Laid out again by Qt, it is fitted again, and keeps its size all the while: on the
    // screen, each size it passes through goes to the window manager.
    const QSize fitted = scaled->size();
    ResizeRecorder resized(*scaled);
    QCoreApplication::postEvent(scaled.get(), new QEvent(QEvent::LayoutRequest));
    QCoreApplication::processEvents();
    EXPECT_EQ(scaled->size(), fitted);
    EXPECT_TRUE(resized.sizes.empty()) << resized.text();
    // A longer text in its label asks for a new layout; the box takes its new size, at the
    // scale, in one step.
    auto* text = scaled->findChild<QLabel*>(QStringLiteral("qt_msgbox_label"));
    ASSERT_TRUE(text);
    text->setText(QString::fromUtf8(welcome) + QStringLiteral("\n\n") + QString::fromUtf8(welcome));
    QCoreApplication::processEvents();
    EXPECT_GE(scaled->width(), fitted.width());
    EXPECT_GT(scaled->height(), fitted.height());
    ASSERT_EQ(resized.sizes.size(), 1u) << resized.text();
    EXPECT_EQ(resized.sizes.front(), scaled->size());
}

// A box opens centred on its parent's window and never runs off the screen
// (here 800 x 800, each window framed by 2 pixels): at scale 8 its size at
// 100 % times the scale is four times the screen's width; it wraps its text to
// the width there is and keeps its button on the screen.
TEST(InterfaceScale, AMessageBoxIsCentredOnItsParentAndLiesOnItsScreenAtAnyScale) {
    ProgramStyle program_style;
    struct Case {
        const char* scale;
        bool fits_centred;
    };
    for (const Case& c : {Case{"1", true}, Case{"1.5", true}, Case{"8", false}}) {
        SCOPED_TRACE(c.scale);
        DpiScale scale(c.scale);
        apply_interface_scale(nullptr);
        QWidget parent;
        parent.setGeometry(100, 90, 600, 400);
        parent.show();
        QCoreApplication::processEvents();
        const std::unique_ptr<QMessageBox> box = make_box();
        box->setParent(&parent, box->windowFlags());
        box->show();
        QCoreApplication::processEvents();
        const QRect area = box->screen()->availableGeometry();
        EXPECT_TRUE(area.contains(box->frameGeometry()))
            << box->frameGeometry().x() << "," << box->frameGeometry().y() << " "
            << box->frameGeometry().width() << "x" << box->frameGeometry().height();
        QAbstractButton* ok = box->button(QMessageBox::Ok);
        ASSERT_TRUE(ok);
        EXPECT_TRUE(box->rect().contains(QRect(ok->mapTo(box.get(), QPoint(0, 0)), ok->size())));
        if (c.fits_centred) {
            const QPoint offset = box->frameGeometry().center() - parent.frameGeometry().center();
            EXPECT_LE(offset.manhattanLength(), 1) << offset.x() << "," << offset.y();
        }
    }
    apply_interface_scale(nullptr);
}

// Any dialog that the program did not place (a file dialog among them) opens centred on its
// parent's window by the whole frame the platform gives windows (2 pixels all round here), at
// any scale, each time it shows; one that the program placed stays where it was put.
TEST(InterfaceScale, ADialogOpensCentredOnItsParentsWindowFrameIncluded) {
    ProgramStyle program_style;
    for (const char* factor : {"1", "2"}) {
        SCOPED_TRACE(factor);
        DpiScale scale(factor);
        apply_interface_scale(nullptr);
        QWidget parent;
        parent.setGeometry(60, 50, 700, 600);
        parent.show();
        QCoreApplication::processEvents();
        QDialog dialog(&parent);
        dialog.resize(300, 200);
        for (int showing = 1; showing <= 2; ++showing) {
            SCOPED_TRACE(showing);
            dialog.show();
            QCoreApplication::processEvents();
            const QPoint offset = dialog.frameGeometry().center() - parent.frameGeometry().center();
            EXPECT_LE(offset.manhattanLength(), 1) << offset.x() << "," << offset.y();
            dialog.hide();
            // The parent moved meanwhile.
            parent.move(parent.pos() + QPoint(30, 20));
            QCoreApplication::processEvents();
        }
        QDialog placed(&parent);
        placed.setGeometry(90, 80, 300, 200);
        placed.show();
        QCoreApplication::processEvents();
        EXPECT_EQ(placed.geometry(), QRect(90, 80, 300, 200));
    }
    apply_interface_scale(nullptr);
}

// Qt's own message boxes, such as a file dialog's question whether to
// replace a file, are fitted as the program's are.
TEST(InterfaceScale, AFileDialogsOwnQuestionIsFittedToTheScale) {
    ProgramStyle program_style;
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    QFile(folder.filePath(QStringLiteral("drawing.dmr"))).open(QIODevice::WriteOnly);
    // The replace question's size, answered No.
    const auto question_size = [&folder] {
        QFileDialog dialog(nullptr, QStringLiteral("Save As"), folder.path());
        dialog.setOption(QFileDialog::DontUseNativeDialog);
        dialog.setAcceptMode(QFileDialog::AcceptSave);
        dialog.selectFile(QStringLiteral("drawing.dmr"));
        QSize seen;
        QTimer watch;
        QObject::connect(&watch, &QTimer::timeout, [&seen, &watch] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (!box || !box->isVisible()) return;
            seen = box->size();
            watch.stop();
            box->done(QMessageBox::No);
        });
        watch.start(5);
        // As the Save button does.
        QMetaObject::invokeMethod(&dialog, "accept");
        return seen;
    };
    const QSize hundred = question_size();
    ASSERT_FALSE(hundred.isEmpty()) << "no question came";

    DpiScale scale("2");
    apply_interface_scale(nullptr);
    const QSize scaled = question_size();
    EXPECT_GE(scaled.width(), 2 * hundred.width());
    EXPECT_GE(scaled.height(), 2 * hundred.height());
}

// Opens a file dialog as File > Open does; `while_up` sees it shown, then
// it is cancelled.
void open_and_cancel(const std::function<void(QFileDialog&)>& while_up) {
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, [&watch, &while_up] {
        auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        if (!dialog || !dialog->isVisible()) return;
        watch.stop();
        while_up(*dialog);
        dialog->reject();
    });
    watch.start(5);
    QtDialogPresenter presenter;
    EXPECT_FALSE(presenter.open_file_name(nullptr, QStringLiteral("Open"),
                                          QStringLiteral("Drawings (*.dmr)")));
}

// Measuring a file dialog at 100 % leaves no trace. Qt keeps the settings of
// its file dialogs (the folder last shown, the history, the sidebar's width,
// the columns) for every Qt program of the user and remembers the folder for
// the program's next file dialog: the settings are not written while the
// dialog is up, and the next Open starts where the user left the last one,
// at scale 2 as at scale 1, also when the remembered folder is gone.
TEST(InterfaceScale, SizingAFileDialogLeavesQtsRememberedFolderAndSettingsAsTheyWere) {
    ProgramStyle program_style;
    DialogScaling scaling;
    scaling.least_size = &least_dialog_size;
    set_dialog_scaling(scaling);
    struct NoScalingAfter {
        ~NoScalingAfter() { set_dialog_scaling({}); }
    } no_scaling_after;
    const QString settings_file =
        QSettings(QSettings::UserScope, QStringLiteral("QtProject")).fileName();
    const auto read_settings = [&settings_file] {
        QFile file(settings_file);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    };
    const auto remembered_on_disk = [&settings_file] {
        return QSettings(settings_file, QSettings::IniFormat)
            .value(QStringLiteral("FileDialog/lastVisited"))
            .toString();
    };
    struct Outcome {
        QString first_start;
        QString second_start;
        QString remembered;  // on disk, after the second
    };
    // Two Opens after the user left a folder, which is removed first or not.
    const auto two_opens = [&](bool folder_gone) {
        Outcome outcome;
        auto left = std::make_unique<QTemporaryDir>();
        const QString left_path = QDir(left->path()).absolutePath();
        open_and_cancel([&](QFileDialog& dialog) { dialog.setDirectory(left_path); });
        EXPECT_TRUE(remembered_on_disk().endsWith(left_path));
        if (folder_gone) left.reset();
        for (QString* start : {&outcome.first_start, &outcome.second_start}) {
            const QByteArray before = read_settings();
            QByteArray while_up;
            open_and_cancel([&](QFileDialog& dialog) {
                *start = dialog.directory().absolutePath();
                while_up = read_settings();
            });
            EXPECT_EQ(while_up, before) << "Qt's settings were written as the dialog was sized";
        }
        outcome.remembered = remembered_on_disk();
        return outcome;
    };
    for (const bool folder_gone : {false, true}) {
        SCOPED_TRACE(folder_gone ? "the folder left is gone" : "the folder left is there");
        const Outcome plain = two_opens(folder_gone);
        EXPECT_TRUE(folder_gone || plain.remembered.endsWith(plain.first_start));
        EXPECT_EQ(plain.second_start, plain.first_start);
        DpiScale scale("2");
        apply_interface_scale(nullptr);
        const Outcome doubled = two_opens(folder_gone);
        EXPECT_EQ(doubled.second_start, doubled.first_start);
        // As at scale 1, in that folder or in the one that replaced it.
        EXPECT_EQ(doubled.remembered.isEmpty(), plain.remembered.isEmpty());
        EXPECT_TRUE(folder_gone || doubled.remembered.endsWith(doubled.first_start));
        apply_interface_scale(nullptr);
    }
}

}  // namespace
