// Layer III decoding: side information, main-data reservoir, scalefactors, Huffman decoding,
// requantisation, stereo processing and the hybrid filterbank.
//
// Process-wide fixed-size state shared by the stages; one stream at a time, nothing allocated.
#pragma once

#include <cstdint>

#include "decoder/mpa.h"

// Side information of one channel in one granule.
struct L3ChannelInfo {
    int32_t part2_3_length;
    int32_t big_values;
    int32_t global_gain;  // read value + gainOffset, minus 2 more with mid/side stereo
    int32_t scalefac_compress;
    int32_t window_switching;
    int32_t block_type;
    int32_t mixed_block;
    int32_t table_select[3];
    int32_t subblock_gain[3];
    int32_t region0_count;
    int32_t region1_count;
    int32_t preflag;
    int32_t scalefac_scale;
    int32_t count1_table;
};

// What MPEG-2 intensity stereo needs of the right channel's scalefactor layout.
struct L3IntensityInfo {
    int32_t part_bands[3];
    int32_t part_slen[3];
    int32_t intensity_scale;
};

// The requantiser's summary of one channel in one granule. A band index of "none" is one
// below the first band of its part: -1 for long bands, first_short_band - 1 for short bands.
struct L3BlockInfo {
    int32_t has_short;  // 1 when a short part was processed (short and mixed blocks)
    int32_t last_band;  // long blocks: last long band holding a nonzero value, or -1;
                        // short parts: the largest of last_band_win
    int32_t block_type;
    int32_t first_short_band;  // 12 without short part, 0 short block, 3 mixed block
    int32_t long_bands;        // long bands before the short part: 22, 0, or 8 / 6 when mixed
    int32_t last_band_win[3];  // per window, last short band holding a nonzero value
};

// The synthesis window yields -1 times the standard filter's output, so Layer III hands over
// its subband samples with the opposite sign: the gain table carries this factor, and the PCM
// then has the stream's own polarity.
constexpr float kL3Polarity = -1.0f;

// Bytes the reservoir may hold before it is compacted, and its size. The buffer has slack past
// its size so that a channel position computed from corrupt lengths stays inside the array;
// the bit reader never loads past the bytes held (mainFill).
constexpr int32_t kMainDataSize = 8192;
constexpr int32_t kMainDataCompact = 6692;

// The state of the frame being decoded: side information, stereo mode and the main-data
// reservoir.
struct L3FrameState {
    L3ChannelInfo sideInfo[2][2];  // [granule][channel]
    int32_t mainDataBegin;
    int32_t privateBits;
    int32_t scfsi[2];  // scalefactor selection by channel
    int32_t granuleChannels;
    int32_t stereoMode, modeExt, msStereo, isStereo;
    uint8_t mainData[kMainDataSize + 4096];
    int32_t mainFill, mainStart, mainBitPos;
    int32_t lsfGranule;  // lower sampling frequencies: the granule the next frame carries
};

using L3OutputFn = void (*)(uint8_t* pcm, int32_t granule);

// What mpa_layer3_init sets for the stream.
struct L3StreamState {
    int32_t gainOffset;
    int32_t silenceByte;
    int32_t mixedLongBands;
    // bands[0..22] are the long-band starts, bands[23 + b] = 3 * end of short band b,
    // contiguous on purpose.
    int32_t bands[36];
    int32_t longWidth[22];
    int32_t shortWidth[13];
    int32_t shortBound[14];  // short-band boundaries of one window
    // The long bands by groups of eight lines: group g starts in band groupBand[g], and its line
    // k lies in band groupBand[g] + groupStep[g][k] (0, 1 or 2: a band is four lines wide at
    // least).
    int32_t groupBand[72];
    alignas(32) int32_t groupStep[72][8];
    int32_t subbandLimit, decodeLimit, longLimit, shortLimit, hybridSubbands;
    L3OutputFn output;
};

// Per-granule signal storage.
struct L3SignalState {
    float spectrum[2][2][576];    // [channel][granule], subband-major
    float overlap[2][576];        // [channel]: the last granule's tail, set-major
    int32_t quantized[2][576];    // [channel]: Huffman values of the granule being decoded
    int32_t nonzeroCount[2][2];   // [granule][channel]
    int32_t scalefac[2][2][62];   // [granule][channel]
    L3BlockInfo blockInfo[2][2];  // [granule][channel]
    // By channel, set-major: time slot t, subband sb at 32 * t + sb.
    float granuleOut[2][18 * 32];
    L3IntensityInfo intensityInfo;
};

extern L3FrameState l3_frame;
extern L3StreamState l3_stream;
extern L3SignalState l3_signal;

