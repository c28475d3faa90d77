// Layer II decoding: table choice, allocation, scale-factor selection, scale factors and 36
// samples per slot in twelve granules of three, dequantised into 36 sets of subband samples.
#include "decoder/layer2.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <iterator>

#include "decoder/bitreader.h"
#include "decoder/mpa_internal.h"
#include "decoder/synth/synth.h"

const int32_t l2SampleBits[18] = {0,  5,  7,  9,  10, 12, 15, 18, 21,
                                  24, 27, 30, 33, 36, 39, 42, 45, 48};
const int32_t l2GroupBits[4] = {4, 4, 3, 2};

namespace {

// Levels of each class (ISO/IEC 11172-3 Table 3-B.4), 0 for class 0.
constexpr int32_t kClassLevels[18] = {0,   3,   5,    7,    9,    15,   31,    63,    127,
                                      255, 511, 1023, 2047, 4095, 8191, 16383, 32767, 65535};
// Code width of an ungrouped class: 3 bits for 7 levels, class - 1 from 15 levels on.
constexpr int32_t kClassCodeBits[18] = {0, 5, 7,  3,  10, 4,  5,  6,  7,
                                        8, 9, 10, 11, 12, 13, 14, 15, 16};

}  // namespace

// Built at compile time.
namespace {

struct Layer2Tables {
    float stepTable2[18];
    int8_t group3Table[32][3];
    int8_t group5Table[128][3];
    int16_t group9Table[1024][3];
};

constexpr Layer2Tables build_layer2_tables() {
    Layer2Tables t{};
    auto& stepTable2 = t.stepTable2;
    auto& group3Table = t.group3Table;
    auto& group5Table = t.group5Table;
    auto& group9Table = t.group9Table;

    stepTable2[0] = 0.0f;
    for (int c = 1; c < 18; ++c)
        stepTable2[c] = static_cast<float>(kSynthPolarity * 2.0 / kClassLevels[c]);
    // The first sample of a granule is the least significant digit of its grouped code.
    for (int c = 0; c < 1024; ++c) {
        for (int j = 0, d3 = 1, d5 = 1, d9 = 1; j < 3; ++j, d3 *= 3, d5 *= 5, d9 *= 9) {
            if (c < 32) group3Table[c][j] = static_cast<int8_t>((c / d3) % 3 - 1);
            if (c < 128) group5Table[c][j] = static_cast<int8_t>((c / d5) % 5 - 2);
            group9Table[c][j] = static_cast<int16_t>((c / d9) % 9 - 4);
        }
    }
    return t;
}

constexpr Layer2Tables layer2Tables = build_layer2_tables();

}  // namespace

const float (&stepTable2)[18] = layer2Tables.stepTable2;
const int8_t (&group3Table)[32][3] = layer2Tables.group3Table;
const int8_t (&group5Table)[128][3] = layer2Tables.group5Table;
const int16_t (&group9Table)[1024][3] = layer2Tables.group9Table;

namespace {

// Takes the allocation table of bitrate index `index` (MPEG-1 chooses by the bitrate of each
// channel; the lower sampling frequencies have one table). Returns 0 for a bitrate that the
// stream's channel layout forbids.
int select_table(int32_t index) {
    int32_t t = 4;
    if (mpa_header.id == 1) {
        // The channel layout stays the first frame's: any two-channel mode chooses alike.
        t = l2TableSelect[mpa_l12.slotChannels == 1 ? 3 : 0][mpa_header.sample_rate_index][index];
        if (t < 0) return 0;
    }
    int32_t subbands = 0;
    for (int g = 0; g < 4; ++g) {
        for (int code = 0; code < 16; ++code)
            mpa_l12.l2ClassRows[g][code] = l2AllocClasses[t][g][code];
        mpa_l12.l2GroupSlots[g] = l2AllocSubbands[t][g] * mpa_l12.slotChannels;
        subbands += l2AllocSubbands[t][g];
    }
    mpa_l12.slotCount = subbands * mpa_l12.slotChannels;
    mpa_l12.bandLimit = mpa_band_limit(subbands) * mpa_l12.slotChannels;
    mpa_l12.l2TableIndex = index;
    return 1;
}

}  // namespace

// Sets every subband sample to zero.
static void clear_samples() {
    std::memset(mpa_l12.subbandSamples, 0, sizeof mpa_l12.subbandSamples);
    std::fill(std::begin(mpa_l12.l2Zero), std::end(mpa_l12.l2Zero), true);
}

