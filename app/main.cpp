// The program's entry point: the editor with its document and view classes.

#include "app/shell/drawmere_app.h"
#include "app/shell/empty_document.h"

int main(int argc, char** argv) {
    ApplicationParts parts;
    parts.make_document = [] { return std::make_unique<CEmptyDocument>(); };
    parts.make_view = [](CDocumentBase&) -> CViewBase* { return new CEmptyView(); };
    return run_drawmere(argc, argv, std::move(parts));
}
