/*
 * Sorts a path into MIDI, MPEG audio, disc image or other, first by its extension and only then by
 * the leading bytes of a regular file. Head reads up to kHeadBytes of them, and MediaKindOf checks
 * the MIDI and ID3 signatures. It then scans the first kMpegSearchBytes for a 0xFF byte where
 * TwoFramesAt finds a frame header followed by a matching one.
 */
#include "platform/media/media_kind.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include "decoder/mpa.h"

namespace orvane::media {

namespace {

constexpr const char* kMidiSuffixes[] = {"mid", "midi", "rmi", "kar"};
constexpr const char* kMpegSuffixes[] = {"mp3", "mp2", "mp1", "mpa", "mpga"};
// The stream start looks for the first frame this far into the file.
constexpr size_t kMpegSearchBytes = 1024;
// Enough to see the frame after one that starts within the search.
constexpr size_t kHeadBytes = kMpegSearchBytes + 2 * 4096;

std::string Suffix(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    const size_t dot = path.find_last_of('.');
    // A dot before the last slash belongs to a directory, so "/a.b/file" has no suffix, while
    // "file." gives an empty one.
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return {};
    std::string suffix = path.substr(dot + 1);
    // Only ASCII capitals are lowered; other bytes are compared as they stand.
    for (char& c : suffix) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    return suffix;
}

template <size_t N>
bool OneOf(const std::string& suffix, const char* const (&names)[N]) {
    return std::any_of(std::begin(names), std::end(names),
                       [&](const char* name) { return suffix == name; });
}

// A frame header at `offset`, and the next frame's header right after it.
bool TwoFramesAt(const std::vector<uint8_t>& data, size_t offset) {
    MpegHeader header{};
    int32_t at = 0;
    if (!mpa_parse_header(data.data() + offset, 4, &header, &at) || at != 0) return false;
    if (header.layer_code == 0 || header.bitrate == 0 || header.sample_rate == 0) return false;
    // The layout alone: it reads no decoder setting, so a stream may decode meanwhile.
    FrameLayout layout{};
    if (!mpa_frame_layout(&header, &layout)) return false;
    // The next header sits one frame length on, plus one slot when this frame's padding bit is
    // set.
    const size_t next = offset + static_cast<size_t>(layout.frame_bytes) +
                        (header.padding ? static_cast<size_t>(layout.slot_bytes) : 0);
    // When the next header would run past the bytes read, the match holds only for a single frame
    // at byte 0 that ends exactly where the head ends.
    if (next + 4 > data.size()) return offset == 0 && next == data.size();  // one frame alone
    MpegHeader second{};
    if (!mpa_parse_header(data.data() + next, 4, &second, &at) || at != 0) return false;
    // Bitrate and padding may change between frames; version, layer and sample rate must not.
    return second.id == header.id && second.layer_code == header.layer_code &&
           second.sample_rate == header.sample_rate;
}

// The first bytes of a regular file; empty for anything else.
std::vector<uint8_t> Head(const std::string& path) {
    // O_NONBLOCK keeps the open of a FIFO from waiting for a writer; fstat then turns away
    // anything that is not a regular file.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return {};
    std::vector<uint8_t> head;
    struct stat st {};
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
        head.resize(kHeadBytes);
        size_t got = 0;
        while (got < head.size()) {
            const ssize_t n = ::read(fd, head.data() + got, head.size() - got);
            // A read error or end of file stops the loop, and the head is cut to the bytes
            // actually read.
            if (n <= 0) break;
            got += static_cast<size_t>(n);
        }
        head.resize(got);
    }
    ::close(fd);
    return head;
}

bool StartsWith(const std::vector<uint8_t>& data, size_t at, const char* text) {
    const size_t n = std::strlen(text);
    return data.size() >= at + n && std::memcmp(data.data() + at, text, n) == 0;
}

}  // namespace

MediaKind MediaKindOf(const std::string& path) {
    const std::string suffix = Suffix(path);
    // The extension wins over the content, so a .mid file holding MPEG audio is still Midi.
    if (OneOf(suffix, kMidiSuffixes)) return MediaKind::Midi;
    if (OneOf(suffix, kMpegSuffixes)) return MediaKind::Mpeg;
    if (suffix == "cue") return MediaKind::DiscImage;
    const std::vector<uint8_t> head = Head(path);
    if (StartsWith(head, 0, "MThd")) return MediaKind::Midi;
    if (StartsWith(head, 0, "RIFF") && StartsWith(head, 8, "RMID")) return MediaKind::Midi;
    if (StartsWith(head, 0, "ID3")) return MediaKind::Mpeg;
    // offset + 4 keeps each tested header inside both the head and the first kMpegSearchBytes.
    for (size_t offset = 0; offset + 4 <= std::min(head.size(), kMpegSearchBytes); ++offset) {
        if (head[offset] == 0xFF && TwoFramesAt(head, offset)) return MediaKind::Mpeg;
    }
    return MediaKind::Other;
}

const char* KnownExtensions() {
    return ".mid .midi .rmi .kar .mp3 .mp2 .mp1 .mpa .mpga .cue";
}

}  // namespace orvane::media
