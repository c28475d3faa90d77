// Fast DCT of one set of subband samples: the matrixing step of the synthesis filterbank.
//
// Each transform computes the unnormalised type-II DCT
//   X[m] = sum_k x[k] * cos(m * (2k + 1) * pi / (2N)),  m = 0 .. N-1,
// of a set (N = 32 at full rate, 16 at half rate, 8 at quarter rate) and writes X[0 .. N-1] to
// consecutive ring entries. The window derives the standard's 64-value vector from these N
// values by symmetry. The transform is an even/odd factorisation: a chain of split stages
// (sums and cosine-weighted differences of mirrored pairs) and a chain of merge stages.
#pragma once

#include <cstdint>

// 0.5 / cos((2i + 1) * pi / (4n)) for the sections n = 16, 8, 4, 2, 1 (transform sizes 32, 16,
// 8, 4, 2), one after the other: entries 0-15, 16-23, 24-27, 28-29, 30.
extern const float (&dctCoef)[31];

// One split stage over `blocks` consecutive blocks of `size` floats (h = size / 2):
//   out[i] = in[i] + in[size-1-i],  out[h+i] = (in[i] - in[size-1-i]) * coef[i].
void synth_dct_split(int32_t blocks, int32_t size, const float* in, float* out, const float* coef);
// One merge stage over `blocks` consecutive blocks of `size` floats (h = size / 2):
//   out[2i] = in[i],  out[2i+1] = in[h+i] + in[h+i+1] (i < h-1),  out[size-1] = in[size-1].
void synth_dct_merge(int32_t blocks, int32_t size, const float* in, float* out);

// Input x[k] is in[k] (plain), in[2k] (pair: one channel of two interleaved by subband; pass
// the address of float 1 for the right channel) or (in[2k] + in[2k+1]) / 2 (mix).
void synth_dct32(const float* in, float* out);
void synth_dct32_pair(const float* in, float* out);
void synth_dct32_mix(const float* in, float* out);
// The 16-point transforms read subbands 0-14 only: x[15] is taken as zero.
void synth_dct16(const float* in, float* out);
void synth_dct16_pair(const float* in, float* out);
void synth_dct16_mix(const float* in, float* out);
void synth_dct8(const float* in, float* out);
void synth_dct8_pair(const float* in, float* out);
void synth_dct8_mix(const float* in, float* out);
