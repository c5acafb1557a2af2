#pragma once

// The main window: menu bar, the application toolbar, two status bars in one
// QStatusBar (information above main), four docking panes and the central
// view. It owns the command router, handles the pane commands, and receives
// the private messages WM_TOOLSTATE_CHANGED and WM_RUN_UI_TASK.

#include "app/shell/command_router.h"
#include "app/view/frame_services.h"
#include "app/view/private_messages.h"

#include <QList>
#include <QMainWindow>
#include <QSize>
#include <QSizeF>

#include <array>
#include <functional>
#include <map>
#include <memory>
#include <vector>

class CAppToolbarPane;
class CDocumentBase;
class COutputWnd;
class PaneDocking;
class PaneRoom;
class CRightPane;
class CToolbarHostWnd;
class CViewBase;
struct ToolbarItem;
class QDockWidget;
class QLabel;
class QMenu;
class QSettings;
class QToolBar;
class StatusPaneLayout;

// The application name in every title.
inline constexpr const char* application_title = "Lumenfold";

class CMainFrame : public QMainWindow,
                   public FrameServices,
                   public CommandTarget,
                   public PrivateMessageHandler {
public:
    // `document` and every extra target outlive the frame. Targets after the
    // frame in asking order are `later_targets` (the document cycle, the
    // application).
    CMainFrame(CDocumentBase* document, std::vector<CommandTarget*> later_targets);
    ~CMainFrame() override;

    // Builds menus, status bars, toolbar and panes; false when a part could
    // not be made.
    bool create();

    CommandRouter& router() { return *command_router; }

    // The view in the centre (the frame takes ownership); null removes it.
    void set_view(CViewBase* view);
    CViewBase* active_view() const { return view; }
    CDocumentBase* document() const { return frame_document; }

    // Status panes by indicator id; null for an unknown id.
    QLabel* status_pane(int indicator_id) const;
    // Docking panes by pane id (Panel A, Panel B, Output, Tools); null otherwise.
    QDockWidget* pane(int pane_id) const;
    QToolBar* application_toolbar() const;
    // The application strip inside the toolbar.
    QWidget* toolbar_host() const;
    CToolbarHostWnd* application_strip() const;
    CRightPane* right_pane() const { return tools_pane; }
    COutputWnd* output_pane() const { return output; }
    // The docking layer: the panes' captions, hiding automatically, smart docking.
    PaneDocking& docking() const { return *pane_docking; }
    // The height the toolbar gives its strip: the bar height at the window's DPI.
    int toolbar_bar_height() const;

    // Tool-state listeners, run by OnToolStateChanged before and after the view.
    void set_tool_state_listeners(std::function<void()> palette, std::function<void()> toolbar);
    // Whether user-interface tasks may run (the automation server exists);
    // without a gate they never run.
    void set_ui_task_gate(std::function<bool()> gate) { ui_task_gate = std::move(gate); }
    // Asked before the window closes; false keeps it open (the save prompt).
    void set_close_guard(std::function<bool()> guard) { close_guard = std::move(guard); }
    // Until the application makes the frame its main window, tool-state
    // notifications are not posted (the first document posts nothing).
    void set_main_window(bool is_main) { main_window = is_main; }

    // Window size and dock layout from the profile, or the first-start size.
    // The profile holds them with the DPI scale they were saved at (1 when
    // it does not say; a floating pane's own, where it floated on a screen of
    // another scale), and they come back at the same size in 96-dpi terms.
    void restore_layout(QSettings& profile);
    void save_layout(QSettings& profile) const;
    // The DPI the window's sizes are set for: its size, the panes' sizes and
    // the status panes' widths follow the window's DPI, keeping their size in
    // 96-dpi terms, when it moves to a screen of another scale.
    int layout_dpi() const { return sizes_dpi; }

    // FrameServices
    void post_tool_state(bool tracking) override;
    void set_status_pane(int indicator_id, const QString& text) override;
    void refresh_title() override;
    QWidget* main_window_widget() override;
    // The text tool's size steps on the palette's jog wheel.
    void show_text_size_steps(int steps, bool note_selected) override;

    // CommandTarget: the pane and status-bar toggles.
    bool has_command(int id) const override;
    void on_command(int id) override;
    void update_command_state(int id, CommandState& state) override;

    // PrivateMessageHandler
    void handle_private_message(PrivateMessageEvent& event) override;

    void OnToolStateChanged(std::uintptr_t wparam);
    void OnRunUiTask(UiTaskEvent& event);
    // Paints, at once, what waits to be painted in the program's windows.
    void show_pending_paints();

protected:
    bool event(QEvent* event) override;
    // The panes' moves to other screens and their showing.
    bool eventFilter(QObject* watched, QEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void customEvent(QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void create_menus();
    QMenu* add_menu(const QString& title);
    void add_command(QMenu* menu, int id, const QString& text, bool checkable = false);
    void create_status_bars();
    // Status pane widths and the docked Tools pane's least size at `dpi`.
    void apply_scaled_sizes(int dpi);
    // The Tools pane's least size at `dpi`; nothing for another pane.
    void apply_least_pane_size(QDockWidget& dock, int dpi);
    // Brings every size to the window's DPI, scaling what it is now by the
    // new DPI over `sizes_dpi`.
    void follow_window_dpi();
    // Each shown docked pane's extent across its dock area times a ratio.
    struct PaneExtents {
        QList<QDockWidget*> across;  // docked left or right: their widths
        QList<int> widths;
        QList<QDockWidget*> down;  // docked at the top or bottom: their heights
        QList<int> heights;
    };
    PaneExtents scaled_pane_extents(double ratio) const;
    // Adds a docked pane's extent, as last laid out at the window's scale,
    // times `ratio`.
    void add_pane_extent(PaneExtents& extents, QDockWidget& dock, double ratio) const;
    // Keeps a docked pane's size as Qt lays it out at the window's scale.
    void note_pane_size(QDockWidget& dock);
    // A pane shown again: a floating one follows its screen, a docked one
    // takes its size in 96-dpi terms at the window's scale.
    void follow_shown_pane(QDockWidget& dock);
    void resize_panes(const PaneExtents& extents);
    // A window (the frame or a floating pane) that had the geometry `was`,
    // at `size` for the scale of its screen, which it takes: see
    // rescaled_on_screen. The size it was given.
    static QSize rescale_window(QWidget& window, const QRect& was, QSize size);
    // The DPI a floating pane's size is set for; the window's for a pane
    // that has not floated.
    int floating_pane_dpi(const QDockWidget& dock) const;
    // Brings a shown floating pane's size to its own screen's DPI, keeping
    // its size in 96-dpi terms.
    void follow_pane_dpi(QDockWidget& dock);
    // Once the window manager has framed the shown window: the window at
    // the size restore_layout wanted for it, or at the size it has, within
    // its screen's available area, frame included.
    void fit_frame_on_screen();
    void create_toolbar();
    bool create_docking_panes();
    void build_toolbar_items();
    static void add_toolbar_button(std::vector<ToolbarItem>& items, int command_id,
                                   const char* icon_file, const char* label, const char* tooltip);

    CDocumentBase* frame_document;
    std::unique_ptr<CommandRouter> command_router;
    // The panes give way where they would make the window larger than its screen.
    PaneRoom* pane_room = nullptr;
    CViewBase* view = nullptr;
    CAppToolbarPane* toolbar = nullptr;
    CRightPane* tools_pane = nullptr;
    COutputWnd* output = nullptr;
    std::map<int, QLabel*> status_panes;
    // The information bar's and the main bar's panes.
    std::array<StatusPaneLayout*, 2> status_layouts{};
    std::map<int, QDockWidget*> panes;
    std::unique_ptr<PaneDocking> pane_docking;
    std::function<void()> palette_refresh;
    std::function<void()> toolbar_refresh;
    std::function<bool()> ui_task_gate;
    std::function<bool()> close_guard;
    bool main_window = false;
    int sizes_dpi = 96;
    // Set by restore_layout for the first show: the docked panes take their
    // places only when the window is laid out.
    double pending_pane_ratio = 1.0;
    // The DPI each pane that has floated has its size for.
    std::map<const QDockWidget*, int> floating_dpis;
    // The size restore_layout gave the window before it was fitted into
    // the screen with a frame it could only guess; invalid for none.
    QSize size_wanted;
    bool frame_fitted = false;  // the fit at the first exposure is on its way or done
    // Each docked pane's size as last laid out while shown, and the DPI of
    // that layout.
    struct LaidOutPane {
        QSize size;
        int dpi = 96;
    };
    std::map<const QDockWidget*, LaidOutPane> laid_out_panes;
    // A window's size that the last change of scale asked for, the one it
    // was given within its screen's room, and the one it had once everything
    // had settled at the new scale.
    struct Rescale {
        QSizeF asked;
        QSize given;
        QSize obtained;
    };
    Rescale rescale;
    // The same for each floating pane.
    std::map<const QDockWidget*, Rescale> pane_rescales;
    // From a change of scale until the panes have been given their sizes again.
    bool panes_settling = false;
    // While restore_layout lays the panes out as saved: their sizes are
    // those they were saved with, and their scales come after.
    bool restoring_layout = false;
};
