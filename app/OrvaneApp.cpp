/*
 * Wires the player together: the SDL sound output with the remembered volume, the CD slot, the
 * MIDI sequencer, the MP3 player and the console, which all share one PlayerState. InitInstance
 * builds the frame and view, hooks up the about command and file drops, adds the command-line
 * files and shows the window. Files reach the lists as text names through AddFiles, as raw bytes
 * through AddFileBytes and AddOneFileBytes, or through OpenFile, which also starts playback when
 * nothing is playing. A disc image replaces the CD slot's source only after a trial open succeeds.
 */
#include "app/OrvaneApp.h"

#include <sys/stat.h>
#include <unistd.h>

#include <QApplication>
#include <QFile>
#include <QFileInfo>
#include <QLibraryInfo>
#include <QLocale>
#include <QPixmap>
#include <QScreen>
#include <QSettings>
#include <QTimer>
#include <QTranslator>
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <set>

#include "AboutDlg.h"
#include "AppIcon.h"
#include "CdSlot.h"
#include "MainFrame.h"
#include "MediaFiles.h"
#include "console/ControlIds.h"
#include "console/DeviceTexts.h"
#include "console/Mp3EnginePlayer.h"
#include "console/OrvaneView.h"
#include "console/Texts.h"

namespace {

// A relative path made absolute against the current folder, as bytes.
QByteArray AbsoluteBytes(const QByteArray& path) {
    // An absolute path is returned unchanged, and so is a relative one if the current folder
    // cannot be read; "a.mid" run in /tmp gives "/tmp/a.mid".
    if (path.startsWith('/')) return path;
    char cwd[4096];
    if (!::getcwd(cwd, sizeof cwd)) return path;
    return QByteArray(cwd) + '/' + path;
}

void Warn(const QString& text) {
    std::fprintf(stderr, "orvane: %s\n", qPrintable(text));
}

// The settings kept between starts: the volume, in orvane/orvane.conf of the user's
// configuration folder.
QSettings Settings() {
    return QSettings(QStringLiteral("orvane"), QStringLiteral("orvane"));
}
const QString kVolumeKey = QStringLiteral("volume");

// The volume of the last run (per cent), or full volume.
int RememberedVolume() {
    bool ok = false;
    const int percent = Settings().value(kVolumeKey, 100).toInt(&ok);
    // A stored value that is not a number gives 100; a number out of range is clamped, so 150
    // becomes 100 and -5 becomes 0.
    return ok ? std::clamp(percent, 0, 100) : 100;
}

void RememberVolume(int percent) {
    QSettings settings = Settings();
    settings.setValue(kVolumeKey, percent);
    // sync writes the file now, so status() reports a write failure here rather than going
    // unnoticed.
    settings.sync();
    if (settings.status() != QSettings::NoError)
        Warn(QStringLiteral("%1: the volume could not be kept for the next start")
                 .arg(settings.fileName()));
}

}  // namespace

COrvaneApp::COrvaneApp(CommandLine commandLine, std::unique_ptr<orvane::cdaudio::CdAudio> cd)
    : commandLine_(std::move(commandLine)) {
    QString device = commandLine_.audioDevice;
    if (device.isEmpty()) device = qEnvironmentVariable("ORVANE_AUDIO_DEVICE");
    output_ = orvane::audio::MakeSdlOutput(device.toStdString());
    // The volume is set before any player exists, so the first sound already plays at the
    // remembered level.
    output_->SetVolume(RememberedVolume());
    // A CD source passed in by the caller is used as it is; otherwise one is made from the command
    // line's source on this output.
    if (!cd) cd = orvane::cdaudio::MakeCdAudio(*output_, commandLine_.cd);
    cd_ = std::make_unique<CCdSlot>(std::move(cd));
    orvane::midi::MidiOptions midi;
    midi.soundFont = QFile::encodeName(commandLine_.soundFont).toStdString();
    sequencer_ = orvane::midi::MakeMidiSequencer(*output_, midi);
    mp3_ = std::make_unique<CMp3EnginePlayer>(
        state_, *output_, [this](const std::string& text) { console_->ShowEngineMessage(text); });
    // The console takes the state, CD slot, sequencer, MP3 player and random source, so all of
    // them must exist before it is made.
    console_ = std::make_unique<COrvaneConsole>(state_, *cd_, *sequencer_, *mp3_, random_);
}

