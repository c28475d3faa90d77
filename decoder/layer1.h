// Layer I decoding, and what Layers I and II share: the slot layout, the scale-factor and
// joint-stereo bound tables, the decoding limit, the sample reader's instruction array and the
// subband sample array.
//
// Slots index subband and channel together: slot = subband for a one-channel stream, slot =
// 2 * subband + channel for a two-channel stream. Every per-subband array below is indexed by
// slot, and so is each set of subbandSamples.
#pragma once

#include <cstdint>

#include "decoder/mpa.h"

// Sample reader instructions of Layer I: 0 .. 14 a slot with its own allocation, 15 .. 29 the
// first slot of a jointly coded pair (allocation + 15), then the end and limit markers.
constexpr int32_t kL1CodeEnd = 30;
constexpr int32_t kL1CodeLimit = 31;

// The synthesis window yields -1 times the standard filter's output (its coefficients carry
// that sign), so Layers I and II hand over their subband samples with the opposite sign: the
// step tables carry this factor, and the PCM then has the stream's own polarity.
constexpr float kSynthPolarity = -1.0f;

extern const float (&stepTable1)[16];        // -2 / (2^(a+1) - 1) by allocation a, 0 for a = 0
extern const float (&scaleFactorTable)[64];  // 65536 * 2^(-k/3): the scale factors in 16-bit units
extern const int32_t jointBoundTable[4][4];  // first jointly coded slot by mode, mode_ext
extern const int32_t l1SampleBits[16];       // bits of one sample by allocation

// The state of Layers I and II.
struct MpaSlotState {
    // Per stream, set by mpa_layer1_init / mpa_layer2_init.
    int32_t slotChannels;        // 1 or 2, from the mode of the header given to mpa_decode_init
    int32_t slotCount;           // slots transmitted
    int32_t bandLimit;           // slots decoded; the samples of later slots are passed over
    int32_t l2ClassRows[4][16];  // Layer II: quantisation class by group and allocation code
    int32_t l2GroupSlots[4];     // Layer II: slots in each allocation group
    int32_t l2TableIndex;        // Layer II: the bitrate index whose allocation table is in use
    // Per frame.
    int32_t jointBound;
    int32_t skipBits;  // sample bits of one set (Layer II: granule) at or above bandLimit
    int32_t slotAlloc[64];
    float slotStep[64];
    float slotFactor[3][64];  // scale factor * step by part (granules 4p .. 4p+3) and slot
    int32_t slotCode[65];
    // Layer II scale-factor selection by slot (0 .. 3), 4 without allocation, 5 after the last.
    int32_t scfsi[65];
    uint64_t l2Codes[12][64];  // Layer II: a frame's sample codes by granule and read
    bool l2Zero[64];           // Layer II: the slot's 36 samples are all zero (+0.0)
    alignas(64) float subbandSamples[36][64];
};
extern MpaSlotState mpa_l12;

// The number of subbands decoded for a layer transmitting `transmitted` subbands: those below
// mpa_config.freq_limit, at most 31 at full rate, 15 at half rate and 8 at quarter rate.
int32_t mpa_band_limit(int32_t transmitted);

// The joint bound of the current frame. A one-channel stream has no pairs, whatever mode a
// later frame claims.
int32_t mpa_joint_bound();

int mpa_layer1_init();
InOut mpa_layer1_frame(const uint8_t* frame, int32_t len, uint8_t* pcm);