int mpa_layer2_init() {
    mpa_l12.slotChannels = mpa_header.mode == 3 ? 1 : 2;
    if (!select_table(mpa_header.bitrate_index)) return 0;
    synth_state.layer12 = synthTableLayer12[synth_layer12_index(mpa_config, mpa_header.mode)];
    clear_samples();
    return 1;
}

namespace {

// Reads the allocation of every slot; returns the sample bits of one granule.
int32_t read_allocation() {
    int32_t granule_bits = 0;
    int32_t countdown = mpa_l12.jointBound;
    int32_t slot = 0, group_end = 0;
    mpa_l12.skipBits = 0;
    for (int g = 0; g < 4; ++g) {
        const int32_t* row = mpa_l12.l2ClassRows[g];
        const int32_t width = l2GroupBits[g];
        group_end += mpa_l12.l2GroupSlots[g];
        while (slot < group_end) {
            bits_fill(4);
            const int32_t cls = row[bits_take(width)];
            mpa_l12.slotAlloc[slot] = cls;
            mpa_l12.slotCode[slot] = cls;
            mpa_l12.slotStep[slot] = stepTable2[cls];
            granule_bits += l2SampleBits[cls];
            if (slot >= mpa_l12.bandLimit) mpa_l12.skipBits += l2SampleBits[cls];
            if (--countdown < 0) {
                mpa_l12.slotAlloc[slot + 1] = cls;
                mpa_l12.slotStep[slot + 1] = stepTable2[cls];
                mpa_l12.slotCode[slot] = cls + 18;
                mpa_l12.slotCode[slot + 1] = cls + 18;
                slot += 2;
            } else {
                slot += 1;
            }
        }
    }
    mpa_l12.slotCode[mpa_l12.bandLimit] = kL2CodeLimit;
    mpa_l12.slotCode[mpa_l12.slotCount] = kL2CodeEnd;
    return granule_bits;
}

void read_scale_factors() {
    for (int32_t slot = 0; slot < mpa_l12.slotCount; ++slot) {
        bits_fill(2);
        mpa_l12.scfsi[slot] = mpa_l12.slotAlloc[slot] != 0 ? static_cast<int32_t>(bits_take(2)) : 4;
    }
    mpa_l12.scfsi[mpa_l12.slotCount] = 5;
    for (int32_t slot = 0; mpa_l12.scfsi[slot] <= 4; ++slot) {
        const float step = mpa_l12.slotStep[slot];
        float f0, f1, f2;
        switch (mpa_l12.scfsi[slot]) {
            case 0:
                bits_fill(18);
                f0 = scaleFactorTable[bits_take(6)];
                f1 = scaleFactorTable[bits_take(6)];
                f2 = scaleFactorTable[bits_take(6)];
                break;
            case 1:
                bits_fill(12);
                f0 = f1 = scaleFactorTable[bits_take(6)];
                f2 = scaleFactorTable[bits_take(6)];
                break;
            case 2:
                bits_fill(6);
                f0 = f1 = f2 = scaleFactorTable[bits_take(6)];
                break;
            case 3:
                bits_fill(12);
                f0 = scaleFactorTable[bits_take(6)];
                f1 = f2 = scaleFactorTable[bits_take(6)];
                break;
            default:
                continue;
        }
        mpa_l12.slotFactor[0][slot] = f0 * step;
        mpa_l12.slotFactor[1][slot] = f1 * step;
        mpa_l12.slotFactor[2][slot] = f2 * step;
    }
}

// A frame's samples are read in two passes. The first takes every granule's codes in stream
// order, one code per read (a slot of its own or a joint pair) and granule, without looking at
// what they mean; the second turns them into samples read by read, the class fixed for all
// twelve granules, so that neither pass branches on the class from one read to the next.

// One read of a granule: the slot (the first of a joint pair), its class, whether it is a
// joint pair, its bits, and the width of each of its three codes when they are read
// separately (0: one code of `bits` bits, grouped or three ungrouped codes side by side).
struct SampleRead {
    int32_t slot;
    int32_t cls;
    int32_t joint;
    int32_t bits;
    int32_t split;
};

// The reads of a frame; the codes go to mpa_l12.l2Codes[granule][read].
struct FrameReads {
    SampleRead read[64];
    int32_t count;
    bool skip;  // the granule ends with bits to pass over (slots at or above bandLimit)
};

// The reads of this frame's allocation, from the slot codes.
void plan_reads(FrameReads& f) {
    f.count = 0;
    const int32_t* codes = mpa_l12.slotCode;
    for (int32_t slot = 0;;) {
        const int32_t code = codes[slot];
        if (code >= kL2CodeEnd) {
            f.skip = code == kL2CodeLimit;
            return;
        }
        const bool joint = code >= 18;
        const int32_t cls = joint ? code - 18 : code;
        SampleRead& r = f.read[f.count++];
        r.slot = slot;
        r.cls = cls;
        r.joint = joint;
        r.bits = l2SampleBits[cls];
        r.split = r.bits > 25 ? kClassCodeBits[cls] : 0;
        slot += joint ? 2 : 1;
    }
}

// The n bits (0 .. 25) at bit `pos` of the bytes from `base`. Held: the eight bytes from the
// one holding `pos` may be loaded; otherwise bytes at or after `end` read as zero. Every read
// stands on its own (no reader state carried from one to the next), so the reads of a granule
// can overlap.
template <bool Held>
inline uint32_t bits_at(const uint8_t* base, const uint8_t* end, int64_t pos, int32_t n) {
    const uint8_t* p = base + (pos >> 3);
    uint64_t w = 0;
    if (Held || end - p >= 8) {
        std::memcpy(&w, p, 8);
        w = __builtin_bswap64(w);
    } else {
        for (int k = 0; k < 8; ++k) w = (w << 8) | (p + k < end ? p[k] : 0u);
    }
    // Two shifts, so that n = 0 gives 0.
    return static_cast<uint32_t>(((w << (pos & 7)) >> 1) >> (63 - n));
}

// First pass: every granule's codes, from the reader's position on. The codes lie inside the
// frame; bytes after it can change no code, only be loaded with it.
template <bool Held>
int64_t read_codes_from(const FrameReads& f, const uint8_t* base, const uint8_t* end, int64_t pos) {
    for (int32_t g = 0; g < 12; ++g) {
        uint64_t* code = mpa_l12.l2Codes[g];
        for (int32_t i = 0; i < f.count; ++i) {
            const SampleRead& r = f.read[i];
            if (r.split == 0) {
                code[i] = bits_at<Held>(base, end, pos, r.bits);
                pos += r.bits;
            } else {
                const int32_t n = r.split;
                uint64_t c = bits_at<Held>(base, end, pos, n);
                c = (c << n) | bits_at<Held>(base, end, pos + n, n);
                code[i] = (c << n) | bits_at<Held>(base, end, pos + 2 * n, n);
                pos += 3 * n;
            }
        }
        if (f.skip) pos += mpa_l12.skipBits;
    }
    return pos;
}

// The reader is left after the codes. `held` bytes from the reader's start may be loaded (the
// frame's and any that follow it in the caller's buffer).
void read_codes(const FrameReads& f, int32_t held) {
    const uint8_t* base = mpa_bits.start;
    const uint8_t* end = mpa_bits.end;
    const int32_t first = bits_consumed();
    // With eight bytes held after the frame, every eight-byte load is inside what is held.
    const int64_t last = end - base <= held - 8 ? read_codes_from<true>(f, base, end, first)
                                                : read_codes_from<false>(f, base, end, first);
    bits_skip(static_cast<int32_t>(last - first));
}

// Second pass for one read: its twelve granules' samples, Values(code, v) giving the three
// values of a code.
template <typename Values>
inline void spread(const FrameReads& f, int32_t i, Values values) {
    const SampleRead& r = f.read[i];
    mpa_l12.l2Zero[r.slot] = false;
    if (r.joint) mpa_l12.l2Zero[r.slot + 1] = false;
    float* s = &mpa_l12.subbandSamples[0][0] + r.slot;
    for (int32_t g = 0; g < 12; ++g, s += 3 * 64) {
        int32_t v[3];
        values(mpa_l12.l2Codes[g][i], v);
        const float* factor = mpa_l12.slotFactor[g >> 2];
        const float fa = factor[r.slot];
        s[0] = static_cast<float>(v[0]) * fa;
        s[64] = static_cast<float>(v[1]) * fa;
        s[128] = static_cast<float>(v[2]) * fa;
        if (r.joint) {
            const float fb = factor[r.slot + 1];
            s[1] = static_cast<float>(v[0]) * fb;
            s[65] = static_cast<float>(v[1]) * fb;
            s[129] = static_cast<float>(v[2]) * fb;
        }
    }
}

template <typename T, int N>
inline void grouped(const FrameReads& f, int32_t i, const T (&table)[N][3]) {
    spread(f, i, [&table](uint64_t c, int32_t* v) {
        const T* g = table[c];
        v[0] = g[0], v[1] = g[1], v[2] = g[2];
    });
}

void make_samples(const FrameReads& f) {
    for (int32_t i = 0; i < f.count; ++i) {
        const SampleRead& r = f.read[i];
        switch (r.cls) {
            case 0:
                if (!r.joint) {
                    // A slot without samples: zeros, unless they are there from before.
                    if (mpa_l12.l2Zero[r.slot]) break;
                    float* s = &mpa_l12.subbandSamples[0][0] + r.slot;
                    for (int32_t k = 0; k < 36; ++k) s[64 * k] = 0.0f;
                    mpa_l12.l2Zero[r.slot] = true;
                } else {
                    spread(f, i, [](uint64_t, int32_t* v) { v[0] = v[1] = v[2] = 0; });
                }
                break;
            case 1:
                grouped(f, i, group3Table);
                break;
            case 2:
                grouped(f, i, group5Table);
                break;
            case 4:
                grouped(f, i, group9Table);
                break;
            default: {
                const int32_t n = kClassCodeBits[r.cls];
                const uint64_t mask = (uint64_t{1} << n) - 1;
                const int32_t offset = (1 << (n - 1)) - 1;
                spread(f, i, [n, mask, offset](uint64_t c, int32_t* v) {
                    v[0] = static_cast<int32_t>((c >> (2 * n)) & mask) - offset;
                    v[1] = static_cast<int32_t>((c >> n) & mask) - offset;
                    v[2] = static_cast<int32_t>(c & mask) - offset;
                });
                break;
            }
        }
    }
}

// True when the bytes held at p (avail of them) show that no frame header begins there.
bool no_sync_at(const uint8_t* p, int32_t avail) {
    if (avail >= 1 && p[0] != 0xFF) return true;
    if (avail >= 2 && p[1] < 0xF0) return true;
    return false;
}

}  // namespace

