// Choice between the two builds of the full-rate synthesis.
//
// Every routine and kernel has a portable build (SSE2 on x86-64). On x86-64 built with GCC or
// Clang, the full-rate transforms, windows and routines also have a build for CPUs with AVX2 and
// FMA (synth_avx2.cpp, compiled with -mavx2 -mfma). synth_dct_init checks the CPU once and sets
// `synthAvx2`; the public kernels and the routing-table entries then run the AVX2 build when it
// is set. Both builds produce the same transforms bit for bit; the AVX2 window fuses each
// product into its running sum (one rounding instead of two), so a window sum may differ from
// the portable one in its last bits.
#pragma once

#include <cstdint>

#include "decoder/synth/synth.h"

// True when the full-rate synthesis runs the AVX2/FMA build.
extern bool synthAvx2;

// True when this build has the AVX2/FMA code and the CPU (and OS) can run it.
bool synth_avx2_supported();

// Allows (default) or forbids the AVX2/FMA build and selects again; returns `synthAvx2`. Tests
// use it to run the portable build on any machine.
bool synth_allow_avx2(bool allow);

// The transform coefficients as doubles, in the lane order of the AVX2 transforms; filled by
// synth_dct_init.
extern double dctCoefWide[32];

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
