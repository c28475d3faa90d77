// The MIDI-file reader: lengths by the tempo map against an independent reader, and files that
// must be refused or must play.
#include "platform/midi/smf_reader.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <functional>
#include <map>
#include <sstream>
#include <thread>
#include <tuple>

#include "midi_fixtures.h"
#include "platform/midi/midi.h"

using orvane::midi::ReadSmf;
using orvane::midi::SmfSequence;
using orvane::smf::Song;
using orvane::smf::Track;
using Bytes = std::vector<uint8_t>;

namespace {

// Scratch directory shared by every test here; each case writes its own file name into it, so
// tests that write files do not overwrite one another's.
midi_test::ScratchDir scratch;

struct LengthCase {
    const char* name;
    // Builds the song afresh for each call; the length test encodes it to a file named after the
    // case and reads that file back both through ReadSmf and through the device.
    std::function<Song()> make;
    double expectedMs;  // the tempo-map sum, worked out by hand
    bool checkMido;     // the independent reader knows no SMPTE division
};

// Tempo 600000 µs a quarter at tick 0, then 300000 from tick 960. The last note ends at 2400 + 480
// = 2880 ticks. With the expected sum's 480 ticks a quarter, 960 ticks give 1200 ms and the 1920
// after them give 1200 ms, so 2400 ms in all.
Song TempoChangesFormat0() {
    Song s;
    s.format = 0;
    Track t;
    t.Tempo(0, 600000).Tempo(960, 300000).Note(0, 480, 0, 60).Note(2400, 480, 0, 64);
    s.tracks = {t};
    return s;
}

// Tempo changes in their own track govern the notes track. At 500 ticks a quarter, ticks 0 to 1000
// take 1 ms each (1000 ms), 1000 to 3000 take 0.5 ms (1000 ms), and 3000 to 4000 take 2 ms (2000
// ms): 4000 ms. The same song serves the event-order, name and cancel tests.
Song SeparateTempoTrack(bool running) {
    Song s;
    s.division = 500;
    s.runningStatus = running;
    Track tempo, notes;
    tempo.Tempo(0, 500000).Tempo(1000, 250000).Tempo(3000, 1000000);
    // Sixteen notes of 250 ticks on channel 1, back to back, the last ending at tick 4000; (tick /
    // 250) % 12 cycles the key through twelve pitches.
    for (uint32_t tick = 0; tick < 4000; tick += 250)
        notes.Note(tick, 250, 1, 60 + tick / 250 % 12);
    // One control change and one pitch bend. They bring the event count to 16 * 2 + 2 in the
    // event-order test, and the bend value 9000 is checked there.
    notes.ControlChange(100, 1, 7, 100).PitchBend(200, 1, 9000);
    s.tracks = {tempo, notes};
    return s;
}

// For an SMPTE division, the expected length ignores the 250000 tempo and counts real time per
// tick only. The last note ends exactly at lastTick.
Song Smpte(uint16_t division, uint32_t lastTick) {
    Song s;
    s.format = 0;
    s.division = division;
    Track t;
    // A short note at tick 0 and a 200-tick note ending at lastTick, so the song's length is
    // lastTick ticks.
    t.Tempo(0, 250000).Note(0, 100, 0, 60).Note(lastTick - 200, 200, 0, 62);
    s.tracks = {t};
    return s;
}

// The end-of-track at tick 48000, long after the only note, sets the length: 48000 ticks at 500000
// µs a quarter and 480 a quarter give 50000 ms. The Japanese-path test expects the same 50000.
Song LongAfterLastNote() {
    Song s;
    Track tempo, notes;
    tempo.Tempo(0, 500000);
    notes.Note(0, 480, 0, 60).End(48000);
    s.tracks = {tempo, notes};
    return s;
}

// A track with no events sits between the tempo and notes tracks and must add nothing. The note
// ends at 100 + 900 = 1000 ticks, and 1000 * 333.333 / 96 is about 3472 ms.
Song EmptyTrack() {
    Song s;
    s.division = 96;
    Track tempo, empty, notes;
    tempo.Tempo(0, 333333);
    notes.Note(100, 900, 2, 67);
    s.tracks = {tempo, empty, notes};
    return s;
}

// The only tempo event lies in a note track at tick 480, yet it must govern both tracks. Before
// it, the expected sum uses 500000 µs: 480 ticks at 240 a quarter take 1000 ms. The remaining 1440
// ticks, up to track a's end at 1920, take 9000 ms, for 10000 ms in all.
Song TempoInANoteTrack() {
    Song s;
    s.division = 240;
    Track a, b;
    a.Note(0, 960, 0, 60).Note(960, 960, 0, 62);
    b.Tempo(480, 1500000).Note(0, 240, 1, 48).Note(1440, 240, 1, 50);
    s.tracks = {a, b};
    return s;
}

// Each expected value repeats the tempo-map sum of its builder. For 29.97 fps, 0xE350 has 80 ticks
// a frame, so 4796 ticks give 4796 / (29.97 * 80) s, about 2000 ms.
const LengthCase kLengthCases[] = {
    {"tempo_changes_format0", TempoChangesFormat0, 960 * 600.0 / 480 + 1920 * 300.0 / 480, true},
    {"tempo_track_format1", [] { return SeparateTempoTrack(false); },
     1000 * 500.0 / 500 + 2000 * 250.0 / 500 + 1000 * 1000.0 / 500, true},
    {"running_status", [] { return SeparateTempoTrack(true); },
     1000 * 500.0 / 500 + 2000 * 250.0 / 500 + 1000 * 1000.0 / 500, true},
    {"smpte_25fps", [] { return Smpte(0xE728, 3500); }, 3500 * 1000.0 / (25 * 40), false},
    {"smpte_2997fps", [] { return Smpte(0xE350, 4796); }, 4796 * 1000.0 / (30000.0 / 1001 * 80),
     false},
    {"last_event_long_after_last_note", LongAfterLastNote, 48000 * 500.0 / 480, true},
    {"empty_track", EmptyTrack, 1000 * 333.333 / 96, true},
    {"tempo_in_a_note_track", TempoInANoteTrack, 480 * 500.0 / 240 + 1440 * 1500.0 / 240, true},
};

// Lengths in ms by python3-mido, one per file; empty when it is not installed.
std::map<std::string, double> MidoLengths(const std::vector<std::string>& files) {
    // One python run for all the files. Each output line is a path and its length in ms; python's
    // errors go to /dev/null, so a missing mido yields no lines and an empty map.
    std::string command =
        "/usr/bin/python3 -c 'import sys, mido\nfor f in sys.argv[1:]: "
        "print(f, mido.MidiFile(f).length * 1000)' 2>/dev/null";
    // Each path is wrapped in single quotes before it is added to the shell command line.
    for (const auto& f : files) command += " '" + f + "'";
    std::map<std::string, double> lengths;
    // If popen fails, the empty map makes the caller skip the mido comparison rather than fail.
    FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe) return lengths;
    char line[4096];
    while (std::fgets(line, sizeof line, pipe)) {
        std::istringstream in(line);
        std::string file;
        double ms;
        // A line that does not parse as a name followed by a number is dropped.
        if (in >> file >> ms) lengths[file] = ms;
    }
    ::pclose(pipe);
    return lengths;
}

