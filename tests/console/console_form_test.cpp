// The form: its controls in template order, their settings, the radio groups and the tooltips.
#include <gtest/gtest.h>

#include <QApplication>
#include <QGroupBox>
#include <QHelpEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPalette>
#include <QProxyStyle>
#include <QPushButton>
#include <QRadioButton>
#include <QStyleFactory>
#include <QToolTip>
#include <QtTest/QTest>

#include "common/qt_test_env.h"
#include "console/FormTemplate.h"
#include "console/OrvaneView.h"
#include "console/view/ToolTips.h"
#include "platform/cdaudio/fake_cdaudio.h"
#include "view_on_devices.h"

namespace {

// Fixture giving each test a fresh view over its own PlayerState and fake CD; the members are
// declared state, cd, view, so both exist before the view's constructor is handed them.
class FormTest : public ::testing::Test {
  protected:
    FormTest() : view(state, cd) {}

    // The form's controls in creation order.
    std::vector<QWidget*> Controls() const {
        std::vector<QWidget*> controls;
        // Only direct children are taken, and children that are not widgets are skipped, so the
        // list can be matched one to one against the template entries.
        for (QObject* child : view.children())
            if (auto* w = qobject_cast<QWidget*>(child)) controls.push_back(w);
        return controls;
    }
    // Maps a template kind to the exact Qt class name the view must create; a kind not listed
    // gives an empty name, which no real class name matches, so such a control fails the test.
    static const char* KindName(ControlKind kind) {
        switch (kind) {
            case ControlKind::Label:
                return "QLabel";
            case ControlKind::ReadOnlyEdit:
                return "QLineEdit";
            case ControlKind::PushButton:
                return "QPushButton";
            case ControlKind::AutoRadio:
                return "QRadioButton";
            case ControlKind::GroupBox:
                return "QGroupBox";
            case ControlKind::ListBox:
                return "QListWidget";
        }
        return "";
    }
    // Push and radio buttons both come through QAbstractButton; line edits and lists give an empty
    // string, so their template caption must be empty too.
    static QString Caption(QWidget* w) {
        if (auto* l = qobject_cast<QLabel*>(w)) return l->text();
        if (auto* b = qobject_cast<QAbstractButton*>(w)) return b->text();
        if (auto* g = qobject_cast<QGroupBox*>(w)) return g->title();
        return {};
    }

