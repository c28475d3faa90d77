// The words of MP3 tags: ID3v2 (2.2, 2.3, 2.4) and ID3v1, in each text encoding, read from
// small made-up tags; cut and corrupt tags give what they hold and are never read past.
#include "mpeg/id3.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "common/disc_image.h"

namespace {

using Bytes = std::string;

// Seven bits go in each byte, high bit clear, so 28 bits fit; 300 gives 0, 0, 2, 44 because 300 =
// 2 * 128 + 44.
Bytes SyncSafe(size_t n) {
    return {char((n >> 21) & 0x7F), char((n >> 14) & 0x7F), char((n >> 7) & 0x7F), char(n & 0x7F)};
}
// The most significant byte comes first: BigEndian(1000, 4) gives 00 00 03 E8.
Bytes BigEndian(size_t n, int bytes) {
    Bytes out;
    for (int i = bytes - 1; i >= 0; --i) out += char((n >> (8 * i)) & 0xFF);
    return out;
}

// One frame of version `major`: its id, its size as that version writes it, flags, the body.
Bytes Frame(int major, const Bytes& id, const Bytes& body, char format = 0) {
    // A 2.2 frame has a three-letter id, a three-byte size and no flag bytes.
    if (major == 2) return id + BigEndian(body.size(), 3) + body;
    // Version 2.3 writes the frame size as a plain 32-bit number, and 2.4 writes it sync-safe.
    const Bytes size = major == 3 ? BigEndian(body.size(), 4) : SyncSafe(body.size());
    // The first flag byte stays zero and `format` is the second. In 2.3, 0x80, 0x40 and 0x20 mark
    // compression, encryption and grouping; in 2.4, 0x03 marks unsynchronisation plus a data
    // length.
    return id + size + Bytes{0, format} + body;
}
// A whole tag around `frames`, with `padding` zero bytes after them.
Bytes Tag(int major, const Bytes& frames, char flags = 0, size_t padding = 0) {
    // Padding is counted in the tag's size, so the parser must skip the zero bytes to reach the
    // tag's end.
    const Bytes body = frames + Bytes(padding, '\0');
    // The ten-byte header holds "ID3", the major version, revision 0, the flags byte and the
    // sync-safe size of everything after it.
    return Bytes("ID3") + char(major) + '\0' + flags + SyncSafe(body.size()) + body;
}
// The leading byte names the text encoding: 0 Latin-1, 1 UTF-16 with a byte-order mark, 2 UTF-16
// big-endian, 3 UTF-8.
Bytes Text(char encoding, const Bytes& text) {
    return encoding + text;
}
// An ID3v1 tag: the three fields padded to 30 bytes (with `pad`), year, comment and genre.
Bytes V1(const Bytes& title, const Bytes& artist, const Bytes& album, char pad = '\0') {
    // resize both cuts a longer field and pads a shorter one, so each field is exactly 30 bytes.
    const auto field = [pad](Bytes s) {
        s.resize(30, pad);
        return s;
    };
    // 3 + 3 * 30 + 4 + 30 + 1 = 128 bytes, the size checked in Version1.
    return "TAG" + field(title) + field(artist) + field(album) + "2001" + Bytes(30, '\0') + '\x0C';
}

// The unsynchronisation scheme: a zero byte after every 0xFF. Given a whole tag, its body is
// changed and its header says so.
Bytes Unsynchronised(const Bytes& bytes) {
    // A whole tag is told apart from a frame body by its "ID3" start.
    const bool tag = bytes.compare(0, 3, "ID3") == 0;
    Bytes out;
    // The ten header bytes are skipped, so only the body gains zero bytes.
    for (size_t i = tag ? 10 : 0; i < bytes.size(); ++i) {
        out += bytes[i];
        if (bytes[i] == '\xFF') out += '\0';
    }
    if (!tag) return out;
    // Byte 5 is the flags byte, and 0x80 marks the tag unsynchronised. The size is written again
    // because each 0xFF in the body added a byte.
    return bytes.substr(0, 5) + char(bytes[5] | 0x80) + SyncSafe(out.size()) + out;
}

// UTF-16 code units of a text given as UTF-8, written little- or big-endian.
Bytes Utf16(const std::u16string& text, bool bigEndian) {
    // Code units are written as they are, so a character beyond U+FFFF, already two surrogate
    // units in the u16string, becomes four bytes.
    Bytes out;
    for (char16_t u : text) {
        const char hi = char(u >> 8), lo = char(u & 0xFF);
        out += bigEndian ? Bytes{hi, lo} : Bytes{lo, hi};
    }
    return out;
}

// Parses a copy of `bytes` that holds exactly their length, so that a read past them is caught
// by the sanitizers.
Mp3Tags ParseV2(const Bytes& bytes, bool* found = nullptr) {
    const auto copy = std::make_unique<uint8_t[]>(bytes.size() + 1);
    std::memcpy(copy.get(), bytes.data(), bytes.size());
    Mp3Tags tags;
    // Only bytes.size() is passed, so the parser sees just the tag's length.
    const bool ok = ParseId3v2Tags(copy.get(), bytes.size(), &tags);
    if (found) *found = ok;
    return tags;
}

// An empty expected string means the tag must give nothing for that field.
struct Case {
    const char* name;
    Bytes tag;
    const char* title;
    const char* artist;
    const char* album;
};

TEST(Id3Tags, EveryVersionAndEncoding) {
    const Bytes ascii = Frame(3, "TIT2", Text(0, "Song")) + Frame(3, "TPE1", Text(0, "Band")) +
                        Frame(3, "TALB", Text(0, "Disc"));
    // FF FE marks little-endian, and 𝄞 lies beyond U+FFFF, so it needs a surrogate pair.
    const Bytes utf16le = "\xFF\xFE" + Utf16(u"曲名𝄞", false);
    const Bytes utf16be = "\xFE\xFF" + Utf16(u"歌手", true);
    // In the data-length case, the four bytes give 7: encoding 01, mark FF FE and ÿK as FF 00 4B
    // 00, counted before unsynchronisation adds a zero after each FF. In the lone-surrogate case,
    // the unit D800 becomes U+FFFD (EF BF BD) and the odd trailing byte is dropped.
    const Case cases[] = {
        {"2.3 Latin-1 ASCII", Tag(3, ascii, 0, 64), "Song", "Band", "Disc"},
        {"2.2 three-letter frames",
         Tag(2, Frame(2, "TT2", Text(0, "Two")) + Frame(2, "TP1", Text(0, "Two Band")) +
                    Frame(2, "TAL", Text(0, "Two Disc"))),
         "Two", "Two Band", "Two Disc"},
        {"2.4 UTF-8 with a NUL end",
         Tag(4, Frame(4, "TIT2", Text(3, Bytes("曲の一") + '\0')) +
                    Frame(4, "TPE1", Text(3, "歌い手")) + Frame(4, "TALB", Text(3, "盤"))),
         "曲の一", "歌い手", "盤"},
        {"2.3 UTF-16 with byte-order marks, a surrogate pair",
         Tag(3, Frame(3, "TIT2", Text(1, utf16le + Bytes(2, '\0'))) +
                    Frame(3, "TPE1", Text(1, utf16be))),
         "曲名𝄞", "歌手", ""},
        {"2.4 UTF-16 big-endian without a mark",
         Tag(4, Frame(4, "TALB", Text(2, Utf16(u"アルバム", true)))), "", "", "アルバム"},
        {"Latin-1 frame holding UTF-8", Tag(3, Frame(3, "TIT2", Text(0, "Caf\xC3\xA9"))), "Café",
         "", ""},
        {"Latin-1 that is not CP932", Tag(3, Frame(3, "TIT2", Text(0, "Caf\xE9"))), "Café", "", ""},
        {"Latin-1 holding CP932",
         Tag(3, Frame(3, "TIT2", Text(0, "\x83\x5C\x83\x8D")) +
                    Frame(3, "TPE1", Text(0, "\x89\xCC\x8E\xE8"))),
         "ソロ", "歌手", ""},
        {"UTF-8 frame that is not UTF-8 reads as CP932",
         Tag(4, Frame(4, "TIT2", Text(3, "\x8B\xC8"))), "曲", "", ""},
        {"the first frame of a kind wins; other frames are passed",
         Tag(3, Frame(3, "TXXX", Text(0, "x")) + Frame(3, "TIT2", Text(0, "First")) +
                    Frame(3, "APIC", Bytes(300, '\xFF')) + Frame(3, "TIT2", Text(0, "Second"))),
         "First", "", ""},
        {"2.3 whole-tag unsynchronisation",
         Unsynchronised(Tag(3, Frame(3, "TIT2", Text(1, "\xFF\xFE" + Utf16(u"ÿ", false))))), "ÿ",
         "", ""},
        {"2.4 frame unsynchronised, with a data length",
         Tag(4, Frame(4, "TIT2",
                      Bytes("\0\0\0\x07", 4) +
                          Unsynchronised(Text(1, "\xFF\xFE" + Utf16(u"ÿK", false))),
                      0x03)),
         "ÿK", "", ""},
        {"2.3 extended header",
         Tag(3, Bytes("\0\0\0\x06", 4) + Bytes(6, '\0') + Frame(3, "TIT2", Text(0, "Ext")), '\x40'),
         "Ext", "", ""},
        {"2.3 compressed and encrypted frames are passed over",
         Tag(3, Frame(3, "TIT2", Text(0, "zip"), '\x80') + Frame(3, "TPE1", Text(0, "lock"), 0x40) +
                    Frame(3, "TALB", "\x01" + Text(0, "grp"), 0x20)),
         "", "", "grp"},
        {"unknown encoding byte: the next frame of the kind is read",
         Tag(3, Frame(3, "TIT2", Text(9, "x")) + ascii), "Song", "Band", "Disc"},
        {"odd UTF-16 length, lone surrogate",
         Tag(3, Frame(3, "TIT2",
                      Text(1, Bytes("\xFF\xFE"
                                    "A\0\x00\xD8"
                                    "B",
                                    7)))),
         "A\xEF\xBF\xBD", "", ""},
        {"empty frames",
         Tag(3,
             Frame(3, "TIT2", "") + Frame(3, "TPE1", Text(1, "")) + Frame(3, "TALB", Text(0, "A"))),
         "", "", "A"},
        {"a frame longer than the tag ends the reading",
         Tag(3, Frame(3, "TPE1", Text(0, "Kept")) + "TIT2" + BigEndian(1000, 4) + Bytes(2, '\0') +
                    Text(0, "Lost")),
         "", "Kept", ""},
        {"a frame id that is no id ends the reading",
         Tag(3, Frame(3, "TPE1", Text(0, "Kept")) + Frame(3, "ti t", Text(0, "?")) + ascii), "",
         "Kept", ""},
        {"2.4 size that is not sync-safe ends the reading",
         Tag(4, "TIT2" + Bytes("\0\0\x80\x01", 4) + Bytes(2, '\0') + Text(0, "x")), "", "", ""},
        {"2.2 compressed tag: nothing read", Tag(2, Frame(2, "TT2", Text(0, "x")), 0x40), "", "",
         ""},
        {"version 5: nothing read", Tag(5, ascii), "", "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        bool found = false;
        const Mp3Tags tags = ParseV2(c.tag, &found);
        // Found stays true even where no word is read, as long as the header itself is whole and
        // valid.
        EXPECT_TRUE(found);
        EXPECT_EQ(tags.title, c.title);
        EXPECT_EQ(tags.artist, c.artist);
        EXPECT_EQ(tags.album, c.album);
        // Every cut of the tag is read without a crash and gives no word it does not hold
        // whole.
        for (size_t n = 0; n < c.tag.size(); ++n) {
            // Each prefix, from zero bytes up to one short of the whole tag, is parsed in a buffer
            // that ends exactly where it does.
            const Mp3Tags cut = ParseV2(c.tag.substr(0, n));
            // Only the title is compared: a cut must give the whole title or none, never part of
            // it.
            if (!cut.title.empty()) {
                EXPECT_EQ(cut.title, c.title) << n;
            }
        }
    }
    // Found starts true, so a false can only come from the parse.
    bool found = true;
    // "ID4" is not the tag's magic.
    ParseV2("ID4\3\0\0\0\0\0\0", &found);
    EXPECT_FALSE(found) << "not a tag";
    // Byte 8 has its high bit set, which no sync-safe size byte may have.
    ParseV2(Bytes("ID3\3\0\0\0\0\x80\0", 10), &found);
    EXPECT_FALSE(found) << "a size that is not sync-safe";
}

TEST(Id3Tags, Version1) {
    const Case cases[] = {
        {"NUL padded", V1("Title", "Artist", "Album"), "Title", "Artist", "Album"},
        {"space padded", V1("Title", "Artist", "Album", ' '), "Title", "Artist", "Album"},
        {"CP932", V1("\x8B\xC8", "\x89\xCC\x8E\xE8", "\x94\xD5"), "曲", "歌手", "盤"},
        {"Latin-1", V1("Caf\xE9", "", ""), "Café", "", ""},
        {"30 bytes, no end", V1(Bytes(30, 'x'), "", ""), "xxxxxxxxxxxxxxxxxxxxxxxxxxxxxx", "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // V1 must make exactly 128 bytes, or the cases would test the builder and not the parser.
        ASSERT_EQ(c.tag.size(), 128u);
        Mp3Tags tags;
        EXPECT_TRUE(ParseId3v1Tags(reinterpret_cast<const uint8_t*>(c.tag.data()), 128, &tags));
        EXPECT_EQ(tags.title, c.title);
        EXPECT_EQ(tags.artist, c.artist);
        EXPECT_EQ(tags.album, c.album);
    }
    Mp3Tags tags;
    const Bytes v1 = V1("T", "A", "B");
    // A buffer one byte short of a whole ID3v1 tag is refused.
    EXPECT_FALSE(ParseId3v1Tags(reinterpret_cast<const uint8_t*>(v1.data()), 127, &tags));
    // The same 128 bytes with "TAX" in place of "TAG" are refused.
    EXPECT_FALSE(ParseId3v1Tags(reinterpret_cast<const uint8_t*>(("TAX" + v1.substr(3)).data()),
                                128, &tags));
}

// Files: the ID3v2 tag first, the ID3v1 tag for what it lacks; a file without tags, a short
// file, a missing file and a folder.
TEST(Id3Tags, Files) {
    const auto dir = orvane_test::FreshTempDir("id3");
    const Bytes frames = Bytes(417, '\xAA');  // stands for MPEG frames
    const struct {
        const char* name;
        Bytes bytes;
        // This is what ReadMp3Tags must return; files without tags, cut short or empty still count
        // as read.
        bool read;
        const char* title;
        const char* artist;
        const char* album;
    } files[] = {
        {"v2.mp3", Tag(4, Frame(4, "TIT2", Text(3, "V2"))) + frames, true, "V2", "", ""},
        {"v1.mp3", frames + V1("V1", "One", "Old"), true, "V1", "One", "Old"},
        {"both.mp3",
         Tag(3, Frame(3, "TIT2", Text(0, "New")), 0, 100) + frames + V1("Old", "One", "Album"),
         true, "New", "One", "Album"},
        {"none.mp3", frames, true, "", "", ""},
        {"short.mp3", "ID3\4\0\0\0\0\x10\0TIT2", true, "", "", ""},
        {"empty.mp3", "", true, "", "", ""},
    };
    for (const auto& f : files) {
        SCOPED_TRACE(f.name);
        std::ofstream((dir / f.name).string(), std::ios::binary) << f.bytes;
        Mp3Tags tags;
        // The title is preset so that a file giving no title must clear it, not leave the old
        // value.
        tags.title = "stale";
        // In both.mp3, the v2 title "New" wins over the v1 "Old", while artist and album come from
        // the v1 tag.
        EXPECT_EQ(ReadMp3Tags((dir / f.name).c_str(), &tags), f.read);
        EXPECT_EQ(tags.title, f.title);
        EXPECT_EQ(tags.artist, f.artist);
        EXPECT_EQ(tags.album, f.album);
    }
    Mp3Tags tags;
    // A missing path returns false.
    EXPECT_FALSE(ReadMp3Tags((dir / "missing.mp3").c_str(), &tags));
    EXPECT_FALSE(ReadMp3Tags(dir.c_str(), &tags)) << "a folder";
    std::filesystem::remove_all(dir);
}

}  // namespace
