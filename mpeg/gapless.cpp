#include "mpeg/gapless.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace {

uint32_t Be16(const uint8_t* p) {
    return (uint32_t{p[0]} << 8) | p[1];
}

uint32_t Be32(const uint8_t* p) {
    return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | p[3];
}

bool Is(const uint8_t* p, const char* tag) {
    return std::memcmp(p, tag, 4) == 0;
}

// Bytes of Layer III side information after the header (and its CRC).
size_t SideInfoBytes(const MpegHeader& h) {
    const bool mono = h.mode == 3;
    if (h.id == 1) return mono ? 17 : 32;
    return mono ? 9 : 17;
}

// The Xing/Info tag at `at` (its four letters already checked): flags, then the frame count,
// the byte count, a table of 100 bytes and a quality word, each present when its flag is set;
// then, from LAME and the encoders built on its library, an extension whose bytes 21-23 hold
// the delay and padding as two 12-bit numbers.
bool ReadXing(const uint8_t* p, size_t at, size_t len, Mp3InfoFrame* tag) {
    if (at + 8 > len) return false;
    const uint32_t flags = Be32(p + at + 4);
    size_t next = at + 8;
    Mp3InfoFrame t;
    t.kind = Mp3TagKind::Xing;
    if (flags & 1) {
        if (next + 4 > len) return false;
        t.frames = Be32(p + next);
        next += 4;
    }
    if (flags & 2) {
        if (next + 4 > len) return false;
        t.bytes = Be32(p + next);
        next += 4;
    }
    if (flags & 4) next += 100;
    if (flags & 8) next += 4;
    if (next + 24 <= len &&
        (Is(p + next, "LAME") || Is(p + next, "Lavf") || Is(p + next, "Lavc"))) {
        const uint8_t* d = p + next + 21;
        t.delay = static_cast<int32_t>((uint32_t{d[0]} << 4) | (d[1] >> 4));
        t.padding = static_cast<int32_t>(((uint32_t{d[1]} & 0x0F) << 8) | d[2]);
    }
    *tag = t;
    return true;
}

// The VBRI tag, always 32 bytes after the header: version, delay, quality, bytes, frames.
bool ReadVbri(const uint8_t* p, size_t len, Mp3InfoFrame* tag) {
    const size_t at = 4 + 32;
    if (at + 18 > len || !Is(p + at, "VBRI")) return false;
    Mp3InfoFrame t;
    t.kind = Mp3TagKind::Vbri;
    t.delay = static_cast<int32_t>(Be16(p + at + 6));
    t.bytes = Be32(p + at + 10);
    t.frames = Be32(p + at + 14);
    *tag = t;
    return true;
}

// The text of `len` bytes in ID3v2 encoding `encoding`, reduced to its ASCII characters, up to
// its terminator; `used` receives the bytes read, the terminator included.
std::string Id3Text(const uint8_t* p, size_t len, uint8_t encoding, size_t* used) {
    std::string s;
    size_t i = 0;
    if (encoding == 1 || encoding == 2) {
        bool little = false;
        if (encoding == 1 && len >= 2 && p[0] == 0xFF && p[1] == 0xFE) little = true;
        if (encoding == 1 && len >= 2 &&
            ((p[0] == 0xFF && p[1] == 0xFE) || (p[0] == 0xFE && p[1] == 0xFF))) {
            i = 2;
        }
        for (; i + 1 < len; i += 2) {
            const uint32_t unit = little ? (uint32_t{p[i + 1]} << 8) | p[i] : Be16(p + i);
            if (unit == 0) {
                i += 2;
                break;
            }
            if (unit < 0x80) s.push_back(static_cast<char>(unit));
        }
    } else {
        for (; i < len; ++i) {
            if (p[i] == 0) {
                ++i;
                break;
            }
            if (p[i] < 0x80) s.push_back(static_cast<char>(p[i]));
        }
    }
    if (used) *used = std::min(i, len);
    return s;
}

// A comment frame's body: encoding, language, description, text.
bool ReadComment(const uint8_t* p, size_t len, Mp3ItunSmpb* smpb) {
    if (len < 4 || p[0] > 3) return false;
    size_t used = 0;
    const std::string description = Id3Text(p + 4, len - 4, p[0], &used);
    if (description != "iTunSMPB") return false;
    const std::string text = Id3Text(p + 4 + used, len - 4 - used, p[0], nullptr);
    return Mp3ParseItunSmpb(text.data(), text.size(), smpb);
}

// Undoes the unsynchronisation scheme: every FF 00 pair stands for FF.
std::vector<uint8_t> Resync(const uint8_t* p, size_t len) {
    std::vector<uint8_t> out;
    out.reserve(len);
    for (size_t i = 0; i < len; ++i) {
        out.push_back(p[i]);
        if (p[i] == 0xFF && i + 1 < len && p[i + 1] == 0) ++i;
    }
    return out;
}