    PlayerState state;
    orvane::cdaudio::FakeCdAudio cd;
    orvane_test::ViewOnDevices view;
};

TEST_F(FormTest, ControlsFollowTheTemplateInOrderKindCaptionIdAndPlace) {
    // Dialog units scale with the view's font, so the expected pixel sizes follow whatever font
    // the platform supplies; for example, 377 horizontal units become units.X(377) pixels.
    const DialogUnits units = DialogUnits::ForFont(view.font());
    EXPECT_EQ(view.size(), QSize(units.X(377), units.Y(233)));
    const auto controls = Controls();
    const auto form = FormTemplate();
    // Both counts are asserted before the loop reads controls[i], so a short list stops the test
    // instead of being read past its end.
    ASSERT_EQ(controls.size(), form.size());
    ASSERT_EQ(form.size(), 37u);
    for (size_t i = 0; i < form.size(); ++i) {
        const ControlTemplate& t = form[i];
        QWidget* w = controls[i];
        SCOPED_TRACE(testing::Message() << "control " << i << " id " << t.id << " " << t.caption);
        EXPECT_STREQ(w->metaObject()->className(), KindName(t.kind));
        // A positive id is carried as the object name, for example 1002 as "1002"; a control with
        // no positive id must have an empty name and is not looked up through Control.
        EXPECT_EQ(w->objectName(), t.id > 0 ? QString::number(t.id) : QString());
        if (t.id > 0) {
            EXPECT_EQ(view.Control(t.id), w);
        }
        EXPECT_EQ(Caption(w), QString::fromUtf8(t.caption));
        const QRect box = units.ToPixels(t.x, t.y, t.width, t.height);
        // Position and height must match the template exactly, while width may only grow, which
        // lets a control widen to fit its caption in the view's font.
        EXPECT_EQ(w->geometry().topLeft(), box.topLeft());
        EXPECT_EQ(w->height(), box.height());
        EXPECT_GE(w->width(), box.width());
        // IDC_CLOSE_TRAY is the one control that starts hidden; every other one must be visible.
        EXPECT_EQ(w->isHidden(), t.id == IDC_CLOSE_TRAY);
    }
}

TEST_F(FormTest, EveryCaptionFitsAndNoTwoControlsOverlap) {
    std::vector<QWidget*> placed;
    for (QWidget* w : Controls()) {
        // Hidden controls are left out of both the fit check and the overlap check.
        if (w->isHidden()) continue;
        const QString caption = Caption(w);
        if (!caption.isEmpty() && !qobject_cast<QGroupBox*>(w)) {
            // The caption extent must be strictly wider than the bare text advance and no wider
            // than the control, so the text plus whatever the extent adds around it stays inside.
            EXPECT_GT(CaptionExtent(w), w->fontMetrics().horizontalAdvance(caption));
            EXPECT_LE(CaptionExtent(w), w->width()) << caption.toStdString() << " is cut off";
            EXPECT_LE(w->fontMetrics().height(), w->height()) << caption.toStdString();
        }
        EXPECT_TRUE(view.rect().contains(w->geometry()))
            << caption.toStdString() << " " << w->objectName().toStdString();
        // Group boxes enclose their radios and so are kept out of the overlap list; every other
        // visible pair is compared once, n*(n-1)/2 checks.
        if (!qobject_cast<QGroupBox*>(w)) placed.push_back(w);
    }
    for (size_t a = 0; a < placed.size(); ++a)
        for (size_t b = a + 1; b < placed.size(); ++b)
            EXPECT_FALSE(placed[a]->geometry().intersects(placed[b]->geometry()))
                << Caption(placed[a]).toStdString() << placed[a]->objectName().toStdString()
                << " overlaps " << Caption(placed[b]).toStdString()
                << placed[b]->objectName().toStdString();
}

TEST_F(FormTest, ControlSettings) {
    for (QWidget* w : Controls()) {
        const bool button = qobject_cast<QPushButton*>(w) != nullptr;
        // Tab focus is required exactly on push buttons: a radio, edit or list that takes Tab
        // fails, and so does a push button that does not.
        EXPECT_EQ(bool(w->focusPolicy() & Qt::TabFocus), button)
            << "only push buttons are tab stops";
        if (auto* edit = qobject_cast<QLineEdit*>(w)) {
            EXPECT_TRUE(edit->isReadOnly());
        }
        if (auto* list = qobject_cast<QListWidget*>(w)) {
            EXPECT_EQ(list->selectionMode(), QAbstractItemView::SingleSelection);
            EXPECT_FALSE(list->isSortingEnabled()) << "items stay in the order added";
        }
    }
}

TEST_F(FormTest, RadioGroupsAreIndependentAndSetTheirOption) {
    view.show();
    view.Console().ResetConsole();
    // Each case clicks one radio and names, as a pointer to a member, the PlayerState field that
    // click must set and its value; within each option the values go 3, 2, 1, so every click
    // changes what is stored.
    const struct {
        int click;
        int32_t PlayerState::*field;
        int32_t value;
    } cases[] = {
        {IDC_REPEAT_ALL, &PlayerState::repeatOption, 3},
        {IDC_REPEAT_ONE, &PlayerState::repeatOption, 2},
        {IDC_REPEAT_NORMAL, &PlayerState::repeatOption, 1},
        {IDC_ORDER_RANDOM, &PlayerState::playOption, 3},
        {IDC_ORDER_PROGRAM, &PlayerState::playOption, 2},
        {IDC_ORDER_NORMAL, &PlayerState::playOption, 1},
        {IDC_MODE_MP3, &PlayerState::sourceMode, 3},
        {IDC_MODE_MIDI, &PlayerState::sourceMode, 2},
        {IDC_MODE_CD, &PlayerState::sourceMode, 1},
    };
    // The three radio groups by numeric id; after every click, each group must still have exactly
    // one checked button.
    const int groups[3][3] = {{1007, 1008, 1009}, {1013, 1014, 1015}, {1023, 1024, 1025}};
    for (const auto& c : cases) {
        auto* radio = qobject_cast<QRadioButton*>(view.Control(c.click));
        // The click lands inside the button, four pixels from its left edge at mid height.
        QTest::mouseClick(radio, Qt::LeftButton, {}, QPoint(4, radio->height() / 2));
        EXPECT_EQ(state.*c.field, c.value) << c.click;
        for (const auto& group : groups) {
            int checked = 0;
            for (int id : group)
                checked += qobject_cast<QRadioButton*>(view.Control(id))->isChecked();
            EXPECT_EQ(checked, 1) << "after clicking " << c.click;
        }
        EXPECT_TRUE(radio->isChecked());
    }
    const char* modeTexts[] = {"ＣＤ", "ＭＩＤＩ", "ＭＰ３"};
    // This assumes the three mode ids run consecutively from IDC_MODE_CD; for example, mode 2
    // clicks IDC_MODE_CD + 1 and expects the second text, modeTexts[1], in the IDC_MODE edit.
    for (int mode = 3; mode >= 1; --mode) {
        QTest::mouseClick(view.Control(IDC_MODE_CD + mode - 1), Qt::LeftButton, {}, QPoint(4, 6));
        EXPECT_EQ(qobject_cast<QLineEdit*>(view.Control(IDC_MODE))->text(),
                  QString::fromUtf8(modeTexts[mode - 1]));
    }
}

TEST_F(FormTest, TooltipsByTableAndIdAsNumber) {
    // Ids 1000 to 1027, each with the exact tooltip expected; ids that have no text of their own,
    // such as 1007 to 1009, show their id as decimal digits.
    const std::pair<int, const char*> table[] = {
        {1000, "現在のトラック"},
        {1001, "現在のタイム"},
        {1002, "再生"},
        {1003, "一時停止"},
        {1004, "後トラックに移動"},
        {1005, "前トラックに移動"},
        {1006, "停止"},
        {1007, "1007"},
        {1008, "1008"},
        {1009, "1009"},
        {1010, "ＣＤ利用可能トラック"},
        {1011, "メディアの状態"},
        {1012, "プログラム再生リスト"},
        {1013, "1013"},
        {1014, "1014"},
        {1015, "1015"},
        {1016, "プログラムリストに追加"},
        {1017, "ディスクトレイを閉める"},
        {1018, "ディスクトレイを開ける"},
        {1019, "総合タイム"},
        {1020, "カレント残タイム"},
        {1021, "現在のモード"},
        {1022, "プログラムリストのクリア"},
        {1023, "ＣＤ"},
        {1024, "ＭＩＤＩ"},
        {1025, "ＭＰ３"},
        {1026, "ＭＩＤＩ利用可能ファイル"},
        {1027, "ＭＰ３利用可能ファイル"},
    };
    for (const auto& [id, text] : table)
        EXPECT_EQ(view.Control(id)->toolTip(), QString::fromUtf8(text)) << id;
    // Controls with no object name, meaning no positive id, must carry no tooltip at all.
    for (QWidget* w : Controls())
        if (w->objectName().isEmpty()) {
            EXPECT_TRUE(w->toolTip().isEmpty()) << Caption(w).toStdString();
        }
    // ToolTipText gives an empty string for id 0 and falls back to the decimal digits for an id it
    // has no text for, so 4242 gives "4242".
    EXPECT_EQ(ToolTipText(0), QString());
    EXPECT_EQ(ToolTipText(4242), "4242");
}

TEST_F(FormTest, HoveringShowsTheTooltipOfControlsOnly) {
    view.show();
    // Sends a ToolTip help event at (3,3) inside the widget; the text counts only if the event was
    // accepted and a tooltip is actually showing, otherwise the result is empty.
    const auto hover = [](QWidget* w) {
        const QPoint at(3, 3);
        QHelpEvent event(QEvent::ToolTip, at, w->mapToGlobal(at));
        QApplication::sendEvent(w, &event);
        return event.isAccepted() && QToolTip::isVisible() ? QToolTip::text() : QString();
    };
    EXPECT_EQ(hover(view.Control(IDC_REPEAT_ALL)), "1009");
    EXPECT_EQ(hover(view.Control(IDC_PLAY)), "再生");
    for (QWidget* w : Controls())
        if (qobject_cast<QLabel*>(w) || qobject_cast<QGroupBox*>(w)) {
            EXPECT_EQ(hover(w), QString()) << Caption(w).toStdString();
        }
}

TEST_F(FormTest, GroupBoxCaptionSitsOnTheFrameLineAboveItsRadios) {
    view.show();
    // The check works on a grab of the shown view, so it depends on the pixels the style really
    // paints.
    const QImage image = view.grab().toImage();
    const auto groups = view.findChildren<QGroupBox*>(QString(), Qt::FindDirectChildrenOnly);
    ASSERT_EQ(groups.size(), 2);
    for (QGroupBox* group : groups) {
        SCOPED_TRACE(group->title().toStdString());
        const QRect box = group->geometry();
        const QColor background = image.pixelColor(1, 1);  // the form, where nothing is drawn
        // The frame's top line: the first row that differs from the background right of the
        // caption, all the way to the box's right edge.
        const int captionEnd = box.left() + group->fontMetrics().horizontalAdvance(group->title()) +
                               2 * group->fontMetrics().averageCharWidth();
        int lineY = -1;
        for (int y = box.top(); y < box.bottom() && lineY < 0; ++y) {
            int drawn = 0;
            for (int x = captionEnd; x < box.right() - 4; ++x)
                drawn += image.pixelColor(x, y) != background;
            // A row qualifies when more than nine tenths of the scanned span differs from the
            // background; with a 200-pixel span, more than 180 pixels must differ.
            if (drawn > (box.right() - 4 - captionEnd) * 9 / 10) lineY = y;
        }
        ASSERT_GE(lineY, 0) << "no frame line found";
        const int textHeight = group->fontMetrics().height();
        // The line must fall strictly between a quarter and three quarters of a text height below
        // the box top; with a 16-pixel font, that means between top+4 and top+12.
        EXPECT_GT(lineY, box.top() + textHeight / 4) << "the line crosses the caption";
        EXPECT_LT(lineY, box.top() + textHeight * 3 / 4) << "the line crosses the caption";
        int radios = 0;
        for (auto* radio : view.findChildren<QRadioButton*>()) {
            // Radios are assigned to a group by whether their centre lies in its box; each group
            // must hold exactly three, all wholly inside the box and starting below the line.
            if (!box.contains(radio->geometry().center())) continue;
            ++radios;
            EXPECT_GT(radio->geometry().top(), lineY) << radio->text().toStdString();
            EXPECT_TRUE(box.contains(radio->geometry())) << radio->text().toStdString();
        }
        EXPECT_EQ(radios, 3);
    }
}

TEST_F(FormTest, TabStopsOnlyOnPushButtonsAfterClickingARadio) {
    view.show();
    view.activateWindow();
    // The view is made the active window so that key clicks move focus inside it; focus starts on
    // IDC_PLAY.
    QApplication::setActiveWindow(&view);
    view.Control(IDC_PLAY)->setFocus();
    for (int id : {IDC_REPEAT_ONE, IDC_ORDER_RANDOM, IDC_MODE_MIDI}) {
        QWidget* radio = view.Control(id);
        // The click may give the radio focus, yet every Tab or Backtab that follows must still
        // land on a push button.
        QTest::mouseClick(radio, Qt::LeftButton, {}, QPoint(4, radio->height() / 2));
        for (int tab = 0; tab < 16; ++tab) {
            QWidget* from = QApplication::focusWidget();
            ASSERT_NE(from, nullptr);
            // Every third press (tab 2, 5, 8 and so on) is a Backtab, so focus moves both ways,
            // over 16 presses per radio.
            QTest::keyClick(from, tab % 3 == 2 ? Qt::Key_Backtab : Qt::Key_Tab);
            QWidget* at = QApplication::focusWidget();
            ASSERT_NE(at, nullptr);
            EXPECT_TRUE(qobject_cast<QPushButton*>(at))
                << "after clicking " << id << ", Tab stopped on " << at->metaObject()->className()
                << " " << at->objectName().toStdString();
        }
    }
}

TEST_F(FormTest, EveryControlHasANameToSpeak) {
    const std::pair<int, const char*> names[] = {
        {IDC_PLAY, "再生"},
        {IDC_PAUSE, "一時停止"},
        {IDC_PREVIOUS, "後トラックに移動"},
        {IDC_NEXT, "前トラックに移動"},
        {IDC_STOP, "停止"},
        {IDC_OPEN_TRAY, "ディスクトレイを開ける"},
        {IDC_TRACK_TEXT, "トラック：ファイル"},
        {IDC_ELAPSED, "ＴＩＭＥ"},
        {IDC_STATUS, "現在の状態"},
        {IDC_TOTAL, "TOTAL"},
        {IDC_REMAINING, "残り時間"},
        {IDC_MODE, "MODE"},
        {IDC_PROGRAM_LIST, "プログラム再生リスト"},
        {IDC_TRACK_LIST, "ＣＤ利用可能トラック"},
        {IDC_REPEAT_ONE, "１トラック連続再生"},
        {IDC_ORDER_NORMAL, "通常再生"},
    };
    for (const auto& [id, name] : names)
        EXPECT_EQ(view.Control(id)->accessibleName(), QString::fromUtf8(name)) << id;
    for (QWidget* w : Controls()) {
        if (w->objectName().isEmpty()) continue;
        // Every control that has an id must have an accessible name.
        EXPECT_FALSE(w->accessibleName().isEmpty()) << w->objectName().toStdString();
        // A label with a buddy must pass its own text on as the buddy's accessible name.
        if (auto* label = qobject_cast<QLabel*>(w); label && label->buddy()) {
            EXPECT_EQ(label->buddy()->accessibleName(), label->text());
        }
    }
    const std::pair<int, const char*> groups[] = {
        {IDC_REPEAT_NORMAL, "リピートオプション"},
        {IDC_REPEAT_ALL, "リピートオプション"},
        {IDC_ORDER_NORMAL, "再生オプション"},
        {IDC_ORDER_RANDOM, "再生オプション"},
        {IDC_MODE_CD, ""},
    };
    // Radios carry their group's title as their accessible description; IDC_MODE_CD is expected to
    // have an empty one.
    for (const auto& [id, group] : groups)
        EXPECT_EQ(view.Control(id)->accessibleDescription(), QString::fromUtf8(group)) << id;
}

// The form keeps its own style whatever the application's, with the application's palette.
TEST(FormStyleTest, FusionUnderAnotherStyleWithTheDesktopPalette) {
    // The style and palette belong to the whole application, so they are saved here and put back
    // at the end, keeping them from carrying into later tests.
    const QString before = QApplication::style()->name();
    const QPalette palette = QApplication::palette();
    // The application gets another style and a dark window palette before the view is built, so
    // the view is created under both.
    QApplication::setStyle(QStyleFactory::create(QStringLiteral("Windows")));
    QPalette desktop = QApplication::palette();
    desktop.setColor(QPalette::Window, QColor(40, 44, 52));
    desktop.setColor(QPalette::WindowText, QColor(230, 230, 230));
    QApplication::setPalette(desktop);
    {
        PlayerState state;
        orvane::cdaudio::FakeCdAudio cd;
        orvane_test::ViewOnDevices view(state, cd);
        // Each direct child must run on a proxy whose base style is Fusion while still taking the
        // window colour from the application's palette.
        for (QWidget* w : view.findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly)) {
            SCOPED_TRACE(w->objectName().toStdString());
            auto* proxy = qobject_cast<QProxyStyle*>(w->style());
            ASSERT_NE(proxy, nullptr);
            EXPECT_EQ(proxy->baseStyle()->name().toLower(), "fusion");
            EXPECT_EQ(w->palette().color(QPalette::Window), QColor(40, 44, 52));
            // As in the fit test, hidden controls and group boxes are not measured.
            if (!w->isHidden() && !qobject_cast<QGroupBox*>(w)) {
                EXPECT_LE(CaptionExtent(w), w->width());
            }
        }
    }
    // The view is already destroyed by the closing brace above, before the saved style and palette
    // are restored.
    QApplication::setStyle(QStyleFactory::create(before));
    QApplication::setPalette(palette);
}

}  // namespace
