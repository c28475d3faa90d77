// Streams of their own: decoder contexts whose frames are decoded in turn, or on two threads at
// once, give each stream the PCM it gives alone, bit for bit. The streams differ in layer,
// sampling frequency, channels and configuration, so that every part of the state a frame call
// reads has to come back as its stream left it.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "decoder/mpa.h"

namespace {

namespace fs = std::filesystem;

bool have(const char* tool) {
    return std::system((std::string("command -v ") + tool + " >/dev/null 2>&1").c_str()) == 0;
}

bool run(const std::string& command) {
    return std::system((command + " >/dev/null 2>&1").c_str()) == 0;
}

std::vector<uint8_t> read_file(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// One stream decoded frame by frame on a context.
struct Stream {
    std::vector<uint8_t> file;
    DecoderConfig config{0, 0, 24000};
    MpaContext* ctx = nullptr;
    size_t pos = 0;
    std::vector<uint8_t> out;
    std::vector<uint8_t> pcm;
    int frames = 0;

    // Prepares the decoder: false when the file holds no stream it accepts.
    bool start(MpaContext* context) {
        ctx = context;
        mpa_context_init(ctx);
        mpa_context_configure(ctx, &config);
        MpegHeader h;
        int32_t offset = 0;
        const auto head = static_cast<int32_t>(std::min<size_t>(file.size(), 1024));
        DecodeInfo info;
        if (!mpa_parse_header(file.data(), head, &h, &offset) ||
            !mpa_context_frame_info(ctx, &h, &info) || !mpa_context_decode_init(ctx, &h)) {
            return false;
        }
        pos = static_cast<size_t>(offset);
        out.assign(static_cast<size_t>(info.out_bytes), 0);
        pcm.clear();
        frames = 0;
        return true;
    }

    // Decodes the next frame; false at the end of the stream.
    bool step() {
        if (pos >= file.size()) return false;
        const InOut r = mpa_context_decode_frame(
            ctx, file.data() + pos, static_cast<int32_t>(file.size() - pos), out.data());
        if (r.out_bytes == 0) return false;
        pos += static_cast<size_t>(r.in_bytes);
        pcm.insert(pcm.end(), out.begin(), out.begin() + r.out_bytes);
        ++frames;
        return true;
    }
};

class DecoderContext : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        if (!have("sox") || !have("lame") || !have("twolame")) return;
        dir_ = fs::temp_directory_path() / ("orvane-context-" + std::to_string(::getpid()));
        fs::create_directories(dir_);
        const std::string d = dir_.string();
        // Two signals, so that no two streams carry the same sound.
        const bool made =
            run("sox -n -r 44100 -c 2 -b 16 " + d + "/a.wav synth 2 pinknoise synth 2 sine mix " +
                "220-1760 gain -9") &&
            run("sox -n -r 48000 -c 2 -b 16 " + d + "/b.wav synth 2 sine 330 sine 550 gain -6") &&
            run("sox -n -r 22050 -c 1 -b 16 " + d + "/c.wav synth 2 square 147 gain -12") &&
            run("lame --quiet -V 2 " + d + "/a.wav " + d + "/l3.mp3") &&
            run("twolame --quiet -b 192 " + d + "/b.wav " + d + "/l2.mp2") &&
            run("lame --quiet -b 32 " + d + "/c.wav " + d + "/lsf.mp3");
        made_ = made;
    }

    static void TearDownTestSuite() {
        std::error_code ec;
        if (!dir_.empty()) fs::remove_all(dir_, ec);
    }

    void SetUp() override {
        if (!made_) GTEST_SKIP() << "sox, lame and twolame are needed (scripts/install-deps.sh)";
    }

    // Three streams: Layer III 44.1 kHz joint stereo, Layer II 48 kHz stereo mixed to mono,
    // MPEG-2 Layer III 22.05 kHz mono at half rate.
    static std::vector<Stream> streams() {
        std::vector<Stream> s(3);
        s[0].file = read_file(dir_ / "l3.mp3");
        s[1].file = read_file(dir_ / "l2.mp2");
        s[1].config = {0, 1, 24000};
        s[2].file = read_file(dir_ / "lsf.mp3");
        s[2].config = {1, 0, 24000};
        return s;
    }

    // Each stream decoded alone, on the default context.
    static std::vector<std::vector<uint8_t>> alone() {
        std::vector<std::vector<uint8_t>> pcm;
        for (Stream& s : streams()) {
            EXPECT_TRUE(s.start(mpa_default_context()));
            while (s.step()) {
            }
            EXPECT_GT(s.frames, 30);
            pcm.push_back(s.pcm);
        }
        return pcm;
    }

    static inline fs::path dir_;
    static inline bool made_ = false;
};

TEST_F(DecoderContext, FramesInTurnGiveEachStreamItsOwnPcm) {
    const auto expected = alone();
    // In turn one frame each, and unevenly (the first stream two frames per turn), so that
    // sometimes a context follows itself and nothing is saved.
    for (int firstPerTurn : {1, 2}) {
        SCOPED_TRACE(firstPerTurn);
        std::vector<Stream> s = streams();
        std::vector<MpaContextPtr> ctx;
        for (Stream& stream : s) {
            ctx.emplace_back(mpa_context_new());
            ASSERT_TRUE(stream.start(ctx.back().get()));
        }
        for (bool any = true; any;) {
            any = false;
            for (size_t i = 0; i < s.size(); ++i) {
                for (int k = 0; k < (i == 0 ? firstPerTurn : 1); ++k) any = s[i].step() || any;
            }
        }
        for (size_t i = 0; i < s.size(); ++i) EXPECT_EQ(s[i].pcm, expected[i]) << "stream " << i;
    }
    // The contexts are gone: the default context's calls still decode as before.
    EXPECT_EQ(alone(), expected);
}

TEST_F(DecoderContext, StreamsOnTwoThreadsGiveEachItsOwnPcm) {
    const auto expected = alone();
    for (int round = 0; round < 3; ++round) {
        std::vector<Stream> s = streams();
        std::vector<std::thread> threads;
        for (Stream& stream : s) {
            threads.emplace_back([&stream] {
                MpaContextPtr ctx(mpa_context_new());
                if (!stream.start(ctx.get())) return;
                while (stream.step()) {
                }
            });
        }
        for (std::thread& t : threads) t.join();
        for (size_t i = 0; i < s.size(); ++i) EXPECT_EQ(s[i].pcm, expected[i]) << "stream " << i;
    }
}

TEST_F(DecoderContext, AStreamRestartedOnItsContextStartsClean) {
    // A context prepared anew for another stream, while a second context is mid-stream, decodes
    // the new stream as it decodes alone.
    const auto expected = alone();
    std::vector<Stream> s = streams();
    MpaContextPtr first(mpa_context_new()), second(mpa_context_new());
    ASSERT_TRUE(s[0].start(first.get()));
    ASSERT_TRUE(s[1].start(second.get()));
    for (int k = 0; k < 10; ++k) {
        s[0].step();
        s[1].step();
    }
    ASSERT_TRUE(s[2].start(first.get()));
    while (s[2].step() | s[1].step()) {
    }
    EXPECT_EQ(s[2].pcm, expected[2]);
    EXPECT_EQ(s[1].pcm, expected[1]);
}

}  // namespace
