// Running the built tools and the reference programs from tests.
#pragma once

#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "common/testdata.h"

namespace tool_test {

namespace fs = std::filesystem;

struct RunResult {
    int exit_code = -1;  // -1 when the program did not exit normally
    std::string err;     // standard error
};

inline std::string quote(const std::string& s) {
    return "'" + s + "'";
}

// Runs a shell command line with standard error captured; standard output goes where the
// command line sends it.
inline RunResult run(const std::string& cmd, const fs::path& scratch) {
    const fs::path err = scratch / "stderr.txt";
    RunResult r;
    const int status = std::system((cmd + " 2>" + quote(err.string())).c_str());
    if (status != -1 && WIFEXITED(status)) r.exit_code = WEXITSTATUS(status);
    std::ifstream f(err);
    r.err.assign(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
    return r;
}

inline std::string decoder() {
    return quote((orvane_test::bin_dir() / "orvane-decode").string());
}

// A scratch folder of its own for each test process, removed at the end of the test.
class Scratch {
  public:
    explicit Scratch(const std::string& name)
        : dir_(fs::temp_directory_path() / ("orvane-" + name + "-" + std::to_string(getpid()))) {
        fs::remove_all(dir_);
        fs::create_directories(dir_);
    }
    ~Scratch() { fs::remove_all(dir_); }
    const fs::path& dir() const { return dir_; }
    fs::path operator/(const std::string& f) const { return dir_ / f; }

  private:
    fs::path dir_;
};

}  // namespace tool_test
