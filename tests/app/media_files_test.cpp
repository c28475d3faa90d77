// Which list a file joins: by its extension, else by its first bytes; and a folder's files.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "app/MediaFiles.h"
#include "common/disc_image.h"

namespace {

// An MPEG-1 Layer III frame header, 128 kbit/s at 44.1 kHz: 417-byte frames.
const std::string kFrameHeader("\xFF\xFB\x90\x00", 4);
const std::string kFrame = kFrameHeader + std::string(413, '\0');

TEST(MediaFilesTest, KindByExtensionThenByContent) {
    const auto dir = orvane_test::FreshTempDir("kinds");
    const struct {
        const char* name;
        std::string content;
        MediaKind kind;
    } cases[] = {
        {"a.mid", "not really", MediaKind::Midi},
        {"b.KAR", "", MediaKind::Midi},
        {"c.Mp3", "", MediaKind::Mpeg},
        {"d.mp2", "", MediaKind::Mpeg},
        {"smf", std::string("MThd\0\0\0\6\0\0\0\1\0\x60", 14), MediaKind::Midi},
        {"riff.dat", std::string("RIFF\x20\0\0\0RMIDdata", 16), MediaKind::Midi},
        {"wave.dat", std::string("RIFF\x20\0\0\0WAVEfmt ", 16), MediaKind::Other},
        {"tagged", "ID3\x03\0\0\0\0\0\0", MediaKind::Mpeg},
        {"frames", kFrame + kFrame, MediaKind::Mpeg},
        {"late-frames", std::string(600, 'x') + kFrame + kFrame, MediaKind::Mpeg},
        {"too-late", std::string(1100, 'x') + kFrame + kFrame, MediaKind::Other},
        {"one-sync", kFrame + std::string(100, 'y') + kFrame, MediaKind::Other},
        {"text.txt", "hello", MediaKind::Other},
        {"empty", "", MediaKind::Other},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::ofstream(dir / c.name, std::ios::binary) << c.content;
        EXPECT_EQ(MediaKindOf(QString::fromStdString((dir / c.name).string())), c.kind);
    }
    EXPECT_EQ(MediaKindOf(QString::fromStdString((dir / "missing").string())), MediaKind::Other);
    std::filesystem::remove_all(dir);
}

TEST(MediaFilesTest, AFolderGivesItsFilesInNameOrder) {
    const auto dir = orvane_test::FreshTempDir("folder");
    std::filesystem::create_directories(dir / "sub");
    for (const char* name : {"c.mid", "a.mp3", "b.mid", "sub/d.mid"}) std::ofstream(dir / name);
    const QString base = QString::fromStdString(dir.string());
    EXPECT_EQ(FilesOf(base), QStringList({base + "/a.mp3", base + "/b.mid", base + "/c.mid"}));
    EXPECT_EQ(FilesOf(base + "/b.mid"), QStringList({base + "/b.mid"}));
    EXPECT_EQ(FilesOf(base + "/none"), QStringList());
    std::filesystem::remove_all(dir);
}

}  // namespace
