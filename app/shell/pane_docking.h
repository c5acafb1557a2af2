#pragma once

// The main frame's docking layer over QMainWindow and QDockWidget: each
// pane gets the program's caption (with "Auto Hide"), panes hide
// automatically on every side (auto_hide_layer.h) and a pane dragged by its
// caption docks by the markers it shows (smart_docking.h). The frame makes
// one, hands it its panes, and asks it about them for its commands and its
// profile.

#include "app/shell/pane_caption.h"

#include <memory>
#include <vector>

class AutoHideLayer;
class QDockWidget;
class QMainWindow;
class QSettings;
class SmartDocking;

class PaneDocking : public PaneCaptionHost {
public:
    explicit PaneDocking(QMainWindow& frame);
    ~PaneDocking() override;

    // Gives `pane` its caption and takes it into the layer.
    void add_pane(QDockWidget& pane);
    PaneCaption* caption_of(const QDockWidget& pane) const;

    AutoHideLayer& auto_hide() { return *auto_hide_layer; }
    SmartDocking& smart_docking() { return *docking; }

    // Whether the pane is shown: docked, floating, or hiding automatically.
    bool pane_shown(const QDockWidget& pane) const;
    // Hides a shown pane (closes it), shows a hidden one.
    void toggle_pane(QDockWidget& pane);

    // The panes hiding automatically, with the rest of the layout.
    void save(QSettings& profile, int layout_dpi) const;
    void restore(QSettings& profile, int saved_dpi);

    // PaneCaptionHost
    void auto_hide_clicked(QDockWidget& pane) override;
    void caption_drag_started(QDockWidget& pane, QPoint press, QPoint now) override;
    void caption_drag_moved(QPoint now) override;
    void caption_drag_released(QPoint now) override;
    void caption_drag_lost() override;

private:
    QMainWindow& frame;
    std::vector<QDockWidget*> panes;
    std::unique_ptr<AutoHideLayer> auto_hide_layer;
    std::unique_ptr<SmartDocking> docking;
};