COrvaneApp::~COrvaneApp() {
    // The application keeps a pointer to each installed translator, so this one is removed before
    // its unique_ptr frees it.
    if (toolkitTexts_) QApplication::removeTranslator(toolkitTexts_.get());
}

COrvaneView* COrvaneApp::View() const {
    // This is null until InitInstance has made the frame.
    return frame_ ? frame_->View() : nullptr;
}

bool COrvaneApp::InitInstance(const std::function<void()>& viewReady) {
    QApplication::setApplicationName(QStringLiteral("orvane"));
    QApplication::setWindowIcon(AppIcon());
    LoadToolkitTranslations();
    frame_ = std::make_unique<CMainFrame>(new COrvaneView(*console_));
    frame_->SetAppCommandHandler([this](int command) {
        // Only the about command is acted on; the frame handles its own commands before this
        // handler is called.
        if (command == CMainFrame::ID_APP_ABOUT) OnAppAbout();
    });
    frame_->SetDropHandler([this](const QStringList& paths) {
        // Problems with a drop are only written to the terminal; the files that were accepted stay
        // in their lists.
        for (const QString& problem : AddFiles(paths).problems) Warn(problem);
    });
    if (!commandLine_.screenshot.isEmpty()) ScheduleScreenshot();
    if (viewReady) viewReady();
    // The view's initial update runs before the command-line files are added and before the window
    // is shown.
    frame_->View()->OnInitialUpdate();
    AddCommandLineFiles();
    frame_->show();
    // The play button's command, once the window is up.
    if (commandLine_.play) QTimer::singleShot(0, frame_.get(), [play = Control().play] { play(); });
    return true;
}

void COrvaneApp::OnAppAbout() {
    CAboutDlg about(frame_.get());
    about.exec();
}

// The toolkit's own dialogs and buttons (file dialog, standard buttons, context menus) speak
// Japanese like the rest of the window, whatever the desktop's language.
void COrvaneApp::LoadToolkitTranslations() {
    // A second call does nothing once a translation is loaded; after a failed load toolkitTexts_
    // stays null, so a later call tries again.
    if (toolkitTexts_) return;
    auto texts = std::make_unique<QTranslator>();
    const QString folder = QLibraryInfo::path(QLibraryInfo::TranslationsPath);
    if (!texts->load(QStringLiteral("qtbase_ja"), folder)) {
        Warn(QStringLiteral("%1/qtbase_ja.qm: not found; the toolkit's dialogs stay in English")
                 .arg(folder));
        return;
    }
    QApplication::installTranslator(texts.get());
    // The Japanese locale is set only once the translation has loaded, so a missing file leaves
    // both the texts and the locale unchanged.
    QLocale::setDefault(QLocale(QLocale::Japanese, QLocale::Japan));  // dates in the file dialog
    toolkitTexts_ = std::move(texts);
}

AddResult COrvaneApp::AddFiles(const QStringList& paths) {
    AddResult result;
    for (const QString& path : paths) {
        const QStringList files = FilesOf(path);
        // A path that yields no files is reported with FileProblem's reason: an empty folder gives
        // "DIR: is a folder, not a file; not added"; an empty reason falls back to "no such file".
        if (files.isEmpty()) {
            const QString problem = FileProblem(QFile::encodeName(path));
            result.problems << QStringLiteral("%1: %2; not added")
                                   .arg(path, problem.isEmpty() ? QStringLiteral("no such file")
                                                                : problem);
        }
        for (const QString& file : files) {
            // Each file is judged by its name and processed in order; a disc image counts as added
            // only if it loads, and a later image replaces an earlier one.
            switch (MediaKindOf(file)) {
                case MediaKind::Midi:
                    View()->AddMidiFile(file);
                    ++result.added;
                    break;
                case MediaKind::Mpeg:
                    View()->AddMp3File(file);
                    ++result.added;
                    break;
                case MediaKind::DiscImage:
                    if (const QString problem = LoadDiscImage(file); problem.isEmpty())
                        ++result.added;
                    else
                        result.problems << QStringLiteral("%1: %2").arg(file, problem);
                    break;
                case MediaKind::Other:
                    result.problems
                        << QStringLiteral("%1: neither a MIDI nor an MPEG audio file; not added")
                               .arg(file);
                    break;
            }
        }
    }
    return result;
}

