// The player on the session bus, driven by a real media player client (playerctl), on a bus of
// the test's own; a second start of the program; and a start without a bus.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <QDBusConnection>
#include <QDBusInterface>
#include <QDBusObjectPath>
#include <QDBusPendingCall>
#include <QDir>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QListWidget>
#include <QMap>
#include <QProcess>
#include <QThread>
#include <cstdio>
#include <fstream>

#include "app/DesktopBus.h"
#include "app/MainFrame.h"
#include "app/OrvaneApp.h"
#include "common/disc_image.h"
#include "common/message_recorder.h"
#include "common/qt_test_env.h"
#include "console/FormTemplate.h"
#include "console/OrvaneView.h"
#include "platform/cdaudio/fake_cdaudio.h"

// The session bus libraries keep their connection state until the process ends: not leaks.
extern "C" const char* __lsan_default_suppressions() {
    return "leak:libdbus-1.so\nleak:libQt6DBus.so\n";
}

namespace {

// A session bus for this test program alone, so that tests run side by side and never meet a
// player of the desktop.
class PrivateBus : public ::testing::Environment {
  public:
    void SetUp() override {
        FILE* daemon = popen("dbus-daemon --session --fork --print-address=1 --print-pid=1", "r");
        ASSERT_NE(daemon, nullptr);
        char address[512] = {}, pid[32] = {};
        const bool read = fgets(address, sizeof address, daemon) && fgets(pid, sizeof pid, daemon);
        pclose(daemon);
        ASSERT_TRUE(read) << "dbus-daemon did not start";
        pid_ = std::atoi(pid);
        qputenv("DBUS_SESSION_BUS_ADDRESS", QByteArray(address).trimmed());
    }
    void TearDown() override {
        if (pid_ > 0) ::kill(pid_, SIGTERM);
    }

  private:
    int pid_ = 0;
};
::testing::Environment* const private_bus = ::testing::AddGlobalTestEnvironment(new PrivateBus);

// Runs a program while this one keeps answering the bus; returns its standard output.
QString RunWhileServing(const QString& program, const QStringList& args, int* exitCode = nullptr,
                        const QProcessEnvironment& env = QProcessEnvironment::systemEnvironment(),
                        const QString& workDir = {}, QString* standardError = nullptr) {
    QProcess process;
    process.setProcessEnvironment(env);
    if (!workDir.isEmpty()) process.setWorkingDirectory(workDir);
    process.start(program, args);
    QElapsedTimer clock;
    clock.start();
    while (!process.waitForFinished(5) && clock.elapsed() < 60000)
        QCoreApplication::processEvents();
    QCoreApplication::processEvents();
    if (exitCode) *exitCode = process.state() == QProcess::NotRunning ? process.exitCode() : -1;
    const QString errors = QString::fromUtf8(process.readAllStandardError()).trimmed();
    if (standardError) *standardError = errors;
    if (!errors.isEmpty())
        std::fprintf(stderr, "%s: %s\n", qPrintable(program), qPrintable(errors));
    return QString::fromUtf8(process.readAllStandardOutput()).trimmed();
}

// Calls a method of the player's bus object while this program keeps answering the bus (the call
// goes out through the bus and comes back to this program).
QDBusMessage CallWhileServing(const char* interface, const QString& method,
                              const QVariantList& args) {
    QDBusMessage call = QDBusMessage::createMethodCall(CDesktopBus::kServiceName,
                                                       CDesktopBus::kObjectPath, interface, method);
    call.setArguments(args);
    QDBusPendingCall pending = QDBusConnection::sessionBus().asyncCall(call, 10000);
    QElapsedTimer clock;
    clock.start();
    while (!pending.isFinished() && clock.elapsed() < 15000) QCoreApplication::processEvents();
    return pending.reply();
}

QString Playerctl(const QStringList& args) {
    return RunWhileServing(QStringLiteral("playerctl"), QStringList{"-p", "orvane"} + args);
}

constexpr const char* kMetadataFormat = "{{mpris:trackid}}|{{xesam:title}}|{{mpris:length}}";

// A player that logs the requests and moves as the console would.
struct FakePlayer {
    PlaybackStatus status = PlaybackStatus::Stopped;
    int track = 1;
    QStringList calls;
    QStringList added;
    QStringList discImages;
    bool refuse = false;  // every file is refused, as missing
    int raised = 0;

