/*
 * Turns a CUE sheet's text into a CueSheet, then lays its files out as one line of disc sectors.
 * ParseCueSheet rejects oversized, UTF-16 and NUL-holding text, picks UTF-8 or CP932, and feeds
 * each line to Parser. Parser enforces the order FILE, then TRACK, then INDEX, along with track
 * numbering and index order. LayOutDisc takes the byte size of each file, by the sheet's file
 * index, and LayoutBuilder walks files and tracks together, emitting spans of file sectors and of
 * gap silence, capped at kMaxDiscSectors. It then shifts the numbering so track 1's INDEX 01 falls
 * at or near sector 0, which the DiscLayout queries read.
 */
#include "platform/cdaudio/cue_sheet.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>

namespace orvane::cdaudio {

namespace {

constexpr int32_t kMaxTracks = 99;
constexpr int32_t kMaxFiles = 99;
// The usual two-second pregap in sectors; Shift moves sector 0 by at most this much.
constexpr int32_t kStandardPregap = 2 * kSectorsPerSecond;

// Only `a` is upper-cased, so `b` must be given in upper case: "track" matches "TRACK", but
// "TRACKS" does not.
bool SameWord(std::string_view a, const char* b) {
    const size_t n = std::strlen(b);
    if (a.size() != n) return false;
    for (size_t i = 0; i < n; ++i) {
        if (std::toupper(static_cast<unsigned char>(a[i])) != b[i]) return false;
    }
    return true;
}

// Splits one line into words; a word in double quotes may hold spaces. False when a quote is
// not closed.
bool SplitWords(std::string_view line, std::vector<std::string_view>& words) {
    words.clear();
    size_t i = 0;
    while (i < line.size()) {
        while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
        if (i == line.size()) break;
        // A quoted word ends at the next quote, with no escapes, and may be empty; `FILE "a b.bin"
        // BINARY` gives FILE, a b.bin and BINARY.
        if (line[i] == '"') {
            const size_t close = line.find('"', i + 1);
            if (close == std::string_view::npos) return false;
            words.push_back(line.substr(i + 1, close - i - 1));
            i = close + 1;
        } else {
            const size_t start = i;
            while (i < line.size() && line[i] != ' ' && line[i] != '\t') ++i;
            words.push_back(line.substr(start, i - start));
        }
    }
    return true;
}

// A small decimal number of 1 to `maxDigits` digits.
bool ParseNumber(std::string_view text, size_t maxDigits, int32_t& value) {
    // The digit limit also bounds the value (three digits at most 999), so it cannot overflow;
    // signs and spaces fail.
    if (text.empty() || text.size() > maxDigits) return false;
    value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return false;
        value = value * 10 + (c - '0');
    }
    return true;
}

// mm:ss:ff (minutes, seconds, 1/75 s frames) in sectors.
bool ParseMsf(std::string_view text, int32_t& sectors) {
    const size_t a = text.find(':');
    const size_t b = a == std::string_view::npos ? a : text.find(':', a + 1);
    // When there is no first colon, b stays npos too, so text with fewer than two colons fails; a
    // third colon lands in the frame part and fails the digit check.
    if (b == std::string_view::npos) return false;
    int32_t m = 0, s = 0, f = 0;
    if (!ParseNumber(text.substr(0, a), 3, m) ||
        !ParseNumber(text.substr(a + 1, b - a - 1), 2, s) ||
        !ParseNumber(text.substr(b + 1), 2, f) || s >= 60 || f >= kSectorsPerSecond) {
        return false;
    }
    // "01:02:03" gives 62 * kSectorsPerSecond + 3 sectors.
    sectors = (m * 60 + s) * kSectorsPerSecond + f;
    return true;
}

// sectorBytes is how many bytes a sector of this mode takes in the file; audio marks tracks that
// play as sound.
struct TrackMode {
    const char* name;
    bool audio;
    int32_t sectorBytes;
};

constexpr TrackMode kTrackModes[] = {
    {"AUDIO", true, 2352},       {"CDG", true, 2448},         {"MODE1/2048", false, 2048},
    {"MODE1/2352", false, 2352}, {"MODE2/2048", false, 2048}, {"MODE2/2324", false, 2324},
    {"MODE2/2336", false, 2336}, {"MODE2/2352", false, 2352}, {"CDI/2336", false, 2336},
    {"CDI/2352", false, 2352},
};

// Carries the checks that span lines: which files got an INDEX, the last index number in the
// current track and the last frame in the current file.
class Parser {
  public:
    explicit Parser(CueSheet& sheet) : sheet_(sheet) {}