// Three lengths must agree within 1 ms: the reader's lengthUs, the device's LengthMs and the
// hand-worked sum. Mido is checked as well where it is installed and the case has no SMPTE
// division.
TEST(SmfLength, TempoMapSumAndIndependentReader) {
    std::vector<std::string> files;
    for (const auto& c : kLengthCases) {
        const auto path = scratch / (std::string(c.name) + ".mid");
        ASSERT_TRUE(c.make().Write(path));
        files.push_back(path.string());
    }
    // Run once before the loop, so python starts only once for all the cases.
    const auto mido = MidoLengths(files);
    if (mido.empty()) std::fprintf(stderr, "python3-mido not found: comparison skipped\n");
    const auto output = orvane::audio::MakeNullOutput();
    auto device = orvane::midi::MakeMidiSequencer(*output);
    for (size_t i = 0; i < std::size(kLengthCases); ++i) {
        const LengthCase& c = kLengthCases[i];
        SCOPED_TRACE(c.name);
        const Bytes bytes = orvane_test::read_file(files[i]);
        SmfSequence seq;
        ASSERT_EQ(ReadSmf(bytes.data(), bytes.size(), seq), orvane::midi::kSmfOk);
        // lengthUs / 1000 converts µs to ms for comparison with the hand-worked sum.
        EXPECT_NEAR(seq.lengthUs / 1000, c.expectedMs, 1.0);
        uint32_t id = 0, ms = 0;
        ASSERT_EQ(device->Open(files[i], id), orvane::midi::kMidiOk);
        ASSERT_EQ(device->LengthMs(ms), orvane::midi::kMidiOk);
        EXPECT_NEAR(ms, c.expectedMs, 1.0);
        // Once mido has produced any lengths, every file it was given must appear among them.
        if (c.checkMido && !mido.empty()) {
            ASSERT_TRUE(mido.count(files[i]));
            EXPECT_NEAR(ms, mido.at(files[i]), 1.0);
        }
    }
}

