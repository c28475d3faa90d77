// The tools on hostile input: tag chains past 2 GiB, tags that hide a false header, outputs that
// cannot be written or that are the input, pipes, names beginning with '-', streams whose
// bitrate changes from frame to frame, corrupt frames and files of many small frames. One row
// per fault; each row runs a tool and checks its exit code, what it says and what it wrote.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <regex>

#include "common/testdata.h"
#include "engine_fixture.h"
#include "mpeg/duration.h"
#include "run_tool.h"

using namespace engine_test;
namespace fs = std::filesystem;

namespace {

std::string tool(const char* name) {
    return (orvane_test::bin_dir() / name).string();
}

std::vector<uint8_t> read_bytes(const fs::path& p) {
    return orvane_test::read_file(p);
}

// Length of the frame at `at` as its own header codes it, padding included; 0 when none.
size_t frame_length(const std::vector<uint8_t>& s, size_t at) {
    MpegHeader h;
    int32_t offset = 0;
    FrameLayout l;
    if (at + 4 > s.size() || !mpa_parse_header(s.data() + at, 4, &h, &offset) ||
        !mpa_frame_layout(&h, &l)) {
        return 0;
    }
    return static_cast<size_t>(l.frame_bytes + (h.padding ? l.slot_bytes : 0));
}

// The frames of a stream that starts at byte 0, one vector each.
std::vector<std::vector<uint8_t>> frames_of(const std::vector<uint8_t>& s) {
    std::vector<std::vector<uint8_t>> frames;
    for (size_t at = 0, n; (n = frame_length(s, at)) > 0 && at + n <= s.size(); at += n)
        frames.emplace_back(s.begin() + static_cast<long>(at),
                            s.begin() + static_cast<long>(at + n));
    return frames;
}

// A copy of a Layer II frame with another bitrate index, cut to the length that index gives.
std::vector<uint8_t> with_bitrate(std::vector<uint8_t> frame, int index) {
    frame[2] = static_cast<uint8_t>((frame[2] & 0x0F) | (index << 4));
    frame.resize(frame_length(frame, 0));
    return frame;
}

void append(std::vector<uint8_t>& to, const std::vector<uint8_t>& bytes) {
    to.insert(to.end(), bytes.begin(), bytes.end());
}

struct Case {
    const char* fault;
    std::vector<std::string> args;  // args[0]: the program
    int exitCode;
    const char* says;  // looked for in standard output and standard error together
    std::function<void(const ToolRun&)> also = nullptr;
};

}  // namespace

