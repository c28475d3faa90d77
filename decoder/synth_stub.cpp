// Stand-in for the subband synthesis while decoder/synth/ has no sources: writes silence.
#include <cstring>

#include "decoder/mpa.h"
#include "decoder/synth/synth.h"

float synthRing[2][512];
int32_t synthPos[2];

namespace {
// Ignores the input and the third argument, and zeroes mpa_info.out_bytes bytes of pcm.
void silent_sets(const float*, uint8_t* pcm, int32_t) { std::memset(pcm, 0, mpa_info.out_bytes); }
// Writes nothing, so pcm keeps whatever it already held.
void silent_granule(const float*, uint8_t*, int32_t) {}
}  // namespace

SynthSetsFn synthLayer12 = silent_sets;
SynthGranuleFn synthLayer3 = silent_granule;
#define S silent_sets
const SynthSetsFn synthTableLayer12[30] = {S, S, S, S, S, S, S, S, S, S, S, S, S, S, S,
                                           S, S, S, S, S, S, S, S, S, S, S, S, S, S, S};
#undef S
#define G silent_granule
const SynthGranuleFn synthTableLayer3[12] = {G, G, G, G, G, G, G, G, G, G, G, G};
#undef G

// Clears only the rings; synthPos keeps its values.
void mpa_synth_reset() { std::memset(synthRing, 0, sizeof synthRing); }
void synth_dct_init() {}
// Reduction 1, conversion 8|2 and mode 0 give 5 + 15 + 3 = 23; reduction 2 with bit 8 and
// (conversion & 3) = 3 give 29, the last of synthTableLayer12's 30 entries.
int32_t synth_layer12_index(const DecoderConfig& cfg, int32_t mode) {
    return 5 * cfg.reduction + 15 * ((cfg.conversion & 8) ? 1 : 0) +
           (mode == 3 ? 0 : (cfg.conversion & 3) + 1);
}
// Two channels, reduction 2 and bit 8 give 1 + 4 + 6 = 11, the last of synthTableLayer3's 12
// entries.
int32_t synth_layer3_index(const DecoderConfig& cfg, int32_t channels) {
    return (channels - 1) + 2 * cfg.reduction + 6 * ((cfg.conversion & 8) ? 1 : 0);
}
