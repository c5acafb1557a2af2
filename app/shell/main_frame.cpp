/*
 * Builds the application's main window and ties its parts together: menus, two status rows, the
 * toolbar, the docking panes and the central view. Commands go through one router, whose targets
 * are the view, the document, the frame and the later targets; the frame itself answers for
 * showing and hiding its bars and panes. create() has to run before the window is used, because it
 * fills the maps in which status panes and docks are later found by id. Tool changes and tasks for
 * the user-interface thread arrive as posted private messages, and changes of screen lead to a new
 * scale for the sizes, which are written for 96 DPI.
 */
#include "app/shell/main_frame.h"

#include "app/shell/fly_by_prompts.h"
#include "app/shell/frame_look_style.h"
#include "app/shell/jog_wheel.h"
#include "app/shell/output_pane.h"
#include "app/shell/pane_docking.h"
#include "app/shell/pane_room.h"
#include "app/shell/parked_central.h"
#include "app/shell/right_panel_dlg.h"
#include "app/shell/side_panes.h"
#include "app/shell/status_pane_layout.h"
#include "app/shell/toolbar_strip.h"
#include "app/shell/window_icons.h"
#include "app/view/command_ids.h"
#include "app/view/document_base.h"
#include "app/view/dpi_provider.h"
#include "app/view/drawmere_doc.h"
#include "app/view/view_base.h"
#include "app/view/window_placement.h"
#include "foundation/logging.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QDockWidget>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QSizeGrip>
#include <QStatusBar>
#include <QVBoxLayout>

#include <exception>
#include <span>
#include <string>
#include <utility>

