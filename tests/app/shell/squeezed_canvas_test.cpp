// The canvas view in a main window too narrow for its panes: Qt's layout
// parks the view outside the window, and the view, its frame and the
// view-size pane follow it down to nothing and back, at every scale.

#include "app/shell/main_frame.h"
#include "app/shell/parked_central.h"
#include "app/view/command_ids.h"
#include "app/view/drawmere_doc.h"
#include "app/view/drawmere_view.h"
#include "app/view/status_texts.h"
#include "tests/app/shell/dpi_scale.h"

#include <QApplication>
#include <QLabel>

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

std::string pane_text(CMainFrame& frame, int indicator) {
    QLabel* pane = frame.status_pane(indicator);
    return pane ? pane->text().toStdString() : std::string("<no pane>");
}

TEST(SqueezedCanvas, TheViewSizeFollowsTheCanvasDownToNothingAndBack) {
    for (const char* scale : {"1", "2"}) {
        SCOPED_TRACE(scale);
        DpiScale dpi(scale);
        const int s = std::atoi(scale);
        CDrawmereDoc doc;
        CMainFrame frame(&doc, {});
        ASSERT_TRUE(frame.create());
        auto* view = new CDrawmereView();
        view->set_document(&doc);
        frame.set_view(view);
        doc.set_frame(&frame);
        view->OnInitialUpdate();
        frame.show();
        QApplication::processEvents();

        const int heights[] = {600 * s, 600 * s, 600 * s};
        const int widths[] = {800 * s, 240 * s, 800 * s};
        const bool squeezed[] = {false, true, false};
        for (int step = 0; step < 3; ++step) {
            SCOPED_TRACE(widths[step]);
            frame.resize(widths[step], heights[step]);
            QApplication::processEvents();
            // The Tools pane takes all of a narrow window: the view has nothing left.
            EXPECT_EQ(view->width() == 0, squeezed[step]) << view->width();
            EXPECT_FALSE(parked_outside_parent(*view));
            EXPECT_EQ(view->client_width, std::max(view->width(), 1));
            EXPECT_EQ(view->client_height, std::max(view->height(), 1));
            EXPECT_EQ(
                pane_text(frame, ID_INDICATOR_EXTENT),
                format_view_size_text(doc.view.zoom, view->client_width, view->client_height));
            // Nothing to render at no size; the frame comes back with the room.
            std::vector<uint8_t> pixels;
            int32_t width = 0;
            int32_t height = 0;
            EXPECT_EQ(view->render_to_buffer(&pixels, &width, &height), !squeezed[step]);
            if (!squeezed[step]) {
                EXPECT_EQ(width, view->width());
                EXPECT_EQ(height, view->height());
            }
        }
        doc.set_frame(nullptr);
    }
}

}  // namespace
