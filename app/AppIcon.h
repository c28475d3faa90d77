// The application icon, drawn by the program: a silver disc with a blue note on it.
#pragma once

#include <QIcon>
#include <QPixmap>

class QPainter;

// Paints the icon into a square of `size` units at the painter's origin (a pixmap, an SVG).
void PaintAppIcon(QPainter& painter, qreal size);
QPixmap DrawAppIcon(int size);
QIcon AppIcon();