namespace {

// The application strip's bar height at 96 DPI.
constexpr int toolbar_bar_height_96 = 40;

// One label of a status row. The width is the least width at 96 DPI, which apply_scaled_sizes
// scales; the text stands until set_status_pane replaces it, and a null tooltip means none. Ids
// must differ across both rows, since status_panes holds the labels of both.
struct StatusPaneSpec {
    int indicator_id;
    int width;
    bool stretches;
    const char* text;
    const char* tooltip;
};

// Main bar, left to right.
constexpr StatusPaneSpec main_bar_panes[] = {
    {ID_INDICATOR_MESSAGE, 180, true, "", nullptr},
    {ID_INDICATOR_TOOL, 220, false, "Pen  6 px  100%", nullptr},
    {ID_INDICATOR_ZOOM, 110, false, "Zoom 100.0%", nullptr},
};

// Information bar, left to right.
constexpr StatusPaneSpec information_bar_panes[] = {
    {ID_INDICATOR_SCALE, 260, true,
     "1 screen pixel = 1 trillion pixels  264583 km  the distance to the Moon",
     "How many document pixels one screen pixel covers, and what that would measure printed at "
     "96 dpi. A document pixel is the finest the canvas holds: one screen pixel at full "
     "magnification."},
    {ID_INDICATOR_EXTENT, 450, false,
     "view 1.12 x 0.65 quadrillion pixels (2.01 x 1.36 Earth-Sun distances)",
     "How much of the canvas the window is showing, and how many document pixels that is -- what "
     "an export of this view could hold at best."},
    {ID_INDICATOR_COORDINATES, 250, false, "Coordinates: 27967, 27967 light years",
     "Where the middle of the window is, from the left and top edges of the sheet, which prints "
     "55,933 light years across at 96 dpi"},
};

struct PaneSpec {
    // Both the key in the panes map and the command that shows or hides the pane.
    int id;
    // QMainWindow recognises docks by object name when it saves and restores its state, so a
    // changed name loses the pane's saved place.
    const char* object_name;
    const char* caption;
};

// create_docking_panes gives the tools pane to an id it does not test for, so a new entry here
// needs a branch of its own there.
constexpr PaneSpec docking_panes[] = {
    {ID_VIEW_PANEL_A, "PanelA", "Panel A"},
    {ID_VIEW_PANEL_B, "PanelB", "Panel B"},
    {ID_VIEW_OUTPUT, "Output", "Output"},
    {ID_VIEW_RIGHT_PANEL, "Tools", "Tools"},
};

// The application toolbar's items: buttons with their icon files, and
// separators between the groups.
struct ToolbarButtonSpec {
    int command_id;  // 0 for a separator
    const char* icon;
    const char* label;
    const char* tooltip;
};

constexpr ToolbarButtonSpec application_toolbar_items[] = {
    {ID_FILE_NEW, "new.png", "New", "Start a new drawing (Ctrl+N)"},
    {ID_FILE_OPEN, "open.png", "Open", "Open a drawing (Ctrl+O)"},
    {ID_FILE_SAVE, "save.png", "Save", "Save the drawing (Ctrl+S)"},
    {0, nullptr, nullptr, nullptr},
    {ID_EDIT_UNDO, "undo.png", "Undo", "Undo the last stroke (Ctrl+Z)"},
    {ID_EDIT_REDO, "redo.png", "Redo", "Redo (Ctrl+Y)"},
    {0, nullptr, nullptr, nullptr},
    {ID_TOOL_PEN, "pen.png", "Pen", "Draw with the current brush (B)"},
    {ID_TOOL_ERASER, "eraser.png", "Eraser", "Erase strokes (E)"},
    {ID_TOOL_COLOUR, "colour.png", "Colour", "Choose the pen colour (C)"},
    {0, nullptr, nullptr, nullptr},
    {ID_VIEW_RESET, "reset-view.png", "Reset view", "Zoom 100% (Ctrl+R)"},
    {ID_VIEW_RIGHT_PANEL, "tools-panel.png", "Tools panel", "Show or hide the tools panel"},
};

// Brush submenu entries: command and text.
constexpr std::pair<int, const char*> brush_menu_items[] = {
    {32800, "Pencil\t1"},       {32801, "Pen\t2"},         {32802, "Marker\t3"},
    {32803, "Soft brush\t4"},   {32804, "Calligraphy\t5"}, {32805, "Hard brush\t6"},
    {32806, "Strand brush\t7"},
};

// A status pane; apply_scaled_sizes gives it its width.
QLabel* make_status_label(const StatusPaneSpec& spec, QWidget* parent) {
    auto* label = new QLabel(QString::fromUtf8(spec.text), parent);
    label->setFrameShape(QFrame::Panel);
    label->setFrameShadow(QFrame::Sunken);
    // By default a label guesses whether its text is rich text; plain text shows a name or message
    // holding tags as it was written.
    label->setTextFormat(Qt::PlainText);
    label->setProperty("control_id", spec.indicator_id);
    if (spec.stretches) label->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    if (spec.tooltip) label->setToolTip(QString::fromUtf8(spec.tooltip));
    return label;
}

}  // namespace

CMainFrame::CMainFrame(CDocumentBase* document, std::vector<CommandTarget*> later_targets)
    : frame_document(document) {
    // The targets are gathered anew at each call, so a view exchanged by set_view is seen without
    // telling the router. The view is null until then. The later targets are copied as bare
    // pointers and must stay alive as long as the router may ask for them.
    command_router = std::make_unique<CommandRouter>(
        [this, later_targets]() {
            std::vector<CommandTarget*> targets{view, frame_document, this};
            targets.insert(targets.end(), later_targets.begin(), later_targets.end());
            return targets;
        },
        this);
    // The document need not announce a new name or a change of its modified state; the title
    // catches up when the event loop goes idle.
    command_router->add_idle_listener([this] { refresh_title(); });
    // The strips poll their commands' states whenever the event loop goes idle.
    command_router->add_idle_listener([this] {
        // The constructor registers this listener before create() has made the strips, hence the
        // null checks.
        if (toolbar) toolbar->strip()->update_command_states();
        if (tools_pane) tools_pane->strip()->update_command_states();
    });
}

CMainFrame::~CMainFrame() {
    // The router's lambdas reach into the frame; it goes first. The docking
    // layer hands a pane that is slid out its content back while the panes
    // are still there.
    command_router.reset();
    pane_docking.reset();
}

