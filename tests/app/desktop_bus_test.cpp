// The player on the session bus, driven by a real media player client (playerctl), on a bus of
// the test's own; a second start of the program; and a start without a bus.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusInterface>
#include <QDBusObjectPath>
#include <QDBusPendingCall>
#include <QDBusVariant>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QLineEdit>
#include <QListWidget>
#include <QMap>
#include <QProcess>
#include <QThread>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <fstream>
#include <functional>
#include <limits>

#include "app/DesktopBus.h"
#include "app/MainFrame.h"
#include "app/OrvaneApp.h"
#include "common/disc_image.h"
#include "common/message_recorder.h"
#include "common/qt_test_env.h"
#include "console/FormTemplate.h"
#include "console/OrvaneView.h"
#include "platform/cdaudio/fake_cdaudio.h"
#include "tools/smf/smf_writer.h"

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
    // The state, not waitForFinished's answer, says when it has ended: once the event loop has
    // taken the end in, waitForFinished answers false.
    while (process.state() != QProcess::NotRunning && clock.elapsed() < 60000) {
        process.waitForFinished(5);
        QCoreApplication::processEvents();
    }
    QCoreApplication::processEvents();
    // A client that never ran or never ended is said as such: what the steps after it read would
    // otherwise look like the player's fault.
    if (process.error() == QProcess::FailedToStart || process.state() != QProcess::NotRunning)
        ADD_FAILURE() << qPrintable(program + ' ' + args.join(' ')) << ": "
                      << (process.error() == QProcess::FailedToStart ? "did not start"
                                                                     : "did not end")
                      << " (" << clock.elapsed() << " ms)";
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

// Runs the window until `done` holds, or 20 s have passed; whether it held.
bool WaitFor(const std::function<bool()>& done) {
    QElapsedTimer clock;
    clock.start();
    while (!done()) {
        if (clock.elapsed() > 20000) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(5);
    }
    return true;
}

// Counts the player's Seeked and PropertiesChanged signals.
class SeekedListener : public QObject {
    Q_OBJECT

  public:
    SeekedListener() {
        QDBusConnection bus = QDBusConnection::sessionBus();
        bus.connect(CDesktopBus::kServiceName, CDesktopBus::kObjectPath,
                    CDesktopBus::kPlayerInterface, QStringLiteral("Seeked"), this,
                    SLOT(Seeked(qlonglong)));
        bus.connect(CDesktopBus::kServiceName, CDesktopBus::kObjectPath,
                    QStringLiteral("org.freedesktop.DBus.Properties"),
                    QStringLiteral("PropertiesChanged"), this,
                    SLOT(PropertiesChanged(QString, QVariantMap, QStringList)));
    }
    QList<qlonglong> positions;
    int changes = 0;  // PropertiesChanged signals since the last Seeked

  public slots:
    void Seeked(qlonglong position) {
        positions << position;
        changes = 0;
    }
    void PropertiesChanged(const QString&, const QVariantMap&, const QStringList&) { ++changes; }
};

QString Playerctl(const QStringList& args) {
    return RunWhileServing(QStringLiteral("playerctl"), QStringList{"-p", "orvane"} + args);
}

// A property of the player interface, read over the bus.
QVariant PlayerProperty(const char* name) {
    const QDBusMessage answer =
        CallWhileServing("org.freedesktop.DBus.Properties", QStringLiteral("Get"),
                         {QString::fromLatin1(CDesktopBus::kPlayerInterface), QString(name)});
    if (answer.type() != QDBusMessage::ReplyMessage || answer.arguments().isEmpty()) return {};
    return answer.arguments().first().value<QDBusVariant>().variant();
}

// The position once it has reached `atLeast` (or what it is after 20 s).
qlonglong PositionOnceAt(qlonglong atLeast) {
    qlonglong position = -1;
    WaitFor([&] {
        position = PlayerProperty("Position").toLongLong();
        return position >= atLeast;
    });
    return position;
}

constexpr const char* kMetadataFormat = "{{mpris:trackid}}|{{xesam:title}}|{{mpris:length}}";

