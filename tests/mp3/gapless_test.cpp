// Gapless playback of encoder output: files made at test time by lame (and twolame, whose Layer
// II carries no delay header) decode to exactly the samples of their source, lined up with it
// from the first sample, at every output rate and channel conversion; numbers that do not fit
// the file are not trusted; iTunes' comment and the VBRI frame are read.
#include "mpeg/gapless.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "common/testdata.h"
#include "engine_fixture.h"
#include "mp3/decode_loop.h"
#include "mpeg/duration.h"
#include "run_tool.h"

using namespace engine_test;
namespace fs = std::filesystem;

namespace {

struct Collect : Mp3PcmSink {
    std::vector<uint8_t> pcm;
    void PcmBlock(const uint8_t* p, int32_t n) override { pcm.insert(pcm.end(), p, p + n); }
};

struct Decoded {
    std::vector<uint8_t> pcm;
    Mp3Gapless plan;
    int32_t channels = 0;
    int32_t sampleBytes = 0;  // one sample of every channel
};

Decoded decode(const fs::path& file, DecoderConfig config, bool gapless) {
    Decoded d;
    Mp3DecodeLoop loop;
    EXPECT_TRUE(loop.Open(file.string().c_str()));
    loop.SetGapless(gapless);
    EXPECT_EQ(loop.Start(&config), Mp3Start::Ok) << file;
    Collect sink;
    loop.Run(sink);
    d.pcm = sink.pcm;
    d.plan = loop.Gapless();
    d.channels = loop.Info().channels;
    d.sampleBytes = loop.Info().channels * loop.Info().bits / 8;
    return d;
}

std::vector<int16_t> samples16(const std::vector<uint8_t>& pcm) {
    std::vector<int16_t> s(pcm.size() / 2);
    std::memcpy(s.data(), pcm.data(), s.size() * 2);
    return s;
}

// Interleaved 16-bit samples of a canonical WAV file.
std::vector<int16_t> wav_samples(const fs::path& p) {
    auto bytes = orvane_test::read_file(p);
    bytes.erase(bytes.begin(), bytes.begin() + std::min<size_t>(44, bytes.size()));
    return samples16(bytes);
}

// One channel of the source as the conversion gives it: 0 and 1 the channels, -1 their mix.
double source_at(const std::vector<int16_t>& src, int channels, int64_t i, int which) {
    if (i < 0 || i * channels >= static_cast<int64_t>(src.size())) return 0;
    if (channels == 1) return src[i];
    if (which < 0) return (src[2 * i] + src[2 * i + 1]) / 2.0;
    return src[2 * i + which];
}

// The shift, in source samples, at which channel `ch` of the decoded output (reduced by
// `reduction`) fits the source best: correlation over lags of -4..4 output samples, refined
// between neighbours.
double best_shift(const std::vector<int16_t>& out, int outChannels, int ch,
                  const std::vector<int16_t>& src, int srcChannels, int which, int reduction) {
    const int64_t frames = static_cast<int64_t>(out.size()) / outChannels;
    auto corr = [&](int lag) {
        double sum = 0, a2 = 0, b2 = 0;
        for (int64_t i = 200; i < frames - 200; ++i) {
            const double a = out[(i + lag) * outChannels + ch];
            const double b = source_at(src, srcChannels, i << reduction, which);
            sum += a * b;
            a2 += a * a;
            b2 += b * b;
        }
        return sum / std::sqrt(a2 * b2 + 1e-9);
    };
    int best = -4;
    for (int lag = -3; lag <= 4; ++lag)
        if (corr(lag) > corr(best)) best = lag;
    const double a = corr(best - 1), b = corr(best), c = corr(best + 1);
    const double den = a - 2 * b + c;
    const double frac = den != 0 ? 0.5 * (a - c) / den : 0;
    return (best + frac) * (1 << reduction);
}

// Source: band-limited pink noise, each channel its own, 16-bit.
fs::path make_source(const std::string& name, int rate, int channels, int64_t samples) {
    const fs::path wav = temp_dir() / (name + ".wav");
    if (!fs::exists(wav)) {
        // The rate and channels go before -n: they are the generator's, so that the length in
        // samples is the file's.
        EXPECT_TRUE(shell("sox -r " + std::to_string(rate) + " -c " + std::to_string(channels) +
                          " -n -b 16 '" + wav.string() + "' synth " + std::to_string(samples) +
                          "s pinknoise pinknoise lowpass 2000 vol 0.6"));
    }
    return wav;
}

fs::path encode(const fs::path& wav, const std::string& name, const std::string& encoder) {
    const fs::path out = temp_dir() / name;
    if (!fs::exists(out)) {
        EXPECT_TRUE(
            shell(encoder + " '" + wav.string() + "' '" + out.string() + "' >/dev/null 2>&1"));
    }
    return out;
}

// Decodes `file` in every output variant and checks it against its source `wav`.
void expect_exact(const fs::path& file, const fs::path& wav, int srcChannels, int64_t samples) {
    SCOPED_TRACE(file.filename().string());
    const std::vector<int16_t> src = wav_samples(wav);
    ASSERT_EQ(static_cast<int64_t>(src.size()), samples * srcChannels);

    Mp3Duration d;
    ASSERT_TRUE(MeasureMp3Duration(file.string().c_str(), &d));
    EXPECT_EQ(d.samples, samples);
    EXPECT_TRUE(d.fromHeader);

    const int conversions = srcChannels == 2 ? 4 : 1;
    for (int reduction = 0; reduction < 3; ++reduction) {
        for (int conversion = 0; conversion < conversions; ++conversion) {
            SCOPED_TRACE("reduction " + std::to_string(reduction) + " conversion " +
                         std::to_string(conversion));
            const DecoderConfig config{reduction, conversion, 24000};
            const Decoded g = decode(file, config, true);
            const Decoded plain = decode(file, config, false);
            ASSERT_TRUE(g.plan.trimmed);
            EXPECT_FALSE(plain.plan.trimmed);
            const int64_t expected = (samples + (1 << reduction) - 1) >> reduction;
            EXPECT_EQ(static_cast<int64_t>(g.pcm.size()), expected * g.sampleBytes);
            // The trimmed output is the plain output without its start and end, sample for
            // sample.
            const size_t from = static_cast<size_t>(g.plan.skip >> reduction) * g.sampleBytes;
            ASSERT_LE(from + g.pcm.size(), plain.pcm.size());
            EXPECT_TRUE(std::equal(g.pcm.begin(), g.pcm.end(), plain.pcm.begin() + from));
            // Lined up with the source: exactly at full rate, within a source sample below.
            const std::vector<int16_t> out = samples16(g.pcm);
            for (int ch = 0; ch < g.channels; ++ch) {
                const int which = conversion == 1 ? -1 : conversion >= 2 ? conversion - 2 : ch;
                const double shift =
                    best_shift(out, g.channels, ch, src, srcChannels, which, reduction);
                EXPECT_LE(std::fabs(shift), reduction == 0 ? 0.5 : 1.5) << "channel " << ch;
            }
        }
    }
    // 8-bit output is trimmed alike.
    const Decoded eight = decode(file, {0, 8, 24000}, true);
    EXPECT_EQ(static_cast<int64_t>(eight.pcm.size()), samples * eight.sampleBytes);
}

// A comment body in ISO-8859-1: encoding, language, the description "iTunSMPB", the text.
std::vector<uint8_t> latin_comment(const std::string& text) {
    std::vector<uint8_t> b = {0, 'e', 'n', 'g'};
    for (char c : std::string("iTunSMPB")) b.push_back(static_cast<uint8_t>(c));
    b.push_back(0);
    b.insert(b.end(), text.begin(), text.end());
    return b;
}

// A comment frame of ID3v2 `version` (COM in 2.2; sizes syncsafe in 2.4).
std::vector<uint8_t> comment_frame(int version, const std::vector<uint8_t>& body) {
    const size_t n = body.size();
    std::vector<uint8_t> f;
    if (version == 2) {
        f = {'C', 'O', 'M', 0, static_cast<uint8_t>(n >> 8), static_cast<uint8_t>(n)};
    } else if (version == 3) {
        f = {'C', 'O', 'M', 'M', 0, 0, static_cast<uint8_t>(n >> 8), static_cast<uint8_t>(n), 0, 0};
    } else {
        f = {'C', 'O', 'M', 'M', 0, 0, static_cast<uint8_t>(n >> 7), static_cast<uint8_t>(n & 0x7F),
             0,   0};
    }
    f.insert(f.end(), body.begin(), body.end());
    return f;
}

// An ID3v2 tag holding a title frame and `frames`.
std::vector<uint8_t> id3_tag(int version, const std::vector<uint8_t>& frames, uint8_t flags = 0) {
    std::vector<uint8_t> body =
        version == 2 ? std::vector<uint8_t>{'T', 'T', '2', 0, 0, 2, 0, 'x'}
                     : std::vector<uint8_t>{'T', 'I', 'T', '2', 0, 0, 0, 2, 0, 0, 0, 'x'};
    body.insert(body.end(), frames.begin(), frames.end());
    const uint8_t header[10] = {'I',
                                'D',
                                '3',
                                static_cast<uint8_t>(version),
                                0,
                                flags,
                                0,
                                0,
                                static_cast<uint8_t>(body.size() >> 7),
                                static_cast<uint8_t>(body.size() & 0x7F)};
    body.insert(body.begin(), header, header + 10);
    return body;
}

}  // namespace

