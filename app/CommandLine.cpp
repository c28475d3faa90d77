#include "app/CommandLine.h"

#include <QFile>

namespace {

using orvane::cdaudio::CdSource;

bool TakeValue(const QStringList& args, qsizetype& i, const QString& name, QString& value,
               CommandLine& line) {
    const QString& arg = args[i];
    if (arg.startsWith(name + QLatin1Char('='))) {
        value = arg.mid(name.size() + 1);
    } else if (i + 1 < args.size()) {
        value = args[++i];
    } else {
        line.action = CommandLine::Action::Error;
        line.error = QStringLiteral("%1 needs a value").arg(name);
        return false;
    }
    if (value.isEmpty()) {
        line.action = CommandLine::Action::Error;
        line.error = QStringLiteral("%1 needs a value").arg(name);
        return false;
    }
    return true;
}

bool IsOption(const QString& arg, const QString& name) {
    return arg == name || arg.startsWith(name + QLatin1Char('='));
}

}  // namespace

CommandLine ParseCommandLine(const QStringList& args) {
    CommandLine line;
    bool cdGiven = false;
    bool optionsEnd = false;
    for (qsizetype i = 0; i < args.size(); ++i) {
        const QString& arg = args[i];
        if (optionsEnd || !arg.startsWith(QLatin1Char('-')) || arg == QLatin1String("-")) {
            line.files << arg;
        } else if (arg == QLatin1String("--")) {
            optionsEnd = true;
        } else if (arg == QLatin1String("--help") || arg == QLatin1String("-h")) {
            line.action = CommandLine::Action::Help;
            return line;
        } else if (arg == QLatin1String("--play")) {
            line.play = true;
        } else if (arg == QLatin1String("--version")) {
            line.action = CommandLine::Action::Version;
            return line;
        } else if (IsOption(arg, QStringLiteral("--cd-device")) ||
                   IsOption(arg, QStringLiteral("--cd-image"))) {
            const bool image = arg.startsWith(QLatin1String("--cd-image"));
            const QString name =
                image ? QStringLiteral("--cd-image") : QStringLiteral("--cd-device");
            QString value;
            if (!TakeValue(args, i, name, value, line)) return line;
            if (cdGiven) {
                line.action = CommandLine::Action::Error;
                line.error = QStringLiteral("give only one of --cd-device and --cd-image");
                return line;
            }
            cdGiven = true;
            line.cd.kind = image ? CdSource::Kind::Image : CdSource::Kind::Drive;
            line.cd.path = QFile::encodeName(value).toStdString();
        } else if (IsOption(arg, QStringLiteral("--screenshot"))) {
            if (!TakeValue(args, i, QStringLiteral("--screenshot"), line.screenshot, line))
                return line;
        } else {
            line.action = CommandLine::Action::Error;
            line.error = QStringLiteral("unknown option %1").arg(arg);
            return line;
        }
    }
    return line;
}

QString HelpText() {
    return QStringLiteral(
        "Usage: orvane [--cd-device DEV | --cd-image CUE] [FILE...]\n"
        "Plays audio CDs, MIDI files and MP3 files.\n"
        "\n"
        "  --cd-device DEV   use the CD drive DEV (default: the first drive found)\n"
        "  --cd-image CUE    use a disc image (CUE sheet with its BIN file) as the CD drive\n"
        "  --screenshot PNG  save a picture of the window once it shows, then quit\n"
        "  --play            press play once the window shows (the first CD track)\n"
        "  --help            show this help and quit\n"
        "  --version         show the version and quit\n"
        "\n"
        "Each FILE ending in .mid or .midi is added to the MIDI list, each ending in\n"
        ".mp3, .mp2 or .mp1 to the MP3 list, as the file menu would.\n");
}

QString VersionText() {
    return QStringLiteral("orvane 3.0\n");
}
