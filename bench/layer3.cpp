// Layer III decoding of whole files held in memory, frame after frame through mpa_decode_frame:
// three minutes of music-like signal (a sweep over pink noise) encoded by lame at 320 kbit/s,
// at 128 kbit/s joint stereo and with -V 2. The files are made once with sox and lame in the
// temporary folder (or taken from ORVANE_BENCH_DIR), so the benchmark needs both programs.
// Reported: frames per second and the real-time factor (seconds of audio per second).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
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
    return env && *env ? fs::path(env) : fs::temp_directory_path() / "orvane-bench-layer3";
}

// The encoded file for lame options `opts`, made on first use; empty when it cannot be made.
std::vector<uint8_t> load(const std::string& name, const std::string& opts) {
    const fs::path dir = bench_dir(), mp3 = dir / (name + ".mp3"), wav = dir / "source.wav";
    fs::create_directories(dir);
    if (!fs::exists(mp3)) {
        if (!fs::exists(wav) &&
            std::system(("sox -n -r 44100 -c 2 -b 16 '" + wav.string() +
                         "' synth 180 sine 200-8000 pinknoise vol 0.5 2>/dev/null")
                            .c_str()) != 0)
            return {};
        if (std::system(("lame --quiet " + opts + " '" + wav.string() + "' '" + mp3.string() + "'")
                            .c_str()) != 0)
            return {};
    }
    std::ifstream f(mp3, std::ios::binary);
    return {std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
}

void decode_file(benchmark::State& state, const std::string& name, const std::string& opts) {
    const std::vector<uint8_t> file = load(name, opts);
    if (file.empty()) {
        state.SkipWithError("sox and lame are needed to make the file");
        return;
    }
    static uint8_t pcm[4608];
    int64_t frames = 0;
    for (auto _ : state) {
        mpa_init();
        MpegHeader h;
        int32_t offset = 0;
        if (!mpa_parse_header(file.data(), 1024, &h, &offset) || !mpa_decode_init(&h)) {
            state.SkipWithError("not a stream the decoder accepts");
            return;
        }
        size_t pos = static_cast<size_t>(offset);
        while (pos < file.size()) {
            const InOut r =
                mpa_decode_frame(file.data() + pos, static_cast<int32_t>(file.size() - pos), pcm);
            if (r.in_bytes <= 0) break;
            pos += static_cast<size_t>(r.in_bytes);
            ++frames;
        }
        benchmark::DoNotOptimize(pcm);
    }
    state.SetItemsProcessed(frames);
    state.counters["realtime"] = benchmark::Counter(static_cast<double>(frames) * 1152.0 / 44100.0,
                                                    benchmark::Counter::kIsRate);
}

void BM_Layer3_320(benchmark::State& state) {
    decode_file(state, "cbr320", "-b 320");
}
void BM_Layer3_128JointStereo(benchmark::State& state) {
    decode_file(state, "cbr128js", "-b 128 -m j");
}
void BM_Layer3_V2(benchmark::State& state) {
    decode_file(state, "vbr2", "-V 2");
}

BENCHMARK(BM_Layer3_320)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Layer3_128JointStereo)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Layer3_V2)->Unit(benchmark::kMillisecond);

}  // namespace
