/*
 * Draws the program's icon with QPainter at any size. PaintAppIcon paints into a square of side s
 * at the painter's origin, and every coordinate is a fraction of s, so the picture scales.
 * DrawAppIcon runs it on a transparent square pixmap. AppIcon gathers seven such pixmaps, from 16
 * to 256 pixels, into one QIcon.
 */
#include "AppIcon.h"

#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>

void PaintAppIcon(QPainter& p, qreal s) {
    p.setRenderHint(QPainter::Antialiasing);
    const QPointF centre(s * 0.5, s * 0.5);

    // The disc: a silver face with a rainbow sheen, a clear hub and the centre hole.
    QRadialGradient face(centre, s * 0.48);
    face.setColorAt(0.0, QColor(250, 250, 252));
    face.setColorAt(0.55, QColor(200, 205, 215));
    face.setColorAt(0.8, QColor(225, 215, 240));
    face.setColorAt(1.0, QColor(160, 168, 182));
    // The outline is s/48 wide but never under one unit: at 16 pixels that is 1.0, not 0.33.
    p.setPen(QPen(QColor(90, 96, 110), qMax<qreal>(1.0, s / 48)));
    p.setBrush(face);
    p.drawEllipse(centre, s * 0.46, s * 0.46);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(235, 238, 244, 200));
    p.drawEllipse(centre, s * 0.16, s * 0.16);
    p.setBrush(QColor(70, 76, 90));
    p.drawEllipse(centre, s * 0.055, s * 0.055);

    // The note: two heads joined by a beam, in a deep blue, over the lower right of the disc.
    const QColor blue(30, 70, 170);
    p.setBrush(blue);
    const qreal head = s * 0.11;
    const QPointF left(s * 0.50, s * 0.80), right(s * 0.78, s * 0.72);
    p.save();
    for (QPointF c : {left, right}) {
        // Each head is rotated in its own saved frame, so the first head's rotation is not added
        // to the second's.
        p.save();
        p.translate(c);
        p.rotate(-20);
        p.drawEllipse(QPointF(0, 0), head, head * 0.75);
        p.restore();
    }
    p.restore();
    // The stem keeps a floor of 1.5 so it stays visible when small: at 16 pixels s*0.045 is 0.72,
    // so 1.5 is drawn.
    const qreal stem = qMax<qreal>(1.5, s * 0.045);
    // Each stem stands at the right of its head, 0.85 of the head's radius past its centre, and
    // rises from the head to the beam.
    const qreal leftX = left.x() + head * 0.85, rightX = right.x() + head * 0.85;
    p.drawRect(QRectF(leftX - stem, s * 0.38, stem, left.y() - s * 0.38));
    p.drawRect(QRectF(rightX - stem, s * 0.30, stem, right.y() - s * 0.30));
    // The beam is a band 0.09 s thick, running from the top of the left stem up to the top of the
    // right stem.
    QPainterPath beam;
    beam.moveTo(leftX - stem, s * 0.38);
    beam.lineTo(rightX, s * 0.30);
    beam.lineTo(rightX, s * 0.30 + s * 0.09);
    beam.lineTo(leftX - stem, s * 0.38 + s * 0.09);
    beam.closeSubpath();
    p.drawPath(beam);
}

QPixmap DrawAppIcon(int size) {
    QPixmap pixmap(size, size);
    // The pixmap is filled with transparency before painting, so only the disc and the note are
    // opaque.
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    PaintAppIcon(painter, size);
    return pixmap;
}

QIcon AppIcon() {
    QIcon icon;
    for (int size : {16, 24, 32, 48, 64, 128, 256}) icon.addPixmap(DrawAppIcon(size));
    return icon;
}
