// orvane-play with MIDI files: --info, a WAV render, and files it must refuse.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>

#include "midi_fixtures.h"

namespace {

// One scratch directory shared by every test in this file; each test picks its own file names
// inside it, so the tests do not read each other's files.
midi_test::ScratchDir scratch;

// The tool's exit code, or -1 when it could not be started or did not exit normally, with its
// standard output and standard error merged into out.
struct ToolRun {
    int status;
    std::string out;
};

// Runs the tool through the shell with args pasted in as given, so callers wrap each path in
// single quotes to pass names with spaces or non-ASCII characters as one argument.
ToolRun OrvanePlay(const std::string& args) {
    const std::string command =
        (orvane_test::bin_dir() / "orvane-play").string() + " " + args + " 2>&1";
    ToolRun run{-1, {}};
    FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe) return run;
    char buf[4096];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, pipe)) > 0) run.out.append(buf, n);
    const int status = ::pclose(pipe);
    // A tool killed by a signal reports -1, so a test expecting 0 or 1 fails instead of passing by
    // chance.
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
}

orvane::smf::Song TwoTracks() {
    orvane::smf::Song s;
    s.division = 96;
    orvane::smf::Track tempo, notes;
    // At 96 ticks per quarter and 500000 us per quarter, tick 192 is two quarters, or 1000 ms; the
    // --info test expects exactly this.
    tempo.Tempo(0, 500000).Tempo(192, 250000);
    notes.Note(0, 96, 0, 60).Note(288, 96, 0, 64);  // ends at tick 384: 1000 + 500 ms
    s.tracks = {tempo, notes};
    return s;
}

TEST(OrvanePlayMidi, InfoDescribesTheFile) {
    const auto path = scratch / "曲.dat";  // recognised by content, not by its name
    ASSERT_TRUE(TwoTracks().Write(path));
    const ToolRun run = OrvanePlay("--info '" + path.string() + "'");
    EXPECT_EQ(run.status, 0) << run.out;
    for (const char* line :
         {"format: 1\n", "tracks: 2\n", "division: 96 ticks per quarter note\n",
          "tempo changes: 2\n", "tick 192 at 1000 ms: 250000 us per quarter", "length: 1500 ms"}) {
        EXPECT_NE(run.out.find(line), std::string::npos) << line << " in:\n" << run.out;
    }
}

TEST(OrvanePlayMidi, RendersToWavAndRefusesBadFiles) {
    const auto midi = scratch / "two.mid";
    const auto wav = scratch / "two.wav";
    ASSERT_TRUE(TwoTracks().Write(midi));
    const ToolRun run = OrvanePlay("'" + midi.string() + "' --wav '" + wav.string() + "'");
    ASSERT_EQ(run.status, 0) << run.out;
    // 1500 ms shows as 0:01 for both position and length, so the display truncates seconds
    // (rounding would show 0:02).
    EXPECT_NE(run.out.find("0:01 / 0:01"), std::string::npos) << run.out;
    // Two 16-bit channels at 44100 frames per second: samples / 2 / 44100 gives seconds.
    const double seconds = midi_test::ReadWavSamples(wav).size() / 2 / 44100.0;
    // The 1.5 s lower bound is the sequence length; the upper bound leaves up to 2 s for the
    // ringing tail.
    EXPECT_GE(seconds, 1.5);
    EXPECT_LE(seconds, 3.5);

    const auto notMidi = scratch / "text.mid";
    midi_test::WriteBytes(notMidi, {'h', 'e', 'l', 'l', 'o'});
    const auto cut = scratch / "cut.mid";
    auto bytes = TwoTracks().Encode();
    // Dropping the last 5 bytes leaves the final chunk shorter than its declared size.
    bytes.resize(bytes.size() - 5);
    midi_test::WriteBytes(cut, bytes);
    const struct {
        std::string args;
        const char* message;
    } cases[] = {
        {"'" + notMidi.string() + "'", "is not a playable MIDI file (no MIDI file header)"},
        {"'" + cut.string() + "'", "is not a playable MIDI file (truncated chunk)"},
        {"--info '" + cut.string() + "'", "is not a playable MIDI file (truncated chunk)"},
        {"'" + (scratch / "missing.mid").string() + "'", "(no such file)"},
        // Every MIDI name of the window's rule is a MIDI file here too, even when broken.
        {"--info '" + (scratch / "missing.KAR").string() + "'", "(no such file)"},
        {"'" + (scratch / "missing.midi").string() + "'", "(no such file)"},
    };
    // Every refused file must exit with status 1 and give its reason.
    for (const auto& c : cases) {
        const ToolRun bad = OrvanePlay(c.args);
        EXPECT_EQ(bad.status, 1) << c.args;
        EXPECT_NE(bad.out.find(c.message), std::string::npos) << c.args << ":\n" << bad.out;
    }
}

