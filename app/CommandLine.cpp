/*
 * Turns an argument list into a CommandLine: the files, the CD drive or disc image, the SoundFont,
 * the audio device, the screenshot path, the play flag and the action to take. Help, version,
 * listing the audio devices and any error end parsing at once, and the line is returned with its
 * action set. The toolkit's own options are recognised and stepped over, so they do not count as
 * unknown. HelpText and VersionText are the texts for those two actions.
 */
#include "app/CommandLine.h"

#include <QFile>

namespace {

using orvane::cdaudio::CdSource;

// Takes the value of option `name` at args[i], either from "name=value" or from the next word,
// moving i onto that word. The next word is taken whatever it is, so "--soundfont --play" makes
// "--play" the SoundFont. A missing or empty value sets the error and returns false, and the
// caller then returns at once. For example, "--soundfont=" is refused.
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

// The toolkit's options that QApplication takes out of the command line itself: those that take a
// value, and those that stand alone. Each may be written with one dash or two, the value after a
// space or after "=".
constexpr const char* kQtValueOptions[] = {"platform",
                                           "platformpluginpath",
                                           "platformtheme",
                                           "plugin",
                                           "style",
                                           "stylesheet",
                                           "session",
                                           "qmljsdebugger",
                                           "display",
                                           "geometry",
                                           "title",
                                           "qwindowgeometry",
                                           "qwindowicon",
                                           "qwindowtitle",
                                           "fn",
                                           "font",
                                           "bg",
                                           "background",
                                           "fg",
                                           "foreground",
                                           "btn",
                                           "button",
                                           "name",
                                           "visual",
                                           "ncols",
                                           "cmap",
                                           "im",
                                           "inputstyle"};
// A flag is compared with the whole word after its dashes, so "-reverse=1" is not taken as a flag.
constexpr const char* kQtFlagOptions[] = {"reverse", "widgetcount", "nograb",
                                          "dograb",  "sync",        "testability"};

// How many command-line words a toolkit option takes (1 or 2), or 0 for anything else.
int QtOptionWords(const QString& arg, bool& isPlatform) {
    // Words that do not start with a dash are not toolkit options. For example, "-style=fusion"
    // takes 1 word, "--style fusion" takes 2 and "-sync" takes 1. isPlatform is set only when a
    // value option matches, so the caller must start it at false.
    if (!arg.startsWith(QLatin1Char('-'))) return 0;
    const QString bare = arg.mid(arg.startsWith(QLatin1String("--")) ? 2 : 1);
    const QString name = bare.section(QLatin1Char('='), 0, 0);
    const bool hasValue = bare.contains(QLatin1Char('='));
    for (const char* option : kQtValueOptions) {
        if (name == QLatin1String(option)) {
            isPlatform = name == QLatin1String("platform");
            return hasValue ? 1 : 2;
        }
    }
    for (const char* option : kQtFlagOptions)
        if (bare == QLatin1String(option)) return 1;
    return 0;
}

// Matches the exact name or "name=", so "--soundfonts" is not taken for "--soundfont".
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
        // Words that do not start with a dash, a lone "-", and every word after "--" are files,
        // kept in order.
        if (optionsEnd || !arg.startsWith(QLatin1Char('-')) || arg == QLatin1String("-")) {
            line.files << arg;
        } else if (arg == QLatin1String("--")) {
            optionsEnd = true;
        } else if (arg == QLatin1String("--help") || arg == QLatin1String("-h")) {
            line.action = CommandLine::Action::Help;
            return line;
        } else if (arg == QLatin1String("--play")) {
            line.play = true;
        } else if (arg == QLatin1String("--list-audio-devices")) {
            line.action = CommandLine::Action::ListAudioDevices;
            return line;
        } else if (IsOption(arg, QStringLiteral("--audio-device"))) {
            // TakeValue has already recorded the error, so the line is returned as it is.
            if (!TakeValue(args, i, QStringLiteral("--audio-device"), line.audioDevice, line))
                return line;
        } else if (arg == QLatin1String("--version")) {
            line.action = CommandLine::Action::Version;
            return line;
        } else if (IsOption(arg, QStringLiteral("--cd-device")) ||
                   IsOption(arg, QStringLiteral("--cd-image"))) {
            // One of the two options matched, so the prefix tells which one it was.
            const bool image = arg.startsWith(QLatin1String("--cd-image"));
            const QString name =
                image ? QStringLiteral("--cd-image") : QStringLiteral("--cd-device");
            QString value;
            if (!TakeValue(args, i, name, value, line)) return line;
            // The value is read before this check, so a second option that lacks its value reports
            // the missing value rather than the repeat.
            if (cdGiven) {
                line.action = CommandLine::Action::Error;
                line.error = QStringLiteral("give only one of --cd-device and --cd-image");
                return line;
            }
            cdGiven = true;
            line.cd.kind = image ? CdSource::Kind::Image : CdSource::Kind::Drive;
            // The path is kept as the file system's bytes, so a name that is not UTF-8 survives.
            line.cd.path = QFile::encodeName(value).toStdString();
        } else if (IsOption(arg, QStringLiteral("--soundfont"))) {
            if (!TakeValue(args, i, QStringLiteral("--soundfont"), line.soundFont, line))
                return line;
        } else if (IsOption(arg, QStringLiteral("--screenshot"))) {
            if (!TakeValue(args, i, QStringLiteral("--screenshot"), line.screenshot, line))
                return line;
        } else if (bool platform = false; const int words = QtOptionWords(arg, platform)) {
            // For a two-word option, ++i steps over its value. At the end of the list there is no
            // value, so "-style" given last is an error.
            if (words == 2 && ++i >= args.size()) {
                line.action = CommandLine::Action::Error;
                line.error = QStringLiteral("%1 needs a value").arg(arg);
                return line;
            }
            // Once any -platform option is seen, platformGiven stays true.
            line.platformGiven = line.platformGiven || platform;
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
        "Usage: orvane [--cd-device DEV | --cd-image CUE] [--soundfont SF2]\n"
        "              [--audio-device NAME] [FILE...]\n"
        "Plays audio CDs, MIDI files and MP3 files.\n"
        "\n"
        "  --cd-device DEV   use the CD drive DEV (default: the first drive found)\n"
        "  --cd-image CUE    use a disc image (CUE sheet with its BIN file) as the CD drive\n"
        "  --soundfont SF2   play MIDI files with this SoundFont (SF2 or SF3); by default a\n"
        "                    SoundFont beside the MIDI file with its name (song.sf2 for\n"
        "                    song.mid), else ORVANE_SOUNDFONT, else the installed General MIDI\n"
        "                    SoundFont\n"
        "  --audio-device NAME  play on this sound device (a name --list-audio-devices\n"
        "                    gives); by default ORVANE_AUDIO_DEVICE, else the system's default\n"
        "  --list-audio-devices  list the sound devices and quit\n"
        "  --screenshot PNG  save a picture of the window once it shows, then quit\n"
        "  --play            press play once the window shows (the first CD track)\n"
        "  --help            show this help and quit\n"
        "  --version         show the version and quit\n"
        "  -style NAME, -platform NAME, ...  the toolkit's own options\n"
        "\n"
        "Each FILE joins its list as the file menu would add it: MIDI files (.mid, .midi,\n"
        ".rmi, .kar, or a MIDI file by its content) the MIDI list, MPEG audio files (.mp3,\n"
        ".mp2, .mp1, .mpa, .mpga, or by content) the MP3 list; a .cue sheet is loaded as\n"
        "the disc. A folder gives its files.\n");
}

QString VersionText() {
    return QStringLiteral("orvane 3.0\n");
}
