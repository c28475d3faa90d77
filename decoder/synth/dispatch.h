// Choice between the two builds of the full-rate synthesis.
//
// Every routine and kernel has a portable build (SSE2 on x86-64). On x86-64 built with GCC or
// Clang, the full-rate transforms, windows and routines also have a build for CPUs with AVX2 and
// FMA (synth_avx2.cpp, compiled with -mavx2 -mfma). synth_dct_init checks the CPU once and sets
// `synthAvx2`; the public kernels and the routing-table entries then run the AVX2 build when it
// is set. The AVX2 build works in float throughout (the transforms as matrix products, the
// window eight outputs at a time), with each product fused into its sum; its floats and sums
// differ from the portable ones in their last bits, well inside the tests' bounds.
#pragma once

#include <cstdint>

#include "decoder/synth/synth.h"

// True when the full-rate synthesis runs the AVX2/FMA build. Layer III's long-block transform and
// requantiser (layer3/hybrid_avx2.cpp) follow the same choice.
extern bool synthAvx2;

// True when, within the AVX2 build, the two-channel Layer III synthesis runs its AVX-512 form
// (synth_avx512.cpp, compiled with -mavx512f -mavx512dq as well): sixteen outputs per register,
// the same PCM bit for bit. Set only together with synthAvx2.
extern bool synthAvx512;

// True when this build has the AVX2/FMA code and the CPU (and OS) can run it.
bool synth_avx2_supported();

// Allows (default) or forbids the AVX2/FMA build and selects again; returns `synthAvx2`. Tests
// use it to run the portable build on any machine.
bool synth_allow_avx2(bool allow);

// True when this build has the AVX-512 code and the CPU (and OS) can run it.
bool synth_avx512_supported();

// Allows (default) or forbids the AVX-512 form and selects again; returns `synthAvx512`. Tests
// use it to run the AVX2 form on a CPU that has both.
bool synth_allow_avx512(bool allow);

// The AVX2 transforms' matrices (floats), built at start-up: dctMatrix[0][k][m] is
// cos(2m (2k + 1) pi / 64) and dctMatrix[1][k][m] is cos((2m + 1)(2k + 1) pi / 64).
extern const float (&dctMatrix)[2][16][16];

// The AVX2/FMA build (present only when ORVANE_SYNTH_AVX2 is defined; run only when
// synth_avx2_supported()).
void synth_dct32_avx2(const float* in, float* out);
void synth_dct32_pair_avx2(const float* in, float* out);
void synth_dct32_mix_avx2(const float* in, float* out);
void synth_window32_avx2(const float* ring, int32_t pos, uint8_t* pcm);
void synth_window32_pair_avx2(const float* ring, int32_t pos, uint8_t* pcm);
void synth_window32_pcm8_avx2(const float* ring, int32_t pos, uint8_t* pcm);
void synth_window32_pair_pcm8_avx2(const float* ring, int32_t pos, uint8_t* pcm);
void synth_window32_sums_avx2(const float* ring, int32_t pos, double* sums);
// Full-rate Layer I/II routines, index 5 * eight_bit + variant (as synthTableLayer12), and
// Layer III routines, index (channels - 1) + 2 * eight_bit.
extern const SynthSetsFn synthAvx2Layer12[10];
extern const SynthGranuleFn synthAvx2Layer3[4];
// Two-channel Layer III routines, index eight_bit.
extern const SynthGranulePairFn synthAvx2Layer3Pair[2];
// Their AVX-512 form (present only when ORVANE_SYNTH_AVX512 is defined; run only when
// synth_avx512_supported()).
extern const SynthGranulePairFn synthAvx512Layer3Pair[2];
