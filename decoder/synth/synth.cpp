// Synthesis routines, their routing tables and the synthesis rings.
//
// Every routine runs the same per-set loop: transform the set into the ring at the current
// position, window the ring at that position into N PCM samples per channel, then step the
// position back by N modulo the ring length in use (16N) and advance input and output. The
// routines differ in rate (N = 32, 16, 8), in how the set is read (one channel, two channels,
// mix, left, right), in the PCM width, and in their input layout (Layers I/II: 64 floats per
// set, one call per frame; Layer III: 32 floats per set, 18 sets per call).
#include "decoder/synth/synth.h"

#include <cstring>

#include "decoder/synth/dct.h"
#include "decoder/synth/dispatch.h"
#include "decoder/synth/window.h"

SynthState synth_state;

namespace {

// The transforms and windows of one rate (N) and PCM width.
template <int N>
void dct(const float* in, float* out) {
    if constexpr (N == 32) synth_dct32(in, out);
    if constexpr (N == 16) synth_dct16(in, out);
    if constexpr (N == 8) synth_dct8(in, out);
}

template <int N>
void dct_pair(const float* in, float* out) {
    if constexpr (N == 32) synth_dct32_pair(in, out);
    if constexpr (N == 16) synth_dct16_pair(in, out);
    if constexpr (N == 8) synth_dct8_pair(in, out);
}

template <int N>
void dct_mix(const float* in, float* out) {
    if constexpr (N == 32) synth_dct32_mix(in, out);
    if constexpr (N == 16) synth_dct16_mix(in, out);
    if constexpr (N == 8) synth_dct8_mix(in, out);
}

template <int N, bool Pcm8>
void window(const float* ring, int32_t pos, uint8_t* pcm) {
    if constexpr (N == 32) (Pcm8 ? synth_window32_pcm8 : synth_window32)(ring, pos, pcm);
    if constexpr (N == 16) (Pcm8 ? synth_window16_pcm8 : synth_window16)(ring, pos, pcm);
    if constexpr (N == 8) (Pcm8 ? synth_window8_pcm8 : synth_window8)(ring, pos, pcm);
}

template <int N, bool Pcm8>
void window_pair(const float* ring, int32_t pos, uint8_t* pcm) {
    if constexpr (N == 32) (Pcm8 ? synth_window32_pair_pcm8 : synth_window32_pair)(ring, pos, pcm);
    if constexpr (N == 16) (Pcm8 ? synth_window16_pair_pcm8 : synth_window16_pair)(ring, pos, pcm);
    if constexpr (N == 8) (Pcm8 ? synth_window8_pair_pcm8 : synth_window8_pair)(ring, pos, pcm);
}

// What a Layer I/II routine makes of a two-channel set.
enum class Input { Mono, Stereo, Mix, Left, Right };

template <int N>
constexpr int32_t step(int32_t pos) {
    return (pos - N) & (16 * N - 1);
}

// Layers I/II: `sets` sets of 64 floats.
template <int N, bool Pcm8, Input In>
void synth_sets(const float* in, uint8_t* pcm, int32_t sets) {
#if defined(ORVANE_SYNTH_AVX2)
    if constexpr (N == 32) {
        if (synthAvx2) return synthAvx2Layer12[5 * Pcm8 + static_cast<int>(In)](in, pcm, sets);
    }
#endif
    constexpr int bytes = Pcm8 ? 1 : 2;  // per sample
    float* ringA = synth_state.ring[0];
    float* ringB = synth_state.ring[1];
    int32_t pos = synth_state.pos[0];
    for (int32_t s = 0; s < sets; ++s, in += 64) {
        if constexpr (In == Input::Stereo) {
            dct_pair<N>(in, ringA + pos);
            dct_pair<N>(in + 1, ringB + pos);
            window_pair<N, Pcm8>(ringA, pos, pcm);
            window_pair<N, Pcm8>(ringB, pos, pcm + bytes);
            pcm += 2 * N * bytes;
        } else {
            if constexpr (In == Input::Mono) dct<N>(in, ringA + pos);
            if constexpr (In == Input::Mix) dct_mix<N>(in, ringA + pos);
            if constexpr (In == Input::Left) dct_pair<N>(in, ringA + pos);
            if constexpr (In == Input::Right) dct_pair<N>(in + 1, ringA + pos);
            window<N, Pcm8>(ringA, pos, pcm);
            pcm += N * bytes;
        }
        pos = step<N>(pos);
    }
    synth_state.pos[0] = pos;
}

// Layer III: one channel's granule, 18 sets of 32 floats. Two-channel output writes channel 0
// through ring A to the left samples and any other channel through ring B to the right ones.
template <int N, bool Pcm8, int Channels>
void synth_granule(const float* in, uint8_t* pcm, int32_t ch) {
#if defined(ORVANE_SYNTH_AVX2)
    if constexpr (N == 32) {
        if (synthAvx2) return synthAvx2Layer3[(Channels - 1) + 2 * Pcm8](in, pcm, ch);
    }
#endif
    constexpr int bytes = Pcm8 ? 1 : 2;
    const int c = (Channels == 2 && ch != 0) ? 1 : 0;
    float* ring = synth_state.ring[c];
    int32_t pos = synth_state.pos[c];
    pcm += c * bytes;
    for (int s = 0; s < 18; ++s, in += 32) {
        dct<N>(in, ring + pos);
        if constexpr (Channels == 2) {
            window_pair<N, Pcm8>(ring, pos, pcm);
        } else {
            window<N, Pcm8>(ring, pos, pcm);
        }
        pcm += Channels * N * bytes;
        pos = step<N>(pos);
    }
    synth_state.pos[c] = pos;
}

// Layer III, both channels of a two-channel output.
template <int N, bool Pcm8>
void synth_granule_pair(const float* left, const float* right, uint8_t* pcm) {
#if defined(ORVANE_SYNTH_AVX2)
    if constexpr (N == 32) {
#if defined(ORVANE_SYNTH_AVX512)
        if (synthAvx512) return synthAvx512Layer3Pair[Pcm8](left, right, pcm);
#endif
        if (synthAvx2) return synthAvx2Layer3Pair[Pcm8](left, right, pcm);
    }
#endif
    synth_granule<N, Pcm8, 2>(left, pcm, 0);
    synth_granule<N, Pcm8, 2>(right, pcm, 1);
}

}  // namespace

