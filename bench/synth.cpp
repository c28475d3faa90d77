// Subband synthesis at full rate: the transform and the window of one set, separately and
// together, and whole 36-set frames through the one- and two-channel Layer I/II routines. Each
// runs on the portable build (/0) and on the AVX2/FMA build (/1, skipped where unavailable).
#include "decoder/synth/synth.h"

#include <benchmark/benchmark.h>

#include <random>
#include <vector>

#include "decoder/synth/dct.h"
#include "decoder/synth/dispatch.h"
#include "decoder/synth/window.h"

namespace {

// Selects the build named by the benchmark's argument; false (and the benchmark skipped) when
// it is not available.
bool select_build(benchmark::State& state) {
    synth_dct_init();
    const bool avx2 = state.range(0) != 0;
    if (synth_allow_avx2(avx2) != avx2) {
        state.SkipWithError("AVX2/FMA build not available");
        return false;
    }
    return true;
}

std::vector<float> random_sets(int sets) {
    std::mt19937 gen(1);
    std::uniform_real_distribution<float> dist(-3000.0f, 3000.0f);
    std::vector<float> v(64 * sets);
    for (auto& x : v) x = dist(gen);
    return v;
}

void BM_Dct32(benchmark::State& state) {
    if (!select_build(state)) return;
    const auto in = random_sets(1);
    alignas(16) float out[32];
    for (auto _ : state) {
        synth_dct32(in.data(), out);
        benchmark::DoNotOptimize(out);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_Dct32)->Arg(0)->Arg(1);

void BM_Window32(benchmark::State& state) {
    if (!select_build(state)) return;
    const auto ring = random_sets(8);  // 512 floats
    uint8_t pcm[64];
    int32_t pos = 0;
    for (auto _ : state) {
        synth_window32(ring.data(), pos, pcm);
        benchmark::DoNotOptimize(pcm);
        benchmark::ClobberMemory();
        pos = (pos - 32) & 511;
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_Window32)->Arg(0)->Arg(1);

void BM_DctAndWindow32(benchmark::State& state) {
    if (!select_build(state)) return;
    mpa_synth_reset();
    const auto in = random_sets(1);
    uint8_t pcm[64];
    int32_t pos = 0;
    for (auto _ : state) {
        synth_dct32(in.data(), synth_state.ring[0] + pos);
        synth_window32(synth_state.ring[0], pos, pcm);
        benchmark::DoNotOptimize(pcm);
        benchmark::ClobberMemory();
        pos = (pos - 32) & 511;
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_DctAndWindow32)->Arg(0)->Arg(1);

// One 36-set frame through a Layer I/II routine; items are sets.
void frame(benchmark::State& state, int entry) {
    if (!select_build(state)) return;
    mpa_synth_reset();
    const auto in = random_sets(36);
    std::vector<uint8_t> pcm(36 * 128);
    for (auto _ : state) {
        synthTableLayer12[entry](in.data(), pcm.data(), 36);
        benchmark::DoNotOptimize(pcm.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * 36);
}

void BM_Frame36_TwoChannels(benchmark::State& state) {
    frame(state, 1);
}
void BM_Frame36_OneChannel(benchmark::State& state) {
    frame(state, 0);
}
BENCHMARK(BM_Frame36_TwoChannels)->Arg(0)->Arg(1);
BENCHMARK(BM_Frame36_OneChannel)->Arg(0)->Arg(1);

}  // namespace
