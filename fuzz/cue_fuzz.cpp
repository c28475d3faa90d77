// Feeds arbitrary bytes to the CUE sheet reader, then lays out the disc it describes with file
// sizes taken from the input's length, so that both the parser and the layout see hostile data.
// Input that is not UTF-8 goes through the CP932 conversion; the first byte also chooses whether
// a byte-order mark goes in front, so both ways of reading the text are tried on it.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/cdaudio/cue_sheet.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace orvane::cdaudio;
    CueSheet sheet;
    std::string error;
    std::string text(reinterpret_cast<const char*>(data), size);
    if (size > 0 && data[0] == 0xEF) text.insert(0, "\xEF\xBB\xBF");
    if (!ParseCueSheet(text, sheet, error)) {
        if (error.empty()) __builtin_trap();
        return 0;
    }
    // Whatever the sheet's encoding, every text it gives is UTF-8, and each file keeps its bytes.
    if (!IsValidUtf8(sheet.title) || !IsValidUtf8(sheet.performer)) __builtin_trap();
    for (const CueTrack& t : sheet.tracks) {
        if (!IsValidUtf8(t.title) || !IsValidUtf8(t.performer)) __builtin_trap();
    }
    for (const CueFile& f : sheet.files) {
        if (!IsValidUtf8(f.name) || f.rawName.empty() || f.line < 1) __builtin_trap();
        if (sheet.encoding == "UTF-8" && f.name != f.rawName) __builtin_trap();
    }
    const uint64_t sizes[] = {0, 2352 * 75, 2352 * 75 * 4 + 1000, size * 2352ull};
    for (uint64_t bytes : sizes) {
        std::vector<uint64_t> files(sheet.files.size(), bytes);
        DiscLayout disc;
        if (!LayOutDisc(sheet, files, disc, error)) continue;
        // The layout must hold together: spans back to back, tracks inside the disc.
        int32_t lsn = disc.firstLsn;
        for (const DiscSpan& s : disc.spans) {
            if (s.lsn != lsn || s.sectors <= 0) __builtin_trap();
            lsn += s.sectors;
        }
        if (lsn != disc.endLsn || disc.tracks.size() != sheet.tracks.size()) __builtin_trap();
        for (size_t t = 0; t < disc.tracks.size(); ++t) {
            const DiscTrack& d = disc.tracks[t];
            if (d.extentLsn > d.startLsn || d.startLsn > disc.endLsn || d.extentLsn < disc.firstLsn)
                __builtin_trap();
            if (disc.TrackSectors(t) < 0 || disc.PlayEndLsn(t) > disc.endLsn) __builtin_trap();
        }
    }
    return 0;
}
