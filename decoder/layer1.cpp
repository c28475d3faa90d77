// Layer I decoding: allocation, scale factors and twelve samples per slot, dequantised into
// twelve sets of subband samples and handed to the synthesis.
#include "decoder/layer1.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "decoder/bitreader.h"
#include "decoder/mpa_internal.h"
#include "decoder/synth/synth.h"

// Joint stereo codes subbands from 4, 8, 12 or 16 (by mode_ext) as pairs of slots; the other
// modes get a bound that no slot reaches.
const int32_t jointBoundTable[4][4] = {
    {64, 64, 64, 64},
    {8, 16, 24, 32},
    {64, 64, 64, 64},
    {32, 32, 32, 32},
};

const int32_t l1SampleBits[16] = {0, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};

MpaSlotState mpa_l12;

int32_t mpa_band_limit(int32_t transmitted) {
    const int32_t rate = mpa_header.sample_rate;
    const int32_t limit = (rate / 2 + mpa_config.freq_limit * 64) / rate;
    int32_t cap = 32 >> mpa_config.reduction;
    if (cap > 8) cap -= 1;
    return std::min({limit, cap, transmitted});
}

int32_t mpa_joint_bound() {
    if (mpa_l12.slotChannels == 1) return 64;
    return jointBoundTable[mpa_header.mode][mpa_header.mode_ext];
}

// Generated from their formulas by scripts/gen_formula_tables.sh.
namespace {

struct Layer1Tables {
    float stepTable1[16];
    float scaleFactorTable[64];
};

// clang-format off
#include "decoder/layer1_tables.inc"
// clang-format on

}  // namespace

const float (&stepTable1)[16] = layer1Tables.stepTable1;
const float (&scaleFactorTable)[64] = layer1Tables.scaleFactorTable;

int mpa_layer1_init() {
    mpa_l12.bandLimit = mpa_band_limit(32);
    mpa_l12.slotCount = 32;
    mpa_l12.slotChannels = mpa_header.mode == 3 ? 1 : 2;
    if (mpa_l12.slotChannels == 2) {
        mpa_l12.slotCount = 64;
        mpa_l12.bandLimit *= 2;
    }
    synth_state.layer12 = synthTableLayer12[synth_layer12_index(mpa_config, mpa_header.mode)];
    std::memset(mpa_l12.subbandSamples, 0, sizeof(float) * 12 * 64);
    return 1;
}

namespace {

// Reads the allocation of every slot into slotAlloc, slotStep and slotCode. Returns the sample
// bits of one set. The forbidden allocation 15 is read as 0: the slot is silent and carries
// neither scale factor nor samples.
int32_t read_allocation() {
    int32_t set_bits = 0;
    int32_t countdown = mpa_l12.jointBound;
    mpa_l12.skipBits = 0;
    for (int32_t slot = 0; slot < mpa_l12.slotCount;) {
        bits_fill(4);
        int32_t a = static_cast<int32_t>(bits_take(4));
        if (a == 15) a = 0;
        mpa_l12.slotAlloc[slot] = a;
        mpa_l12.slotCode[slot] = a;
        mpa_l12.slotStep[slot] = stepTable1[a];
        set_bits += l1SampleBits[a];
        if (slot >= mpa_l12.bandLimit) mpa_l12.skipBits += l1SampleBits[a];
        if (--countdown < 0) {
            mpa_l12.slotAlloc[slot + 1] = a;
            mpa_l12.slotStep[slot + 1] = stepTable1[a];
            mpa_l12.slotCode[slot] = a + 15;
            mpa_l12.slotCode[slot + 1] = a + 15;
            slot += 2;
        } else {
            slot += 1;
        }
    }
    mpa_l12.slotCode[mpa_l12.bandLimit] = kL1CodeLimit;
    mpa_l12.slotCode[mpa_l12.slotCount] = kL1CodeEnd;
    return set_bits;
}

void read_scale_factors() {
    for (int32_t slot = 0; slot < mpa_l12.slotCount; ++slot) {
        if (mpa_l12.slotAlloc[slot] == 0) continue;
        bits_fill(6);
        mpa_l12.slotFactor[0][slot] = scaleFactorTable[bits_take(6)] * mpa_l12.slotStep[slot];
    }
}

inline float l1_sample(int32_t a) {
    return static_cast<float>(static_cast<int32_t>(bits_get(a + 1)) - ((1 << a) - 1));
}

void read_set(float* out) {
    const float* factor = mpa_l12.slotFactor[0];
    for (int32_t slot = 0;;) {
        const int32_t code = mpa_l12.slotCode[slot];
        if (code < 15) {
            out[slot] = code == 0 ? 0.0f : l1_sample(code) * factor[slot];
            slot += 1;
        } else if (code < kL1CodeEnd) {
            const float v = code == 15 ? 0.0f : l1_sample(code - 15);
            out[slot] = v * factor[slot];
            out[slot + 1] = v * factor[slot + 1];
            slot += 2;
        } else {
            if (code == kL1CodeLimit) bits_skip(mpa_l12.skipBits);
            return;
        }
    }
}

}  // namespace

InOut mpa_layer1_frame(const uint8_t* frame, int32_t len, uint8_t* pcm) {
    if (!mpa_frame_header_update(frame, len)) return {0, 0};
    // Each frame's length comes from its own bitrate, which may change from frame to frame.
    const int32_t frame_bytes = mpa_frame_bytes_at(frame);
    const int32_t in_bytes = frame_bytes + 4 * mpa_header.padding;
    if (frame_bytes == 0 || in_bytes > len) return {0, 0};
    const int32_t header_bytes = mpa_header.protection ? 4 : 6;
    bits_init(frame + header_bytes, frame + in_bytes);
    mpa_l12.jointBound = mpa_joint_bound();
    const int32_t set_bits = read_allocation();
    read_scale_factors();
    // A frame whose allocation claims more sample bits than it holds is corrupt: it is played
    // as silence rather than as samples made of whatever follows it.
    if (bits_consumed() + 12 * set_bits > (in_bytes - header_bytes) * 8) {
        ++mpa_corrupt_count;
        std::memset(mpa_l12.subbandSamples, 0, sizeof(float) * 12 * 64);
    } else {
        for (int32_t s = 0; s < 12; ++s) read_set(mpa_l12.subbandSamples[s]);
    }
    synth_state.layer12(&mpa_l12.subbandSamples[0][0], pcm, 12);
    return {in_bytes, mpa_info.out_bytes};
}
