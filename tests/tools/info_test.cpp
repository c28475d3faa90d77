// orvane-decode --info on every conformance stream and on files without a header.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "common/testdata.h"

namespace fs = std::filesystem;

namespace {

// Exit status and everything the tool printed, standard output and standard error together.
struct RunResult {
    int exit_code = -1;  // -1 when the program did not exit normally
    std::string out;
};

// Both paths are put in single quotes so spaces pass through the shell, and 2>&1 merges standard
// error into the captured text. When popen fails, the result keeps exit_code -1 and empty output;
// a child ended by a signal also keeps -1.
RunResult run_info(const fs::path& file) {
    const std::string cmd = "'" + (orvane_test::bin_dir() / "orvane-decode").string() +
                            "' --info '" + file.string() + "' 2>&1";
    RunResult r;
    FILE* p = popen(cmd.c_str(), "r");
    if (!p) return r;
    char buf[512];
    while (size_t n = fread(buf, 1, sizeof buf, p)) r.out.append(buf, n);
    const int status = pclose(p);
    if (WIFEXITED(status)) r.exit_code = WEXITSTATUS(status);
    return r;
}

TEST(DecodeInfoTool, EveryConformanceStreamGetsAHeaderOrAPlainNoHeader) {
    ORVANE_REQUIRE_ISO_DIR();
    int files = 0, headers = 0;
    // Every .bit or .mp3 file under the conformance folder, at any depth, must print one of the
    // two first lines. Exit code 1 for a file without a header is accepted; only an abnormal end
    // fails.
    for (const auto& e : fs::recursive_directory_iterator(orvane_test::iso_dir())) {
        const std::string ext = e.path().extension().string();
        if (!e.is_regular_file() || (ext != ".bit" && ext != ".mp3")) continue;
        SCOPED_TRACE(e.path().string());
        const RunResult r = run_info(e.path());
        ASSERT_GE(r.exit_code, 0) << "did not exit normally:\n" << r.out;
        const bool header = r.out.find("frame header at byte") != std::string::npos;
        const bool none = r.out.find("no frame header in the first") != std::string::npos;
        EXPECT_TRUE(header || none) << r.out;
        if (header) {
            ++headers;
            EXPECT_NE(r.out.find("layer_code"), std::string::npos);
        }
        ++files;
    }
    // The counts keep the test from passing on a folder that is empty or holds the wrong files.
    EXPECT_GT(files, 80);
    EXPECT_GT(headers, 80);
}

TEST(DecodeInfoTool, ReportsTheFieldsOfAKnownStream) {
    ORVANE_REQUIRE_ISO_DIR();
    // A Layer II stream must be sized too: exit code 0 and the decode info block, whose last field
    // is out_bytes.
    const RunResult r = run_info(orvane_test::iso_dir() / "l2-fl10.bit");
    ASSERT_EQ(r.exit_code, 0) << r.out;
    EXPECT_NE(r.out.find("Layer II"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("out_bytes"), std::string::npos) << r.out;
}

TEST(DecodeInfoTool, FilesWithoutAHeaderOrUnreadable) {
    const fs::path dir = fs::temp_directory_path() / "orvane-info-test";
    fs::create_directories(dir);
    const fs::path zeros = dir / "zeros.bin";
    std::ofstream(zeros, std::ios::binary) << std::string(4096, '\0');
    const fs::path empty = dir / "empty.bin";
    std::ofstream(empty, std::ios::binary).flush();
    // A sync after the first 1024 bytes is not looked for.
    const fs::path late = dir / "late.bin";
    // The four bytes sit at offset 1024, just past the window the tool reads when there are no
    // tags.
    std::ofstream(late, std::ios::binary) << std::string(1024, '\0') << "\xFF\xFB\x90\x64";

    for (const fs::path& p : {zeros, empty, late}) {
        const RunResult r = run_info(p);
        EXPECT_EQ(r.exit_code, 1) << p;
        EXPECT_NE(r.out.find("no frame header in the first"), std::string::npos) << r.out;
    }
    const RunResult missing = run_info(dir / "missing.mp3");
    EXPECT_EQ(missing.exit_code, 1);
    EXPECT_NE(missing.out.find("cannot read"), std::string::npos) << missing.out;
    // A directory given as input must fail with exit code 1; its message is not checked.
    const RunResult directory = run_info(dir);
    EXPECT_EQ(directory.exit_code, 1) << directory.out;
    fs::remove_all(dir);
}

}  // namespace
