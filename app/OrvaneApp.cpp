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
    if (suffix == QLatin1String("mp3") || suffix == QLatin1String("mp2") || suffix == QLatin1String("mp1"))
        return FileKind::Mp3;
    return FileKind::Other;
}

void Warn(const QString& text) { std::fprintf(stderr, "orvane: %s\n", qPrintable(text)); }

}  // namespace

COrvaneApp::COrvaneApp(CommandLine commandLine, std::unique_ptr<orvane::cdaudio::CdAudio> cd)
    : commandLine_(std::move(commandLine)), cd_(std::move(cd)) {
    if (!cd_) cd_ = orvane::cdaudio::MakeCdAudio(commandLine_.cd);
}

COrvaneApp::~COrvaneApp() = default;

COrvaneView* COrvaneApp::View() const { return frame_ ? frame_->View() : nullptr; }

bool COrvaneApp::InitInstance() {
    QApplication::setApplicationName(QStringLiteral("orvane"));
    QApplication::setApplicationDisplayName(AppTitle());
    QApplication::setWindowIcon(AppIcon());
    frame_ = std::make_unique<CMainFrame>(new COrvaneView(state_, *cd_));
    frame_->SetAppCommandHandler([this](int command) {
        if (command == CMainFrame::ID_APP_ABOUT) OnAppAbout();
    });
    frame_->View()->OnInitialUpdate();
    AddCommandLineFiles();
    frame_->show();
    if (!commandLine_.screenshot.isEmpty()) ScheduleScreenshot();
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
            case FileKind::Midi: View()->AddMidiFile(info.absoluteFilePath()); break;
            case FileKind::Mp3: View()->AddMp3File(info.absoluteFilePath()); break;
            case FileKind::Other:
                Warn(QStringLiteral("%1: not a MIDI (.mid) or MP3 (.mp3) file; not added").arg(file));
                break;
        }
    }
}

void COrvaneApp::ScheduleScreenshot() {
    QTimer::singleShot(800, frame_.get(), [this] {
        const QString path = commandLine_.screenshot;
        // The window as the display shows it; its own rendering where the display gives nothing.
        QPixmap shot = frame_->screen()->grabWindow(frame_->winId());
        if (shot.isNull()) shot = frame_->grab();
        if (shot.save(path, "PNG"))
            std::printf("%s\n", qPrintable(path));
        else
            Warn(QStringLiteral("%1: could not save the screenshot").arg(path));
        QApplication::quit();
    });
}
