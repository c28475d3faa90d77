// Which list a file joins: by its extension, else by its first bytes; and a folder's files.
#include <gtest/gtest.h>

#include <QFile>
#include <filesystem>
#include <fstream>
#include <string>

#include "app/MediaFiles.h"
#include "common/disc_image.h"

namespace {

// The window asks the program's one rule (tested in full with it), by the name's bytes: a
// name that is not UTF-8 is still looked into.
TEST(MediaFilesTest, TheWindowUsesTheOneRuleByTheNamesBytes) {
    const auto dir = orvane_test::FreshTempDir("kinds");
    const std::string name = (dir / "\x8B\xC8").string();  // CP932 bytes, not UTF-8
    std::ofstream(name, std::ios::binary) << std::string("MThd\0\0\0\6\0\0\0\1\0\x60", 14);
    EXPECT_EQ(MediaKindOf(QByteArray(name.c_str())), MediaKind::Midi);
    std::ofstream(dir / "a.KAR") << "not really";
    EXPECT_EQ(MediaKindOf(QString::fromStdString((dir / "a.KAR").string())), MediaKind::Midi);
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
