/*
 * Tests the CUE sheet reader and the disc layout built from it. ParseCueSheet turns sheet text
 * into a CueSheet of files and tracks, or fails with a reason that names the faulty line. The
 * sheet may be UTF-8, with or without a byte-order mark, or CP932, and texts and names come out in
 * UTF-8. LayOutDisc then takes the parsed sheet and the byte size of each file, and places every
 * track on a scale of logical sector numbers (LSN), with silence for PREGAP and POSTGAP. Worked
 * layouts check the result, and IsValidUtf8 is tested on its own.
 */
#include "platform/cdaudio/cue_sheet.h"

#include <gtest/gtest.h>

#include <array>

using namespace orvane::cdaudio;

namespace {

// Track 2's INDEX 00 at 00:01:00 is sector 75 and its INDEX 01 at 00:03:00 is sector 225, so its
// pregap is held inside the file.
const char kPlain[] =
    "FILE \"a.bin\" BINARY\n  TRACK 01 AUDIO\n    INDEX 01 00:00:00\n"
    "  TRACK 02 AUDIO\n    INDEX 00 00:01:00\n    INDEX 01 00:03:00\n";

TEST(CueSheetTest, ReadsEveryLineKind) {
    // Mixes CRLF, lone CR and LF line ends with a UTF-8 byte-order mark, keywords in any case, a
    // quoted name holding a space and a backslash, and a last line with no line end.
    const std::string text =
        "\xEF\xBB\xBFREM GENRE \"Test\"\r\nCATALOG 4006381333931\r\nPERFORMER \"Die Band\"\r"
        "TITLE \"盤 Title\"\rfile \"sub dir\\a b.bin\" motorola\n"
        "  TRACK 05 MODE1/2048\n    FLAGS DCP\n    INDEX 01 00:00:00\n"
        "  Track 06 Audio\n    TITLE \"Song\"\n    PERFORMER Solo\n    PREGAP 00:02:00\n"
        "    INDEX 00 01:00:00\n    INDEX 01 01:02:10\n    INDEX 02 01:30:00\n    POSTGAP "
        "00:00:30\n"
        "FILE two.bin BINARY\n    INDEX 03 00:00:00\n  TRACK 07 CDG\n    INDEX 01 00:10:00";
    CueSheet sheet;
    std::string error;
    ASSERT_TRUE(ParseCueSheet(text, sheet, error)) << error;
    EXPECT_EQ(sheet.catalog, "4006381333931");
    EXPECT_EQ(sheet.performer, "Die Band");
    EXPECT_EQ(sheet.title, "盤 Title");
    ASSERT_EQ(sheet.files.size(), 2u);
    EXPECT_EQ(sheet.files[0].name, "sub dir\\a b.bin");
    // MOTOROLA marks the file as big-endian; BINARY does not.
    EXPECT_TRUE(sheet.files[0].bigEndian);
    EXPECT_EQ(sheet.files[1].name, "two.bin");
    EXPECT_FALSE(sheet.files[1].bigEndian);
    ASSERT_EQ(sheet.tracks.size(), 3u);
    const CueTrack& data = sheet.tracks[0];
    EXPECT_EQ(data.number, 5);
    EXPECT_FALSE(data.audio);
    // MODE1/2048 makes a data track of 2048-byte sectors; the CDG track below gets 2448.
    EXPECT_EQ(data.sectorBytes, 2048);
    const CueTrack& song = sheet.tracks[1];
    EXPECT_TRUE(song.audio);
    EXPECT_EQ(song.title, "Song");
    EXPECT_EQ(song.performer, "Solo");
    // Times are mm:ss:ff at 75 frames a second, so PREGAP 00:02:00 is 150 sectors and POSTGAP
    // 00:00:30 is 30.
    EXPECT_EQ(song.pregap, 150);
    EXPECT_EQ(song.postgap, 30);
    EXPECT_EQ(song.index0File, 0);
    EXPECT_EQ(song.index0, 60 * 75);
    EXPECT_EQ(song.index1File, 0);
    // 01:02:10 is 62 seconds and 10 frames: 62 * 75 + 10 = 4660. INDEX 02, and the INDEX 03 that
    // follows the second FILE line, are accepted without changing index0 or index1.
    EXPECT_EQ(song.index1, 62 * 75 + 10);
    const CueTrack& cdg = sheet.tracks[2];
    EXPECT_EQ(cdg.sectorBytes, 2448);
    // index1File is the place of the FILE entry in files, counted from 0, so track 7 reads from
    // two.bin.
    EXPECT_EQ(cdg.index1File, 1);
    EXPECT_EQ(cdg.index1, 750);
}

TEST(CueSheetTest, RefusesWhatCannotDescribeADisc) {
    const std::string oneTrack = "FILE a.bin BINARY\nTRACK 01 AUDIO\nINDEX 01 00:00:00\n";
    // A single REM line pushes an otherwise valid sheet over kMaxCueSheetBytes.
    std::string huge = oneTrack + "REM " + std::string(kMaxCueSheetBytes, 'x') + "\n";
    std::string hundred = "FILE a.bin BINARY\n";
    // Builds 100 tracks in sequence, each valid alone, so the refusal can only come from the
    // count.
    for (int t = 1; t <= 100; ++t) {
        hundred += "TRACK " + std::to_string(t) + " AUDIO\nINDEX 01 00:00:00\n";
    }
    const struct {
        const char* what;
        std::string text;
    } cases[] = {
        {"empty", ""},
        {"only blanks and line ends", "\r\n\n\r  \t\n"},
        {"prose", "this is not a cue sheet\nat all"},
        {"binary", std::string("\0\x01\xff\xfe TRACK\0", 10)},
        {"TRACK before FILE", "TRACK 01 AUDIO\nINDEX 01 00:00:00\n"},
        {"no INDEX 01", "FILE a.bin BINARY\nTRACK 01 AUDIO\nINDEX 00 00:00:00\n"},
        {"INDEX 01 missing in an earlier track",
         "FILE a.bin BINARY\nTRACK 01 AUDIO\nTRACK 02 AUDIO\nINDEX 01 00:00:00\n"},
        {"track 0", "FILE a.bin BINARY\nTRACK 00 AUDIO\nINDEX 01 00:00:00\n"},
        {"track 100", "FILE a.bin BINARY\nTRACK 100 AUDIO\nINDEX 01 00:00:00\n"},
        {"100 tracks", hundred},
        {"numbers not in sequence", oneTrack + "TRACK 03 AUDIO\nINDEX 01 00:01:00\n"},
        {"unknown mode", "FILE a.bin BINARY\nTRACK 01 MODE3/2352\nINDEX 01 00:00:00\n"},
        {"unknown file type", "FILE a.ogg OGG\nTRACK 01 AUDIO\nINDEX 01 00:00:00\n"},
        {"data track in a WAVE file", "FILE a.wav WAVE\nTRACK 01 MODE1/2352\nINDEX 01 00:00:00\n"},
        {"CDG track in an MP3 file", "FILE a.mp3 MP3\nTRACK 01 CDG\nINDEX 01 00:00:00\n"},
        {"FILE without type", "FILE a.bin\nTRACK 01 AUDIO\nINDEX 01 00:00:00\n"},
        {"unclosed quote", "FILE \"a.bin BINARY\nTRACK 01 AUDIO\nINDEX 01 00:00:00\n"},
        {"seconds 60", "FILE a.bin BINARY\nTRACK 01 AUDIO\nINDEX 01 00:60:00\n"},
        {"frames 75", "FILE a.bin BINARY\nTRACK 01 AUDIO\nINDEX 01 00:00:75\n"},
        {"negative time", "FILE a.bin BINARY\nTRACK 01 AUDIO\nINDEX 01 -1:00:00\n"},
        {"huge minutes", "FILE a.bin BINARY\nTRACK 01 AUDIO\nINDEX 01 99999999999:00:00\n"},
        {"INDEX 02 first", "FILE a.bin BINARY\nTRACK 01 AUDIO\nINDEX 02 00:00:00\n"},
        {"INDEX going back", oneTrack + "TRACK 02 AUDIO\nINDEX 01 00:00:00\nINDEX 00 00:00:00\n"},
        {"time going back",
         "FILE a.bin BINARY\nTRACK 01 AUDIO\nINDEX 01 00:05:00\n"
         "TRACK 02 AUDIO\nINDEX 01 00:04:00\n"},
        {"FILE never used", oneTrack + "FILE b.bin BINARY\n"},
        {"bad PREGAP", "FILE a.bin BINARY\nTRACK 01 AUDIO\nPREGAP 2s\nINDEX 01 00:00:00\n"},
        {"over 1 MB", huge},
    };
    // Every case must fail and give a non-empty reason; the exact wording is checked in
    // ReasonsNameTheLine.
    for (const auto& c : cases) {
        CueSheet sheet;
        std::string error;
        EXPECT_FALSE(ParseCueSheet(c.text, sheet, error)) << c.what;
        EXPECT_FALSE(error.empty()) << c.what;
    }
}

// The reason names the line at fault and what is wrong with it, word for word.
TEST(CueSheetTest, ReasonsNameTheLine) {
    const std::string oneTrack = "FILE a.bin BINARY\nTRACK 01 AUDIO\nINDEX 01 00:00:00\n";
    const struct {
        std::string text;
        const char* error;
    } cases[] = {
        {"FILE a.bin BINARY\nTRACK 01 AUDIO\nINDEX 01 00:60:00\n",
         "line 3: INDEX needs a number and mm:ss:ff"},
        {oneTrack + "\n\nFILE b.bin BINARY\n", "line 6: a FILE without an INDEX"},
        {"FILE a.wav WAVE\r\nTRACK 01 MODE1/2352\r\n",
         "line 2: a sound file (WAVE, AIFF, MP3) holds AUDIO tracks only"},
        {"FILE a.ogg VORBIS\n",
         "line 1: unknown FILE type (BINARY, MOTOROLA, WAVE, AIFF, MP3 are read)"},
        {"REM only\n", "no TRACK line: not a CUE sheet"},
        // CP932 lead byte 0x85 with 0x40 after it: a code with no character.
        {"TITLE \"\x93\xfa\"\nPERFORMER \"\x85\x40\"\n" + oneTrack,
         "line 2: bytes that are neither UTF-8 nor a Shift-JIS (CP932) character"},
        {std::string("\xFF\xFE") + "F\0I\0L\0E\0",
         "the sheet is UTF-16 text; only UTF-8 and Shift-JIS (CP932) sheets are read"},
        {std::string("FILE a.bin BINARY\0\n", 19),
         "the sheet holds NUL bytes: not a text in UTF-8 or Shift-JIS (CP932)"},
        {"\xEF\xBB\xBFTITLE \"\x93\xfa\"\n" + oneTrack,
         "the sheet begins with a UTF-8 byte-order mark but is not valid UTF-8"},
    };
    for (const auto& c : cases) {
        CueSheet sheet;
        std::string error;
        EXPECT_FALSE(ParseCueSheet(c.text, sheet, error)) << c.error;
        EXPECT_EQ(error, c.error);
    }
}

// A sheet that is not UTF-8 is CP932: texts and names come out in UTF-8, and each name keeps the
// sheet's bytes (0x5C as the second byte of "ソ" stays part of the character).
TEST(CueSheetTest, ReadsCp932Sheets) {
    // CP932 bytes, where the trail byte 0x5C in the first name must not be read as a backslash.
    const std::string text =
        "PERFORMER \"\x83\x5c\x83\x74\x83\x67\"\r\nTITLE \"\x93\xfa\x96\x7b\"\r\n"
        "FILE \"\x83\x5c\x82\xa0.flac\" WAVE\r\n  TRACK 01 AUDIO\r\n    TITLE \"\x8b\xc8 1\"\r\n"
        "    INDEX 01 00:00:00\r\nFILE \"b.mp3\" MP3\r\n  TRACK 02 AUDIO\r\n    INDEX 01 "
        "00:00:00\r\n";
    CueSheet sheet;
    std::string error;
    ASSERT_TRUE(ParseCueSheet(text, sheet, error)) << error;
    // encoding records which of the two readings the parse used.
    EXPECT_EQ(sheet.encoding, "CP932");
    EXPECT_EQ(sheet.performer, "ソフト");
    EXPECT_EQ(sheet.title, "日本");
    ASSERT_EQ(sheet.files.size(), 2u);
    EXPECT_EQ(sheet.files[0].name, "ソあ.flac");
    // rawName keeps the bytes exactly as they stand in the sheet, while name is their UTF-8 form.
    EXPECT_EQ(sheet.files[0].rawName, "\x83\x5c\x82\xa0.flac");
    // WAVE reads as CueFileType::Audio whatever the name's extension, here .flac; MP3 has a type
    // of its own.
    EXPECT_EQ(sheet.files[0].type, CueFileType::Audio);
    // line is the 1-based sheet line of the FILE entry.
    EXPECT_EQ(sheet.files[0].line, 3);
    EXPECT_EQ(sheet.files[1].type, CueFileType::Mp3);
    EXPECT_EQ(sheet.tracks[0].title, "曲 1");

    // The same sheet in UTF-8, with and without a byte-order mark.
    for (const std::string prefix : {"", "\xEF\xBB\xBF"}) {
        const std::string utf8 = prefix +
                                 "TITLE \"日本\"\nFILE \"ソあ.wav\" wave\nTRACK 01 AUDIO\n"
                                 "INDEX 01 00:00:00\n";
        // The same sheet and error are reused, so each parse must replace what the CP932 parse
        // left in them; lowercase "wave" is also accepted.
        ASSERT_TRUE(ParseCueSheet(utf8, sheet, error)) << error;
        EXPECT_EQ(sheet.encoding, "UTF-8");
        EXPECT_EQ(sheet.title, "日本");
        EXPECT_EQ(sheet.files[0].name, "ソあ.wav");
        EXPECT_EQ(sheet.files[0].rawName, "ソあ.wav");
    }
}

TEST(CueSheetTest, ChecksUtf8Strictly) {
    const struct {
        std::string text;
        bool valid;
    } cases[] = {
        {"", true},
        {"plain", true},
        {"日本語", true},
        {"\xF0\x9F\x8E\xB5", true},
        {"\xC0\xAF", false},
        {"\xE0\x80\xAF", false},
        {"\xED\xA0\x80", false},
        {"\xF4\x90\x80\x80", false},
        {"\xE6\x97", false},
        {"\x80", false},
        {"\x93\xfa", false},
    };
    // Overlong forms, a UTF-16 surrogate, a code point above U+10FFFF, a cut-off sequence, a lone
    // continuation byte and CP932 bytes are all refused; the empty string is valid.
    for (const auto& c : cases) EXPECT_EQ(IsValidUtf8(c.text), c.valid) << c.text;
}

// A sheet, its file sizes in sectors, and the disc it lays out.
struct LayoutCase {
    const char* what;
    std::string text;
    // Sizes in raw sectors; the test multiplies them by kRawSectorBytes because LayOutDisc takes
    // bytes.
    std::vector<uint64_t> fileSectors;
    std::vector<std::array<int32_t, 3>> tracks;  // {startLsn, extentLsn, audio}
    // LSN of the first sector any file holds; it is below 0 when the first track's pregap lies
    // before LSN 0.
    int32_t firstLsn;
    // One past the last sector: a file of 300 sectors starting at LSN 0 ends at 300.
    int32_t endLsn;
    std::vector<int32_t> playEnds;  // PlayEndLsn per track
};

TEST(CueSheetTest, LaysOutTheDisc) {
    // startLsn is where INDEX 01 falls and extentLsn where the track's pregap begins. With INDEX
    // 00 at file sector 0 and INDEX 01 at 150, track 1 starts at LSN 0 and the file's first sector
    // lies at -150, so 400 sectors end at 250. In the silence case, track 1 plays file sectors 0
    // to 150 and its 10-sector POSTGAP reaches 160. The 75-sector PREGAP then puts track 2 at 235,
    // and the file's last 50 sectors end the disc at 285.
    const LayoutCase cases[] = {
        {"pregap inside the file", kPlain, {300}, {{{0, 0, 1}, {225, 75, 1}}}, 0, 300, {300, 300}},
        {"track 1 with the usual pregap in the file",
         "FILE a.bin BINARY\nTRACK 01 AUDIO\nINDEX 00 00:00:00\nINDEX 01 00:02:00\n",
         {400},
         {{{0, -150, 1}}},
         -150,
         250,
         {250}},
        {"silence from PREGAP and POSTGAP",
         "FILE a.bin BINARY\nTRACK 01 AUDIO\nINDEX 01 00:00:00\nPOSTGAP 00:00:10\n"
         "TRACK 02 AUDIO\nPREGAP 00:01:00\nINDEX 01 00:02:00\n",
         {200},
         {{{0, 0, 1}, {235, 160, 1}}},
         0,
         285,
         {285, 285}},
        {"two files, pregap at the end of the first",
         "FILE a.bin BINARY\nTRACK 01 AUDIO\nINDEX 01 00:00:00\nTRACK 02 AUDIO\n"
         "INDEX 00 00:01:00\nFILE b.bin BINARY\nINDEX 01 00:00:00\nTRACK 03 AUDIO\n"
         "INDEX 01 00:01:00\n",
         {100, 200},
         {{{0, 0, 1}, {100, 75, 1}, {175, 175, 1}}},
         0,
         300,
         {300, 300, 300}},
        {"a data track ends the play of the tracks before it",
         "FILE a.bin BINARY\nTRACK 01 AUDIO\nINDEX 01 00:00:00\nTRACK 02 AUDIO\n"
         "INDEX 01 00:01:00\nTRACK 03 MODE1/2048\nINDEX 00 00:02:00\nINDEX 01 00:03:00\n",
         {0},  // sized below: the data track has 2048-byte sectors
         {{{0, 0, 1}, {75, 75, 1}, {225, 150, 0}}},
         0,
         225,
         {150, 150, 225}},
        {"tracks past the end of a short file",
         "FILE a.bin BINARY\nTRACK 01 AUDIO\nINDEX 01 00:00:00\nTRACK 02 AUDIO\n"
         "INDEX 01 00:01:00\nTRACK 03 AUDIO\nINDEX 01 00:02:00\n",
         {100},
         {{{0, 0, 1}, {75, 75, 1}, {100, 100, 1}}},
         0,
         100,
         {100, 100, 100}},
    };
    // A second file begins where the first ends: b.bin's sector 0 is LSN 100, so track 3 at
    // 00:01:00 in it is LSN 175. A track placed past the end of a short file is moved to the
    // file's end, 100, with no sectors.
    for (const auto& c : cases) {
        CueSheet sheet;
        std::string error;
        ASSERT_TRUE(ParseCueSheet(c.text, sheet, error)) << c.what << ": " << error;
        std::vector<uint64_t> bytes;
        for (uint64_t s : c.fileSectors) bytes.push_back(s * kRawSectorBytes);
        // For the data case, 150 sectors of 2352 bytes and 75 of 2048 make the 225 sectors that
        // the case expects as endLsn.
        if (!sheet.tracks.back().audio) bytes[0] = 150 * 2352ull + 75 * 2048ull;
        DiscLayout disc;
        ASSERT_TRUE(LayOutDisc(sheet, bytes, disc, error)) << c.what;
        ASSERT_EQ(disc.tracks.size(), c.tracks.size()) << c.what;
        for (size_t t = 0; t < c.tracks.size(); ++t) {
            EXPECT_EQ(disc.tracks[t].startLsn, c.tracks[t][0]) << c.what << " track " << t + 1;
            EXPECT_EQ(disc.tracks[t].extentLsn, c.tracks[t][1]) << c.what << " track " << t + 1;
            EXPECT_EQ(disc.tracks[t].audio, c.tracks[t][2] != 0) << c.what << " track " << t + 1;
            // An audio track's play stops at the next data track's extentLsn: tracks 1 and 2 of
            // the data case end at 150, not at the disc's end of 225.
            EXPECT_EQ(disc.PlayEndLsn(t), c.playEnds[t]) << c.what << " track " << t + 1;
        }
        EXPECT_EQ(disc.firstLsn, c.firstLsn) << c.what;
        EXPECT_EQ(disc.endLsn, c.endLsn) << c.what;
        // The spans must cover firstLsn up to endLsn with no gap and no overlap.
        int32_t lsn = disc.firstLsn;
        for (const DiscSpan& span : disc.spans) {
            EXPECT_EQ(span.lsn, lsn) << c.what << ": spans back to back";
            lsn += span.sectors;
        }
        EXPECT_EQ(lsn, disc.endLsn) << c.what;
    }
}

TEST(CueSheetTest, FirstTrackNumberedHighStartsTheDisc) {
    std::string text = "FILE a.bin BINARY\n";
    // Twenty tracks numbered 80 to 99, each INDEX 01 one second after the last, from 10 s on:
    // track 80 at sector 750 and track 99 at 2175.
    for (int t = 80; t <= 99; ++t) {
        text += "TRACK " + std::to_string(t) +
                " AUDIO\nINDEX 01 00:" + std::to_string(10 + t - 80) + ":00\n";
    }
    CueSheet sheet;
    std::string error;
    ASSERT_TRUE(ParseCueSheet(text, sheet, error)) << error;
    ASSERT_EQ(sheet.tracks.size(), 20u);
    DiscLayout disc;
    // One file of 40 s, which is 3000 sectors.
    ASSERT_TRUE(LayOutDisc(sheet, {75 * 40 * 2352ull}, disc, error));
    // Track 80 is treated as the disc's first track: file sector 750 maps to LSN 600, which places
    // the file's sector 0 at -150.
    EXPECT_EQ(disc.tracks[0].startLsn, 750 - 150) << "10 s of pregap, of which 2 s before 0";
    EXPECT_EQ(disc.TrackSectors(0), 75);
    // The last track runs to the file's end: 3000 - 2175 = 825 sectors.
    EXPECT_EQ(disc.TrackSectors(19), 75 * 40 - 29 * 75);
}

}  // namespace
