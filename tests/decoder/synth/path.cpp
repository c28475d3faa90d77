// Chooses the build of the full-rate synthesis the tests run: ORVANE_SYNTH_PATH=sse2 runs the
// portable build; otherwise the tests run the AVX2/FMA build and are skipped where this build or
// CPU lacks it. Within the AVX2 build, the AVX-512 forms run where the CPU has them, except with
// ORVANE_SYNTH_PATH=avx2.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "decoder/synth/dispatch.h"

namespace {

class SynthPathEnvironment : public ::testing::Environment {
  public:
    void SetUp() override {
        const char* path = std::getenv("ORVANE_SYNTH_PATH");
        if (path != nullptr && std::string(path) == "sse2") {
            synth_allow_avx2(false);
            return;
        }
        synth_allow_avx512(path == nullptr || std::string(path) != "avx2");
        if (!synth_allow_avx2(true)) GTEST_SKIP() << "AVX2/FMA synthesis not available here";
    }
};

[[maybe_unused]] const auto* const environment =
    ::testing::AddGlobalTestEnvironment(new SynthPathEnvironment);

}  // namespace
