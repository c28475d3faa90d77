// The console at start-up: its state, and what it shows for the disc in the drive.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QRadioButton>
#include <QTimer>
#include <QtTest/QTest>
#include <algorithm>

#include "common/disc_image.h"
#include "common/message_recorder.h"
#include "common/qt_test_env.h"
#include "console/DeviceTexts.h"
#include "console/FormTemplate.h"
#include "console/OrvaneView.h"
#include "console/view/Messages.h"
#include "platform/cdaudio/cdaudio.h"
#include "platform/cdaudio/fake_cdaudio.h"
#include "view_on_devices.h"

using namespace orvane::cdaudio;
using orvane_test::Message;

namespace {

// Each test builds its own console: a real SDL output, one CD device the fixture owns, and a view
// over both; Start is the only way the device gets in, and every helper below reads a view
// control, so they need Start to have run first. Members are destroyed in reverse order, so the
// view goes before `cd`, whose device it was handed by reference.
class ConsoleTest : public ::testing::Test {
  protected:
    // The view is dropped explicitly before the temporary directory is removed, so nothing still
    // refers to the image files when they are deleted; `dir` stays empty unless a test called
    // Image, and then there is nothing to remove.
    void TearDown() override {
        view.reset();
        if (!dir.empty()) std::filesystem::remove_all(dir);
    }

    // Starts the console on `device`.
    void Start(std::unique_ptr<CdAudio> device) {
        // The fixture takes ownership here. The view receives only `*cd`, so the device must stay
        // alive for as long as the view does.
        cd = std::move(device);
        view = std::make_unique<orvane_test::ViewOnDevices>(state, *cd);
        // OnInitialUpdate reads the device and fills the boxes and lists; the tests check what it
        // left behind.
        view->OnInitialUpdate();
    }
    // The directory is made on the first call only. `sectors` gives one length per track, so {75,
    // 75, 75} is three tracks of 75 sectors, one second each at the CD's 75 sectors per second.
    std::filesystem::path Image(const std::vector<int>& sectors) {
        if (dir.empty()) dir = orvane_test::FreshTempDir("console");
        return orvane_test::MakeDiscImage(dir, "disc", sectors);
    }

    // These readers cast the control for `id` to the widget type they expect, so each id passed
    // must name a control of that type.
    QString Text(int id) const { return qobject_cast<QLineEdit*>(view->Control(id))->text(); }
    QStringList Items(int id) const {
        QStringList items;
        const auto* list = qobject_cast<QListWidget*>(view->Control(id));
        for (int i = 0; i < list->count(); ++i) items << list->item(i)->text();
        return items;
    }
    int Selected(int id) const {
        return qobject_cast<QListWidget*>(view->Control(id))->currentRow();
    }
    bool Checked(int id) const {
        return qobject_cast<QRadioButton*>(view->Control(id))->isChecked();
    }

