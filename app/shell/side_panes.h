#pragma once

// The content of the side docking panes: the Tools pane stacks its tool strip
// above the tool palette; Panel A and Panel B each show a placeholder dialog
// that fills the pane.

#include <QWidget>

class CRightPanelDlg;
class CToolbarHostWnd;
class CommandRouter;
struct ToolbarItem;

#include <vector>

// A pane whose whole content is one dialog that fills it.
class DialogPane : public QWidget {
public:
    QSize sizeHint() const override;

protected:
    explicit DialogPane(QWidget* parent) : QWidget(parent) {}
    // Takes the dialog (a child of the pane) and shows it.
    void set_dialog(QWidget* content);
    void resizeEvent(QResizeEvent* event) override;

private:
    QWidget* dialog = nullptr;
};

class CLeftPanelA : public DialogPane {
public:
    explicit CLeftPanelA(QWidget* parent);
};

class CLeftPanelB : public DialogPane {
public:
    explicit CLeftPanelB(QWidget* parent);
};

class CRightPane : public QWidget {
public:
    // The strip's commands and states go through `router` (may be null).
    CRightPane(QWidget* parent, CommandRouter* router);

    QSize sizeHint() const override;

    CToolbarHostWnd* strip() const { return tool_strip; }
    QWidget* palette_dialog() const;
    CRightPanelDlg* tool_palette() const { return palette; }
    // The strip's bar height in pixels at 96 DPI.
    int strip_bar_height() const { return bar_height; }

    // Appends a button item with every other field at its default.
    static void add_strip_button(std::vector<ToolbarItem>& items, int command_id,
                                 const char* icon_file, const char* label, const char* tooltip);
    // Places the strip at the top at its scaled height and the palette below it.
    void layout_children();

protected:
    bool event(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    int bar_height = 40;
    CToolbarHostWnd* tool_strip;
    CRightPanelDlg* palette;
};