// Reads the running-status song from memory and checks the header fields, the tempo map with its
// µs times, the event count, the order of events and a channel message's data.
TEST(SmfReader, EventsInTimeOrderWithRunningStatusAndChannelData) {
    const Bytes bytes = SeparateTempoTrack(true).Encode();
    SmfSequence seq;
    ASSERT_EQ(ReadSmf(bytes.data(), bytes.size(), seq), orvane::midi::kSmfOk);
    EXPECT_EQ(seq.format, 1);
    EXPECT_EQ(seq.tracks, 2);
    EXPECT_EQ(seq.ticksPerQuarter, 500);
    // Three tempos, not four. The tempo at tick 0 takes the default's place instead of being added
    // beside it.
    ASSERT_EQ(seq.tempos.size(), 3u);  // the one at tick 0 replaces the default
    // Tick 1000 at 500000 µs a quarter and 500 a quarter is 2 quarters, so 1e6 µs. Tick 3000 adds
    // 2000 ticks at 500 µs each, giving 2e6.
    EXPECT_DOUBLE_EQ(seq.tempos[1].us, 1e6);
    EXPECT_DOUBLE_EQ(seq.tempos[2].us, 2e6);
    // Events hold the 16 note-ons, the 16 note-offs, the control change and the pitch bend; tempo
    // events are kept in tempos instead.
    ASSERT_EQ(seq.events.size(), 16u * 2 + 2);
    // Running status kept the note-ons' status across the events that left it out.
    int noteOns = 0;
    for (size_t i = 0; i < seq.events.size(); ++i) {
        if (i) {
            EXPECT_GE(seq.events[i].us, seq.events[i - 1].us);
        }
        // Only channel-1 note-ons with a nonzero velocity count. Any 0x91 with velocity 0, a
        // common running-status form of a note-off, is left out.
        if (seq.events[i].status == 0x91 && seq.events[i].data2 > 0) ++noteOns;
    }
    EXPECT_EQ(noteOns, 16);
    const auto bend = std::find_if(seq.events.begin(), seq.events.end(),
                                   [](const auto& e) { return e.status == 0xE1; });
    ASSERT_NE(bend, seq.events.end());
    // Pitch bend data is seven low bits in data1 and seven high bits in data2; 9000 is 70 * 128 +
    // 40.
    EXPECT_EQ(bend->data1 | bend->data2 << 7, 9000);
}

// ---- hostile and unusual files ----

