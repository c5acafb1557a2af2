/*
 * Keeps a view and its document linked both ways: set_document changes the view's pointer and the
 * document's view_list together. The other methods are defaults for derived views to override.
 */
#include "app/view/view_base.h"

#include "app/view/document_base.h"

#include <algorithm>

CViewBase::CViewBase(QWidget* parent) : QWidget(parent) {}

CViewBase::~CViewBase() {
    // Leaves the document's list, which would otherwise keep a pointer to a destroyed view.
    set_document(nullptr);
}

void CViewBase::set_document(CDocumentBase* document) {
    // Setting the same document again keeps the view's place in the list.
    if (document_pointer == document) return;
    if (document_pointer) {
        auto& list = document_pointer->view_list;
        list.erase(std::remove(list.begin(), list.end(), this), list.end());
    }
    document_pointer = document;
    if (document_pointer) document_pointer->view_list.push_back(this);
}

FrameServices* CViewBase::frame_services() const {
    return document_pointer ? document_pointer->frame() : nullptr;
}

void CViewBase::OnInitialUpdate() {
    OnUpdate();
}

void CViewBase::OnUpdate() {
    update();
}

bool CViewBase::handle_key_message(QKeyEvent& event, int virtual_key) {
    (void)event;
    (void)virtual_key;
    return false;
}

void CViewBase::tool_changed(bool final) {
    (void) final;
}
