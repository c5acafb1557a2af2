#include "automation_host/agent_host.h"

#include "app/shell/drawmere_app.h"
#include "app/shell/main_frame.h"
#include "app/view/document_base.h"
#include "foundation/logging.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDialog>
#include <QTimer>

namespace {

// A modal dialog up when the exit comes would keep the program alive behind
// the closed main window: each one is ended as its Cancel would end it (its
// exec returns once the current event is handled), the topmost first.
void close_modal_widgets() {
    // A dialog that refuses to close cannot hold this loop.
    for (int attempt = 0; attempt < 16; ++attempt) {
        QWidget* modal = QApplication::activeModalWidget();
        if (!modal) return;
        if (auto* dialog = qobject_cast<QDialog*>(modal)) {
            dialog->done(QDialog::Rejected);
        } else {
            modal->hide();
        }
    }
}

}  // namespace

void AgentHost::register_commands(agentdrive::AgentCore& core) {
    this->core = &core;
}

agentdrive::JsonValue AgentHost::dump() {
    return agentdrive::JsonValue::object();
}

std::string AgentHost::host_name() {
    return "drawmere";
}

bool AgentHost::has_capability(std::string_view name) {
    // No host command exists yet, so none of the capabilities they need is offered.
    (void)name;
    return false;
}

std::string AgentHost::protocol_version() {
    return "1";
}

agentdrive::JsonValue AgentHost::status() {
    agentdrive::JsonValue result = agentdrive::JsonValue::object();
    result.set("busy", false);
    result.set("pointer_active", false);
    return result;
}

void AgentHost::pump(int32_t waited_ms) {
    (void)waited_ms;
    QCoreApplication::processEvents();
}

bool AgentHost::terminate(uint32_t exit_code) {
    CMainFrame* frame = app.main_frame();
    if (!frame) return false;
    // Nothing asks to save: the drawing counts as saved.
    if (CDocumentBase* document = app.document()) document->SetModifiedFlag(false);
    log_info("agentdrive: exit requested, code " + std::to_string(exit_code));
    // Closed from the event loop, after the reply to this request exists; the
    // process then ends with status 0 (the code is only logged).
    QTimer::singleShot(0, frame, [frame] {
        close_modal_widgets();
        frame->close();
    });
    return true;
}

bool AgentHost::write_png(const std::string& path, const uint8_t* rgba, int32_t width,
                          int32_t height) {
    (void)path;
    (void)rgba;
    (void)width;
    (void)height;
    return false;
}
