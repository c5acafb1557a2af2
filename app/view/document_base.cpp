#include "app/view/document_base.h"

#include "app/view/dialogs.h"
#include "app/view/view_base.h"

#include <QFileInfo>

#include <algorithm>

CDocumentBase::~CDocumentBase() {
    // Views normally go first; any still attached forget this document.
    for (CViewBase* view : view_list) view->document_pointer = nullptr;
}

bool CDocumentBase::IsModified() {
    return modified_flag;
}

void CDocumentBase::SetModifiedFlag(bool modified) {
    modified_flag = modified;
}

void CDocumentBase::DeleteContents() {}

bool CDocumentBase::OnNewDocument() {
    DeleteContents();
    clear_path_name();
    SetModifiedFlag(false);
    return true;
}

void CDocumentBase::SetPathName(const std::string& new_path) {
    path = new_path;
    document_title = QFileInfo(path_to_qstring(new_path)).fileName();
    if (document_title.isEmpty()) document_title = path_to_qstring(new_path);
}

void CDocumentBase::clear_path_name() {
    path.clear();
    document_title = QStringLiteral("Untitled");
}

void CDocumentBase::UpdateAllViews(CViewBase* sender) {
    // A copy: an update may not change the list, but nothing here relies on it.
    const std::vector<CViewBase*> views = view_list;
    for (CViewBase* view : views) {
        if (view != sender) view->OnUpdate();
    }
}