QString COrvaneApp::OpenFile(const QString& path) {
    // The path itself is checked first, so a folder is refused here rather than expanded as
    // AddFiles would expand it.
    if (const QString problem = FileProblem(QFile::encodeName(path)); !problem.isEmpty())
        return problem;
    const MediaKind kind = MediaKindOf(path);
    switch (kind) {
        case MediaKind::Other:
            return QStringLiteral("neither a MIDI nor an MPEG audio file, nor a CUE sheet");
        case MediaKind::DiscImage:
            if (const QString problem = LoadDiscImage(path); !problem.isEmpty()) return problem;
            break;
        case MediaKind::Midi:
        case MediaKind::Mpeg:
            // The file goes through AddFiles to join its list; the first problem is returned, or
            // "not added" if there was none.
            if (const AddResult added = AddFiles({path}); added.added == 0)
                return added.problems.value(0, QStringLiteral("not added"));
            break;
    }
    // Nothing plays: the file plays, once the request has been answered.
    if (state_.transport == kStopped) {
        // The zero-delay timer runs after the current request has returned; the lambda captures
        // only the kind, and selects by list position.
        QTimer::singleShot(0, frame_.get(), [this, kind] {
            // A message box waiting for its answer keeps the window as it is: the file stays in
            // its list.
            if (QApplication::activeModalWidget()) return;
            COrvaneConsole& console = *console_;
            switch (kind) {
                case MediaKind::Midi:
                    console.OnModeMidi();
                    console.OnSelectItem(IDC_MIDI_LIST,
                                         int(console.List(IDC_MIDI_LIST).items.size()) - 1);
                    break;
                case MediaKind::Mpeg:
                    console.OnModeMp3();
                    console.OnSelectItem(IDC_MP3_LIST,
                                         int(console.List(IDC_MP3_LIST).items.size()) - 1);
                    break;
                default:
                    console.OnModeCd();
                    // A disc image switches to CD mode and selects the first track, index 0.
                    console.OnSelectItem(IDC_TRACK_LIST, 0);
                    break;
            }
            console.OnPlay();
        });
    }
    return {};
}

QString COrvaneApp::LoadDiscImage(const QString& path) {
    // A relative name is resolved against the current folder now, so "disc.cue" run in /tmp
    // becomes "/tmp/disc.cue".
    const QByteArray bytes = AbsoluteBytes(QFile::encodeName(path));
    if (const QString problem = FileProblem(bytes); !problem.isEmpty())
        return problem + QStringLiteral("; not loaded");
    std::unique_ptr<orvane::cdaudio::CdAudio> image =
        orvane::cdaudio::MakeImageCdAudio(*output_, bytes.toStdString(), false);
    uint32_t id = 0;
    int32_t count = 0;
    // The image is tried first: it is opened and its tracks are counted, and the count is asked
    // only if opening succeeded. Close runs in every case, and on an error the current CD source
    // stays in place.
    int32_t error = image->Open(id);
    if (error == orvane::cdaudio::kCdOk) error = image->TrackCount(count);
    image->Close();
    if (error != orvane::cdaudio::kCdOk)
        return QString::fromStdString(CdErrorText(error)) + QStringLiteral("; not loaded");
    // The slot's source is replaced only after a successful trial, and the console is then told
    // that the disc changed.
    cd_->Replace(std::move(image));
    console_->OnDiscChanged();
    return {};
}

