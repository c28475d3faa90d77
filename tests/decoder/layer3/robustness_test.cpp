// Streams with illegal or unusual content: each decodes to its end without a crash, a hang or a
// read outside the bytes held (the sanitizer build checks the last). Every stream is held in a
// buffer of exactly its size.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "common/testdata.h"
#include "decoder/layer3/decode_memory.h"

namespace {

void decode_to_the_end(const std::filesystem::path& p) {
    const std::vector<uint8_t> file = orvane_test::read_file(p);
    const orvane_test::MemoryDecode d = orvane_test::decode_memory(file);
    // Decoding always ends, and never past the file.
    EXPECT_LE(d.end, file.size()) << p;
    if (d.started) {
        EXPECT_EQ(d.pcm.size() % static_cast<size_t>(d.channels), 0u) << p;
    }
}

TEST(Layer3Robustness, NonstandardStreamsOfTheConformanceFolder) {
    ORVANE_REQUIRE_ISO_DIR();
    const auto dir = orvane_test::iso_dir();
    int count = 0;
    for (const auto& e : std::filesystem::directory_iterator(dir)) {
        const std::string name = e.path().filename().string();
        if (name.rfind("l3-nonstandard-", 0) == 0 && e.path().extension() == ".bit") {
            SCOPED_TRACE(name);
            decode_to_the_end(e.path());
            ++count;
        }
    }
    decode_to_the_end(dir / "fuzz" / "l3-compl-cut.mp3");
    EXPECT_GE(count, 10);
}

}  // namespace