TEST(Gapless, LameOutputDecodesToItsSource) {
    struct Case {
        const char* name;
        int rate, channels;
        int64_t samples;
        const char* encoder;
    } cases[] = {
        {"cbr.mp3", 44100, 2, 44100, "lame --quiet -b 128"},
        {"abr.mp3", 44100, 2, 44100, "lame --quiet --abr 160"},
        {"vbr0.mp3", 44100, 2, 30001, "lame --quiet -V 0"},
        {"vbr5.mp3", 48000, 2, 50000, "lame --quiet -V 5"},
        {"mono.mp3", 32000, 1, 33333, "lame --quiet -m m -b 64"},
        {"lsf22.mp3", 22050, 2, 22050, "lame --quiet -b 64"},
        {"lsf16.mp3", 16000, 1, 17000, "lame --quiet -V 4"},
    };
    for (const Case& c : cases) {
        const fs::path wav =
            make_source(std::string("src-") + c.name, c.rate, c.channels, c.samples);
        expect_exact(encode(wav, c.name, c.encoder), wav, c.channels, c.samples);
    }
}

// An album encoded with --nogap (and its tags) played as one sequence: the decoder carries on
// from track to track, so the album is exactly its source. Where one track ends and the next
// begins is where the encoder cut its frames: lame keeps a track's last samples for the next
// file's first frames and records no sample count, so the boundary lies up to two frames before
// the source's.
TEST(Gapless, NogapAlbumPlaysAsItsSource) {
    const fs::path dir = temp_dir() / "nogap";
    fs::create_directories(dir);
    const int64_t parts[] = {20000, 31111, 25000};
    const int64_t total = 76111;
    const fs::path whole = make_source("album", 44100, 2, total);
    std::string names;
    std::vector<std::string> tracks;
    int64_t start = 0;
    for (int i = 0; i < 3; ++i) {
        const fs::path part = dir / ("t" + std::to_string(i) + ".wav");
        ASSERT_TRUE(shell("sox '" + whole.string() + "' '" + part.string() + "' trim " +
                          std::to_string(start) + "s " + std::to_string(parts[i]) + "s"));
        names += " '" + part.string() + "'";
        tracks.push_back((dir / ("t" + std::to_string(i) + ".mp3")).string());
        start += parts[i];
    }
    ASSERT_TRUE(shell("cd '" + dir.string() + "' && lame --quiet --nogaptags --nogap" + names +
                      " 2>/dev/null"));
    const fs::path out = dir / "album.wav";
    Console console;
    MessageLog log;
    {
        const auto output = orvane::audio::MakeWavOutput(out.string());
        Mp3Engine engine(*output, console.shared(), log);
        ASSERT_EQ(engine.PlayMp3Files(tracks), 1);
        engine.WaitMp3Stream();
        EXPECT_EQ(engine.NextMp3File(), 3u);
        int64_t at = 0;
        for (int i = 0; i < 3; ++i) {
            const int64_t begins = engine.Mp3FileStartByte(i) / 4;
            EXPECT_LE(begins, at) << "track " << i;
            EXPECT_GE(begins, at - 2 * 1152) << "track " << i;
            at += parts[i];
        }
    }
    EXPECT_TRUE(log.texts.empty());
    const std::vector<int16_t> src = wav_samples(whole), played = wav_samples(out);
    ASSERT_EQ(played.size(), src.size());
    for (int ch = 0; ch < 2; ++ch)
        EXPECT_LE(std::fabs(best_shift(played, 2, ch, src, 2, ch, 0)), 0.5) << "channel " << ch;
}