// The order of the steps matters: the fly-by prompts need the message pane that create_status_bars
// enters in the map, build_toolbar_items needs the toolbar, and apply_scaled_sizes needs both the
// status labels and the docks.
bool CMainFrame::create() {
    pane_room = new PaneRoom(*this);
    setObjectName(QStringLiteral("MainFrame"));
    setProperty("control_id", 59648);  // the framework's main-window id
    create_menus();
    create_status_bars();
    // The menu bar's fly-by style: a highlighted command's prompt in the message pane.
    new FlyByPrompts(*menuBar(), *status_pane(ID_INDICATOR_MESSAGE));
    create_toolbar();
    if (!create_docking_panes()) return false;
    // Bars, menus, pane captions and tabs in the frame's look.
    use_frame_look();
    build_toolbar_items();
    // From here on this is the scale of the docked sizes; a pane that floats later takes it as its
    // starting scale.
    sizes_dpi = get_window_dpi(window_handle(this));
    apply_scaled_sizes(sizes_dpi);
    refresh_title();
    return true;
}

// Sets the least widths of the status labels and of the docked tools pane for the given DPI. It
// can be repeated after a change of scale, since it starts from the 96 DPI widths in the tables
// and not from the current sizes.
void CMainFrame::apply_scaled_sizes(int dpi) {
    for (const auto& bar : {std::span(main_bar_panes), std::span(information_bar_panes)}) {
        for (const StatusPaneSpec& spec : bar) {
            QLabel* label = status_pane(spec.indicator_id);
            if (!label) continue;
            // Each label is offered to both layouts, although only one of them holds it.
            for (StatusPaneLayout* layout : status_layouts) {
                if (layout) layout->set_least_width(label, scale_px(spec.width, dpi));
            }
        }
    }
    if (QDockWidget* tools = pane(ID_VIEW_RIGHT_PANEL)) {
        // A floating pane follows its own screen's scale, so the window's DPI must not be forced
        // on it.
        if (!tools->isFloating()) apply_least_pane_size(*tools, dpi);
    }
}

// Makes a menu of the menu bar and has the router watch it. Submenus come straight from
// QMenu::addMenu, so create_menus has to pass each of them to watch_menu itself.
QMenu* CMainFrame::add_menu(const QString& title) {
    QMenu* menu = menuBar()->addMenu(title);
    command_router->watch_menu(menu);
    return menu;
}

// Adds the router's action for the command. Qt draws the part of the text after a tab in the
// shortcut column, which binds no key: Ctrl+N, for example, is run by the key filter's accelerator
// table, so the two have to be kept in step by hand.
void CMainFrame::add_command(QMenu* menu, int id, const QString& text, bool checkable) {
    menu->addAction(command_router->action(id, text, checkable));
}

