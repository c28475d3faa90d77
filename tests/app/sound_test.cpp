// What the window sends to the sound device, recorded sample by sample: the program runs with
// SDL's disk driver writing into a named pipe that a reader drains, and plays a disc image from
// its first track to its end, straight through or paused and played again by a media client.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QProcess>
#include <QProcessEnvironment>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "common/disc_image.h"

namespace {

namespace fs = std::filesystem;

// Drains a named pipe on a thread of its own: every writer that opens it (each output the
// program opens) adds what it writes to one recording.
class PipeRecorder {
  public:
    explicit PipeRecorder(fs::path pipe) : pipe_(std::move(pipe)) {
        ::mkfifo(pipe_.c_str(), 0600);
        thread_ = std::thread([this] { Run(); });
    }
    ~PipeRecorder() { Stop(); }
    // Ends the reading; before the pipe is removed.
    void Stop() {
        if (!thread_.joinable()) return;
        stop_ = true;
        // Wakes a reader that waits for a writer to open the pipe (opened for reading and
        // writing, the open itself never waits).
        const int fd = ::open(pipe_.c_str(), O_RDWR | O_NONBLOCK);
        if (fd >= 0) ::close(fd);
        thread_.join();
    }
    std::vector<uint8_t> Bytes() {
        std::lock_guard<std::mutex> lock(mutex_);
        return bytes_;
    }
    size_t Opens() {
        std::lock_guard<std::mutex> lock(mutex_);
        return opens_;
    }
    // Waits until `ready` holds for the recording, checked whenever it grows and when a writer
    // closes the pipe; false when it did not within `limit` (a guard against a hang).
    bool WaitFor(const std::function<bool(const std::vector<uint8_t>& pcm, size_t closes)>& ready,
                 std::chrono::seconds limit) {
        std::unique_lock<std::mutex> lock(mutex_);
        return changed_.wait_for(lock, limit, [&] { return ready(bytes_, closes_); });
    }

  private:
    void Run() {
        while (!stop_) {
            const int fd = ::open(pipe_.c_str(), O_RDONLY);
            if (fd < 0) return;
            bool wrote = false;
            uint8_t buffer[65536];
            for (;;) {
                const ssize_t n = ::read(fd, buffer, sizeof buffer);
                if (n <= 0) break;
                wrote = true;
                {
                    std::lock_guard<std::mutex> lock(mutex_);
                    bytes_.insert(bytes_.end(), buffer, buffer + n);
                }
                changed_.notify_all();
            }
            ::close(fd);
            if (wrote) {
                {
                    std::lock_guard<std::mutex> lock(mutex_);
                    ++opens_;
                    ++closes_;
                }
                changed_.notify_all();
            }
        }
    }