// A player that logs the requests and moves as the console would, and tells what changed as the
// console does (a change made to it from outside is told with Tell).
struct FakePlayer {
    int32_t transport = kStopped;
    int track = 1;
    int64_t positionUs = 0;
    QStringList calls;
    QStringList added;
    QByteArrayList addedBytes;  // as the file system's bytes
    QStringList discImages;
    bool refuse = false;  // every file is refused, as missing
    int raised = 0;
    std::function<void(const NowPlaying&)> changed;

    void Tell() {
        if (changed) changed(Now());
    }
    NowPlaying Now() const {
        NowPlaying now;
        now.device = kDeviceCd;
        now.track = track;
        now.title = "Track " + std::to_string(track);
        now.lengthUs = int64_t(track) * 60'000'000;
        now.transport = transport;
        now.positionUs = positionUs;
        now.canPlay = now.canPause = now.canGoNext = now.canGoPrevious = now.canSeek = true;
        return now;
    }

    PlayerControl Control(bool withPlayPause) {
        PlayerControl c;
        c.play = [this] { calls << "play", transport = kPlaying, Tell(); };
        c.pause = [this] { calls << "pause", transport = kPaused, Tell(); };
        if (withPlayPause) c.playPause = [this] { calls << "playpause"; };
        c.stop = [this] { calls << "stop", transport = kStopped, Tell(); };
        c.next = [this] { calls << "next", ++track, Tell(); };
        c.previous = [this] { calls << "previous", --track, Tell(); };
        c.listen = [this](std::function<void(const NowPlaying&)> f) { changed = std::move(f); };
        c.now = [this] { return Now(); };
        c.seek = [this](int64_t us) {
            calls << QStringLiteral("seek %1").arg(us);
            positionUs = us;
            Tell();
            return true;
        };
        c.addFiles = [this](const QByteArrayList& files) {
            AddResult result;
            for (const QByteArray& file : files) {
                if (refuse) {
                    result.problems << QFile::decodeName(file) + ": no such file; not added";
                } else {
                    added << QFile::decodeName(file);
                    addedBytes << file;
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
        while (!lines.contains(line) && clock.elapsed() < 30000) {
            QCoreApplication::processEvents();
            follow.waitForReadyRead(5);
            while (follow.canReadLine()) lines << QString::fromUtf8(follow.readLine()).trimmed();
        }
        return lines.contains(line);
    };
    EXPECT_TRUE(waitFor("Stopped Track 1")) << lines.join('\n').toStdString();
    // The bus does not look by itself: a change the player has not told is not signalled.
    SeekedListener heard;
    player.transport = kPaused;
    QElapsedTimer quiet;
    quiet.start();
    while (quiet.elapsed() < 300) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    EXPECT_EQ(heard.changes, 0) << "the bus keeps no timer of its own";
    // The console moves by itself (a track ends, the next one starts) and says so: the client
    // hears it.
    player.transport = kPlaying;
    player.track = 2;
    player.Tell();
    EXPECT_TRUE(waitFor("Playing Track 2")) << lines.join('\n').toStdString();
    follow.kill();
    follow.waitForFinished();
}

// Seeked: once for each seek a client asks for, and when the player's position jumps by itself
// (a track that starts again) while it plays; not while it plays on, nor for a new track.
TEST(DesktopBusTest, SeekedTellsEveryJumpOnce) {
    FakePlayer player;
    CDesktopBus bus;
    ASSERT_EQ(bus.ClaimName({}), CDesktopBus::Claim::Serving);
    bus.Serve(player.Control(false));
    SeekedListener seeked;
    Playerctl({"play"});
    Playerctl({"position", "30"});
    EXPECT_EQ(player.calls, QStringList({"play", "seek 30000000"}));
    ASSERT_TRUE(WaitFor([&] { return seeked.positions.size() == 1; }));
    player.positionUs = 0;  // starts again by itself
    player.Tell();
    ASSERT_TRUE(WaitFor([&] { return seeked.positions.size() == 2; }));
    ++player.track;  // a new track from its start: no seek
    player.positionUs = 1'000'000;
    player.Tell();
    ASSERT_TRUE(WaitFor([&] { return seeked.changes > 0; })) << "the new track was announced";
    player.positionUs = 40'000'000;  // a jump on the new track
    player.Tell();
    ASSERT_TRUE(WaitFor([&] { return seeked.positions.size() == 3; }));
    EXPECT_EQ(seeked.positions, QList<qlonglong>({30'000'000, 0, 40'000'000}));
    // Past the end, an offset goes on to the next track; a position elsewhere is ignored.
    player.calls.clear();
    Playerctl({"position", "200+"});
    Playerctl({"position", "200"});
    EXPECT_EQ(player.calls, QStringList{"next"});
}

// Seek offsets are clamped however large: past the end goes on to the next track, before the
// start goes to the start; none of them wraps round.
TEST(DesktopBusTest, SeekOffsetsOfAnySizeAreClamped) {
    FakePlayer player;
    CDesktopBus bus;
    ASSERT_EQ(bus.ClaimName({}), CDesktopBus::Claim::Serving);
    bus.Serve(player.Control(false));
    constexpr qlonglong kMax = std::numeric_limits<qlonglong>::max();
    constexpr qlonglong kMin = std::numeric_limits<qlonglong>::min();
    const struct {
        qlonglong offset;
        const char* call;
    } cases[] = {
        {kMax, "next"},          {kMax - 29'000'000, "next"},
        {30'000'000, "next"},    {29'999'999, "seek 59999999"},
        {kMin, "seek 0"},        {kMin + 1, "seek 0"},
        {-30'000'001, "seek 0"}, {-1, "seek 29999999"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.offset);
        player.track = 1;  // 60 s long
        player.transport = kPlaying;
        player.positionUs = 30'000'000;
        player.calls.clear();
        const QDBusMessage answer =
            CallWhileServing(CDesktopBus::kPlayerInterface, "Seek", {QVariant(c.offset)});
        EXPECT_EQ(answer.type(), QDBusMessage::ReplyMessage) << answer.errorMessage().toStdString();
        EXPECT_TRUE(WaitFor([&] { return !player.calls.isEmpty(); }));
        EXPECT_EQ(player.calls.join(','), c.call);
    }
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

    // A name that is not UTF-8 (CP932, as Japanese archives hold them) is handed over by its
    // bytes, so that the running window finds the file.
    const std::string cp932 = "\x8B\xC8.mid";
    std::ofstream(dir / cp932) << "x";
    RunWhileServing("/bin/sh", {"-c", "exec \"$0\" \"$(printf '\\213\\310.mid')\"", ORVANE_PROGRAM},
                    &exitCode, env, QString::fromStdString(dir.string()));
    EXPECT_EQ(exitCode, 0);
    ASSERT_EQ(player.addedBytes.size(), 3);
    EXPECT_EQ(player.addedBytes.last().toStdString(), (dir / cp932).string());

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
    // Until it has said so (or ended); then it must go on running. No event marks a program
    // that stays: it is watched for a second more.
    QByteArray said;
    QElapsedTimer clock;
    clock.start();
    while (!said.contains("session bus") && process.state() != QProcess::NotRunning &&
           clock.elapsed() < 30000) {
        process.waitForReadyRead(100);
        said += process.readAllStandardError();
    }
    EXPECT_TRUE(process.state() != QProcess::NotRunning && !process.waitForFinished(1000))
        << "the player ends without a bus";
    process.terminate();
    process.waitForFinished(5000);
    said += process.readAllStandardError();
    const QStringList errors = QString::fromUtf8(said).split('\n', Qt::SkipEmptyParts);
    EXPECT_EQ(errors.filter("session bus").size(), 1) << errors.join('\n').toStdString();
    std::filesystem::remove_all(dir);
}

// A window that starts with a message box open (its CD drive cannot be used) answers a later
// start truly meanwhile: a missing file is refused, and the command that named it fails.
TEST(DesktopBusTest, AWindowHeldByItsFirstBoxAnswersHandOversTruly) {
    const auto dir = orvane_test::FreshTempDir("firstbox");
    std::ofstream(dir / "here.mid") << "x";
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("QT_QPA_PLATFORM", "offscreen");
    env.insert("XDG_CONFIG_HOME", QString::fromStdString((dir / "config").string()));
    QProcess window;
    window.setProcessEnvironment(env);
    window.start(ORVANE_PROGRAM, {"--cd-device", QString::fromStdString((dir / "sr9").string())});
    ASSERT_TRUE(WaitFor([]() -> bool {
        return QDBusConnection::sessionBus().interface()->isServiceRegistered(
            CDesktopBus::kServiceName);
    }));
    const auto start = [&](const QString& file, QString* errors) {
        QProcess later;
        later.setProcessEnvironment(env);
        later.setWorkingDirectory(QString::fromStdString(dir.string()));
        later.start(ORVANE_PROGRAM, {file});
        EXPECT_TRUE(later.waitForFinished(30000)) << file.toStdString();
        *errors = QString::fromUtf8(later.readAllStandardError());
        return later.exitCode();
    };
    QString errors;
    EXPECT_EQ(start("gone.mid", &errors), 1);
    EXPECT_TRUE(errors.contains("gone.mid: no such file")) << errors.toStdString();
    EXPECT_EQ(start("here.mid", &errors), 0) << errors.toStdString();
    window.kill();
    window.waitForFinished(5000);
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
    // The length is the track's, whatever the time since the disc's start; the position is
    // what has been heard, with more than whole seconds in it, and it moves on.
    Playerctl({"play"});
    EXPECT_EQ(Playerctl({"metadata", "mpris:length"}), "20000000");
    QList<qlonglong> positions;
    WaitFor([&] {
        const qlonglong p = PlayerProperty("Position").toLongLong();
        if (positions.isEmpty() || p != positions.last()) positions << p;
        return positions.size() >= 4;
    });
    ASSERT_GE(positions.size(), 4) << "the position did not move";
    for (int i = 1; i < positions.size(); ++i) EXPECT_GT(positions[i], positions[i - 1]);
    EXPECT_TRUE(std::any_of(positions.begin(), positions.end(), [](qlonglong p) {
        return p % 1'000'000 != 0;
    })) << "only whole seconds";
    Playerctl({"stop"});
    EXPECT_TRUE(recorder.messages.empty()) << recorder.messages.size();

    // Quit closes the window.
    CallWhileServing(CDesktopBus::kRootInterface, "Quit", {});
    QCoreApplication::processEvents();
    EXPECT_FALSE(app.MainFrame()->isVisible());
    std::filesystem::remove_all(dir);
}

// A disc image with the sheet's titles: the disc's, and track 1's own.
std::filesystem::path TitledDisc(const std::filesystem::path& dir) {
    const auto cue = orvane_test::MakeDiscImage(dir, "titled", {75 * 20, 75 * 20});
    if (cue.empty()) return cue;
    std::ofstream(cue) << "PERFORMER \"盤の歌手\"\nTITLE \"盤の名\"\nFILE \"titled.bin\" BINARY\n"
                          "  TRACK 01 AUDIO\n    TITLE \"一曲目\"\n    PERFORMER \"歌い手\"\n"
                          "    INDEX 01 00:00:00\n  TRACK 02 AUDIO\n    INDEX 01 00:20:00\n";
    return cue;
}

// The window on a disc with titles: what a client reads of each track, and a seek within one.
TEST(DesktopBusTest, TheWindowTellsTheSheetsTitlesAndSeeksWithinATrack) {
    orvane_test::MessageRecorder recorder;
    const auto dir = orvane_test::FreshTempDir("titled");
    const auto cue = TitledDisc(dir);
    ASSERT_FALSE(cue.empty());
    CommandLine line;
    line.cd = {orvane::cdaudio::CdSource::Kind::Image, cue.string(), false};
    COrvaneApp app(line);
    ASSERT_TRUE(app.InitInstance());
    CDesktopBus bus;
    ASSERT_EQ(bus.ClaimName({}), CDesktopBus::Claim::Serving);
    bus.Serve(app.Control());
    SeekedListener seeked;
    const char* format = "{{xesam:title}}|{{xesam:artist}}|{{xesam:album}}|{{mpris:length}}";
    Playerctl({"play"});
    EXPECT_EQ(Playerctl({"metadata", "--format", format}), "一曲目|歌い手|盤の名|20000000");
    Playerctl({"next"});
    EXPECT_EQ(Playerctl({"metadata", "--format", format}), "Track 2|盤の歌手|盤の名|20000000");
    EXPECT_EQ(PlayerProperty("CanSeek").toBool(), true);
    EXPECT_EQ(PlayerProperty("CanPause").toBool(), true);

    // playerctl position: the track plays from there, and a client is told.
    Playerctl({"position", "15"});
    EXPECT_GE(PositionOnceAt(15'000'000), 15'000'000);
    EXPECT_LT(PlayerProperty("Position").toLongLong(), 20'000'000);
    EXPECT_EQ(Playerctl({"metadata", "xesam:title"}), "Track 2") << "still the same track";
    EXPECT_TRUE(WaitFor([&] { return !seeked.positions.isEmpty(); }));
    EXPECT_EQ(seeked.positions, QList<qlonglong>{15'000'000});
    // Back within the track by an offset.
    Playerctl({"position", "10-"});
    const qlonglong back = PlayerProperty("Position").toLongLong();
    EXPECT_GE(back, 5'000'000);
    EXPECT_LT(back, 15'000'000);
    // Ignored: a position past the end or before the start, or in a track no longer current.
    const QDBusObjectPath track2("/org/orvane/Orvane/track/2");
    for (const auto& [path, position] :
         {std::pair{track2, qlonglong(25'000'000)}, std::pair{track2, qlonglong(-1)},
          std::pair{QDBusObjectPath("/org/orvane/Orvane/track/1"), qlonglong(0)}}) {
        CallWhileServing(CDesktopBus::kPlayerInterface, "SetPosition",
                         {QVariant::fromValue(path), position});
    }
    EXPECT_GE(PlayerProperty("Position").toLongLong(), back);
    // A seek after them is the next one told.
    Playerctl({"position", "1"});
    EXPECT_TRUE(WaitFor([&] { return seeked.positions.size() >= 3; }));
    ASSERT_EQ(seeked.positions.size(), 3);
    EXPECT_EQ(seeked.positions[2], 1'000'000);
    Playerctl({"stop"});
    EXPECT_TRUE(recorder.messages.empty());
    std::filesystem::remove_all(dir);
}

// A MIDI file with its sequence name and an MP3 file with tags, in the window.
TEST(DesktopBusTest, TheWindowTellsFilesAndSeeksInAMidiFile) {
    orvane_test::MessageRecorder recorder;
    const auto dir = orvane_test::FreshTempDir("files");
    orvane::smf::Song song;
    orvane::smf::Track track;
    track.Name("試しの曲").Tempo(0, 500000);  // 960 ticks a second
    for (uint32_t beat = 0; beat < 20; ++beat) track.Note(beat * 480, 400, 0, 60 + beat % 12);
    track.End(9600);
    song.tracks.push_back(track);
    ASSERT_TRUE(song.Write(dir / "song.mid"));
    const std::string wav = (dir / "tone.wav").string(), mp3 = (dir / "tone.mp3").string();
    ASSERT_EQ(std::system(("sox -q -n -r 44100 -c 2 '" + wav + "' synth 3 sine 440 vol 0.3 && " +
                           "lame --quiet --id3v2-only --tt 'Tone Title' --ta 'Tone Artist' " +
                           "--tl 'Tone Album' '" + wav + "' '" + mp3 + "'")
                              .c_str()),
              0);
    CommandLine line;
    line.cd = {orvane::cdaudio::CdSource::Kind::Image, (dir / "none.cue").string(), false};
    line.soundFont = QStringLiteral("/usr/share/sounds/sf2/TimGM6mb.sf2");
    COrvaneApp app(line);
    ASSERT_TRUE(app.InitInstance());
    recorder.messages.clear();  // the missing disc image
    app.View()->AddMidiFile(QString::fromStdString((dir / "song.mid").string()));
    app.View()->AddMp3File(QString::fromStdString(mp3));
    CDesktopBus bus;
    ASSERT_EQ(bus.ClaimName({}), CDesktopBus::Claim::Serving);
    bus.Serve(app.Control());
    const QString base = "file://" + QString::fromStdString(dir.string()) + "/";
    const char* format =
        "{{xesam:title}}|{{xesam:artist}}|{{xesam:album}}|{{mpris:length}}|"
        "{{xesam:url}}|{{mpris:trackid}}";

    // The MP3 file: its tags, its length, and no pause or seek in MP3 mode.
    app.View()->Console().OnModeMp3();
    EXPECT_FALSE(PlayerProperty("CanPause").toBool());
    EXPECT_FALSE(PlayerProperty("CanSeek").toBool());
    Playerctl({"play"});
    EXPECT_EQ(Playerctl({"metadata", "--format", format}),
              "Tone Title|Tone Artist|Tone Album|3000000|" + base +
                  "tone.mp3|'/org/orvane/Orvane/mp3/1'");
    EXPECT_GT(PositionOnceAt(1), 0) << "the position of what has been heard";
    EXPECT_FALSE(PlayerProperty("CanPause").toBool());
    EXPECT_FALSE(PlayerProperty("CanSeek").toBool());
    Playerctl({"stop"});

    app.View()->Console().OnModeMidi();
    Playerctl({"play"});
    EXPECT_EQ(Playerctl({"metadata", "--format", format}),
              "試しの曲|||10000000|" + base + "song.mid|'/org/orvane/Orvane/midi/1'");
    EXPECT_TRUE(PlayerProperty("CanPause").toBool());
    EXPECT_TRUE(PlayerProperty("CanSeek").toBool());
    Playerctl({"position", "6"});
    EXPECT_GE(PositionOnceAt(6'000'000), 6'000'000);
    EXPECT_LT(PlayerProperty("Position").toLongLong(), 10'000'000);
    // Paused, a seek moves where the play resumes.
    Playerctl({"pause"});
    Playerctl({"position", "2"});
    EXPECT_EQ(PlayerProperty("Position").toLongLong(), 2'000'000);
    Playerctl({"play"});
    EXPECT_EQ(Playerctl({"status"}), "Playing");
    const qlonglong resumed = PositionOnceAt(2'000'001);
    EXPECT_GT(resumed, 2'000'000);
    EXPECT_LT(resumed, 6'000'000);
    Playerctl({"stop"});

    EXPECT_TRUE(recorder.messages.empty()) << recorder.messages.size();
    std::filesystem::remove_all(dir);
}

// The volume: written and read back through the output, and kept for the next start in the
// configuration folder (the test program's own).
TEST(DesktopBusTest, VolumeIsTheOutputsAndIsKeptForTheNextStart) {
    const QString settings =
        qEnvironmentVariable("XDG_CONFIG_HOME") + QStringLiteral("/orvane/orvane.conf");
    ASSERT_TRUE(settings.startsWith(QDir::tempPath())) << settings.toStdString();
    QFile::remove(settings);
    CommandLine line;
    line.cd = {orvane::cdaudio::CdSource::Kind::Image, "/nonexistent.cue", false};
    {
        orvane_test::MessageRecorder recorder;
        COrvaneApp app(line);
        ASSERT_TRUE(app.InitInstance());
        CDesktopBus bus;
        ASSERT_EQ(bus.ClaimName({}), CDesktopBus::Claim::Serving);
        bus.Serve(app.Control());
        EXPECT_EQ(Playerctl({"volume"}), "1.000000") << "full volume at first";
        Playerctl({"volume", "0.5"});
        EXPECT_EQ(app.Output().Volume(), 50);
        EXPECT_EQ(Playerctl({"volume"}), "0.500000");
        for (const auto& [set, percent] :
             {std::pair{2.0, 100}, std::pair{-1.0, 0}, std::pair{0.333, 33}, std::pair{0.5, 50}}) {
            CallWhileServing("org.freedesktop.DBus.Properties", "Set",
                             {QString::fromLatin1(CDesktopBus::kPlayerInterface),
                              QStringLiteral("Volume"), QVariant::fromValue(QDBusVariant(set))});
            EXPECT_EQ(app.Output().Volume(), percent) << set;
        }
    }
    EXPECT_TRUE(QFile::exists(settings));
    orvane_test::MessageRecorder recorder;
    COrvaneApp again(line);
    ASSERT_TRUE(again.InitInstance());
    EXPECT_EQ(again.Output().Volume(), 50);
    CDesktopBus bus;
    ASSERT_EQ(bus.ClaimName({}), CDesktopBus::Claim::Serving);
    bus.Serve(again.Control());
    EXPECT_EQ(PlayerProperty("Volume").toDouble(), 0.5);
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
        {base + "fifo.mid", "named pipe"},
        {base + "folder.mid", "folder"},
        {"file:///dev/zero", "device"},
        {base + "missing.mid", "no such file"},
        {base + "notes.txt", "neither"},
        {"http://example.org/song.mid", "not a file URI"},
        {"song.mid", "not a file URI"},
        {"", "not a file URI"},
        {"file:///%00.mp3", "not a valid file name"},
        {base + "tone%00.mp3", "not a valid file name"},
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
    int answered = 0;         // clients that have had their answer
    int answeredLate = 0;     // of them, only once the box had been closed
    int droppedInTheBox = 0;  // requests the bus let go while the box was open
    int boxes = 0;
    bool boxOpen = false;
    bool boxClosed = false;
    PlayerControl control = player.Control(false);
    // The first press opens a modal box: an event loop of its own, as a message box runs. It
    // stays open until every client has been answered and the two other requests have come to
    // the bus while it was open (or 30 s, which only a request held by the box reaches): a slow
    // machine may answer all three before the box opens, and their presses still come after it.
    control.play = [&] {
        ++boxes;
        boxOpen = true;
        QElapsedTimer open;
        open.start();
        QEventLoop box;
        QTimer check;
        QObject::connect(&check, &QTimer::timeout, [&] {
            if ((answered >= 3 && droppedInTheBox >= 2) || open.elapsed() > 30000) box.quit();
        });
        check.start(5);
        box.exec();
        boxOpen = false;
        boxClosed = true;
    };
    control.busy = [&] {
        if (boxOpen) ++droppedInTheBox;
        return boxOpen;
    };
    CDesktopBus bus;
    ASSERT_EQ(bus.ClaimName({}), CDesktopBus::Claim::Serving);
    bus.Serve(control);
    for (QProcess& client : clients) {
        QObject::connect(&client, &QProcess::finished, [&] {
            ++answered;
            if (boxClosed) ++answeredLate;
        });
        client.start("playerctl", {"-p", "orvane", "play"});
    }
    QElapsedTimer clock;
    clock.start();
    while ((answered < 3 || !boxClosed) && clock.elapsed() < 60000)
        QCoreApplication::processEvents();
    QCoreApplication::processEvents();
    EXPECT_EQ(answered, 3);
    EXPECT_EQ(answeredLate, 0) << "no request waited for the box to close";
    EXPECT_EQ(droppedInTheBox, 2);
    EXPECT_EQ(boxes, 1);
}

// An accessibility client over AT-SPI finds the controls by their spoken names, presses them and
// reads the boxes by their labels, in the real program on a virtual display.
TEST(AccessibilityTest, AClientPressesButtonsAndReadsBoxesByName) {
    const auto dir = orvane_test::FreshTempDir("atspi");
    const auto cue = orvane_test::MakeDiscImage(dir, "disc", {150, 150});
    ASSERT_FALSE(cue.empty());
    // A virtual display of the test's own: Xvfb picks a free number and writes it to its
    // standard output once it takes connections.
    QProcess xvfb;
    xvfb.start("Xvfb", {"-displayfd", "1", "-screen", "0", "1024x768x24", "-nolisten", "tcp"});
    ASSERT_TRUE(xvfb.waitForStarted());
    QByteArray number;
    QElapsedTimer clock;
    clock.start();
    while (!number.endsWith('\n') && clock.elapsed() < 30000) {
        xvfb.waitForReadyRead(1000);
        number += xvfb.readAllStandardOutput();
    }
    ASSERT_TRUE(number.endsWith('\n')) << "Xvfb did not say its display within 30 s";
    const QString display = QStringLiteral(":") + QString::fromLatin1(number.trimmed());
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

#include "desktop_bus_test.moc"