void CMainFrame::create_menus() {
    menuBar()->setProperty("control_id", 59398);

    QMenu* file = add_menu(QStringLiteral("&File"));
    add_command(file, ID_FILE_NEW, QStringLiteral("&New\tCtrl+N"));
    add_command(file, ID_FILE_OPEN, QStringLiteral("&Open...\tCtrl+O"));
    add_command(file, ID_FILE_SAVE, QStringLiteral("&Save\tCtrl+S"));
    add_command(file, ID_FILE_SAVE_AS, QStringLiteral("Save &As..."));
    file->addSeparator();
    // Takes four consecutive command ids, from ID_FILE_MRU_FILE1 to ID_FILE_MRU_FILE1 + 3, so
    // those must stay free of other commands.
    for (int index = 0; index < 4; ++index)
        add_command(file, ID_FILE_MRU_FILE1 + index, QStringLiteral("Recent File"));
    file->addSeparator();
    add_command(file, ID_APP_EXIT, QStringLiteral("E&xit"));

    QMenu* edit = add_menu(QStringLiteral("&Edit"));
    add_command(edit, ID_EDIT_UNDO, QStringLiteral("&Undo\tCtrl+Z"));
    add_command(edit, ID_EDIT_REDO, QStringLiteral("&Redo\tCtrl+Y"));

    QMenu* tools = add_menu(QStringLiteral("&Tools"));
    add_command(tools, ID_TOOL_PEN, QStringLiteral("&Pen\tB"), true);
    add_command(tools, ID_TOOL_ERASER, QStringLiteral("&Eraser\tE"), true);
    add_command(tools, ID_TOOL_COLOUR, QStringLiteral("&Colour...\tC"));
    QMenu* brush = tools->addMenu(QStringLiteral("&Brush"));
    command_router->watch_menu(brush);
    for (const auto& [id, text] : brush_menu_items)
        add_command(brush, id, QString::fromUtf8(text), true);
    add_command(tools, ID_TOOL_SIZE_UP, QStringLiteral("Size &up\t]"));
    add_command(tools, ID_TOOL_SIZE_DOWN, QStringLiteral("Size &down\t["));
    add_command(tools, ID_TOOL_OPACITY_UP, QStringLiteral("Opacity up\t}"));
    add_command(tools, ID_TOOL_OPACITY_DOWN, QStringLiteral("Opacity down\t{"));

    QMenu* view_menu = add_menu(QStringLiteral("&View"));
    add_command(view_menu, ID_VIEW_ZOOM_IN, QStringLiteral("Zoom &in\t+"));
    add_command(view_menu, ID_VIEW_ZOOM_OUT, QStringLiteral("Zoom &out\t-"));
    add_command(view_menu, ID_VIEW_RESET, QStringLiteral("&Reset view\tCtrl+R"));
    add_command(view_menu, ID_VIEW_FIT, QStringLiteral("&Fit drawing\tCtrl+Shift+R"));
    QMenu* pane_list = view_menu->addMenu(QStringLiteral("&Toolbars and Docking Windows"));
    command_router->watch_menu(pane_list);
    // These entries are checkable because update_command_state reports for each whether its bar or
    // pane is shown.
    add_command(pane_list, ID_VIEW_APP_TOOLBAR, QStringLiteral("Toolbar"), true);
    add_command(pane_list, ID_VIEW_PANEL_A, QStringLiteral("Panel A"), true);
    add_command(pane_list, ID_VIEW_PANEL_B, QStringLiteral("Panel B"), true);
    add_command(pane_list, ID_VIEW_OUTPUT, QStringLiteral("Output"), true);
    add_command(pane_list, ID_VIEW_RIGHT_PANEL, QStringLiteral("Tools"), true);
    add_command(view_menu, ID_VIEW_STATUS_BAR, QStringLiteral("&Status Bar"), true);

    QMenu* help = add_menu(QStringLiteral("&Help"));
    add_command(help, ID_APP_ABOUT, QStringLiteral("&About Drawmere..."));
}

