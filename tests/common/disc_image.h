// Audio disc images for tests, made at test time: sox writes the BIN file (raw 16-bit 44.1 kHz
// stereo, little-endian) and the CUE sheet lists one audio track per length given.
#pragma once

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace orvane_test {

// Writes STEM.bin and STEM.cue into `dir`, one track per entry of `trackSectors` (75 sectors
// make a second). Returns the CUE path, or an empty path when sox failed.
inline std::filesystem::path MakeDiscImage(const std::filesystem::path& dir,
                                           const std::string& stem,
                                           const std::vector<int>& trackSectors) {
    std::filesystem::create_directories(dir);
    const std::filesystem::path bin = dir / (stem + ".bin");
    const std::filesystem::path cue = dir / (stem + ".cue");
    long samples = 0;
    for (int sectors : trackSectors) samples += sectors * 588L;  // 2352 bytes = 588 stereo samples
    const std::string command = "sox -q -r 44100 -c 2 -n -b 16 -e signed-integer -L -t raw '" +
                                bin.string() + "' synth " + std::to_string(samples) +
                                "s sine 440 vol 0.2";
    if (std::system(command.c_str()) != 0) return {};

    std::ofstream sheet(cue);
    sheet << "FILE \"" << bin.filename().string() << "\" BINARY\n";
    long start = 0;
    for (size_t i = 0; i < trackSectors.size(); ++i) {
        char line[96];
        std::snprintf(line, sizeof line, "  TRACK %02zu AUDIO\n    INDEX 01 %02ld:%02ld:%02ld\n",
                      i + 1, start / 75 / 60, start / 75 % 60, start % 75);
        sheet << line;
        start += trackSectors[i];
    }
    return sheet ? cue : std::filesystem::path{};
}

// A fresh folder under the system's temporary folder for one test.
inline std::filesystem::path FreshTempDir(const std::string& name) {
    const std::filesystem::path dir = std::filesystem::temp_directory_path() /
                                      ("orvane-test-" + std::to_string(::getpid()) + "-" + name);
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    return dir;
}

}  // namespace orvane_test
