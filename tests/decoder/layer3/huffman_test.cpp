// Huffman decoding against the standard's code tables: every code of every big-value table and
// of both count1 tables decodes to its value, with signs and escapes; plus the region and
// budget rules.
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "decoder/bitreader.h"
#include "decoder/layer3/bitwriter.h"
#include "decoder/layer3/layer3.h"

using orvane_test::BitWriter;

namespace {

struct PairCode {
    int x, y;
    std::string code;
};
struct PairTable {
    int linbits = 0;
    std::vector<PairCode> codes;
};

std::map<int, PairTable> read_pair_tables() {
    std::map<int, PairTable> tables;
    std::ifstream f(ORVANE_TABLES_DIR "/huffman_pairs.txt");
    std::string line;
    PairTable* cur = nullptr;
    while (std::getline(f, line)) {
        if (line.empty() || line[0] == '#') continue;
        std::istringstream in(line);
        if (line.rfind("table", 0) == 0) {
            std::string word, what;
            int n;
            in >> word >> n >> what;
            cur = nullptr;
            if (what == "linbits") {
                cur = &tables[n];
                in >> cur->linbits;
            }
            continue;
        }
        PairCode c;
        int len;
        in >> c.x >> c.y >> len >> c.code;
        if (cur) cur->codes.push_back(c);
    }
    return tables;
}

// Positions the reader on the stream with a generous overrun limit.
void start_reading(std::vector<uint8_t>& bytes) {
    const size_t held = bytes.size();
    bytes.resize(held + 8, 0);
    bits_init(bytes.data(), bytes.data() + held);
    bits_set_limit(bytes.data() + held + 5);
}

TEST(Layer3Huffman, EveryPairCodeDecodesToItsValue) {
    const auto tables = read_pair_tables();
    if (tables.empty()) GTEST_SKIP() << "table file not found: " << ORVANE_TABLES_DIR;
    ASSERT_EQ(tables.size(), 30u);  // tables 0 .. 31 without 4 and 14
    for (const auto& [n, t] : tables) {
        if (t.codes.empty()) continue;  // table 0
        // Each code followed by its sign bits: x negative, y positive; escapes at their largest
        // value so that every linbits bit is 1.
        const uint32_t escape = t.linbits ? (1u << t.linbits) - 1 : 0;
        BitWriter w;
        std::vector<int32_t> expected;
        for (const PairCode& c : t.codes) {
            w.put_bits(c.code);
            int x = c.x, y = c.y;
            if (t.linbits && x == 15) {
                w.put(escape, t.linbits);
                x += static_cast<int>(escape);
            }
            if (x) w.put_bit(true);
            if (t.linbits && y == 15) {
                w.put(escape, t.linbits);
                y += static_cast<int>(escape);
            }
            if (y) w.put_bit(false);
            expected.push_back(-x);
            expected.push_back(y);
        }
        const int64_t total = w.bits();
        std::vector<uint8_t> bytes = w.bytes();
        start_reading(bytes);
        std::vector<int32_t> out(expected.size() + 2, 7777);
        l3_huffman_pairs(out.data(), static_cast<int32_t>(expected.size()), n);
        for (size_t i = 0; i < expected.size(); ++i) {
            const PairCode& c = t.codes[i / 2];
            ASSERT_EQ(out[i], expected[i])
                << "table " << n << " code " << c.code << " (" << c.x << ", " << c.y << ")";
        }
        EXPECT_EQ(out[expected.size()], 7777) << "table " << n << " wrote past its region";
        EXPECT_EQ(bits_consumed(), total) << "table " << n;
    }
}

TEST(Layer3Huffman, EveryCount1CodeDecodesToItsValue) {
    std::ifstream f(ORVANE_TABLES_DIR "/huffman_quads.txt");
    if (!f) GTEST_SKIP() << "table file not found: " << ORVANE_TABLES_DIR;
    std::map<std::string, std::vector<std::pair<int, std::string>>> tables;
    std::string line, name;
    while (std::getline(f, line)) {
        if (line.empty() || line[0] == '#') continue;
        std::istringstream in(line);
        if (line.rfind("table", 0) == 0) {
            std::string word;
            in >> word >> name;
            continue;
        }
        int value, v, w, x, y, len;
        std::string code;
        in >> value >> v >> w >> x >> y >> len >> code;
        tables[name].push_back({value, code});
    }
    ASSERT_EQ(tables["A"].size(), 16u);
    ASSERT_EQ(tables["B"].size(), 16u);
    for (int t = 0; t < 2; ++t) {
        BitWriter w;
        std::vector<int32_t> expected;
        for (const auto& [value, code] : tables[t == 0 ? "A" : "B"]) {
            w.put_bits(code);
            // Signs alternate negative, positive over the nonzero lines.
            bool negative = true;
            for (int k = 3; k >= 0; --k) {
                const int bit = (value >> k) & 1;
                if (bit) {
                    w.put_bit(negative);
                    expected.push_back(negative ? -1 : 1);
                    negative = !negative;
                } else {
                    expected.push_back(0);
                }
            }
        }
        const int32_t budget = static_cast<int32_t>(w.bits());
        std::vector<uint8_t> bytes = w.bytes();
        start_reading(bytes);
        std::vector<int32_t> out(expected.size(), 7777);
        const int32_t reach =
            l3_huffman_quads(out.data(), static_cast<int32_t>(expected.size()), budget, t);
        EXPECT_EQ(out, expected) << "count1 table " << t;
        EXPECT_EQ(reach, static_cast<int32_t>(expected.size())) << "count1 table " << t;
        EXPECT_EQ(bits_consumed(), budget) << "count1 table " << t;
    }
}

TEST(Layer3Huffman, TablesWithoutCodesWriteZerosAndReadNothing) {
    for (int n : {0, 4, 14}) {
        std::vector<uint8_t> bytes(16, 0xFF);
        start_reading(bytes);
        std::vector<int32_t> out(10, 5);
        l3_huffman_pairs(out.data(), 10, n);
        EXPECT_EQ(out, std::vector<int32_t>(10, 0)) << "table " << n;
        EXPECT_EQ(bits_consumed(), 0) << "table " << n;
    }
}

// Count1 with a budget that the last quadruple overruns: it is cleared, but the reach is
// counted from it; with one more bit of budget it stays.
TEST(Layer3Huffman, Count1BudgetClearsTheQuadrupleThatRanPast) {
    struct Case {
        int32_t budget;
        std::vector<int32_t> lines;
        int32_t reach;
    };
    const Case cases[] = {
        {8, {0, 0, 0, 0, 0, 0, 0, 0}, 8},
        {9, {0, 0, 0, 0, 0, 0, 0, -1}, 8},
        {3, {0, 0, 0, 0, 0, 0, 0, 0}, 0},  // table B needs 4 bits: nothing decoded
    };
    for (const Case& c : cases) {
        BitWriter w;
        w.put_bits("111111101");
        std::vector<uint8_t> bytes = w.bytes();
        start_reading(bytes);
        std::vector<int32_t> out(8, 0);
        EXPECT_EQ(l3_huffman_quads(out.data(), 8, c.budget, 1), c.reach) << "budget " << c.budget;
        EXPECT_EQ(out, c.lines) << "budget " << c.budget;
    }
    // Fewer than four lines left below the decoding limit: no quadruple.
    std::vector<uint8_t> bytes(8, 0);
    start_reading(bytes);
    int32_t out[4] = {};
    EXPECT_EQ(l3_huffman_quads(out, 3, 100, 0), 0);
    EXPECT_EQ(bits_consumed(), 0);
}

// A region whose data runs past the channel's end stops at the first pair after the overrun.
TEST(Layer3Huffman, PairsStopAtTheOverrun) {
    std::vector<uint8_t> bytes(64, 0x00);  // table 1: "000" is (1, 1) with two sign bits
    bits_init(bytes.data(), bytes.data() + bytes.size());
    bits_set_limit(bytes.data() + 6);
    std::vector<int32_t> out(200, 9);
    l3_huffman_pairs(out.data(), 200, 1);
    int32_t written = 0;
    while (written < 200 && out[written] != 9) ++written;
    EXPECT_GT(written, 0);
    EXPECT_LT(written, 40);  // six bytes hold at most ten 5-bit pairs, plus the look-ahead
}

}  // namespace
