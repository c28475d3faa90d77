// The duration walk that orvane-play makes before it plays: 100 MB of 24-byte frames (MPEG-2
// Layer III, 8 kbit/s, 24000 Hz, as lame writes them), about 4.4 million frame headers. The
// file is made once in the temporary folder (or ORVANE_BENCH_DIR) with sox and lame.
// Reported: bytes walked per second.
#include "mp3/duration.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// The file's path, made on first use; empty when it cannot be made.
std::string small_frames_file() {
    const char* env = std::getenv("ORVANE_BENCH_DIR");
    const fs::path dir = env && *env ? fs::path(env) : fs::temp_directory_path() / "orvane-bench";
    const fs::path wav = dir / "tone24k.wav", mp3 = dir / "tone24k.mp3", big = dir / "many.mp3";
    fs::create_directories(dir);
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

void BM_DurationWalk(benchmark::State& state) {
    const std::string path = small_frames_file();
    if (path.empty()) {
        state.SkipWithError("sox or lame missing");
        return;
    }
    Mp3Duration d;
    for (auto _ : state) {
        MeasureMp3Duration(path.c_str(), &d);
        benchmark::DoNotOptimize(d);
    }
    state.counters["frames"] = static_cast<double>(d.frames);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                            static_cast<int64_t>(fs::file_size(path)));
}
BENCHMARK(BM_DurationWalk)->Unit(benchmark::kMillisecond);

}  // namespace