// The conformance stream that begins with a LAME information frame: trimmed, it is its
// reference, sample for sample.
TEST(Gapless, LameConformanceStreamMatchesItsReference) {
    ORVANE_REQUIRE_ISO_DIR();
    const fs::path stream = orvane_test::iso_dir() / "l3-nonstandard-sin1k0db_lame_vbrtag.bit";
    const Decoded g = decode(stream, {0, 0, 24000}, true);
    ASSERT_TRUE(g.plan.trimmed);
    const std::vector<int16_t> out = samples16(g.pcm);
    const std::vector<int16_t> ref = samples16(
        orvane_test::read_file(orvane_test::iso_dir() / "l3-nonstandard-sin1k0db_lame_vbrtag.pcm"));
    ASSERT_EQ(out.size(), ref.size());
    int worst = 0;
    for (size_t i = 0; i < out.size(); ++i) worst = std::max(worst, std::abs(out[i] - ref[i]));
    EXPECT_LE(worst, 1);
}

// Layer II carries no delay header: decoded as before, every frame whole.
TEST(Gapless, Layer2Unchanged) {
    const fs::path wav = make_source("src-l2", 44100, 2, 44100);
    const fs::path mp2 = encode(wav, "l2.mp2", "twolame --quiet -b 192");
    for (int reduction = 0; reduction < 3; ++reduction) {
        const Decoded g = decode(mp2, {reduction, 0, 24000}, true);
        const Decoded plain = decode(mp2, {reduction, 0, 24000}, false);
        EXPECT_FALSE(g.plan.trimmed);
        EXPECT_TRUE(g.pcm == plain.pcm);
        EXPECT_EQ(g.pcm.size() % ((1152 >> reduction) * 4), 0u);
    }
    Mp3Duration d;
    ASSERT_TRUE(MeasureMp3Duration(mp2.string().c_str(), &d));
    EXPECT_FALSE(d.fromHeader);
    EXPECT_EQ(d.samples, d.frames * 1152);
}

