// Temporary: the synthesis has not landed in this branch yet.
#include "decoder/synth/synth.h"
__attribute__((weak)) void mpa_synth_reset() {}
__attribute__((weak)) void synth_dct_init() {}
