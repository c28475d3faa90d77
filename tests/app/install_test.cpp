// The desktop files pass the desktop's own validators, an install into a prefix holds every
// file, the manual pages know every option of their program, and the Debian package carries
// computed dependencies.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QProcess>
#include <QRegularExpression>
#include <fstream>
#include <map>
#include <string>

#include "common/disc_image.h"

namespace {

const QString kSource = QStringLiteral(ORVANE_SOURCE_DIR_DEFAULT);
const QString kBuild = QStringLiteral(ORVANE_BUILD_DIR);

struct RunResult {
    int exitCode = -1;
    QString out;
};

// Waits up to `timeoutMs`, two minutes by default. On a timeout it kills the child and waits again
// so the child is gone before `process` is destroyed. The result then keeps exit code -1 and the
// text "timed out". A program that fails to start also takes this path, since `waitForFinished`
// returns false for it.
RunResult RunProgram(const QString& program, const QStringList& args, int timeoutMs = 120000) {
    QProcess process;
    // Merging stderr into stdout lets `out` carry a tool's diagnostics, which every check prints
    // when it fails.
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(program, args);
    RunResult run;
    if (!process.waitForFinished(timeoutMs)) {
        process.kill();
        process.waitForFinished();
        run.out = QStringLiteral("timed out");
        return run;
    }
    // A crash reports -1 instead of whatever exit code Qt holds for it, so it can never pass as 0.
    run.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    run.out = QString::fromUtf8(process.readAll());
    return run;
}

TEST(DesktopFilesTest, EntryAndMetainfoPassTheirValidators) {
    const QString entry = kSource + "/data/org.orvane.Orvane.desktop";
    const RunResult desktop = RunProgram("desktop-file-validate", {entry});
    EXPECT_EQ(desktop.exitCode, 0) << desktop.out.toStdString();
    // Warnings are printed with exit code 0, so an entry only passes when the validator prints
    // nothing at all.
    EXPECT_TRUE(desktop.out.trimmed().isEmpty()) << desktop.out.toStdString();
    const RunResult metainfo = RunProgram(
        "appstreamcli", {"validate", "--no-net", kSource + "/data/org.orvane.Orvane.metainfo.xml"});
    EXPECT_EQ(metainfo.exitCode, 0) << metainfo.out.toStdString();

    // Its keys as the desktop reads them (one "key=value" a line, "[group]" lines between).
    std::map<std::string, std::string> read;
    // An empty line has no '=' and is skipped before `line[0]` is read. "[group]" lines are
    // skipped the same way. Keys of every group share one map, so a later group's key of the same
    // name wins.
    std::ifstream file(entry.toStdString());
    for (std::string line; std::getline(file, line);)
        if (const auto eq = line.find('='); eq != std::string::npos && line[0] != '#')
            read[line.substr(0, eq)] = line.substr(eq + 1);
    const std::pair<const char*, const char*> keys[] = {
        {"Name", "Orvane"},
        {"Name[ja]", "Orvane"},
        {"GenericName[ja]", "ＣＤ・ＭＩＤＩ・ＭＰ３プレイヤー"},
        {"Comment[ja]", "音楽ＣＤ・ＭＩＤＩファイル・ＭＰ３ファイルを再生します"},
        {"Exec", "orvane %F"},
        {"Icon", "org.orvane.Orvane"},
        {"Categories", "AudioVideo;Audio;Player;"},
        {"MimeType", "audio/mpeg;audio/midi;x-content/audio-cdda;"},
    };
    // `read[key]` inserts an empty value for a key the file lacks, so a missing key fails against
    // its expected value instead of throwing.
    for (const auto& [key, value] : keys) EXPECT_EQ(read[key], value) << key;
}

TEST(InstallTest, PrefixHoldsProgramsEntryIconsMetainfoAndManualPages) {
    const auto dir = orvane_test::FreshTempDir("install");
    const QString prefix = QString::fromStdString((dir / "usr").string());
    // Installs what the build tree already holds; nothing is built here.
    const RunResult install = RunProgram("cmake", {"--install", kBuild, "--prefix", prefix});
    ASSERT_EQ(install.exitCode, 0) << install.out.toStdString();
    const char* files[] = {
        "bin/orvane",
        "bin/orvane-play",
        "bin/orvane-decode",
        "share/applications/org.orvane.Orvane.desktop",
        "share/metainfo/org.orvane.Orvane.metainfo.xml",
        "share/man/man1/orvane.1",
        "share/man/man1/orvane-play.1",
        "share/man/man1/orvane-decode.1",
        "share/icons/hicolor/scalable/apps/org.orvane.Orvane.svg",
    };
    for (const char* file : files) EXPECT_TRUE(QFile::exists(prefix + '/' + file)) << file;
    for (int size : {16, 22, 24, 32, 48, 64, 128, 256, 512}) {
        const QImage icon(QStringLiteral("%1/share/icons/hicolor/%2x%2/apps/org.orvane.Orvane.png")
                              .arg(prefix)
                              .arg(size));
        // A PNG that is missing loads as a null image of size 0x0, so this check reports it for
        // each size.
        EXPECT_EQ(icon.size(), QSize(size, size)) << size;
        EXPECT_GT(qAlpha(icon.pixel(size / 2, size / 2)), 0) << "the disc fills the middle";
        EXPECT_EQ(qAlpha(icon.pixel(0, 0)), 0) << "the corners stay clear";
    }
    QFile svg(prefix + "/share/icons/hicolor/scalable/apps/org.orvane.Orvane.svg");
    ASSERT_TRUE(svg.open(QIODevice::ReadOnly));
    const QByteArray vector = svg.readAll();
    EXPECT_TRUE(vector.contains("<svg") && vector.contains("<path")) << "drawn, not embedded";
    EXPECT_FALSE(vector.contains("<image"));
    // Runs the installed copy, not the build tree's, so the installed program must start from the
    // prefix.
    const RunResult version = RunProgram(prefix + "/bin/orvane", {"--version"});
    EXPECT_EQ(version.out.trimmed(), "orvane 3.0");
    // Reached only when no ASSERT failed; a leftover folder is cleared by `FreshTempDir` on the
    // next run.
    std::filesystem::remove_all(dir);
}

TEST(InstallTest, ManualPagesDescribeEveryOptionOfTheirProgram) {
    for (const char* program : {"orvane", "orvane-play", "orvane-decode"}) {
        SCOPED_TRACE(program);
        const RunResult help = RunProgram(kBuild + "/bin/" + program, {"--help"});
        ASSERT_EQ(help.exitCode, 0) << help.out.toStdString();
        QFile page(kSource + "/data/man/" + program + ".1");
        ASSERT_TRUE(page.open(QIODevice::ReadOnly));
        // The page writes dashes as "\-".
        const QString text = QString::fromUtf8(page.readAll()).remove(QStringLiteral("\\"));
        // The lookbehind rejects a dash that follows a letter, digit, underscore or dash. In
        // "orvane-play --help" only "--help" matches, and "-play" does not. Both "-h" and
        // "--cd-image" match.
        const QRegularExpression option(QStringLiteral("(?<![\\w-])--?[a-z0-9][a-z0-9-]*"));
        int options = 0;
        // `options` counts every match, repeats included, and each one must appear somewhere in
        // the page.
        for (auto it = option.globalMatch(help.out); it.hasNext(); ++options) {
            const QString name = it.next().captured();
            EXPECT_TRUE(text.contains(name)) << name.toStdString() << " is not in the page";
        }
        // Guards against a help text that lists too few options for the page check to mean
        // anything.
        EXPECT_GE(options, 3);
    }
}

TEST(PackageTest, DebianPackageDependsOnWhatTheProgramsLink) {
    // Packaging gets five minutes instead of the default two.
    const RunResult cpack =
        RunProgram("cpack",
                   {"-G", "DEB", "--config", kBuild + "/CPackConfig.cmake", "-B",
                    QString::fromStdString(orvane_test::FreshTempDir("deb").string())},
                   300000);
    ASSERT_EQ(cpack.exitCode, 0) << cpack.out.toStdString();
    const QRegularExpression built(QStringLiteral("package: (\\S+\\.deb) generated"));
    const QString deb = built.match(cpack.out).captured(1);
    // An empty capture means cpack's output named no generated package, for example because its
    // wording differs.
    ASSERT_FALSE(deb.isEmpty()) << cpack.out.toStdString();
    const QString depends = RunProgram("dpkg-deb", {"-f", deb, "Depends"}).out;
    for (const char* package : {"libc6", "libqt6widgets6", "libqt6dbus6", "libsdl2-2.0-0",
                                "libcdio", "fonts-ipafont-gothic"})
        EXPECT_TRUE(depends.contains(package)) << package << " in " << depends.toStdString();
    const QString contents = RunProgram("dpkg-deb", {"-c", deb}).out;
    for (const char* file :
         {"./usr/bin/orvane", "./usr/share/applications/org.orvane.Orvane.desktop",
          "./usr/share/icons/hicolor/48x48/apps/org.orvane.Orvane.png"})
        EXPECT_TRUE(contents.contains(file)) << file;
    // Removes the folder the package was written to, the one given to cpack with `-B`.
    std::filesystem::remove_all(QFileInfo(deb).absolutePath().toStdString());
}

}  // namespace
