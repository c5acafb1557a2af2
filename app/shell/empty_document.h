#pragma once

// The view the program shows until it has its drawing view: the default paper
// colour over the whole client area.

#include "app/view/view_base.h"

class CEmptyView : public CViewBase {
public:
    explicit CEmptyView(QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;
};
