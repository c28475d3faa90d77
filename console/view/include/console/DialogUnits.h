// Dialog units: positions in dialog templates are given in units of the dialog font, a quarter
// of its average character width across and an eighth of its height down.
#pragma once

#include <QFont>
#include <QRect>

struct DialogUnits {
    int baseX = 4;  // average character width in pixels
    int baseY = 8;  // character height in pixels

    // The base units of a font: the average width of the 52 Latin letters, rounded, and the
    // font's height, as dialog templates are laid out.
    static DialogUnits ForFont(const QFont& font);

    int X(int dlu) const { return (dlu * baseX + 2) / 4; }
    int Y(int dlu) const { return (dlu * baseY + 4) / 8; }
    QRect ToPixels(int x, int y, int width, int height) const {
        return QRect(X(x), Y(y), X(width), Y(height));
    }
};

// The dialog fonts: the Japanese UI font at 8 points (forms) and 9 points (dialogs). IPAGothic
// stands in for the Windows UI font the layouts were drawn with.
QFont DialogFont(int pointSize);
