// The program's entry point: the editor with its document and view classes
// and the automation host.

#include "app/shell/drawmere_app.h"
#include "app/shell/panel_dialogs.h"
#include "app/view/drawmere_doc.h"
#include "app/view/drawmere_view.h"
#include "automation_host/agent_host.h"
#include "automation_host/modal_dialog_probe.h"

// Hands run_drawmere the factories for the document, view, agent host and modal probe, and its
// result becomes the exit code. The view factory returns a raw pointer where the others return
// unique_ptr, so nothing here deletes a view. parts is moved from and must not be used after the
// call.
int main(int argc, char** argv) {
    ApplicationParts parts;
    parts.make_document = [] { return std::make_unique<CDrawmereDoc>(); };
    parts.make_view = [](CDocumentBase&) -> CViewBase* { return new CDrawmereView(); };
    parts.show_about = show_about_box;
    parts.make_agent_host = [](CDrawmereApp& app) -> std::unique_ptr<agentdrive::IAgentHost> {
        return std::make_unique<AgentHost>(app);
    };
    parts.make_modal_probe = []() -> std::unique_ptr<agentdrive::IModalProbe> {
        return std::make_unique<QtModalProbe>();
    };
    return run_drawmere(argc, argv, std::move(parts));
}
