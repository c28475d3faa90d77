#include "mpeg/id3.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <string_view>
#include <vector>

#include "platform/text/legacy_text.h"

int64_t Id3v2TagLength(const uint8_t* data, int64_t len) {
    // "ID3", major version, revision, flags, four 7-bit size bytes (the body's length).
    if (len < 10 || data[0] != 'I' || data[1] != 'D' || data[2] != '3') return 0;
    if (data[3] == 0xFF || data[4] == 0xFF) return 0;
    int64_t size = 0;
    for (int i = 6; i < 10; ++i) {
        if (data[i] & 0x80) return 0;
        size = (size << 7) | data[i];
    }
    const bool footer = (data[5] & 0x10) != 0;  // version 4 only; the bit is unused before
    return 10 + size + (footer ? 10 : 0);
}

namespace {

// Passes `count` bytes of `file`; false when the file ends first or cannot be read.
bool SkipBytes(std::FILE* file, int64_t count) {
    if (count == 0) return true;
    if (fseeko(file, static_cast<off_t>(count), SEEK_CUR) == 0) return true;
    uint8_t scrap[16384];
    while (count > 0) {
        const size_t want =
            count < static_cast<int64_t>(sizeof scrap) ? static_cast<size_t>(count) : sizeof scrap;
        const size_t got = std::fread(scrap, 1, want, file);
        if (got == 0) return false;
        count -= static_cast<int64_t>(got);
    }
    return true;
}

// Reads until `capacity` bytes are held in `buffer` from `held` on, or the file ends.
size_t Fill(std::FILE* file, uint8_t* buffer, size_t held, size_t capacity) {
    while (held < capacity) {
        const size_t got = std::fread(buffer + held, 1, capacity - held, file);
        if (got == 0) break;
        held += got;
    }
    return held;
}

}  // namespace

StreamHead ReadStreamHead(std::FILE* file, uint8_t* head, size_t capacity) {
    StreamHead h;
    h.bytes = Fill(file, head, 0, capacity);
    for (;;) {
        const int64_t tag = Id3v2TagLength(head, static_cast<int64_t>(h.bytes));
        if (tag == 0 || std::ferror(file)) break;
        h.tagBytes += tag;
        if (!h.hasSmpb && tag <= static_cast<int64_t>(h.bytes)) {
            h.hasSmpb = Mp3FindItunSmpb(head, static_cast<size_t>(tag), &h.smpb);
        }
        if (tag < static_cast<int64_t>(h.bytes)) {
            // The next bytes are already held.
            const size_t rest = h.bytes - static_cast<size_t>(tag);
            std::memmove(head, head + tag, rest);
            h.bytes = Fill(file, head, rest, capacity);
        } else if (!h.hasSmpb && tag <= kMaxTagScanned) {
            // A tag reaching past what is held is read whole to look for the comment. A file
            // shorter than it declares has nothing after it.
            std::vector<uint8_t> whole(head, head + h.bytes);
            whole.resize(static_cast<size_t>(tag));
            const size_t got = Fill(file, whole.data(), h.bytes, whole.size());
            h.hasSmpb = Mp3FindItunSmpb(whole.data(), got, &h.smpb);
            h.bytes = got == whole.size() ? Fill(file, head, 0, capacity) : 0;
        } else {
            // A tag reaching past what is held: a file shorter than it declares has nothing
            // after it.
            h.bytes = SkipBytes(file, tag - static_cast<int64_t>(h.bytes))
                          ? Fill(file, head, 0, capacity)
                          : 0;
        }
    }
    h.readFailed = std::ferror(file) != 0;
    return h;
}

// The words of the tags.