    PlayerControl Control(bool withPlayPause) {
        PlayerControl c;
        c.play = [this] { calls << "play", status = PlaybackStatus::Playing; };
        c.pause = [this] { calls << "pause", status = PlaybackStatus::Paused; };
        if (withPlayPause) c.playPause = [this] { calls << "playpause"; };
        c.stop = [this] { calls << "stop", status = PlaybackStatus::Stopped; };
        c.next = [this] { calls << "next", ++track; };
        c.previous = [this] { calls << "previous", --track; };
        c.status = [this] { return status; };
        c.title = [this] { return QStringLiteral("Track %1").arg(track); };
        c.trackNumber = [this] { return track; };
        c.lengthUs = [this] { return int64_t(track) * 60'000'000; };
        c.addFiles = [this](const QStringList& files) {
            AddResult result;
            for (const QString& file : files) {
                if (refuse) {
                    result.problems << file + ": no such file; not added";
                } else {
                    added << file;
                    ++result.added;
                }
            }
            return result;
        };
        c.loadDiscImage = [this](const QString& path) {
            if (refuse) return QStringLiteral("the sheet cannot be read; not loaded");
            discImages << path;
            return QString();
        };
        c.raise = [this] { ++raised; };
        c.quit = [this] { calls << "quit"; };
        return c;
    }
};

TEST(DesktopBusTest, PlayerctlDrivesThePlayerAndReadsIt) {
    FakePlayer player;
    CDesktopBus bus;
    ASSERT_EQ(bus.ClaimName({}), CDesktopBus::Claim::Serving);
    bus.Serve(player.Control(/*withPlayPause=*/false));
    const struct {
        const char* command;
        const char* call;  // what reached the player, "" for nothing
        const char* status;
        const char* metadata;
    } steps[] = {
        {"status", "", "Stopped", "'/org/orvane/Orvane/track/1'|Track 1|60000000"},
        {"play", "play", "Playing", "'/org/orvane/Orvane/track/1'|Track 1|60000000"},
        {"pause", "pause", "Paused", "'/org/orvane/Orvane/track/1'|Track 1|60000000"},
        {"play-pause", "play", "Playing", "'/org/orvane/Orvane/track/1'|Track 1|60000000"},
        {"play-pause", "pause", "Paused", "'/org/orvane/Orvane/track/1'|Track 1|60000000"},
        {"next", "next", "Paused", "'/org/orvane/Orvane/track/2'|Track 2|120000000"},
        {"next", "next", "Paused", "'/org/orvane/Orvane/track/3'|Track 3|180000000"},
        {"previous", "previous", "Paused", "'/org/orvane/Orvane/track/2'|Track 2|120000000"},
        {"stop", "stop", "Stopped", "'/org/orvane/Orvane/track/2'|Track 2|120000000"},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.command);
        player.calls.clear();
        Playerctl({step.command});
        EXPECT_EQ(player.calls.join(','), step.call);
        EXPECT_EQ(Playerctl({"status"}), step.status);
        EXPECT_EQ(Playerctl({"metadata", "--format", kMetadataFormat}), step.metadata);
    }
    // A player whose console has its own play-pause gets that one.
    FakePlayer other;
    bus.Serve(other.Control(/*withPlayPause=*/true));
    Playerctl({"play-pause"});
    EXPECT_EQ(other.calls, QStringList{"playpause"});

