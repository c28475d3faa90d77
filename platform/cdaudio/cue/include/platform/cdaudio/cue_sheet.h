// CUE sheets: the text that describes a disc image, and the disc it lays out.
//
// ParseCueSheet reads the text alone (no files are touched), so that it can be tried on any
// input. LayOutDisc then places the tracks on the disc's sector line, given the sizes of the
// files the sheet names.
//
// A sheet is UTF-8 (with or without a byte-order mark) or, when it is not valid UTF-8, CP932
// (Shift-JIS with Microsoft's extensions, as Japanese rippers write it). Its texts and file
// names are kept in UTF-8; each file name is also kept as the sheet's own bytes, since names on
// disk are bytes too.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/text/legacy_text.h"

namespace orvane::cdaudio {

inline constexpr size_t kMaxCueSheetBytes = 1 << 20;
inline constexpr int32_t kRawSectorBytes = 2352;  // one CD-DA sector: 588 stereo 16-bit samples
inline constexpr int32_t kSectorsPerSecond = 75;
// The longest disc an image lays out: far beyond any real disc, and its times in ms stay within
// 32 bits. A track that starts past it is refused; a file that goes on past it is cut there.
inline constexpr int32_t kMaxDiscMinutes = 100;
inline constexpr int32_t kMaxDiscSectors = kMaxDiscMinutes * 60 * kSectorsPerSecond;

// A number of sectors as mm:ss:ff (minutes not capped at 99).
std::string MsfText(int64_t sectors);

// How a file holds its sectors.
enum class CueFileType {
    Binary,    // BINARY: raw sectors, audio little-endian
    Motorola,  // MOTOROLA: raw sectors, audio samples most significant byte first
    Audio,     // WAVE, AIFF (and FLAC): a sound file, 44.1 kHz 16-bit stereo
    Mp3,       // MP3: MPEG audio
};

struct CueFile {
    std::string name;     // as written in the sheet, in UTF-8
    std::string rawName;  // the sheet's own bytes (differs from name in a CP932 sheet)
    CueFileType type = CueFileType::Binary;
    bool bigEndian = false;  // MOTOROLA: audio samples stored most significant byte first
    int32_t line = 0;        // the sheet's line that names it
    // A sound file: its length is its decoded PCM, not raw sectors.
    bool Decoded() const { return type == CueFileType::Audio || type == CueFileType::Mp3; }
};

struct CueTrack {
    int32_t number = 0;
    bool audio = true;
    int32_t sectorBytes = kRawSectorBytes;  // bytes a sector takes in its file
    int32_t index0File = -1;                // file of INDEX 00 (index into CueSheet::files), or -1
    int32_t index0 = -1;                    // INDEX 00 in sectors from its file's start
    int32_t index1File = -1;                // file of INDEX 01 (a pregap may end a file before it)
    int32_t index1 = -1;                    // INDEX 01 in sectors from its file's start
    int32_t pregap = 0;                     // PREGAP: silence not stored in the file, in sectors
    int32_t postgap = 0;                    // POSTGAP: silence after the track, in sectors
    std::string title;
    std::string performer;
};

struct CueSheet {
    std::vector<CueFile> files;
    std::vector<CueTrack> tracks;
    std::string catalog;
    std::string title;
    std::string performer;
    std::string encoding;  // "UTF-8" or "CP932": what the sheet was read as
};

// Strict UTF-8: no overlong forms, no surrogates, nothing past U+10FFFF.
using text::IsValidUtf8;

// Parses `text`. On failure returns false and a one-line reason in `error` (with the line
// number where one line is at fault).
bool ParseCueSheet(std::string_view text, CueSheet& sheet, std::string& error);

// A stretch of the disc: sectors read from a file, or silence.
struct DiscSpan {
    int32_t lsn = 0;      // first sector on the disc
    int32_t sectors = 0;  // how many
    int32_t file = -1;    // -1: silence
    uint64_t offset = 0;  // byte offset of the first sector in the file
    int32_t sectorBytes = kRawSectorBytes;
    bool bigEndian = false;
};

struct DiscTrack {
    bool audio = true;
    int32_t startLsn = 0;   // INDEX 01: where the track is played from
    int32_t extentLsn = 0;  // first sector of the track including its pregap
};

// The disc's sector line. Sector 0 is track 1's INDEX 01 when the first track's pregap is the
// usual 2 s or shorter; the sectors before it are negative.
struct DiscLayout {
    std::vector<DiscTrack> tracks;
    std::vector<DiscSpan> spans;  // in disc order, without gaps between them
    int32_t firstLsn = 0;         // the first sector of the first span
    int32_t endLsn = 0;           // one past the last sector
    int32_t cutFile = -1;         // the file that goes on past kMaxDiscSectors, or -1
    int64_t cutSectors = 0;       // the sectors of it left out

    // Sectors from a track's INDEX 01 to the next track's (the last: to the end of the disc).
    int32_t TrackSectors(size_t track) const;
    // Where playing from `track` stops: the first data track after it, or the end of the disc.
    int32_t PlayEndLsn(size_t track) const;
    // The track (0-based) that holds sector `lsn`: the last whose INDEX 01 is at or before it.
    size_t TrackAt(int32_t lsn) const;
};

// Lays out the disc from the sheet and the byte sizes of its files (fileBytes[i] for
// sheet.files[i]). Tracks that start past the end of their file are kept with no length. A
// track that starts at or past kMaxDiscSectors is an error that names the limit; what of the
// files lies past it is left out and said in cutFile and cutSectors.
bool LayOutDisc(const CueSheet& sheet, const std::vector<uint64_t>& fileBytes, DiscLayout& disc,
                std::string& error);

}  // namespace orvane::cdaudio
