// Where tests find their data and the built tools.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace orvane_test {

// The folder of the conformance streams: ORVANE_ISO_DIR, else the build's default. Empty when
// the folder does not exist (tests then skip with a message).
inline std::filesystem::path iso_dir() {
    const char* env = std::getenv("ORVANE_ISO_DIR");
#ifdef ORVANE_ISO_DIR_DEFAULT
    if (!env || !*env) env = ORVANE_ISO_DIR_DEFAULT;
#endif
    if (!env || !*env) return {};
    std::filesystem::path p(env);
    return std::filesystem::is_directory(p) ? p : std::filesystem::path{};
}

// Folder of the built programs (orvane-decode, ...).
inline std::filesystem::path bin_dir() {
    const char* env = std::getenv("ORVANE_BIN_DIR");
#ifdef ORVANE_BIN_DIR_DEFAULT
    if (!env || !*env) env = ORVANE_BIN_DIR_DEFAULT;
#endif
    return env ? std::filesystem::path(env) : std::filesystem::path{};
}

// The source tree (scripts, tables generators).
inline std::filesystem::path source_dir() {
    const char* env = std::getenv("ORVANE_SOURCE_DIR");
#ifdef ORVANE_SOURCE_DIR_DEFAULT
    if (!env || !*env) env = ORVANE_SOURCE_DIR_DEFAULT;
#endif
    return env ? std::filesystem::path(env) : std::filesystem::path{};
}

inline std::vector<uint8_t> read_file(const std::filesystem::path& p) {
    std::ifstream f(p, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(f),
                                std::istreambuf_iterator<char>());
}

}  // namespace orvane_test

// Skips the current test when the conformance streams are not present.
#define ORVANE_REQUIRE_ISO_DIR()                                                  \
    do {                                                                          \
        if (orvane_test::iso_dir().empty())                                       \
            GTEST_SKIP() << "conformance streams not found (set ORVANE_ISO_DIR)"; \
    } while (0)
