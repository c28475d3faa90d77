/*
 * Measures a font's dialog base units and builds the font the forms use.
 */
#include "console/DialogUnits.h"

#include <QFontMetrics>

DialogUnits DialogUnits::ForFont(const QFont& font) {
    const QFontMetrics metrics(font);
    const int letters = metrics.horizontalAdvance(
        QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"));
    DialogUnits units;
    // The 52 letters' width over 26 is twice the average, so adding 1 and halving rounds it: 338
    // pixels gives 13, then 7 (6.5 rounded up).
    units.baseX = (letters / 26 + 1) / 2;
    units.baseY = metrics.height();
    return units;
}

QFont DialogFont(int pointSize) {
    QFont font(QStringLiteral("IPAGothic"));
    font.setStyleHint(QFont::SansSerif);
    font.setPointSize(pointSize);
    return font;
}
