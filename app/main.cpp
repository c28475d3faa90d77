// orvane: the player's window.
#include <QApplication>
#include <QFile>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "app/CommandLine.h"
#include "app/OrvaneApp.h"
#include "console/DialogUnits.h"

namespace {

bool HaveDisplay() {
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
        case CommandLine::Action::Error:
            std::fprintf(stderr, "orvane: %s\nTry 'orvane --help'.\n",
                         qPrintable(commandLine.error));
            return 2;
        case CommandLine::Action::Run:
            break;
    }
    if (!HaveDisplay()) {
        std::fputs(
            "orvane: no display to show the window on (DISPLAY is not set); "
            "run it under xvfb-run, or set QT_QPA_PLATFORM=offscreen\n",
            stderr);
        return 1;
    }
    QApplication app(argc, argv);
    app.setFont(DialogFont(9));
    COrvaneApp orvane(commandLine);
    orvane.SetArgumentBytes(std::move(argumentBytes));
    if (!orvane.InitInstance()) return 1;
    return orvane.Finished() ? 0 : app.exec();
}
