#pragma once

// The view side of the single-document cycle: a widget attached to one
// document, told when a new or opened document is ready (OnInitialUpdate) and
// when the document's content changed (OnUpdate). The shell's key filter hands
// it keys with their virtual-key codes, and the frame tells it of tool changes.

#include "app/view/command_target.h"

#include <QWidget>

class CDocumentBase;
class FrameServices;
class QKeyEvent;

class CViewBase : public QWidget, public CommandTarget {
public:
    explicit CViewBase(QWidget* parent = nullptr);
    ~CViewBase() override;

    CDocumentBase* document() const { return document_pointer; }
    // Attaches to `document` (null detaches), leaving any earlier one.
    void set_document(CDocumentBase* document);
    // The frame of the document, or null.
    FrameServices* frame_services() const;

    // After each successful New and Open; the base calls OnUpdate.
    virtual void OnInitialUpdate();
    // The document changed; the base repaints.
    virtual void OnUpdate();

    // A key press or release (auto-repeat releases never arrive) with its
    // virtual-key code; true when the view took it.
    virtual bool handle_key_message(QKeyEvent& event, int virtual_key);
    // Tool settings changed; `final` is false while a palette slider is dragged.
    virtual void tool_changed(bool final);

    bool has_command(int id) const override {
        (void)id;
        return false;
    }
    void on_command(int id) override { (void)id; }

private:
    friend class CDocumentBase;
    CDocumentBase* document_pointer = nullptr;
};
