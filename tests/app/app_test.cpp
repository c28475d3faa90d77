// The application shell: the frame, its menu and the about box, and the files and CD source of
// the command line.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <QApplication>
#include <QDialogButtonBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMenuBar>
#include <QMimeData>
#include <QPushButton>
#include <QRegularExpression>
#include <QTimer>
#include <QUrl>
#include <QtTest/QTest>
#include <algorithm>
#include <cstring>
#include <fstream>

#include "app/AboutDlg.h"
#include "app/MainFrame.h"
#include "app/OrvaneApp.h"
#include "common/disc_image.h"
#include "common/message_recorder.h"
#include "common/qt_test_env.h"
#include "common/testdata.h"
#include "console/FormTemplate.h"
#include "console/OrvaneView.h"
#include "platform/cdaudio/fake_cdaudio.h"

namespace {

// Builds an application with a fake CD device and the given command line, runs its start-up and
// returns it. A start-up that fails is recorded as a test failure, but the app is still returned,
// so the calling test goes on.
std::unique_ptr<COrvaneApp> StartApp(CommandLine line = {}) {
    auto app = std::make_unique<COrvaneApp>(std::move(line),
                                            std::make_unique<orvane::cdaudio::FakeCdAudio>());
    EXPECT_TRUE(app->InitInstance());
    return app;
}

// Texts of the list control with the given id, from top to bottom. The id must name a QListWidget,
// because the cast result is used as it comes.
QStringList ListItems(COrvaneView* view, int id) {
    QStringList items;
    auto* list = qobject_cast<QListWidget*>(view->Control(id));
    for (int i = 0; i < list->count(); ++i) items << list->item(i)->text();
    return items;
}

// The frame's minimum and maximum sizes equal its size, so a resize or a maximise leaves it
// unchanged while minimising still works. Its height is the view's height plus the menu bar's.
TEST(FrameTest, CaptionAndFixedSize) {
    orvane_test::MessageRecorder recorder;
    auto app = StartApp();
    CMainFrame* frame = app->MainFrame();
    EXPECT_EQ(frame->windowTitle(), "OrvaneVer3.0β - 無題");
    EXPECT_TRUE(frame->isVisible());
    const Qt::WindowFlags flags = frame->windowFlags();
    EXPECT_TRUE(flags & Qt::WindowMinimizeButtonHint);
    EXPECT_FALSE(flags & Qt::WindowMaximizeButtonHint);
    EXPECT_FALSE(frame->windowIcon().isNull());

    const QSize size = frame->size();
    EXPECT_EQ(frame->minimumSize(), size);
    EXPECT_EQ(frame->maximumSize(), size);
    EXPECT_EQ(size.width(), app->View()->width()) << "the frame shrinks to the form";
    EXPECT_EQ(size.height(), app->View()->height() + frame->menuBar()->height());
    frame->resize(size + QSize(100, 80));
    EXPECT_EQ(frame->size(), size);
    // Window-state changes take effect through events, so they are processed before the size is
    // read again.
    frame->showMaximized();
    QApplication::processEvents();
    EXPECT_EQ(frame->size(), size);
    frame->showMinimized();
    QApplication::processEvents();
    EXPECT_TRUE(frame->isMinimized());
}

// Each menu item is written as text=objectName, and a separator as "-". One list comparison then
// checks both the Japanese texts and the command name each item carries.
TEST(FrameTest, MenuTextsAndCommands) {
    orvane_test::MessageRecorder recorder;
    auto app = StartApp();
    QMenuBar* bar = app->MainFrame()->menuBar();
    const QList<QAction*> popups = bar->actions();
    ASSERT_EQ(popups.size(), 2);
    EXPECT_EQ(popups[0]->text(), "ファイル(&F)");
    EXPECT_EQ(popups[1]->text(), "ヘルプ(&H)");
    const auto items = [](QAction* popup) {
        QStringList texts;
        for (QAction* a : popup->menu()->actions())
            texts << (a->isSeparator() ? QStringLiteral("-")
                                       : a->text() + QLatin1Char('=') + a->objectName());
        return texts;
    };
    EXPECT_EQ(items(popups[0]), QStringList({"Midiファイルを開く=130", "ＭＰ３ファイルを開く=131",
                                             "-", "アプリケーションの終了(&X)=57665"}));
    EXPECT_EQ(items(popups[1]), QStringList({"バージョン情報 Orvane(&A)...=57664"}));

    COrvaneView* view = app->View();
    // The chooser stands in for the file dialog. It answers each request with a path under /songs
    // that ends in the suffix the request asks for. The two open items triggered next therefore
    // add menu.mid and menu.mp3 to their own lists, although neither file exists.
    view->SetFileChooser(
        [](const FileDialogRequest& r) { return "/songs/menu." + r.defaultSuffix; });
    popups[0]->menu()->actions()[0]->trigger();
    popups[0]->menu()->actions()[1]->trigger();
    EXPECT_EQ(ListItems(view, IDC_MIDI_LIST), QStringList({"menu.mid"}));
    EXPECT_EQ(ListItems(view, IDC_MP3_LIST), QStringList({"menu.mp3"}));

    // Index 3 skips the separator at index 2 to reach the exit item.
    popups[0]->menu()->actions()[3]->trigger();
    EXPECT_FALSE(app->MainFrame()->isVisible()) << "exit closes the window";
}

// A new document goes on with what plays and what the user built; the radios show the options
// the console keeps.
TEST(FrameTest, NewDocumentKeepsWhatPlaysAndShowsTheOptions) {
    orvane_test::MessageRecorder recorder;
    auto owned = std::make_unique<orvane::cdaudio::FakeCdAudio>();
    auto* cd = owned.get();
    cd->trackCount = 5;
    COrvaneApp app({}, std::move(owned));
    ASSERT_TRUE(app.InitInstance());
    // The new-document action is found by its object name, and its shortcut must be the platform's
    // standard New key.
    auto* newDocument = app.MainFrame()->findChild<QAction*>("57600");
    ASSERT_NE(newDocument, nullptr);
    EXPECT_EQ(newDocument->shortcut(), QKeySequence(QKeySequence::New));
    COrvaneView* view = app.View();
    // Repeat-all, one program entry and play are all set before the new document, so each can be
    // checked after it.
    qobject_cast<QAbstractButton*>(view->Control(IDC_REPEAT_ALL))->click();
    qobject_cast<QAbstractButton*>(view->Control(IDC_ADD_TO_PROGRAM))->click();
    qobject_cast<QAbstractButton*>(view->Control(IDC_PLAY))->click();
    // Calls made so far are cleared, so any call that remains was caused by the new document.
    cd->calls.clear();
    newDocument->trigger();
    EXPECT_TRUE(cd->calls.empty()) << "nothing is reopened, stopped or played";
    EXPECT_EQ(ListItems(view, IDC_PROGRAM_LIST).size(), 1);
    EXPECT_TRUE(qobject_cast<QAbstractButton*>(view->Control(IDC_REPEAT_ALL))->isChecked());
    EXPECT_EQ(app.View()->Console().state.repeatOption, kRepeatAll);
}

// One route per command: --play, the desktop's play (the application's control) and the play
// button are the console's one play command, and do the same to the devices.
TEST(FrameTest, PlayFromTheCommandLineTheDesktopAndTheButtonIsOneCommand) {
    orvane_test::MessageRecorder recorder;
    // Each run gets its own app and its own fake drive with four tracks. The raw pointer lets the
    // test read the fake's calls after the app has taken ownership of it.
    const auto start = [](bool play) {
        auto owned = std::make_unique<orvane::cdaudio::FakeCdAudio>();
        auto* cd = owned.get();
        cd->trackCount = 4;
        CommandLine line;
        line.play = play;
        auto app = std::make_unique<COrvaneApp>(line, std::move(owned));
        EXPECT_TRUE(app->InitInstance());
        return std::make_pair(std::move(app), cd);
    };
    // Waits until the console reports playing, then returns every call the fake device saw. This
    // lets the three runs be compared call for call.
    const auto played = [](COrvaneApp& app, orvane::cdaudio::FakeCdAudio* cd) {
        EXPECT_TRUE(QTest::qWaitFor([&] { return app.Console().state.transport == kPlaying; }));
        return cd->calls;
    };
    auto [byLine, lineCd] = start(true);
    const std::vector<std::string> fromLine = played(*byLine, lineCd);

    auto [byDesktop, desktopCd] = start(false);
    int told = 0;
    const PlayerControl control = byDesktop->Control();
    // told counts each notice whose transport is playing; a single play must produce exactly one
    // such notice.
    control.listen([&](const NowPlaying& now) { told += now.transport == kPlaying; });
    control.play();
    const std::vector<std::string> fromDesktop = played(*byDesktop, desktopCd);
    EXPECT_EQ(told, 1) << "the desktop is told once that it plays";
    EXPECT_EQ(control.now().transport, kPlaying);

    auto [byButton, buttonCd] = start(false);
    qobject_cast<QAbstractButton*>(byButton->View()->Control(IDC_PLAY))->click();
    const std::vector<std::string> fromButton = played(*byButton, buttonCd);

    // The button run must have played track 1, and the command-line and desktop runs must match it
    // exactly.
    EXPECT_NE(std::find(fromButton.begin(), fromButton.end(), "Play 1"), fromButton.end());
    EXPECT_EQ(fromLine, fromButton);
    EXPECT_EQ(fromDesktop, fromButton);
    EXPECT_TRUE(recorder.messages.empty());
}

// The box is made after the app has started, so its standard buttons show the texts the running
// application gives them.
TEST(FrameTest, ToolkitDialogsSpeakJapanese) {
    orvane_test::MessageRecorder recorder;
    auto app = StartApp();
    QDialogButtonBox buttons(QDialogButtonBox::Open | QDialogButtonBox::Cancel);
    EXPECT_EQ(buttons.button(QDialogButtonBox::Cancel)->text(), "キャンセル");
    EXPECT_EQ(buttons.button(QDialogButtonBox::Open)->text(), "開く");
}

// The file dialog of the menu, as the user meets it: in Japanese. A picture of the window with
// the dialog open goes to ORVANE_SCREENSHOT_DIR when that is set.
TEST(FrameTest, FileDialogIsJapanese) {
    orvane_test::MessageRecorder recorder;
    auto app = StartApp();
    app->MainFrame()->show();
    QStringList texts;
    // The timer fires 300 ms after OnAddMidiFile opens the modal dialog and runs inside that
    // dialog's event loop. It reads the dialog's texts and then closes it. If no modal widget is
    // up by then, nothing is read and the checks below fail.
    QTimer::singleShot(300, [&] {
        QWidget* dialog = QApplication::activeModalWidget();
        if (!dialog) return;
        // Without their mnemonics: "ファイル名(&N):" reads "ファイル名:".
        const auto bare = [](QString text) {
            // "ファイル名(&N):" loses "(&N)" first and any other '&' after that, which leaves "ファイル名:".
            return text.remove(QRegularExpression("\\(&.\\)")).remove('&');
        };
        for (auto* label : dialog->findChildren<QLabel*>()) texts << bare(label->text());
        for (auto* button : dialog->findChildren<QPushButton*>()) texts << bare(button->text());
        texts << dialog->windowTitle();
        const QString folder = qEnvironmentVariable("ORVANE_SCREENSHOT_DIR");
        if (!folder.isEmpty()) {
            dialog->grab().save(folder + "/file-dialog.png");
            app->MainFrame()->grab().save(folder + "/window-behind-dialog.png");
        }
        dialog->close();
    });
    // Returns only once the timer above has closed the dialog, so texts is filled when the checks
    // run.
    app->View()->OnAddMidiFile();
    EXPECT_TRUE(texts.contains("開く")) << texts.join('|').toStdString();
    EXPECT_TRUE(texts.contains("キャンセル")) << texts.join('|').toStdString();
    EXPECT_TRUE(texts.contains("ファイル名:")) << texts.join('|').toStdString();
    EXPECT_TRUE(texts.contains("ファイルの種類:")) << texts.join('|').toStdString();
}

TEST(FrameTest, AboutBoxIsModalAndClosesWithOk) {
    orvane_test::MessageRecorder recorder;
    auto app = StartApp();
    QStringList seen;
    bool modal = false;
    // A zero-delay timer runs once the box's own modal loop is running, because the trigger below
    // blocks until the box closes. An ASSERT that fails here leaves only the lambda; the checks
    // after the trigger then fail on modal and seen.
    QTimer::singleShot(0, [&] {
        QWidget* box = QApplication::activeModalWidget();
        ASSERT_NE(qobject_cast<CAboutDlg*>(box), nullptr);
        modal = box->isModal();
        seen << box->windowTitle();
        for (QLabel* label : box->findChildren<QLabel*>())
            if (!label->text().isEmpty()) seen << label->text();
        // The OK button is found by its object name "1".
        auto* ok = box->findChild<QPushButton*>("1");
        ASSERT_NE(ok, nullptr);
        EXPECT_EQ(ok->text(), "OK");
        EXPECT_TRUE(ok->isDefault());
        QTest::mouseClick(ok, Qt::LeftButton);
    });
    app->MainFrame()->menuBar()->actions()[1]->menu()->actions()[0]->trigger();
    EXPECT_TRUE(modal);
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr) << "OK closed the box";
    // Six texts are expected: the window title, then the five non-empty labels in findChildren
    // order.
    ASSERT_EQ(seen.size(), 6);
    EXPECT_EQ(seen[0], "OrvaneVer3.0β");
    EXPECT_EQ(seen[1], "Orvane Version 3.0");
    EXPECT_TRUE(seen[2].startsWith("Created by "));
    // The licence is the one the package metadata declares, and the manual is where the install
    // rules put it; nothing names an address of nobody's.
    QFile metainfo(QString::fromStdString(
        (orvane_test::source_dir() / "data/org.orvane.Orvane.metainfo.xml").string()));
    ASSERT_TRUE(metainfo.open(QIODevice::ReadOnly));
    // The declared licence is the text between the project_license tags with any LicenseRef-
    // prefix removed; LicenseRef-Foo gives Foo.
    const QString declared = QRegularExpression("<project_license>(.*)</project_license>")
                                 .match(QString::fromUtf8(metainfo.readAll()))
                                 .captured(1)
                                 .remove("LicenseRef-");
    ASSERT_FALSE(declared.isEmpty());
    EXPECT_EQ(seen[3], "License: " + declared);
    EXPECT_EQ(seen[4], "Manual: man orvane");
    // The manual's path must be absolute and end in the man1 page, whatever the install prefix is.
    EXPECT_TRUE(seen[5].startsWith('/') && seen[5].endsWith("/share/man/man1/orvane.1"))
        << seen[5].toStdString();
    for (const QString& text : seen) EXPECT_FALSE(text.contains("example.")) << text.toStdString();
}