QString FileProblem(const QByteArray& path) {
    struct stat st;
    // errno is read straight after stat fails: EACCES gives the permission text, and every other
    // failure gives "no such file".
    if (::stat(path.constData(), &st) != 0)
        return errno == EACCES ? QStringLiteral("cannot be reached (permission denied)")
                               : QStringLiteral("no such file");
    if (S_ISDIR(st.st_mode)) return QStringLiteral("is a folder, not a file");
    if (S_ISFIFO(st.st_mode)) return QStringLiteral("is a named pipe (FIFO), not a file");
    if (S_ISSOCK(st.st_mode)) return QStringLiteral("is a socket, not a file");
    // The checks run folder, FIFO, then socket; anything left that is not a regular file is called
    // a device.
    if (!S_ISREG(st.st_mode)) return QStringLiteral("is a device, not a file");
    if (::access(path.constData(), R_OK) != 0)
        return QStringLiteral("cannot be read (permission denied)");
    // An empty string means no problem; every caller tests it with isEmpty.
    return {};
}

void COrvaneApp::SetArgumentBytes(std::vector<QByteArray> arguments) {
    // Each argument's decoded text maps back to its exact bytes, so a name the local encoding
    // cannot round-trip can still be opened; a later argument with the same text replaces an
    // earlier one.
    argumentBytes_.clear();
    for (QByteArray& argument : arguments)
        argumentBytes_.insert(QFile::decodeName(argument), std::move(argument));
}

QByteArray COrvaneApp::FileBytes(const QString& file) const {
    const auto found = argumentBytes_.constFind(file);
    // A file that was not one of the recorded arguments falls back to its encoded text.
    return found != argumentBytes_.cend() ? *found : QFile::encodeName(file);
}

// Each file of the command line joins its list as a dropped file would (the same rule decides
// what it is), by the bytes the system gave for its name. With no CD drive at all, files of one
// kind only choose the mode the window starts in: MIDI files, MIDI mode with the first file
// chosen; MPEG audio files, MP3 mode. Files of both kinds, or a disc image, leave it in CD mode.
void COrvaneApp::AddCommandLineFiles() {
    std::set<MediaKind> kinds;
    for (const QString& file : commandLine_.files) {
        QStringList problems;
        const QByteArray bytes = FileBytes(file);
        // Only files that were actually added count, each judged by its bytes.
        if (AddOneFileBytes(bytes, file, problems)) kinds.insert(MediaKindOf(bytes));
        for (const QString& problem : problems) Warn(problem);
    }
    // A starting mode is chosen only with no CD drive and exactly one kind: two MIDI files give
    // MIDI mode with item 0; a MIDI and an MP3 file give two kinds and change nothing; a lone disc
    // image matches neither branch.
    if (!console_->NoCdDrive() || kinds.size() != 1) return;
    if (kinds.count(MediaKind::Midi)) {
        console_->OnModeMidi();
        console_->OnSelectItem(IDC_MIDI_LIST, 0);
    } else if (kinds.count(MediaKind::Mpeg)) {
        console_->OnModeMp3();
        console_->OnSelectItem(IDC_MP3_LIST, 0);
    }
}

AddResult COrvaneApp::AddFileBytes(const QByteArrayList& paths) {
    AddResult result;
    for (const QByteArray& bytes : paths) {
        const QString text = QFile::decodeName(bytes);
        // If decoding and re-encoding gives back the same bytes, the text name is exact and
        // AddFiles can use it, expanding folders; otherwise the raw bytes are added as a single
        // file.
        if (QFile::encodeName(text) == bytes) {
            // The name is text: a folder gives its files, as a drop would.
            const AddResult added = AddFiles({text});
            result.added += added.added;
            result.problems += added.problems;
        } else if (AddOneFileBytes(bytes, text, result.problems)) {
            ++result.added;
        }
    }
    return result;
}