// ---- Constant tables (built at compile time or start-up, or generated)
extern const float (&gainTable)[262];
extern const float (&sfGainTable)[2][4][32];
// |x|^(4/3) for every magnitude a Huffman value can have (15 + 13 escape bits).
constexpr int32_t kPow43Size = 15 + (1 << 13);
extern const float (&pow43Table)[kPow43Size];
extern const float (&subblockGainTable)[8];
extern const int32_t pretabTable[2][22];
extern const int32_t slenTable[16][2];
extern const int32_t lsfPartitionTable[6][3][4];
extern const int32_t l3BandTable[6][37];
extern const float (&isRatioTable)[16][2];
extern const float (&isRatioLsfTable)[4][64][2];
extern const double antialiasCoef[8];
extern const float (&antialiasTable)[8][2];
extern const float (&imdctWindow)[4][36];

// ---- Public per-layer routines (called from mpa.cpp)
int mpa_layer3_init();
InOut mpa_layer3_frame_mpeg1(const uint8_t* frame, int32_t len, uint8_t* pcm);
InOut mpa_layer3_frame_mpeg2(const uint8_t* frame, int32_t len, uint8_t* pcm);

// ---- Stages
int32_t l3_side_info_mpeg1();
int32_t l3_side_info_mpeg2(int32_t granule);
void l3_decode_granule(uint8_t* pcm, int32_t gr);

void l3_scalefactors_mpeg1(int32_t* sf, const L3ChannelInfo* info, int32_t selection,
                           int32_t granule);
void l3_scalefactors_mpeg2(int32_t* sf, L3ChannelInfo* info, int32_t isRight,
                           L3IntensityInfo* isInfo);

void l3_huffman_pairs(int32_t* out, int32_t count, int32_t table);
int32_t l3_huffman_quads(int32_t* out, int32_t count, int32_t budget, int32_t table);

void l3_requantize(const int32_t* in, float* line, int32_t* nonzero, const int32_t* sf,
                   const L3ChannelInfo* info, L3BlockInfo* block, int32_t mixedBands);

// One requantised line: f * sign(x) * |x|^(4/3).
float l3_requantize_value(int32_t x, float f);
// The AVX2 build of the long bands' requantisation (hybrid_avx2.cpp): the lines of the stream's
// first `bands` long bands, band b with factor factors[b]. Sets *last to the last band holding
// a nonzero value (left as it is when none does); returns the lines done.
int32_t l3_requantize_long_avx2(const int32_t* in, float* line, const float* factors, int32_t bands,
                                int32_t* last);
// Its AVX-512 form (hybrid_avx512.cpp), the same values.
int32_t l3_requantize_long_avx512(const int32_t* in, float* line, const float* factors,
                                  int32_t bands, int32_t* last);
// What both forms leave to plain code: lines `from` to `n` one by one (factor[b] for band b),
// then *last, the last band holding a nonzero value: from the last nonzero line at or after
// `from`, else from the last nonzero line at or before `groupedEnd` (none when it is negative:
// *last is left as it is).
void l3_requantize_long_rest(const int32_t* in, float* line, const float* factor, int32_t from,
                             int32_t n, int32_t groupedEnd, int32_t* last);

void l3_ms_stereo(float* left, float* right, int32_t count);
void l3_intensity_mpeg1(float* left, float* right, const int32_t* sfRight,
                        const L3BlockInfo* blocks, int32_t nonzeroLeft, int32_t ms);
void l3_intensity_mpeg2(float* left, float* right, const int32_t* sfRight,
                        const L3BlockInfo* blocks, const L3IntensityInfo* isInfo,
                        int32_t nonzeroLeft, int32_t ms);

void l3_antialias(float* line, int32_t n);
void l3_dct4_18(float* v);
void l3_dct4_6x3(float* v);
// One channel's granule through the hybrid filterbank. `line` is the spectrum (subband-major,
// 18 lines per subband; the transform works in it), `overlap` the previous granule's tail,
// set-major like `out` (time slot t, subband sb at 32 * t + sb), which is replaced by this
// granule's. The output is frequency-inverted (odd time slots of odd subbands change sign), as
// the synthesis takes it. `mixed` is the side information's mixed_block flag: its two lowest
// subbands take the normal window whatever the block type. Returns the extent of the output
// and of the new tail in lines (subband count times 18); the tail is zero above it.
int32_t l3_hybrid(float* line, float* overlap, float* out, int32_t blockType, int32_t mixed,
                  int32_t longLines, int32_t lines, int32_t prevLines);
// As l3_hybrid, but adding the output into `out` and the tail into `overlapAcc`.
int32_t l3_hybrid_add(float* line, float* overlapAcc, float* out, int32_t blockType, int32_t mixed,
                      int32_t longLines, int32_t lines);
void l3_add_spectrum(float* dst, const float* src, int32_t n);

void l3_output_left(uint8_t* pcm, int32_t granule);
void l3_output_right(uint8_t* pcm, int32_t granule);
void l3_output_stereo(uint8_t* pcm, int32_t granule);
void l3_output_mix(uint8_t* pcm, int32_t granule);
extern const L3OutputFn l3OutputTable[5];