TEST(HostileInput, EachFaultFound) {
    ORVANE_REQUIRE_ISO_DIR();
    const fs::path iso = orvane_test::iso_dir();
    const fs::path dir = temp_dir() / "hostile";
    fs::remove_all(dir);
    fs::create_directories(dir);
    auto at = [&](const char* name) { return (dir / name).string(); };

    // A constant-bitrate Layer II stream and its PCM; a variable-bitrate one; an MP3 with a
    // UTF-16 title tag (its byte-order mark FF FE looks like a Layer I header).
    ASSERT_TRUE(shell("sox -n -r 44100 -c 2 '" + at("chord.wav") +
                      "' synth 1 sine 220 sine 330 vol 0.5 && twolame --quiet -b 192 '" +
                      at("chord.wav") + "' '" + at("chord.mp2") + "' && twolame --quiet -v '" +
                      at("chord.wav") + "' '" + at("vbr.mp2") + "' && lame --quiet -b 128 --tt " +
                      "'Ünïcödé' --id3v2-only --id3v2-utf16 '" + at("chord.wav") + "' '" +
                      at("titled.mp3") + "'"));
    ASSERT_EQ(
        run_tool({tool("orvane-decode"), at("chord.mp2"), "-o", at("chord-pcm.wav")}).exitCode, 0);
    const auto chordPcm = read_bytes(at("chord-pcm.wav"));
    const auto vbrFrames = frames_of(read_bytes(at("vbr.mp2")));

    // Nine chained ID3v2 tags of the largest size (2.25 GiB, sparse), then the stream.
    const auto chord = read_bytes(at("chord.mp2"));
    {
        const int fd = ::open(at("chained.mp2").c_str(), O_CREAT | O_TRUNC | O_WRONLY, 0644);
        ASSERT_GE(fd, 0);
        off_t pos = 0;
        for (int i = 0; i < 9; ++i, pos += 10 + 0x0FFFFFFF)
            ASSERT_EQ(pwrite(fd, "ID3\x03\x00\x00\x7F\x7F\x7F\x7F", 10, pos), 10);
        ASSERT_EQ(pwrite(fd, chord.data(), chord.size(), pos), static_cast<ssize_t>(chord.size()));
        ::close(fd);
    }

    // Layer I with a bitrate changing every frame: 384 and 448 kbit/s frames of two 48 kHz
    // two-channel conformance streams, alternating.
    std::vector<uint8_t> l1vbr;
    const auto l1a = frames_of(read_bytes(iso / "l1-fl3.bit"));
    const auto l1b = frames_of(read_bytes(iso / "l1-fl5.bit"));
    for (size_t i = 0; i < 10; ++i) append(l1vbr, i % 2 ? l1b.at(i) : l1a.at(i));
    write_file(at("l1vbr.mp1"), l1vbr);

    // Corrupt frames made from illegal conformance streams: a Layer II frame re-labelled with a
    // lower bitrate (its allocation no longer fits) and one with a bitrate forbidden for two
    // channels, between whole frames; a Layer III conformance stream cut after its first
    // frame, so that the main data of the two frames that follow begins before the first byte.
    const auto over = frames_of(read_bytes(iso / "ILL2_overalloc1.bit")).at(0);
    std::vector<uint8_t> corrupt2;
    for (const auto& f : {over, with_bitrate(over, 7), with_bitrate(over, 1), over})
        append(corrupt2, f);
    write_file(at("corrupt.mp2"), corrupt2);
    const auto l3 = read_bytes(iso / "l3-he_mode.bit");
    write_file(at("cut.mp3"),
               std::vector<uint8_t>(l3.begin() + static_cast<long>(frame_length(l3, 0)), l3.end()));

    fs::copy_file(at("chord.mp2"), at("-dash.mp2"));
    fs::copy_file(at("chord.mp2"), at("self.mp2"));
    fs::create_hard_link(at("self.mp2"), at("link.mp2"));
    ASSERT_EQ(mkfifo(at("pipe.mp2").c_str(), 0644), 0);

    auto wavIsChord = [&](const char* wav) {
        return [&, wav](const ToolRun&) { EXPECT_TRUE(read_bytes(at(wav)) == chordPcm); };
    };
    auto frames = [](int n) {
        return [n](const ToolRun& r) {
            EXPECT_NE(r.err.find(", " + std::to_string(n) + " frames,"), std::string::npos);
        };
    };
    const Case cases[] = {
        {"tag chain past 2 GiB: decode",
         {tool("orvane-decode"), at("chained.mp2"), "-o", at("chained.wav")},
         0,
         "Layer II",
         wavIsChord("chained.wav")},
        {"tag chain past 2 GiB: play",
         {tool("orvane-play"), "--wav", at("chained-play.wav"), at("chained.mp2")},
         0,
         "0:01 / 0:01",
         wavIsChord("chained-play.wav")},
        {"tag chain past 2 GiB: info",
         {tool("orvane-decode"), "--info", at("chained.mp2")},
         0,
         "frame header at byte 2415919185"},
        {"info skips the title tag",
         {tool("orvane-decode"), "--info", at("titled.mp3")},
         0,
         "(Layer III)"},
        {"a failed write is reported with its reason",
         {tool("orvane-play"), "--wav", "/dev/full", at("chord.mp2")},
         1,
         "writing /dev/full failed (/dev/full: No space left on device)"},
        {"a failed write is reported with its reason: decode",
         {tool("orvane-decode"), at("chord.mp2"), "-o", "/dev/full"},
         1,
         "writing /dev/full failed (/dev/full: No space left on device)"},
        {"an output that cannot be created",
         {tool("orvane-decode"), at("chord.mp2"), "-o", at("no-such-folder/out.wav")},
         1,
         "no-such-folder/out.wav: No such file or directory)"},
        {"output is the input",
         {tool("orvane-decode"), at("self.mp2"), "-o", at("self.mp2")},
         2,
         "is the input file",
         [&](const ToolRun&) { EXPECT_EQ(fs::file_size(at("self.mp2")), chord.size()); }},
        {"output is the input by another name",
         {tool("orvane-decode"), at("self.mp2"), "-o", at("link.mp2")},
         2,
         "is the input file"},
        {"-- ends the options: decode",
         {tool("orvane-decode"), "--null", "--", at("-dash.mp2")},
         0,
         "Layer II"},
        {"-- ends the options: info",
         {tool("orvane-decode"), "--info", "--", at("-dash.mp2")},
         0,
         "frame header at byte 0"},
        {"-- ends the options: play",
         {tool("orvane-play"), "--wav", at("dash.wav"), "--", at("-dash.mp2")},
         0,
         "0:01",
         wavIsChord("dash.wav")},
        {"Layer II bitrate changing from frame to frame",
         {tool("orvane-decode"), at("vbr.mp2"), "--null"},
         0,
         "Layer II",
         frames(static_cast<int>(vbrFrames.size()))},
        {"Layer I bitrate changing from frame to frame",
         {tool("orvane-decode"), at("l1vbr.mp1"), "--null"},
         0,
         "Layer I,",
         frames(10)},
        {"corrupt Layer II frames counted",
         {tool("orvane-decode"), at("corrupt.mp2"), "--null"},
         0,
         "2 corrupt frames",
         frames(4)},
        {"corrupt Layer III frames counted",
         {tool("orvane-decode"), at("cut.mp3"), "--null"},
         0,
         "2 corrupt frames"},
        {"whole frames are not corrupt",
         {tool("orvane-decode"), at("chord.mp2"), "--null"},
         0,
         "Layer II",
         [](const ToolRun& r) { EXPECT_EQ(r.err.find("corrupt"), std::string::npos); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fault);
        const ToolRun r = run_tool(c.args, {"SDL_AUDIODRIVER=dummy"});
        EXPECT_EQ(r.exitCode, c.exitCode) << r.err;
        EXPECT_NE((r.out + r.err).find(c.says), std::string::npos) << r.out << r.err;
        if (c.also) c.also(r);
    }

    // A pipe is not a regular file: refused at once with what it is, whether a writer waits on
    // it or none ever comes, and the files of the list around it play. Opening it would hold
    // the player, and a Ctrl+C, for as long as nobody writes.
    for (const bool writer : {true, false}) {
        SCOPED_TRACE(writer ? "a writer waits" : "no writer");
        if (writer) {
            ASSERT_TRUE(shell("cat '" + at("chord.mp2") + "' > '" + at("pipe.mp2") + "' &"));
        }
        const ToolRun r = run_tool({"/usr/bin/timeout", "20", tool("orvane-play"), "--wav",
                                    at("pipe.wav"), at("chord.mp2"), at("pipe.mp2")},
                                   {"SDL_AUDIODRIVER=dummy"});
        // A writer still waiting for a reader is let go.
        const int fd = ::open(at("pipe.mp2").c_str(), O_RDONLY | O_NONBLOCK);
        if (fd >= 0) ::close(fd);
        EXPECT_EQ(r.exitCode, 1) << r.err;
        EXPECT_NE(r.err.find("pipe.mp2 (" + std::string(kMp3LoadFailedMessage) +
                             ": not a regular file: a pipe)"),
                  std::string::npos)
            << r.err;
        EXPECT_TRUE(read_bytes(at("pipe.wav")) == chordPcm);
    }
    // Played in real time: one Ctrl+C while the file before the pipe plays out (its decoding
    // done, the pipe reached) ends the player at once; the pipe was refused, so the exit is 1.
    {
        // (timeout in the foreground passes the Ctrl+C to the player alone.)
        const ToolRun r = run_tool({"/usr/bin/timeout", "--foreground", "20", tool("orvane-play"),
                                    at("chord.mp2"), at("pipe.mp2")},
                                   {"SDL_AUDIODRIVER=dummy"}, 800);
        EXPECT_EQ(r.exitCode, 1) << r.err;
        EXPECT_LT(r.secondsAfterSignal, 1.0);
        EXPECT_NE(r.err.find("not a regular file: a pipe"), std::string::npos) << r.err;
    }

    // The duration walk over a file of many small frames (24-byte MPEG-2 Layer III frames)
    // counts every one of them.
    ASSERT_TRUE(shell("sox -n -r 24000 -c 1 '" + at("s.wav") + "' synth 1 sine 300 && lame " +
                      "--quiet -b 8 -m m --resample 24 '" + at("s.wav") + "' '" + at("small.mp3") +
                      "'"));
    const auto small = frames_of(read_bytes(at("small.mp3")));
    ASSERT_FALSE(small.empty());
    const auto& one = small.at(small.size() / 2);
    ASSERT_EQ(one.size(), 24u);
    std::vector<uint8_t> many;
    for (int i = 0; i < 200000; ++i) append(many, one);
    write_file(at("many.mp3"), many);
    Mp3Duration d;
    EXPECT_TRUE(MeasureMp3Duration(at("many.mp3").c_str(), &d));
    EXPECT_EQ(d.frames, 200000);
    EXPECT_EQ(d.milliseconds, 200000LL * 576 * 1000 / 24000);

    fs::remove_all(dir);
}
