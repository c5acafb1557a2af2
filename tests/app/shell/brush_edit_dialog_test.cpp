/*
 * Drives the brush dialog as a user would and checks what it stores and shows. Tests write small
 * BMP files into a folder of their own, queue the answer the file dialog will give, click buttons
 * or move sliders by control id, and then read the record, the name and the status line. An answer
 * has to be queued before the click that asks for it, because the click runs its handlers before
 * it returns. Failed steps are checked against a copy of the record taken beforehand. The
 * parameter table and the naming rule are tested without a dialog.
 */
#include "app/shell/brush_edit_dialog.h"

#include "render/brush_tip_bitmap.h"
#include "tests/app/shell/dpi_scale.h"
#include "tests/app/shell/shell_test_support.h"

#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSlider>
#include <QWheelEvent>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// A bottom-up 24-bit BMP whose pixel (x, y) has the grey `shade(x, y)`.
void write_grey_bmp(const fs::path& path, int width, int height,
                    const std::function<uint8_t(int, int)>& shade) {
    // BMP rows are padded to a multiple of 4 bytes: a width of 5 needs 15 bytes and takes 16,
    // while the width of 32 used here needs 96 and gets no padding.
    const int row_bytes = (width * 3 + 3) / 4 * 4;
    const uint32_t pixel_bytes = static_cast<uint32_t>(row_bytes * height);
    // The 54 bytes are the 14-byte file header and the 40-byte info header. Filling with zero also
    // sets the fields not written below, among them the compression field, where 0 means
    // uncompressed. A 32 x 32 image takes 54 + 96 * 32 = 3126 bytes.
    std::vector<uint8_t> file(54 + pixel_bytes, 0);
    // BMP numbers are little-endian, so the low byte goes first whatever the host's byte order:
    // 3126 (0x0C36) becomes 36 0C 00 00.
    const auto put32 = [&](size_t at, uint32_t value) {
        for (int i = 0; i < 4; ++i) file[at + i] = static_cast<uint8_t>(value >> (8 * i));
    };
    file[0] = 'B';
    file[1] = 'M';
    put32(2, static_cast<uint32_t>(file.size()));
    // Offset of the first pixel byte; the next field is the size of the info header.
    put32(10, 54);
    put32(14, 40);
    put32(18, static_cast<uint32_t>(width));
    // A positive height declares the rows bottom-up, which the flipped row index below relies on.
    put32(22, static_cast<uint32_t>(height));
    // Planes and bits per pixel are 16-bit fields, and their high bytes stay zero from the fill.
    file[26] = 1;
    file[28] = 24;
    put32(34, pixel_bytes);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const uint8_t grey = shade(x, y);
            // Row y = 0 is the top of the picture and is stored last: with 32 rows it starts at 54
            // + 31 * 96 = 3030.
            const size_t at = 54 + static_cast<size_t>(height - 1 - y) * row_bytes + x * 3;
            file[at] = file[at + 1] = file[at + 2] = grey;
        }
    }
    // The stream is a temporary, so it is flushed and closed at the end of this statement and the
    // dialog can read the whole file as soon as the function returns.
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(file.data()),
               static_cast<std::streamsize>(file.size()));
}

// A black disc of radius 10 on white.
uint8_t ink_disc(int x, int y) {
    // 15.5 is the middle of pixels 0 to 31. On row 15, x = 6 is 9.51 away and black, and x = 5 is
    // 10.51 away and white.
    return std::hypot(x - 15.5, y - 15.5) < 10.0 ? 0 : 255;
}