// Information frames whose numbers do not fit the file are not trusted: the stream plays as
// one without the header, every decoded sample.
TEST(Gapless, NumbersThatDoNotFitAreIgnored) {
    const fs::path wav = make_source("src-cbr", 44100, 2, 44100);
    const std::vector<uint8_t> good =
        orvane_test::read_file(encode(wav, "fit.mp3", "lame --quiet -b 128"));
    // The Xing fields of a stereo MPEG-1 frame: "Info" at 36, flags, frames at 44, bytes at 48;
    // the LAME extension's delay and padding 0x9C + 21 on.
    ASSERT_EQ(std::memcmp(good.data() + 36, "Info", 4), 0);
    auto be32 = [](std::vector<uint8_t>& b, size_t at, uint32_t v) {
        for (int i = 0; i < 4; ++i) b[at + i] = static_cast<uint8_t>(v >> (24 - 8 * i));
    };
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
    };
    std::vector<Case> cases;
    {
        auto b = good;
        be32(b, 44, 4000);  // ten times the frames
        cases.push_back({"frame count far above the file's", b});
    }
    {
        auto b = good;
        be32(b, 44, 3);
        cases.push_back({"frame count far below the file's", b});
    }
    {
        auto b = good;
        be32(b, 48, static_cast<uint32_t>(good.size() * 3));
        cases.push_back({"byte count beyond the file", b});
    }
    {
        auto b = good;
        b.resize(good.size() / 3);  // a file cut short: the header promises more
        cases.push_back({"truncated file", b});
    }
    {
        auto b = good;
        be32(b, 44, 0);
        cases.push_back({"no frames", b});
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const fs::path f = temp_dir() / "unfit.mp3";
        write_file(f, c.bytes);
        const Decoded g = decode(f, {0, 0, 24000}, true);
        const Decoded plain = decode(f, {0, 0, 24000}, false);
        EXPECT_FALSE(g.plan.trimmed);
        EXPECT_TRUE(g.pcm == plain.pcm);
        Mp3Duration d;
        ASSERT_TRUE(MeasureMp3Duration(f.string().c_str(), &d));
        EXPECT_FALSE(d.fromHeader);
        EXPECT_EQ(d.samples * 4, static_cast<int64_t>(plain.pcm.size()));
    }
}

// iTunes' comment gives the delay, padding and length of a file without an information frame.
TEST(Gapless, ItunSmpbComment) {
    const int64_t samples = 40000;
    const fs::path wav = make_source("src-itunes", 44100, 2, samples);
    const fs::path bare = encode(wav, "bare.mp3", "lame --quiet -t -b 160");
    Mp3Duration frames;
    ASSERT_TRUE(MeasureMp3Duration(bare.string().c_str(), &frames));
    EXPECT_FALSE(frames.fromHeader);
    const int64_t padding = frames.frames * 1152 - 576 - samples;
    char text[80];
    std::snprintf(text, sizeof text, " 00000000 %08X %08X %016llX 00000000", 576u,
                  static_cast<unsigned>(padding), static_cast<unsigned long long>(samples));
    std::vector<uint8_t> tag = id3_tag(3, comment_frame(3, latin_comment(text)));
    const auto mp3 = orvane_test::read_file(bare);
    tag.insert(tag.end(), mp3.begin(), mp3.end());
    const fs::path f = temp_dir() / "itunes.mp3";
    write_file(f, tag);

    const Decoded g = decode(f, {0, 0, 24000}, true);
    ASSERT_TRUE(g.plan.trimmed);
    EXPECT_EQ(static_cast<int64_t>(g.pcm.size()), samples * 4);
    const std::vector<int16_t> src = wav_samples(wav), out = samples16(g.pcm);
    EXPECT_LE(std::fabs(best_shift(out, 2, 0, src, 2, 0, 0)), 0.5);
    Mp3Duration d;
    ASSERT_TRUE(MeasureMp3Duration(f.string().c_str(), &d));
    EXPECT_EQ(d.samples, samples);
}