    orvane_test::MessageRecorder recorder;
    PlayerState state;
    // What a disc image plays through, as the application's one output.
    std::shared_ptr<orvane::audio::SoundOutput> output = orvane::audio::MakeSdlOutput();
    std::unique_ptr<CdAudio> cd;
    std::unique_ptr<orvane_test::ViewOnDevices> view;
    std::filesystem::path dir;
};

// The defaults are checked on a fresh PlayerState, not on the fixture's. The program list has 101
// entries so that positions 1 to 100 index it directly.
TEST_F(ConsoleTest, PlayerStateAndViewStartWithTheirInitialValues) {
    const PlayerState fresh;
    EXPECT_EQ(fresh.sourceMode, 1);
    EXPECT_EQ(fresh.deviceState, 1);
    EXPECT_EQ(fresh.transport, 0);
    EXPECT_EQ(fresh.repeatOption, 1);
    EXPECT_EQ(fresh.playOption, 1);
    EXPECT_EQ(fresh.noDisc, 0);
    EXPECT_EQ(fresh.discSeen, 0);
    EXPECT_EQ(fresh.programPosition, 1);
    EXPECT_EQ(fresh.openMidiIndex, 1);
    EXPECT_EQ(fresh.selectedMidiIndex, 0);
    EXPECT_EQ(fresh.selectedMp3Index, 0);
    EXPECT_EQ(fresh.mciDeviceId, 0u);
    EXPECT_EQ(fresh.timerId, 0u);
    EXPECT_EQ(fresh.stopRequest, 0);
    for (const TimeFields* t : {&fresh.elapsed, &fresh.remaining, &fresh.total})
        EXPECT_TRUE(t->hours == 0 && t->minutes == 0 && t->seconds == 0);
    EXPECT_EQ(PlayerState::programCapacity, 100);
    EXPECT_EQ(fresh.programList.size(), 101u) << "positions 1 to 100";
    EXPECT_EQ(PlayerState::timerInterval, 100u);

    // This view is never given OnInitialUpdate, so the track count stays 0 and no status timer has
    // been started.
    FakeCdAudio fake;
    orvane_test::ViewOnDevices fresh_view(state, fake);
    EXPECT_EQ(fresh_view.Console().currentTrack, 1);
    EXPECT_EQ(fresh_view.Console().trackCount, 0);
    EXPECT_EQ(fresh_view.Console().midiPaths.size(), 200u);
    EXPECT_EQ(fresh_view.Console().mp3Paths.size(), 200u);
    EXPECT_FALSE(fresh_view.StatusTimerRunning());
}

TEST_F(ConsoleTest, InitialUpdateShowsTheDefaultOptionsAndZeroTimes) {
    // A default fake device: the options show their defaults and the three time boxes read 0:0:0.
    Start(std::make_unique<FakeCdAudio>());
    for (int id : {IDC_REPEAT_NORMAL, IDC_ORDER_NORMAL, IDC_MODE_CD})
        EXPECT_TRUE(Checked(id)) << id;
    for (int id : {IDC_REPEAT_ONE, IDC_REPEAT_ALL, IDC_ORDER_PROGRAM, IDC_ORDER_RANDOM,
                   IDC_MODE_MIDI, IDC_MODE_MP3})
        EXPECT_FALSE(Checked(id)) << id;
    for (int id : {IDC_ELAPSED, IDC_REMAINING, IDC_TOTAL}) EXPECT_EQ(Text(id), "0:0:0") << id;
    EXPECT_EQ(Text(IDC_MODE), "ＣＤ");
    EXPECT_TRUE(recorder.messages.empty());
}

TEST_F(ConsoleTest, TwelveTrackDiscFillsTheTrackList) {
    // Twelve tracks of 75 sectors each; the list is labelled from Track 1, and the first row is
    // the one selected.
    const auto cue = Image(std::vector<int>(12, 75));
    ASSERT_FALSE(cue.empty());
    Start(MakeImageCdAudio(*output, cue.string()));
    QStringList expected;
    for (int t = 1; t <= 12; ++t) expected << QStringLiteral("Track %1").arg(t);
    EXPECT_EQ(Items(IDC_TRACK_LIST), expected);
    EXPECT_EQ(Selected(IDC_TRACK_LIST), 0);
    EXPECT_EQ(Text(IDC_TRACK_TEXT), "Track 1");
    EXPECT_EQ(Text(IDC_STATUS), "STOP");
    EXPECT_EQ(view->Console().trackCount, 12);
    EXPECT_EQ(state.deviceState, kDeviceCd);
    EXPECT_NE(state.mciDeviceId, 0u);
    // After a start-up with a disc present, no timer runs until a play begins.
    EXPECT_FALSE(view->StatusTimerRunning()) << "the timer starts with a play or a missing disc";
    EXPECT_TRUE(recorder.messages.empty());
}

TEST_F(ConsoleTest, OpenTrayShowsNoDiskAndThePollTakesTheDiscInOnce) {
    const auto cue = Image({75, 75, 75});
    ASSERT_FALSE(cue.empty());
    // With the tray open at start, the console shows no disc and starts the status timer, which is
    // the first timer, so its id is 1.
    Start(MakeImageCdAudio(*output, cue.string(), /*trayOpen=*/true));
    EXPECT_EQ(Text(IDC_STATUS), "NO_DISK");
    EXPECT_TRUE(Items(IDC_TRACK_LIST).isEmpty());
    EXPECT_TRUE(Items(IDC_PROGRAM_LIST).isEmpty());
    EXPECT_EQ(Text(IDC_TRACK_TEXT), "");
    EXPECT_EQ(state.noDisc, 1);
    EXPECT_TRUE(view->StatusTimerRunning());
    EXPECT_EQ(state.timerId, 1u);

    view->OnTimer();  // still no disc: nothing to take in
    EXPECT_TRUE(Items(IDC_TRACK_LIST).isEmpty());

    // This test calls no OnTimer here: the wait of up to 30 s lets the running timer find the disc
    // on its own.
    ASSERT_EQ(cd->CloseDoor(), kCdOk);  // the running status timer notices the disc by itself
    EXPECT_TRUE(QTest::qWaitFor([&] { return Items(IDC_TRACK_LIST).size() == 3; }, 30000));
    EXPECT_EQ(Items(IDC_TRACK_LIST), QStringList({"Track 1", "Track 2", "Track 3"}));
    EXPECT_EQ(Text(IDC_STATUS), "STOP");
    EXPECT_EQ(state.noDisc, 0);
    EXPECT_EQ(state.discSeen, 1);

    // A program entry is added by hand so the next tick can show that a disc already taken in is
    // not read again; reading it again would empty this list.
    qobject_cast<QListWidget*>(view->Control(IDC_PROGRAM_LIST))->addItem("Track 2");
    view->OnTimer();  // the same disc is not taken in again
    EXPECT_EQ(Items(IDC_PROGRAM_LIST), QStringList({"Track 2"}));

    // Opening the tray and ticking clears both lists and resets discSeen, so the next disc would
    // be taken in afresh.
    ASSERT_EQ(cd->OpenDoor(), kCdOk);
    view->OnTimer();
    EXPECT_EQ(Text(IDC_STATUS), "NO_DISK");
    EXPECT_TRUE(Items(IDC_TRACK_LIST).isEmpty());
    EXPECT_TRUE(Items(IDC_PROGRAM_LIST).isEmpty());
    EXPECT_EQ(state.discSeen, 0);
    EXPECT_TRUE(recorder.messages.empty());
}

// Before any play the status timer is not running: the tray button itself shows the open tray
// and, pressed again, closes it and reads the disc again.
TEST_F(ConsoleTest, TrayButtonOnAnImageTogglesFromTheFirstPress) {
    // The loop repeats the open and close so the first press works in each round, not only after
    // the timer has started.
    const auto cue = Image({75, 75, 75});
    ASSERT_FALSE(cue.empty());
    Start(MakeImageCdAudio(*output, cue.string(), /*trayOpen=*/false));
    ASSERT_EQ(Items(IDC_TRACK_LIST).size(), 3);
    ASSERT_FALSE(view->StatusTimerRunning());
    // Putting a track into the program list makes the clearing on the tray's open observable.
    view->Console().OnAddToProgram();
    auto* tray = qobject_cast<QAbstractButton*>(view->Control(IDC_OPEN_TRAY));
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        tray->click();
        EXPECT_EQ(Text(IDC_STATUS), "NO_DISK");
        EXPECT_TRUE(Items(IDC_TRACK_LIST).isEmpty());
        EXPECT_TRUE(Items(IDC_PROGRAM_LIST).isEmpty());
        EXPECT_EQ(Text(IDC_TRACK_TEXT), "");
        EXPECT_EQ(state.noDisc, 1);
        EXPECT_FALSE(cd->MediaPresent());

        tray->click();
        EXPECT_EQ(Items(IDC_TRACK_LIST), QStringList({"Track 1", "Track 2", "Track 3"}));
        EXPECT_EQ(Selected(IDC_TRACK_LIST), 0);
        EXPECT_EQ(Text(IDC_TRACK_TEXT), "Track 1");
        EXPECT_EQ(Text(IDC_STATUS), "STOP");
        EXPECT_EQ(state.noDisc, 0);
        EXPECT_TRUE(cd->MediaPresent());
        view->OnTimer();  // the disc read by the press is not read again by the poll
        EXPECT_EQ(Items(IDC_TRACK_LIST).size(), 3);
    }
    EXPECT_TRUE(recorder.messages.empty());
}

