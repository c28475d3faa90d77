/*
 * Checks the Standard MIDI File writer byte for byte: variable-length quantities, note names
 * turned into key numbers, and the encoding of a whole Song and of a single Track, including the
 * order of events that share a tick.
 */
#include "tools/smf/smf_writer.h"

#include <gtest/gtest.h>

using namespace orvane::smf;
using Bytes = std::vector<uint8_t>;

namespace {

// Each pair sits where the encoding gains a byte. There are seven bits per byte, with the high bit
// set on all but the last, so 0x80 becomes 0x81 0x00 and 0x4000 needs three bytes.
TEST(SmfWriterTest, VariableLengthQuantities) {
    const struct {
        uint32_t value;
        Bytes bytes;
    } cases[] = {
        {0, {0x00}},
        {0x40, {0x40}},
        {0x7F, {0x7F}},
        {0x80, {0x81, 0x00}},
        {0x2000, {0xC0, 0x00}},
        {0x3FFF, {0xFF, 0x7F}},
        {0x4000, {0x81, 0x80, 0x00}},
        {0x1FFFFF, {0xFF, 0xFF, 0x7F}},
        {0x200000, {0x81, 0x80, 0x80, 0x00}},
        {0x0FFFFFFF, {0xFF, 0xFF, 0xFF, 0x7F}},
    };
    for (const auto& c : cases) EXPECT_EQ(EncodeVarLen(c.value), c.bytes) << std::hex << c.value;
}

TEST(SmfWriterTest, NoteNames) {
    // C4 is 60 and each octave adds 12, so C-1 is 0; a flat takes one away, so Bb5 is 83 - 1 = 82.
    const std::pair<const char*, int> cases[] = {{"C4", 60},  {"A4", 69},  {"C-1", 0},
                                                 {"F#3", 54}, {"Bb5", 82}, {"G9", 127}};
    for (const auto& [name, key] : cases) EXPECT_EQ(Key(name), key) << name;
    EXPECT_THROW(Key("H2"), std::invalid_argument);
}

TEST(SmfWriterTest, SongEncodesHeaderTracksAndOrderWithinATick) {
    Song song;
    song.format = 0;
    song.division = 96;
    Track track;
    track.Note(0, 200, 0, 60, 100)
        .Note(200, 100, 0, 60, 90);  // the same key again where the first ends
    // The tempo is added after the notes yet comes out first at tick 200, before the note-off and
    // then the next note-on. Delta 200 is 0x81 0x48 (128 + 72).
    track.Tempo(200, 500000).ProgramChange(0, 3, 12);
    song.tracks = {track};
    // clang-format off
    const Bytes expected = {
        'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 0, 0, 1, 0, 96,
        'M', 'T', 'r', 'k', 0, 0, 0, 31,
        0x00, 0x90, 60, 100,                             // note on at 0
        0x00, 0xC3, 12,                                  // program change at 0, in the order added
        0x81, 0x48, 0xFF, 0x51, 0x03, 0x07, 0xA1, 0x20,  // at 200: tempo first,
        0x00, 0x80, 60, 64,                              // then the note-off,
        0x00, 0x90, 60, 90,                              // then the next note-on
        0x64, 0x80, 60, 64,                              // note off at 300
        0x00, 0xFF, 0x2F, 0x00,                          // end of track
    };
    // clang-format on
    EXPECT_EQ(song.Encode(), expected);
}

TEST(SmfWriterTest, EndOfTrackMayComeAfterTheLastEvent) {
    Track track;
    // End(1000) puts the end of track at tick 1000, a delta of 0x87 0x68 (7 × 128 + 104) after the
    // name.
    track.Name("ab").End(1000);
    const Bytes expected = {'M',  'T', 'r', 'k', 0,    0,    0,    11,   0x00, 0xFF,
                            0x03, 2,   'a', 'b', 0x87, 0x68, 0xFF, 0x2F, 0x00};
    EXPECT_EQ(track.Encode(), expected);
}

}  // namespace