    // What a client reads of the application, and the buttons it may offer.
    QDBusInterface root(CDesktopBus::kServiceName, CDesktopBus::kObjectPath,
                        CDesktopBus::kRootInterface);
    QDBusInterface mpris(CDesktopBus::kServiceName, CDesktopBus::kObjectPath,
                         CDesktopBus::kPlayerInterface);
    const QVariantMap rootProps = bus.RootProperties(), playerProps = bus.PlayerProperties();
    EXPECT_EQ(rootProps.value("Identity"), "Orvane");
    EXPECT_EQ(rootProps.value("DesktopEntry"), "org.orvane.Orvane");
    for (const char* name : {"CanQuit", "CanRaise"}) EXPECT_TRUE(rootProps.value(name).toBool());
    for (const char* name : {"CanPlay", "CanPause", "CanGoNext", "CanGoPrevious"})
        EXPECT_TRUE(playerProps.value(name).toBool()) << name;
    bus.Serve(PlayerControl{});  // a console that can do nothing offers nothing
    for (const char* name : {"CanPlay", "CanPause", "CanGoNext", "CanGoPrevious"})
        EXPECT_FALSE(bus.PlayerProperties().value(name).toBool()) << name;
    const QVariantMap none = bus.PlayerProperties().value("Metadata").toMap();
    EXPECT_EQ(none.value("mpris:trackid").value<QDBusObjectPath>().path(),
              "/org/mpris/MediaPlayer2/TrackList/NoTrack");
    EXPECT_FALSE(none.contains("xesam:title"));
}

TEST(DesktopBusTest, ChangesReachAFollowingClient) {
    FakePlayer player;
    CDesktopBus bus;
    ASSERT_EQ(bus.ClaimName({}), CDesktopBus::Claim::Serving);
    bus.Serve(player.Control(false));
    QProcess follow;
    follow.start("playerctl", {"-p", "orvane", "--follow", "metadata", "--format",
                               "{{status}} {{xesam:title}}"});
    QStringList lines;
    const auto waitFor = [&](const QString& line) {
        QElapsedTimer clock;
        clock.start();
        while (!lines.contains(line) && clock.elapsed() < 5000) {
            QCoreApplication::processEvents();
            follow.waitForReadyRead(5);
            while (follow.canReadLine()) lines << QString::fromUtf8(follow.readLine()).trimmed();
        }
        return lines.contains(line);
    };
    EXPECT_TRUE(waitFor("Stopped Track 1")) << lines.join('\n').toStdString();
    // The console moves by itself (a track ends, the next one starts): the client hears it.
    player.status = PlaybackStatus::Playing;
    player.track = 2;
    EXPECT_TRUE(waitFor("Playing Track 2")) << lines.join('\n').toStdString();
    follow.kill();
    follow.waitForFinished();
}

TEST(DesktopBusTest, SecondStartHandsItsFilesToTheFirstAndEnds) {
    FakePlayer player;
    CDesktopBus bus;
    ASSERT_EQ(bus.ClaimName({}), CDesktopBus::Claim::Serving);
    bus.Serve(player.Control(false));
    const auto dir = orvane_test::FreshTempDir("second");
    for (const char* name : {"一.mid", "two.mp3"}) std::ofstream(dir / name) << "x";
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("QT_QPA_PLATFORM", "offscreen");
    int exitCode = -1;
    RunWhileServing(ORVANE_PROGRAM, {"一.mid", "two.mp3"}, &exitCode, env,
                    QString::fromStdString(dir.string()));
    EXPECT_EQ(exitCode, 0);
    const QString base = QString::fromStdString(dir.string()) + '/';
    EXPECT_EQ(player.added, QStringList({base + "一.mid", base + "two.mp3"}));
    EXPECT_EQ(player.raised, 1);

    // A disc image given to a later start is loaded by the running window.
    std::ofstream(dir / "disc.cue") << "x";
    RunWhileServing(ORVANE_PROGRAM, {"--cd-image", "disc.cue"}, &exitCode, env,
                    QString::fromStdString(dir.string()));
    EXPECT_EQ(exitCode, 0);
    EXPECT_EQ(player.discImages, QStringList({base + "disc.cue"}));

    // What the running window refuses is said by the command that was typed, which fails.
    player.refuse = true;
    for (const QStringList& args :
         {QStringList{"gone.mid"}, QStringList{"--cd-image", "disc.cue"}}) {
        QString errors;
        RunWhileServing(ORVANE_PROGRAM, args, &exitCode, env, QString::fromStdString(dir.string()),
                        &errors);
        EXPECT_EQ(exitCode, 1) << args.join(' ').toStdString();
        EXPECT_TRUE(errors.contains(args.last())) << errors.toStdString();
        EXPECT_TRUE(errors.contains("not ")) << errors.toStdString();
    }
    std::filesystem::remove_all(dir);
}