InOut mpa_layer2_frame(const uint8_t* frame, int32_t len, uint8_t* pcm) {
    if (!mpa_frame_header_update(frame, len)) return {0, 0};
    // A frame not flagged as padded but not followed by a sync is taken to be one byte longer.
    // Only the bytes held are looked at: with none after the frame, its own flag stands.
    // Each frame's length comes from its own bitrate, which may change from frame to frame.
    const int32_t frame_bytes = mpa_frame_bytes_at(frame);
    if (frame_bytes == 0) return {0, 0};
    if (mpa_header.padding == 0 && no_sync_at(frame + frame_bytes, len - frame_bytes))
        mpa_header.padding = 1;
    const int32_t in_bytes = frame_bytes + mpa_header.padding;
    if (in_bytes > len) return {0, 0};
    const int32_t index = frame[2] >> 4;
    // A bitrate that the channel layout forbids leaves no allocation table to read by.
    if (index != mpa_l12.l2TableIndex && !select_table(index)) {
        ++mpa_corrupt_count;
        clear_samples();
        synth_state.layer12(&mpa_l12.subbandSamples[0][0], pcm, 36);
        return {in_bytes, mpa_info.out_bytes};
    }
    const int32_t header_bytes = mpa_header.protection ? 4 : 6;
    bits_init(frame + header_bytes, frame + in_bytes);
    mpa_l12.jointBound = mpa_joint_bound();
    const int32_t granule_bits = read_allocation();
    read_scale_factors();
    // A frame claiming more sample bits than it holds is corrupt and is played as silence.
    if (bits_consumed() + 12 * granule_bits > (in_bytes - header_bytes) * 8) {
        ++mpa_corrupt_count;
        clear_samples();
    } else {
        FrameReads reads;
        plan_reads(reads);
        read_codes(reads, len - header_bytes);
        make_samples(reads);
    }
    synth_state.layer12(&mpa_l12.subbandSamples[0][0], pcm, 36);
    return {in_bytes, mpa_info.out_bytes};
}
