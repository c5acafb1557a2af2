#include "app/shell/drawmere_app.h"

#include "app/shell/balloon_tooltip.h"
#include "app/shell/build_stamp.h"
#include "app/shell/document_cycle.h"
#include "app/shell/interface_scale.h"
#include "app/shell/key_filter.h"
#include "app/shell/log_capture.h"
#include "app/shell/main_frame.h"
#include "app/shell/window_icons.h"
#include "app/view/command_ids.h"
#include "app/view/dialogs.h"
#include "app/view/document_base.h"
#include "app/view/dpi_provider.h"
#include "app/view/modal_loop_watch.h"
#include "app/view/view_base.h"
#include "foundation/benchmark_timer.h"
#include "foundation/logging.h"

#include <QApplication>
#include <QSettings>

#include <filesystem>
#include <utility>

namespace {

CDrawmereApp* the_application = nullptr;

}  // namespace

CDrawmereApp::CDrawmereApp(ApplicationParts parts) : parts(std::move(parts)) {
    the_application = this;
}

CDrawmereApp::~CDrawmereApp() {
    destroy_main_frame();
    // When ExitInstance did not run: the server thread is joined before the
    // core and the host it uses go.
    agent_server.reset();
    agent_core.reset();
    agent_host.reset();
    modal_probe.reset();
    if (the_application == this) the_application = nullptr;
}

CDrawmereApp* CDrawmereApp::instance() {
    return the_application;
}

QSettings& CDrawmereApp::profile() {
    if (!settings) {
        settings = std::make_unique<QSettings>(QStringLiteral("Tarnwick"),
                                               QStringLiteral("DrawmereTemplate"));
        settings->beginGroup(QStringLiteral("Drawmere"));
    }
    return *settings;
}

bool CDrawmereApp::InitInstance(const std::vector<std::string>& arguments) {
    benchmark_start("Startup.InitToViewLoaded");
    install_window_dpi_provider();
    // Menus, status bar and dialogs at the program's scale from the first on.
    apply_interface_scale(nullptr);
    DialogScaling scaling;
    scaling.least_size = &least_dialog_size;
    set_dialog_scaling(scaling);
    // Every window without an icon of its own (the frame, dialogs and boxes)
    // shows the program's.
    QApplication::setWindowIcon(program_icon());
    profile();
    // Every tooltip of the frame is a balloon whose text wraps at 200 pixels
    // (at 96 DPI), its title never bold.
    balloon_tooltips = std::make_unique<BalloonTooltips>();

    // The single-document template: one document, one frame, one view.
    if (!parts.make_document || !parts.make_view) return false;
    application_document = parts.make_document();
    if (!application_document) return false;
    document_cycle = std::make_unique<DocumentCycle>(*application_document, profile());

    CDrawmereCommandLineInfo command_line;
    parse_command_line(command_line, arguments);

    if (!create_frame()) return false;
    if (!process_shell_command(command_line)) return false;

    frame->set_main_window(true);
    set_dialog_main_window(frame);
    frame->restore_layout(profile());
    frame->show();
    follow_interface_scale(frame);
    frame->refresh_title();

    dialogs().message_box(frame, QString::fromUtf8(welcome_caption),
                          QString::fromUtf8(welcome_text), MessageIcon::information,
                          MessageButtons::ok);
    log_info("Startup initialized (build " + build_stamp() + ")");

    if (command_line.listen_port > 0 &&
        !start_agent_server(command_line.listen_port, command_line.out_folder)) {
        log_error("agentdrive: could not listen on port " +
                  std::to_string(command_line.listen_port));
    }
    return true;
}

bool CDrawmereApp::create_frame() {
    frame = new CMainFrame(application_document.get(), {document_cycle.get(), this});
    if (!frame->create()) {
        delete frame;
        frame = nullptr;
        return false;
    }
    application_document->set_frame(frame);
    CViewBase* view = parts.make_view(*application_document);
    if (!view) return false;
    view->set_document(application_document.get());
    frame->set_view(view);
    document_cycle->set_owner(frame);
    document_cycle->set_title_listener([this] {
        if (frame) frame->refresh_title();
    });
    frame->set_close_guard([this] { return close_main_frame_allowed(); });
    frame->set_ui_task_gate([this] { return agent_server != nullptr; });
    message_relay.set_handler(frame);
    modal_loop_watch = std::make_unique<ModalLoopWatch>();
    message_relay.set_loop_watch(modal_loop_watch.get());
    key_filter = std::make_unique<KeyFilter>(*frame);
    qApp->installEventFilter(key_filter.get());
    return true;
}