TEST(DesktopBusTest, WithoutABusThePlayerRunsAloneAndSaysSoOnce) {
    const auto dir = orvane_test::FreshTempDir("nobus");
    const auto cue = orvane_test::MakeDiscImage(dir, "disc", {75});
    ASSERT_FALSE(cue.empty());
    QProcess process;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("QT_QPA_PLATFORM", "offscreen");
    env.insert("DBUS_SESSION_BUS_ADDRESS",
               "unix:path=" + QString::fromStdString((dir / "no-bus").string()));
    process.setProcessEnvironment(env);
    process.start(ORVANE_PROGRAM, {"--cd-image", QString::fromStdString(cue.string())});
    EXPECT_FALSE(process.waitForFinished(2500)) << "the player ends without a bus";
    process.terminate();
    process.waitForFinished(5000);
    const QStringList errors =
        QString::fromUtf8(process.readAllStandardError()).split('\n', Qt::SkipEmptyParts);
    EXPECT_EQ(errors.filter("session bus").size(), 1) << errors.join('\n').toStdString();
    std::filesystem::remove_all(dir);
}

// The real window with a disc image on the bus: playerctl presses the window's buttons and reads
// what its boxes show.
TEST(DesktopBusTest, PlayerctlDrivesTheWindow) {
    orvane_test::MessageRecorder recorder;
    const auto dir = orvane_test::FreshTempDir("window");
    const auto cue = orvane_test::MakeDiscImage(dir, "disc", {75 * 20, 75 * 20, 75 * 20});
    ASSERT_FALSE(cue.empty());
    CommandLine line;
    line.cd = {orvane::cdaudio::CdSource::Kind::Image, cue.string(), false};
    COrvaneApp app(line);
    ASSERT_TRUE(app.InitInstance());
    CDesktopBus bus;
    ASSERT_EQ(bus.ClaimName({}), CDesktopBus::Claim::Serving);
    bus.Serve(app.Control());
    auto* trackBox = qobject_cast<QLineEdit*>(app.View()->Control(IDC_TRACK_TEXT));
    // Each step: the command, the status it leads to, and the box's text where the step fixes it
    // (a play after a pause goes by the console's own rules for the track).
    const struct {
        const char* command;
        const char* status;
        const char* title;
    } steps[] = {
        {"status", "Stopped", "Track 1"},   {"play", "Playing", "Track 1"},
        {"next", "Playing", "Track 2"},     {"next", "Playing", "Track 3"},
        {"previous", "Playing", "Track 2"}, {"pause", "Paused", "Track 2"},
        {"play-pause", "Playing", nullptr}, {"play-pause", "Paused", nullptr},
        {"play", "Playing", nullptr},       {"stop", "Stopped", nullptr},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.command);
        Playerctl({step.command});
        EXPECT_EQ(Playerctl({"status"}), step.status);
        if (step.title) {
            EXPECT_EQ(trackBox->text(), step.title) << "the window's box";
        }
        EXPECT_EQ(Playerctl({"metadata", "xesam:title"}), trackBox->text());
        EXPECT_EQ(Playerctl({"metadata", "mpris:trackid"}),
                  QStringLiteral("'/org/orvane/Orvane/track/%1'").arg(trackBox->text().mid(6)));
    }
    // The length is the total box's time, where it shows one. Both follow the console's timer,
    // which may tick between reading the box and asking playerctl: ask until they agree.
    Playerctl({"play"});
    QString length, expected;
    for (int attempt = 0; attempt < 20; ++attempt) {
        const QStringList total =
            qobject_cast<QLineEdit*>(app.View()->Control(IDC_TOTAL))->text().split(':');
        ASSERT_EQ(total.size(), 3);
        const qint64 seconds =
            (total[0].toLongLong() * 60 + total[1].toLongLong()) * 60 + total[2].toLongLong();
        expected = seconds > 0 ? QString::number(seconds * 1000000) : QString();
        length = Playerctl({"metadata", "mpris:length"});
        if (length == expected) break;
    }
    EXPECT_EQ(length, expected);
    Playerctl({"stop"});
    EXPECT_TRUE(recorder.messages.empty()) << recorder.messages.size();

    // Quit closes the window.
    CallWhileServing(CDesktopBus::kRootInterface, "Quit", {});
    QCoreApplication::processEvents();
    EXPECT_FALSE(app.MainFrame()->isVisible());
    std::filesystem::remove_all(dir);
}

