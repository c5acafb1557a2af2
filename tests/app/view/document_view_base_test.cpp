/*
 * Checks how documents and views are linked, and how window DPI is found and applied. A view joins
 * its document's list through set_document and leaves it when it is destroyed or given null; a
 * document that goes first clears the pointer its view holds. Small subclasses count the calls
 * that reach their overrides. The last test needs a running Qt application with a screen, and it
 * changes the process environment, which it puts back at its end.
 */
#include "app/view/document_base.h"
#include "app/view/dpi_provider.h"
#include "app/view/view_base.h"
#include "foundation/window_dpi.h"

#include <QGuiApplication>
#include <QScreen>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <memory>

namespace {

class TestDocument : public CDocumentBase {
public:
    bool OnOpenDocument(const std::string&) override { return true; }
    bool OnSaveDocument(const std::string&) override { return true; }
    // Counted because OnNewDocument must empty the document through this override.
    void DeleteContents() override { ++deleted; }
    int deleted = 0;
};

class CountingView : public CViewBase {
public:
    void OnUpdate() override { ++updates; }
    int updates = 0;
};

TEST(DocumentBase, ViewsFollowTheirDocumentAndUpdatesSkipTheSender) {
    TestDocument document;
    auto first = std::make_unique<CountingView>();
    auto second = std::make_unique<CountingView>();
    first->set_document(&document);
    second->set_document(&document);
    ASSERT_EQ(document.views().size(), 2u);

    document.UpdateAllViews(first.get());
    EXPECT_EQ(first->updates, 0);
    EXPECT_EQ(second->updates, 1);
    first->OnInitialUpdate();  // the base initial update is an update
    EXPECT_EQ(first->updates, 1);

    // Destroying a view has to take it off the document's list, or a later UpdateAllViews would
    // call into freed memory.
    second.reset();
    ASSERT_EQ(document.views().size(), 1u);
    EXPECT_EQ(document.views()[0], first.get());
    first->set_document(nullptr);
    EXPECT_TRUE(document.views().empty());
    EXPECT_EQ(first->document(), nullptr);
}

TEST(DocumentBase, ADocumentGoneBeforeItsViewLeavesTheViewWithout) {
    auto document = std::make_unique<TestDocument>();
    CountingView view;
    view.set_document(document.get());
    document.reset();
    EXPECT_EQ(view.document(), nullptr);
    EXPECT_EQ(view.frame_services(), nullptr);
}

TEST(DocumentBase, PathAndTitle) {
    TestDocument document;
    EXPECT_EQ(document.title(), "Untitled");
    EXPECT_TRUE(document.path_name().empty());
    document.SetPathName("/tmp/some folder/drawing.dmr");
    EXPECT_EQ(document.path_name(), "/tmp/some folder/drawing.dmr");
    EXPECT_EQ(document.title(), "drawing.dmr");
    document.SetPathName("/tmp/\xc3\xa9t\xc3\xa9.dmr");
    EXPECT_EQ(document.title(), QString::fromUtf8("\xc3\xa9t\xc3\xa9.dmr"));

    document.SetModifiedFlag(true);
    EXPECT_TRUE(document.IsModified());
    ASSERT_TRUE(document.OnNewDocument());
    EXPECT_EQ(document.deleted, 1);
    EXPECT_FALSE(document.IsModified());
    EXPECT_TRUE(document.path_name().empty());
    EXPECT_EQ(document.title(), "Untitled");
}

TEST(DpiProvider, ScaledSizes) {
    struct Case {
        int px;
        int dpi;
        int expected;
    };
    // Sizes scale by dpi / 96, are rounded and are held to at least 1: 260 at 120 gives 325, 3 at
    // 48 is 1.5 and gives 2, while 1 at 24 is 0.25 and still gives 1.
    const Case cases[] = {{40, 96, 40}, {40, 144, 60}, {260, 120, 325},  {1, 24, 1},
                          {0, 192, 1},  {3, 48, 2},    {1200, 144, 1800}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.px << " px at " << c.dpi << " dpi");
        EXPECT_EQ(scale_px(c.px, c.dpi), c.expected);
    }
}

TEST(DpiProvider, AnswersTheScreensLogicalDpiUnlessOverridden) {
    install_window_dpi_provider();
    const char* saved = std::getenv("DRAWMERE_DPI_SCALE");
    // Copied because the setenv below may invalidate the pointer from getenv; the pointer itself
    // is later only tested for null.
    const std::string saved_value = saved ? saved : "";

    unsetenv("DRAWMERE_DPI_SCALE");
    reset_dpi_override_cache();
    const int screen_dpi =
        static_cast<int>(std::lround(QGuiApplication::primaryScreen()->logicalDotsPerInch()));
    EXPECT_EQ(get_window_dpi(nullptr), screen_dpi);
    QWidget widget;
    EXPECT_EQ(get_window_dpi(window_handle(&widget)), screen_dpi);

    setenv("DRAWMERE_DPI_SCALE", "1.5", 1);
    // The override is cached, so a change of the variable needs a reset before it is seen; 1.5 x
    // 96 gives 144.
    reset_dpi_override_cache();
    EXPECT_EQ(get_window_dpi(window_handle(&widget)), 144);

    if (saved)
        setenv("DRAWMERE_DPI_SCALE", saved_value.c_str(), 1);
    else
        unsetenv("DRAWMERE_DPI_SCALE");
    reset_dpi_override_cache();
}

}  // namespace
