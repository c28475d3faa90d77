// Layer II decoding (MPEG-1 and the lower sampling frequencies of MPEG-2), built on the slot
// layout and shared state of Layer I.
#pragma once

#include <cstdint>

#include "decoder/layer1.h"
#include "decoder/mpa.h"

// Sample reader instructions of Layer II: 0 .. 17 the quantisation class of a slot of its own,
// 18 .. 35 the first slot of a joint pair (class + 18), then the end and limit markers.
constexpr int32_t kL2CodeEnd = 36;
constexpr int32_t kL2CodeLimit = 37;

// Generated from the standard's allocation tables (scripts/gen_layer2_tables.py).
extern const int8_t l2AllocClasses[5][4][16];
extern const int32_t l2AllocSubbands[5][4];
extern const int8_t l2TableSelect[4][3][16];

extern const int32_t l2SampleBits[18];  // bits of one granule of one slot, by class
extern const int32_t l2GroupBits[4];    // allocation field width of each group

extern const float (&stepTable2)[18];  // -2 / levels by class (kSynthPolarity), 0 for class 0
extern const int8_t (&group3Table)[32][3];
extern const int8_t (&group5Table)[128][3];
extern const int16_t (&group9Table)[1024][3];

int mpa_layer2_init();
InOut mpa_layer2_frame(const uint8_t* frame, int32_t len, uint8_t* pcm);