    // `line` in UTF-8, `raw` as the sheet holds it (the same text in a UTF-8 sheet).
    bool Line(std::string_view line, std::string_view raw, std::string& error) {
        // Both forms are split: for CP932 sheets the raw words keep a FILE name's original bytes,
        // which the UTF-8 words cannot.
        if (!SplitWords(line, words_) || !SplitWords(raw, rawWords_)) {
            return Fail(error, "a quote is not closed");
        }
        // A blank line is skipped but still counted in `line`.
        if (words_.empty()) return true;
        const std::string_view key = words_[0];
        if (SameWord(key, "FILE")) return File(error);
        if (SameWord(key, "TRACK")) return Track(error);
        if (SameWord(key, "INDEX")) return Index(error);
        if (SameWord(key, "PREGAP")) return Gap(error, true);
        if (SameWord(key, "POSTGAP")) return Gap(error, false);
        if (SameWord(key, "TITLE") || SameWord(key, "PERFORMER")) return Text(error);
        if (SameWord(key, "CATALOG")) {
            if (words_.size() != 2) return Fail(error, "CATALOG needs one number");
            sheet_.catalog = std::string(words_[1]);
            return true;
        }
        // REM, FLAGS, ISRC, SONGWRITER, CDTEXTFILE and the like say nothing about where the
        // sound is.
        return true;
    }

    // Called once after the last line; it checks the last track, which no later TRACK line has
    // closed.
    bool Finish(std::string& error) {
        if (sheet_.tracks.empty()) {
            error = "no TRACK line: not a CUE sheet";
            return false;
        }
        if (!TrackDone(error)) return false;
        for (size_t f = 0; f < sheet_.files.size(); ++f) {
            if (fileUsed_[f]) continue;
            // Points the error at the unused FILE's own line, not at the sheet's end.
            line = static_cast<size_t>(sheet_.files[f].line);
            return Fail(error, "a FILE without an INDEX");
        }
        return true;
    }

    // One-based number of the current line, advanced by ParseCueSheet before each call to Line and
    // quoted in every message.
    size_t line = 0;

  private:
    bool Fail(std::string& error, const char* what) {
        error = "line " + std::to_string(line) + ": " + what;
        return false;
    }

    bool File(std::string& error) {
        if (words_.size() != 3) return Fail(error, "FILE needs a name and a type");
        if (static_cast<int32_t>(sheet_.files.size()) >= kMaxFiles) {
            return Fail(error, "too many FILE lines");
        }
        // The raw line must also split into exactly three words.
        if (words_[1].empty() || rawWords_.size() != 3) {
            return Fail(error, "FILE with an empty name");
        }
        CueFile file;
        file.name = std::string(words_[1]);
        file.rawName = std::string(rawWords_[1]);
        file.line = static_cast<int32_t>(line);
        const std::string_view type = words_[2];
        if (SameWord(type, "BINARY")) {
            file.type = CueFileType::Binary;
        } else if (SameWord(type, "MOTOROLA")) {
            file.type = CueFileType::Motorola;
            // Big-endian sample order is copied into every span cut from this file.
            file.bigEndian = true;
        } else if (SameWord(type, "WAVE") || SameWord(type, "AIFF") || SameWord(type, "FLAC")) {
            file.type = CueFileType::Audio;
        } else if (SameWord(type, "MP3")) {
            file.type = CueFileType::Mp3;
        } else {
            return Fail(error, "unknown FILE type (BINARY, MOTOROLA, WAVE, AIFF, MP3 are read)");
        }
        sheet_.files.push_back(std::move(file));
        fileUsed_.push_back(false);
        // INDEX times are offsets in the current file, so the order check on frames restarts with
        // each file.
        lastFrame_ = 0;
        return true;
    }