// A SoundFont that cannot be used is named with the reason, and the default plays instead.
TEST(OrvanePlayMidi, ABadSoundFontIsNamedAndTheDefaultPlays) {
    const auto midi = scratch / "sf.mid";
    ASSERT_TRUE(TwoTracks().Write(midi));
    const auto notSf = scratch / "text.sf2";
    // A short text file with no RIFF header, so loading it cannot get past the format check.
    midi_test::WriteBytes(notSf, {'n', 'o', 't', ' ', 'a', ' ', 's', 'o', 'u', 'n', 'd', 'f', 'o'});
    const struct {
        std::string soundFont;
        std::string message;
    } cases[] = {
        {"/nonexistent.sf2", "the SoundFont /nonexistent.sf2 cannot be used (No such file"},
        {notSf.string(), "the SoundFont " + notSf.string() + " cannot be used (not a SoundFont)"},
    };
    for (const auto& c : cases) {
        // Each case overwrites the same WAV file; it is read back before the next run.
        const auto wav = scratch / "sf.wav";
        const ToolRun run = OrvanePlay("'" + midi.string() + "' --soundfont '" + c.soundFont +
                                       "' --wav '" + wav.string() + "'");
        EXPECT_EQ(run.status, 0) << run.out;
        EXPECT_NE(run.out.find(c.message), std::string::npos) << run.out;
        EXPECT_NE(run.out.find("instead"), std::string::npos) << run.out;
        // More than 44100 frames, over a second of sound, shows the default SoundFont rendered the
        // song.
        EXPECT_GT(midi_test::ReadWavSamples(wav).size() / 2, 44100u);
    }
}

