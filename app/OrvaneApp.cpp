#include "app/OrvaneApp.h"

#include <QApplication>
#include <QFileInfo>
#include <QPixmap>
#include <QScreen>
#include <QTimer>
#include <cstdio>

#include "app/AboutDlg.h"
#include "app/AppIcon.h"
#include "app/MainFrame.h"
#include "console/OrvaneView.h"
#include "console/Texts.h"

namespace {

enum class FileKind { Midi, Mp3, Other };

FileKind KindOf(const QString& path) {
    const QString suffix = QFileInfo(path).suffix().toLower();
    if (suffix == QLatin1String("mid") || suffix == QLatin1String("midi")) return FileKind::Midi;
    if (suffix == QLatin1String("mp3") || suffix == QLatin1String("mp2") ||
        suffix == QLatin1String("mp1"))
        return FileKind::Mp3;
    return FileKind::Other;
}

void Warn(const QString& text) {
    std::fprintf(stderr, "orvane: %s\n", qPrintable(text));
}

}  // namespace

COrvaneApp::COrvaneApp(CommandLine commandLine, std::unique_ptr<orvane::cdaudio::CdAudio> cd)
    : commandLine_(std::move(commandLine)), cd_(std::move(cd)) {
    if (!cd_) cd_ = orvane::cdaudio::MakeCdAudio(commandLine_.cd);
    orvane::midi::PreloadSoundFont();
    sequencer_ = orvane::midi::MakeMidiSequencer();
}

COrvaneApp::~COrvaneApp() = default;

COrvaneView* COrvaneApp::View() const {
    return frame_ ? frame_->View() : nullptr;
}

bool COrvaneApp::InitInstance() {
    QApplication::setApplicationName(QStringLiteral("orvane"));
    QApplication::setWindowIcon(AppIcon());
    CViewDevices devices;
    devices.sequencer = sequencer_.get();
    devices.mp3Output = orvane::audio::make_sdl_audio_out();
    frame_ = std::make_unique<CMainFrame>(new COrvaneView(state_, *cd_, std::move(devices)));
    frame_->SetAppCommandHandler([this](int command) {
        if (command == CMainFrame::ID_APP_ABOUT) OnAppAbout();
    });
    if (!commandLine_.screenshot.isEmpty()) ScheduleScreenshot();
    frame_->View()->OnInitialUpdate();
    AddCommandLineFiles();
    frame_->show();
    return true;
}

void COrvaneApp::OnAppAbout() {
    CAboutDlg about(frame_.get());
    about.exec();
}

// Each MIDI or MP3 file of the command line joins its list as the file menu would add it.
void COrvaneApp::AddCommandLineFiles() {
    for (const QString& file : commandLine_.files) {
        const QFileInfo info(file);
        if (!info.isFile()) {
            Warn(QStringLiteral("%1: no such file; not added").arg(file));
            continue;
        }
        switch (KindOf(file)) {
            case FileKind::Midi:
                View()->AddMidiFile(info.absoluteFilePath());
                break;
            case FileKind::Mp3:
                View()->AddMp3File(info.absoluteFilePath());
                break;
            case FileKind::Other:
                Warn(QStringLiteral("%1: not a MIDI (.mid) or MP3 (.mp3) file; not added")
                         .arg(file));
                break;
        }
    }
}

// Saves a picture once the window has shown: the window as the display shows it, or the whole
// screen while a message box of the start-up is open (the box is then closed). The program ends.
void COrvaneApp::ScheduleScreenshot() {
    QTimer::singleShot(800, frame_.get(), [this] {
        const QString path = commandLine_.screenshot;
        QWidget* box = QApplication::activeModalWidget();
        QScreen* screen = box ? box->screen() : frame_->screen();
        QPixmap shot = screen->grabWindow(box ? 0 : frame_->winId());
        if (shot.isNull()) shot = box ? box->grab() : frame_->grab();
        if (shot.save(path, "PNG"))
            std::printf("%s\n", qPrintable(path));
        else
            Warn(QStringLiteral("%1: could not save the screenshot").arg(path));
        std::fflush(stdout);
        finished_ = true;
        if (box) box->close();
        QApplication::quit();
    });
}
