// orvane-icons OUTDIR: writes the application icon as the desktop's hicolor icon theme wants it,
// PNG images of the usual sizes and a scalable SVG, all painted by the program's own icon code.
#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QSvgGenerator>
#include <cstdio>

#include "AppIcon.h"

namespace {

// Nine PNG sizes, each saved in its own folder: 48, for example, gives
// OUTDIR/hicolor/48x48/apps/org.orvane.Orvane.png.
constexpr int kSizes[] = {16, 22, 24, 32, 48, 64, 128, 256, 512};
constexpr const char* kName = "org.orvane.Orvane";

bool WritePng(const QString& dir, int size) {
    const QString folder = QStringLiteral("%1/hicolor/%2x%2/apps").arg(dir).arg(size);
    QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
    // The image is cleared to transparent first, so anything PaintAppIcon leaves unpainted stays
    // see-through in the PNG.
    image.fill(Qt::transparent);
    {
        // The painter lives in its own block, so painting has ended before the image is saved.
        QPainter painter(&image);
        PaintAppIcon(painter, size);
    }
    return QDir().mkpath(folder) &&
           image.save(QStringLiteral("%1/%2.png").arg(folder, QLatin1String(kName)), "PNG");
}

bool WriteSvg(const QString& dir) {
    const QString folder = dir + QStringLiteral("/hicolor/scalable/apps");
    if (!QDir().mkpath(folder)) return false;
    // The SVG is drawn once at 256 units, with a matching view box, and scales from there.
    constexpr int kBox = 256;
    QSvgGenerator svg;
    svg.setFileName(QStringLiteral("%1/%2.svg").arg(folder, QLatin1String(kName)));
    svg.setSize(QSize(kBox, kBox));
    svg.setViewBox(QRect(0, 0, kBox, kBox));
    svg.setTitle(QStringLiteral("Orvane"));
    QPainter painter;
    if (!painter.begin(&svg)) return false;
    PaintAppIcon(painter, kBox);
    return painter.end();
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fputs("usage: orvane-icons OUTDIR\n", stderr);
        return 2;
    }
    // The offscreen platform is used unless the caller chose one, so the tool runs without a
    // display.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    const QString dir = QString::fromLocal8Bit(argv[1]);
    bool ok = WriteSvg(dir);
    // `&& ok` comes after the write, so every size is still tried after a failure; any failure
    // makes the exit code 1.
    for (int size : kSizes) ok = WritePng(dir, size) && ok;
    if (!ok) std::fprintf(stderr, "orvane-icons: could not write the icons into %s\n", argv[1]);
    return ok ? 0 : 1;
}