// A copy of the SoundFont at `from` in `to`, with `patch` applied to each chunk (its id, and
// its data's offset and size in the file) of the RIFF tree. False when it cannot be read.
bool PatchedCopy(
    const std::string& from, const std::filesystem::path& to,
    const std::function<void(std::string&, const std::string&, size_t, size_t)>& patch) {
    // A missing file reads as empty, fails the size check below, and returns false.
    std::ifstream in(from, std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (bytes.size() < 12) return false;
    // Reads a little-endian 32-bit value, as RIFF stores its chunk sizes.
    const auto u32 = [&](size_t at) {
        uint32_t v = 0;
        for (int i = 3; i >= 0; --i) v = v << 8 | static_cast<uint8_t>(bytes[at + i]);
        return v;
    };
    std::function<void(size_t, size_t)> walk = [&](size_t at, size_t end) {
        // Stops when fewer than 8 bytes remain for a chunk header.
        while (at + 8 <= end) {
            const std::string id = bytes.substr(at, 4);
            const size_t size = u32(at + 4);
            if (id == "RIFF" || id == "LIST") {
                // RIFF and LIST chunks have a 4-byte form type after their size, so their children
                // start at at + 12. The walk is bounded by the parent's end so a child cannot run
                // past it.
                walk(at + 12, std::min(end, at + 8 + size));
            } else if (at + 8 + size <= bytes.size()) {
                patch(bytes, id, at + 8, size);
            }
            // Odd-sized chunks are followed by a pad byte; a size of 5 advances 8 + 5 + 1 = 14
            // bytes.
            at += 8 + size + (size & 1);
        }
    };
    walk(0, bytes.size());
    // The copy is written even when patch changed nothing.
    std::ofstream(to, std::ios::binary) << bytes;
    return true;
}

// A SoundFont that FluidSynth loads but whose samples it cannot use: it is named with the
// reason, and the default plays instead of silence.
TEST(OrvanePlayMidi, ASoundFontWithUnusableSamplesIsNamedAndTheDefaultPlays) {
    // Both SoundFonts are needed, so the test skips if either one is missing.
    for (const auto& sf : {midi_test::kFluidR3Mono, midi_test::kTimGm6mb}) {
        if (!midi_test::Installed(sf))
            GTEST_SKIP() << sf.path << " is not installed (" << sf.package << ")";
    }
    const auto midi = scratch / "samples.mid";
    ASSERT_TRUE(TwoTracks().Write(midi));
    // An SF3 whose compressed samples are not Ogg Vorbis.
    const auto notOgg = scratch / "not-ogg.sf3";
    ASSERT_TRUE(PatchedCopy(midi_test::kFluidR3Mono.path, notOgg,
                            [](std::string& b, const std::string& id, size_t at, size_t size) {
                                // Overwriting the compressed sample data means it no longer
                                // decodes, while the chunk structure still loads.
                                if (id == "smpl") std::fill_n(b.begin() + at, size, 'Z');
                            }));
    // An SF2 whose sample headers all point past its sample data.
    const auto pastData = scratch / "past-data.sf2";
    // Set by the smpl chunk and read when shdr is reached. It only counts if smpl comes first in
    // file order, as the SoundFont 2 layout puts its sample data before the headers.
    size_t smplBytes = 0;
    ASSERT_TRUE(PatchedCopy(midi_test::kTimGm6mb.path, pastData,
                            [&](std::string& b, const std::string& id, size_t at, size_t size) {
                                if (id == "smpl") smplBytes = size;
                                if (id != "shdr") return;
                                // Each sample header is a 46-byte record; the loop stops before a
                                // partial record at the end.
                                for (size_t r = at; r + 46 <= at + size; r += 46) {
                                    // The four 32-bit fields at offsets 20 to 32 are the sample's
                                    // start, end, loop start and loop end. Adding smplBytes moves
                                    // each one past the sample data; for example, a start of 100
                                    // becomes 100 + smplBytes.
                                    for (size_t field = 20; field < 36; field += 4) {
                                        uint32_t v = 0;
                                        for (int i = 3; i >= 0; --i)
                                            v = v << 8 | static_cast<uint8_t>(b[r + field + i]);
                                        // Unsigned addition wraps modulo 2^32 if the sum
                                        // overflows.
                                        v += static_cast<uint32_t>(smplBytes);
                                        // Stores the value back little-endian, byte by byte.
                                        for (int i = 0; i < 4; ++i)
                                            b[r + field + i] = static_cast<char>(v >> (8 * i));
                                    }
                                }
                            }));
    // Confirms the smpl chunk was found, so the offsets were really moved.
    ASSERT_GT(smplBytes, 0u);
    const struct {
        std::filesystem::path soundFont;
        const char* reason;
    } cases[] = {
        {notOgg, "its samples cannot be used: Unable to load sample '"},
        {pastData, "its samples cannot be used: Sample '"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.soundFont.string());
        const auto wav = scratch / "samples.wav";
        const ToolRun run = OrvanePlay("'" + midi.string() + "' --soundfont '" +
                                       c.soundFont.string() + "' --wav '" + wav.string() + "'");
        EXPECT_EQ(run.status, 0) << run.out;
        // These failures read "cannot be loaded", unlike the "cannot be used" wording for files
        // that are not SoundFonts at all.
        EXPECT_NE(run.out.find("the SoundFont " + c.soundFont.string() + " cannot be loaded (" +
                               c.reason),
                  std::string::npos)
            << run.out;
        EXPECT_NE(run.out.find("instead"), std::string::npos) << run.out;
        const std::vector<int16_t> samples = midi_test::ReadWavSamples(wav);
        // A peak above -40 dBFS over the whole render shows the default SoundFont played rather
        // than silence.
        EXPECT_GT(midi_test::PeakDb(samples, 0, samples.size() / 2), -40.0) << "silence";
    }
}

}  // namespace

