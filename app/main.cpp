// orvane: the player's window.
#include <unistd.h>

#include <QApplication>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "app/CommandLine.h"
#include "app/DesktopBus.h"
#include "app/OrvaneApp.h"
#include "console/DialogUnits.h"
#include "platform/audio/sound_output.h"
#include "platform/text/printable.h"

// The session bus libraries keep their connection state until the process ends: not leaks.
extern "C" const char* __lsan_default_suppressions() {
    return "leak:libdbus-1.so\nleak:libQt6DBus.so\n";
}

namespace {

bool HaveDisplay(const CommandLine& commandLine) {
    if (commandLine.platformGiven) return true;
    const auto set = [](const char* name) {
        const char* value = std::getenv(name);
        return value && *value;
    };
    return set("DISPLAY") || set("WAYLAND_DISPLAY") || set("QT_QPA_PLATFORM");
}

}  // namespace

int main(int argc, char** argv) {
    QStringList args;
    std::vector<QByteArray> argumentBytes;
    for (int i = 1; i < argc; ++i) {
        argumentBytes.emplace_back(argv[i]);
        args << QFile::decodeName(argv[i]);
    }
    const CommandLine commandLine = ParseCommandLine(args);
    switch (commandLine.action) {
        case CommandLine::Action::Help:
            std::fputs(qPrintable(HelpText()), stdout);
            return 0;
        case CommandLine::Action::Version:
            std::fputs(qPrintable(VersionText()), stdout);
            return 0;
        case CommandLine::Action::ListAudioDevices: {
            const std::vector<std::string> names = orvane::audio::SdlOutputDevices();
            for (const std::string& name : names) std::printf("%s\n", name.c_str());
            if (names.empty())
                std::fputs("orvane: no sound device is listed; the default one plays\n", stderr);
            return 0;
        }
        case CommandLine::Action::Error:
            std::fprintf(stderr, "orvane: %s\nTry 'orvane --help'.\n",
                         orvane::text::Printable(commandLine.error.toStdString()).c_str());
            return 2;
        case CommandLine::Action::Run:
            break;
    }
    if (!HaveDisplay(commandLine)) {
        std::fputs(
            "orvane: no display to show the window on (DISPLAY is not set); "
            "run it under xvfb-run, or set QT_QPA_PLATFORM=offscreen\n",
            stderr);
        return 1;
    }
    QApplication app(argc, argv);
    app.setFont(DialogFont(9));
    // One window on the desktop: a later start hands its files to the first one. A start for a
    // screenshot keeps to itself.
    CDesktopBus bus;
    const bool onBus = commandLine.screenshot.isEmpty();
    if (onBus) {
        // The files by the bytes the system gave for their names, made absolute.
        QHash<QString, QByteArray> bytesOf;
        for (const QByteArray& argument : argumentBytes)
            bytesOf.insert(QFile::decodeName(argument), argument);
        char cwd[4096];
        const QByteArray here = ::getcwd(cwd, sizeof cwd) ? QByteArray(cwd) : QByteArray();
        QByteArrayList files;
        for (const QString& file : commandLine.files) {
            const QByteArray bytes = bytesOf.value(file, QFile::encodeName(file));
            files << (bytes.startsWith('/') || here.isEmpty() ? bytes : here + '/' + bytes);
        }
        QString discImage;
        if (commandLine.cd.kind == orvane::cdaudio::CdSource::Kind::Image)
            discImage =
                QFileInfo(QFile::decodeName(commandLine.cd.path.c_str())).absoluteFilePath();
        switch (bus.ClaimName(files, discImage)) {
            case CDesktopBus::Claim::HandedOver:
                return 0;
            case CDesktopBus::Claim::Refused:
                return 1;
            default:
                break;
        }
    }
    COrvaneApp orvane(commandLine);
    orvane.SetArgumentBytes(std::move(argumentBytes));
    // The bus is served before the window's first update: a message box shown there runs its
    // own loop, and a later start's files must get their true answer meanwhile.
    if (!orvane.InitInstance([&] {
            if (onBus) bus.Serve(orvane.Control());
        }))
        return 1;
    return orvane.Finished() ? 0 : app.exec();
}