Bytes Be32(uint32_t v) {
    return {uint8_t(v >> 24), uint8_t(v >> 16), uint8_t(v >> 8), uint8_t(v)};
}
// Writes "MThd", the big-endian length, then format, track count and division as big-endian 16-bit
// values. A length other than 6 builds a header that lies about its size.
Bytes Header(uint16_t format, uint16_t tracks, uint16_t division, uint32_t length = 6) {
    Bytes b{'M', 'T', 'h', 'd'};
    for (uint8_t x : Be32(length)) b.push_back(x);
    for (uint16_t v : {format, tracks, division}) {
        b.push_back(uint8_t(v >> 8));
        b.push_back(uint8_t(v));
    }
    return b;
}
// The declared length is written as given, independent of the body's size, so a chunk can claim
// more or less than it holds.
Bytes Chunk(const Bytes& body, uint32_t length) {
    Bytes b{'M', 'T', 'r', 'k'};
    for (uint8_t x : Be32(length)) b.push_back(x);
    b.insert(b.end(), body.begin(), body.end());
    return b;
}
Bytes Chunk(const Bytes& body) {
    return Chunk(body, static_cast<uint32_t>(body.size()));
}
// Concatenation, used to build files from parts.
Bytes operator+(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// Delta 0, note-on of key 60 with velocity 100 on channel 0, then after a delta of 0x60 = 96 ticks
// the note-off. At 96 ticks a quarter and the default tempo that is the 500 ms the cases expect.
const Bytes kNote = {0x00, 0x90, 60, 100, 0x60, 0x80, 60, 0};  // a note of 96 ticks
const Bytes kEnd = {0x00, 0xFF, 0x2F, 0x00};

// 65535 tracks, with the note in the first track and only an end-of-track in the others, so the
// length stays 500 ms.
Bytes ManyTracks(int n) {
    Bytes b = Header(1, static_cast<uint16_t>(n), 96);
    for (int i = 0; i < n; ++i) {
        const Bytes chunk = Chunk(i == 0 ? kNote + kEnd : kEnd);
        b.insert(b.end(), chunk.begin(), chunk.end());
    }
    return b;
}

// The slowest tempo, one tick a quarter note and the longest delta time before each of `n`
// notes: the events lie further apart than a 64-bit count of samples reaches.
Bytes Aeons(int n) {
    // Sets the slowest tempo (0xFFFFFF µs a quarter, about 16.8 s) at one tick a quarter. A
    // velocity-0 note-on starts the running status that the following events reuse.
    Bytes body{0x00, 0xFF, 0x51, 3, 0xFF, 0xFF, 0xFF, 0x00, 0x90, 60, 0};
    // 0xFF 0xFF 0xFF 0x7F is the largest four-byte delta, 0x0FFFFFFF ticks. At 16.8 s a tick, each
    // gap is about 4.5e9 s.
    for (int i = 0; i < n; ++i) body.insert(body.end(), {0xFF, 0xFF, 0xFF, 0x7F, 60, 0});
    return Header(0, 1, 1) + Chunk(body + kEnd);
}

// `n` notes 50 s apart at the slowest tempo (16.8 s a quarter note): a day and an hour for
// 1800.
Bytes LongSilences(int n, uint8_t quarters) {
    // A one-byte delta of `quarters` ticks: with 3, each gap is 3 * 16.78 s, about 50.3 s, and
    // 1800 gaps make about 90600 s. With 4 and n = 2, the gaps are two of about 67 s each.
    Bytes body{0x00, 0xFF, 0x51, 3, 0xFF, 0xFF, 0xFF, 0x00, 0x90, 60, 0};
    for (int i = 0; i < n; ++i) body.insert(body.end(), {quarters, 60, 0});
    return Header(0, 1, 1) + Chunk(body + kEnd);
}

// Wraps an SMF in a RIFF "RMID" file with one "data" chunk. A nonzero dataLength replaces the true
// size, so a chunk can claim to run past the file.
Bytes Rmid(const Bytes& smf, uint32_t dataLength = 0) {
    Bytes b{'R', 'I', 'F', 'F', 0, 0, 0, 0, 'R', 'M', 'I', 'D', 'd', 'a', 't', 'a'};
    // RIFF sizes are little-endian, unlike the SMF's big-endian ones.
    const uint32_t n = dataLength ? dataLength : static_cast<uint32_t>(smf.size());
    b = b + Bytes{uint8_t(n), uint8_t(n >> 8), uint8_t(n >> 16), uint8_t(n >> 24)} + smf;
    const uint32_t riff = static_cast<uint32_t>(b.size() - 8);
    // The RIFF size is patched in only after everything is appended, because it counts every byte
    // after the first 8.
    for (int i = 0; i < 4; ++i) b[4 + i] = uint8_t(riff >> (8 * i));
    return b;
}

// One file that must be refused with a given code, or read and played with a given length.
struct HostileCase {
    const char* name;
    Bytes bytes;
    int32_t result;   // the reader's (and the device's open) result
    double lengthMs;  // when it opens
};

// Built once on first use, because some cases, such as 65535 tracks and 50000 maximal deltas, are
// large. Two cases show how the 500 ms arises. In format_2, the second sequence starts after a
// delta of 0x83 0x00 = 384 ticks, and the expected 500 ms shows it is not counted. In
// rmid_data_length_past_the_end_cut, the data length is held to the file, but the track chunk
// claims 40 bytes while its body has 12.
const std::vector<HostileCase>& HostileCases() {
    static const std::vector<HostileCase> cases = {
        {"empty_file", {}, orvane::midi::kMidiNotMidi, 0},
        {"text_file", Bytes(100, 'x'), orvane::midi::kMidiNotMidi, 0},
        {"header_only_part", Bytes{'M', 'T', 'h', 'd', 0, 0, 0, 6, 0}, orvane::midi::kMidiNotMidi,
         0},
        {"header_length_ffffffff", Header(0, 1, 96, 0xFFFFFFFF) + Chunk(kNote + kEnd),
         orvane::midi::kMidiCorrupt, 0},
        {"truncated_chunk", Header(0, 1, 96) + Chunk(kNote + kEnd, 100), orvane::midi::kMidiCorrupt,
         0},
        {"chunk_length_ffffffff", Header(0, 1, 96) + Chunk(kNote + kEnd, 0xFFFFFFFF),
         orvane::midi::kMidiCorrupt, 0},
        {"event_cut_inside_chunk", Header(0, 1, 96) + Chunk({0x00, 0x90, 60}),
         orvane::midi::kMidiCorrupt, 0},
        {"65535_tracks_declared_one_present", Header(1, 65535, 96) + Chunk(kNote + kEnd),
         orvane::midi::kMidiCorrupt, 0},
        {"65535_tracks_present", ManyTracks(65535), orvane::midi::kMidiOk, 500},
        {"running_status_without_status", Header(0, 1, 96) + Chunk(Bytes{0x00, 60, 100} + kEnd),
         orvane::midi::kMidiCorrupt, 0},
        {"five_byte_delta", Header(0, 1, 96) + Chunk(Bytes{0x81, 0x80, 0x80, 0x80, 0x00} + kEnd),
         orvane::midi::kMidiCorrupt, 0},
        {"five_byte_meta_length",
         Header(0, 1, 96) + Chunk(Bytes{0x00, 0xFF, 0x01, 0x81, 0x80, 0x80, 0x80, 0x00} + kEnd),
         orvane::midi::kMidiCorrupt, 0},
        {"tempo_0_ignored",
         Header(0, 1, 96) + Chunk(Bytes{0x00, 0xFF, 0x51, 3, 0, 0, 0} + kNote + kEnd),
         orvane::midi::kMidiOk, 500},
        {"longer_than_any_sample_count", Aeons(50000), orvane::midi::kMidiCorrupt, 0},
        {"a_day_and_an_hour", LongSilences(1800, 3), orvane::midi::kMidiCorrupt, 0},
        {"a_minute_and_a_bit_of_silence", LongSilences(2, 4), orvane::midi::kMidiCorrupt, 0},
        {"every_event_at_tick_0",
         Header(0, 1, 96) + Chunk(Bytes{0x00, 0x90, 60, 100, 0x00, 0x80, 60, 0} + kEnd),
         orvane::midi::kMidiNothingToPlay, 0},
        {"division_0", Header(0, 1, 0) + Chunk(kNote + kEnd), orvane::midi::kMidiCorrupt, 0},
        {"bad_smpte_rate", Header(0, 1, 0xE528) + Chunk(kNote + kEnd), orvane::midi::kMidiCorrupt,
         0},
        {"unterminated_sysex_plays",
         Header(0, 1, 96) + Chunk(Bytes{0x00, 0xF0, 0x03, 0x7E, 0x7F, 0x09} + kNote + kEnd),
         orvane::midi::kMidiOk, 500},
        {"sysex_longer_than_chunk", Header(0, 1, 96) + Chunk(Bytes{0x00, 0xF0, 0x40, 0x7E, 0xF7}),
         orvane::midi::kMidiCorrupt, 0},
        {"data_byte_with_high_bit", Header(0, 1, 96) + Chunk(Bytes{0x00, 0x90, 60, 0xC0} + kEnd),
         orvane::midi::kMidiCorrupt, 0},
        {"no_tracks", Header(0, 0, 96), orvane::midi::kMidiCorrupt, 0},
        {"format_3", Header(3, 1, 96) + Chunk(kNote + kEnd), orvane::midi::kMidiCorrupt, 0},
        {"no_end_of_track", Header(0, 1, 96) + Chunk(kNote), orvane::midi::kMidiOk, 500},
        {"alien_chunk_skipped",
         Header(0, 1, 96) + Bytes{'X', 'Y', 'Z', 'W', 0, 0, 0, 2, 1, 2} + Chunk(kNote + kEnd),
         orvane::midi::kMidiOk, 500},
        {"format_2_plays_first_sequence",
         Header(2, 2, 96) + Chunk(kNote + kEnd) + Chunk(Bytes{0x83, 0x00} + kNote + kEnd),
         orvane::midi::kMidiOk, 500},
        {"rmid_wrapper", Rmid(Header(0, 1, 96) + Chunk(kNote + kEnd)), orvane::midi::kMidiOk, 500},
        {"rmid_without_data", Rmid({}), orvane::midi::kMidiCorrupt, 0},
        // A data length past the end of the file is held to the file.
        {"rmid_data_length_past_the_end", Rmid(Header(0, 1, 96) + Chunk(kNote + kEnd), 0xFFFFFFF0),
         orvane::midi::kMidiOk, 500},
        {"rmid_data_length_past_the_end_cut",
         Rmid(Header(0, 1, 96) + Chunk(kNote + kEnd, 40), 0xFFFFFFF0), orvane::midi::kMidiCorrupt,
         0},
    };
    return cases;
}

// The sequence's name is the first track's first name event; bytes that are not UTF-8 are read
// as CP932 where they are CP932, else as Latin-1. The device reports the same name.
TEST(SmfReader, SequenceNameInEachEncodingAndFromTheDevice) {
    // An empty firstTrackNames writes no name event at all. The last case checks that a name in
    // the second track is not taken as the sequence's name.
    const struct {
        const char* name;
        std::vector<std::string> firstTrackNames;  // none: no name event
        std::string secondTrackName;
        std::string expected;
    } cases[] = {
        {"utf8", {"夜想曲 No.2"}, "", "夜想曲 No.2"},
        {"cp932", {"\x83\x51\x81\x5B\x83\x80\x8B\xC8"}, "", "ゲーム曲"},
        {"cp932 half-width", {"\xB1\xC6\xD2"}, "", "ｱﾆﾒ"},
        {"latin1", {"na\xEFve \xE0 Z\xFCrich"}, "", "naïve à Zürich"},
        {"latin1 cut lead byte", {"Caf\xE9"}, "", "Café"},
        {"first of two", {"Overture", "Act II"}, "", "Overture"},
        {"second track's is not it", {}, "Piano", ""},
    };
    const auto output = orvane::audio::MakeNullOutput();
    auto device = orvane::midi::MakeMidiSequencer(*output);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh copy of the same two-track song for each case, so names from earlier cases do
        // not pile up.
        Song song = SeparateTempoTrack(true);
        for (const std::string& name : c.firstTrackNames) song.tracks[0].Name(name);
        if (!c.secondTrackName.empty()) song.tracks[1].Name(c.secondTrackName);
        const Bytes bytes = song.Encode();
        SmfSequence seq;
        ASSERT_EQ(ReadSmf(bytes.data(), bytes.size(), seq), orvane::midi::kSmfOk);
        // The CP932 and Latin-1 cases check the decoding to UTF-8, not just that the raw bytes are
        // copied.
        EXPECT_EQ(seq.name, c.expected);

        const auto path = scratch / ("name_" + std::string(c.name) + ".mid");
        midi_test::WriteBytes(path, bytes);
        uint32_t id = 0;
        ASSERT_EQ(device->Open(path.string(), id), orvane::midi::kMidiOk);
        std::string name = "?";
        EXPECT_EQ(device->SequenceName(name), orvane::midi::kMidiOk);
        EXPECT_EQ(name, c.expected);
    }
    // After Close, SequenceName must return kMidiNotOpen and also set its output to empty,
    // replacing the "?" placed there.
    device->Close();
    std::string name = "?";
    EXPECT_EQ(device->SequenceName(name), orvane::midi::kMidiNotOpen);
    EXPECT_EQ(name, "");
}

