/*
 * A Qt widget that serves as the player console. It builds the fixed-size form, ties its radio
 * groups to the shared PlayerState, and drives the CD device through CdAudio. A status timer polls
 * the disc and play mode while the CD device is selected. It also fills the track, MIDI and MP3
 * lists, keeping a byte path for each listed file. OnInitialUpdate must run after construction,
 * because it opens the device that the polling and the list filling rely on.
 */
#include "console/OrvaneView.h"

#include <QButtonGroup>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QLineEdit>
#include <QListWidget>
#include <QRadioButton>
#include <QTimerEvent>
#include <cstdlib>
#include <ctime>

#include "console/FormTemplate.h"
#include "console/Messages.h"
#include "console/ToolTips.h"
#include "platform/cdaudio/cdaudio.h"

using orvane::cdaudio::CdAudio;
using orvane::cdaudio::CdErrorText;
using orvane::cdaudio::CdMode;

namespace {

// Fields are not zero-padded, so 1 hour 5 minutes 3 seconds reads "1:5:3".
QString TimeText(const TimeFields& t) {
    return QString::asprintf("%d:%d:%d", t.hours, t.minutes, t.seconds);
}

// Any mode other than the three sources gives an empty string, which blanks the mode box.
QString ModeText(int32_t sourceMode) {
    switch (sourceMode) {
        case kSourceCd:
            return QStringLiteral("ＣＤ");
        case kSourceMidi:
            return QStringLiteral("ＭＩＤＩ");
        case kSourceMp3:
            return QStringLiteral("ＭＰ３");
        default:
            return {};
    }
}

// The chosen path is returned only when the dialog is accepted with a file selected. A cancel
// gives an empty string, which callers take to mean nothing was chosen.
QString RunFileDialog(QWidget* parent, const FileDialogRequest& request) {
    QFileDialog dialog(parent, request.caption);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setFileMode(QFileDialog::ExistingFile);
    dialog.setNameFilter(request.filter);
    dialog.setDefaultSuffix(request.defaultSuffix);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return {};
    return dialog.selectedFiles().first();
}

}  // namespace

// The path tables start with kPathTableSlots empty slots, and the default chooser parents its
// dialog to the top-level window. SetFileChooser can replace that chooser.
COrvaneView::COrvaneView(PlayerState& playerState, CdAudio& cd, QWidget* parent)
    : QWidget(parent),
      state(playerState),
      midiPaths(kPathTableSlots),
      mp3Paths(kPathTableSlots),
      cd_(cd),
      chooseFile_([this](const FileDialogRequest& r) { return RunFileDialog(window(), r); }) {
    const QFont font = DialogFont(8);
    setFont(font);
    // The form is measured in dialog units of the 8-point dialog font, so the fixed size follows
    // that font.
    const DialogUnits units = DialogUnits::ForFont(font);
    setFixedSize(units.X(kFormWidthDlu), units.Y(kFormHeightDlu));
    controls_ = BuildForm(this, units);
    for (QWidget* control : controls_) {
        // toInt gives 0 for a name that is not a number, so only controls named by a positive form
        // id get a tool tip.
        const int id = control->objectName().toInt();
        if (id > 0) control->setToolTip(ToolTipText(id));
    }
    ConnectOptionRadios();
}

COrvaneView::~COrvaneView() {
    // Nothing is released here unless the CD device is open with a disc present; see OnDestroy.
    OnDestroy();
}

// This is a linear search of the form's controls for the one whose object name is the decimal id.
// It returns nullptr when no control matches.
QWidget* COrvaneView::Control(int id) const {
    const QString name = QString::number(id);
    for (QWidget* control : controls_)
        if (control->objectName() == name) return control;
    return nullptr;
}

QLineEdit* COrvaneView::Edit(int id) const {
    // qobject_cast gives nullptr for a missing control or a control of another type, so SetText
    // silently does nothing in those cases.
    return qobject_cast<QLineEdit*>(Control(id));
}
QListWidget* COrvaneView::List(int id) const {
    return qobject_cast<QListWidget*>(Control(id));
}

