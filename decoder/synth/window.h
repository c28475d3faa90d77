// Synthesis window and conversion to PCM.
//
// A window reads the 16 most recent sets of a synthesis ring (L entries in use: 512 at full
// rate, 256 at half rate, 128 at quarter rate), where the current set's N DCT outputs start at
// position `pos`, and writes N PCM samples of one channel. The "pair" windows write every
// second sample (one channel of interleaved two-channel PCM; pass the address of the left or
// the right sample). 16-bit output is signed little-endian, 8-bit output unsigned with 128 as
// zero.
#pragma once

#include <cstdint>

// The synthesis window in reading order: entries 16j + 2k and 16j + 2k + 1 (row j, tap k) are
// -D[64k + j] and -D[64k + 32 + j]; entries 256 + k are D[64k + 48].
extern const float synthWindow[264];

void synth_window32(const float* ring, int32_t pos, uint8_t* pcm);
void synth_window32_pair(const float* ring, int32_t pos, uint8_t* pcm);
void synth_window16(const float* ring, int32_t pos, uint8_t* pcm);
void synth_window16_pair(const float* ring, int32_t pos, uint8_t* pcm);
void synth_window8(const float* ring, int32_t pos, uint8_t* pcm);
void synth_window8_pair(const float* ring, int32_t pos, uint8_t* pcm);
void synth_window32_pcm8(const float* ring, int32_t pos, uint8_t* pcm);
void synth_window32_pair_pcm8(const float* ring, int32_t pos, uint8_t* pcm);
void synth_window16_pcm8(const float* ring, int32_t pos, uint8_t* pcm);
void synth_window16_pair_pcm8(const float* ring, int32_t pos, uint8_t* pcm);
void synth_window8_pcm8(const float* ring, int32_t pos, uint8_t* pcm);
void synth_window8_pair_pcm8(const float* ring, int32_t pos, uint8_t* pcm);

// The window sums of one set before conversion (n = 32, 16 or 8 outputs), computed exactly as
// the windows above compute them. For tests and benchmarks.
void synth_window_sums(int32_t n, const float* ring, int32_t pos, double* sums);

// A window sum as a PCM value: truncated toward zero, clipped to -32768 .. 32767. A NaN sum
// (only corrupt input can make one) gives silence.
inline int32_t synth_pcm_value(double sum) {
    if (sum != sum) return 0;
    sum = sum < 32767.0 ? sum : 32767.0;
    sum = sum > -32768.0 ? sum : -32768.0;
    return static_cast<int32_t>(sum);
}

// A PCM value as an unsigned 8-bit sample: floor(v / 256) + 128.
inline uint8_t synth_pcm8_value(int32_t v) {
    return static_cast<uint8_t>((v >> 8) ^ 0x80);
}