    bool Track(std::string& error) {
        if (sheet_.files.empty()) return Fail(error, "TRACK before FILE");
        if (words_.size() != 3) return Fail(error, "TRACK needs a number and a mode");
        int32_t number = 0;
        // Two digits and the range check: "0", "00" and "100" all fail.
        if (!ParseNumber(words_[1], 2, number) || number < 1 || number > kMaxTracks) {
            return Fail(error, "track number out of range");
        }
        if (!sheet_.tracks.empty()) {
            if (!TrackDone(error)) return false;
            // Numbers must step by one from the first track, which may be any number from 1 to 99.
            if (number != sheet_.tracks.back().number + 1) {
                return Fail(error, "tracks are not numbered in sequence");
            }
        }
        const auto* mode =
            std::find_if(std::begin(kTrackModes), std::end(kTrackModes),
                         [&](const TrackMode& m) { return SameWord(words_[2], m.name); });
        if (mode == std::end(kTrackModes)) return Fail(error, "unknown track mode");
        // A sound file holds PCM only: 2352 bytes a sector, no data and no subcode.
        if (sheet_.files.back().Decoded() && (!mode->audio || mode->sectorBytes != 2352)) {
            return Fail(error, "a sound file (WAVE, AIFF, MP3) holds AUDIO tracks only");
        }
        CueTrack track;
        track.number = number;
        track.audio = mode->audio;
        track.sectorBytes = mode->sectorBytes;
        sheet_.tracks.push_back(std::move(track));
        // With -1, the next INDEX must be 00 or 01.
        lastIndex_ = -1;
        return true;
    }

    bool TrackDone(std::string& error) {
        if (sheet_.tracks.back().index1 < 0) return Fail(error, "a TRACK without INDEX 01");
        return true;
    }

    bool Index(std::string& error) {
        if (sheet_.tracks.empty()) return Fail(error, "INDEX before TRACK");
        int32_t number = 0, frame = 0;
        if (words_.size() != 3 || !ParseNumber(words_[1], 2, number) ||
            !ParseMsf(words_[2], frame)) {
            return Fail(error, "INDEX needs a number and mm:ss:ff");
        }
        // For example, a track starting with INDEX 02 fails, and 01 after 01 fails, while 01
        // followed by 03 passes.
        if (number <= lastIndex_ || (lastIndex_ < 0 && number > 1)) {
            return Fail(error, "INDEX numbers out of order");
        }
        // lastFrame_ carries over between tracks in one file, so a track cannot start before the
        // previous track's marks.
        if (frame < lastFrame_) return Fail(error, "INDEX before the one above it");
        lastIndex_ = number;
        lastFrame_ = frame;
        const auto file = static_cast<int32_t>(sheet_.files.size() - 1);
        fileUsed_.back() = true;
        CueTrack& track = sheet_.tracks.back();
        // INDEX 00 and 01 may name different files; indexes above 01 are order-checked but not
        // stored.
        if (number == 0) {
            track.index0File = file;
            track.index0 = frame;
        } else if (number == 1) {
            track.index1File = file;
            track.index1 = frame;
        }
        return true;
    }

    bool Gap(std::string& error, bool pre) {
        if (sheet_.tracks.empty()) return Fail(error, "a gap before TRACK");
        int32_t sectors = 0;
        if (words_.size() != 2 || !ParseMsf(words_[1], sectors)) {
            return Fail(error, "a gap needs mm:ss:ff");
        }
        (pre ? sheet_.tracks.back().pregap : sheet_.tracks.back().postgap) = sectors;
        return true;
    }

    bool Text(std::string& error) {
        if (words_.size() != 2) return Fail(error, "TITLE and PERFORMER need one text");
        const bool title = SameWord(words_[0], "TITLE");
        // Before any TRACK, the text belongs to the disc; after one, to the latest track.
        std::string& target = sheet_.tracks.empty() ? (title ? sheet_.title : sheet_.performer)
                                                    : (title ? sheet_.tracks.back().title
                                                             : sheet_.tracks.back().performer);
        target = std::string(words_[1]);
        return true;
    }

