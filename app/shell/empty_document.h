#pragma once

// The document and view the shell runs with on its own: an empty drawing that
// is never modified, on a plain paper-coloured view. Reading and writing
// drawing files belongs to the drawing document; this one refuses both and
// says so, as the drawing document does for a file it cannot handle.

#include "app/view/document_base.h"
#include "app/view/view_base.h"

class CEmptyDocument : public CDocumentBase {
public:
    bool OnOpenDocument(const std::string& path) override;
    bool OnSaveDocument(const std::string& path) override;
};

class CEmptyView : public CViewBase {
public:
    explicit CEmptyView(QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;
};
