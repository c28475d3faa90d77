// The bit reader: worked examples, refill thresholds, skips, the overrun test and the end bound.
#include "decoder/bitreader.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace {

// Bytes loaded since bits_init.
long loaded() {
    return mpa_bits.cur - mpa_bits.start;
}

class BitReaderTest : public ::testing::Test {
  protected:
    void start(std::vector<uint8_t> bytes) {
        data_ = std::move(bytes);
        bits_init(data_.data(), data_.data() + data_.size());
    }
    std::vector<uint8_t> data_;
};

TEST_F(BitReaderTest, WorkedExample) {
    start({0xA5, 0x0F, 0x00, 0x00, 0xFF});
    EXPECT_EQ(bits_get(3), 5u);
    EXPECT_EQ(loaded(), 4);
    EXPECT_EQ(bits_consumed(), 3);
    EXPECT_EQ(bits_get(7), 20u);
    EXPECT_EQ(bits_peek(6), 15u);
    EXPECT_EQ(bits_get(6), 15u);
    EXPECT_EQ(bits_consumed(), 16);
}

TEST_F(BitReaderTest, LongSkipJumpsWithoutLoading) {
    start({0x00, 0x00, 0x00, 0x00, 0xFF});
    bits_skip(33);
    EXPECT_EQ(loaded(), 5);
    EXPECT_EQ(mpa_bits.count, 7);
    EXPECT_EQ(bits_get(7), 127u);
    EXPECT_EQ(bits_consumed(), 40);
}

TEST_F(BitReaderTest, GetTwentyFiveBitsLoadsFourBytes) {
    start({0xFF, 0x00, 0xFF, 0x80, 0x55});
    EXPECT_EQ(bits_get(25), 0x1FE01FFu);
    EXPECT_EQ(loaded(), 4);
}

TEST_F(BitReaderTest, GetZeroChangesNothing) {
    start({0x12, 0x34, 0x56, 0x78, 0x9A});
    bits_get(5);
    const int32_t before = bits_consumed();
    EXPECT_EQ(bits_get(0), 0u);
    EXPECT_EQ(bits_take(0), 0u);
    EXPECT_EQ(bits_consumed(), before);
    // With a full word of 32 bits, too (a skip of 0 bits above the decoding limit does this).
    start({0x12, 0x34, 0x56, 0x78, 0x9A});
    bits_fill(25);
    EXPECT_EQ(bits_get(0), 0u);
    bits_skip(0);
    EXPECT_EQ(bits_get(8), 0x12u);
}

// Each row: bits consumed first (leaving 32 - pre in the word after the first four-byte load),
// then one operation; the bytes loaded afterwards show whether it refilled.
struct RefillCase {
    const char* name;
    int32_t pre;
    int op;  // 0 get, 1 get_keep2, 2 peek, 3 fill
    int32_t n;
    long bytes_after;
};

TEST_F(BitReaderTest, RefillThresholds) {
    const RefillCase cases[] = {
        {"peek 11 with 11 held loads nothing", 21, 2, 11, 4},
        {"peek 11 with 10 held refills", 22, 2, 11, 6},
        {"peek 1 with 10 held still refills", 22, 2, 1, 6},
        {"get_keep2 13 with 13 held refills", 19, 1, 13, 6},
        {"get 13 with 13 held does not", 19, 0, 13, 4},
        {"get 14 with 13 held refills", 19, 0, 14, 6},
        {"fill 13 with 13 held does not", 19, 3, 13, 4},
        {"fill 25 with 13 held refills to 29", 19, 3, 25, 6},
        {"get_keep2 23 with 25 held does not", 7, 1, 23, 4},
        {"get_keep2 24 with 25 held never refills above 24", 7, 1, 24, 4},
    };
    for (const RefillCase& c : cases) {
        SCOPED_TRACE(c.name);
        start({0xDE, 0xAD, 0xBE, 0xEF, 0x01, 0x23, 0x45, 0x67, 0x89});
        bits_get(c.pre);
        ASSERT_EQ(loaded(), 4);
        switch (c.op) {
            case 0:
                bits_get(c.n);
                break;
            case 1:
                bits_get_keep2(c.n);
                break;
            case 2:
                bits_peek(c.n);
                break;
            default:
                bits_fill(c.n);
                break;
        }
        EXPECT_EQ(loaded(), c.bytes_after);
        EXPECT_GE(mpa_bits.count, 0);
    }
}