void COrvaneView::SetText(int id, const QString& text) {
    if (QLineEdit* edit = Edit(id)) edit->setText(text);
}

// The three exclusive radio groups; each click sets one option field.
void COrvaneView::ConnectOptionRadios() {
    // Each group is parented to the view, so Qt deletes it with the view.
    const auto makeGroup = [this](std::initializer_list<int> ids) {
        auto* group = new QButtonGroup(this);
        group->setExclusive(true);
        for (int id : ids) group->addButton(qobject_cast<QRadioButton*>(Control(id)), id);
        return group;
    };
    repeatGroup_ = makeGroup({IDC_REPEAT_NORMAL, IDC_REPEAT_ONE, IDC_REPEAT_ALL});
    orderGroup_ = makeGroup({IDC_ORDER_NORMAL, IDC_ORDER_PROGRAM, IDC_ORDER_RANDOM});
    modeGroup_ = makeGroup({IDC_MODE_CD, IDC_MODE_MIDI, IDC_MODE_MP3});
    // The option is computed from the offset of the clicked id, which relies on each group's ids
    // being consecutive and in the same order as the option values.
    connect(repeatGroup_, &QButtonGroup::idClicked, this,
            [this](int id) { state.repeatOption = kRepeatNormal + (id - IDC_REPEAT_NORMAL); });
    connect(orderGroup_, &QButtonGroup::idClicked, this,
            [this](int id) { state.playOption = kOrderNormal + (id - IDC_ORDER_NORMAL); });
    connect(modeGroup_, &QButtonGroup::idClicked, this,
            [this](int id) { OnModeChosen(kSourceCd + (id - IDC_MODE_CD)); });
}

void COrvaneView::OnModeChosen(int mode) {
    state.sourceMode = mode;
    SetText(IDC_MODE, ModeText(mode));
}

void COrvaneView::OnInitialUpdate() {
    // The order matters. The device must be open before ResetConsole queries status and picks the
    // track text, which depends on deviceState.
    emit fitFrameRequested();
    OpenCdDevice();
    ResetConsole();
    // Seeds the rand() stream that the random play order draws from.
    std::srand(static_cast<unsigned>(std::time(nullptr)));
}

void COrvaneView::ResetConsole() {
    currentTrack = 1;
    trackCount = 0;
    // Tracks are counted and listed only when a disc is present and its mode can be read. With no
    // disc, UpdateCdStatus starts the timer, and a later PollDisc fills the list.
    if (UpdateCdStatus() == 0) {
        QueryTrackCount();
        UpdateTrackText();
        FillTrackList();
    }
    // setChecked does not emit clicked, so checking these defaults leaves the option fields in
    // state unchanged.
    for (int id : {IDC_REPEAT_NORMAL, IDC_ORDER_NORMAL, IDC_MODE_CD})
        qobject_cast<QRadioButton*>(Control(id))->setChecked(true);
    SetText(IDC_ELAPSED, TimeText(state.elapsed));
    SetText(IDC_REMAINING, TimeText(state.remaining));
    SetText(IDC_TOTAL, TimeText(state.total));
    SetText(IDC_MODE, ModeText(state.sourceMode));
}

void COrvaneView::UpdateTrackText() {
    const auto selectedName = [this](int listId) {
        const QListWidget* list = List(listId);
        const QListWidgetItem* item = list->count() > 0 ? list->currentItem() : nullptr;
        return item ? item->text() : QString();
    };
    switch (state.deviceState) {
        case kDeviceCd:
            SetText(IDC_TRACK_TEXT,
                    state.noDisc ? QString() : QStringLiteral("Track %1").arg(currentTrack));
            break;
        case kDeviceMidi:
            SetText(IDC_TRACK_TEXT, selectedName(IDC_MIDI_LIST));
            break;
        case kDeviceMp3:
            SetText(IDC_TRACK_TEXT, selectedName(IDC_MP3_LIST));
            break;
        default:
            break;
    }
}

