// Adding MIDI and MP3 files to their lists.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QListWidget>
#include <fstream>

#include "common/disc_image.h"
#include "common/qt_test_env.h"
#include "console/FormTemplate.h"
#include "console/OrvaneView.h"
#include "platform/cdaudio/fake_cdaudio.h"
#include "view_on_devices.h"

namespace {

// One row per file list: the view's menu command, the list control it fills, the console's path
// table and what the file dialog must be asked for. The command and table are pointers to members,
// so one test body serves both lists.
struct ListCase {
    const char* name;
    void (COrvaneView::*command)();
    int listId;
    std::vector<std::string> COrvaneConsole::*table;
    const char* filter;
    const char* suffix;
};

// Each test loops over both rows under SCOPED_TRACE, so a failure names its list.
const ListCase kLists[] = {
    {"MIDI", &COrvaneView::OnAddMidiFile, IDC_MIDI_LIST, &COrvaneConsole::midiPaths,
     "MIDIﾌｧｲﾙ (*.mid)", "mid"},
    {"MP3", &COrvaneView::OnAddMp3File, IDC_MP3_LIST, &COrvaneConsole::mp3Paths, "MP3ﾌｧｲﾙ (*.mp3)",
     "mp3"},
};

class FilesTest : public ::testing::Test {
  protected:
    // view is declared after state and cd, so both exist when it is built on them.
    FilesTest() : view(state, cd) {}
    // qobject_cast gives null for a control that is not a QListWidget; the tests use the result
    // directly.
    QListWidget* List(int id) { return qobject_cast<QListWidget*>(view.Control(id)); }

    PlayerState state;
    orvane::cdaudio::FakeCdAudio cd;
    orvane_test::ViewOnDevices view;
};

// Each list gets four menu commands with the answers below. The third answer is empty, so only
// three items appear. Table slots 1 to 3 hold the other paths in order, and slot 4 stays empty.
// The list shows only each file's name, and the first item added stays the current row.
TEST_F(FilesTest, MenuCommandAddsBareNamesAndFullPathsAndKeepsTheFirstSelected) {
    for (const ListCase& c : kLists) {
        SCOPED_TRACE(c.name);
        const QStringList chosen = {"/music/a/one.x", "/music/b/two.x", "", "/music/c/three.x"};
        std::vector<FileDialogRequest> requests;
        int next = 0;
        // The chooser records every request and answers from `chosen` in turn, with next counting
        // the calls.
        view.SetFileChooser([&](const FileDialogRequest& r) {
            requests.push_back(r);
            return chosen[next++];
        });
        for (int i = 0; i < 4; ++i) (view.*c.command)();  // the third dialog is cancelled

        ASSERT_EQ(requests.size(), 4u);
        EXPECT_EQ(requests[0].filter, QString::fromUtf8(c.filter));
        EXPECT_EQ(requests[0].defaultSuffix, c.suffix);
        QListWidget* list = List(c.listId);
        ASSERT_EQ(list->count(), 3);
        EXPECT_EQ(list->item(0)->text(), "one.x");
        EXPECT_EQ(list->item(1)->text(), "two.x");
        EXPECT_EQ(list->item(2)->text(), "three.x");
        EXPECT_EQ(list->currentRow(), 0);
        const auto& table = view.Console().*c.table;
        EXPECT_EQ(table[0], "") << "slot 0 is never used";
        EXPECT_EQ(table[1], "/music/a/one.x");
        EXPECT_EQ(table[2], "/music/b/two.x");
        EXPECT_EQ(table[3], "/music/c/three.x");
        EXPECT_EQ(table[4], "");
    }
}

// 250 adds fill slots 1 to 250, because slot 0 is unused. That is why the table needs at least 251
// entries. The checked slots 199, 200 and 201 straddle the two-hundredth, and 250 is the last.
TEST_F(FilesTest, TablesGrowPastTheirFirstTwoHundredSlots) {
    for (const ListCase& c : kLists) {
        SCOPED_TRACE(c.name);
        int n = 0;
        view.SetFileChooser(
            [&](const FileDialogRequest&) { return QStringLiteral("/m/f%1.x").arg(++n); });
        for (int i = 0; i < 250; ++i) (view.*c.command)();
        EXPECT_EQ(List(c.listId)->count(), 250);
        const auto& table = view.Console().*c.table;
        ASSERT_GE(table.size(), 251u);
        for (int slot : {1, 199, 200, 201, 250})
            EXPECT_EQ(table[slot], "/m/f" + std::to_string(slot) + ".x");
        EXPECT_EQ(List(c.listId)->item(249)->text(), "f250.x");
        EXPECT_EQ(List(c.listId)->currentRow(), 0);
    }
}

TEST_F(FilesTest, JapaneseNamesShowWholeAndTheirPathsOpen) {
    const auto dir = orvane_test::FreshTempDir("files");
    const std::filesystem::path folder = dir / "日本語フォルダ";
    std::filesystem::create_directories(folder);
    const std::filesystem::path file = folder / "さくら・桜の歌.mid";
    std::ofstream(file) << "MThd";
    // The path goes through QFile::decodeName, so the chooser returns what a dialog on this system
    // would give for those bytes.
    const QString path = QFile::decodeName(QByteArray::fromStdString(file.string()));

    view.SetFileChooser([&](const FileDialogRequest&) { return path; });
    view.OnAddMidiFile();
    EXPECT_EQ(List(IDC_MIDI_LIST)->item(0)->text(), "さくら・桜の歌.mid");
    EXPECT_EQ(view.Console().midiPaths[1], file.string());
    std::ifstream in(view.Console().midiPaths[1]);
    std::string content;
    in >> content;
    EXPECT_EQ(content, "MThd") << "the stored path opens the file";

    // With the device state set to MIDI, the track text box must show the same whole name as the
    // list.
    state.deviceState = kDeviceMidi;
    view.Console().UpdateTrackText();
    EXPECT_EQ(qobject_cast<QLineEdit*>(view.Control(IDC_TRACK_TEXT))->text(), "さくら・桜の歌.mid");
    std::filesystem::remove_all(dir);
}

// A name in CP932 bytes shows decoded; the path keeps the bytes and opens the file.
TEST_F(FilesTest, Cp932NamesShowDecodedAndKeepTheirBytes) {
    const auto dir = orvane_test::FreshTempDir("cp932");
    const std::string bytes = "\x83\x51\x81\x5B\x83\x80\x8B\xC8";  // ゲーム曲
    for (const ListCase& c : kLists) {
        SCOPED_TRACE(c.name);
        const std::string file = (dir / (bytes + "." + c.suffix)).string();
        std::ofstream(file) << "data";
        if (c.listId == IDC_MIDI_LIST) {
            view.AddMidiFileBytes(QByteArray::fromStdString(file));
        } else {
            view.AddMp3FileBytes(QByteArray::fromStdString(file));
        }
        EXPECT_EQ(List(c.listId)->item(0)->text().toStdString(),
                  std::string("ゲーム曲.") + c.suffix);
        EXPECT_EQ((view.Console().*c.table)[1], file);
    }
    std::filesystem::remove_all(dir);
}

}  // namespace