namespace {

// The file's own words: names, texts and lyrics in UTF-8 or CP932, and the sequence name.
TEST(OrvanePlayMidi, InfoPrintsTheTextsDecodedAndTheSequenceName) {
    orvane::smf::Song s = TwoTracks();
    s.tracks[0].Name("\x83\x51\x81\x5B\x83\x80\x8B\xC8");  // ゲーム曲 in CP932
    s.tracks[0].Text(0, 2, "(C) 2026 作者");               // UTF-8
    s.tracks[1].Name("Piano").Text(96, 5, "\x82\xA0");     // あ in CP932
    const auto path = scratch / "texts.mid";
    ASSERT_TRUE(s.Write(path));
    const ToolRun run = OrvanePlay("--info '" + path.string() + "'");
    EXPECT_EQ(run.status, 0) << run.out;
    // Tracks are numbered from 1 in the output.
    for (const char* line : {"name: ゲーム曲\n", "track 1 tick 0 track name: ゲーム曲\n",
                             "track 1 tick 0 copyright: (C) 2026 作者\n",
                             "track 2 tick 0 track name: Piano\n", "track 2 tick 96 lyric: あ\n"}) {
        EXPECT_NE(run.out.find(line), std::string::npos) << line << " in:\n" << run.out;
    }
    // Without a name in the first track, the file's name.
    const auto unnamed = scratch / "無題.mid";
    ASSERT_TRUE(TwoTracks().Write(unnamed));
    EXPECT_NE(OrvanePlay("--info '" + unnamed.string() + "'").out.find("name: 無題.mid\n"),
              std::string::npos);
}

// A file's texts reach the terminal with their control characters escaped: a text cannot set
// the terminal's title or clear its screen; Japanese passes unchanged.
TEST(OrvanePlayMidi, InfoEscapesControlCharactersOfTheFilesTexts) {
    orvane::smf::Song s = TwoTracks();
    s.tracks[0].Name("\x1b]0;owned\x07曲");
    // The text is split after "\xc2\x9b" because a hex escape swallows every following hex digit:
    // "\x9b2" would be read as one escape. The pair is the UTF-8 form of a C1 control character.
    s.tracks[0].Text(0, 1,
                     "\x1b[2J\x1b[31mred\xc2\x9b"
                     "2J\x7f");
    s.tracks[1].Name("tab\there");
    // The file name itself carries an escape sequence, which must be escaped where the name is
    // printed.
    const auto path = scratch / "controls\x1b[2J.mid";
    ASSERT_TRUE(s.Write(path));
    const ToolRun run = OrvanePlay("--info '" + path.string() + "'");
    EXPECT_EQ(run.status, 0) << run.out;
    for (const char control : {'\x1b', '\x07', '\x7f', '\t', '\r'})
        EXPECT_EQ(run.out.find(control), std::string::npos) << int(control) << " in:\n" << run.out;
    // The C1 control character must not pass through either; it is printed as \x9b, as the
    // expected line shows.
    EXPECT_EQ(run.out.find("\xc2\x9b"), std::string::npos) << run.out;
    // The name's escaped form is matched on its own, since the directory part of the path comes
    // between it and "file: ".
    for (const char* line :
         {"file: " /* the name's escape follows */, "controls\\x1b[2J.mid\n",
          "name: \\x1b]0;owned\\x07曲\n", "text: \\x1b[2J\\x1b[31mred\\x9b2J\\x7f\n",
          "track name: tab\\x09here\n"}) {
        EXPECT_NE(run.out.find(line), std::string::npos) << line << " in:\n" << run.out;
    }
}

// What must be refused before anything is read (or the SoundFont loaded), with the reason, and
// failures that must not pass as success.
TEST(OrvanePlayMidi, HostileFilesAndOutputsAreRefusedWithTheirReason) {
    // Opening a FIFO for reading would block with no writer, so it must be refused before any
    // read.
    const auto fifo = scratch / "pipe.mid";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const auto zero = scratch / "zero.mid";
    // The link to /dev/zero is followed: it is not a regular file and reading it would never end.
    ASSERT_EQ(::symlink("/dev/zero", zero.c_str()), 0);
    const auto huge = scratch / "huge.mid";
    {
        auto bytes = TwoTracks().Encode();
        midi_test::WriteBytes(huge, bytes);
        // 64 << 20 is 64 MiB, twice the 32 MiB limit, without writing that much data.
        ASSERT_EQ(::truncate(huge.c_str(), 64 << 20), 0);  // sparse: nothing is written
    }
    const auto atZero = scratch / "at_zero.mid";
    {
        orvane::smf::Song s;
        orvane::smf::Track t;
        // Every event sits at tick 0, so the sequence has no length to play.
        t.ProgramChange(0, 0, 5).NoteOn(0, 0, 60, 100).NoteOff(0, 0, 60);
        s.tracks = {t};
        ASSERT_TRUE(s.Write(atZero));
    }
    const auto day = scratch / "day.mid";
    {
        orvane::smf::Song s;
        s.division = 1;
        orvane::smf::Track t;
        t.Tempo(0, 0xFFFFFF);
        // 1800 notes three ticks apart span 5400 quarters at about 16.8 s each, which is over
        // 90000 s, or 25 hours.
        for (uint32_t q = 0; q < 1800 * 3; q += 3) t.Note(q, 1, 0, 60);  // 25 hours
        s.tracks = {t};
        ASSERT_TRUE(s.Write(day));
    }
    const auto gap = scratch / "gap.mid";
    {
        orvane::smf::Song s;
        orvane::smf::Track t;
        t.Note(0, 480, 0, 60).Note(480 * 2 * 62, 480, 0, 62);  // 62 s of silence
        s.tracks = {t};
        ASSERT_TRUE(s.Write(gap));
    }
    const auto midi = scratch / "fine.mid";
    ASSERT_TRUE(TwoTracks().Write(midi));
    const struct {
        std::string args;
        const char* message;
    } cases[] = {
        {"--info '" + fifo.string() + "'", "(not a regular file)"},
        {"--info '" + zero.string() + "'", "(not a regular file)"},
        {"--info '" + huge.string() + "'", "(larger than 32 MiB, too large for a MIDI file)"},
        {"'" + huge.string() + "'", "(larger than 32 MiB, too large for a MIDI file)"},
        {"--info '" + (scratch / "folder.mid").string() + "'", "(no such file)"},
        {"'" + atZero.string() + "'", "(nothing to play: every event is at the start)"},
        {"--info '" + atZero.string() + "'", "(nothing to play: every event is at the start)"},
        {"'" + day.string() + "'", "(the sequence lasts over 24 hours)"},
        {"--info '" + day.string() + "'", "(the sequence lasts over 24 hours)"},
        {"'" + gap.string() + "'", "(over a minute of silence between two events)"},
        {"'" + midi.string() + "' --wav /dev/full", "writing /dev/full failed"},
    };
    for (const auto& c : cases) {
        const ToolRun run = OrvanePlay(c.args);
        EXPECT_EQ(run.status, 1) << c.args << ":\n" << run.out;
        EXPECT_NE(run.out.find(c.message), std::string::npos) << c.args << ":\n" << run.out;
        // A refused file never gets as far as the SoundFont.
        if (c.args.find("/dev/full") == std::string::npos) {
            EXPECT_EQ(run.out.find("SoundFont"), std::string::npos) << c.args << ":\n" << run.out;
        }
    }
}

}  // namespace
