// Parsing the command line, and the program's answers to --help, --version and bad options.
#include <gtest/gtest.h>

#include <QFile>
#include <QImage>
#include <QProcess>

#include "app/CommandLine.h"
#include "common/disc_image.h"

namespace {

using Action = CommandLine::Action;
using Kind = orvane::cdaudio::CdSource::Kind;

// Each case is parsed on its own. A bare "--" makes the next argument a file even when it starts
// with dashes. Help wins over an unknown option given after it. Naming both a drive and an image
// is an error that keeps the drive named first.
TEST(CommandLineTest, ParsesOptionsAndFiles) {
    const struct {
        QStringList args;
        Action action;
        Kind kind;
        // The expected CD path; "" where none is kept, as when "--cd-image" has no value or an
        // empty one.
        const char* cdPath;
        QStringList files;
    } cases[] = {
        {{}, Action::Run, Kind::Drive, "", {}},
        {{"a.mid", "b.mp3"}, Action::Run, Kind::Drive, "", {"a.mid", "b.mp3"}},
        {{"--cd-device", "/dev/sr1", "x.mid"}, Action::Run, Kind::Drive, "/dev/sr1", {"x.mid"}},
        {{"--cd-device=/dev/sr2"}, Action::Run, Kind::Drive, "/dev/sr2", {}},
        {{"--cd-image", "盤/ディスク.cue"}, Action::Run, Kind::Image, "盤/ディスク.cue", {}},
        {{"--cd-image=d.cue", "--", "--odd.mp3"}, Action::Run, Kind::Image, "d.cue", {"--odd.mp3"}},
        {{"a.mid", "--help", "--bogus"}, Action::Help, Kind::Drive, "", {"a.mid"}},
        {{"-h"}, Action::Help, Kind::Drive, "", {}},
        {{"--version"}, Action::Version, Kind::Drive, "", {}},
        {{"--cd-device", "/dev/sr0", "--cd-image", "d.cue"},
         Action::Error,
         Kind::Drive,
         "/dev/sr0",
         {}},
        {{"--cd-image"}, Action::Error, Kind::Drive, "", {}},
        {{"--cd-image="}, Action::Error, Kind::Drive, "", {}},
        {{"--bogus"}, Action::Error, Kind::Drive, "", {}},
    };
    for (const auto& c : cases) {
        // A failing check names the case by its arguments joined with spaces, e.g. "--cd-device
        // /dev/sr1 x.mid".
        SCOPED_TRACE(c.args.join(' ').toStdString());
        const CommandLine line = ParseCommandLine(c.args);
        EXPECT_EQ(line.action, c.action);
        // No case here names a sound font, so it must stay empty whatever the action.
        EXPECT_TRUE(line.soundFont.isEmpty());
        EXPECT_EQ(line.cd.kind, c.kind);
        EXPECT_EQ(line.cd.path, c.cdPath);
        EXPECT_EQ(line.files, c.files);
        // The error text is filled exactly when the action is Error, and is empty for Run, Help
        // and Version.
        EXPECT_EQ(line.error.isEmpty(), c.action != Action::Error);
    }
}

// The value may follow as the next argument or after "="; a missing or empty value is an error.
TEST(CommandLineTest, TakesTheSoundFont) {
    const struct {
        QStringList args;
        Action action;
        const char* soundFont;
        QStringList files;
    } cases[] = {
        {{"--soundfont", "音/GS.sf2", "a.mid"}, Action::Run, "音/GS.sf2", {"a.mid"}},
        {{"--soundfont=x.sf3"}, Action::Run, "x.sf3", {}},
        {{"--soundfont"}, Action::Error, "", {}},
        {{"--soundfont="}, Action::Error, "", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args.join(' ').toStdString());
        const CommandLine line = ParseCommandLine(c.args);
        EXPECT_EQ(line.action, c.action);
        // Compared as std::string because the expected value is a UTF-8 C string holding non-ASCII
        // names.
        EXPECT_EQ(line.soundFont.toStdString(), c.soundFont);
        EXPECT_EQ(line.files, c.files);
    }
}

// Toolkit options such as -style, -stylesheet and -platform are passed over together with their
// values, in one-dash or two-dash and "=" forms, and are never taken as files. A toolkit option
// without its value, or a near name such as -stylish, is an error.
TEST(CommandLineTest, LeavesTheToolkitsOptionsToIt) {
    const struct {
        QStringList args;
        Action action;
        QStringList files;
        // Whether a platform option was among the arguments: -platform and --platform set it, and
        // -platformtheme alone does not.
        bool platform;
    } cases[] = {
        {{"-style", "Fusion", "a.mid"}, Action::Run, {"a.mid"}, false},
        {{"-platform", "offscreen", "-reverse", "b.mp3"}, Action::Run, {"b.mp3"}, true},
        {{"--style=Windows", "-stylesheet", "x.qss", "c.mid"}, Action::Run, {"c.mid"}, false},
        {{"-platformtheme", "gtk3", "--platform", "xcb"}, Action::Run, {}, true},
        {{"-style"}, Action::Error, {}, false},
        {{"-stylish"}, Action::Error, {}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args.join(' ').toStdString());
        const CommandLine line = ParseCommandLine(c.args);
        EXPECT_EQ(line.action, c.action);
        EXPECT_EQ(line.files, c.files);
        EXPECT_EQ(line.platformGiven, c.platform);
    }
}

// Runs the built program as a child and checks its exit code and the text on each stream: 0 for
// help, version and the device list, 2 for bad options, and 1 when no display can be opened.
TEST(CommandLineTest, ProgramAnswersHelpVersionAndBadOptions) {
    const QString orvane = QStringLiteral(ORVANE_PROGRAM);
    const struct {
        QStringList args;
        bool withDisplay;
        int exitCode;
        // Text that standard output and standard error must each contain.
        const char* out;
        const char* err;
    } cases[] = {
        {{"--help"},
         false,
         0,
         "Usage: orvane [--cd-device DEV | --cd-image CUE] [--soundfont SF2]\n"
         "              [--audio-device NAME] [FILE...]",
         ""},
        {{"--list-audio-devices"}, false, 0, "", ""},
        {{"--audio-device"}, false, 2, "", "orvane: --audio-device needs a value"},
        {{"--version"}, false, 0, "orvane 3.0", ""},
        {{"--bogus"}, false, 2, "", "orvane: unknown option --bogus"},
        {{"--cd-device", "a", "--cd-image", "b"},
         false,
         2,
         "",
         "give only one of --cd-device and --cd-image"},
        {{}, false, 1, "", "no display"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args.join(' ').toStdString());
        QProcess process;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // With these removed the program has no display, so a plain start (the last case) ends
        // with code 1 and "no display", while the option cases still answer.
        for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"}) env.remove(name);
        process.setProcessEnvironment(env);
        process.start(orvane, c.args);
        // A hang fails here after ten seconds, with the process's error and the program path it
        // tried.
        ASSERT_TRUE(process.waitForFinished(10000))
            << process.errorString().toStdString() << " " << orvane.toStdString();
        EXPECT_EQ(process.exitCode(), c.exitCode);
        EXPECT_TRUE(QString::fromUtf8(process.readAllStandardOutput()).contains(c.out));
        EXPECT_TRUE(QString::fromUtf8(process.readAllStandardError()).contains(c.err));
    }
}

}  // namespace

