#include "console/FormTemplate.h"

#include <qdrawutil.h>

#include <QAccessible>
#include <QAccessibleWidget>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPainter>
#include <QProxyStyle>
#include <QPushButton>
#include <QRadioButton>
#include <QStyle>
#include <QStyleFactory>
#include <QStyleOptionGroupBox>
#include <string_view>

#include "ToolTips.h"

namespace {

using K = ControlKind;

// Dialog 101, in template order.
constexpr ControlTemplate kForm[] = {
    {-1, K::Label, "トラック：ファイル", 131, 86, 45, 8},
    {-1, K::Label, "ＴＩＭＥ", 131, 112, 20, 8},
    {IDC_TRACK_TEXT, K::ReadOnlyEdit, "", 131, 96, 226, 12},
    {IDC_ELAPSED, K::ReadOnlyEdit, "", 131, 120, 54, 12},
    {IDC_PLAY, K::PushButton, "＞", 129, 201, 35, 21},
    {IDC_PAUSE, K::PushButton, "｜｜", 175, 201, 20, 22},
    {IDC_PREVIOUS, K::PushButton, "≦", 205, 201, 19, 22},
    {IDC_NEXT, K::PushButton, "≧", 235, 201, 19, 21},
    {IDC_STOP, K::PushButton, "■", 263, 201, 19, 20},
    {IDC_REPEAT_NORMAL, K::AutoRadio, "通常再生", 137, 150, 45, 10},
    {IDC_REPEAT_ONE, K::AutoRadio, "１トラック連続再生", 197, 150, 71, 10},
    {IDC_REPEAT_ALL, K::AutoRadio, "全トラック連続再生", 277, 150, 73, 10},
    {-1, K::GroupBox, "リピートオプション", 129, 139, 230, 27},
    {IDC_TRACK_LIST, K::ListBox, "", 13, 33, 112, 47},
    {-1, K::Label, "現在の状態", 301, 112, 36, 8},
    {IDC_STATUS, K::ReadOnlyEdit, "", 303, 120, 54, 12},
    {IDC_PROGRAM_LIST, K::ListBox, "", 14, 120, 112, 102},
    {-1, K::Label, "プログラム再生リスト", 14, 111, 58, 8},
    {-1, K::GroupBox, "再生オプション", 129, 169, 230, 26},
    {IDC_ORDER_NORMAL, K::AutoRadio, "通常再生", 139, 180, 45, 10},
    {IDC_ORDER_PROGRAM, K::AutoRadio, "プログラム再生", 197, 180, 58, 10},
    {IDC_ORDER_RANDOM, K::AutoRadio, "ランダム再生", 277, 180, 53, 10},
    {IDC_ADD_TO_PROGRAM, K::PushButton, "▽▽", 39, 86, 24, 19},
    {IDC_CLOSE_TRAY, K::PushButton, "△", 323, 201, 20, 20, /*hidden=*/true},
    {IDC_OPEN_TRAY, K::PushButton, "▽", 293, 201, 20, 19},
    {-1, K::Label, "TOTAL", 245, 112, 23, 8},
    {-1, K::Label, "残り時間", 189, 112, 28, 8},
    {IDC_TOTAL, K::ReadOnlyEdit, "", 246, 120, 54, 12},
    {IDC_REMAINING, K::ReadOnlyEdit, "", 189, 120, 54, 12},
    {-1, K::Label, "MODE", 13, 9, 20, 8},
    {IDC_MODE, K::ReadOnlyEdit, "", 35, 7, 54, 12},
    {IDC_CLEAR_PROGRAM, K::PushButton, "clear", 70, 86, 23, 19},
    {IDC_MODE_CD, K::AutoRadio, "再生リスト・ＣＤ", 13, 23, 60, 10},
    {IDC_MODE_MIDI, K::AutoRadio, "再生リスト・ＭＩＤＩ", 129, 23, 65, 10},
    {IDC_MODE_MP3, K::AutoRadio, "再生リスト・ＭＰ３", 247, 23, 67, 10},
    {IDC_MIDI_LIST, K::ListBox, "", 129, 33, 113, 48},
    {IDC_MP3_LIST, K::ListBox, "", 247, 33, 112, 49},
};

// The form's own style: Fusion whatever the desktop's theme, because the form's fixed geometry
// was drawn for one set of metrics, with the desktop's palette (widgets take the application's
// palette, not the style's). On top of Fusion: radio buttons with the compact indicator of the
// toolkit the layout was drawn for (13 pixels, 3 pixels to the text), so that the longer captions
// fit their boxes, and group boxes with the caption on the frame's top line, as dialog templates
// draw them, so that the frame's line runs above the radios the box holds.
class CFormStyle : public QProxyStyle {
  public:
    CFormStyle() : QProxyStyle(QStyleFactory::create(QStringLiteral("Fusion"))) {}

