#include "AboutDlg.h"

#include <QLabel>
#include <QPushButton>

#include "AppIcon.h"
#include "console/DialogUnits.h"
#include "console/Texts.h"

namespace {

struct Line {
    const char* text;
    int x, y, width, height;
};

// The five text lines of the box, left-aligned, in dialog units of its 9-point font.
constexpr Line kLines[] = {
    {"Orvane Version 3.0", 49, 17, 72, 8},
    {"Created by the Orvane developers", 49, 33, 67, 8},
    {"e-mail: orvane@example.org", 49, 43, 80, 8},
    {"HP: Orvane project page", 49, 59, 87, 8},
    {"HPAddress: https://example.org/orvane/", 49, 71, 92, 19},
};

constexpr int kWidthDlu = 235;
constexpr int kHeightDlu = 105;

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

    // A line longer than its box in this font is widened to the right edge rather than cut.
    const int right = width() - units.X(4);
    for (const Line& line : kLines) {
        auto* label = new QLabel(QString::fromUtf8(line.text), this);
        label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
        label->setWordWrap(line.height > 8);
        QRect box = units.ToPixels(line.x, line.y, line.width, line.height);
        box.setWidth(
            qMin(qMax(box.width(), label->fontMetrics().horizontalAdvance(label->text()) + 2),
                 right - box.x()));
        label->setGeometry(box);
    }
}