    fs::path pipe_;
    std::thread thread_;
    std::atomic<bool> stop_ = false;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<uint8_t> bytes_;
    size_t opens_ = 0;   // writers that wrote
    size_t closes_ = 0;  // of them, those that have closed the pipe again
};

std::vector<uint8_t> ReadFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// The index of the first stereo frame (4 bytes) that is not silence, or the size.
size_t FirstSound(const std::vector<uint8_t>& pcm) {
    for (size_t i = 0; i + 4 <= pcm.size(); i += 4)
        if (pcm[i] | pcm[i + 1] | pcm[i + 2] | pcm[i + 3]) return i;
    return pcm.size();
}

bool AllSilence(const std::vector<uint8_t>& pcm, size_t from, size_t to) {
    for (size_t i = from; i < to; ++i)
        if (pcm[i] != 0) return false;
    return true;
}

// The disc's PCM as the output sends it at `volume` per cent: each sample scaled in float and
// rounded to the nearest (ties to even).
std::vector<uint8_t> AtVolume(const std::vector<uint8_t>& pcm, int volume) {
    if (volume == 100) return pcm;
    std::vector<uint8_t> out(pcm.size());
    const float gain = static_cast<float>(volume) / 100.0f;
    for (size_t i = 0; i + 1 < pcm.size(); i += 2) {
        const auto s = static_cast<int16_t>(pcm[i] | pcm[i + 1] << 8);
        const auto v = static_cast<uint16_t>(static_cast<int16_t>(
            std::clamp(std::lrint(static_cast<float>(s) * gain), -32768L, 32767L)));
        out[i] = static_cast<uint8_t>(v & 0xFF);
        out[i + 1] = static_cast<uint8_t>(v >> 8);
    }
    return out;
}

// Waits until the window has let the sound device go after the disc, then ends the window.
void EndAfterTheDisc(PipeRecorder& recorder, QProcess& window) {
    EXPECT_TRUE(
        recorder.WaitFor([](const std::vector<uint8_t>&, size_t closes) { return closes > 0; },
                         std::chrono::seconds(60)))
        << "the window still held the sound device a minute after the disc";
    window.terminate();
    if (!window.waitForFinished(5000)) window.kill();
    window.waitForFinished(2000);
}

// A disc of three tracks played with the default options is heard once, in order, from the
// first track's start to the last sample of the last: the recording is the image's audio with
// nothing but silence before and after it, and the sound device was opened once. With the
// volume the window remembered at half, every sample reaches the device at half its level.
TEST(SoundTest, ADiscIsHeardOnceFromItsStartToItsLastSample) {
    for (const int volume : {100, 50}) {
        SCOPED_TRACE(testing::Message() << "volume " << volume << " %");
        const fs::path dir = orvane_test::FreshTempDir("sound");
        const fs::path cue = orvane_test::MakeDiscImage(dir, "disc", {75, 90, 60});
        ASSERT_FALSE(cue.empty());
        const std::vector<uint8_t> image = ReadFile(dir / "disc.bin");
        ASSERT_EQ(image.size(), 225u * 2352);
        const std::vector<uint8_t> disc = AtVolume(image, volume);
        // The window's settings, as it keeps them between runs.
        fs::create_directories(dir / "config" / "orvane");
        std::ofstream(dir / "config" / "orvane" / "orvane.conf")
            << "[General]\nvolume=" << volume << "\n";

        PipeRecorder recorder(dir / "device");
        QProcess window;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("QT_QPA_PLATFORM", "offscreen");
        env.insert("SDL_AUDIODRIVER", "disk");
        env.insert("SDL_DISKAUDIOFILE", QString::fromStdString((dir / "device").string()));
        env.insert("XDG_CONFIG_HOME", QString::fromStdString((dir / "config").string()));
        // A bus of nobody's: the window runs alone, whatever runs on the session's bus.
        env.insert("DBUS_SESSION_BUS_ADDRESS",
                   "unix:path=" + QString::fromStdString((dir / "no-bus").string()));
        window.setProcessEnvironment(env);
        window.start(ORVANE_PROGRAM,
                     {"--cd-image", QString::fromStdString(cue.string()), "--play"});
        ASSERT_TRUE(window.waitForStarted());

        // Until the whole disc has been written, then until the window gives the device up (it
        // closes a device that has rested for three seconds): everything the device played
        // after the disc is then in the recording.
        const size_t first = FirstSound(disc);
        EXPECT_TRUE(recorder.WaitFor(
            [&](const std::vector<uint8_t>& pcm, size_t) {
                const size_t start = FirstSound(pcm);
                return start < pcm.size() && pcm.size() - start >= disc.size() - first;
            },
            std::chrono::seconds(60)))
            << "the disc was not heard within a minute";
        EndAfterTheDisc(recorder, window);
        const std::vector<uint8_t> heard = recorder.Bytes();

        const size_t start = FirstSound(heard);
        ASSERT_LT(start, heard.size()) << "nothing was heard";
        ASSERT_GE(heard.size() - start, disc.size() - first) << "the disc was not heard to its end";
        const size_t end = start + disc.size() - first;
        EXPECT_TRUE(std::equal(disc.begin() + static_cast<long>(first), disc.end(),
                               heard.begin() + static_cast<long>(start)))
            << "what was heard differs from the disc";
        EXPECT_TRUE(AllSilence(heard, end, heard.size())) << "sound after the disc's end";
        recorder.Stop();
        EXPECT_EQ(recorder.Opens(), 1u) << "the device was opened again during the disc";
        fs::remove_all(dir);
    }
}

// A session bus of the test's own, for a client to press the window's buttons with.
class PrivateBus {
  public:
    PrivateBus() {
        FILE* daemon = popen("dbus-daemon --session --fork --print-address=1 --print-pid=1", "r");
        if (!daemon) return;
        char address[512] = {}, pid[32] = {};
        if (fgets(address, sizeof address, daemon) && fgets(pid, sizeof pid, daemon)) {
            address_ = QString::fromLatin1(address).trimmed();
            pid_ = std::atoi(pid);
        }
        pclose(daemon);
    }
    ~PrivateBus() {
        if (pid_ > 0) ::kill(pid_, SIGTERM);
    }
    const QString& Address() const { return address_; }

