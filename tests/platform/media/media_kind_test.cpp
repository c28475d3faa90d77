// The one rule for what kind of file a path is: by extension, else by the first bytes of a
// regular file; a pipe or a folder is never read.
#include "platform/media/media_kind.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "common/disc_image.h"

using orvane::media::MediaKind;
using orvane::media::MediaKindOf;

namespace {

// An MPEG-1 Layer III frame header, 128 kbit/s at 44.1 kHz: 417-byte frames.
const std::string kFrameHeader("\xFF\xFB\x90\x00", 4);
const std::string kFrame = kFrameHeader + std::string(413, '\0');

TEST(MediaKind, ByExtensionThenByContent) {
    const auto dir = orvane_test::FreshTempDir("kinds");
    const struct {
        const char* name;
        std::string content;
        MediaKind kind;
    } cases[] = {
        {"a.mid", "not really", MediaKind::Midi},
        {"b.KAR", "", MediaKind::Midi},
        {"b2.rmi", "", MediaKind::Midi},
        {"b3.Midi", "", MediaKind::Midi},
        {"c.Mp3", "", MediaKind::Mpeg},
        {"d.mp2", "", MediaKind::Mpeg},
        {"d2.mpga", "", MediaKind::Mpeg},
        {"disc.CUE", "", MediaKind::DiscImage},
        {"smf", std::string("MThd\0\0\0\6\0\0\0\1\0\x60", 14), MediaKind::Midi},
        {"riff.dat", std::string("RIFF\x20\0\0\0RMIDdata", 16), MediaKind::Midi},
        {"wave.dat", std::string("RIFF\x20\0\0\0WAVEfmt ", 16), MediaKind::Other},
        {"tagged", "ID3\x03\0\0\0\0\0\0", MediaKind::Mpeg},
        {"frames", kFrame + kFrame, MediaKind::Mpeg},
        {"one-frame", kFrame, MediaKind::Mpeg},
        {"late-frames", std::string(600, 'x') + kFrame + kFrame, MediaKind::Mpeg},
        {"too-late", std::string(1100, 'x') + kFrame + kFrame, MediaKind::Other},
        {"one-sync", kFrame + std::string(100, 'y') + kFrame, MediaKind::Other},
        {"text.txt", "hello", MediaKind::Other},
        {"dot.in.folder/name", "MThd", MediaKind::Midi},
        {"empty", "", MediaKind::Other},
    };
    std::filesystem::create_directories(dir / "dot.in.folder");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::ofstream(dir / c.name, std::ios::binary) << c.content;
        EXPECT_EQ(MediaKindOf((dir / c.name).string()), c.kind);
    }
    // Not looked into: what is missing, a folder, a pipe (reading it would hang or take what
    // its writer meant for the player).
    EXPECT_EQ(MediaKindOf((dir / "missing").string()), MediaKind::Other);
    EXPECT_EQ(MediaKindOf((dir / "dot.in.folder").string()), MediaKind::Other);
    ASSERT_EQ(::mkfifo((dir / "pipe").c_str(), 0600), 0);
    EXPECT_EQ(MediaKindOf((dir / "pipe").string()), MediaKind::Other);
    std::filesystem::remove_all(dir);
}

}  // namespace