// Tests declare the fixture before the dialog, so the dialog is destroyed first and the folder and
// the presenter outlive it.
struct DialogFixture {
    DialogFixture() {
        // The process id keeps test programs running at the same time apart, and the counter keeps
        // fixtures within one process apart.
        folder =
            fs::temp_directory_path() / ("drawmere-brush-dialog-" + std::to_string(::getpid()) +
                                         "-" + std::to_string(++counter));
        fs::create_directories(folder);
    }
    ~DialogFixture() {
        // With an error code the removal reports failure instead of throwing; an exception leaving
        // a destructor would end the test program.
        std::error_code ignored;
        fs::remove_all(folder, ignored);
    }
    std::string bitmap(const std::string& file, const std::function<uint8_t(int, int)>& shade) {
        write_grey_bmp(folder / file, 32, 32, shade);
        return (folder / file).string();
    }
    // Reads a label or a line edit by id. Any other kind of control, or a missing one, gives an
    // empty string, so comparing with a non-empty text also proves that the control exists.
    static QString text(const CBrushEditDlg& dialog, int id) {
        const QWidget* widget = dialog.control(id);
        if (const auto* label = qobject_cast<const QLabel*>(widget)) return label->text();
        if (const auto* edit = qobject_cast<const QLineEdit*>(widget)) return edit->text();
        return QString();
    }
    // Null when the id does not belong to a slider. Callers use the result unchecked, so pass
    // slider ids only.
    static QSlider* slider(const CBrushEditDlg& dialog, int id) {
        return qobject_cast<QSlider*>(dialog.control(id));
    }
    static void click(const CBrushEditDlg& dialog, int id) {
        // click() emits its signal synchronously, so the dialog has finished handling it on return
        // and the checks need no event loop.
        qobject_cast<QPushButton*>(dialog.control(id))->click();
    }

    // Shared by all fixtures of the process and raised before use, so the first folder ends in 1.
    static inline int counter = 0;
    fs::path folder;
    ScriptedPresenter presenter;
};