// A drive named on the command line that cannot be opened is not "no drive": it keeps its box.
TEST_F(ConsoleTest, ANamedDriveThatCannotBeOpenedGivesTheOpenError) {
    // The path does not exist, so opening fails. Exactly one message is expected, with the
    // application's title as its caption.
    Start(MakeDriveCdAudio(*output, "/nonexistent/cd-drive"));
    EXPECT_EQ(recorder.messages, std::vector<Message>({{"ＯＰＥＮＥＲＲ", "OrvaneVer3.0β"}}));
    EXPECT_EQ(state.deviceState, kDeviceNone);
    EXPECT_EQ(Text(IDC_STATUS), "NO_DISK");
    EXPECT_TRUE(Items(IDC_TRACK_LIST).isEmpty());
    // The timer still runs with no device; the tick after it must add no second message.
    EXPECT_TRUE(view->StatusTimerRunning());
    view->OnTimer();  // with no device open a tick does nothing
    EXPECT_EQ(recorder.messages.size(), 1u);
}

// Each case sets the device's mode and the source mode, then polls once. A null `shown` means the
// box must keep whatever text it had before that case, which is also what happens outside CD mode.
TEST_F(ConsoleTest, StatusBoxFollowsTheDeviceModeInCdModeOnly) {
    const struct {
        CdMode mode;
        int32_t sourceMode;
        const char* shown;  // nullptr: the box keeps its text
    } cases[] = {
        {CdMode::NotReady, kSourceCd, "PLAY_OK"}, {CdMode::Stop, kSourceCd, "STOP"},
        {CdMode::Play, kSourceCd, "PLAY"},        {CdMode::Seek, kSourceCd, nullptr},
        {CdMode::Pause, kSourceCd, "PAUSE"},      {CdMode::Record, kSourceCd, nullptr},
        {CdMode::Open, kSourceCd, "OPEN_TIME"},   {CdMode::Play, kSourceMidi, nullptr},
        {CdMode::Pause, kSourceMp3, nullptr},
    };
    // The raw pointer is taken before ownership moves, so the test can change the fake's mode
    // later; it stays valid because `cd` keeps the device.
    auto owned = std::make_unique<FakeCdAudio>();
    FakeCdAudio* fake = owned.get();
    Start(std::move(owned));
    auto* status = qobject_cast<QLineEdit*>(view->Control(IDC_STATUS));
    for (const auto& c : cases) {
        const QString before = status->text();
        fake->mode = c.mode;
        state.sourceMode = c.sourceMode;
        EXPECT_EQ(view->Console().UpdateCdStatus(), 0);
        EXPECT_EQ(status->text(), c.shown ? QString::fromUtf8(c.shown) : before)
            << static_cast<int>(c.mode) << " in source mode " << c.sourceMode;
    }
    EXPECT_TRUE(recorder.messages.empty());
}