    int pixelMetric(PixelMetric metric, const QStyleOption* option,
                    const QWidget* widget) const override {
        switch (metric) {
            case PM_ExclusiveIndicatorWidth:
            case PM_ExclusiveIndicatorHeight:
                return 13;
            case PM_RadioButtonLabelSpacing:
                return 3;
            default:
                return QProxyStyle::pixelMetric(metric, option, widget);
        }
    }

    QRect subControlRect(ComplexControl control, const QStyleOptionComplex* option, SubControl sub,
                         const QWidget* widget) const override {
        const auto* box = qstyleoption_cast<const QStyleOptionGroupBox*>(option);
        if (control != CC_GroupBox || !box)
            return QProxyStyle::subControlRect(control, option, sub, widget);
        const QFontMetrics& metrics = box->fontMetrics;
        const int lineY = metrics.height() / 2;
        switch (sub) {
            case SC_GroupBoxLabel: {
                const int indent = metrics.averageCharWidth();
                return QRect(box->rect.left() + indent, box->rect.top(),
                             metrics.horizontalAdvance(box->text) + 2 * kCaptionGap,
                             metrics.height());
            }
            case SC_GroupBoxFrame:
                return box->rect.adjusted(0, lineY, 0, 0);
            case SC_GroupBoxContents:
                return box->rect.adjusted(2, metrics.height() + 1, -2, -2);
            default:
                return QProxyStyle::subControlRect(control, option, sub, widget);
        }
    }

    void drawComplexControl(ComplexControl control, const QStyleOptionComplex* option,
                            QPainter* painter, const QWidget* widget) const override {
        const auto* box = qstyleoption_cast<const QStyleOptionGroupBox*>(option);
        if (control != CC_GroupBox || !box) {
            QProxyStyle::drawComplexControl(control, option, painter, widget);
            return;
        }
        const QRect label = subControlRect(control, option, SC_GroupBoxLabel, widget);
        painter->save();
        // The frame, an etched line, broken where the caption crosses its top line.
        painter->setClipRegion(QRegion(box->rect).subtracted(label));
        const QRect frame = subControlRect(control, option, SC_GroupBoxFrame, widget);
        qDrawShadeRect(painter, frame, box->palette, /*sunken=*/true, 1, 0);
        painter->setClipping(false);
        drawItemText(painter, label.adjusted(kCaptionGap, 0, 0, 0),
                     Qt::AlignLeft | Qt::AlignVCenter | Qt::TextShowMnemonic, box->palette,
                     box->state & State_Enabled, box->text, QPalette::WindowText);
        painter->restore();
    }