// Each case must give its expected code. A refusal must come with a reason and leave no events; an
// accepted file must have its expected length.
TEST(SmfReader, HostileFilesFailTheOpenOrRead) {
    for (const HostileCase& c : HostileCases()) {
        SCOPED_TRACE(c.name);
        SmfSequence seq;
        std::string why;
        const int32_t result = ReadSmf(c.bytes.data(), c.bytes.size(), seq, &why);
        EXPECT_EQ(result, c.result) << why;
        if (result == orvane::midi::kSmfOk) {
            EXPECT_NEAR(seq.lengthUs / 1000, c.lengthMs, 1.0);
        } else {
            EXPECT_FALSE(why.empty());
            EXPECT_TRUE(seq.events.empty());
        }
    }
}

// A cancel flag that is not set changes nothing of what is read; one that is set gives the read
// up, in the reader and in the device, with nothing read.
TEST(SmfReader, ACancelFlagGivesTheReadUpOnlyOnceSet) {
    // Compares everything the reader fills in, including sysex bytes and name; for texts, only the
    // count is compared.
    auto same = [](const SmfSequence& a, const SmfSequence& b) {
        auto event = [](const orvane::midi::SmfEvent& e) {
            return std::tuple(e.tick, e.us, e.status, e.data1, e.data2, e.sysexOffset,
                              e.sysexLength);
        };
        auto tempo = [](const orvane::midi::SmfTempo& t) {
            return std::tuple(t.tick, t.us, t.usPerQuarter);
        };
        return std::equal(a.events.begin(), a.events.end(), b.events.begin(), b.events.end(),
                          [&](const auto& x, const auto& y) { return event(x) == event(y); }) &&
               std::equal(a.tempos.begin(), a.tempos.end(), b.tempos.begin(), b.tempos.end(),
                          [&](const auto& x, const auto& y) { return tempo(x) == tempo(y); }) &&
               a.sysex == b.sysex && a.lengthUs == b.lengthUs && a.lastTick == b.lastTick &&
               a.texts.size() == b.texts.size() && a.name == b.name;
    };
    // Three times kSmfCancelEvents notes, 2 ticks apart and 3 long so they overlap. Together with
    // a second track, this makes a song well past that many events.
    Track many;
    for (uint32_t i = 0; i < 3 * orvane::midi::kSmfCancelEvents; ++i)
        many.Note(i * 2, 3, i % 16, 40 + i % 40);
    Song large;
    large.tracks = {many, SeparateTempoTrack(true).tracks[1]};
    const auto output = orvane::audio::MakeNullOutput();
    auto device = orvane::midi::MakeMidiSequencer(*output);
    const std::pair<const char*, Song> songs[] = {
        {"two tracks and tempo changes", SeparateTempoTrack(true)},
        {"format 0", TempoChangesFormat0()},
        {"several thousand events", large},
    };
    for (const auto& [name, song] : songs) {
        SCOPED_TRACE(name);
        const Bytes bytes = song.Encode();
        SmfSequence plain, unset, given;
        // The flags are set before each read starts. A set flag must give the read up, and a clear
        // one must leave the result equal to that of a read with no flag at all.
        const std::atomic<bool> no{false}, yes{true};
        ASSERT_EQ(ReadSmf(bytes.data(), bytes.size(), plain), orvane::midi::kSmfOk);
        ASSERT_EQ(ReadSmf(bytes.data(), bytes.size(), unset, nullptr, &no), orvane::midi::kSmfOk);
        EXPECT_TRUE(same(plain, unset));
        std::string why;
        // The reader must return kSmfCancelled, give this exact reason and fill no events.
        EXPECT_EQ(ReadSmf(bytes.data(), bytes.size(), given, &why, &yes),
                  orvane::midi::kSmfCancelled);
        EXPECT_EQ(why, "the read was given up");
        EXPECT_TRUE(given.events.empty());

        const auto path = scratch / ("cancel_" + std::string(name) + ".mid");
        midi_test::WriteBytes(path, bytes);
        std::shared_ptr<const orvane::midi::MidiFile> file;
        // The device's Read follows the same rule: success with a clear flag, and kMidiCancelled
        // with no file when the flag is set.
        EXPECT_EQ(device->Read(path.string(), file, &no), orvane::midi::kMidiOk);
        file.reset();
        EXPECT_EQ(device->Read(path.string(), file, &yes), orvane::midi::kMidiCancelled);
        EXPECT_FALSE(file);
    }
}