    CueSheet& sheet_;
    std::vector<std::string_view> words_;
    std::vector<std::string_view> rawWords_;
    std::vector<bool> fileUsed_;
    int32_t lastIndex_ = -1;
    int32_t lastFrame_ = 0;
};

}  // namespace

bool ParseCueSheet(std::string_view text, CueSheet& sheet, std::string& error) {
    // The sheet is reset first; on failure it keeps what the lines before the error filled in.
    sheet = CueSheet{};
    if (text.size() > kMaxCueSheetBytes) {
        error = "the sheet is larger than 1 MB";
        return false;
    }
    if (text.substr(0, 2) == "\xFF\xFE" || text.substr(0, 2) == "\xFE\xFF") {
        error = "the sheet is UTF-16 text; only UTF-8 and Shift-JIS (CP932) sheets are read";
        return false;
    }
    // This also catches UTF-16 text without a byte-order mark, whose ASCII characters carry NUL
    // bytes.
    if (text.find('\0') != std::string_view::npos) {
        error = "the sheet holds NUL bytes: not a text in UTF-8 or Shift-JIS (CP932)";
        return false;
    }
    const bool bom = text.substr(0, 3) == "\xEF\xBB\xBF";
    if (bom) text.remove_prefix(3);
    // A byte-order mark says UTF-8 outright; otherwise a sheet that is not valid UTF-8 is CP932.
    const bool cp932 = !bom && !IsValidUtf8(text);
    sheet.encoding = cp932 ? "CP932" : "UTF-8";
    if (bom && !IsValidUtf8(text)) {
        error = "the sheet begins with a UTF-8 byte-order mark but is not valid UTF-8";
        return false;
    }
    text::Cp932Converter reader;
    if (cp932 && !reader.Ready()) {
        error = "the sheet is not UTF-8, and no CP932 converter is installed";
        return false;
    }
    Parser parser(sheet);
    std::string converted;
    size_t pos = 0;
    while (pos < text.size()) {
        size_t end = text.find_first_of("\r\n", pos);
        if (end == std::string_view::npos) end = text.size();
        ++parser.line;
        const std::string_view raw = text.substr(pos, end - pos);
        std::string_view line = raw;
        if (cp932) {
            if (!reader.Convert(raw, converted)) {
                error = "line " + std::to_string(parser.line) +
                        ": bytes that are neither UTF-8 nor a Shift-JIS (CP932) character";
                return false;
            }
            line = converted;
        }
        if (!parser.Line(line, raw, error)) return false;
        // "\r\n" is one line end; a lone "\r" or "\n" is one too.
        pos = end + (text.substr(end, 2) == "\r\n" ? 2 : 1);
    }
    return parser.Finish(error);
}

// Runs from this track's INDEX 01 to the next track's INDEX 01 (or to endLsn), so the next track's
// pregap and INDEX 00 part count here; an out-of-range track gives 0.
int32_t DiscLayout::TrackSectors(size_t track) const {
    if (track >= tracks.size()) return 0;
    const int32_t end = track + 1 < tracks.size() ? tracks[track + 1].startLsn : endLsn;
    return std::max(0, end - tracks[track].startLsn);
}

// Playback from a track crosses later audio tracks and stops where the first following data
// track's extent begins, or at endLsn.
int32_t DiscLayout::PlayEndLsn(size_t track) const {
    for (size_t t = track + 1; t < tracks.size(); ++t) {
        if (!tracks[t].audio) return tracks[t].extentLsn;
    }
    return endLsn;
}

// Returns the last track starting at or before `lsn`; a sector before every track, or an empty
// layout, gives 0.
size_t DiscLayout::TrackAt(int32_t lsn) const {
    size_t found = 0;
    for (size_t t = 0; t < tracks.size(); ++t) {
        if (tracks[t].startLsn <= lsn) found = t;
    }
    return found;
}

