// Helpers of the MIDI tests: a scratch folder, raw file bytes, WAV reading.
#pragma once

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <ostream>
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

// The General MIDI SoundFonts Debian installs (scripts/install-deps.sh installs both). Render
// tests run on each; a test names the one it measures with.
struct SoundFontFile {
    const char* name;
    const char* package;
    const char* path;
};
inline constexpr SoundFontFile kTimGm6mb{"TimGM6mb", "timgm6mb-soundfont",
                                         "/usr/share/sounds/sf2/TimGM6mb.sf2"};
inline constexpr SoundFontFile kFluidR3{"FluidR3_GM", "fluid-soundfont-gm",
                                        "/usr/share/sounds/sf2/FluidR3_GM.sf2"};
inline constexpr SoundFontFile kSoundFonts[] = {kTimGm6mb, kFluidR3};
// A compressed (SF3) SoundFont, for the tests of SF3 and of a SoundFont beside a file.
inline constexpr SoundFontFile kFluidR3Mono{"FluidR3Mono_GM", "fluidr3mono-gm-soundfont",
                                            "/usr/share/sounds/sf3/FluidR3Mono_GM.sf3"};

inline void PrintTo(const SoundFontFile& sf, std::ostream* os) {
    *os << sf.name;
}

inline bool Installed(const SoundFontFile& sf) {
    return fs::is_regular_file(sf.path);
}

// The SoundFont of the device tests, which measure timing and not sound: the small one when it
// is installed, else the large one.
inline const SoundFontFile& DeviceSoundFont() {
    return Installed(kTimGm6mb) ? kTimGm6mb : kFluidR3;
}

// Mean squared difference of two renders against the first one's energy, in dB (over the
// length of the shorter; `offset` frames of `a` skipped).
inline double ErrorDb(const std::vector<int16_t>& a, const std::vector<int16_t>& b,
                      size_t offset = 0) {
    offset *= 2;
    if (a.size() <= offset) return 0.0;
    const size_t n = std::min(a.size() - offset, b.size());
    double signal = 0, error = 0;
    for (size_t i = 0; i < n; ++i) {
        signal += double(a[offset + i]) * a[offset + i];
        const double d = double(a[offset + i]) - b[i];
        error += d * d;
    }
    if (signal <= 0) return 0.0;
    return error > 0 ? 10 * std::log10(error / signal) : -200.0;
}

}  // namespace midi_test