namespace {

// The largest ID3v2 tag read for its words: beyond it (a tag swollen by pictures) only the
// frames within the first part are read.
constexpr size_t kMaxTagRead = 16 << 20;

void AppendUtf8(std::string& out, uint32_t cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

constexpr uint32_t kReplacement = 0xFFFD;

// Latin-1 text as taggers wrote it: kept where it is UTF-8, read as CP932 where it decodes as
// CP932 (Japanese taggers wrote their system's code page), else as Latin-1.
std::string SingleByteText(std::string_view bytes) {
    return orvane::text::LegacyTextToUtf8(bytes);
}

// UTF-16 up to its first NUL; unpaired surrogates become U+FFFD, an odd last byte is dropped.
std::string Utf16Text(const uint8_t* p, size_t n, bool bigEndian) {
    std::string out;
    const auto unit = [&](size_t i) -> uint32_t {
        return bigEndian ? (p[i] << 8 | p[i + 1]) : (p[i + 1] << 8 | p[i]);
    };
    for (size_t i = 0; i + 1 < n; i += 2) {
        const uint32_t u = unit(i);
        if (u == 0) break;
        if (u >= 0xD800 && u <= 0xDBFF && i + 3 < n) {
            const uint32_t low = unit(i + 2);
            if (low >= 0xDC00 && low <= 0xDFFF) {
                AppendUtf8(out, 0x10000 + ((u - 0xD800) << 10) + (low - 0xDC00));
                i += 2;
                continue;
            }
        }
        AppendUtf8(out, u >= 0xD800 && u <= 0xDFFF ? kReplacement : u);
    }
    return out;
}

// The bytes up to the first NUL.
std::string_view UpToNul(const uint8_t* p, size_t n) {
    const auto* end = static_cast<const uint8_t*>(std::memchr(p, 0, n));
    return {reinterpret_cast<const char*>(p), end ? static_cast<size_t>(end - p) : n};
}

// The first string of a text frame: its encoding byte, then the text.
std::string FrameText(const uint8_t* body, size_t n) {
    if (n < 1) return {};
    const uint8_t* p = body + 1;
    const size_t len = n - 1;
    switch (body[0]) {
        case 0:
            return SingleByteText(UpToNul(p, len));
        case 1:  // UTF-16 with a byte-order mark; without one, as little-endian
            if (len >= 2 && p[0] == 0xFE && p[1] == 0xFF) return Utf16Text(p + 2, len - 2, true);
            if (len >= 2 && p[0] == 0xFF && p[1] == 0xFE) return Utf16Text(p + 2, len - 2, false);
            return Utf16Text(p, len, false);
        case 2:
            return Utf16Text(p, len, true);
        case 3:  // UTF-8; bytes that are not are read as a Latin-1 frame's
            return SingleByteText(UpToNul(p, len));
        default:
            return {};
    }
}

// Undoes the unsynchronisation scheme: a 0x00 that follows 0xFF was inserted by the writer.
std::vector<uint8_t> Resynchronised(const uint8_t* p, size_t n) {
    std::vector<uint8_t> out;
    out.reserve(n);
    for (size_t i = 0; i < n; ++i) {
        if (i > 0 && p[i] == 0 && p[i - 1] == 0xFF) continue;
        out.push_back(p[i]);
    }
    return out;
}

uint32_t BigEndian(const uint8_t* p, int bytes) {
    uint32_t v = 0;
    for (int i = 0; i < bytes; ++i) v = v << 8 | p[i];
    return v;
}

// A 28-bit size in four 7-bit bytes; false when a byte has its top bit set.
bool SyncSafe(const uint8_t* p, uint32_t& v) {
    v = 0;
    for (int i = 0; i < 4; ++i) {
        if (p[i] & 0x80) return false;
        v = v << 7 | p[i];
    }
    return true;
}

std::string* FieldOf(const uint8_t* id, int major, Mp3Tags& tags) {
    const std::string_view name(reinterpret_cast<const char*>(id), major == 2 ? 3 : 4);
    if (name == "TIT2" || name == "TT2") return &tags.title;
    if (name == "TPE1" || name == "TP1") return &tags.artist;
    if (name == "TALB" || name == "TAL") return &tags.album;
    return nullptr;
}

bool FrameIdChar(uint8_t c) {
    return (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

// The text of one frame's data, by its format flags (2.3 and 2.4); empty when it is compressed
// or encrypted, or its extra bytes do not fit.
std::string FrameData(const uint8_t* data, size_t n, int major, uint8_t format, bool tagUnsync) {
    if (major == 3) {
        if (format & 0xC0) return {};                 // compressed or encrypted
        const size_t skip = (format & 0x20) ? 1 : 0;  // a grouping byte
        return n < skip ? std::string() : FrameText(data + skip, n - skip);
    }
    if (major == 4) {
        if (format & 0x0C) return {};  // compressed or encrypted
        size_t skip = (format & 0x40) ? 1 : 0;
        if (format & 0x01) skip += 4;  // the data length indicator
        if (n < skip) return {};
        if ((format & 0x02) || tagUnsync) {
            const std::vector<uint8_t> plain = Resynchronised(data + skip, n - skip);
            return FrameText(plain.data(), plain.size());
        }
        return FrameText(data + skip, n - skip);
    }
    return FrameText(data, n);
}

}  // namespace

bool ParseId3v2Tags(const uint8_t* data, size_t len, Mp3Tags* tags) {
    if (len < 10 || data[0] != 'I' || data[1] != 'D' || data[2] != '3') return false;
    uint32_t size = 0;
    if (data[3] == 0xFF || data[4] == 0xFF || !SyncSafe(data + 6, size)) return false;
    const int major = data[3];
    const uint8_t flags = data[5];
    // Version 2.2 with its compression bit set has no known scheme: nothing in it is read.
    if (major < 2 || major > 4 || (major == 2 && (flags & 0x40))) return true;
    const uint8_t* body = data + 10;
    size_t bodyLen = std::min<size_t>(size, len - 10);
    std::vector<uint8_t> plain;
    if ((flags & 0x80) && major < 4) {
        plain = Resynchronised(body, bodyLen);
        body = plain.data();
        bodyLen = plain.size();
    }
    size_t pos = 0;
    if (major >= 3 && (flags & 0x40)) {  // an extended header
        if (bodyLen < 4) return true;
        uint32_t extended = 0;
        if (major == 3)
            extended = 4 + BigEndian(body, 4);
        else if (!SyncSafe(body, extended))
            return true;
        pos = extended;
    }
    const size_t headLen = major == 2 ? 6 : 10;
    while (pos <= bodyLen && bodyLen - pos >= headLen) {
        const uint8_t* head = body + pos;
        if (head[0] == 0) break;  // padding
        if (!FrameIdChar(head[0]) || !FrameIdChar(head[1]) || !FrameIdChar(head[2]) ||
            (major > 2 && !FrameIdChar(head[3])))
            break;
        uint32_t frameLen = 0;
        if (major == 2)
            frameLen = BigEndian(head + 3, 3);
        else if (major == 3)
            frameLen = BigEndian(head + 4, 4);
        else if (!SyncSafe(head + 4, frameLen))
            break;
        pos += headLen;
        if (frameLen > bodyLen - pos) break;  // cut short
        std::string* field = FieldOf(head, major, *tags);
        if (field && field->empty())
            *field = FrameData(body + pos, frameLen, major, major > 2 ? head[9] : 0,
                               (flags & 0x80) != 0);
        pos += frameLen;
    }
    return true;
}

bool ParseId3v1Tags(const uint8_t* data, size_t len, Mp3Tags* tags) {
    if (len < 128 || data[0] != 'T' || data[1] != 'A' || data[2] != 'G') return false;
    const auto field = [&](size_t offset, std::string& out) {
        if (!out.empty()) return;
        std::string_view text = UpToNul(data + offset, 30);
        while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
        out = SingleByteText(text);
    };
    field(3, tags->title);
    field(33, tags->artist);
    field(63, tags->album);
    return true;
}

bool ReadMp3Tags(const char* path, Mp3Tags* tags) {
    *tags = Mp3Tags{};
    struct stat st;
    if (::stat(path, &st) != 0 || !S_ISREG(st.st_mode)) return false;
    std::FILE* file = std::fopen(path, "rb");
    if (!file) return false;
    uint8_t head[10];
    const size_t got = Fill(file, head, 0, sizeof head);
    const int64_t tagLen = Id3v2TagLength(head, static_cast<int64_t>(got));
    if (tagLen > 0) {
        std::vector<uint8_t> tag(std::min<size_t>(static_cast<size_t>(tagLen), kMaxTagRead));
        std::memcpy(tag.data(), head, got);
        const size_t held = Fill(file, tag.data(), got, tag.size());
        ParseId3v2Tags(tag.data(), held, tags);
    }
    uint8_t tail[128];
    if (st.st_size >= static_cast<off_t>(sizeof tail) + tagLen &&
        fseeko(file, -static_cast<off_t>(sizeof tail), SEEK_END) == 0 &&
        Fill(file, tail, 0, sizeof tail) == sizeof tail) {
        ParseId3v1Tags(tail, sizeof tail, tags);
    }
    std::fclose(file);
    return true;
}