  private:
    static constexpr int kCaptionGap = 2;  // clear space on each side of the caption
};

QStyle* FormStyle(QWidget* form) {
    auto* style = form->findChild<CFormStyle*>(QString(), Qt::FindDirectChildrenOnly);
    if (!style) {
        style = new CFormStyle;
        style->setParent(form);
        form->setStyle(style);
    }
    return style;
}

QWidget* MakeControl(const ControlTemplate& t, QWidget* form) {
    const QString caption = QString::fromUtf8(t.caption);
    switch (t.kind) {
        case K::Label: {
            auto* label = new QLabel(caption, form);
            label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
            return label;
        }
        case K::ReadOnlyEdit: {
            auto* edit = new QLineEdit(form);
            edit->setReadOnly(true);
            edit->setFocusPolicy(Qt::ClickFocus);
            return edit;
        }
        case K::PushButton: {
            auto* button = new QPushButton(caption, form);
            button->setAutoDefault(false);
            button->setFocusPolicy(Qt::StrongFocus);  // the only tab stops of the form
            return button;
        }
        case K::AutoRadio: {
            auto* radio = new QRadioButton(caption, form);
            // Exclusive within the button group the view puts it in (not across the form), and
            // so a radio button, not a check box, to assistive technology.
            radio->setAutoExclusive(true);
            radio->setFocusPolicy(Qt::NoFocus);  // a click checks it; Tab never stops on it
            return radio;
        }
        case K::GroupBox: {
            auto* group = new QGroupBox(caption, form);
            // A frame drawn around its radios, which are its siblings: clicks go through it.
            group->setAttribute(Qt::WA_TransparentForMouseEvents);
            group->setFocusPolicy(Qt::NoFocus);
            return group;
        }
        case K::ListBox: {
            auto* list = new QListWidget(form);
            list->setSelectionMode(QAbstractItemView::SingleSelection);
            list->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
            list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
            list->setFocusPolicy(Qt::ClickFocus);
            return list;
        }
    }
    return nullptr;
}

// The read-only boxes and the list that have a label on the form: the label names them.
struct LabelFor {
    int id;
    const char* label;  // caption of the label, as in the template
};
constexpr LabelFor kLabels[] = {
    {IDC_TRACK_TEXT, "トラック：ファイル"},
    {IDC_ELAPSED, "ＴＩＭＥ"},
    {IDC_STATUS, "現在の状態"},
    {IDC_PROGRAM_LIST, "プログラム再生リスト"},
    {IDC_TOTAL, "TOTAL"},
    {IDC_REMAINING, "残り時間"},
    {IDC_MODE, "MODE"},
};

// A radio button as assistive technology sees it: a radio button, checked or not, whose press
// (or toggle) is a click, so that it reaches the view's click handler as the mouse does.
class CRadioAccessible : public QAccessibleWidget {
  public:
    explicit CRadioAccessible(QRadioButton* radio)
        : QAccessibleWidget(radio, QAccessible::RadioButton) {}

    QAccessible::State state() const override {
        QAccessible::State state = QAccessibleWidget::state();
        state.checkable = true;
        state.checked = Radio()->isChecked();
        return state;
    }
    QStringList actionNames() const override {
        return QStringList{pressAction(), toggleAction()} + QAccessibleWidget::actionNames();
    }
    void doAction(const QString& action) override {
        if (action == pressAction() || action == toggleAction())
            Radio()->click();
        else
            QAccessibleWidget::doAction(action);
    }