// Slider positions run from 0 to 1000 across a row's range. Scatter goes from 0 to 2, so 1.25 sits
// at 1.25 / 2 * 1000 = 625. Flow starts at 0.05, so 5% is position 0.
TEST(BrushEditDialog, ParameterTable) {
    const auto table = brush_parameter_table();
    // Must stop the test on failure, since the rows are indexed up to 6 below.
    ASSERT_EQ(table.size(), 7u);
    struct Case {
        size_t row;
        double value;
        int position;
        const char* label;
    };
    const Case cases[] = {
        {0, 0.5, 242, "Spacing: 50% of width"},
        {0, 2.0, 1000, "Spacing: 200% of width"},
        {1, 1.25, 625, "Scatter: 1.25"},
        {2, 1.0, 1000, "Hardness: 100%"},
        {3, 0.05, 0, "Flow: 5%"},
        {3, 0.0, 0, "Flow: 0%"},  // below the range: the slider sits at its end
        {4, 0.3, 300, "Taper: 30%  (with speed)"},
        {5, 1.0, 1000, "Pressure size: 100% at zero"},
        {6, 0.25, 250, "Pressure flow: 25% at zero"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(brush_parameter_position(table[c.row], c.value), c.position);
        // The label prints the value it is given, not the clamped one: a flow of 0 reads 0%
        // although its slider position is that of 5%.
        EXPECT_EQ(brush_parameter_label(table[c.row], c.value).toStdString(), c.label);
    }
    // NaN fails every ordered comparison, so a plain clamp can let it through, and converting it
    // to an integer is undefined. The table has to answer 0.
    EXPECT_EQ(brush_parameter_position(table[6], std::nan("")), 0);
    // The way back from position to value: the ends give the ends of the range, and 500 on scatter
    // gives the middle, 1.0.
    EXPECT_DOUBLE_EQ(brush_parameter_value(table[3], 0), 0.05);
    EXPECT_DOUBLE_EQ(brush_parameter_value(table[0], 1000), 2.0);
    EXPECT_DOUBLE_EQ(brush_parameter_value(table[1], 500), 1.0);
}

TEST(BrushEditDialog, NamesFromFiles) {
    struct Case {
        const char* path;
        const char* name;
    };
    // Only the last extension goes, so dot.map.bmp keeps its inner dot. A dot in a folder name
    // does not count, and a name whose sole dot is the leading one stays whole.
    const Case cases[] = {
        {"/tmp/dot.map.bmp", "dot.map"}, {"ink.bmp", "ink"},
        {"/a.b/plain", "plain"},         {"/x/.bmp", ".bmp"},
        {"/x/.hidden.bmp", ".hidden"},   {"trailing.", "trailing"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(brush_name_from_path(c.path), c.name);
    }
}

TEST(BrushEditDialog, ANewBrush) {
    DialogFixture fixture;
    CBrushEditDlg dialog;
    dialog.show();
    // Qt reports a focus widget only for an active window, so the window is activated and its
    // events are run before the focus check further down.
    dialog.activateWindow();
    QApplication::processEvents();
    EXPECT_EQ(dialog.windowTitle(), "Brush");
    QSlider* threshold = DialogFixture::slider(dialog, CBrushEditDlg::id_threshold_slider);
    // The tip is rebuilt from the source bitmap, so without one the slider is disabled. It counts
    // in hundredths: 12 is a threshold of 0.12.
    EXPECT_FALSE(threshold->isEnabled());
    EXPECT_EQ(threshold->value(), 12);
    EXPECT_EQ(DialogFixture::text(dialog, CBrushEditDlg::id_threshold_label),
              "Threshold: 0.12  (no source bitmap -- cannot rebuild)");
    EXPECT_EQ(DialogFixture::text(dialog, CBrushEditDlg::id_source_label), "Tip 0 x 0, no source");
    // Parameter row r has its label at id 1020 + 2r and its slider one above: flow, row 3, uses
    // 1026 and 1027, and pressure size, row 5, has its slider at 1031.
    EXPECT_EQ(DialogFixture::text(dialog, 1020), "Spacing: 50% of width");
    EXPECT_EQ(DialogFixture::text(dialog, 1026), "Flow: 100%");

    // Without a name, then without a tip, Save keeps the dialog open.
    DialogFixture::click(dialog, CBrushEditDlg::id_save);
    EXPECT_EQ(dialog.status_text(), "Give the brush a name.");
    // Blanks alone count as no name, because Save trims the text before it tests it.
    qobject_cast<QLineEdit*>(dialog.control(CBrushEditDlg::id_name_edit))->setText("   ");
    DialogFixture::click(dialog, CBrushEditDlg::id_save);
    EXPECT_EQ(dialog.status_text(), "Give the brush a name.");
    // A refused name also puts the focus in the field to be corrected.
    EXPECT_EQ(QApplication::focusWidget(), dialog.control(CBrushEditDlg::id_name_edit));
    // The name now passes and is trimmed to Soft, so the next refusal is about the tip. The name
    // is stored even though the save fails.
    qobject_cast<QLineEdit*>(dialog.control(CBrushEditDlg::id_name_edit))->setText(" Soft ");
    DialogFixture::click(dialog, CBrushEditDlg::id_save);
    EXPECT_EQ(dialog.status_text(), "This brush has no usable tip. Choose a bitmap.");
    EXPECT_TRUE(dialog.isVisible());
    // Rejected is also the result of a dialog that was never closed, so this check needs the
    // visibility check before it to show that the dialog is still open.
    EXPECT_EQ(dialog.result(), QDialog::Rejected);
    EXPECT_EQ(dialog.name, "Soft");

    // The flow slider at 0 is the lowest flow.
    DialogFixture::slider(dialog, 1027)->setValue(0);
    EXPECT_DOUBLE_EQ(dialog.record.dynamics.flow, 0.05);
    EXPECT_EQ(DialogFixture::text(dialog, 1026), "Flow: 5%");
    // Every control carries its id for the dialog probe.
    for (int id : {1, 2, 1000, 1001, 1002, 1003, 1004, 1005, 1006, 1007, 1008, 1009, 1010, 1020,
                   1025, 1033}) {
        // A failed EXPECT lets the loop go on, so one run names all the missing ids.
        EXPECT_NE(dialog.control(id), nullptr) << id;
    }
}

TEST(BrushEditDialog, AChosenBitmapGivesATipAndItsName) {
    DialogFixture fixture;
    const std::string path = fixture.bitmap("dot.map.bmp", ink_disc);
    CBrushEditDlg dialog;
    dialog.show();
    // The picture without a tip, kept to show that choosing a bitmap redraws the preview.
    const std::vector<uint8_t> empty_preview = dialog.preview();
    fixture.presenter.open_answers.push_back(path);
    DialogFixture::click(dialog, CBrushEditDlg::id_choose_bitmap);
    EXPECT_EQ(fixture.presenter.open_dialogs, 1);
    ASSERT_TRUE(dialog.record.tip.is_valid());
    EXPECT_EQ(dialog.record.source_width, 32);
    // One grey byte per source pixel, 1024 in all, without the BMP's three channels.
    EXPECT_EQ(dialog.record.source_samples.size(), 32u * 32u);
    EXPECT_TRUE(dialog.record.has_build_options);
    EXPECT_EQ(dialog.name, "dot.map");
    EXPECT_EQ(DialogFixture::text(dialog, CBrushEditDlg::id_name_edit), "dot.map");
    EXPECT_TRUE(DialogFixture::slider(dialog, CBrushEditDlg::id_threshold_slider)->isEnabled());
    // The tip's size comes from the build and need not equal the 32 x 32 source, so the expected
    // text is made from the record.
    EXPECT_EQ(DialogFixture::text(dialog, CBrushEditDlg::id_source_label),
              QString::asprintf("Tip %d x %d", dialog.record.tip.width, dialog.record.tip.height));
    EXPECT_EQ(DialogFixture::text(dialog, CBrushEditDlg::id_threshold_label), "Threshold: 0.12");
    EXPECT_NE(dialog.preview(), empty_preview);

    // The preview follows the sliders.
    const std::vector<uint8_t> before = dialog.preview();
    DialogFixture::slider(dialog, 1031)->setValue(0);  // pressure size off
    EXPECT_NE(dialog.preview(), before);
    // Pictures are written only when this variable names a folder; otherwise the step is skipped
    // and nothing is saved.
    if (const char* out = std::getenv("DRAWMERE_WIDGET_SHOTS")) {
        QApplication::processEvents();  // lays the dialog out as its event loop would
        dialog.grab().save(QString::fromUtf8(out) + QStringLiteral("/brush_dialog_disc.png"));
    }

    DialogFixture::click(dialog, CBrushEditDlg::id_save);
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    EXPECT_EQ(dialog.record.display_name, "dot.map");
    EXPECT_GT(dialog.record.modified, 1700000000);
    EXPECT_DOUBLE_EQ(dialog.record.dynamics.pressure_size, 0.0);
}

// A name taken from the file fills an empty name and never replaces one that was loaded or typed.
TEST(BrushEditDialog, TypedAndPreloadedNamesAreKept) {
    DialogFixture fixture;
    const std::string path = fixture.bitmap("disc.bmp", ink_disc);
    struct Case {
        const char* preloaded;
        const char* typed;  // null: left as loaded
        const char* expected;
    };
    const Case cases[] = {{"Mine", nullptr, "Mine"}, {"", "Typed", "Typed"}, {"", nullptr, "disc"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expected);
        // A new dialog per case, so that a name from the previous case cannot pass for one kept
        // here.
        CBrushEditDlg dialog;
        // Set before show(), so the edit field has to pick it up from the member.
        dialog.name = c.preloaded;
        dialog.show();
        if (c.typed)
            qobject_cast<QLineEdit*>(dialog.control(CBrushEditDlg::id_name_edit))->setText(c.typed);
        fixture.presenter.open_answers.push_back(path);
        DialogFixture::click(dialog, CBrushEditDlg::id_choose_bitmap);
        EXPECT_EQ(DialogFixture::text(dialog, CBrushEditDlg::id_name_edit), c.expected);
    }
}

TEST(BrushEditDialog, ThresholdsAndUnusableBitmaps) {
    DialogFixture fixture;
    // Mid-grey ink over white: coverage 0.5 inside the disc.
    const std::string grey = fixture.bitmap(
        "grey.bmp", [](int x, int y) -> uint8_t { return ink_disc(x, y) == 0 ? 128 : 255; });
    const std::string white = fixture.bitmap("white.bmp", [](int, int) -> uint8_t { return 255; });
    // The extension is right and the contents are not, so the refusal has to come from reading the
    // file.
    const std::string text = (fixture.folder / "note.bmp").string();
    std::ofstream(text) << "not a bitmap";

    CBrushEditDlg dialog;
    dialog.show();
    fixture.presenter.open_answers.push_back(grey);
    DialogFixture::click(dialog, CBrushEditDlg::id_choose_bitmap);
    ASSERT_TRUE(dialog.record.tip.is_valid());
    // A copy, because the record's own tip is replaced when the threshold changes.
    const tarnwick::SdfBrushTip grey_tip = dialog.record.tip;

    QSlider* threshold = DialogFixture::slider(dialog, CBrushEditDlg::id_threshold_slider);
    // Grey 128 gives a coverage of 1 - 128 / 255, about 0.498. At 0.95 no pixel reaches the
    // threshold, so the old tip stays while the label already shows the slider's new value.
    threshold->setValue(95);
    EXPECT_EQ(dialog.status_text(), "That threshold leaves no ink. Try a lower one.");
    EXPECT_EQ(dialog.record.tip.distances, grey_tip.distances);
    EXPECT_EQ(DialogFixture::text(dialog, CBrushEditDlg::id_threshold_label), "Threshold: 0.95");
    // 0.3 lies below 0.498, so the rebuild succeeds, clears the message and gives distances other
    // than those built at 0.12.
    threshold->setValue(30);
    EXPECT_EQ(dialog.status_text(), "");
    EXPECT_DOUBLE_EQ(dialog.record.build_options.threshold, 0.3);
    EXPECT_NE(dialog.record.tip.distances, grey_tip.distances);

    // A pure-white bitmap has no ink at any threshold, and text is no bitmap:
    // both leave the record as it was.
    for (const std::string& refused : {white, text}) {
        SCOPED_TRACE(refused);
        const tarnwick::BrushRecord kept = dialog.record;
        fixture.presenter.open_answers.push_back(refused);
        DialogFixture::click(dialog, CBrushEditDlg::id_choose_bitmap);
        EXPECT_EQ(dialog.status_text(), "Not a 24- or 32-bit uncompressed BMP, or too large.");
        EXPECT_EQ(dialog.record.tip.distances, kept.tip.distances);
        EXPECT_EQ(dialog.record.source_samples, kept.source_samples);
    }
    // Cancelling the file dialog changes nothing either.
    fixture.presenter.open_answers.push_back(std::nullopt);
    // An empty answer stands for a cancelled file dialog. The message of the refused file before
    // it is still there, so cancelling leaves even the status line alone.
    DialogFixture::click(dialog, CBrushEditDlg::id_choose_bitmap);
    EXPECT_EQ(dialog.status_text(), "Not a 24- or 32-bit uncompressed BMP, or too large.");
}

TEST(BrushEditDialog, AFailingSecondReadLeavesTheRecordUnchanged) {
    DialogFixture fixture;
    const std::string first = fixture.bitmap("first.bmp", ink_disc);
    const std::string second = fixture.bitmap("second.bmp", [](int x, int y) -> uint8_t {
        // The strict limits give x from 9 to 23 and y from 5 to 27, a block of 15 x 23 pixels. It
        // differs from the disc, so samples or a tip taken over from this file would show.
        return x > 8 && x < 24 && y > 4 && y < 28 ? 0 : 255;
    });
    BrushBitmapReader reader = file_bitmap_reader();
    bool gray_fails = false;
    // The working loader is copied out before it is replaced. A wrapper calling reader.load_gray
    // would call itself without end.
    const auto load_gray = reader.load_gray;
    // The flag is captured by reference, so setting it later also reaches the dialog's reader.
    // Flag and loader are declared before the dialog and outlive it.
    reader.load_gray = [&](const std::string& path, int32_t mode, int32_t* width, int32_t* height,
                           std::vector<uint8_t>* gray) {
        return !gray_fails && load_gray(path, mode, width, height, gray);
    };
    CBrushEditDlg dialog(nullptr, reader);
    dialog.show();
    fixture.presenter.open_answers.push_back(first);
    DialogFixture::click(dialog, CBrushEditDlg::id_choose_bitmap);
    ASSERT_TRUE(dialog.record.tip.is_valid());
    // The first bitmap's state, copied while it is complete; after the failed read the dialog must
    // still match it.
    const tarnwick::BrushRecord kept = dialog.record;

    gray_fails = true;
    fixture.presenter.open_answers.push_back(second);
    DialogFixture::click(dialog, CBrushEditDlg::id_choose_bitmap);
    EXPECT_EQ(dialog.status_text(), "Not a 24- or 32-bit uncompressed BMP, or too large.");
    EXPECT_EQ(dialog.record.tip.distances, kept.tip.distances);
    EXPECT_EQ(dialog.record.tip.width, kept.tip.width);
    EXPECT_EQ(dialog.record.source_samples, kept.source_samples);
    // A threshold move still rebuilds the first bitmap's tip.
    DialogFixture::slider(dialog, CBrushEditDlg::id_threshold_slider)->setValue(40);
    tarnwick::SdfBrushTip rebuilt;
    // The expected tip is built apart from the dialog, from the first bitmap's samples and options
    // with only the threshold changed to 40 / 100. A dialog holding the second file's samples
    // would give other distances.
    tarnwick::SdfTipBuildOptions options = kept.build_options;
    options.threshold = 0.4;
    ASSERT_TRUE(tarnwick::build_sdf_tip_from_gray8(32, 32, kept.source_samples.data(),
                                                   kept.source_samples.size(), options, &rebuilt));
    EXPECT_EQ(dialog.record.tip.distances, rebuilt.distances);
}

TEST(BrushEditDialog, AShortScreenScrollsWithSaveInView) {
    DialogFixture fixture;
    CBrushEditDlg dialog;
    dialog.show();
    QApplication::processEvents();
    // A tall screen shows everything.
    dialog.fit_to_work_area(2000);
    QApplication::processEvents();
    EXPECT_FALSE(dialog.scroll_area()->verticalScrollBar()->isVisible());
    // Taken while nothing scrolls, so the shorter window below can be compared with it.
    const int full_height = dialog.height();
    // A work area of 500 px: the dialog is 460 px high and scrolls.
    dialog.fit_to_work_area(500);
    QApplication::processEvents();
    EXPECT_EQ(dialog.frameGeometry().height(), 460);  // the window with its frame
    EXPECT_LT(dialog.height(), full_height);
    QScrollBar* bar = dialog.scroll_area()->verticalScrollBar();
    EXPECT_TRUE(bar->isVisible());
    EXPECT_GT(bar->maximum(), 0);
    QWidget* save = dialog.control(CBrushEditDlg::id_save);
    // In dialog coordinates, so the same rectangle can be compared again after scrolling.
    const QRect save_in_dialog(save->mapTo(&dialog, QPoint(0, 0)), save->size());
    EXPECT_TRUE(dialog.rect().contains(save_in_dialog));

    // Scrolled to the end, the status line shows and Save stays where it was.
    bar->setValue(bar->maximum());
    QApplication::processEvents();
    QWidget* status = dialog.control(CBrushEditDlg::id_status);
    // Mapping to the viewport includes the scroll offset, so this is where the status line appears
    // now, not its place in the content.
    const QPoint status_top = status->mapTo(dialog.scroll_area()->viewport(), QPoint(0, 0));
    EXPECT_LT(status_top.y(), dialog.scroll_area()->viewport()->height());
    // Unchanged, because Save lies outside the scrolling part.
    EXPECT_EQ(QRect(save->mapTo(&dialog, QPoint(0, 0)), save->size()), save_in_dialog);

    const QImage image = dialog.grab().toImage();
    if (const char* out = std::getenv("DRAWMERE_WIDGET_SHOTS"))
        image.save(QString::fromUtf8(out) + QStringLiteral("/brush_dialog.png"));
}

// The scrolling part moves by L(24) a line and three lines a wheel notch, at every scale, not
// by the toolkit's own steps.
TEST(BrushEditDialog, ScrollStepsAreLinesOf24LogicalPixels) {
    for (const char* scale : {"1", "2"}) {
        SCOPED_TRACE(scale);
        // Set before the dialog is built and kept until the end of the pass, so layout and
        // scrolling see the same scale.
        DpiScale dpi(scale);
        // 24 pixels at scale 1 and 48 at scale 2; the work area below grows by the same factor.
        const int line = std::atoi(scale) * 24;
        CBrushEditDlg dialog;
        dialog.show();
        QApplication::processEvents();
        dialog.fit_to_work_area(std::atoi(scale) * 500);
        QApplication::processEvents();
        QScrollBar* bar = dialog.scroll_area()->verticalScrollBar();
        // Enough range keeps the first steps from being cut short at the maximum, which would hide
        // a wrong step size.
        ASSERT_GT(bar->maximum(), 4 * line);
        // A page keeps one line of the old view in sight and is at least one line: a viewport of
        // 300 px at scale 1 moves by 276.
        const int page = std::max(dialog.scroll_area()->viewport()->height() - line, line);

        bar->triggerAction(QAbstractSlider::SliderSingleStepAdd);
        EXPECT_EQ(bar->value(), line);
        bar->triggerAction(QAbstractSlider::SliderSingleStepSub);
        EXPECT_EQ(bar->value(), 0);
        bar->triggerAction(QAbstractSlider::SliderPageStepAdd);
        EXPECT_EQ(bar->value(), std::min(page, bar->maximum()));
        bar->setValue(0);

        QWidget* viewport = dialog.scroll_area()->viewport();
        const QPointF at(10, 10);
        // An angle delta of 120 is one wheel notch, and a negative one scrolls down. Three lines
        // make 72 px at scale 1 and 144 at scale 2.
        QWheelEvent down(at, viewport->mapToGlobal(at), QPoint(), QPoint(0, -120), Qt::NoButton,
                         Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(viewport, &down);
        EXPECT_EQ(bar->value(), 3 * line);
        // Less than a notch moves nothing.
        QWheelEvent nudge(at, viewport->mapToGlobal(at), QPoint(), QPoint(0, 60), Qt::NoButton,
                          Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(viewport, &nudge);
        EXPECT_EQ(bar->value(), 3 * line);
        // The wheel over the strip of Save and Cancel below scrolls the part above it as well
        // (what reaches a button goes on to the strip: buttons take no wheel).
        QWidget* strip = dialog.control(CBrushEditDlg::id_save)->parentWidget();
        QWheelEvent over_strip(at, strip->mapToGlobal(at), QPoint(), QPoint(0, -120), Qt::NoButton,
                               Qt::NoModifier, Qt::NoScrollPhase, false);
        // Sent to the strip itself. The bar moves another three lines, from 72 to 144 px at scale
        // 1.
        QApplication::sendEvent(strip, &over_strip);
        EXPECT_EQ(bar->value(), 6 * line);
    }
}

}  // namespace