// A failed query returns -1, shows its message and sets deviceState to kDeviceNone. The test sets
// deviceState back by hand so that the second query, the track count, runs against an open device
// too.
TEST_F(ConsoleTest, FailedQueriesShowTheirMessageAndDropTheDevice) {
    auto owned = std::make_unique<FakeCdAudio>();
    FakeCdAudio* fake = owned.get();
    Start(std::move(owned));
    ASSERT_EQ(state.deviceState, kDeviceCd);

    fake->modeResult = kCdDriveUnusable;
    EXPECT_EQ(view->Console().UpdateCdStatus(), -1);
    EXPECT_EQ(recorder.messages.back(), (Message{"パラメータ取得エラー", "OrvaneVer3.0β"}));
    EXPECT_EQ(state.deviceState, kDeviceNone);

    state.deviceState = kDeviceCd;
    fake->trackCountResult = kCdNotAudio;
    EXPECT_EQ(view->Console().QueryTrackCount(), -1);
    EXPECT_EQ(recorder.messages.back(),
              (Message{QString::fromStdString(CdErrorText(kCdNotAudio)), "OrvaneVer3.0β"}));
    EXPECT_EQ(state.deviceState, kDeviceNone);
}

}  // namespace

namespace {

// ShowMessage blocks in the box's own modal loop. The zero-delay timer is queued first, so it runs
// inside that loop: it reads the box and then clicks Ok, which lets ShowMessage return. An empty
// caption falls back to the application's title.
TEST(MessageTest, ShowsAModalBoxWithTheTitleUnlessACaptionIsGiven) {
    const struct {
        const char* caption;
        const char* shown;
    } cases[] = {{"", "OrvaneVer3.0β"}, {"デバイスエラー", "デバイスエラー"}};
    for (const auto& c : cases) {
        QString title, text;
        bool modal = false;
        QTimer::singleShot(0, [&] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            ASSERT_NE(box, nullptr);
            modal = box->isModal();
            title = box->windowTitle();
            text = box->text();
            box->button(QMessageBox::Ok)->click();
        });
        // MessageShowing is false both before and after, so it is true only while the box is open.
        EXPECT_FALSE(MessageShowing());
        ShowMessage(QStringLiteral("ＯＰＥＮＥＲＲ"), QString::fromUtf8(c.caption));
        EXPECT_TRUE(modal);
        EXPECT_EQ(title, c.shown);
        EXPECT_EQ(text, "ＯＰＥＮＥＲＲ");
        EXPECT_FALSE(MessageShowing());
    }
}

}  // namespace