TEST_F(BitReaderTest, ValuesStayInStreamOrderAcrossRefills) {
    start({0xDE, 0xAD, 0xBE, 0xEF, 0x01, 0x23, 0x45, 0x67});
    EXPECT_EQ(bits_get(20), 0xDEADBu);
    EXPECT_EQ(bits_get_keep2(8), 0xEEu);
    EXPECT_EQ(bits_take1(), 1u);
    EXPECT_EQ(bits_take1(), 1u);
    bits_fill(16);
    EXPECT_EQ(bits_look(4), 0xCu);
    bits_drop(2);
    EXPECT_EQ(bits_take(10), 0x004u);
    EXPECT_EQ(bits_get(10), 0x234u);
}

TEST_F(BitReaderTest, ShortSkips) {
    // 3 bits held: skip 16 advances one byte past the word, loads the next, keeps its low 3 bits.
    start({0, 0, 0, 0, 0xAA, 0xFD, 0x00});
    bits_get(29);
    bits_skip(16);
    EXPECT_EQ(loaded(), 6);
    EXPECT_EQ(mpa_bits.count, 3);
    EXPECT_EQ(bits_get(3), 0x5u);
    // 3 bits held: skip 5 loads the next byte and keeps its low 6 bits.
    start({0, 0, 0, 0, 0xAB, 0x00});
    bits_get(29);
    bits_skip(5);
    EXPECT_EQ(loaded(), 5);
    EXPECT_EQ(mpa_bits.count, 6);
    EXPECT_EQ(bits_get(6), 0x2Bu);
    // Enough bits held: a skip is a drop.
    start({0xF0, 0x0F, 0, 0});
    bits_get(1);
    bits_skip(7);
    EXPECT_EQ(loaded(), 4);
    EXPECT_EQ(bits_get(8), 0x0Fu);
}

TEST_F(BitReaderTest, OverrunTurnsOnWhenTheLimitByteIsLoaded) {
    start({1, 2, 3, 4, 5, 6, 7, 8, 9});
    bits_set_limit(data_.data() + 4);
    bits_get(8);  // loads bytes 0..3
    EXPECT_EQ(bits_overrun(), 0);
    bits_get(20);  // 24 bits held: no refill
    EXPECT_EQ(bits_overrun(), 0);
    bits_peek(1);  // 4 bits held: loads byte 4, the limit byte, and consumes none of it
    EXPECT_EQ(bits_consumed(), 28);
    EXPECT_EQ(bits_overrun(), 1);
    // The limit survives bits_init.
    bits_init(data_.data(), data_.data() + data_.size());
    EXPECT_EQ(mpa_bits.limit, data_.data() + 4);
    EXPECT_EQ(bits_overrun(), 0);
}

TEST_F(BitReaderTest, BytesAtOrBeyondTheEndReadAsZero) {
    // A heap block of exactly three bytes: the sanitizer build catches any load past it.
    auto block = std::make_unique<uint8_t[]>(3);
    block[0] = 0xFF;
    block[1] = 0xFF;
    block[2] = 0xFF;
    bits_init(block.get(), block.get() + 3);
    EXPECT_EQ(bits_get(24), 0xFFFFFFu);
    EXPECT_EQ(bits_get(25), 0u);
    EXPECT_EQ(bits_peek(11), 0u);
    bits_skip(1000);
    EXPECT_EQ(bits_get(8), 0u);
    // An end before the data's real end hides the bytes behind it.
    std::vector<uint8_t> v = {0x80, 0xFF, 0xFF, 0xFF};
    bits_init(v.data(), v.data() + 1);
    EXPECT_EQ(bits_get(16), 0x8000u);
}

}  // namespace