// Puts both rows into one widget inside the single QStatusBar, so that the Status Bar command
// shows or hides them together. The information row lies above the main one.
void CMainFrame::create_status_bars() {
    QStatusBar* bar = statusBar();
    // The main row gets a grip of its own below; the bar's built-in one would be a second.
    bar->setSizeGripEnabled(false);
    bar->setProperty("control_id", ID_VIEW_STATUS_BAR);

    auto* rows = new QWidget(bar);
    auto* rows_layout = new QVBoxLayout(rows);
    rows_layout->setContentsMargins(0, 0, 0, 0);
    rows_layout->setSpacing(0);

    // The information bar: no grip, grey text, a tooltip per pane.
    auto* information = new QWidget(rows);
    information->setObjectName(QStringLiteral("InformationBar"));
    information->setProperty("control_id", 59422);
    auto* information_layout = new StatusPaneLayout(information);
    information_layout->setContentsMargins(0, 0, 0, 0);
    information_layout->setSpacing(2);
    QPalette grey = information->palette();
    // setColor without a colour group sets the role for all groups, so the labels look grey while
    // staying enabled.
    grey.setColor(QPalette::WindowText, grey.color(QPalette::Disabled, QPalette::WindowText));
    for (const StatusPaneSpec& spec : information_bar_panes) {
        QLabel* label = make_status_label(spec, information);
        label->setPalette(grey);
        information_layout->add_pane(label, spec.stretches);
        status_panes[spec.indicator_id] = label;
    }

    auto* main_bar = new QWidget(rows);
    main_bar->setObjectName(QStringLiteral("MainStatusBar"));
    main_bar->setProperty("control_id", 59393);
    auto* main_layout = new StatusPaneLayout(main_bar);
    main_layout->setContentsMargins(0, 0, 0, 0);
    main_layout->setSpacing(2);
    for (const StatusPaneSpec& spec : main_bar_panes) {
        QLabel* label = make_status_label(spec, main_bar);
        main_layout->add_pane(label, spec.stretches);
        status_panes[spec.indicator_id] = label;
    }
    main_layout->set_grip(new QSizeGrip(main_bar));
    // Kept so that apply_scaled_sizes can reach the layouts; until this line runs there is nothing
    // there to scale.
    status_layouts = {information_layout, main_layout};

    rows_layout->addWidget(information);
    rows_layout->addWidget(main_bar);
    // The stretch of 1 lets the rows take the whole width of the bar.
    bar->addWidget(rows, 1);
}

// The height after scaling, or 0 before create() has made the toolbar.
int CMainFrame::toolbar_bar_height() const {
    return toolbar ? toolbar->strip()->scaled_bar_height() : 0;
}

QToolBar* CMainFrame::application_toolbar() const {
    return toolbar;
}

QWidget* CMainFrame::toolbar_host() const {
    return toolbar ? toolbar->strip() : nullptr;
}

CToolbarHostWnd* CMainFrame::application_strip() const {
    return toolbar ? toolbar->strip() : nullptr;
}

// Only makes the strip and docks it at the top; its buttons follow in build_toolbar_items, once
// the frame's look is in use. The strip gets its router here, before there are buttons that need
// one.
void CMainFrame::create_toolbar() {
    toolbar = new CAppToolbarPane(this);
    toolbar->strip()->set_command_router(command_router.get());
    addToolBar(Qt::TopToolBarArea, toolbar);
}

void CMainFrame::build_toolbar_items() {
    CToolbarHostWnd* strip = toolbar->strip();
    strip->set_theme();
    std::vector<ToolbarItem> items;
    for (const ToolbarButtonSpec& spec : application_toolbar_items) {
        // A command id of 0 marks a separator, whose icon, label and tooltip are null and must not
        // reach add_toolbar_button.
        if (spec.command_id == 0) {
            ToolbarItem separator;
            separator.kind = ToolbarItem::separator;
            separator.separator_size = 12;
            items.push_back(separator);
        } else {
            add_toolbar_button(items, spec.command_id, spec.icon, spec.label, spec.tooltip);
        }
    }
    strip->set_bar_height(toolbar_bar_height_96);
    toolbar->update_thickness();
    strip->set_items(items);
    // Shows the right button states at once instead of waiting for the first idle moment.
    strip->update_command_states();
}

void CMainFrame::add_toolbar_button(std::vector<ToolbarItem>& items, int command_id,
                                    const char* icon_file, const char* label, const char* tooltip) {
    CRightPane::add_strip_button(items, command_id, icon_file, label, tooltip);
}

