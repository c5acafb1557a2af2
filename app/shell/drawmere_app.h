#pragma once

// The application object: brings the editor up (profile, document, frame,
// view, command line, main window, welcome box, automation server) on the
// user-interface thread and takes it down again in a fixed order.
//
// run_drawmere() is the whole life of the process: QApplication, InitInstance,
// the event loop, the frame's destruction, ExitInstance.

#include "app/shell/command_line.h"
#include "app/view/command_target.h"
#include "app/view/private_messages.h"
#include "automation/agent_core.h"
#include "automation/agent_host.h"
#include "automation/agent_server.h"
#include "automation/modal_probe.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

class BalloonTooltips;
class CDocumentBase;
class CDrawmereApp;
class CMainFrame;
class CViewBase;
class DocumentCycle;
class KeyFilter;
class ModalLoopWatch;
class QSettings;
class QWidget;

// The classes of the single-document template.
struct ApplicationParts {
    std::function<std::unique_ptr<CDocumentBase>()> make_document;
    // The view of the document; the frame takes ownership.
    std::function<CViewBase*(CDocumentBase& document)> make_view;
    // Shows the About box modally over the main window; without it the About
    // command has no handler and stays disabled.
    std::function<void(QWidget* owner)> show_about;
    // The automation host over this application (it lives in a module above
    // the shell); without it the automation server cannot start.
    std::function<std::unique_ptr<agentdrive::IAgentHost>(CDrawmereApp& app)> make_agent_host;
    // The modal-dialog probe the automation core and server use (made on the
    // user-interface thread); without it no dialog is ever seen.
    std::function<std::unique_ptr<agentdrive::IModalProbe>()> make_modal_probe;
};

// The welcome box, shown modally on every start.
inline constexpr const char* welcome_caption = "Lumenfold - proof of concept";
inline constexpr const char* welcome_text =
    "Lumenfold is a proof of concept, not a finished application.\n\nIt exists to show the "
    "drawing engine: an infinite canvas you can zoom without limit, and brushes that stay sharp "
    "at any magnification.\n\nThere is no export, and nothing you draw here can be taken anywhere "
    "useful yet. Expect rough edges and missing features. Explore, scribble, and zoom.";

// The highest TCP port.
inline constexpr int highest_port = 65535;

class CDrawmereApp : public CommandTarget {
public:
    explicit CDrawmereApp(ApplicationParts parts);
    ~CDrawmereApp() override;

    CDrawmereApp(const CDrawmereApp&) = delete;
    CDrawmereApp& operator=(const CDrawmereApp&) = delete;

    // The one application object while it exists, else null.
    static CDrawmereApp* instance();

    // Start-up; `arguments` are the parameters QApplication left (no program
    // name). False ends the program before the event loop.
    bool InitInstance(const std::vector<std::string>& arguments);
    // Shutdown step after the event loop: the frame, its view, the document
    // and the balloon tooltips go.
    void destroy_main_frame();
    // The rest of the shutdown; returns the process's exit status.
    int ExitInstance();

    CMainFrame* main_frame() const { return frame; }
    CDocumentBase* document() const { return application_document.get(); }
    DocumentCycle* cycle() const { return document_cycle.get(); }
    QSettings& profile();
    // Where other threads post private messages for the frame; lives until
    // the application object goes, after every such thread was joined.
    MessageRelay& relay() { return message_relay; }

    // Starts the automation server on the port; false (with an error line)
    // when it cannot listen.
    bool start_agent_server(int port, const std::string& out_folder);
    bool has_agent_server() const { return agent_server != nullptr; }
    // The port the automation server listens on, or 0 without one.
    int agent_server_port() const;
    agentdrive::AgentCore* core() const { return agent_core.get(); }

    bool has_command(int id) const override;
    void on_command(int id) override;

    // The main frame gives its docking panes the high-colour icons when this
    // is not 0, else the plain ones; read when the frame is made.
    int hi_color_icons = 1;

private:
    bool process_shell_command(const CDrawmereCommandLineInfo& command_line);
    bool create_frame();
    bool close_main_frame_allowed();

    ApplicationParts parts;
    std::unique_ptr<QSettings> settings;
    std::unique_ptr<CDocumentBase> application_document;
    std::unique_ptr<DocumentCycle> document_cycle;
    CMainFrame* frame = nullptr;
    std::unique_ptr<KeyFilter> key_filter;
    // The frame's tooltips, shown as balloons from start-up on.
    std::unique_ptr<BalloonTooltips> balloon_tooltips;
    MessageRelay message_relay;
    // Holds the relay's messages back while a dialog's loop ends.
    std::unique_ptr<ModalLoopWatch> modal_loop_watch;
    // Made in this order at start and destroyed in the reverse order at
    // exit, after the server thread was joined.
    std::unique_ptr<agentdrive::IModalProbe> modal_probe;
    std::unique_ptr<agentdrive::IAgentHost> agent_host;
    std::unique_ptr<agentdrive::AgentCore> agent_core;
    std::unique_ptr<agentdrive::AgentServer> agent_server;
};

// The process: sets up Qt as the editor needs it, runs the application and
// returns the exit status (0, or 1 when start-up failed).
int run_drawmere(int& argc, char** argv, ApplicationParts parts);