// Index: 5 * reduction + 15 * eight_bit + (single-channel stream ? 0 : conversion + 1).
// clang-format off
const SynthSetsFn synthTableLayer12[30] = {
    synth_sets<32, false, Input::Mono>, synth_sets<32, false, Input::Stereo>,
    synth_sets<32, false, Input::Mix>,  synth_sets<32, false, Input::Left>,
    synth_sets<32, false, Input::Right>,
    synth_sets<16, false, Input::Mono>, synth_sets<16, false, Input::Stereo>,
    synth_sets<16, false, Input::Mix>,  synth_sets<16, false, Input::Left>,
    synth_sets<16, false, Input::Right>,
    synth_sets<8, false, Input::Mono>,  synth_sets<8, false, Input::Stereo>,
    synth_sets<8, false, Input::Mix>,   synth_sets<8, false, Input::Left>,
    synth_sets<8, false, Input::Right>,
    synth_sets<32, true, Input::Mono>,  synth_sets<32, true, Input::Stereo>,
    synth_sets<32, true, Input::Mix>,   synth_sets<32, true, Input::Left>,
    synth_sets<32, true, Input::Right>,
    synth_sets<16, true, Input::Mono>,  synth_sets<16, true, Input::Stereo>,
    synth_sets<16, true, Input::Mix>,   synth_sets<16, true, Input::Left>,
    synth_sets<16, true, Input::Right>,
    synth_sets<8, true, Input::Mono>,   synth_sets<8, true, Input::Stereo>,
    synth_sets<8, true, Input::Mix>,    synth_sets<8, true, Input::Left>,
    synth_sets<8, true, Input::Right>,
};
// clang-format on

// Index: (channels - 1) + 2 * reduction + 6 * eight_bit.
const SynthGranuleFn synthTableLayer3[12] = {
    synth_granule<32, false, 1>, synth_granule<32, false, 2>, synth_granule<16, false, 1>,
    synth_granule<16, false, 2>, synth_granule<8, false, 1>,  synth_granule<8, false, 2>,
    synth_granule<32, true, 1>,  synth_granule<32, true, 2>,  synth_granule<16, true, 1>,
    synth_granule<16, true, 2>,  synth_granule<8, true, 1>,   synth_granule<8, true, 2>,
};

// Index: reduction + 3 * eight_bit.
const SynthGranulePairFn synthTableLayer3Pair[6] = {
    synth_granule_pair<32, false>, synth_granule_pair<16, false>, synth_granule_pair<8, false>,
    synth_granule_pair<32, true>,  synth_granule_pair<16, true>,  synth_granule_pair<8, true>,
};

void mpa_synth_reset() {
    std::memset(synth_state.ring, 0, sizeof synth_state.ring);
    synth_state.pos[0] = 0;
    synth_state.pos[1] = 0;
}

int32_t synth_layer12_index(const DecoderConfig& cfg, int32_t mode) {
    const int32_t eight_bit = (cfg.conversion >> 3) & 1;
    const int32_t variant = mode == 3 ? 0 : (cfg.conversion & 3) + 1;
    return 5 * cfg.reduction + 15 * eight_bit + variant;
}

int32_t synth_layer3_index(const DecoderConfig& cfg, int32_t channels) {
    const int32_t eight_bit = (cfg.conversion >> 3) & 1;
    return (channels - 1) + 2 * cfg.reduction + 6 * eight_bit;
}
