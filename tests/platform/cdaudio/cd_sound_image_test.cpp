// Disc images whose sheet names sound files, as rips are kept: one FLAC (or WAVE, AIFF) for the
// whole disc, one file per track with pregaps where rippers put them, MP3 tracks; sheets in CP932,
// FILE names that do not match, titles, and files that cannot serve with the reason they give.
//
// Fixtures are made at test time: tones by sox, FLAC by flac, MP3 by lame; mpg123 is the
// reference for the MP3 tracks.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <thread>

#include "common/disc_image.h"
#include "common/pcm_compare.h"
#include "platform/cdaudio/cd_test_util.h"

using namespace orvane::cdaudio;
using namespace cd_test;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

void WriteFile(const fs::path& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}

CdMode Mode(CdAudio& cd) {
    CdMode mode{};
    EXPECT_EQ(cd.GetMode(mode), kCdOk);
    return mode;
}

// Waits until the device stops playing (only a hang waits kHangLimit).
void WaitForStop(CdAudio& cd) {
    const auto until = Clock::now() + kHangLimit;
    while (Mode(cd) == CdMode::Play && Clock::now() < until) {
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    EXPECT_EQ(Mode(cd), CdMode::Stop);
}

// Plays from `track` to the end of the disc and returns what was heard.
std::vector<uint8_t> PlayToEnd(CdAudio& cd, int32_t track, orvane::audio::FakeSoundOutput& out) {
    const size_t before = Heard(out).size();
    EXPECT_EQ(cd.Play(track), kCdOk) << cd.ErrorDetail();
    WaitForStop(cd);
    const std::vector<uint8_t> heard = Heard(out);
    return {heard.begin() + static_cast<long>(before), heard.end()};
}

std::vector<uint8_t> Tail(const std::vector<uint8_t>& pcm, size_t sectors) {
    return {pcm.begin() + static_cast<long>(sectors * kSector), pcm.end()};
}

class CdSoundImageTest : public ::testing::Test {
  protected:
    void SetUp() override { dir = orvane_test::FreshTempDir("cdsound"); }
    void TearDown() override { fs::remove_all(dir); }

    std::unique_ptr<CdAudio> Open(const fs::path& cue) {
        auto cd = MakeImageCdAudio(*out, cue.string());
        uint32_t id = 0;
        EXPECT_EQ(cd->Open(id), kCdOk) << cd->ErrorDetail();
        return cd;
    }

    std::vector<uint8_t> Tones(const std::vector<int>& sectors) {
        std::vector<uint8_t> pcm;
        int seed = 0;
        for (int n : sectors) {
            const std::vector<uint8_t> tone = Tone(dir, n, ++seed);
            pcm.insert(pcm.end(), tone.begin(), tone.end());
        }
        return pcm;
    }

    fs::path dir;
    std::shared_ptr<orvane::audio::FakeSoundOutput> out = Paced(0);
};

// The usual single-file rip: a track's INDEX 00 pregap and INDEX 01 are times into the one file.
// Played from track 2 to the end, the sound is the file's decoded samples from track 2's
// INDEX 01 on, byte for byte.
TEST_F(CdSoundImageTest, SingleFileRipPlaysItsSamplesByteForByte) {
    // Track 1: 75 sectors; track 2: a 30-sector pregap then 60; track 3: 45.
    const std::vector<uint8_t> pcm = Tones({75, 90, 45});
    ASSERT_EQ(pcm.size(), 210u * kSector) << "sox failed";
    const std::string sheet =
        "  TRACK 01 AUDIO\n    INDEX 01 00:00:00\n  TRACK 02 AUDIO\n    INDEX 00 00:01:00\n"
        "    INDEX 01 00:01:30\n  TRACK 03 AUDIO\n    INDEX 01 00:02:15\n";
    for (const char* type : {"flac WAVE", "wav WAVE", "aiff AIFF", "flac FLAC"}) {
        SCOPED_TRACE(type);
        const std::string ext(type, std::strchr(type, ' '));
        const fs::path file = dir / ("rip." + ext);
        ASSERT_TRUE(Encode(pcm, file));
        WriteFile(dir / "rip.cue",
                  "FILE \"rip." + ext + "\" " + (std::strchr(type, ' ') + 1) + "\n" + sheet);
        auto cd = Open(dir / "rip.cue");
        int32_t count = 0;
        ASSERT_EQ(cd->TrackCount(count), kCdOk);
        ASSERT_EQ(count, 3);
        const int sectors[] = {105, 60, 45};  // INDEX 01 to the next INDEX 01
        for (int t = 1; t <= 3; ++t) {
            uint32_t ms = 0;
            EXPECT_EQ(cd->TrackLengthMs(t, ms), kCdOk);
            EXPECT_EQ(ms, SectorsToMs(sectors[t - 1])) << "track " << t;
        }
        const std::vector<uint8_t> heard = PlayToEnd(*cd, 2, *out);
        EXPECT_TRUE(heard == Tail(pcm, 105)) << "heard " << heard.size() << " bytes";
        uint32_t end = 0;
        EXPECT_EQ(cd->PositionMs(end), kCdOk);
        EXPECT_EQ(end, LsnToMs(210));
        fs::remove(file);
    }
}

// Pause and resume in the middle of a FLAC rip lose and repeat nothing.
TEST_F(CdSoundImageTest, PauseAndResumeInASoundFileLoseNothing) {
    const std::vector<uint8_t> pcm = Tones({40, 150});
    ASSERT_TRUE(Encode(pcm, dir / "rip.flac"));
    WriteFile(dir / "rip.cue",
              "FILE \"rip.flac\" WAVE\nTRACK 01 AUDIO\nINDEX 01 00:00:00\n"
              "TRACK 02 AUDIO\nINDEX 01 00:00:40\n");
    out = Manual();
    auto cd = Open(dir / "rip.cue");
    ASSERT_EQ(cd->Play(2), kCdOk);
    // Ten sectors: two and a half of the player's blocks, so that PCM waits in the output.
    ASSERT_TRUE(Take(*out, kSectorFrames * 10));
    ASSERT_EQ(cd->Pause(), kCdOk);
    EXPECT_EQ(Mode(*cd), CdMode::Pause);
    EXPECT_EQ(out->TakeFrames(kSectorFrames), 0u) << "a paused output plays nothing";
    ASSERT_EQ(cd->Resume(), kCdOk);
    ASSERT_TRUE(PlayOut(*cd, *out));
    EXPECT_TRUE(Heard(*out) == Tail(pcm, 40));
    EXPECT_EQ(out->CurrentStats().opens, 1) << "one device for the whole play";
}

// An Ogg Vorbis rip (lossy, so not byte for byte): its tracks sit where the sheet says, and the
// play from track 2 lasts to the file's end, not silent.
TEST_F(CdSoundImageTest, OggVorbisRipPlaysToItsEnd) {
    const std::vector<uint8_t> pcm = Tones({75, 75});
    ASSERT_TRUE(Encode(pcm, dir / "rip.ogg"));
    WriteFile(dir / "ogg.cue",
              "FILE \"rip.ogg\" WAVE\nTRACK 01 AUDIO\nINDEX 01 00:00:00\n"
              "TRACK 02 AUDIO\nINDEX 01 00:01:00\n");
    auto cd = Open(dir / "ogg.cue");
    uint32_t ms = 0;
    ASSERT_EQ(cd->TrackLengthMs(2, ms), kCdOk);
    EXPECT_EQ(ms, SectorsToMs(75));
    const std::vector<uint8_t> heard = PlayToEnd(*cd, 2, *out);
    ASSERT_EQ(heard.size(), 75u * kSector);
    EXPECT_NE(std::count(heard.begin(), heard.end(), 0), static_cast<long>(heard.size()));
}

// One file per track, with the pregap where rippers put it: at the end of the previous track's
// file (INDEX 00 there), at the start of its own, or nowhere. Across the files the play is
// seamless: the heard sound is the files' samples one after the other.
TEST_F(CdSoundImageTest, FilePerTrackPlaysSeamlessly) {
    const std::vector<int> lengths = {75, 40, 60, 50};  // track 1, pregap of 2, track 2, track 3
    const std::vector<uint8_t> pcm = Tones(lengths);
    ASSERT_EQ(pcm.size(), 225u * kSector) << "sox failed";
    auto part = [&](int from, int sectors) {
        return std::vector<uint8_t>(pcm.begin() + from * kSector,
                                    pcm.begin() + (from + sectors) * kSector);
    };
    const struct {
        const char* what;
        std::vector<std::pair<int, int>> files;  // {first sector, sectors} of each file
        std::vector<const char*> exts;
        std::string sheet;  // %N is file N's name
        int track2;         // sector of track 2's INDEX 01
    } cases[] = {
        {"pregap at the end of the previous file",
         {{0, 115}, {115, 60}, {175, 50}},
         {"wav", "wav", "wav"},
         "FILE \"%0\" WAVE\n TRACK 01 AUDIO\n  INDEX 01 00:00:00\n TRACK 02 AUDIO\n"
         "  INDEX 00 00:01:00\nFILE \"%1\" WAVE\n  INDEX 01 00:00:00\n"
         "FILE \"%2\" WAVE\n TRACK 03 AUDIO\n  INDEX 01 00:00:00\n",
         115},
        {"pregap at the start of its own file",
         {{0, 75}, {75, 100}, {175, 50}},
         {"flac", "flac", "flac"},
         "FILE \"%0\" WAVE\n TRACK 01 AUDIO\n  INDEX 01 00:00:00\n"
         "FILE \"%1\" WAVE\n TRACK 02 AUDIO\n  INDEX 00 00:00:00\n  INDEX 01 00:00:40\n"
         "FILE \"%2\" WAVE\n TRACK 03 AUDIO\n  INDEX 01 00:00:00\n",
         115},
        {"no pregaps, mixed formats",
         {{0, 115}, {115, 60}, {175, 50}},
         {"flac", "wav", "aiff"},
         "FILE \"%0\" WAVE\n TRACK 01 AUDIO\n  INDEX 01 00:00:00\n"
         "FILE \"%1\" WAVE\n TRACK 02 AUDIO\n  INDEX 01 00:00:00\n"
         "FILE \"%2\" AIFF\n TRACK 03 AUDIO\n  INDEX 01 00:00:00\n",
         115},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::string sheet = c.sheet;
        for (size_t f = 0; f < c.files.size(); ++f) {
            const std::string name =
                "case" + std::to_string(n) + "-" + std::to_string(f + 1) + "." + c.exts[f];
            ASSERT_TRUE(Encode(part(c.files[f].first, c.files[f].second), dir / name));
            sheet.replace(sheet.find("%" + std::to_string(f)), 2, name);
        }
        const fs::path cue = dir / ("case" + std::to_string(n++) + ".cue");
        WriteFile(cue, sheet);
        auto cd = Open(cue);
        int32_t count = 0;
        ASSERT_EQ(cd->TrackCount(count), kCdOk);
        ASSERT_EQ(count, 3);
        uint32_t ms = 0;
        EXPECT_EQ(cd->TrackLengthMs(2, ms), kCdOk);
        EXPECT_EQ(ms, SectorsToMs(60));
        EXPECT_TRUE(PlayToEnd(*cd, 1, *out) == pcm);
        EXPECT_TRUE(PlayToEnd(*cd, 2, *out) == Tail(pcm, static_cast<size_t>(c.track2)));
    }
}

// MP3 track files play at their decoded length, padded to whole sectors with silence; the sound
// is within the decoder's accuracy of mpg123's (which drops the encoder's Info frame: the two
// are lined up first).
TEST_F(CdSoundImageTest, Mp3TracksPlayWithinTheDecodersAccuracy) {
    const std::vector<int> lengths = {80, 50};
    std::string sheet;
    std::vector<std::vector<int16_t>> refs;
    int seed = 10;
    for (size_t t = 0; t < lengths.size(); ++t) {
        const std::string name = "song" + std::to_string(t + 1) + ".mp3";
        ASSERT_TRUE(Encode(Tone(dir, lengths[t], ++seed), dir / name));
        const fs::path ref = dir / (name + ".ref");
        ASSERT_EQ(std::system(("mpg123 -q --no-gapless -O '" + ref.string() + "' '" +
                               (dir / name).string() + "'")
                                  .c_str()),
                  0);
        refs.push_back(orvane_test::read_pcm16(ref));
        sheet += "FILE \"" + name + "\" MP3\n  TRACK 0" + std::to_string(t + 1) +
                 " AUDIO\n    INDEX 01 00:00:00\n";
    }
    WriteFile(dir / "mp3.cue", sheet);
    auto cd = Open(dir / "mp3.cue");
    std::vector<uint32_t> sectors;
    for (int32_t t = 1; t <= 2; ++t) {
        uint32_t ms = 0;
        ASSERT_EQ(cd->TrackLengthMs(t, ms), kCdOk);
        // Whole 1152-sample frames, padded to a whole sector: at least the tone's length.
        const uint32_t n = static_cast<uint32_t>(std::lround(ms * 75 / 1000.0));
        EXPECT_GE(n, static_cast<uint32_t>(lengths[static_cast<size_t>(t - 1)]));
        EXPECT_LT(n, static_cast<uint32_t>(lengths[static_cast<size_t>(t - 1)]) + 10);
        sectors.push_back(n);
    }
    const std::vector<uint8_t> heard = PlayToEnd(*cd, 1, *out);
    ASSERT_EQ(heard.size(), (sectors[0] + sectors[1]) * static_cast<size_t>(kSector));
    size_t at = 0;
    for (size_t t = 0; t < 2; ++t) {
        std::vector<int16_t> track(sectors[t] * kSector / 2);
        std::memcpy(track.data(), heard.data() + at, track.size() * 2);
        at += sectors[t] * kSector;
        const long shift = orvane_test::best_offset(refs[t], track, 2, 1152 + 576);
        ASSERT_GE(shift, 0) << "track " << t + 1;
        const std::vector<int16_t> aligned(track.begin() + shift * 2, track.end());
        const auto c = orvane_test::compare_pcm(aligned, refs[t], 2);
        std::printf("MP3 track %zu against mpg123 (shift %ld frames): %s\n", t + 1, shift,
                    orvane_test::describe(c).c_str());
        EXPECT_GT(c.frames, static_cast<size_t>(lengths[t]) * 588 * 9 / 10);
        EXPECT_LT(c.band.rms, 1.0) << "track " << t + 1 << ": " << orvane_test::describe(c);
        EXPECT_LE(c.raw.max, 4.0) << "track " << t + 1 << ": " << orvane_test::describe(c);
    }
    // A play from track 2 starts its file afresh.
    EXPECT_TRUE(PlayToEnd(*cd, 2, *out) ==
                std::vector<uint8_t>(heard.begin() + sectors[0] * kSector, heard.end()));
}

// Names as sheets give them: a CP932 sheet naming a file whose name on disk is UTF-8, or whose
// name on disk is the sheet's own bytes; a sheet naming a ".wav" beside which only the ".flac"
// is; a name that matches nothing, with the sheet's own name or the folder's one sound file
// beside it. Titles come out in UTF-8, per track.
TEST_F(CdSoundImageTest, FindsFilesAsSheetsNameThem) {
    const std::vector<uint8_t> pcm = Tones({75, 75});
    ASSERT_EQ(pcm.size(), 150u * kSector);
    const std::string tracks =
        "  TRACK 01 AUDIO\n    TITLE \"\x8b\xc8\x82\xcc\x88\xea\"\n    INDEX 01 00:00:00\n"
        "  TRACK 02 AUDIO\n    TITLE \"Two\"\n    PERFORMER \"\x83\x5c\x83\x8d\"\n"
        "    INDEX 01 00:01:00\n";
    const std::string head = "TITLE \"\x93\xfa\x96\x7b\"\nPERFORMER \"Band\"\n";
    const struct {
        const char* what;
        std::string onDisk;  // the sound file's name in the folder
        std::string named;   // the FILE line's name, as the sheet's bytes
        std::string cueName;
    } cases[] = {
        {"CP932 sheet, UTF-8 name on disk", "曲の一.flac", "\x8b\xc8\x82\xcc\x88\xea.flac",
         "cp932.cue"},
        {"CP932 sheet, CP932 name on disk", "\x83\x5c\x83\x8d.flac", "\x83\x5c\x83\x8d.flac",
         "raw.cue"},
        {"backslash folder", "sub/a.flac", "sub\\a.flac", "folder.cue"},
        {"named .wav, only the .flac there", "rip.flac", "rip.wav", "ext.cue"},
        {"the sheet's own name", "Album.flac", "CDImage.wav", "Album.cue"},
        {"the folder's only sound file", "whatever.flac", "CDImage.wav", "disc.cue"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const fs::path folder = dir / "case";
        fs::remove_all(folder);
        fs::create_directories(folder / "sub");
        ASSERT_TRUE(Encode(pcm, folder / c.onDisk));
        WriteFile(folder / c.cueName, head + "FILE \"" + c.named + "\" WAVE\n" + tracks);
        auto cd = Open(folder / c.cueName);
        int32_t count = 0;
        ASSERT_EQ(cd->TrackCount(count), kCdOk);
        EXPECT_EQ(count, 2);
        CdText text;
        EXPECT_EQ(cd->TrackText(0, text), kCdOk);
        EXPECT_EQ(text.title, "日本");
        EXPECT_EQ(text.performer, "Band");
        EXPECT_EQ(cd->TrackText(1, text), kCdOk);
        EXPECT_EQ(text.title, "曲の一");
        EXPECT_EQ(text.performer, "");
        EXPECT_EQ(cd->TrackText(2, text), kCdOk);
        EXPECT_EQ(text.title, "Two");
        EXPECT_EQ(text.performer, "ソロ");
        EXPECT_EQ(cd->TrackText(3, text), kCdBadTrack);
        EXPECT_TRUE(PlayToEnd(*cd, 2, *out) == Tail(pcm, 75));
    }
}

// Two sheets in one folder for the same file are two discs: both open and play at once.
TEST_F(CdSoundImageTest, TwoSheetsShareOneFile) {
    const std::vector<uint8_t> pcm = Tones({40, 40});
    ASSERT_TRUE(Encode(pcm, dir / "rip.flac"));
    WriteFile(dir / "one.cue", "FILE rip.flac WAVE\nTRACK 01 AUDIO\nINDEX 01 00:00:00\n");
    WriteFile(dir / "two.cue",
              "FILE rip.wav WAVE\nTRACK 01 AUDIO\nINDEX 01 00:00:00\nTRACK 02 AUDIO\n"
              "INDEX 01 00:00:40\n");
    auto other = Paced(0);
    auto one = Open(dir / "one.cue");
    auto two = MakeImageCdAudio(*other, (dir / "two.cue").string());
    uint32_t id = 0;
    ASSERT_EQ(two->Open(id), kCdOk) << two->ErrorDetail();
    ASSERT_EQ(one->Play(1), kCdOk);
    const std::vector<uint8_t> second = PlayToEnd(*two, 2, *other);
    EXPECT_TRUE(second == Tail(pcm, 40));
    WaitForStop(*one);
    EXPECT_TRUE(Heard(*out) == pcm);
}

// What cannot serve is refused when the device opens, with the file and the reason; nothing else
// is disturbed (the next image opens and plays).
TEST_F(CdSoundImageTest, FilesThatCannotServeSayWhy) {
    const std::vector<uint8_t> pcm = Tones({150});
    ASSERT_EQ(pcm.size(), 150u * kSector);
    const std::string d = dir.string() + "/";
    ASSERT_TRUE(Encode(pcm, dir / "short.flac"));
    ASSERT_TRUE(Encode(pcm, dir / "hi.flac", 48000));
    ASSERT_TRUE(Encode(pcm, dir / "mono.flac", 44100, 1));
    ASSERT_TRUE(Encode(pcm, dir / "hi.mp3", 48000));
    WriteFile(dir / "text.wav", "These are the liner notes, not a sound file.\n");
    ASSERT_TRUE(Encode(pcm, dir / "cut.flac"));
    fs::resize_file(dir / "cut.flac", fs::file_size(dir / "cut.flac") / 2);
    fs::create_directories(dir / "bins");
    WriteFile(dir / "bins/a.bin", std::string(kSector, '\0'));
    WriteFile(dir / "bins/b.bin", std::string(kSector, '\0'));
    const std::string track = "TRACK 01 AUDIO\nINDEX 01 00:00:00\n";
    const struct {
        const char* cue;
        std::string text;
        std::string detail;
    } cases[] = {
        {"short.cue", "FILE short.flac WAVE\n" + track + "TRACK 02 AUDIO\nINDEX 01 00:05:00\n",
         "short.cue line 1: track 2 starts at 00:05:00, but \"short.flac\" ends at 00:02:00 "
         "(FLAC)"},
        {"cut.cue", "FILE cut.flac WAVE\n" + track,
         d + "cut.flac (cut.cue line 1): FLAC cut short: its header says 2.00 s, but its data "
             "ends before that"},
        {"hi.cue", "FILE hi.flac WAVE\n" + track,
         d + "hi.flac (hi.cue line 1): FLAC with 48000 Hz, stereo, 16-bit: only 44100 Hz stereo "
             "16-bit sound is played (no resampling)"},
        {"mono.cue", "FILE mono.flac WAVE\n" + track,
         d + "mono.flac (mono.cue line 1): FLAC with 44100 Hz, mono, 16-bit: only 44100 Hz "
             "stereo 16-bit sound is played (no resampling)"},
        {"himp3.cue", "FILE hi.mp3 MP3\n" + track,
         d + "hi.mp3 (himp3.cue line 1): MPEG-1 Layer III at 48000 Hz, stereo: only 44100 Hz "
             "stereo 16-bit sound is played (no resampling)"},
        {"text.cue", "REM liner notes\nFILE text.wav WAVE\n" + track,
         d + "text.wav (text.cue line 2): not a sound file libsndfile reads ("},
        {"absent.cue",
         "FILE \"gone.wav\" WAVE\n" + track +
             "FILE short.flac WAVE\nTRACK 02 AUDIO\nINDEX 01 00:00:00\n",
         "absent.cue line 1: \"gone.wav\" not found (tried \"gone.wav\", the same name with "
         "another extension)"},
        {"bins/wrong.cue", "FILE \"disc.bin\" BINARY\n" + track,
         "wrong.cue line 1: \"disc.bin\" not found (tried \"disc.bin\", the same name with another "
         "extension, the sheet's own name); the folder holds 2 BIN files (\"a.bin\", \"b.bin\"), "
         "so none is guessed"},
        {"unmapped.cue",
         "TITLE \"\x93\xfa\"\nPERFORMER \"\x85\x40\"\nFILE short.flac WAVE\n" + track,
         d + "unmapped.cue: line 2: bytes that are neither UTF-8 nor a Shift-JIS (CP932) "
             "character"},
        {"utf16.cue",
         std::string("\xFF\xFE"
                     "F\0I\0L\0E\0",
                     10),
         d + "utf16.cue: the sheet is UTF-16 text; only UTF-8 and Shift-JIS (CP932) sheets are "
             "read"},
        {"range.cue", "FILE short.flac WAVE\n" + std::string("TRACK 01 AUDIO\nINDEX 01 00:02:99\n"),
         d + "range.cue: line 3: INDEX needs a number and mm:ss:ff"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.cue);
        WriteFile(dir / c.cue, c.text);
        auto cd = MakeImageCdAudio(*out, (dir / c.cue).string());
        uint32_t id = 0;
        EXPECT_EQ(cd->Open(id), kCdImageUnreadable);
        const std::string detail = cd->ErrorDetail();
        EXPECT_EQ(detail.substr(0, c.detail.size()), c.detail);
        EXPECT_EQ(cd->Play(1), kCdNotOpen);
    }
    // The good file beside them still plays.
    WriteFile(dir / "good.cue", "FILE short.flac WAVE\n" + track);
    auto cd = Open(dir / "good.cue");
    EXPECT_EQ(cd->ErrorDetail(), "");
    EXPECT_TRUE(PlayToEnd(*cd, 1, *out) == pcm);
}

// A truncated MP3 track plays its whole frames; the track after it is whole.
TEST_F(CdSoundImageTest, TruncatedMp3TrackPlaysWhatIsWhole) {
    ASSERT_TRUE(Encode(Tone(dir, 150, 3), dir / "cut.mp3"));
    const std::vector<uint8_t> two = Tones({40});
    ASSERT_TRUE(Encode(two, dir / "two.flac"));
    fs::resize_file(dir / "cut.mp3", fs::file_size(dir / "cut.mp3") / 2 + 17);
    WriteFile(dir / "cut.cue",
              "FILE cut.mp3 MP3\nTRACK 01 AUDIO\nINDEX 01 00:00:00\n"
              "FILE two.flac WAVE\nTRACK 02 AUDIO\nINDEX 01 00:00:00\n");
    auto cd = Open(dir / "cut.cue");
    uint32_t ms = 0;
    ASSERT_EQ(cd->TrackLengthMs(1, ms), kCdOk);
    EXPECT_GT(ms, 900u);
    EXPECT_LT(ms, 1100u);
    const std::vector<uint8_t> heard = PlayToEnd(*cd, 1, *out);
    ASSERT_GE(heard.size(), two.size());
    EXPECT_TRUE(std::equal(two.begin(), two.end(), heard.end() - static_cast<long>(two.size())));
}

}  // namespace
