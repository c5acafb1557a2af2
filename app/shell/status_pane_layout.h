#pragma once

// The panes of one status bar, left to right. Each pane is as wide as its
// least width (its width at 96 dpi times the window's scale) or, when its text
// needs more, as its text needs (the pane's size hint), so that no pane cuts
// its text; the pane that stretches takes the room that is left. A bar too
// narrow for its panes gives the stretching pane's room away first, then cuts
// the panes at its right edge (a pane that starts beyond it is not shown):
// panes never lie over one another, whatever the width. The size grip, when
// the bar has one, keeps the bar's right end and the panes are cut before it.
//
// The bar asks for no least width of its own: a pane whose text grows never
// makes the window grow, and the window may be narrower than the panes.

#include <QLayout>
#include <QList>

class StatusPaneLayout : public QLayout {
public:
    explicit StatusPaneLayout(QWidget* parent);
    ~StatusPaneLayout() override;

    // A pane at the right of the panes added before it; at most one stretches.
    void add_pane(QWidget* pane, bool stretches);
    // The window's size grip, at the bar's right end.
    void set_grip(QWidget* grip);
    // A pane's least width; nothing for a widget that is not one of the panes.
    void set_least_width(QWidget* pane, int width);

    // The widths the panes take in a bar of `width` pixels (without the grip,
    // the spacing between the panes included), left to right: 0 for a pane
    // that is not shown. A pure function of the wanted widths, for the
    // layout and its tests.
    struct Placement {
        int x = 0;
        int width = 0;
    };
    struct Want {
        int width = 0;  // what the pane wants: its least width or its text's
        bool stretches = false;
    };
    static QList<Placement> place(const QList<Want>& wants, int width, int spacing);

    // QLayout
    void addItem(QLayoutItem* item) override;
    QLayoutItem* itemAt(int index) const override;
    QLayoutItem* takeAt(int index) override;
    int count() const override;
    QSize sizeHint() const override;
    QSize minimumSize() const override;
    void setGeometry(const QRect& rect) override;
    Qt::Orientations expandingDirections() const override;
    // A pane asks for a new layout whenever its text changes, and a new
    // layout runs through every layout up to the main window's. Only a change
    // of what the bar's panes want (or of the bar's spacing and margins) needs
    // one: others are let go.
    void invalidate() override;

private:
    struct Pane {
        QLayoutItem* item = nullptr;
        bool stretches = false;
        int least_width = 0;
    };
    QList<Want> wants() const;
    int grip_room() const;
    int bar_height() const;

    // What the panes and the grip want, with the spacing and margins: the
    // layout is redone only when this changes.
    QList<int> wanted_signature() const;

    QList<Pane> panes;
    QLayoutItem* grip = nullptr;
    QList<int> laid_out_for;
};