bool CDrawmereApp::process_shell_command(const CDrawmereCommandLineInfo& command_line) {
    if (command_line.shell_command == CDrawmereCommandLineInfo::ShellCommand::file_open)
        return document_cycle->open_document(command_line.file_name);
    return document_cycle->initial_new_document();
}

bool CDrawmereApp::close_main_frame_allowed() {
    if (!document_cycle->save_modified()) return false;
    frame->save_layout(profile());
    profile().sync();
    return true;
}

void CDrawmereApp::destroy_main_frame() {
    if (key_filter) {
        qApp->removeEventFilter(key_filter.get());
        key_filter.reset();
    }
    balloon_tooltips.reset();
    message_relay.set_handler(nullptr);
    message_relay.set_loop_watch(nullptr);
    modal_loop_watch.reset();
    set_dialog_main_window(nullptr);
    if (frame) {
        if (application_document) application_document->set_frame(nullptr);
        delete frame;  // the view with it
        frame = nullptr;
    }
    document_cycle.reset();
    application_document.reset();
}

int CDrawmereApp::ExitInstance() {
    if (agent_server) agent_server->stop();
    agent_server.reset();
    agent_core.reset();
    agent_host.reset();
    modal_probe.reset();
    log_info("Application exiting");
    FileLogger::instance().shutdown();
    if (settings) settings->sync();
    return 0;
}

bool CDrawmereApp::start_agent_server(int port, const std::string& out_folder) {
    // The port is read saturated into an int; the socket takes 16 bits.
    if (port < 0 || port > highest_port) {
        log_error("agentdrive: port " + std::to_string(port) + " is out of range");
        return false;
    }
    if (!parts.make_agent_host) {
        log_error("agentdrive: automation is not built into this program");
        return false;
    }
    // Anything left of an earlier start goes in the order that keeps each
    // object's users alive: server, core, host.
    agent_server.reset();
    agent_core.reset();
    agent_host = parts.make_agent_host(*this);
    if (!agent_host) return false;
    if (!modal_probe && parts.make_modal_probe) modal_probe = parts.make_modal_probe();
    agent_core = std::make_unique<agentdrive::AgentCore>(*agent_host, modal_probe.get());
    if (!out_folder.empty()) {
        agent_core->out_dir = std::filesystem::path(out_folder);
        if (!agent_core->golden_dir_set) agent_core->golden_dir = agent_core->out_dir;
    }
    agent_server = std::make_unique<agentdrive::AgentServer>();
    // Tasks go to the relay, which outlives the server thread; a task that
    // finds no frame there is freed unrun.
    MessageRelay* relay = &message_relay;
    auto poster = [relay](agentdrive::RequestExecutor::Task task) {
        post_ui_task(relay, std::move(task));
    };
    std::string error;
    if (!agent_server->start(poster, *agent_core, static_cast<uint16_t>(port), &error)) {
        log_error("agentdrive: " + error);
        agent_server.reset();
        return false;
    }
    log_info("agentdrive: listening on 127.0.0.1:" + std::to_string(agent_server_port()));
    return true;
}

int CDrawmereApp::agent_server_port() const {
    return agent_server ? agent_server->line_server.bound_port() : 0;
}

bool CDrawmereApp::has_command(int id) const {
    return id == ID_APP_EXIT || (id == ID_APP_ABOUT && parts.show_about);
}

void CDrawmereApp::on_command(int id) {
    if (id == ID_APP_EXIT && frame) frame->close();
    if (id == ID_APP_ABOUT && parts.show_about) parts.show_about(frame);
}

int run_drawmere(int& argc, char** argv, ApplicationParts parts) {
    // The program scales its own sizes by DPI / 96; Qt must not scale again.
    take_qt_scale_variables();
    // Non-native dialogs, so that the automation can see their controls.
    QApplication::setAttribute(Qt::AA_DontUseNativeDialogs);
    QApplication application(argc, argv);
    QApplication::setStyle(new InterfaceScaleStyle);

    // What QApplication left after taking its own options.
    std::vector<std::string> arguments;
    for (int index = 1; index < argc; ++index) arguments.emplace_back(argv[index]);

    CDrawmereApp app(std::move(parts));
    if (!app.InitInstance(arguments)) {
        app.destroy_main_frame();
        app.ExitInstance();
        restore_log_streams();
        return 1;
    }
    QApplication::exec();
    app.destroy_main_frame();
    const int status = app.ExitInstance();
    // The automation server's thread is joined: nothing else writes to the
    // captured streams any more.
    restore_log_streams();
    return status;
}
