// Layer III Huffman decoding: big-value pairs through lookup trees of subtables, and count1
// quadruples through table A's 6-bit lookup or table B's fixed 4-bit code.
#include <array>
#include <cstddef>
#include <utility>

#include "decoder/bitreader.h"
#include "decoder/layer3/layer3.h"

#include "decoder/layer3/huffman_tables.inc"

namespace {

// How a table is decoded: 0 no code (all zero), 1 single lookup, 2 lookup tree, 3 lookup tree
// with escapes (linbits).
struct HuffDescriptor {
    // Points into l3HuffArea; null for tables with no code.
    const uint32_t* table;
    int32_t linbits;
    int32_t mode;
};

// A negative offset marks a table with no code. Tables 16 and up use linbits, tables 0..6 a single
// lookup, and 7..15 a tree.
constexpr HuffDescriptor make_descriptor(int32_t n) {
    if (l3HuffOffset[n] < 0) return {nullptr, 0, 0};
    const int32_t mode = n >= 16 ? 3 : (n <= 6 ? 1 : 2);
    return {l3HuffArea + l3HuffOffset[n], l3HuffLinbits[n], mode};
}

template <std::size_t... I>
constexpr auto make_descriptors(std::index_sequence<I...>) {
    // Indices 32 and 33 reuse table 0's descriptor.
    return std::array<HuffDescriptor, 34>{make_descriptor(I < 32 ? static_cast<int32_t>(I) : 0)...};
}

}  // namespace

// Entries 32 and 33 exist for the full 5-bit range plus the unused pair; both decode nothing.
static constexpr std::array<HuffDescriptor, 34> huffDescriptors =
    make_descriptors(std::make_index_sequence<34>{});

// Leaf fields: byte 1 x, byte 2 y, byte 3 the code length at this level; a word whose top
// byte is 0 is a link.
static inline int32_t leaf_x(uint32_t e) { return static_cast<int32_t>((e >> 8) & 0xFF); }
static inline int32_t leaf_y(uint32_t e) { return static_cast<int32_t>((e >> 16) & 0xFF); }
static inline int32_t leaf_len(uint32_t e) { return static_cast<int32_t>(e >> 24); }

// count is in lines and pairs are count >> 1, so an odd last line is never written.
void l3_huffman_pairs(int32_t* out, int32_t count, int32_t table) {
    if (count <= 0) return;
    const HuffDescriptor& d = huffDescriptors[table];
    const int32_t pairs = count >> 1;
    if (d.mode == 0) {
        for (int32_t i = 0; i < 2 * pairs; ++i) out[i] = 0;
        return;
    }
    const uint32_t* root = d.table;
    // The low byte of a subtable's first word is its lookup width in bits.
    const int32_t rootWidth = static_cast<int32_t>(root[0] & 0xFF);
    if (d.mode == 1) {
        for (int32_t p = 0; p < pairs; ++p) {
            bits_fill(11);
            const uint32_t e = root[1 + bits_look(rootWidth)];
            bits_drop(leaf_len(e));
            int32_t x = leaf_x(e), y = leaf_y(e);
            // A sign bit follows the code only for a nonzero value.
            if (x && bits_take1()) x = -x;
            if (y && bits_take1()) y = -y;
            out[2 * p] = x;
            out[2 * p + 1] = y;
            // On overrun the rest of the lines are left unwritten; decode_channel then zeroes the
            // whole channel.
            if (bits_overrun()) return;
        }
        return;
    }
    if (d.mode == 2) {
        for (int32_t p = 0; p < pairs; ++p) {
            const uint32_t* sub = root;
            int32_t w = rootWidth;
            bits_fill(11);
            uint32_t e = sub[1 + bits_look(w)];
            // A word whose top byte is 0 is an offset from the current subtable. The bits it used
            // are dropped and the next subtable's width applies.
            while ((e >> 24) == 0) {
                bits_drop(w);
                sub += e;
                w = static_cast<int32_t>(sub[0] & 0xFF);
                bits_fill(11);
                e = sub[1 + bits_look(w)];
            }
            bits_drop(leaf_len(e));
            int32_t x = leaf_x(e), y = leaf_y(e);
            if (x && bits_take1()) x = -x;
            if (y && bits_take1()) y = -y;
            out[2 * p] = x;
            out[2 * p + 1] = y;
            if (bits_overrun()) return;
        }
        return;
    }
    const int32_t linbits = d.linbits;
    for (int32_t p = 0; p < pairs; ++p) {
        const uint32_t* sub = root;
        int32_t w = rootWidth;
        uint32_t e = sub[1 + bits_peek(w)];
        while ((e >> 24) == 0) {
            bits_drop(w);
            sub += e;
            w = static_cast<int32_t>(sub[0] & 0xFF);
            e = sub[1 + bits_peek(w)];
        }
        bits_drop(leaf_len(e));
        int32_t x = leaf_x(e), y = leaf_y(e);
        // 15 is the escape: linbits more bits are added before the sign. Example: linbits 4 and
        // bits 0101 give 20.
        if (x == 15) x += static_cast<int32_t>(bits_get_keep2(linbits));
        if (x && bits_take1()) x = -x;
        if (y == 15) y += static_cast<int32_t>(bits_get_keep2(linbits));
        if (y && bits_take1()) y = -y;
        out[2 * p] = x;
        out[2 * p + 1] = y;
        if (bits_overrun()) return;
    }
}

int32_t l3_huffman_quads(int32_t* out, int32_t count, int32_t budget, int32_t table) {
    // Table A looks up 6 bits, giving a code length in e[0] and a 4-bit pattern in e[1]. Table B
    // reads 4 bits inverted, so 1110 gives 0001. budget counts the bits left in the part.
    const int32_t quads = count >> 2;
    int32_t last = -1, lastValue = 15, q = 0;
    for (; q < quads; ++q) {
        int32_t value;
        if (table == 0) {
            if (budget <= 0) break;
            bits_fill(10);
            const uint8_t* e = count1TableA[bits_look(6)];
            budget -= e[0];
            bits_drop(e[0]);
            value = e[1];
        } else {
            if (budget < 4) break;
            budget -= 4;
            bits_fill(8);
            value = static_cast<int32_t>(bits_take(4)) ^ 15;
        }
        if (value) {
            last = q;
            lastValue = value;
        }
        int32_t* o = out + 4 * q;
        for (int32_t k = 0; k < 4; ++k) {
            // Bit 3 of the pattern maps to the first line, and each nonzero line costs one sign
            // bit.
            int32_t v = (value >> (3 - k)) & 1;
            if (v) {
                if (bits_take1()) v = -1;
                --budget;
            }
            o[k] = v;
        }
        if (bits_overrun()) {
            // The quad just read still counts before stopping.
            ++q;
            break;
        }
    }
    // A negative budget means the last quad ran past the part's end, so its four lines are
    // cleared.
    if (budget < 0 && q > 0) {
        int32_t* o = out + 4 * (q - 1);
        o[0] = o[1] = o[2] = o[3] = 0;
    }
    // Returns the line extent up to the last nonzero quad, stopping at 2 if that quad's last two
    // lines are zero. Example: last 5 with pattern 1000 gives 22, with 0001 gives 24, and no
    // nonzero quad gives 0.
    return (lastValue & 3) ? 4 * last + 4 : 4 * last + 2;
}
