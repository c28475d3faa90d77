// orvane-decode end to end: real encoder output against the reference decoder, the output
// options, and the stream-start messages.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "common/pcm_compare.h"
#include "tool_run.h"

using namespace tool_test;

namespace {

// The shell's `command -v` exits 0 only if the program is found on PATH.
bool have(const char* program) {
    return std::system((std::string("command -v ") + program + " >/dev/null 2>&1").c_str()) == 0;
}

// do/while(0) makes the macro one statement. GTEST_SKIP returns from the test body, so nothing
// after it runs without all three tools.
#define REQUIRE_PROGRAMS()                                                                  \
    do {                                                                                    \
        if (!have("sox") || !have("twolame") || !have("mpg123"))                            \
            GTEST_SKIP() << "sox, twolame and mpg123 are needed (scripts/install-deps.sh)"; \
    } while (0)

// sox synth arguments for 1.5 s of each test signal; %d is half the sampling frequency.
std::string signal(const std::string& kind, int rate) {
    char buf[160];
    if (kind == "tones") return "synth 1.5 sine 440 sine 3100 vol 0.5";
    // The sweep goes from 30 Hz up to 200 Hz below half the rate in one channel and back down in
    // the other; at 48000 Hz that is 30 to 23800 Hz.
    if (kind == "sweep") {
        std::snprintf(buf, sizeof buf, "synth 1.5 sine 30-%d sine %d-30 vol 0.5", rate / 2 - 200,
                      rate / 2 - 200);
        return buf;
    }
    if (kind == "noise") return "synth 1.5 pinknoise pinknoise vol 0.4";
    // Any unknown kind falls through to the square waves, as "clicks" does.
    return "synth 1.5 square 3 square 5 vol 0.6";  // clicks: steps every 1/6 and 1/10 s
}

// Makes a Layer II file with twolame from a sox signal; empty path when a tool failed.
fs::path encode(const Scratch& s, const std::string& name, const std::string& kind, int rate,
                const char* mode, int bitrate, bool crc) {
    // twolame's "m" mode is the only one-channel mode, so sox must make a mono WAV for it.
    const int channels = std::strcmp(mode, "m") == 0 ? 1 : 2;
    const fs::path wav = s / (name + ".wav"), mp2 = s / (name + ".mp2");
    const std::string make = "sox -n -r " + std::to_string(rate) + " -c " +
                             std::to_string(channels) + " -b 16 " + quote(wav.string()) + " " +
                             signal(kind, rate);
    const std::string enc = std::string("twolame --quiet -b ") + std::to_string(bitrate) + " -m " +
                            mode + (crc ? " -p " : " ") + quote(wav.string()) + " " +
                            quote(mp2.string());
    // sox writes the WAV first; twolame then encodes it. An empty path tells the caller that one
    // of them failed.
    if (run(make, s.dir()).exit_code != 0 || run(enc, s.dir()).exit_code != 0) return {};
    return mp2;
}

// One encoder setting: signal, sampling rate, twolame mode, bitrate in kbit/s and whether " -p "
// is passed.
struct Case {
    const char* kind;
    int rate;
    const char* mode;  // twolame: s stereo, j joint stereo, d dual channel, m single channel
    int bitrate;
    bool crc;
};

// Lets gtest print a Case readably in failure messages.
void PrintTo(const Case& c, std::ostream* os) {
    *os << c.kind << " " << c.rate << " Hz mode " << c.mode << " " << c.bitrate << " kbit/s"
        << (c.crc ? " crc" : "");
}

class AgainstMpg123 : public testing::TestWithParam<Case> {};

// Decodes one twolame file both with the tool (raw 16-bit) and with mpg123 to stdout. The two must
// line up at offset 0, cover the same length within one frame, and agree closely in the band
// figures.
TEST_P(AgainstMpg123, MatchesBelowTheTopSubband) {
    REQUIRE_PROGRAMS();
    const Case& c = GetParam();
    Scratch s("l2-vs-mpg123");
    const fs::path mp2 = encode(s, "in", c.kind, c.rate, c.mode, c.bitrate, c.crc);
    ASSERT_FALSE(mp2.empty()) << "sox or twolame failed";
    const fs::path ours = s / "ours.raw", theirs = s / "theirs.raw";
    const RunResult r =
        run(decoder() + " " + quote(mp2.string()) + " --raw -o " + quote(ours.string()), s.dir());
    ASSERT_EQ(r.exit_code, 0) << r.err;
    // --no-gapless keeps mpg123 from trimming samples, so both outputs start at the first frame.
    ASSERT_EQ(
        run("mpg123 -q --no-gapless -s " + quote(mp2.string()) + " > " + quote(theirs.string()),
            s.dir())
            .exit_code,
        0);
    const int channels = std::strcmp(c.mode, "m") == 0 ? 1 : 2;
    const auto a = orvane_test::read_pcm16(ours), b = orvane_test::read_pcm16(theirs);
    ASSERT_FALSE(a.empty());
    // Both decoders start at the first frame without delay; the search only guards that.
    EXPECT_EQ(orvane_test::best_offset(a, b, channels, 200), 0);
    const auto cmp = orvane_test::compare_pcm(a, b, channels);
    // Prints one table row per case, with the comparison figures, whether the test passes or not.
    std::printf("| %s | %d | %s | %d%s | %s |\n", c.kind, c.rate, c.mode, c.bitrate,
                c.crc ? " crc" : "", orvane_test::describe(cmp).c_str());
    // Compared frames plus one Layer II frame (1152 samples) must reach mpg123's sample count per
    // channel.
    EXPECT_GE(cmp.frames + 1152, b.size() / static_cast<size_t>(channels));
    EXPECT_LT(cmp.band.rms, 1.0) << orvane_test::describe(cmp);
    EXPECT_LE(cmp.band.max, 4.0) << orvane_test::describe(cmp);
}

INSTANTIATE_TEST_SUITE_P(
    Twolame, AgainstMpg123,
    testing::Values(Case{"tones", 44100, "s", 192, false}, Case{"sweep", 48000, "j", 128, false},
                    Case{"noise", 32000, "d", 192, false}, Case{"clicks", 44100, "m", 96, false},
                    Case{"noise", 48000, "s", 384, true}, Case{"tones", 32000, "j", 64, false},
                    Case{"sweep", 44100, "s", 64, false}, Case{"clicks", 48000, "m", 56, false},
                    Case{"noise", 44100, "j", 256, false}, Case{"tones", 16000, "s", 64, false},
                    Case{"sweep", 22050, "j", 96, false}, Case{"noise", 24000, "m", 48, false},
                    Case{"clicks", 24000, "d", 128, true}),
    [](const testing::TestParamInfo<Case>& p) {
        // A test name such as tones_44100_s_192 or clicks_24000_d_128_crc.
        return std::string(p.param.kind) + "_" + std::to_string(p.param.rate) + "_" + p.param.mode +
               "_" + std::to_string(p.param.bitrate) + (p.param.crc ? "_crc" : "");
    });

// Reads a WAV file's format and samples through the comparison helper.
struct Wav {
    int channels = 0, rate = 0;
    std::vector<int16_t> samples;
};

// Channels and rate come back through out-parameters of the helper, beside the samples it returns.
Wav read_wav(const fs::path& p) {
    Wav w;
    w.samples = orvane_test::read_wav(p, &w.channels, &w.rate);
    return w;
}

// The output options reach the decoder: WAV format fields, and the samples equal the ones the
// options must give from the full-rate two-channel output.
TEST(DecodeTool, OutputOptions) {
    // The full decode is the reference: 58 frames of 1152 samples in 2 channels, 133632 samples,
    // and 58 * 1152 / 44100 is 1.515 s.
    REQUIRE_PROGRAMS();
    Scratch s("decode-options");
    const fs::path mp2 = encode(s, "in", "tones", 44100, "s", 192, false);
    ASSERT_FALSE(mp2.empty());
    // Runs the tool with the options and output file, checks exit 0, and returns the result for
    // its messages.
    auto decode = [&](const std::string& opts, const std::string& out) {
        const RunResult r = run(
            decoder() + " " + quote(mp2.string()) + " " + opts + " -o " + quote((s / out).string()),
            s.dir());
        EXPECT_EQ(r.exit_code, 0) << r.err;
        return r;
    };
    const RunResult full_run = decode("", "full.wav");
    EXPECT_NE(full_run.err.find("Layer II, MPEG-1, 44100 Hz, stereo, 2 channels"),
              std::string::npos)
        << full_run.err;
    EXPECT_NE(full_run.err.find("58 frames, 1.515 s"), std::string::npos) << full_run.err;
    const Wav full = read_wav(s / "full.wav");
    ASSERT_EQ(full.channels, 2);
    ASSERT_EQ(full.rate, 44100);
    ASSERT_EQ(full.samples.size(), 58u * 1152 * 2);

    decode("--raw", "full.raw");
    EXPECT_EQ(orvane_test::read_pcm16(s / "full.raw"), full.samples);

    // Each option's expected channel count and rate.
    struct Opt {
        const char* opts;
        int channels, rate;
    } opts[] = {{"--conversion 2", 1, 44100}, {"--conversion 3", 1, 44100},
                {"--conversion 1", 1, 44100}, {"--8bit", 2, 44100},
                {"--reduction 1", 2, 22050},  {"--reduction 2 --conversion 1 --8bit", 1, 11025}};
    for (const Opt& o : opts) {
        SCOPED_TRACE(o.opts);
        decode(o.opts, "opt.wav");
        const Wav w = read_wav(s / "opt.wav");
        EXPECT_EQ(w.channels, o.channels);
        EXPECT_EQ(w.rate, o.rate);
        // Channels and rate scale the full output's count. For --reduction 2 --conversion 1
        // --8bit: 133632 * 1 * 11025 / 2 / 44100 = 16704. The division comes last so no step
        // truncates early.
        EXPECT_EQ(w.samples.size(), full.samples.size() * o.channels * o.rate / 2 / 44100);
    }
    // Left and right only are the channels of the full output; 8-bit is its high byte.
    for (int ch : {0, 1}) {
        // --conversion 2 must give the left samples of the full output and --conversion 3 the
        // right ones, sample for sample.
        decode("--conversion " + std::to_string(2 + ch), "one.wav");
        const Wav w = read_wav(s / "one.wav");
        for (size_t i = 0; i < w.samples.size(); ++i)
            ASSERT_EQ(w.samples[i], full.samples[2 * i + ch])
                << "channel " << ch << " sample " << i;
    }
    decode("--8bit", "eight.wav");
    const Wav eight = read_wav(s / "eight.wav");
    ASSERT_EQ(eight.samples.size(), full.samples.size());
    // The 8-bit output, as the WAV helper reads it back, must equal each full sample's high byte
    // times 256.
    for (size_t i = 0; i < eight.samples.size(); ++i)
        ASSERT_EQ(eight.samples[i], static_cast<int16_t>((full.samples[i] >> 8) * 256)) << i;
}

// A lame file of 44100 samples: written trimmed to exactly those, the summary says so; with
// --no-gapless every decoded frame is written, the information frame's too.
TEST(DecodeTool, GaplessAndNoGapless) {
    // Needs lame instead of twolame, so the shared macro does not apply.
    if (!have("sox") || !have("lame")) GTEST_SKIP() << "sox and lame are needed";
    Scratch s("decode-gapless");
    const fs::path wav = s / "in.wav", mp3 = s / "in.mp3";
    // Exactly 44100 samples of one sine, so a trimmed decode must give 1.000 s.
    ASSERT_EQ(run("sox -r 44100 -c 2 -n -b 16 " + quote(wav.string()) +
                      " synth 44100s sine 440 vol 0.5 && lame --quiet -b 128 " +
                      quote(wav.string()) + " " + quote(mp3.string()),
                  s.dir())
                  .exit_code,
              0);
    const RunResult trimmed = run(
        decoder() + " " + quote(mp3.string()) + " -o " + quote((s / "g.wav").string()), s.dir());
    ASSERT_EQ(trimmed.exit_code, 0) << trimmed.err;
    EXPECT_NE(trimmed.err.find("41 frames, 1.000 s, 44100 samples\n"), std::string::npos)
        << trimmed.err;
    EXPECT_EQ(read_wav(s / "g.wav").samples.size(), 2u * 44100);
    const RunResult plain = run(
        decoder() + " --no-gapless " + quote(mp3.string()) + " -o " + quote((s / "n.wav").string()),
        s.dir());
    ASSERT_EQ(plain.exit_code, 0) << plain.err;
    // 41 frames * 1152 = 47232 samples, and 47232 / 44100 is 1.071 s.
    EXPECT_NE(plain.err.find("41 frames, 1.071 s, 47232 samples\n"), std::string::npos)
        << plain.err;
    const Wav all = read_wav(s / "n.wav"), cut = read_wav(s / "g.wav");
    ASSERT_EQ(all.samples.size(), 2u * 41 * 1152);
    // The trimmed samples are the plain ones without the information frame and the delays.
    const size_t skip = 2 * (1152 + 576 + 529);
    EXPECT_TRUE(std::equal(cut.samples.begin(), cut.samples.end(), all.samples.begin() + skip));
}

// The stream-start messages, word for word, and the exit codes.
TEST(DecodeTool, StartFailures) {
    // Each broken start must exit 1 with stderr beginning with its message; bad arguments must
    // exit 2.
    Scratch s("decode-start");
    // Writes the bytes as a file in the scratch directory and returns its path.
    auto write = [&](const std::string& name, const std::string& bytes) {
        std::ofstream(s / name, std::ios::binary) << bytes;
        return s / name;
    };
    // Zeros after each 4-byte header give the decoder data to read past the header.
    const std::string pad(2000, '\0');
    struct Case {
        fs::path file;
        const char* message;
    } cases[] = {
        {s / "missing.mp2", "orvane-decode: cannot open"},
        {write("empty.mp2", ""), "HeaderErr\n"},
        {write("zeros.mp2", std::string(4096, '\0')), "HeaderErr\n"},
        {write("late.mp2", std::string(1024, 'x') + "\xFF\xFD\xA4\x00" + pad), "HeaderErr\n"},
        {s.dir(), "orvane-decode: cannot open"},  // a folder is not a file to load
        {write("free.mp2", std::string("\xFF\xFD\x04\x00", 4) + pad), "DecodeErr\n"},
        {write("reserved.mp2", std::string("\xFF\xF9\xA4\x00", 4) + pad), "DecodeErr\n"},
        {write("rate.mp2", std::string("\xFF\xFD\xAC\x00", 4) + pad), "DecodeErr\n"},
        {write("forbidden.mp2", std::string("\xFF\xFD\x34\x00", 4) + pad), "StartNG\n"},
    };
    // The explicit length 4 in the header strings above keeps their trailing zero byte; without
    // it, the C string would end before that byte.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file.string());
        const RunResult r = run(decoder() + " " + quote(c.file.string()) + " --null", s.dir());
        EXPECT_EQ(r.exit_code, 1);
        // rfind(message, 0) == 0 means stderr starts with the message.
        EXPECT_EQ(r.err.rfind(c.message, 0), 0u) << r.err;
    }
    // No input, a --reduction of 3, or no -o or --null: all exit 2, even for the missing x.mp2, so
    // each must be caught before any file is opened.
    EXPECT_EQ(run(decoder() + " --null", s.dir()).exit_code, 2);
    EXPECT_EQ(run(decoder() + " x.mp2 --reduction 3 --null", s.dir()).exit_code, 2);
    EXPECT_EQ(run(decoder() + " x.mp2", s.dir()).exit_code, 2);
}

}  // namespace