TEST(SmfReader, TruncationAtEveryByteNeverReadsPastTheFile) {
    // A file cut anywhere is refused (or, cut after its last track, still read); the reader
    // gets a buffer of exactly the remaining size so that the sanitizers see any overread.
    const Bytes whole = SeparateTempoTrack(true).Encode();
    // Every prefix from 0 bytes up to one byte short of the whole file must be refused, since the
    // song's last byte belongs to its last track.
    for (size_t n = 0; n < whole.size(); ++n) {
        // A fresh vector of exactly n bytes, so any read past its end lands outside the
        // allocation.
        const Bytes cut(whole.begin(), whole.begin() + static_cast<long>(n));
        SmfSequence seq;
        EXPECT_NE(ReadSmf(cut.data(), cut.size(), seq), orvane::midi::kSmfOk) << n;
    }
}

// Through the device, each hostile file must fail Open with the reader's code. If it opens, it
// must play from 0 to Stop, ending with its position equal to its length.
TEST(SmfDevice, HostileFilesFailTheOpenWithTheirCodeOrPlayToTheEnd) {
    const auto output = orvane::audio::MakeNullOutput();
    auto device = orvane::midi::MakeMidiSequencer(*output);
    for (const HostileCase& c : HostileCases()) {
        SCOPED_TRACE(c.name);
        const auto path = scratch / (std::string("hostile_") + c.name + ".mid");
        midi_test::WriteBytes(path, c.bytes);
        uint32_t id = 0;
        // The device's open codes are compared with the same results as ReadSmf's, so both must
        // use one set of values.
        ASSERT_EQ(device->Open(path.string(), id), c.result);
        if (c.result != orvane::midi::kMidiOk) continue;
        EXPECT_NE(id, 0u);
        ASSERT_EQ(device->PlayFrom(0), orvane::midi::kMidiOk);
        // Waits for the end of the play (a generous guard against a hang, not a measure).
        orvane::midi::MidiMode mode = orvane::midi::MidiMode::Play;
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        // Polls every 5 ms until the mode leaves Play or 60 s pass; a hang ends at the deadline
        // and fails the Stop check.
        while (mode == orvane::midi::MidiMode::Play && std::chrono::steady_clock::now() < until) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
            device->GetMode(mode);
        }
        EXPECT_EQ(mode, orvane::midi::MidiMode::Stop);
        uint32_t position = 0, length = 0;
        device->PositionMs(position);
        device->LengthMs(length);
        // After a full play, the position must equal the length exactly, with no rounding gap.
        EXPECT_EQ(position, length);
        EXPECT_EQ(device->Close(), orvane::midi::kMidiOk);
    }
}

