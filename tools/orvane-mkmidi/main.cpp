// orvane-mkmidi: writes the demo MIDI files (short pieces of our own) with the project's MIDI-file
// writer. Usage: orvane-mkmidi --demo DIR
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "tools/smf/smf_writer.h"

using orvane::smf::Key;
using orvane::smf::Song;
using orvane::smf::Track;

namespace {

// Ticks per quarter note; every time in these songs is built from it, so bar 1 of a 4/4 song
// starts at 4 × 480 = 1920.
constexpr uint32_t kQuarter = 480;
constexpr uint32_t kEighth = kQuarter / 2;

// Key numbers of a chord as semitone steps above the named root: Chord("C3", {0, 7, 12, 16}) gives
// 48, 55, 60, 64.
std::vector<int> Chord(const char* root, std::initializer_list<int> steps) {
    std::vector<int> keys;
    for (int s : steps) keys.push_back(Key(root) + s);
    return keys;
}

// Broken chords on a piano under a flute tune, 4/4 at 96 beats a minute, eight bars.
Song Arpeggio() {
    const std::vector<std::vector<int>> chords = {
        Chord("C3", {0, 7, 12, 16}), Chord("A2", {0, 7, 12, 15}), Chord("F2", {0, 7, 12, 16}),
        Chord("G2", {0, 7, 11, 14}), Chord("C3", {0, 7, 12, 16}), Chord("A2", {0, 7, 12, 15}),
        Chord("D3", {0, 7, 10, 15}), Chord("G2", {0, 7, 11, 17})};
    const char* tune[8][4] = {{"E5", "G5", "E5", "C5"}, {"C5", "E5", "A4", "C5"},
                              {"A4", "C5", "F5", "E5"}, {"D5", "B4", "G4", "B4"},
                              {"E5", "G5", "C6", "G5"}, {"A5", "E5", "C5", "E5"},
                              {"F5", "D5", "A4", "C5"}, {"B4", "D5", "G4", "B4"}};
    Song song;
    Track conductor;
    // 625000 µs per quarter is 60,000,000 / 625000 = 96 beats a minute. TimeSignature's 4 and 2
    // give the 4/4 named above, as the waltz's 3 and 2 give 3/4.
    conductor.Name("Arpeggio walk").Tempo(0, 625000).TimeSignature(0, 4, 2);
    Track piano, flute;
    // ProgramChange takes the tick, the channel and the program, so the piano plays program 0 on
    // channel 0 and the flute program 73 on channel 1.
    piano.Name("Piano").ProgramChange(0, 0, 0);
    flute.Name("Flute").ProgramChange(0, 1, 73);
    for (uint32_t bar = 0; bar < 8; ++bar) {
        const uint32_t start = bar * 4 * kQuarter;
        const auto& c = chords[bar];
        // Indexes into the chord's four tones: up, then back and forth, one tone per eighth.
        const int order[8] = {0, 1, 2, 3, 2, 1, 2, 1};
        for (uint32_t i = 0; i < 8; ++i)
            piano.Note(start + i * kEighth, kEighth, 0, c[order[i]], 70);
        for (uint32_t beat = 0; beat < 4; ++beat)
            flute.Note(start + beat * kQuarter, kQuarter - 20, 1, Key(tune[bar][beat]), 85);
    }
    const uint32_t end = 8 * 4 * kQuarter;
    // The closing C3 and G3 sound together for two quarters from tick 15360, under the flute's C5.
    piano.Note(end, 2 * kQuarter, 0, Key("C3"), 70).Note(end, 2 * kQuarter, 0, Key("G3"), 70);
    flute.Note(end, 2 * kQuarter, 1, Key("C5"), 85);
    // The conductor comes first; song.format keeps the Song's default here, unlike the one-track
    // Marimba.
    song.tracks = {conductor, piano, flute};
    return song;
}

// A waltz, 3/4 at 132 beats a minute: bass on the first beat, strings on the other two, an oboe
// tune on top.
Song Waltz() {
    const char* roots[12] = {"F2", "C3", "C3", "F2", "Bb2", "F2",
                             "C3", "F2", "D3", "G2", "C3",  "F2"};
    const bool minor[12] = {false, false, false, false, false, false,
                            false, false, true,  true,  false, false};
    const char* tune[12][3] = {{"A4", "C5", "F5"}, {"E5", "G5", "E5"}, {"C5", "Bb4", "G4"},
                               {"A4", "F4", "A4"}, {"D5", "F5", "D5"}, {"C5", "A4", "F4"},
                               {"G4", "C5", "E5"}, {"F5", "C5", "A4"}, {"D5", "F5", "A5"},
                               {"G5", "D5", "B4"}, {"C5", "E5", "G5"}, {"F5", "F5", "F5"}};
    Song song;
    Track conductor, bass, strings, oboe;
    // 454545 µs per quarter gives 60,000,000 / 454545 ≈ 132 beats a minute.
    conductor.Name("Little waltz").Tempo(0, 454545).TimeSignature(0, 3, 2);
    bass.Name("Bass").ProgramChange(0, 0, 32);
    strings.Name("Strings").ProgramChange(0, 1, 48);
    oboe.Name("Oboe").ProgramChange(0, 2, 68);
    for (uint32_t bar = 0; bar < 12; ++bar) {
        const uint32_t start = bar * 3 * kQuarter;
        const int root = Key(roots[bar]);
        bass.Note(start, kQuarter, 0, root, 90);
        for (uint32_t beat = 1; beat < 3; ++beat)
            for (int step : {12, minor[bar] ? 15 : 16, 19})
                strings.Note(start + beat * kQuarter, kQuarter - 40, 1, root + step, 55);
        for (uint32_t beat = 0; beat < 3; ++beat)
            oboe.Note(start + beat * kQuarter, kQuarter - 10, 2, Key(tune[bar][beat]), 80);
    }
    song.tracks = {conductor, bass, strings, oboe};
    return song;
}

// A marimba round in one track (format 0) that quickens from 110 to 150 beats a minute halfway.
Song Marimba() {
    const char* motif[8] = {"D5", "F#5", "A5", "F#5", "E5", "G5", "B5", "G5"};
    // The transposition per bar in semitones repeats every four bars and moves both the motif and
    // the bass.
    const int shift[4] = {0, -2, -4, -2};
    Song song;
    song.format = 0;
    Track track;
    // 545454 µs per quarter is about 110 beats a minute.
    track.Name("Marimba round").Tempo(0, 545454).TimeSignature(0, 4, 2).ProgramChange(0, 0, 12);
    for (uint32_t bar = 0; bar < 16; ++bar) {
        const uint32_t start = bar * 4 * kQuarter;
        // At bar 8, tick 15360, the tempo becomes 400000 µs per quarter, 150 beats a minute.
        if (bar == 8) track.Tempo(start, 400000);
        for (uint32_t i = 0; i < 8; ++i)
            track.Note(start + i * kEighth, kEighth, 0, Key(motif[i]) + shift[bar % 4],
                       i % 2 ? 70 : 95);
        track.Note(start, 2 * kQuarter, 0, Key("D3") + shift[bar % 4], 80);
    }
    // A last D4 at tick 30720, just after the sixteenth bar.
    track.Note(16 * 4 * kQuarter, 2 * kQuarter, 0, Key("D4"), 90);
    song.tracks = {track};
    return song;
}

}  // namespace

int main(int argc, char** argv) {
    // Only --demo and a directory are accepted; anything else prints usage and exits with 2.
    if (argc != 3 || std::strcmp(argv[1], "--demo") != 0) {
        std::fprintf(stderr,
                     "usage: orvane-mkmidi --demo DIR   (writes the demo MIDI files into DIR)\n");
        return 2;
    }
    const std::filesystem::path dir = argv[2];
    std::error_code error;
    // The error_code overload keeps a failure from throwing; a folder that could not be made shows
    // up as a failed write below.
    std::filesystem::create_directories(dir, error);
    const std::pair<const char*, Song> demos[] = {{"demo-arpeggio.mid", Arpeggio()},
                                                  {"demo-waltz.mid", Waltz()},
                                                  {"デモ・マリンバ.mid", Marimba()}};
    for (const auto& [name, song] : demos) {
        const auto path = dir / name;
        // The first file that fails to write stops the run with exit code 1; files already written
        // stay.
        if (!song.Write(path)) {
            std::fprintf(stderr, "orvane-mkmidi: cannot write %s\n", path.c_str());
            return 1;
        }
        // Each written path goes to standard output, one per line.
        std::printf("%s\n", path.c_str());
    }
    return 0;
}
