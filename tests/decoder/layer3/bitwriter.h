// Builds bit streams for the Layer III tests, most significant bit first.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace orvane_test {

class BitWriter {
  public:
    void put(uint32_t value, int bits) {
        for (int i = bits - 1; i >= 0; --i) put_bit((value >> i) & 1);
    }
    void put_bits(const std::string& s) {
        for (char c : s) put_bit(c == '1');
    }
    void put_bit(bool b) {
        if (used_ % 8 == 0) bytes_.push_back(0);
        if (b) bytes_.back() |= static_cast<uint8_t>(0x80 >> (used_ % 8));
        ++used_;
    }
    // Zero bits up to the next byte boundary.
    void align() {
        while (used_ % 8) put_bit(false);
    }
    int64_t bits() const { return used_; }
    const std::vector<uint8_t>& bytes() const { return bytes_; }
    std::vector<uint8_t>& bytes() { return bytes_; }

  private:
    std::vector<uint8_t> bytes_;
    int64_t used_ = 0;
};

}  // namespace orvane_test