TEST(SmfDevice, MissingFileAndJapanesePath) {
    const auto output = orvane::audio::MakeNullOutput();
    auto device = orvane::midi::MakeMidiSequencer(*output);
    uint32_t id = 0;
    EXPECT_EQ(device->Open((scratch / "none.mid").string(), id), orvane::midi::kMidiFileNotFound);
    // A directory whose name ends in .mid must be reported as not found, the same as a missing
    // file.
    std::filesystem::create_directories(scratch / "フォルダ.mid");
    EXPECT_EQ(device->Open((scratch / "フォルダ.mid").string(), id),
              orvane::midi::kMidiFileNotFound);
    const auto path = scratch / "音楽フォルダ/曲のテスト.mid";
    midi_test::WriteBytes(path, LongAfterLastNote().Encode());
    ASSERT_EQ(device->Open(path.string(), id), orvane::midi::kMidiOk);
    uint32_t ms = 0;
    device->LengthMs(ms);
    // LongAfterLastNote's 48000 ticks at 500000 µs a quarter and 480 a quarter make exactly 50000
    // ms.
    EXPECT_EQ(ms, 50000u);
    EXPECT_EQ(orvane::midi::MidiErrorReason(orvane::midi::kMidiNotMidi),
              "not a Standard MIDI File");
}

}  // namespace
