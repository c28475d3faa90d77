// The duration that orvane-play measures before it plays.
// - The walk over a file without an information frame: 100 MB of 24-byte frames (MPEG-2 Layer
//   III, 8 kbit/s, 24000 Hz, as lame writes them), about 4.4 million frame headers. Reported:
//   bytes walked per second.
// - A one-hour variable-bitrate file with lame's information frame (Xing header and LAME
//   extension): the length comes from the header, without a walk. Reported: CPU time per
//   measure.
// The files are made once in the temporary folder (or ORVANE_BENCH_DIR) with sox and lame.
#include "mpeg/duration.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "decoder/mpa.h"

namespace {

namespace fs = std::filesystem;

fs::path bench_dir() {
    const char* env = std::getenv("ORVANE_BENCH_DIR");
    const fs::path dir = env && *env ? fs::path(env) : fs::temp_directory_path() / "orvane-bench";
    fs::create_directories(dir);
    return dir;
}

// The file's path, made on first use; empty when it cannot be made.
std::string small_frames_file() {
    const fs::path dir = bench_dir();
    const fs::path wav = dir / "tone24k.wav", mp3 = dir / "tone24k.mp3", big = dir / "many.mp3";
    if (fs::exists(big)) return big.string();
    if (std::system(("sox -n -r 24000 -c 1 '" + wav.string() + "' synth 1 sine 300 && lame " +
                     "--quiet -b 8 -m m --resample 24 '" + wav.string() + "' '" + mp3.string() +
                     "'")
                        .c_str()) != 0)
        return {};
    std::ifstream in(mp3, std::ios::binary);
    const std::vector<char> bytes((std::istreambuf_iterator<char>(in)), {});
    if (bytes.size() < 48) return {};
    // One frame from the middle of the stream, repeated.
    const size_t at = (bytes.size() / 2) / 24 * 24;
    std::ofstream out(big, std::ios::binary);
    for (int i = 0; i < 100 * 1024 * 1024 / 24; ++i) out.write(bytes.data() + at, 24);
    return big.string();
}

// Measures the duration of `path` once per iteration; false (the benchmark skipped) when the
// file could not be made.
bool MeasureEach(benchmark::State& state, const std::string& path, Mp3Duration& d) {
    if (path.empty()) {
        state.SkipWithError("sox or lame missing");
        return false;
    }
    for (auto _ : state) {
        MeasureMp3Duration(path.c_str(), &d);
        benchmark::DoNotOptimize(d);
    }
    return true;
}

void BM_DurationWalk(benchmark::State& state) {
    const std::string path = small_frames_file();
    Mp3Duration d;
    if (!MeasureEach(state, path, d)) return;
    state.counters["frames"] = static_cast<double>(d.frames);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                            static_cast<int64_t>(fs::file_size(path)));
}
BENCHMARK(BM_DurationWalk)->Unit(benchmark::kMillisecond);

// One hour of lame -V 2: ten seconds of noise and tones encoded, their audio frames repeated 360
// times behind the information frame, whose frame and byte counts are set to the result's.
std::string hour_vbr_file() {
    const fs::path dir = bench_dir();
    const fs::path wav = dir / "ten.wav", mp3 = dir / "ten-vbr.mp3", hour = dir / "hour-vbr.mp3";
    if (fs::exists(hour)) return hour.string();
    if (std::system(("sox -n -r 44100 -c 2 '" + wav.string() +
                     "' synth 10 pinknoise sine 440 vol 0.5 && lame --quiet -V 2 '" + wav.string() +
                     "' '" + mp3.string() + "'")
                        .c_str()) != 0)
        return {};
    std::ifstream in(mp3, std::ios::binary);
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), {});
    MpegHeader h;
    int32_t at = 0;
    FrameLayout layout;
    if (bytes.size() < 64 || !mpa_parse_header(bytes.data(), 4, &h, &at) ||
        !mpa_frame_layout(&h, &layout) || std::memcmp(bytes.data() + 36, "Xing", 4) != 0)
        return {};
    const size_t first = static_cast<size_t>(layout.frame_bytes + (h.padding ? 1 : 0));
    // The audio frames: from the second frame to the last whole one.
    size_t end = first;
    uint32_t frames = 0;
    while (end + 4 <= bytes.size() && mpa_parse_header(bytes.data() + end, 4, &h, &at) &&
           mpa_frame_layout(&h, &layout)) {
        const size_t length = static_cast<size_t>(layout.frame_bytes + (h.padding ? 1 : 0));
        if (end + length > bytes.size()) break;
        end += length;
        ++frames;
    }
    const uint32_t repeats = 360, total = frames * repeats;
    const uint32_t size = static_cast<uint32_t>(first + (end - first) * repeats);
    auto be32 = [&](size_t offset, uint32_t v) {
        for (int i = 0; i < 4; ++i) bytes[offset + i] = static_cast<uint8_t>(v >> (24 - 8 * i));
    };
    be32(44, total);  // flags at 40: frames, bytes, table, quality
    be32(48, size);
    std::ofstream out(hour, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(first));
    for (uint32_t i = 0; i < repeats; ++i) {
        out.write(reinterpret_cast<const char*>(bytes.data() + first),
                  static_cast<std::streamsize>(end - first));
    }
    return out ? hour.string() : std::string();
}

void BM_DurationFromXingHeader(benchmark::State& state) {
    Mp3Duration d;
    if (!MeasureEach(state, hour_vbr_file(), d)) return;
    if (!d.fromHeader) state.SkipWithError("the information frame was not used");
    state.counters["seconds"] = static_cast<double>(d.milliseconds) / 1000.0;
    state.counters["frames"] = static_cast<double>(d.frames);
}
BENCHMARK(BM_DurationFromXingHeader)->Unit(benchmark::kMicrosecond);

}  // namespace