void COrvaneView::ShowTimes() {
    SetText(IDC_ELAPSED, TimeText(state.elapsed));
    SetText(IDC_REMAINING, TimeText(state.remaining));
}

void COrvaneView::StartStatusTimer() {
    // QBasicTimer restarts a running timer, so calling this again only resets the period.
    // kStatusTimerId is recorded in state.
    statusTimer_.start(static_cast<int>(PlayerState::timerInterval), this);
    state.timerId = kStatusTimerId;
}

void COrvaneView::KillStatusTimer() {
    statusTimer_.stop();
}

void COrvaneView::timerEvent(QTimerEvent* event) {
    // Only ticks of the status timer are handled here; any other timer goes to QWidget.
    if (event->timerId() == statusTimer_.timerId())
        OnTimer();
    else
        QWidget::timerEvent(event);
}

int COrvaneView::OpenCdDevice() {
    uint32_t id = 0;
    const int32_t error = cd_.Open(id);
    // On failure the device text goes to the log while a short message is shown. The timer then
    // ignores the CD because deviceState is none.
    if (error != 0) {
        qWarning("orvane: CD device: %s", CdErrorText(error).c_str());
        ShowMessage(QStringLiteral("ＯＰＥＮＥＲＲ"));
        state.deviceState = kDeviceNone;
        return -1;
    }
    state.mciDeviceId = id;
    state.deviceState = kDeviceCd;
    return 0;
}

int COrvaneView::UpdateCdStatus() {
    // With no disc, the timer is started so that PollDisc can notice when a disc is inserted.
    if (!cd_.MediaPresent()) {
        SetText(IDC_STATUS, QStringLiteral("NO_DISK"));
        StartStatusTimer();
        state.noDisc = 1;
        return -1;
    }
    CdMode mode{};
    if (cd_.GetMode(mode) != 0) {
        ShowMessage(QStringLiteral("パラメータ取得エラー"));
        // A failed mode query leaves deviceState at none, which stops all further CD polling in
        // OnTimer.
        state.deviceState = kDeviceNone;
        return -1;
    }
    // The status box is updated only while CD is the chosen source. noDisc is cleared either way.
    if (state.sourceMode == kSourceCd) {
        switch (mode) {
            case CdMode::NotReady:
                SetText(IDC_STATUS, QStringLiteral("PLAY_OK"));
                break;
            case CdMode::Stop:
                // A stop reached while the transport is playing is taken as the end of a track.
                if (state.transport == kPlaying)
                    AdvanceCd();
                else
                    SetText(IDC_STATUS, QStringLiteral("STOP"));
                break;
            case CdMode::Play:
                SetText(IDC_STATUS, QStringLiteral("PLAY"));
                break;
            case CdMode::Pause:
                SetText(IDC_STATUS, QStringLiteral("PAUSE"));
                break;
            case CdMode::Open:
                SetText(IDC_STATUS, QStringLiteral("OPEN_TIME"));
                break;
            case CdMode::Record:
            case CdMode::Seek:
                break;
        }
    }
    state.noDisc = 0;
    return 0;
}

int COrvaneView::QueryTrackCount() {
    int32_t count = 0;
    // On failure trackCount keeps its old value, which is 0 right after ResetConsole.
    if (const int32_t error = cd_.TrackCount(count); error != 0) {
        ShowMciError(error);
        state.deviceState = kDeviceNone;
        return -1;
    }
    trackCount = count;
    return 0;
}

void COrvaneView::ShowMciError(int code) {
    ShowMessage(QString::fromStdString(CdErrorText(code)), {}, MessageIcon::Exclamation);
}

void COrvaneView::FillTrackList() {
    QListWidget* tracks = List(IDC_TRACK_LIST);
    tracks->clear();
    List(IDC_PROGRAM_LIST)->clear();
    // The program list is emptied along with the tracks, so the program position starts again at
    // its first entry.
    state.programPosition = 1;
    // Tracks are numbered from 1. For example, a count of 3 gives "Track 1" to "Track 3", with row
    // 0 selected.
    for (int track = 1; track <= trackCount; ++track)
        tracks->addItem(QStringLiteral("Track %1").arg(track));
    tracks->setCurrentRow(0);
}