namespace {

// A selection a person makes in a list (keys, the mouse, a screen reader's select action) is the
// console's: the console keeps it, and the play that follows plays it.
TEST_F(ConsoleTest, ASelectionMadeInAListGoesToTheConsole) {
    // The track count is set before Start so the list is filled with six tracks.
    auto owned = std::make_unique<FakeCdAudio>();
    owned->trackCount = 6;
    FakeCdAudio* fake = owned.get();
    Start(std::move(owned));
    view->show();
    // The window must be exposed so that the mouse click's item rectangle maps to screen
    // coordinates.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(view.get()));
    auto* list = qobject_cast<QListWidget*>(view->Control(IDC_TRACK_LIST));
    const auto chosen = [&] { return view->Console().List(IDC_TRACK_LIST).selected; };
    ASSERT_EQ(chosen(), 0);

    list->setFocus();
    QTest::keyClick(list, Qt::Key_Down);
    EXPECT_EQ(chosen(), 1) << "keys";
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {},
                      list->visualItemRect(list->item(3)).center());
    EXPECT_EQ(chosen(), 3) << "mouse";
    // Setting the selection directly involves no key or mouse event, yet the console still follows
    // it.
    list->item(4)->setSelected(true);  // what the select action of a screen reader does
    EXPECT_EQ(chosen(), 4) << "select action";
    EXPECT_EQ(list->currentRow(), 4);

    fake->calls.clear();
    // Row 4 plays as "Play 5": list rows count from 0, tracks from 1.
    qobject_cast<QAbstractButton*>(view->Control(IDC_PLAY))->click();
    EXPECT_NE(std::find(fake->calls.begin(), fake->calls.end(), "Play 5"), fake->calls.end());
    EXPECT_EQ(Text(IDC_TRACK_TEXT), "Track 5");

    // The console's own selection (the automatic advance, next) is shown, not echoed back.
    view->Console().OnNext();
    EXPECT_EQ(chosen(), 5);
    EXPECT_EQ(list->currentRow(), 5);
    EXPECT_TRUE(recorder.messages.empty());
}

}  // namespace