  private:
    QString address_;
    int pid_ = 0;
};

// A disc of tracks of 2 s, 3 s and 1 s, paused by a media client (playerctl) at the end of the
// first track and played again a second later: the recording is the disc, sample for sample, with
// the pause's silence in one place: nothing of the first track is lost, nothing heard twice.
TEST(SoundTest, APauseLateInATrackResumesOnTheSampleWhereItStopped) {
    const fs::path dir = orvane_test::FreshTempDir("sound-pause");
    const fs::path cue = orvane_test::MakeDiscImage(dir, "disc", {150, 225, 75});
    ASSERT_FALSE(cue.empty());
    const std::vector<uint8_t> disc = ReadFile(dir / "disc.bin");
    const size_t first = FirstSound(disc);
    PrivateBus bus;
    ASSERT_FALSE(bus.Address().isEmpty()) << "dbus-daemon did not start";

    PipeRecorder recorder(dir / "device");
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("QT_QPA_PLATFORM", "offscreen");
    env.insert("SDL_AUDIODRIVER", "disk");
    env.insert("SDL_DISKAUDIOFILE", QString::fromStdString((dir / "device").string()));
    env.insert("XDG_CONFIG_HOME", QString::fromStdString((dir / "config").string()));
    env.insert("DBUS_SESSION_BUS_ADDRESS", bus.Address());
    const auto press = [&](const char* button) {
        QProcess client;
        client.setProcessEnvironment(env);
        client.start("playerctl", {"-p", "orvane", button});
        return client.waitForFinished(30000) && client.exitCode() == 0;
    };
    QProcess window;
    window.setProcessEnvironment(env);
    window.start(ORVANE_PROGRAM, {"--cd-image", QString::fromStdString(cue.string()), "--play"});
    ASSERT_TRUE(window.waitForStarted());

    // Once 1.85 s of the first track has been written to the device, pause: the client's
    // request lands in the track's last 150 ms or just after it, while the player has queued the
    // second track's start behind it.
    constexpr size_t kSecond = 44100 * 4;
    EXPECT_TRUE(recorder.WaitFor(
        [&](const std::vector<uint8_t>& pcm, size_t) {
            const size_t start = FirstSound(pcm);
            return start < pcm.size() && pcm.size() - start >= kSecond * 37 / 20;
        },
        std::chrono::seconds(60)));
    ASSERT_TRUE(press("pause"));
    std::this_thread::sleep_for(std::chrono::seconds(1));
    ASSERT_TRUE(press("play"));
    EndAfterTheDisc(recorder, window);
    recorder.Stop();
    const std::vector<uint8_t> heard = recorder.Bytes();

    // The recording from the disc's first sound: the disc up to the pause, silence, the rest.
    const size_t start = FirstSound(heard);
    ASSERT_LT(start, heard.size()) << "nothing was heard";
    const std::vector<uint8_t> sound(heard.begin() + static_cast<long>(start), heard.end());
    const auto cut =
        std::mismatch(sound.begin(), sound.end(), disc.begin() + long(first), disc.end());
    const size_t at = static_cast<size_t>(cut.first - sound.begin()) / 4 * 4;
    ASSERT_LT(at, sound.size()) << "no pause in the recording";
    std::printf("paused after %zu frames (the first track has %zu)\n", (at + first) / 4,
                kSecond * 2 / 4);
    EXPECT_GT(at + first, kSecond * 37 / 20) << "paused before the client asked";
    size_t gap = at;
    while (gap + 4 <= sound.size() && AllSilence(sound, gap, gap + 4)) gap += 4;
    const size_t rest = disc.size() - first - at;
    ASSERT_GE(sound.size() - gap, rest) << "the disc was not heard to its end";
    // The pause's silence may swallow silent frames of the disc at its edge: the rest of the
    // disc must follow it within them.
    size_t skipped = 0;
    while (skipped < 64 && !std::equal(disc.begin() + long(first + at + skipped), disc.end(),
                                       sound.begin() + long(gap)))
        skipped += 4;
    EXPECT_TRUE(AllSilence(disc, first + at, first + at + skipped));
    EXPECT_LT(skipped, 64u) << "what was heard after the pause differs from the disc";
    EXPECT_TRUE(AllSilence(sound, gap + rest - skipped, sound.size())) << "sound after the end";
    fs::remove_all(dir);
}

}  // namespace
