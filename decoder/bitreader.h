// The decoder's bit reader: one process-wide state and small operations on it.
//
// Bits are handed out most significant first. The refilling operations (bits_get,
// bits_get_keep2, bits_peek, bits_fill) load whole bytes into `word` only when the request
// needs them; bits_take, bits_take1, bits_look and bits_drop work on the bits already loaded.
// Every load is bounded: a byte at or beyond `end` is read as zero, so a corrupt frame can
// never make the reader touch memory the caller does not hold.
#pragma once

#include <cstdint>

struct BitReader {
    const uint8_t* cur;    // next byte to load
    const uint8_t* start;  // address given to the last bits_init
    uint32_t word;         // loaded, unconsumed bits, right-aligned
    const uint8_t* limit;  // end address for bits_overrun
    int32_t count;         // unconsumed bits in word, 0 .. 32
    const uint8_t* end;    // first byte the reader may not load
};

extern BitReader mpa_bits;

inline uint32_t bits_load_byte() {
    BitReader& b = mpa_bits;
    uint32_t v = b.cur < b.end ? *b.cur : 0u;
    ++b.cur;
    return v;
}

// Loads bytes while 24 or fewer bits are held; ends with 25 .. 32 bits. Away from the end the
// (32 - count) / 8 bytes this takes come from one four-byte read.
inline void bits_refill() {
    BitReader& b = mpa_bits;
    if (b.count <= 24 && b.end - b.cur >= 4) {
        const int32_t n = (32 - b.count) >> 3;
        const uint8_t* p = b.cur;
        const uint32_t next = (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) |
                              (uint32_t{p[2]} << 8) | uint32_t{p[3]};
        b.word = static_cast<uint32_t>((uint64_t{b.word} << (8 * n)) | (next >> (32 - 8 * n)));
        b.cur += n;
        b.count += 8 * n;
        return;
    }
    while (b.count <= 24) {
        b.word = (b.word << 8) | bits_load_byte();
        b.count += 8;
    }
}

// Starts reading at p; bytes from `end` on read as zero. `limit` keeps its value.
inline void bits_init(const uint8_t* p, const uint8_t* end) {
    BitReader& b = mpa_bits;
    b.cur = p;
    b.start = p;
    b.end = end;
    b.word = 0;
    b.count = 0;
}

// The shifts are done in 64 bits so that taking 0 bits from a full word (count 32) is defined:
// it returns 0 and changes nothing.
inline uint32_t bits_take(int32_t n) {
    BitReader& b = mpa_bits;
    b.count -= n;
    const uint32_t v = static_cast<uint32_t>(static_cast<uint64_t>(b.word) >> b.count);
    b.word -= static_cast<uint32_t>(static_cast<uint64_t>(v) << b.count);
    return v;
}

inline uint32_t bits_take1() {
    return bits_take(1);
}

inline uint32_t bits_look(int32_t n) {
    return mpa_bits.word >> (mpa_bits.count - n);
}

inline void bits_drop(int32_t n) {
    (void)bits_take(n);
}

// Consumes n bits, 0 .. 25.
inline uint32_t bits_get(int32_t n) {
    if (mpa_bits.count < n && mpa_bits.count <= 24) bits_refill();
    return bits_take(n);
}

// As bits_get, but keeps at least two more bits loaded for bits_take1 (n up to 23).
inline uint32_t bits_get_keep2(int32_t n) {
    if (mpa_bits.count < n + 2 && mpa_bits.count <= 24) bits_refill();
    return bits_take(n);
}

// Returns the next n bits (1 .. 11) without consuming them.
inline uint32_t bits_peek(int32_t n) {
    if (mpa_bits.count < 11) bits_refill();
    return bits_look(n);
}

// Refills so that the next n bits (up to 25) can be taken without refilling.
inline void bits_fill(int32_t n) {
    if (mpa_bits.count < n && mpa_bits.count <= 24) bits_refill();
}

// Discards n bits, any n >= 0; a long skip never loads the bytes it jumps over.
void bits_skip(int32_t n);

inline void bits_set_limit(const uint8_t* p) {
    mpa_bits.limit = p;
}

// 1 when the byte at `limit` or a later one has been loaded.
inline int bits_overrun() {
    return mpa_bits.cur > mpa_bits.limit ? 1 : 0;
}

// Bits handed out or skipped since bits_init.
inline int32_t bits_consumed() {
    return static_cast<int32_t>(mpa_bits.cur - mpa_bits.start) * 8 - mpa_bits.count;
}
