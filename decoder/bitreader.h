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

// Every operation works on a reader given by reference; the forms without one work on
// mpa_bits. A hot loop copies mpa_bits into a local reader, which the compiler can keep in
// registers (stores into the decoder's output arrays could otherwise alias its fields), and
// copies it back when done.

inline uint32_t bits_load_byte(BitReader& b) {
    uint32_t v = b.cur < b.end ? *b.cur : 0u;
    ++b.cur;
    return v;
}

// Loads bytes while 24 or fewer bits are held; ends with 25 .. 32 bits. Away from the end the
// (32 - count) / 8 bytes this takes come from one four-byte read.
inline void bits_refill(BitReader& b) {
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
        b.word = (b.word << 8) | bits_load_byte(b);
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
inline uint32_t bits_take(BitReader& b, int32_t n) {
    b.count -= n;
    const uint32_t v = static_cast<uint32_t>(static_cast<uint64_t>(b.word) >> b.count);
    b.word -= static_cast<uint32_t>(static_cast<uint64_t>(v) << b.count);
    return v;
}

inline uint32_t bits_take1(BitReader& b) {
    return bits_take(b, 1);
}

inline uint32_t bits_look(const BitReader& b, int32_t n) {
    return b.word >> (b.count - n);
}

inline void bits_drop(BitReader& b, int32_t n) {
    (void)bits_take(b, n);
}

// Consumes n bits, 0 .. 25.
inline uint32_t bits_get(BitReader& b, int32_t n) {
    if (b.count < n && b.count <= 24) bits_refill(b);
    return bits_take(b, n);
}

// As bits_get, but keeps at least two more bits loaded for bits_take1 (n up to 23).
inline uint32_t bits_get_keep2(BitReader& b, int32_t n) {
    if (b.count < n + 2 && b.count <= 24) bits_refill(b);
    return bits_take(b, n);
}

// Returns the next n bits (1 .. 11) without consuming them.
inline uint32_t bits_peek(BitReader& b, int32_t n) {
    if (b.count < 11) bits_refill(b);
    return bits_look(b, n);
}

// Refills so that the next n bits (up to 25) can be taken without refilling.
inline void bits_fill(BitReader& b, int32_t n) {
    if (b.count < n && b.count <= 24) bits_refill(b);
}

// 1 when the byte at `limit` or a later one has been loaded.
inline int bits_overrun(const BitReader& b) {
    return b.cur > b.limit ? 1 : 0;
}

inline uint32_t bits_load_byte() {
    return bits_load_byte(mpa_bits);
}
inline void bits_refill() {
    bits_refill(mpa_bits);
}
inline uint32_t bits_take(int32_t n) {
    return bits_take(mpa_bits, n);
}
inline uint32_t bits_take1() {
    return bits_take1(mpa_bits);
}
inline uint32_t bits_look(int32_t n) {
    return bits_look(mpa_bits, n);
}
inline void bits_drop(int32_t n) {
    bits_drop(mpa_bits, n);
}
inline uint32_t bits_get(int32_t n) {
    return bits_get(mpa_bits, n);
}
inline uint32_t bits_get_keep2(int32_t n) {
    return bits_get_keep2(mpa_bits, n);
}
inline uint32_t bits_peek(int32_t n) {
    return bits_peek(mpa_bits, n);
}
inline void bits_fill(int32_t n) {
    bits_fill(mpa_bits, n);
}

// A copy of the reader for hot loops, held in locals the compiler can keep in registers, with
// the bits held left-aligned in 64 bits: the next bit is bit 63, so a look is one shift and a
// take two. It loads the same bytes at the same moments as the operations above (a refill when
// 24 bits or fewer are held, up to 32), so the bytes loaded, and with them bits_overrun, are
// the same. A four-byte load may also place bytes beyond those it counts below the held bits;
// they are the bytes the next refill loads into the same places, so they change nothing.
// Construct it from mpa_bits, and store it back before any other operation runs.
struct LocalBits {
    uint64_t acc;  // held bits from bit 63 down, then possibly bytes not yet counted
    int32_t avail;
    const uint8_t* cur;
    const uint8_t* end;
    const uint8_t* limit;

    explicit LocalBits(const BitReader& b)
        : acc(b.count > 0 ? uint64_t{b.word} << (64 - b.count) : 0),
          avail(b.count),
          cur(b.cur),
          end(b.end),
          limit(b.limit) {}

    void store(BitReader& b) const {
        b.word = avail > 0 ? static_cast<uint32_t>(acc >> (64 - avail)) : 0u;
        b.count = avail;
        b.cur = cur;
    }

    void refill() {
        if (avail <= 24 && end - cur >= 4) {
            const int32_t n = (32 - avail) >> 3;
            const uint32_t next = (uint32_t{cur[0]} << 24) | (uint32_t{cur[1]} << 16) |
                                  (uint32_t{cur[2]} << 8) | uint32_t{cur[3]};
            acc |= uint64_t{next} << (32 - avail);
            cur += n;
            avail += 8 * n;
            return;
        }
        while (avail <= 24) {
            const uint64_t byte = cur < end ? *cur : 0u;
            ++cur;
            acc |= byte << (56 - avail);
            avail += 8;
        }
    }
    // As bits_fill, bits_look, bits_take (n = 0 .. 32), bits_drop, bits_get, bits_peek and
    // bits_get_keep2.
    void fill(int32_t n) {
        if (avail < n && avail <= 24) refill();
    }
    uint32_t look(int32_t n) const { return static_cast<uint32_t>(acc >> (64 - n)); }
    uint32_t take(int32_t n) {
        const uint32_t v = static_cast<uint32_t>((acc >> 1) >> (63 - n));
        acc <<= n;
        avail -= n;
        return v;
    }
    void drop(int32_t n) {
        acc <<= n;
        avail -= n;
    }
    uint32_t get(int32_t n) {
        fill(n);
        return take(n);
    }
    uint32_t peek(int32_t n) {
        if (avail < 11) refill();
        return look(n);
    }
    uint32_t get_keep2(int32_t n) {
        if (avail < n + 2 && avail <= 24) refill();
        return take(n);
    }
    bool overrun() const { return cur > limit; }
    // As bits_skip: a long skip loads only the byte holding the next bit.
    void skip(int32_t n) {
        if (avail >= n) {
            drop(n);
            return;
        }
        const int32_t k = n - avail;
        cur += k / 8;
        const uint64_t byte = cur < end ? *cur : 0u;
        ++cur;
        avail = 8 - k % 8;
        acc = (byte << 56) << (k % 8);
    }
};

// Discards n bits, any n >= 0; a long skip never loads the bytes it jumps over.
void bits_skip(int32_t n);

inline void bits_set_limit(const uint8_t* p) {
    mpa_bits.limit = p;
}

// 1 when the byte at `limit` or a later one has been loaded.
inline int bits_overrun() {
    return bits_overrun(mpa_bits);
}

// Bits handed out or skipped since bits_init.
inline int32_t bits_consumed() {
    return static_cast<int32_t>(mpa_bits.cur - mpa_bits.start) * 8 - mpa_bits.count;
}