uint32_t Syncsafe(const uint8_t* p) {
    return (uint32_t{p[0] & 0x7Fu} << 21) | (uint32_t{p[1] & 0x7Fu} << 14) |
           (uint32_t{p[2] & 0x7Fu} << 7) | (p[3] & 0x7Fu);
}

// Walks the frames of a tag body of version `version` (2, 3 or 4).
bool FindInFrames(const uint8_t* p, size_t len, int version, Mp3ItunSmpb* smpb) {
    const size_t headerBytes = version == 2 ? 6 : 10;
    size_t at = 0;
    while (at + headerBytes <= len && p[at] != 0) {
        const uint8_t* f = p + at;
        size_t size = 0;
        bool unsync = false;
        if (version == 2) {
            size = (size_t{f[3]} << 16) | (size_t{f[4]} << 8) | f[5];
        } else if (version == 3) {
            size = Be32(f + 4);
        } else {
            size = Syncsafe(f + 4);
            unsync = (f[9] & 0x02) != 0;
            // Compressed or encrypted bodies, and the data length word, are not read.
            if (f[9] & 0x0D) {
                at += headerBytes + size;
                continue;
            }
        }
        if (size > len - at - headerBytes) return false;
        const bool comment = version == 2 ? std::memcmp(f, "COM", 3) == 0 : Is(f, "COMM");
        if (comment) {
            const uint8_t* body = f + headerBytes;
            if (unsync) {
                const std::vector<uint8_t> plain = Resync(body, size);
                if (ReadComment(plain.data(), plain.size(), smpb)) return true;
            } else if (ReadComment(body, size, smpb)) {
                return true;
            }
        }
        at += headerBytes + size;
    }
    return false;
}

int32_t MinFrameBytes(const MpegHeader& h) {
    // The lowest bitrate of the stream's layer, version and sampling frequency.
    const uint8_t bytes[4] = {0xFF,
                              static_cast<uint8_t>(0xF0 | (h.id << 3) | (h.layer_code << 1) | 1),
                              static_cast<uint8_t>((1 << 4) | (h.sample_rate_index << 2)), 0};
    MpegHeader low;
    int32_t offset = 0;
    FrameLayout layout;
    if (!mpa_parse_header(bytes, 4, &low, &offset) || !mpa_frame_layout(&low, &layout)) return 0;
    return layout.frame_bytes;
}

// True when `frames` frames fit `bytes` bytes of the stream (the information frame included),
// allowing a few frames' worth of data after the last one.
bool FramesFitBytes(int64_t frames, int64_t bytes, const MpegHeader& h) {
    const int64_t smallest = MinFrameBytes(h), largest = mpa_max_frame_bytes(&h);
    if (smallest <= 0 || largest <= 0) return false;
    return frames * smallest <= bytes && bytes <= (frames + 4) * largest;
}

}  // namespace

bool Mp3ReadInfoFrame(const uint8_t* frame, size_t len, const MpegHeader& h, Mp3InfoFrame* tag) {
    *tag = {};
    if (h.layer_code != 1 || len < 4) return false;
    const size_t at = 4 + (h.protection == 0 ? 2 : 0) + SideInfoBytes(h);
    if (at + 4 <= len && (Is(frame + at, "Xing") || Is(frame + at, "Info"))) {
        return ReadXing(frame, at, len, tag);
    }
    return ReadVbri(frame, len, tag);
}

bool Mp3ParseItunSmpb(const char* text, size_t len, Mp3ItunSmpb* smpb) {
    // Whitespace-separated hexadecimal numbers; the second to fourth are wanted.
    uint64_t numbers[4] = {};
    int count = 0;
    size_t i = 0;
    while (count < 4) {
        while (i < len && (text[i] == ' ' || text[i] == '\t')) ++i;
        if (i == len) break;
        uint64_t v = 0;
        int digits = 0;
        for (; i < len && text[i] != ' ' && text[i] != '\t'; ++i, ++digits) {
            const char c = text[i];
            int d;
            if (c >= '0' && c <= '9') {
                d = c - '0';
            } else if (c >= 'a' && c <= 'f') {
                d = c - 'a' + 10;
            } else if (c >= 'A' && c <= 'F') {
                d = c - 'A' + 10;
            } else {
                return false;
            }
            if (digits == 16) return false;
            v = (v << 4) | static_cast<uint64_t>(d);
        }
        numbers[count++] = v;
    }
    if (count < 3 || numbers[1] > kMp3MaxCodecSamples || numbers[2] > kMp3MaxCodecSamples ||
        numbers[3] > (uint64_t{1} << 40)) {
        return false;
    }
    smpb->delay = static_cast<int32_t>(numbers[1]);
    smpb->padding = static_cast<int32_t>(numbers[2]);
    smpb->samples = static_cast<int64_t>(numbers[3]);
    return true;
}

