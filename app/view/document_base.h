#pragma once

// The document side of the single-document cycle. One document object lives
// as long as the main window; New and Open reuse it. The cycle (in the shell)
// calls the overridable steps below in the framework's order and keeps the
// path, the title and the recent-file list; a document class fills in what
// new, open and save mean for its content.

#include "app/view/command_target.h"

#include <QString>

#include <string>
#include <vector>

class CViewBase;
class FrameServices;

class CDocumentBase : public CommandTarget {
public:
    CDocumentBase() = default;
    ~CDocumentBase() override;

    CDocumentBase(const CDocumentBase&) = delete;
    CDocumentBase& operator=(const CDocumentBase&) = delete;

    // Whether closing or replacing the content should offer to save it.
    virtual bool IsModified();
    virtual void SetModifiedFlag(bool modified);
    // Empties the content (before New, and first thing in Open).
    virtual void DeleteContents();
    // Base step: DeleteContents, no path, not modified. Overrides call it first.
    virtual bool OnNewDocument();
    // Reads the file at the UTF-8 path; on failure the document has told the
    // user (log line and box) and returns false.
    virtual bool OnOpenDocument(const std::string& path) = 0;
    // Writes the content to the path; on failure it has told the user, and the
    // file that was there before is still there.
    virtual bool OnSaveDocument(const std::string& path) = 0;

    // The file the document was opened from or last saved to; empty when none.
    const std::string& path_name() const { return path; }
    // The path and the title (the file's name); the cycle adds it to the recent list.
    void SetPathName(const std::string& new_path);
    // No path; the title becomes "Untitled".
    void clear_path_name();
    const QString& title() const { return document_title; }

    const std::vector<CViewBase*>& views() const { return view_list; }
    // Calls OnUpdate of every view but `sender`.
    void UpdateAllViews(CViewBase* sender = nullptr);

    FrameServices* frame() const { return frame_services; }
    void set_frame(FrameServices* frame) { frame_services = frame; }

    bool has_command(int id) const override {
        (void)id;
        return false;
    }
    void on_command(int id) override { (void)id; }

protected:
    // The framework's own modified member: what IsModified reports unless a
    // document derives its state from its content.
    bool modified_flag = false;

private:
    friend class CViewBase;  // keeps the view list in step with the views' lives

    std::string path;
    QString document_title = QStringLiteral("Untitled");
    std::vector<CViewBase*> view_list;
    FrameServices* frame_services = nullptr;
};