  private:
    QRadioButton* Radio() const { return static_cast<QRadioButton*>(widget()); }
};

QAccessibleInterface* FormAccessible(const QString& className, QObject* object) {
    // Every radio button of the program: the interface is made as the button is created, before
    // the form could mark it as its own.
    if (className == QLatin1String("QRadioButton") && object->isWidgetType())
        return new CRadioAccessible(static_cast<QRadioButton*>(object));
    return nullptr;
}

bool Inside(const ControlTemplate& inner, const ControlTemplate& outer) {
    return inner.x >= outer.x && inner.y >= outer.y &&
           inner.x + inner.width <= outer.x + outer.width &&
           inner.y + inner.height <= outer.y + outer.height;
}

// What assistive technology says for each control: a labelled box by its label (the label is
// its buddy), a button by what it does (its tooltip, not its symbol), a list without a label by
// its tooltip; a radio button by its caption, described by the caption of the group box it sits
// in (two groups both have "通常再生").
void NameForAssistiveTechnology(const std::vector<QWidget*>& controls) {
    const auto withId = [&](int id) -> QWidget* {
        for (QWidget* control : controls)
            if (control->objectName().toInt() == id) return control;
        return nullptr;
    };
    for (size_t i = 0; i < controls.size(); ++i)
        for (const LabelFor& l : kLabels)
            if (kForm[i].kind == K::Label && std::string_view(kForm[i].caption) == l.label) {
                auto* label = qobject_cast<QLabel*>(controls[i]);
                label->setBuddy(withId(l.id));
                withId(l.id)->setAccessibleName(label->text());
            }
    for (size_t i = 0; i < controls.size(); ++i) {
        const ControlTemplate& t = kForm[i];
        QWidget* control = controls[i];
        if (t.kind == K::AutoRadio) {
            control->setAccessibleName(QString::fromUtf8(t.caption));
            for (const ControlTemplate& box : kForm)
                if (box.kind == K::GroupBox && Inside(t, box))
                    control->setAccessibleDescription(QString::fromUtf8(box.caption));
        } else if (t.id > 0 && control->accessibleName().isEmpty()) {
            control->setAccessibleName(ToolTipText(t.id));
        }
    }
}

// Right edge a widened control may reach: the form's edge, or a little before the next control
// to its right on the same row (group boxes frame their radios and do not count).
int RightLimit(const ControlTemplate& t, const DialogUnits& units) {
    int limit = kFormWidthDlu - 2;
    for (const ControlTemplate& other : kForm) {
        if (&other == &t || other.kind == K::GroupBox || other.hidden || other.x <= t.x) continue;
        const bool sameRow = other.y < t.y + t.height && t.y < other.y + other.height;
        if (sameRow) limit = std::min(limit, other.x - 1);
    }
    return units.X(limit);
}

}  // namespace

int CaptionExtent(const QWidget* control) {
    const QFontMetrics& metrics = control->fontMetrics();
    if (auto* radio = qobject_cast<const QRadioButton*>(control)) {
        QStyleOptionButton option;
        option.initFrom(radio);
        option.text = radio->text();
        const QRect text =
            radio->style()->subElementRect(QStyle::SE_RadioButtonContents, &option, radio);
        return text.left() + metrics.horizontalAdvance(radio->text()) + 1;
    }
    if (auto* button = qobject_cast<const QPushButton*>(control)) {
        const int margin = button->style()->pixelMetric(QStyle::PM_ButtonMargin, nullptr, button);
        return metrics.horizontalAdvance(button->text()) + margin;
    }
    if (auto* label = qobject_cast<const QLabel*>(control))
        return metrics.horizontalAdvance(label->text()) + 2 * label->margin() + 1;
    return 0;
}

std::span<const ControlTemplate> FormTemplate() {
    return kForm;
}

std::vector<QWidget*> BuildForm(QWidget* form, const DialogUnits& units) {
    static const bool factoryInstalled = (QAccessible::installFactory(FormAccessible), true);
    (void)factoryInstalled;
    std::vector<QWidget*> controls;
    for (const ControlTemplate& t : kForm) {
        QWidget* control = MakeControl(t, form);
        control->setStyle(FormStyle(form));
        if (t.id > 0) control->setObjectName(QString::number(t.id));
        QRect box = units.ToPixels(t.x, t.y, t.width, t.height);
        const int needed = CaptionExtent(control);
        if (needed > box.width()) box.setWidth(std::min(needed, RightLimit(t, units) - box.x()));
        control->setGeometry(box);
        if (t.hidden) control->hide();
        controls.push_back(control);
    }
    NameForAssistiveTechnology(controls);
    return controls;
}
