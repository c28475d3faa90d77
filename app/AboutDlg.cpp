#include "AboutDlg.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QPushButton>

#include "AppIcon.h"
#include "console/DialogUnits.h"
#include "console/Texts.h"

namespace {

struct Line {
    QString text;
    int x, y, width, height;
};

constexpr int kWidthDlu = 235;
constexpr int kHeightDlu = 105;

// The licence the package metadata declares (an SPDX expression); a LicenseRef- name is shown
// without its prefix.
QString LicenseText() {
    QString license = QStringLiteral(ORVANE_LICENSE);
    license.remove(QStringLiteral("LicenseRef-"));
    return license;
}

// Where the manual page is: beside the running program when it is installed (wherever the
// prefix or the package put it), else where the configured install puts it.
QString ManualPath() {
    const QString page = QStringLiteral("/man1/orvane.1");
    QString up;
    for (int i = 0, n = int(QStringLiteral(ORVANE_INSTALL_BINDIR).split('/').size()); i < n; ++i)
        up += QStringLiteral("/..");
    const QString installed = QDir::cleanPath(QCoreApplication::applicationDirPath() + up +
                                              QStringLiteral("/" ORVANE_INSTALL_MANDIR) + page);
    if (QFileInfo::exists(installed)) return installed;
    return QStringLiteral(ORVANE_INSTALL_FULL_MANDIR) + page;
}

}  // namespace

CAboutDlg::CAboutDlg(QWidget* parent) : QDialog(parent) {
    setWindowTitle(AppTitle());
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowCloseButtonHint);
    setModal(true);
    const QFont font = DialogFont(9);
    setFont(font);
    const DialogUnits units = DialogUnits::ForFont(font);
    setFixedSize(units.X(kWidthDlu), units.Y(kHeightDlu));

    auto* icon = new QLabel(this);
    const QRect iconBox = units.ToPixels(11, 17, 20, 20);
    icon->setPixmap(DrawAppIcon(qMin(iconBox.width(), iconBox.height())));
    icon->setGeometry(iconBox);

    auto* ok = new QPushButton(QStringLiteral("OK"), this);
    ok->setObjectName(QStringLiteral("1"));
    ok->setDefault(true);
    ok->setGeometry(units.ToPixels(178, 7, 50, 16));
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);

    // The five text lines of the box, left-aligned, in dialog units of its 9-point font.
    const Line lines[] = {
        {QStringLiteral("Orvane Version " ORVANE_VERSION), 49, 17, 72, 8},
        {QStringLiteral("Created by the Orvane developers"), 49, 33, 67, 8},
        {QStringLiteral("License: ") + LicenseText(), 49, 43, 80, 8},
        {QStringLiteral("Manual: man orvane"), 49, 59, 87, 8},
        {ManualPath(), 49, 71, 92, 19},
    };
    // A line longer than its box in this font is widened to the right edge rather than cut; one
    // longer still (a deep install prefix) is shortened in its middle, whole in its tooltip.
    const int right = width() - units.X(4);
    for (const Line& line : lines) {
        auto* label = new QLabel(line.text, this);
        label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
        label->setWordWrap(line.height > 8);
        QRect box = units.ToPixels(line.x, line.y, line.width, line.height);
        const int wide = label->fontMetrics().horizontalAdvance(line.text) + 2;
        box.setWidth(qMin(qMax(box.width(), wide), right - box.x()));
        if (wide > box.width()) {
            label->setText(
                label->fontMetrics().elidedText(line.text, Qt::ElideMiddle, box.width() - 2));
            label->setToolTip(line.text);
        }
        label->setGeometry(box);
    }
}