// OpenUri: a file a client opens joins its list and plays when nothing plays; anything else is
// answered with an error that says why, and nothing is added.
TEST(DesktopBusTest, OpenUriTakesMusicFilesAndSaysWhyNot) {
    orvane_test::MessageRecorder recorder;
    const auto dir = orvane_test::FreshTempDir("openuri");
    const auto cue = orvane_test::MakeDiscImage(dir, "disc", {75 * 5});
    ASSERT_FALSE(cue.empty());
    std::filesystem::create_directories(dir / "folder.mid");
    ASSERT_EQ(::mkfifo((dir / "fifo.mid").c_str(), 0644), 0);
    std::ofstream(dir / "notes.txt") << "words";
    ASSERT_EQ(std::system(("sox -q -n -r 44100 -c 2 '" + (dir / "t.wav").string() +
                           "' synth 2 sine 440 && lame --quiet '" + (dir / "t.wav").string() +
                           "' '" + (dir / "tone.mp3").string() + "'")
                              .c_str()),
              0);
    CommandLine line;
    line.cd = {orvane::cdaudio::CdSource::Kind::Image, cue.string(), false};
    COrvaneApp app(line);
    ASSERT_TRUE(app.InitInstance());
    CDesktopBus bus;
    ASSERT_EQ(bus.ClaimName({}), CDesktopBus::Claim::Serving);
    bus.Serve(app.Control());
    const QString base = "file://" + QString::fromStdString(dir.string()) + "/";
    const struct {
        QString uri;
        const char* reason;
    } refused[] = {
        {base + "fifo.mid", "named pipe"}, {base + "folder.mid", "folder"},
        {"file:///dev/zero", "device"},    {base + "missing.mid", "no such file"},
        {base + "notes.txt", "neither"},   {"http://example.org/song.mid", "not a file URI"},
        {"song.mid", "not a file URI"},    {"", "not a file URI"},
    };
    for (const auto& r : refused) {
        SCOPED_TRACE(r.uri.toStdString());
        const QDBusMessage answer =
            CallWhileServing(CDesktopBus::kPlayerInterface, "OpenUri", {r.uri});
        EXPECT_EQ(answer.type(), QDBusMessage::ErrorMessage);
        EXPECT_TRUE(answer.errorMessage().contains(r.reason))
            << answer.errorMessage().toStdString();
    }
    auto* mp3 = qobject_cast<QListWidget*>(app.View()->Control(IDC_MP3_LIST));
    EXPECT_EQ(mp3->count(), 0);
    EXPECT_EQ(qobject_cast<QListWidget*>(app.View()->Control(IDC_MIDI_LIST))->count(), 0);

    // A real file: taken, and played since nothing plays.
    const QDBusMessage answer =
        CallWhileServing(CDesktopBus::kPlayerInterface, "OpenUri", {base + "tone.mp3"});
    EXPECT_NE(answer.type(), QDBusMessage::ErrorMessage) << answer.errorMessage().toStdString();
    QCoreApplication::processEvents();
    ASSERT_EQ(mp3->count(), 1);
    EXPECT_EQ(app.View()->Console().state.sourceMode, kSourceMp3);
    EXPECT_EQ(app.View()->Console().state.transport, kPlaying);
    EXPECT_TRUE(recorder.messages.empty());
    std::filesystem::remove_all(dir);
}