// No app is started; the dialog is built on its own. Each non-empty label must fit its text in its
// own font and lie wholly inside the dialog, so that no line is cut off.
TEST(AboutTest, EveryLineFitsTheBox) {
    CAboutDlg about;
    for (QLabel* label : about.findChildren<QLabel*>()) {
        if (label->text().isEmpty()) continue;
        EXPECT_LE(label->fontMetrics().horizontalAdvance(label->text()), label->width())
            << label->text().toStdString();
        EXPECT_TRUE(about.rect().contains(label->geometry())) << label->text().toStdString();
    }
}

TEST(CommandLineFilesTest, FilesJoinTheirListsAndTheImageIsTheDrive) {
    orvane_test::MessageRecorder recorder;
    const auto dir = orvane_test::FreshTempDir("app");
    // The image has four tracks, one per entry of the length list, and sits in a folder with a
    // Japanese name.
    const auto cue = orvane_test::MakeDiscImage(dir / "ディスク", "アルバム", {75, 75, 75, 75});
    ASSERT_FALSE(cue.empty());
    // These files hold only "x", so their extension alone sorts them. g.dat holds "MThd" and is
    // expected in the MIDI list by its content. e.txt is left out. missing.mid, which does not
    // exist, is dropped.
    for (const char* name : {"a.mid", "B.MIDI", "c.mp3", "d.mp2", "e.txt", "曲.mid", "f.rmi"})
        std::ofstream(dir / name) << "x";
    std::ofstream(dir / "g.dat") << "MThd";
    CommandLine line;
    line.cd = {orvane::cdaudio::CdSource::Kind::Image, cue.string(), false};
    // The same rule as for dropped files: by extension, else by content.
    for (const char* name :
         {"a.mid", "c.mp3", "missing.mid", "B.MIDI", "e.txt", "d.mp2", "曲.mid", "f.rmi", "g.dat"})
        line.files << QString::fromStdString((dir / name).string());
    COrvaneApp app(line);
    ASSERT_TRUE(app.InitInstance());
    COrvaneView* view = app.View();
    // Within each list the order follows the command line, and names that are skipped leave no
    // gap.
    EXPECT_EQ(ListItems(view, IDC_MIDI_LIST),
              QStringList({"a.mid", "B.MIDI", "曲.mid", "f.rmi", "g.dat"}));
    EXPECT_EQ(ListItems(view, IDC_MP3_LIST), QStringList({"c.mp3", "d.mp2"}));
    // midiPaths is indexed from 1 here. 曲.mid is third in the list and sits at index 3, just as
    // the only MP3 further down is mp3Paths[1].
    EXPECT_EQ(view->Console().midiPaths[3], (dir / "曲.mid").string());
    EXPECT_EQ(ListItems(view, IDC_TRACK_LIST).size(), 4)
        << "the image in a Japanese folder reads as the disc";
    EXPECT_TRUE(recorder.messages.empty());
    std::filesystem::remove_all(dir);
}