std::string MsfText(int64_t sectors) {
    char text[40];
    // Minutes are not wrapped, so past 99 minutes the field grows beyond two digits.
    std::snprintf(text, sizeof text, "%02lld:%02lld:%02lld",
                  static_cast<long long>(sectors / kSectorsPerSecond / 60),
                  static_cast<long long>(sectors / kSectorsPerSecond % 60),
                  static_cast<long long>(sectors % kSectorsPerSecond));
    return text;
}

namespace {

// Builds the sector line: the files one after the other, PREGAP and POSTGAP silence between.
class LayoutBuilder {
  public:
    LayoutBuilder(const CueSheet& sheet, const std::vector<uint64_t>& fileBytes, DiscLayout& disc)
        : sheet_(sheet), fileBytes_(fileBytes), disc_(disc) {}

    // False, with `error`, when a track starts past the end of the disc's sector line.
    bool Build(std::string& error) {
        disc_.tracks.assign(sheet_.tracks.size(), DiscTrack{});
        // Marks are consumed in sheet order, so a track whose INDEX 01 lies in a later file holds
        // back every track after it until that file is reached.
        size_t next = 0;  // the next track whose marks are due
        for (size_t f = 0; f < sheet_.files.size(); ++f) {
            StartFile(static_cast<int32_t>(f));
            // Each track has up to two marks in sheet order: the start of its extent (INDEX 00,
            // or INDEX 01 without one) and INDEX 01, in this file or the next.
            while (next < sheet_.tracks.size()) {
                const CueTrack& t = sheet_.tracks[next];
                const bool hasIndex0 = t.index0File >= 0;
                const int32_t extentFile = hasIndex0 ? t.index0File : t.index1File;
                if (!extentDone_ && extentFile == static_cast<int32_t>(f)) {
                    CopyUpTo(hasIndex0 ? t.index0 : t.index1);
                    BeginTrack(next);
                    extentDone_ = true;
                }
                // extentDone_ stays true when INDEX 01 is in a later file, so that file skips
                // BeginTrack and only places INDEX 01.
                if (!extentDone_ || t.index1File != static_cast<int32_t>(f)) break;
                CopyUpTo(t.index1);
                // Where the track would start on a disc without the limit.
                const int64_t start = int64_t{lsn_} + lost_;
                if (start >= kMaxDiscSectors) {
                    error = "track " + std::to_string(t.number) + " starts at " + MsfText(start) +
                            ", past the " + std::to_string(kMaxDiscMinutes) +
                            "-minute limit of a disc image (" + MsfText(kMaxDiscSectors) + ")";
                    return false;
                }
                disc_.tracks[next].startLsn = lsn_;
                extentDone_ = false;
                ++next;
            }
            // What follows the last mark in the file belongs to the current owner track.
            CopyUpTo(-1);
        }
        // Earlier postgaps are laid down by BeginTrack of the following track; only the last
        // track's is added here.
        if (!sheet_.tracks.empty()) Silence(sheet_.tracks.back().postgap);
        disc_.endLsn = lsn_;
        Shift();
        return true;
    }

  private:
    void StartFile(int32_t f) {
        file_ = f;
        frame_ = 0;
        byte_ = 0;
    }

    // Before the first track begins, file bytes are taken as raw sectors.
    int32_t OwnerBytes() const {
        return owner_ < 0 ? kRawSectorBytes
                          : sheet_.tracks[static_cast<size_t>(owner_)].sectorBytes;
    }

