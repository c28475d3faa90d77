// A decode-loop sink that keeps every 16-bit sample handed off, for comparisons in tests.
#pragma once

#include <cstdint>
#include <vector>

#include "mp3/decode_loop.h"

namespace orvane_test {

class VectorSink : public Mp3PcmSink {
  public:
    std::vector<int16_t> samples;
    void PcmBlock(const uint8_t* pcm, int32_t bytes) override {
        for (int32_t i = 0; i + 1 < bytes; i += 2)
            samples.push_back(static_cast<int16_t>(pcm[i] | (pcm[i + 1] << 8)));
    }
};

}  // namespace orvane_test