int COrvaneView::PauseCd() {
    if (cd_.Pause() != 0) {
        ShowMessage(QStringLiteral("ストップエラー"));
        state.deviceState = kDeviceNone;
        return -1;
    }
    return 0;
}

int COrvaneView::CloseDevice() {
    const int32_t error = cd_.Close();
    if (error != 0) ShowMessage(QStringLiteral("クローズエラー"));
    // deviceState becomes none even when the close fails.
    state.deviceState = kDeviceNone;
    return error != 0 ? -1 : 0;
}

// The end of the current CD track, found while playing. The advance by repeat and play option
// belongs to the transport commands; until the device can play, a track cannot end here.
void COrvaneView::AdvanceCd() {}

void COrvaneView::PollDisc() {
    if (!cd_.MediaPresent()) {
        SetText(IDC_STATUS, QStringLiteral("NO_DISK"));
        UpdateTrackText();
        state.noDisc = 1;
        List(IDC_TRACK_LIST)->clear();
        List(IDC_PROGRAM_LIST)->clear();
        // Clearing discSeen means that the next tick finding a disc refreshes the status, count
        // and list once. For example: a tick with no disc clears the lists, a tick with a disc
        // refills them, and later ticks leave them alone.
        state.discSeen = 0;
        state.transport = kStopped;
        return;
    }
    if (state.discSeen == 0) {
        UpdateCdStatus();
        state.noDisc = 0;
        QueryTrackCount();
        UpdateTrackText();
        FillTrackList();
    }
    state.discSeen = 1;
}

void COrvaneView::OnTimer() {
    // A message raised by a tick is modal: further ticks wait until it is answered.
    if (MessageShowing()) return;
    // With a disc playing, the status is polled. Otherwise the timer watches for a disc to be
    // removed or inserted.
    switch (state.deviceState) {
        case kDeviceCd:
            if (state.noDisc == 0 && state.transport == kPlaying)
                UpdateCdStatus();
            else
                PollDisc();
            break;
        default:
            break;  // MIDI and MP3 playback show their times with the transport commands
    }
}

void COrvaneView::OnDestroy() {
    // With no disc or no open CD device, nothing is paused, closed or stopped here.
    if (state.deviceState == kDeviceCd && state.noDisc == 0) {
        PauseCd();
        CloseDevice();
        KillStatusTimer();
    }
}

void COrvaneView::OnAddMidiFile() {
    const QString path = chooseFile_(
        {QStringLiteral("開く"), QStringLiteral("MIDIﾌｧｲﾙ (*.mid)"), QStringLiteral("mid")});
    // A cancelled dialog yields an empty path, and nothing is added.
    if (!path.isEmpty()) AddMidiFile(path);
}

void COrvaneView::OnAddMp3File() {
    const QString path = chooseFile_(
        {QStringLiteral("開く"), QStringLiteral("MP3ﾌｧｲﾙ (*.mp3)"), QStringLiteral("mp3")});
    if (!path.isEmpty()) AddMp3File(path);
}

void COrvaneView::AddMidiFile(const QString& path) {
    AddFile(List(IDC_MIDI_LIST), midiPaths, path);
}
void COrvaneView::AddMp3File(const QString& path) {
    AddFile(List(IDC_MP3_LIST), mp3Paths, path);
}

// The k-th file of a list has its path in slot k; a table that is full grows by one slot.
void COrvaneView::AddFile(QListWidget* list, std::vector<std::string>& table, const QString& path) {
    // The slot is computed before the item is added. For example, with 199 items the slot is 200,
    // and a 200-slot table grows to 201.
    const size_t slot = static_cast<size_t>(list->count()) + 1;
    if (table.size() <= slot) table.resize(slot + 1);
    // The path is stored in the file system's encoding, while the list shows only the file name.
    table[slot] = QFile::encodeName(path).toStdString();
    list->addItem(QFileInfo(path).fileName());
    // Each add selects the first item again, so the track text shows the first file.
    list->setCurrentRow(0);
}