// Makes a dock for each table entry, hands it to the docking layer and then sets the first layout:
// panels A and B tabbed on the left and Output at the bottom, these three hidden, and Tools shown
// on the right.
bool CMainFrame::create_docking_panes() {
    // Read here because create() sets sizes_dpi only after this method has returned.
    const int dpi = get_window_dpi(window_handle(this));
    pane_docking = std::make_unique<PaneDocking>(*this);
    for (const PaneSpec& spec : docking_panes) {
        auto* dock = new QDockWidget(QString::fromUtf8(spec.caption), this);
        dock->setObjectName(QString::fromUtf8(spec.object_name));
        dock->setProperty("control_id", spec.id);
        if (spec.id == ID_VIEW_PANEL_A) {
            dock->setWidget(new CLeftPanelA(dock));
        } else if (spec.id == ID_VIEW_PANEL_B) {
            dock->setWidget(new CLeftPanelB(dock));
        } else if (spec.id == ID_VIEW_OUTPUT) {
            output = new COutputWnd(dock);
            dock->setWidget(output);
        } else {
            tools_pane = new CRightPane(dock, command_router.get());
            dock->setWidget(tools_pane);
        }
        // A pane that floats has the size it had in the window, at the
        // window's scale, and follows its own screen's scale from then on.
        dock->installEventFilter(this);
        connect(dock, &QDockWidget::topLevelChanged, this, [this, dock](bool floating) {
            // During a restore, panes float and dock as the layout is rebuilt; neither their
            // recorded scale nor their least size is changed by that.
            if (restoring_layout) return;
            if (floating) {
                // Noted before follow_pane_dpi runs, because the pane leaves the window with a
                // size made for the window's scale.
                floating_dpis[dock] = sizes_dpi;
                follow_pane_dpi(*dock);
            } else {
                // Docked: in the window, at the window's scale.
                apply_least_pane_size(*dock, sizes_dpi);
            }
        });
        dock->setAllowedAreas(Qt::AllDockWidgetAreas);
        dock->setFeatures(QDockWidget::DockWidgetClosable | QDockWidget::DockWidgetMovable |
                          QDockWidget::DockWidgetFloatable);
        pane_docking->add_pane(*dock);
        panes[spec.id] = dock;
    }
    set_docking_pane_icons(*this, panes);
    // at() throws when an id is absent, so the four ids named here must stay in docking_panes.
    QDockWidget* panel_a = panes.at(ID_VIEW_PANEL_A);
    QDockWidget* panel_b = panes.at(ID_VIEW_PANEL_B);
    QDockWidget* output_dock = panes.at(ID_VIEW_OUTPUT);
    QDockWidget* tools = panes.at(ID_VIEW_RIGHT_PANEL);

    addDockWidget(Qt::LeftDockWidgetArea, panel_a);
    // Needs panel A to be in its area already. Hiding the two afterwards keeps their place, so a
    // later show brings them up on the left.
    tabifyDockWidget(panel_a, panel_b);
    panel_b->raise();
    panel_a->hide();
    panel_b->hide();

    addDockWidget(Qt::BottomDockWidgetArea, output_dock);
    output_dock->hide();

    apply_least_pane_size(*tools, dpi);
    addDockWidget(Qt::RightDockWidgetArea, tools);
    // A wish rather than a fixed width: the main window's layout still keeps to the docks' size
    // limits.
    resizeDocks({tools}, {scale_px(260, dpi)}, Qt::Horizontal);
    tools->show();
    tools->raise();
    return true;
}

// Null for an id that is in neither row, or before create_status_bars; callers have to check.
QLabel* CMainFrame::status_pane(int indicator_id) const {
    const auto found = status_panes.find(indicator_id);
    return found == status_panes.end() ? nullptr : found->second;
}

QDockWidget* CMainFrame::pane(int pane_id) const {
    const auto found = panes.find(pane_id);
    return found == panes.end() ? nullptr : found->second;
}

// Makes the given view the central widget, which the frame then owns. Null removes the present
// view and leaves the frame without one.
void CMainFrame::set_view(CViewBase* new_view) {
    if (view == new_view) return;
    CViewBase* old = view;
    // Changed before the old view goes, so that the router's target list no longer names it during
    // the exchange.
    view = new_view;
    if (new_view) {
        setCentralWidget(new_view);  // deletes the previous central widget
        // A window too narrow or too short for the panes leaves the view no
        // client area; its size follows down to nothing.
        keep_parked_central_empty(*new_view);
    } else if (old) {
        // takeCentralWidget hands ownership to the caller, so the view has to be deleted here.
        delete takeCentralWidget();
    }
}