bool COrvaneApp::AddOneFileBytes(const QByteArray& bytes, const QString& file,
                                 QStringList& problems) {
    if (const QString problem = FileProblem(bytes); !problem.isEmpty()) {
        problems << QStringLiteral("%1: %2; not added").arg(file, problem);
        return false;
    }
    switch (MediaKindOf(bytes)) {
        case MediaKind::Midi:
            // Both lists are given absolute byte paths, so a later change of folder does not
            // affect them.
            View()->AddMidiFileBytes(AbsoluteBytes(bytes));
            return true;
        case MediaKind::Mpeg:
            View()->AddMp3FileBytes(AbsoluteBytes(bytes));
            return true;
        case MediaKind::DiscImage:
            if (const QString problem = LoadDiscImage(file); !problem.isEmpty()) {
                problems << QStringLiteral("%1: %2").arg(file, problem);
                return false;
            }
            return true;
        case MediaKind::Other:
            break;
    }
    // Reached only for MediaKind::Other, since every other case returns.
    problems << QStringLiteral("%1: neither a MIDI nor an MPEG audio file; not added").arg(file);
    return false;
}

// Every transport request is the console's command that the window's button calls, with all its
// rules; what the desktop reads is the console's last snapshot.
PlayerControl COrvaneApp::Control() {
    PlayerControl control;
    COrvaneConsole* console = console_.get();
    // The lambdas hold raw pointers to the console and to this, so they are valid only while the
    // application object lives.
    control.play = [console] { console->OnPlay(); };
    control.pause = [console] { console->OnPause(); };
    control.stop = [console] { console->OnStop(); };
    control.next = [console] { console->OnNext(); };
    control.previous = [console] { console->OnPrevious(); };
    // Each call takes a fresh snapshot instead of caching one.
    control.now = [console] { return console->Snapshot().now; };
    control.listen = [console](std::function<void(const NowPlaying&)> changed) {
        console->AddListener(
            [changed = std::move(changed)](const ConsoleSnapshot& s) { changed(s.now); });
    };
    control.seek = [console](int64_t positionUs) { return console->SeekTo(positionUs); };
    control.volume = [this] { return output_->Volume(); };
    control.setVolume = [this](int percent) {
        output_->SetVolume(percent);
        // The value remembered is the one the output reports after the change, not the percent
        // that was asked for.
        RememberVolume(output_->Volume());
    };
    control.addFiles = [this](const QByteArrayList& files) { return AddFileBytes(files); };
    control.loadDiscImage = [this](const QString& path) { return LoadDiscImage(path); };
    control.openFile = [this](const QString& path) { return OpenFile(path); };
    // This is the same modal-dialog test that OpenFile's timer uses to hold back playback.
    control.busy = [] { return QApplication::activeModalWidget() != nullptr; };
    control.raise = [this] {
        // showNormal runs first, so a minimised window is restored before it is raised and
        // activated.
        frame_->showNormal();
        frame_->raise();
        frame_->activateWindow();
    };
    control.quit = [this] { frame_->close(); };
    return control;
}

// Saves a picture once the window has shown: the window as the display shows it, or the whole
// screen while a message box of the start-up is open (the box is then closed). The program ends.
void COrvaneApp::ScheduleScreenshot() {
    // While playing, late enough for the time boxes to have moved.
    QTimer::singleShot(commandLine_.play ? 2300 : 800, frame_.get(), [this] {
        const QString path = commandLine_.screenshot;
        // While a start-up message box is open, window id 0 grabs the whole screen, so the box is
        // in the picture.
        QWidget* box = QApplication::activeModalWidget();
        QScreen* screen = box ? box->screen() : frame_->screen();
        QPixmap shot = screen->grabWindow(box ? 0 : frame_->winId());
        // If the display grab gives nothing, the widget is rendered directly instead.
        if (shot.isNull()) shot = box ? box->grab() : frame_->grab();
        if (shot.save(path, "PNG"))
            std::printf("%s\n", qPrintable(path));
        else
            Warn(QStringLiteral("%1: could not save the screenshot").arg(path));
        // stdout is flushed so the printed path reaches a pipe before the program quits.
        std::fflush(stdout);
        // finished_ is set before quit, so Finished() is already true when the event loop returns.
        finished_ = true;
        if (box) box->close();
        QApplication::quit();
    });
}