// The comment in the tag versions and text encodings that carry it.
TEST(Gapless, ItunSmpbInEveryTagVersion) {
    const std::string text = " 00000000 00000210 000003C0 0000000000AC44C0 00000000";
    auto utf16 = [&] {
        std::vector<uint8_t> b = {1, 'e', 'n', 'g', 0xFF, 0xFE};
        for (char c : std::string("iTunSMPB")) b.insert(b.end(), {static_cast<uint8_t>(c), 0});
        b.insert(b.end(), {0, 0, 0xFF, 0xFE});
        for (char c : text) b.insert(b.end(), {static_cast<uint8_t>(c), 0});
        return b;
    };
    // Unsynchronised: every FF gets a 00 after it.
    auto unsync = [](const std::vector<uint8_t>& b) {
        std::vector<uint8_t> out;
        for (uint8_t v : b) {
            out.push_back(v);
            if (v == 0xFF) out.push_back(0);
        }
        return out;
    };
    const auto latin = latin_comment(text);
    struct Case {
        const char* what;
        std::vector<uint8_t> tag;
        bool found;
    } cases[] = {
        {"2.2 COM", id3_tag(2, comment_frame(2, latin)), true},
        {"2.3 COMM", id3_tag(3, comment_frame(3, latin)), true},
        {"2.4 COMM", id3_tag(4, comment_frame(4, latin)), true},
        {"2.3 UTF-16", id3_tag(3, comment_frame(3, utf16())), true},
        {"2.3 unsynchronised", id3_tag(3, unsync(comment_frame(3, utf16())), 0x80), true},
        {"another comment", id3_tag(3, comment_frame(3, {0, 'e', 'n', 'g', 'x', 0, '1', '2'})),
         false},
        {"frame longer than the tag",
         [&] {
             auto t = id3_tag(3, comment_frame(3, latin));
             t[10 + 12 + 7] = 0x7F;
             return t;
         }(),
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Mp3ItunSmpb smpb;
        ASSERT_EQ(Mp3FindItunSmpb(c.tag.data(), c.tag.size(), &smpb), c.found);
        if (!c.found) continue;
        EXPECT_EQ(smpb.delay, 0x210);
        EXPECT_EQ(smpb.padding, 0x3C0);
        EXPECT_EQ(smpb.samples, 0xAC44C0);
    }
}

// Fraunhofer's VBRI frame: delay, bytes and frames, 32 bytes after the header.
TEST(Gapless, VbriFrame) {
    std::vector<uint8_t> f = {0xFF, 0xFB, 0x90, 0x64};
    f.resize(36);
    const uint8_t vbri[] = {'V', 'B', 'R',  'I',  0,    1, 0x02, 0x40, 0,
                            75,  0,   0x01, 0x86, 0xA0, 0, 0,    0x01, 0x2C};
    f.insert(f.end(), vbri, vbri + sizeof vbri);
    f.resize(417);
    MpegHeader h;
    int32_t at = 0;
    ASSERT_TRUE(mpa_parse_header(f.data(), 4, &h, &at));
    Mp3InfoFrame tag;
    ASSERT_TRUE(Mp3ReadInfoFrame(f.data(), f.size(), h, &tag));
    EXPECT_EQ(tag.kind, Mp3TagKind::Vbri);
    EXPECT_EQ(tag.delay, 576);
    EXPECT_EQ(tag.bytes, 100000);
    EXPECT_EQ(tag.frames, 300);
    const Mp3Gapless plan = Mp3GaplessPlan(h, tag, nullptr, 100000);
    ASSERT_TRUE(plan.trimmed);
    EXPECT_EQ(plan.skip, 1152 + 576 + kMp3DecoderDelay);
    EXPECT_EQ(plan.length, 300 * 1152 - 576 - kMp3DecoderDelay);
    // A frame cut before the tag's end is an audio frame.
    EXPECT_FALSE(Mp3ReadInfoFrame(f.data(), 40, h, &tag));
}
