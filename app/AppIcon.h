// The application icon, drawn by the program: a silver disc with a blue note on it.
#pragma once

#include <QIcon>
#include <QPixmap>

QPixmap DrawAppIcon(int size);
QIcon AppIcon();