// Replaces both listeners that OnToolStateChanged calls; an empty function is allowed and is
// skipped there.
void CMainFrame::set_tool_state_listeners(std::function<void()> palette,
                                          std::function<void()> toolbar_listener) {
    palette_refresh = std::move(palette);
    toolbar_refresh = std::move(toolbar_listener);
}

void CMainFrame::show_text_size_steps(int steps, bool note_selected) {
    CRightPanelDlg* palette = tools_pane ? tools_pane->tool_palette() : nullptr;
    if (!palette) return;
    if (CJogWheel* jog = palette->jog_wheel()) {
        jog->set_steps(steps);
        // Disabling the wheel during a drag ends the drag without a commit and tells the wheel's
        // owner, so this call can lead back into the palette.
        jog->set_enabled(note_selected);
    }
    if (auto* drawing = dynamic_cast<CDrawmereDoc*>(frame_document)) {
        palette->update_setting_labels(drawing->tool_settings);
    }
}

// Posts the change instead of handling it at once, so the caller finishes first. Nothing is posted
// while main_window is not set. Tracking travels as 1 and a finished change as 0.
void CMainFrame::post_tool_state(bool tracking) {
    if (!main_window) return;
    post_private_message(this, WM_TOOLSTATE_CHANGED, tracking ? 1 : 0, 0);
}

void CMainFrame::set_status_pane(int indicator_id, const QString& text) {
    if (QLabel* label = status_pane(indicator_id)) {
        if (label->text() != text) label->setText(text);
    }
}

QWidget* CMainFrame::main_window_widget() {
    return main_window ? this : nullptr;
}

// Qt replaces "[*]" by a star while the window is modified and by nothing otherwise: a document
// named "Moon" shows as "Moon* - " and the application title after a change. The title is set
// before the modified flag, because Qt warns when the flag is set on a title without the
// placeholder. Without a name the title is the application's alone.
void CMainFrame::refresh_title() {
    const QString name = frame_document ? frame_document->title() : QString();
    const QString title =
        name.isEmpty() ? QString::fromUtf8(application_title)
                       : name + QStringLiteral("[*] - ") + QString::fromUtf8(application_title);
    if (windowTitle() != title) setWindowTitle(title);
    const bool modified = frame_document && frame_document->IsModified();
    if (isWindowModified() != modified) setWindowModified(modified);
}

// The frame's own commands are the two bars and the ids in the panes map, so a new pane is covered
// once create_docking_panes has entered it.
bool CMainFrame::has_command(int id) const {
    return id == ID_VIEW_STATUS_BAR || id == ID_VIEW_APP_TOOLBAR || panes.count(id) != 0;
}

void CMainFrame::on_command(int id) {
    if (id == ID_VIEW_STATUS_BAR) {
        statusBar()->setVisible(!statusBar()->isVisible());
    } else if (id == ID_VIEW_APP_TOOLBAR) {
        toolbar->setVisible(!toolbar->isVisible());
    } else if (QDockWidget* dock = pane(id)) {
        // Left to the docking layer, which also deals with panes that are slid out;
        // update_command_state asks the same layer, so the check mark agrees.
        pane_docking->toggle_pane(*dock);
    }
}

void CMainFrame::update_command_state(int id, CommandState& state) {
    if (id == ID_VIEW_STATUS_BAR) {
        // isHidden speaks of the bar itself, while isVisible would also be false whenever the
        // frame is not shown.
        state.checked = !statusBar()->isHidden();
    } else if (id == ID_VIEW_APP_TOOLBAR) {
        state.checked = !toolbar->isHidden();
    } else if (const QDockWidget* dock = pane(id)) {
        state.checked = pane_docking->pane_shown(*dock);
    }
}