bool Mp3FindItunSmpb(const uint8_t* tag, size_t len, Mp3ItunSmpb* smpb) {
    if (len < 10 || std::memcmp(tag, "ID3", 3) != 0) return false;
    const int version = tag[3];
    if (version < 2 || version > 4) return false;
    const uint8_t flags = tag[5];
    const size_t size = std::min<size_t>(Syncsafe(tag + 6), len - 10);
    const uint8_t* body = tag + 10;
    std::vector<uint8_t> plain;
    if ((flags & 0x80) && version < 4) {
        // The whole tag is unsynchronised (version 4 marks it frame by frame).
        plain = Resync(body, size);
        body = plain.data();
    }
    size_t bodyBytes = plain.empty() ? size : plain.size();
    if ((flags & 0x40) && version == 2) return false;  // compressed: not read
    if ((flags & 0x40) && version > 2) {
        if (bodyBytes < 4) return false;
        const size_t extended = version == 3 ? 4 + size_t{Be32(body)} : Syncsafe(body);
        if (extended > bodyBytes) return false;
        body += extended;
        bodyBytes -= extended;
    }
    return FindInFrames(body, bodyBytes, version, smpb);
}

Mp3Gapless Mp3GaplessPlan(const MpegHeader& h, const Mp3InfoFrame& info, const Mp3ItunSmpb* smpb,
                          int64_t streamBytes) {
    const Mp3Gapless plain;
    FrameLayout layout;
    if (h.layer_code != 1 || !mpa_frame_layout(&h, &layout)) return plain;
    const int64_t samplesPerFrame = layout.samples;
    const bool infoFrame = info.kind != Mp3TagKind::None;
    int64_t delay = -1, padding = -1;
    if (infoFrame && info.delay >= 0) {
        delay = info.delay;
        padding = info.padding;
    } else if (smpb) {
        delay = smpb->delay;
        padding = smpb->padding;
    }
    if (!infoFrame && delay < 0) return plain;
    if (delay > kMp3MaxCodecSamples || padding > kMp3MaxCodecSamples) return plain;

    Mp3Gapless plan;
    plan.trimmed = true;
    const int64_t skipAudio = delay >= 0 ? delay + kMp3DecoderDelay : 0;
    plan.skip = (infoFrame ? samplesPerFrame : 0) + skipAudio;
    if (infoFrame && info.frames >= 0) {
        // The frame count must fit the stream's bytes: its own byte count, which must in turn
        // fit the file (with room for tags after the last frame), or the file's size.
        if (info.bytes >= 0 && streamBytes >= 0 &&
            (info.bytes > streamBytes + mpa_max_frame_bytes(&h) ||
             info.bytes < streamBytes - std::max<int64_t>(streamBytes / 8, 64 * 1024))) {
            return plain;
        }
        const int64_t bytes = info.bytes >= 0 ? info.bytes : streamBytes;
        if (bytes >= 0 ? !FramesFitBytes(info.frames, bytes, h) : info.frames > (int64_t{1} << 32))
            return plain;
        const int64_t cut = std::max<int64_t>(padding - kMp3DecoderDelay, 0);
        plan.length = info.frames * samplesPerFrame - skipAudio - cut;
        if (plan.length <= 0) return plain;
        plan.audioFrames = info.frames;
        plan.continues = padding >= 0 && padding < kMp3DecoderDelay;
        // iTunes' own count of the samples must agree when both are given; it is the exact one.
        if (smpb && info.delay < 0 && smpb->samples > 0) {
            if (smpb->samples > plan.length || smpb->samples < plan.length - samplesPerFrame)
                return plain;
            plan.length = smpb->samples;
        }
    } else if (smpb && smpb->samples > 0) {
        // Without a frame count the comment's own sample count ends the stream, when the
        // stream's bytes can hold that many.
        const int64_t smallest = MinFrameBytes(h);
        if (streamBytes >= 0 && smallest > 0 &&
            smpb->samples > (streamBytes / smallest + 1) * samplesPerFrame) {
            return plain;
        }
        plan.length = smpb->samples;
    }
    if (plan.length != -1 && plan.length <= 0) return plain;
    return plan;
}

int64_t Mp3ReducedSkip(const Mp3Gapless& plan, int32_t reduction) {
    return plan.skip >> reduction;
}

int64_t Mp3ReducedLength(const Mp3Gapless& plan, int32_t reduction) {
    if (plan.length < 0) return -1;
    return (plan.length + (int64_t{1} << reduction) - 1) >> reduction;
}
