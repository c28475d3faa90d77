// Subband synthesis: the routines that turn sets of 32 subband samples into PCM, their
// routing tables and the process-wide synthesis rings.
//
// Input layouts: Layers I and II hand a frame's sets, 64 floats per set (two channels
// interleaved by subband: float 2*sb + ch; one channel: float sb). Layer III hands one
// channel's granule, 18 sets of 32 floats, set-major. Samples are in PCM units (the standard's
// full scale 1.0 arrives as 32768). Output: signed 16-bit little-endian or unsigned 8-bit PCM,
// two channels interleaved left first.
#pragma once

#include <cstdint>

#include "decoder/mpa.h"

using SynthSetsFn = void (*)(const float* in, uint8_t* pcm, int32_t sets);
using SynthGranuleFn = void (*)(const float* in, uint8_t* pcm, int32_t ch);
// Both channels' granules of a two-channel output at once, left first.
using SynthGranulePairFn = void (*)(const float* left, const float* right, uint8_t* pcm);

// The synthesis state: two rings of past transform outputs (one per output channel), their
// current positions, and the routines chosen for the stream. A ring is 512 floats at full rate
// (fewer at the reduced rates); the AVX2 routines also keep a copy of it in the next 512, so
// that their reads never wrap. A change of build takes effect cleanly from the next reset.
struct SynthState {
    float ring[2][1024];
    int32_t pos[2];
    SynthSetsFn layer12;
    SynthGranuleFn layer3;
    SynthGranulePairFn layer3Pair;  // for a two-channel output
};
extern SynthState synth_state;
extern const SynthSetsFn synthTableLayer12[30];
extern const SynthGranuleFn synthTableLayer3[12];
extern const SynthGranulePairFn synthTableLayer3Pair[6];

// Clears both rings and positions; run at the start of every stream.
void mpa_synth_reset();

// Chooses the build of the full-rate synthesis for this CPU (dispatch.h); repeatable.
void synth_dct_init();

// Routing-table indices for the current configuration.
// Layers I/II: 5*reduction + 15*eight_bit + (mode == 3 ? 0 : (conversion & 3) + 1).
int32_t synth_layer12_index(const DecoderConfig& cfg, int32_t mode);
// Layer III: (channels - 1) + 2*reduction + 6*eight_bit; for the pair table reduction +
// 3*eight_bit, which is synth_layer3_index(cfg, 1) / 2.
int32_t synth_layer3_index(const DecoderConfig& cfg, int32_t channels);