// A disc image given while the window runs takes the drive's place as a changed disc, without a
// message; one that cannot be read is refused with the reason, and the disc before stays.
TEST(CommandLineFilesTest, ADiscImageGivenLaterTakesTheDrivesPlace) {
    orvane_test::MessageRecorder recorder;
    const auto dir = orvane_test::FreshTempDir("later");
    const auto first = orvane_test::MakeDiscImage(dir / "one", "first", {75, 75, 75});
    const auto second = orvane_test::MakeDiscImage(dir / "two", "second", {75, 75, 75, 75, 75});
    ASSERT_FALSE(first.empty());
    ASSERT_FALSE(second.empty());
    std::ofstream(dir / "garbage.cue") << "not a sheet\n";
    CommandLine line;
    line.cd = {orvane::cdaudio::CdSource::Kind::Image, first.string(), false};
    COrvaneApp app(line);
    ASSERT_TRUE(app.InitInstance());
    COrvaneView* view = app.View();
    ASSERT_EQ(ListItems(view, IDC_TRACK_LIST).size(), 3);
    // Play is started on the first disc, so the test can see that the switch stops it.
    qobject_cast<QAbstractButton*>(view->Control(IDC_PLAY))->click();
    // An empty string means the image was taken. A non-empty string is the reason it was refused,
    // as for the garbage sheet below.
    EXPECT_EQ(app.LoadDiscImage(QString::fromStdString(second.string())), "");
    EXPECT_EQ(ListItems(view, IDC_TRACK_LIST).size(), 5);
    EXPECT_EQ(view->Console().state.transport, kStopped) << "the old disc's play ended with it";
    EXPECT_NE(app.LoadDiscImage(QString::fromStdString((dir / "garbage.cue").string())), "");
    EXPECT_EQ(ListItems(view, IDC_TRACK_LIST).size(), 5);
    // Play works again on the five-track disc, which the refused sheet left in place.
    qobject_cast<QAbstractButton*>(view->Control(IDC_PLAY))->click();
    EXPECT_EQ(view->Console().state.transport, kPlaying);
    EXPECT_TRUE(recorder.messages.empty()) << recorder.messages.front().text.toStdString();
    std::filesystem::remove_all(dir);
}

