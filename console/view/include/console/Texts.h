// Texts of the application that more than one window uses.
#pragma once

#include <QString>

// The application title: the frame's title and the caption of every message box that gives no
// caption of its own.
inline QString AppTitle() {
    return QStringLiteral("OrvaneVer3.0β");
}
// The name of the untitled document, shown in the frame's caption after the title.
inline QString UntitledName() {
    return QStringLiteral("無題");
}