    // Copies the current file from the cursor up to `frame` (-1: to its end), clamped to the
    // whole sectors the file holds.
    void CopyUpTo(int32_t frame) {
        const auto size = static_cast<uint64_t>(OwnerBytes());
        const uint64_t have = fileBytes_[static_cast<size_t>(file_)];
        // A partial sector at the file's end is dropped: 10 sectors plus 100 bytes of 2352-byte
        // sectors gives 10.
        const uint64_t left = have > byte_ ? (have - byte_) / size : 0;
        // Marks at or before the cursor copy nothing.
        uint64_t want = frame < 0 ? left : static_cast<uint64_t>(std::max(0, frame - frame_));
        want = std::min(want, left);
        // Keep the disc within what sector numbers can hold; the rest is counted as left out.
        const auto room = static_cast<uint64_t>(kMaxDiscSectors - lsn_);
        // Dropped sectors still move the byte cursor; cutFile is the first file that hit the cap,
        // and cutSectors counts only that file's losses.
        if (want > room) {
            const auto over = static_cast<int64_t>(want - room);
            lost_ += over;
            if (disc_.cutFile < 0) disc_.cutFile = file_;
            if (disc_.cutFile == file_) disc_.cutSectors += over;
            byte_ += (want - room) * size;
            want = room;
        }
        if (want > 0) {
            DiscSpan span;
            span.lsn = lsn_;
            span.sectors = static_cast<int32_t>(want);
            span.file = file_;
            span.offset = byte_;
            span.sectorBytes = OwnerBytes();
            span.bigEndian = sheet_.files[static_cast<size_t>(file_)].bigEndian;
            disc_.spans.push_back(span);
            lsn_ += span.sectors;
            byte_ += want * size;
        }
        // frame_ only moves forward, so a later mark is measured from the furthest point reached.
        if (frame >= 0) frame_ = std::max(frame_, frame);
    }

    void BeginTrack(size_t t) {
        if (t > 0) Silence(sheet_.tracks[t - 1].postgap);
        disc_.tracks[t].audio = sheet_.tracks[t].audio;
        // extentLsn marks where the track's extent begins, before its pregap silence; startLsn is
        // filled in later at INDEX 01.
        disc_.tracks[t].extentLsn = lsn_;
        Silence(sheet_.tracks[t].pregap);
        owner_ = static_cast<int32_t>(t);
    }

    void Silence(int32_t sectors) {
        // Gap silence obeys the same cap, with the overflow counted in lost_.
        if (sectors > kMaxDiscSectors - lsn_) {
            lost_ += sectors - (kMaxDiscSectors - lsn_);
            sectors = kMaxDiscSectors - lsn_;
        }
        if (sectors <= 0) return;
        DiscSpan span;
        span.lsn = lsn_;
        span.sectors = sectors;
        disc_.spans.push_back(span);
        lsn_ += sectors;
    }

    // Moves sector 0 to track 1's INDEX 01 when its pregap is the usual one or shorter.
    void Shift() {
        if (disc_.tracks.empty()) return;
        // If track 1's INDEX 01 lands at sector 100, within kStandardPregap, everything moves down
        // 100 and firstLsn becomes -100; with a longer lead, track 1 keeps a positive start.
        const int32_t shift = std::min(disc_.tracks[0].startLsn, kStandardPregap);
        for (DiscTrack& t : disc_.tracks) {
            t.startLsn -= shift;
            t.extentLsn -= shift;
        }
        for (DiscSpan& s : disc_.spans) s.lsn -= shift;
        disc_.firstLsn = -shift;
        disc_.endLsn -= shift;
    }

    const CueSheet& sheet_;
    const std::vector<uint64_t>& fileBytes_;
    DiscLayout& disc_;
    int32_t file_ = 0;
    int32_t frame_ = 0;  // the cursor in the current file, in the sheet's frames
    uint64_t byte_ = 0;  // the same cursor in bytes
    int32_t lsn_ = 0;
    // Stays -1 until the first track's extent begins.
    int32_t owner_ = -1;  // the track the sectors at the cursor belong to
    bool extentDone_ = false;
    // Kept as int64_t so the counts from every cut can add up without overflowing the int32_t
    // sector range.
    int64_t lost_ = 0;  // sectors left out past kMaxDiscSectors so far
};

}  // namespace

// fileBytes[i] is the size of sheet.files[i]; the disc is reset first, so on failure it holds a
// partial layout.
bool LayOutDisc(const CueSheet& sheet, const std::vector<uint64_t>& fileBytes, DiscLayout& disc,
                std::string& error) {
    disc = DiscLayout{};
    if (fileBytes.size() != sheet.files.size() || sheet.tracks.empty()) {
        error = "the sheet and its files do not match";
        return false;
    }
    return LayoutBuilder(sheet, fileBytes, disc).Build(error);
}

}  // namespace orvane::cdaudio
