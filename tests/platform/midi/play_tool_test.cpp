// orvane-play with MIDI files: --info, a WAV render, and files it must refuse.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "midi_fixtures.h"

namespace {

midi_test::ScratchDir scratch;

struct ToolRun {
    int status;
    std::string out;
};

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
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
}

orvane::smf::Song TwoTracks() {
    orvane::smf::Song s;
    s.division = 96;
    orvane::smf::Track tempo, notes;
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
    EXPECT_NE(run.out.find("0:01 / 0:01"), std::string::npos) << run.out;
    const double seconds = midi_test::ReadWavSamples(wav).size() / 2 / 44100.0;
    EXPECT_GE(seconds, 1.5);
    EXPECT_LE(seconds, 3.5);

    const auto notMidi = scratch / "text.mid";
    midi_test::WriteBytes(notMidi, {'h', 'e', 'l', 'l', 'o'});
    const auto cut = scratch / "cut.mid";
    auto bytes = TwoTracks().Encode();
    bytes.resize(bytes.size() - 5);
    midi_test::WriteBytes(cut, bytes);
    const struct {
        std::string args;
        const char* message;
    } cases[] = {
        {"'" + notMidi.string() + "'", "(not a MIDI file)"},
        {"'" + cut.string() + "'", "(the MIDI file is truncated or corrupt)"},
        {"--info '" + cut.string() + "'", "is not a playable MIDI file (truncated chunk)"},
        {"'" + (scratch / "missing.mid").string() + "'", "(no such file)"},
    };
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
    midi_test::WriteBytes(notSf, {'n', 'o', 't', ' ', 'a', ' ', 's', 'o', 'u', 'n', 'd', 'f', 'o'});
    const struct {
        std::string soundFont;
        std::string message;
    } cases[] = {
        {"/nonexistent.sf2", "the SoundFont /nonexistent.sf2 cannot be used (No such file"},
        {notSf.string(), "the SoundFont " + notSf.string() + " cannot be used (not a SoundFont)"},
    };
    for (const auto& c : cases) {
        const auto wav = scratch / "sf.wav";
        const ToolRun run = OrvanePlay("'" + midi.string() + "' --soundfont '" + c.soundFont +
                                       "' --wav '" + wav.string() + "'");
        EXPECT_EQ(run.status, 0) << run.out;
        EXPECT_NE(run.out.find(c.message), std::string::npos) << run.out;
        EXPECT_NE(run.out.find("instead"), std::string::npos) << run.out;
        EXPECT_GT(midi_test::ReadWavSamples(wav).size() / 2, 44100u);
    }
}

}  // namespace