namespace {

// With the offscreen platform forced, "--screenshot PATH" writes the window to PATH, prints the
// path and exits with 0. A drive that cannot be used still ends in a screenshot, with its
// complaint on standard error.
TEST(CommandLineTest, ScreenshotSavesTheWindowAndEnds) {
    const auto dir = orvane_test::FreshTempDir("shot");
    const auto cue = orvane_test::MakeDiscImage(dir, "disc", {75, 75});
    // MakeDiscImage gives an empty path when it cannot build the image.
    ASSERT_FALSE(cue.empty());
    const struct {
        QStringList args;
        const char* err;
    } cases[] = {
        {{"--cd-image", QString::fromStdString(cue.string())}, ""},
        {{"-style", "Windows", "-platform", "offscreen", "--cd-image",
          QString::fromStdString(cue.string())},
         ""},
        {{"--cd-device", QString::fromStdString((dir / "no-drive").string())},
         "CD ドライブを使用できません"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args.join(' ').toStdString());
        const QString png = QString::fromStdString((dir / "window.png").string());
        // Removed first, so that a file left by an earlier case cannot pass the image check.
        QFile::remove(png);
        QProcess process;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("QT_QPA_PLATFORM", "offscreen");
        process.setProcessEnvironment(env);
        // The screenshot option goes after the case's own arguments, so toolkit options placed
        // before it are parsed too.
        process.start(QStringLiteral(ORVANE_PROGRAM), c.args + QStringList{"--screenshot", png});
        ASSERT_TRUE(process.waitForFinished(20000));
        EXPECT_EQ(process.exitCode(), 0);
        // Once trimmed, standard output holds nothing but the path.
        EXPECT_EQ(QString::fromUtf8(process.readAllStandardOutput()).trimmed(), png);
        EXPECT_TRUE(
            QString::fromUtf8(process.readAllStandardError()).contains(QString::fromUtf8(c.err)));
        // The file must load as an image, not merely exist.
        EXPECT_FALSE(QImage(png).isNull());
    }
    std::filesystem::remove_all(dir);
}

// The program quits while a CD track plays (the screenshot ends it): the playback is closed on
// the way out and the process ends cleanly.
TEST(CommandLineTest, ProgramQuitsCleanlyWhileATrackPlays) {
    const auto dir = orvane_test::FreshTempDir("quit-playing");
    // The tracks are ten times as long as the screenshot test's, so the first one is still playing
    // when the screenshot ends the program.
    const auto cue = orvane_test::MakeDiscImage(dir, "disc", {750, 750});
    ASSERT_FALSE(cue.empty());
    const QString shot = QString::fromStdString((dir / "shot.png").string());
    QProcess process;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("QT_QPA_PLATFORM", "offscreen");
    // The dummy SDL audio driver lets playback start without a sound device.
    env.insert("SDL_AUDIODRIVER", "dummy");
    process.setProcessEnvironment(env);
    process.start(
        QStringLiteral(ORVANE_PROGRAM),
        {"--play", "--cd-image", QString::fromStdString(cue.string()), "--screenshot", shot});
    ASSERT_TRUE(process.waitForFinished(30000));
    const QString err = QString::fromLocal8Bit(process.readAllStandardError());
    // NormalExit rules out a crash, and code 0 rules out an error return. Each failure prints what
    // the program wrote to standard error.
    EXPECT_EQ(process.exitStatus(), QProcess::NormalExit) << err.toStdString();
    EXPECT_EQ(process.exitCode(), 0) << err.toStdString();
    // A sanitizer report, an undefined-behaviour report or std::terminate on the way out fails the
    // test even when the exit code is 0.
    EXPECT_FALSE(err.contains("Sanitizer") || err.contains("runtime error") ||
                 err.contains("terminate"))
        << err.toStdString();
    EXPECT_FALSE(QImage(shot).isNull());
    std::filesystem::remove_all(dir);
}

}  // namespace
