// The text tool's size steps between the canvas view and the tool palette:
// the jog wheel shows the view's accumulated steps and is enabled while a
// note is selected, and the palette's jog steps reach the selected note.

#include "app/shell/jog_wheel.h"
#include "app/shell/main_frame.h"
#include "app/shell/right_panel_dlg.h"
#include "app/shell/side_panes.h"
#include "app/view/drawmere_doc.h"
#include "app/view/drawmere_view.h"
#include "text/layout.h"
#include "text/text_engine.h"

#include <QApplication>

#include <gtest/gtest.h>

namespace {

TEST(TextSizePalette, TheJogWheelFollowsTheSelectedNote) {
    CDrawmereDoc doc;
    CMainFrame frame(&doc, {});
    ASSERT_TRUE(frame.create());
    auto* view = new CDrawmereView();
    view->set_document(&doc);
    frame.set_view(view);
    doc.set_frame(&frame);
    doc.tool_settings.tool = ToolKind::text;
    doc.tool_settings.text_size = 20;
    ASSERT_TRUE(doc.text_engine);

    tarnwick::text::NoteEntry entry;
    entry.layout =
        tarnwick::text::layout_text(*doc.text_engine, U"Size me", 300, {"DejaVu Sans", 0, 0});
    entry.size = 24;
    const uint64_t id = doc.document->add_text(tarnwick::text::make_text_note(entry));
    ASSERT_NE(id, 0u);
    view->OnInitialUpdate();
    ASSERT_TRUE(view->text_controller);

    CRightPanelDlg* palette = frame.right_pane()->tool_palette();
    ASSERT_NE(palette, nullptr);
    CJogWheel* jog = palette->jog_wheel();
    ASSERT_NE(jog, nullptr);

    view->text_controller->select_note(id);
    EXPECT_TRUE(jog->is_enabled());
    view->step_text_size(12, true);
    EXPECT_EQ(jog->reported_steps(), 12);
    EXPECT_DOUBLE_EQ(doc.document->find_text(id)->size, 48);
    EXPECT_DOUBLE_EQ(doc.tool_settings.text_size, 40);

    view->text_controller->select_note(0);
    EXPECT_FALSE(jog->is_enabled());
    EXPECT_EQ(jog->reported_steps(), 0);
    doc.set_frame(nullptr);
}

}  // namespace