// A request whose press ends in a message box is answered at once, and a burst of them while the
// box is open shows no second box.
TEST(DesktopBusTest, RequestsAreAnsweredAtOnceAndABurstShowsOneBox) {
    FakePlayer player;
    QProcess clients[3];
    int answered = 0;          // clients that have had their answer
    int answeredInTheBox = 0;  // of them, while the box was open
    int boxes = 0;
    bool boxOpen = false;
    PlayerControl control = player.Control(false);
    // The first press opens a modal box, which stays open until every client has been answered
    // (or 30 s, which only a request held by the box reaches): requests that come meanwhile
    // are taken by the box's event loop.
    control.play = [&] {
        ++boxes;
        boxOpen = true;
        QElapsedTimer open;
        open.start();
        while (answered < 3 && open.elapsed() < 30000) QCoreApplication::processEvents();
        boxOpen = false;
    };
    control.busy = [&] { return boxOpen; };
    CDesktopBus bus;
    ASSERT_EQ(bus.ClaimName({}), CDesktopBus::Claim::Serving);
    bus.Serve(control);
    for (QProcess& client : clients) {
        QObject::connect(&client, &QProcess::finished, [&] {
            ++answered;
            if (boxOpen) ++answeredInTheBox;
        });
        client.start("playerctl", {"-p", "orvane", "play"});
    }
    QElapsedTimer clock;
    clock.start();
    while (answered < 3 && clock.elapsed() < 60000) QCoreApplication::processEvents();
    QCoreApplication::processEvents();
    EXPECT_EQ(answered, 3);
    EXPECT_EQ(answeredInTheBox, 3) << "each request was answered while the box was open";
    EXPECT_EQ(boxes, 1);
}

// An accessibility client over AT-SPI finds the controls by their spoken names, presses them and
// reads the boxes by their labels, in the real program on a virtual display.
TEST(AccessibilityTest, AClientPressesButtonsAndReadsBoxesByName) {
    const auto dir = orvane_test::FreshTempDir("atspi");
    const auto cue = orvane_test::MakeDiscImage(dir, "disc", {150, 150});
    ASSERT_FALSE(cue.empty());
    // A virtual display of the test's own.
    const QString display =
        QStringLiteral(":%1").arg(200 + QCoreApplication::applicationPid() % 500);
    QProcess xvfb;
    xvfb.start("Xvfb", {display, "-screen", "0", "1024x768x24", "-nolisten", "tcp"});
    ASSERT_TRUE(xvfb.waitForStarted());
    QThread::msleep(1000);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove("QT_QPA_PLATFORM");
    env.insert("DISPLAY", display);
    env.insert("QT_LINUX_ACCESSIBILITY_ALWAYS_ON", "1");
    env.insert("SDL_AUDIODRIVER", "dummy");
    QProcess window;
    window.setProcessEnvironment(env);
    window.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    window.start(ORVANE_PROGRAM, {"--cd-image", QString::fromStdString(cue.string())});
    ASSERT_TRUE(window.waitForStarted());
    int exitCode = -1;
    const QString out = RunWhileServing(
        "/usr/bin/python3",
        {QStringLiteral(ORVANE_SOURCE_DIR_DEFAULT) + "/tests/app/atspi_client.py"}, &exitCode, env);
    QMap<QString, QString> found;
    for (const QString& line : out.split('\n'))
        found.insert(line.section('=', 0, 0), line.section('=', 1));
    EXPECT_EQ(exitCode, 0) << out.toStdString();
    EXPECT_EQ(found.value("trackSelected"), "True");
    EXPECT_EQ(found.value("playPressed"), "True");
    EXPECT_EQ(found.value("trackPlayed"), "Track 2") << "the item a screen reader selected plays";
    EXPECT_TRUE(QStringList({"STOP", "PLAY", "PLAY_OK"}).contains(found.value("status")))
        << found.value("status").toStdString();
    EXPECT_EQ(found.value("modeBefore"), "ＣＤ");
    EXPECT_EQ(found.value("midiPressed"), "True");
    EXPECT_EQ(found.value("modeAfter"), "ＭＩＤＩ");
    EXPECT_EQ(found.value("midiChecked"), "True");
    EXPECT_EQ(found.value("repeatAllDescription"), "リピートオプション");

    window.terminate();
    if (!window.waitForFinished(5000)) window.kill();
    window.waitForFinished(2000);
    xvfb.terminate();
    xvfb.waitForFinished(5000);
    std::filesystem::remove_all(dir);
}

}  // namespace
