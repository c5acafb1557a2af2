#pragma once

// The program's style (Fusion at the program's scale) for one part of a
// widget test, and plain Fusion at scale 1 again afterwards, whatever fails.

#include "app/shell/interface_scale.h"

#include <QApplication>
#include <QStyleFactory>

struct ProgramStyle {
    ProgramStyle() { QApplication::setStyle(new InterfaceScaleStyle); }
    ~ProgramStyle() {
        apply_interface_scale(nullptr);
        QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
    }
    ProgramStyle(const ProgramStyle&) = delete;
    ProgramStyle& operator=(const ProgramStyle&) = delete;
};
