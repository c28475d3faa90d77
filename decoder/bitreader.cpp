// The process-wide bit reader and its repositioning skip.
#include "decoder/bitreader.h"

BitReader mpa_bits = {};

void bits_skip(int32_t n) {
    BitReader& b = mpa_bits;
    if (b.count >= n) {
        bits_drop(n);
        return;
    }
    const int32_t k = n - b.count;
    b.cur += k / 8;
    b.word = bits_load_byte();
    b.count = 8 - (k % 8);
    b.word &= (1u << b.count) - 1u;
}