TEST(CommandLineFilesTest, DroppedFilesAndFoldersFillTheLists) {
    orvane_test::MessageRecorder recorder;
    const auto dir = orvane_test::FreshTempDir("drop");
    std::filesystem::create_directories(dir / "アルバム");
    // frame is 417 bytes: four header bytes, then 413 zeros. song holds two copies and has no
    // extension, so only its content can put it in the MP3 list.
    const std::string frame = std::string("\xFF\xFB\x90\x00", 4) + std::string(413, '\0');
    const std::pair<const char*, std::string> files[] = {
        {"a.mid", "MThd"},          {"song", frame + frame},         {"アルバム/2.mp3", ""},
        {"アルバム/1.mid", "MThd"}, {"アルバム/notes.txt", "notes"}, {"アルバム/3", "MThd"},
    };
    for (const auto& [name, content] : files)
        std::ofstream(dir / name, std::ios::binary) << content;
    auto app = StartApp();
    COrvaneView* view = app->View();
    QMimeData data;
    data.setUrls({QUrl::fromLocalFile(QString::fromStdString((dir / "a.mid").string())),
                  QUrl::fromLocalFile(QString::fromStdString((dir / "song").string())),
                  QUrl::fromLocalFile(QString::fromStdString((dir / "アルバム").string())),
                  QUrl("https://example.org/remote.mid")});
    // Dropped on a list, the files reach the window.
    QWidget* target = view->Control(IDC_MP3_LIST);
    const QPoint at(5, 5);
    // Drag-enter goes to the MP3 list, which must accept a drag of URLs. The drop itself is sent
    // to the main frame, at the same point mapped into the frame's coordinates.
    QDragEnterEvent enter(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &enter);
    EXPECT_TRUE(enter.isAccepted());
    QDropEvent drop(app->MainFrame()->mapFromGlobal(target->mapToGlobal(at)), Qt::CopyAction, &data,
                    Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(app->MainFrame(), &drop);
    EXPECT_TRUE(drop.isAccepted());
    // The dropped folder is walked. Its 1.mid and 3 join the MIDI list and its 2.mp3 joins the MP3
    // list, while notes.txt and the remote URL are left out. Each list keeps the order of the
    // drop.
    EXPECT_EQ(ListItems(view, IDC_MIDI_LIST), QStringList({"a.mid", "1.mid", "3"}));
    EXPECT_EQ(ListItems(view, IDC_MP3_LIST), QStringList({"song", "2.mp3"}));
    EXPECT_TRUE(recorder.messages.empty());

    QMimeData text;
    text.setText("just words");
    // A drag that carries only text, with no URLs, is refused at enter.
    QDragEnterEvent refused(at, Qt::CopyAction, &text, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &refused);
    EXPECT_FALSE(refused.isAccepted());
    std::filesystem::remove_all(dir);
}

// What is wrong with a path named like a music file, and a name that is not UTF-8.
TEST(CommandLineFilesTest, PathsThatAreNotFilesSayWhatTheyAreAndNamesAreBytes) {
    orvane_test::MessageRecorder recorder;
    const auto dir = orvane_test::FreshTempDir("paths");
    std::filesystem::create_directories(dir / "folder.mp3");
    ASSERT_EQ(::mkfifo((dir / "fifo.mp3").c_str(), 0644), 0);
    // A Unix socket bound at socket.mp3 gives the test a socket file. Its path must fit in
    // sun_path, which the ASSERT checks.
    const int sock = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::string socketPath = (dir / "socket.mp3").string();
    ASSERT_LT(socketPath.size(), sizeof address.sun_path);
    std::strcpy(address.sun_path, socketPath.c_str());
    ASSERT_EQ(::bind(sock, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    std::ofstream(dir / "plain.mp3") << "x";
    const struct {
        const char* name;
        const char* problem;
    } cases[] = {
        {"folder.mp3", "is a folder, not a file"},
        {"fifo.mp3", "is a named pipe (FIFO), not a file"},
        {"socket.mp3", "is a socket, not a file"},
        {"missing.mp3", "no such file"},
        {"plain.mp3", ""},
    };
    // FileProblem returns an empty string for a regular file; for any other path it returns a
    // phrase saying what the path is.
    for (const auto& c : cases)
        EXPECT_EQ(FileProblem(QByteArray::fromStdString((dir / c.name).string())), c.problem)
            << c.name;
    EXPECT_EQ(FileProblem("/dev/null"), "is a device, not a file");
    ::close(sock);

    // A name with bytes that are not UTF-8 joins the list and keeps its bytes.
    const std::string latin1 = (dir / "caf\xe9.mp3").string();
    std::ofstream(latin1) << "x";
    CommandLine line;
    // The list shows the name decoded from the bytes, while SetArgumentBytes gives the app the raw
    // argument. mp3Paths[1] must then equal those raw bytes, byte for byte.
    line.files << QFile::decodeName(QByteArray::fromStdString(latin1));
    COrvaneApp app(line, std::make_unique<orvane::cdaudio::FakeCdAudio>());
    app.SetArgumentBytes({QByteArray::fromStdString(latin1)});
    ASSERT_TRUE(app.InitInstance());
    EXPECT_EQ(ListItems(app.View(), IDC_MP3_LIST).size(), 1);
    EXPECT_EQ(app.View()->Console().mp3Paths[1], latin1);
    std::filesystem::remove_all(dir);
}

// No CD drive at all: no box at start, "NO_DISK", and files of one kind only choose the mode the
// window starts in; files of both kinds, or a drive, leave it in CD mode.
TEST(CommandLineFilesTest, WithNoDriveFilesOfOneKindChooseTheStartMode) {
    orvane_test::MessageRecorder recorder;
    const auto dir = orvane_test::FreshTempDir("nodrive");
    for (const char* name : {"a.mid", "b.mid", "c.mp3", "d.mp3"}) std::ofstream(dir / name) << "x";
    const auto path = [&](const char* name) {
        return QString::fromStdString((dir / name).string());
    };
    const struct {
        const char* name;
        bool drive;
        QStringList files;
        int mode;
        int list;  // the list whose first file is chosen (0: none)
    } cases[] = {
        {"MIDI only", false, {path("a.mid"), path("b.mid")}, IDC_MODE_MIDI, IDC_MIDI_LIST},
        {"MP3 only", false, {path("c.mp3"), path("d.mp3")}, IDC_MODE_MP3, IDC_MP3_LIST},
        {"both kinds", false, {path("a.mid"), path("c.mp3")}, IDC_MODE_CD, 0},
        {"nothing", false, {}, IDC_MODE_CD, 0},
        {"a drive", true, {path("a.mid")}, IDC_MODE_CD, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto cd = std::make_unique<orvane::cdaudio::FakeCdAudio>();
        // With kCdNoDrive as its open result, the fake reports that there is no drive; in the "a
        // drive" case it keeps its default result.
        if (!c.drive) cd->openResult = orvane::cdaudio::kCdNoDrive;
        CommandLine line;
        line.files = c.files;
        COrvaneApp app(line, std::move(cd));
        ASSERT_TRUE(app.InitInstance());
        COrvaneView* view = app.View();
        const auto* mode = qobject_cast<QAbstractButton*>(view->Control(c.mode));
        EXPECT_TRUE(mode->isChecked());
        // The expected console source follows from the radio the case expects to be checked.
        const int sourceMode = c.mode == IDC_MODE_MIDI  ? kSourceMidi
                               : c.mode == IDC_MODE_MP3 ? kSourceMp3
                                                        : kSourceCd;
        EXPECT_EQ(app.Console().state.sourceMode, sourceMode);
        // A list id of 0 means the case has no chosen first row to check.
        if (c.list != 0) {
            EXPECT_EQ(qobject_cast<QListWidget*>(view->Control(c.list))->currentRow(), 0);
            EXPECT_EQ(app.Console().List(c.list).selected, 0);
        }
        // NO_DISK is checked only when there is no drive.
        if (!c.drive) {
            EXPECT_EQ(qobject_cast<QLineEdit*>(view->Control(IDC_STATUS))->text(), "NO_DISK");
        }
        EXPECT_TRUE(recorder.messages.empty());
    }
    std::filesystem::remove_all(dir);
}

TEST(CommandLineFilesTest, PlayOptionStartsTheFirstTrackOnceTheWindowShows) {
    orvane_test::MessageRecorder recorder;
    // ParseCommandLine must turn --play into line.play before the app is built with that line.
    CommandLine line = ParseCommandLine({"--play"});
    ASSERT_TRUE(line.play);
    auto owned = std::make_unique<orvane::cdaudio::FakeCdAudio>();
    orvane::cdaudio::FakeCdAudio* cd = owned.get();
    cd->trackCount = 4;
    COrvaneApp app(line, std::move(owned));
    ASSERT_TRUE(app.InitInstance());
    // Play starts only once the window shows, so the test waits up to 20 seconds for the fake to
    // see "Play 1".
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return std::find(cd->calls.begin(), cd->calls.end(), "Play 1") != cd->calls.end(); },
        20000));
    EXPECT_TRUE(recorder.messages.empty());
}

}  // namespace