bool CMainFrame::event(QEvent* event) {
    const bool handled = QMainWindow::event(event);
    // Handled after the base class has seen the event. The scale is brought up to date first, so
    // that the room for the panes is judged with sizes for the new screen.
    if (event->type() == QEvent::ScreenChangeInternal) {
        follow_window_dpi();
        // Another screen has other room for the panes.
        pane_room->fit_to_screen();
    }
    return handled;
}

void CMainFrame::showEvent(QShowEvent* event) {
    QMainWindow::showEvent(event);
    // The window manager's frame is known once the window is on the screen.
    if (!frame_fitted && windowHandle()) {
        // A window can be shown many times, but it is fitted to the screen only for the first show
        // that has a window handle.
        frame_fitted = true;
        fit_once_framed(*this, [this] { fit_frame_on_screen(); });
    }
    // The panes have their places now that the window is laid out.
    if (pending_pane_ratio != 1.0) {
        // A ratio other than 1.0 is a change of scale still waiting to be applied to the panes. It
        // is reset at once so that the next show does not scale them again, and the least sizes
        // are then set anew for sizes_dpi.
        resize_panes(scaled_pane_extents(pending_pane_ratio));
        pending_pane_ratio = 1.0;
        apply_scaled_sizes(sizes_dpi);
    }
    follow_window_dpi();
}

void CMainFrame::customEvent(QEvent* event) {
    if (event->type() == PrivateMessageEvent::event_type())
        handle_private_message(*static_cast<PrivateMessageEvent*>(event));
}

void CMainFrame::handle_private_message(PrivateMessageEvent& event) {
    if (event.message == WM_TOOLSTATE_CHANGED) {
        OnToolStateChanged(event.wparam);
    } else if (event.message == WM_RUN_UI_TASK) {
        // The cast is unchecked, so a WM_RUN_UI_TASK message must always be posted as a
        // UiTaskEvent.
        OnRunUiTask(static_cast<UiTaskEvent&>(event));
    }
}

// Brings everything that shows tool settings up to date, in a fixed order: the tool palette, the
// palette listener, the view, the toolbar listener and the toolbar's buttons.
void CMainFrame::OnToolStateChanged(std::uintptr_t wparam) {
    if (tools_pane) tools_pane->tool_palette()->refresh_from_tool_settings();
    if (palette_refresh) palette_refresh();
    // post_tool_state sends 1 while tracking, so the view gets true for a finished change and
    // false for one still under way.
    if (view) view->tool_changed(wparam == 0);
    if (toolbar_refresh) toolbar_refresh();
    if (toolbar) toolbar->strip()->update_command_states();
}

// Runs one posted task on the user-interface thread, provided the gate is set and open and the
// event still holds a task.
void CMainFrame::OnRunUiTask(UiTaskEvent& event) {
    // Without the automation server a task is not run; leaving it in the
    // event frees it when Qt deletes the event.
    if (!ui_task_gate || !ui_task_gate() || !event.holds_task()) return;
    const UiTask task = event.take_task();
    // Qt does not support exceptions passing through its event handling, so a failing task is
    // logged and ends here.
    try {
        task();
    } catch (const std::exception& error) {
        log_error(std::string("UI task failed: ") + error.what());
    } catch (...) {
        log_error("UI task failed: unknown exception");
    }
    // Reached after a failure too, since the task may have changed something before it threw.
    show_pending_paints();
}

void CMainFrame::show_pending_paints() {
    // The window shows what the task changed before the next request runs.
    // What changed has asked for its paint (layouts too, as size changes);
    // delivering those requests now paints just the widgets marked dirty, in
    // every window of the program, and puts them on the screen. A repaint of
    // the whole window instead redrew every pane each time, whether anything
    // had changed or not.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    // Comes after the layout requests, because a new layout can ask for further paints that belong
    // to the same change.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::UpdateRequest);
}

void CMainFrame::closeEvent(QCloseEvent* event) {
    // Without a guard the window closes freely. When the guard answers false, the ignored event
    // keeps the window open, and the base class is not called because it could accept the event
    // again.
    if (close_guard && !close_guard()) {
        event->ignore();
        return;
    }
    QMainWindow::closeEvent(event);
}
