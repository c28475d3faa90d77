// Helpers of the MIDI tests: a scratch folder, raw file bytes, WAV reading.
#pragma once

#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "common/testdata.h"
#include "tools/smf/smf_writer.h"

namespace midi_test {

namespace fs = std::filesystem;

// A folder of its own for each test program, removed at the end.
class ScratchDir {
  public:
    ScratchDir() {
        path_ = fs::temp_directory_path() / ("orvane-midi-" + std::to_string(::getpid()));
        fs::create_directories(path_);
    }
    ~ScratchDir() {
        std::error_code ec;
        fs::remove_all(path_, ec);
    }
    fs::path operator/(const std::string& name) const { return path_ / fs::u8path(name); }

  private:
    fs::path path_;
};

inline void WriteBytes(const fs::path& path, const std::vector<uint8_t>& bytes) {
    fs::create_directories(path.parent_path());
    std::ofstream f(path, std::ios::binary);
    f.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
}

// The samples of a 16-bit stereo WAV file written by the audio layer (44-byte header).
inline std::vector<int16_t> ReadWavSamples(const fs::path& path) {
    const std::vector<uint8_t> bytes = orvane_test::read_file(path);
    std::vector<int16_t> samples;
    for (size_t i = 44; i + 1 < bytes.size(); i += 2) {
        samples.push_back(static_cast<int16_t>(bytes[i] | bytes[i + 1] << 8));
    }
    return samples;
}

// Peak level in dBFS of interleaved samples [from, to) (frames); -200 for silence.
inline double PeakDb(const std::vector<int16_t>& s, size_t fromFrame, size_t toFrame) {
    int peak = 0;
    for (size_t i = fromFrame * 2; i < std::min(s.size(), toFrame * 2); ++i) {
        peak = std::max(peak, std::abs(int{s[i]}));
    }
    return peak ? 20.0 * std::log10(peak / 32768.0) : -200.0;
}

}  // namespace midi_test
