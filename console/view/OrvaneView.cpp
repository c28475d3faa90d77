/*
 * Presents the console as a fixed-size Qt form: it builds the template's controls, forwards
 * clicks, double-clicks and selections to COrvaneConsole's handlers, and serves as the console's
 * display, drawing snapshots into read-only boxes, filling lists, checking radios, showing
 * messages, running the status timer and queuing tasks. The constructor attaches the view and
 * registers a listener before the first Draw, and the destructor undoes both. A telling_ flag
 * marks list changes the console asked for, so they are not reported back as a person's choice.
 * File paths reach the console as file-system bytes paired with a display name.
 */
#include "console/OrvaneView.h"

#include <iconv.h>

#include <QButtonGroup>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QStringDecoder>
#include <QTimerEvent>
#include <utility>

#include "Messages.h"
#include "ToolTips.h"
#include "console/FormTemplate.h"

namespace {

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

// The chooser resolves window() when it runs, so the dialog's parent is the top-level widget at
// that time, not at construction.
COrvaneView::COrvaneView(COrvaneConsole& console, QWidget* parent)
    : QWidget(parent),
      console_(console),
      chooseFile_([this](const FileDialogRequest& r) { return RunFileDialog(window(), r); }) {
    const QFont font = DialogFont(8);
    setFont(font);
    const DialogUnits units = DialogUnits::ForFont(font);
    // The pixel size follows the font: with baseX 6, 10 dialog units become (10*6+2)/4 = 15
    // pixels.
    setFixedSize(units.X(kFormWidthDlu), units.Y(kFormHeightDlu));
    controls_ = BuildForm(this, units);
    // Only controls with an id get it as object name in BuildForm; labels and group boxes have
    // none, toInt gives 0, and they get no tooltip.
    for (QWidget* control : controls_) {
        const int id = control->objectName().toInt();
        if (id > 0) control->setToolTip(ToolTipText(id));
    }

    ConnectControls();
    // The console can call back into the view from here on; the initial Draw fills the boxes
    // without waiting for a change.
    CConsoleDisplay& display = *this;
    console_.AttachDisplay(&display);
    listener_ = console_.AddListener([this](const ConsoleSnapshot& s) { Draw(s); });
    Draw(console_.Snapshot());
}

// Everything that plays ends while the form still shows it; the console then has no window.
COrvaneView::~COrvaneView() {
    // OnDestroy runs while the display is still attached, so whatever the console ends can still
    // reach the form; the listener and display are removed after.
    console_.OnDestroy();
    console_.RemoveListener(listener_);
    console_.AttachDisplay(nullptr);
}

QWidget* COrvaneView::Control(int id) const {
    const QString name = QString::number(id);
    // A linear search by object name; an id no control has gives nullptr, and Edit and List also
    // give nullptr for a control of another kind.
    for (QWidget* control : controls_)
        if (control->objectName() == name) return control;
    return nullptr;
}

QLineEdit* COrvaneView::Edit(int id) const {
    return qobject_cast<QLineEdit*>(Control(id));
}
QListWidget* COrvaneView::List(int id) const {
    return qobject_cast<QListWidget*>(Control(id));
}

// Each event goes to the console's handler of the same name.
void COrvaneView::ConnectControls() {
    COrvaneConsole* c = &console_;
    using Handler = void (COrvaneConsole::*)();
    static constexpr std::pair<int, Handler> kButtons[] = {
        {IDC_PLAY, &COrvaneConsole::OnPlay},
        {IDC_PAUSE, &COrvaneConsole::OnPause},
        {IDC_PREVIOUS, &COrvaneConsole::OnPrevious},
        {IDC_NEXT, &COrvaneConsole::OnNext},
        {IDC_STOP, &COrvaneConsole::OnStop},
        {IDC_ADD_TO_PROGRAM, &COrvaneConsole::OnAddToProgram},
        {IDC_CLEAR_PROGRAM, &COrvaneConsole::OnClearProgram},
        {IDC_CLOSE_TRAY, &COrvaneConsole::OnCloseTray},
        {IDC_OPEN_TRAY, &COrvaneConsole::OnOpenTray},
    };
    for (const auto& [id, handler] : kButtons) {
        auto* button = qobject_cast<QPushButton*>(Control(id));
        // The view is the connection's context, so the connection ends with the view; the handler
        // is called through the member pointer captured by value.
        connect(button, &QPushButton::clicked, this, [c, h = handler] { (c->*h)(); });
    }

    // Each group makes its three radios exclusive and reports the template id as the button id
    // that the idClicked handlers compare.
    const auto makeGroup = [this](std::initializer_list<int> ids) {
        auto* group = new QButtonGroup(this);
        group->setExclusive(true);
        for (int id : ids) group->addButton(qobject_cast<QRadioButton*>(Control(id)), id);
        return group;
    };
    repeatGroup_ = makeGroup({IDC_REPEAT_NORMAL, IDC_REPEAT_ONE, IDC_REPEAT_ALL});
    orderGroup_ = makeGroup({IDC_ORDER_NORMAL, IDC_ORDER_PROGRAM, IDC_ORDER_RANDOM});
    modeGroup_ = makeGroup({IDC_MODE_CD, IDC_MODE_MIDI, IDC_MODE_MP3});
    // idClicked comes from a click, not from setChecked, so radios the console checks through
    // CheckRadio are not sent back to it.
    connect(repeatGroup_, &QButtonGroup::idClicked, this, [c](int id) {
        if (id == IDC_REPEAT_NORMAL) c->OnRepeatNormal();
        if (id == IDC_REPEAT_ONE) c->OnRepeatOne();
        if (id == IDC_REPEAT_ALL) c->OnRepeatAll();
    });
    connect(orderGroup_, &QButtonGroup::idClicked, this, [c](int id) {
        if (id == IDC_ORDER_NORMAL) c->OnOrderNormal();
        if (id == IDC_ORDER_PROGRAM) c->OnOrderProgram();
        if (id == IDC_ORDER_RANDOM) c->OnOrderRandom();
    });
    connect(modeGroup_, &QButtonGroup::idClicked, this, [c](int id) {
        if (id == IDC_MODE_CD) c->OnModeCd();
        if (id == IDC_MODE_MIDI) c->OnModeMidi();
        if (id == IDC_MODE_MP3) c->OnModeMp3();
    });

    // A double-click plays the item clicked: it is the list's selection first.
    const auto onDblclk = [this, c](int id, void (COrvaneConsole::*handler)()) {
        QListWidget* list = List(id);
        connect(list, &QListWidget::itemDoubleClicked, this,
                [c, list, id, handler](QListWidgetItem* item) {
                    // The clicked row goes to the console as the selection before the play
                    // handler, so the handler acts on the item double-clicked.
                    c->OnSelectItem(id, list->row(item));
                    (c->*handler)();
                });
    };
    onDblclk(IDC_TRACK_LIST, &COrvaneConsole::OnDblclkTrackList);
    onDblclk(IDC_MIDI_LIST, &COrvaneConsole::OnDblclkMidiList);
    onDblclk(IDC_MP3_LIST, &COrvaneConsole::OnDblclkMp3List);
    onDblclk(IDC_PROGRAM_LIST, &COrvaneConsole::OnDblclkProgramList);
    // Unlike the connection below, this one also fires for row changes made while telling_ is set.
    connect(List(IDC_TRACK_LIST), &QListWidget::currentRowChanged, this,
            [c] { c->OnSelchangeTrackList(); });
    for (int id : {IDC_TRACK_LIST, IDC_PROGRAM_LIST, IDC_MIDI_LIST, IDC_MP3_LIST}) {
        QListWidget* list = List(id);
        // A person's choice (mouse, keys) goes to the console, which keeps the selection.
        connect(list, &QListWidget::currentRowChanged, this, [this, id](int row) {
            // Changes the console made itself through Select, AddItem or ClearList are filtered
            // out, and row -1 (nothing current) is never sent.
            if (!telling_ && row >= 0) console_.OnSelectItem(id, row);
        });
        // A selection made without moving the current item (a screen reader's select action)
        // makes the selected item current: the item that shows selected is the one that plays.
        connect(list, &QListWidget::itemSelectionChanged, this, [list] {
            const QList<QListWidgetItem*> items = list->selectedItems();
            if (items.isEmpty()) return;
            const int row = list->row(items.first());
            // Setting the current row emits currentRowChanged, which reaches the console through
            // the handler above.
            if (row != list->currentRow()) list->setCurrentRow(row);
        });
    }
}

void COrvaneView::OnInitialUpdate() {
    emit fitFrameRequested();
    console_.OnInitialUpdate();
}

void COrvaneView::timerEvent(QTimerEvent* event) {
    // Only the status timer's ticks reach OnTimer; other timer ids go to QWidget.
    if (event->timerId() == statusTimer_.timerId())
        OnTimer();
    else
        QWidget::timerEvent(event);
}

// Ticks go on while a message box is open: the console adds a further failure to the open box.
void COrvaneView::OnTimer() {
    console_.OnTimer();
}

// What the console tells.

// A box shows the start of its text (a long name its beginning, not its end).
void COrvaneView::Draw(const ConsoleSnapshot& snapshot) {
    // An id with no read-only box is skipped, and unchanged text is left alone so a person's
    // cursor and selection stay put.
    for (const auto& [id, text] : snapshot.boxes) {
        QLineEdit* edit = Edit(id);
        const QString shown = QString::fromStdString(text);
        if (!edit || edit->text() == shown) continue;
        edit->setText(shown);
        edit->setCursorPosition(0);
    }
}

void COrvaneView::Select(int listId, int item) {
    QListWidget* list = List(listId);
    telling_ = true;
    // An item outside 0..count-1, such as -1, clears the current row rather than keeping the old
    // one.
    if (item >= 0 && item < list->count())
        list->setCurrentRow(item);
    else
        list->setCurrentRow(-1);
    telling_ = false;
}

void COrvaneView::AddItem(int listId, const std::string& text) {
    telling_ = true;
    // Any currentRowChanged emitted while the console fills or clears a list is kept from going
    // back to it.
    List(listId)->addItem(QString::fromStdString(text));
    telling_ = false;
}

void COrvaneView::ClearList(int listId) {
    telling_ = true;
    List(listId)->clear();
    telling_ = false;
}

void COrvaneView::CheckRadio(int id) {
    // On an auto-exclusive radio in its group this unchecks the others and emits no click, so no
    // console handler runs.
    qobject_cast<QRadioButton*>(Control(id))->setChecked(true);
}

void COrvaneView::ShowMessage(const std::string& text, const std::string& caption,
                              CMessageIcon icon) {
    ::ShowMessage(
        QString::fromStdString(text), QString::fromStdString(caption),
        icon == CMessageIcon::Exclamation ? MessageIcon::Exclamation : MessageIcon::Information);
}

void COrvaneView::ShowDetailedMessage(const std::string& text, const std::string& caption,
                                      CMessageIcon icon, const std::string& details) {
    ::ShowMessage(
        QString::fromStdString(text), QString::fromStdString(caption),
        icon == CMessageIcon::Exclamation ? MessageIcon::Exclamation : MessageIcon::Information,
        QString::fromStdString(details));
}

bool COrvaneView::AddToMessage(const std::string& details) {
    // False when no message is showing, or when none is open and no sink stands in for the box.
    return AddToOpenMessage(QString::fromStdString(details));
}

void COrvaneView::StartTimer(uint32_t periodMs) {
    // The period is cast to int for QBasicTimer; starting a running timer restarts it with the new
    // period.
    statusTimer_.start(static_cast<int>(periodMs), this);
}

void COrvaneView::KillTimer() {
    statusTimer_.stop();
}

// The task is an event of the form's: it runs in the window's event loop, and goes with the form.
void COrvaneView::Post(std::function<void()> task) {
    QMetaObject::invokeMethod(this, std::move(task), Qt::QueuedConnection);
}

// Files.

void COrvaneView::OnAddMidiFile() {
    // An empty path means the dialog was cancelled or returned no file, and nothing is added.
    const QString path = chooseFile_(
        {QStringLiteral("開く"), QStringLiteral("MIDIﾌｧｲﾙ (*.mid)"), QStringLiteral("mid")});
    if (!path.isEmpty()) AddMidiFile(path);
}

void COrvaneView::OnAddMp3File() {
    const QString path = chooseFile_(
        {QStringLiteral("開く"), QStringLiteral("MP3ﾌｧｲﾙ (*.mp3)"), QStringLiteral("mp3")});
    if (!path.isEmpty()) AddMp3File(path);
}

// The path goes to the console as the file system's bytes; the list shows the bare name.
void COrvaneView::AddMidiFile(const QString& path) {
    AddMidiFileBytes(QFile::encodeName(path));
}
void COrvaneView::AddMp3File(const QString& path) {
    AddMp3FileBytes(QFile::encodeName(path));
}

namespace {

// The name the list shows: the file name's bytes as UTF-8; a name that is not UTF-8 (from an
// old Japanese Windows archive) is read as CP932.
std::string BareName(const QByteArray& path) {
    // lastIndexOf gives -1 when there is no '/', so mid(0) keeps the whole path.
    const QByteArray bare = path.mid(path.lastIndexOf('/') + 1);
    QStringDecoder utf8(QStringDecoder::Utf8);
    const QString name = utf8(bare);
    // hasError reports any byte sequence that is not valid UTF-8 in the name.
    if (!utf8.hasError()) return name.toStdString();
    iconv_t cp932 = iconv_open("UTF-8", "CP932");
    // If the converter cannot be opened, the UTF-8 decode with its replacement characters is shown
    // instead.
    if (cp932 == reinterpret_cast<iconv_t>(-1)) return name.toStdString();
    // Three output bytes per input byte is enough: a one- or two-byte CP932 character needs at
    // most three bytes of UTF-8.
    std::string out(static_cast<size_t>(bare.size()) * 3, '\0');
    char* in = const_cast<char*>(bare.data());
    size_t inLeft = static_cast<size_t>(bare.size());
    char* at = out.data();
    size_t outLeft = out.size();
    // iconv advances in and at; outLeft then tells how much of out was written, and the rest is
    // trimmed.
    const size_t done = iconv(cp932, &in, &inLeft, &at, &outLeft);
    iconv_close(cp932);
    if (done == static_cast<size_t>(-1)) return name.toStdString();  // not CP932 either
    out.resize(out.size() - outLeft);
    return out;
}

}  // namespace

void COrvaneView::AddMidiFileBytes(const QByteArray& path) {
    // The console gets the full path bytes to open the file and the display name separately.
    console_.AddMidiFile(path.toStdString(), BareName(path));
}
void COrvaneView::AddMp3FileBytes(const QByteArray& path) {
    console_.AddMp3File(path.toStdString(), BareName(path));
}
