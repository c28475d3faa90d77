// Illegal, non-standard, truncated and random input: every stream decodes or stops cleanly,
// and no frame call reads a byte beyond those it is given. Run under the sanitizer build, a
// read outside the input or an undefined operation fails the test.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "common/testdata.h"
#include "decoder/mpa.h"
#include "mp3/decode_loop.h"

namespace fs = std::filesystem;

namespace {

class CountingSink : public Mp3PcmSink {
  public:
    int64_t bytes = 0;
    void PcmBlock(const uint8_t*, int32_t n) override { bytes += n; }
};

struct Outcome {
    Mp3Start start;
    int64_t frames = 0;
};

Outcome run_file(const fs::path& p) {
    Mp3DecodeLoop loop;
    Outcome o{Mp3Start::ReadErr};
    if (!loop.Open(p.c_str())) return o;
    o.start = loop.Start();
    if (o.start != Mp3Start::Ok) return o;
    CountingSink sink;
    const Mp3End end = loop.Run(sink);
    EXPECT_NE(end, Mp3End::Stopped);
    o.frames = loop.Frames();
    EXPECT_EQ(sink.bytes, o.frames * loop.Info().out_bytes);
    return o;
}

// Decodes from `pos` frame by frame after a successful start, each call given a heap copy of
// exactly `window` bytes (fewer at the end of the data), so that a read beyond them is caught.
// Returns the frames decoded.
int walk_bounded(const std::vector<uint8_t>& data, size_t pos, size_t window) {
    std::vector<uint8_t> pcm(static_cast<size_t>(mpa_info.out_bytes) + 1, 0xA5);
    int frames = 0;
    while (pos < data.size()) {
        const size_t len = std::min(window, data.size() - pos);
        const std::vector<uint8_t> copy(data.begin() + static_cast<long>(pos),
                                        data.begin() + static_cast<long>(pos + len));
        const InOut r = mpa_decode_frame(copy.data(), static_cast<int32_t>(len), pcm.data());
        if (r.out_bytes == 0) {
            EXPECT_EQ(r.in_bytes, 0);
            break;
        }
        EXPECT_EQ(r.out_bytes, mpa_info.out_bytes);
        EXPECT_GT(r.in_bytes, 0);
        EXPECT_LE(static_cast<size_t>(r.in_bytes), len);
        EXPECT_EQ(pcm.back(), 0xA5) << "PCM written past out_bytes";
        pos += static_cast<size_t>(r.in_bytes);
        ++frames;
    }
    return frames;
}

// Starts the decoder on the first header of `data`; false when the stream does not start.
bool start_on(const std::vector<uint8_t>& data, size_t* pos) {
    mpa_init();
    MpegHeader h;
    int32_t offset = 0;
    const int32_t head = static_cast<int32_t>(std::min<size_t>(data.size(), 1024));
    if (!mpa_parse_header(data.data(), head, &h, &offset) || !mpa_decode_init(&h)) return false;
    *pos = static_cast<size_t>(offset);
    return true;
}

uint32_t next_random(uint32_t& seed) {
    seed = seed * 1664525u + 1013904223u;
    return seed >> 8;
}

}  // namespace

TEST(Robustness, IllegalAndNonStandardStreams) {
    ORVANE_REQUIRE_ISO_DIR();
    int files = 0;
    for (const auto& e : fs::directory_iterator(orvane_test::iso_dir())) {
        const std::string name = e.path().filename().string();
        if (e.path().extension() != ".bit" ||
            !(name.starts_with("ILL2_") || name.starts_with("ILL4_") ||
              name.starts_with("l2-nonstandard-")))
            continue;
        SCOPED_TRACE(name);
        ++files;
        const Outcome o = run_file(e.path());
        if (o.start != Mp3Start::Ok) {
            // Only the Layer III and free-format streams among them are refused.
            EXPECT_TRUE(o.start == Mp3Start::StartNG || o.start == Mp3Start::DecodeErr);
            continue;
        }
        EXPECT_GT(o.frames, 0);
        const auto data = orvane_test::read_file(e.path());
        size_t pos = 0;
        ASSERT_TRUE(start_on(data, &pos));
        const size_t largest = static_cast<size_t>(mpa_max_frame_bytes(&mpa_header));
        for (size_t window : {largest, static_cast<size_t>(mpa_info.frame_bytes_max), size_t{5000}})
            EXPECT_GT(walk_bounded(data, pos, window), 0) << "window " << window;
    }
    EXPECT_GE(files, 30);
}

// Conformance streams cut at every kind of place: inside the first header, inside a frame, at
// a frame boundary and one byte either side, at the 1024-byte search limit.
TEST(Robustness, TruncatedFiles) {
    ORVANE_REQUIRE_ISO_DIR();
    const fs::path scratch =
        fs::temp_directory_path() / ("orvane-trunc-" + std::to_string(::getpid()));
    fs::create_directories(scratch);
    for (const char* name : {"l1-fl1", "l2-fl10", "l2-test32", "l2-fl13"}) {
        const auto data =
            orvane_test::read_file(orvane_test::iso_dir() / (std::string(name) + ".bit"));
        ASSERT_FALSE(data.empty());
        size_t pos = 0;
        ASSERT_TRUE(start_on(data, &pos));
        const size_t fb = static_cast<size_t>(mpa_info.frame_bytes);
        const int64_t all = static_cast<int64_t>(data.size() / fb);
        for (size_t cut : {size_t{0}, size_t{1}, size_t{3}, size_t{4}, size_t{5}, fb - 1, fb,
                           fb + 1, size_t{1023}, size_t{1024}, size_t{1025}, 2 * fb + 7,
                           data.size() / 2, data.size() - 1}) {
            SCOPED_TRACE(testing::Message() << name << " cut at " << cut);
            const fs::path p = scratch / "cut.bit";
            std::ofstream(p, std::ios::binary)
                .write(reinterpret_cast<const char*>(data.data()), static_cast<long>(cut));
            const Outcome o = run_file(p);
            if (cut < 4) {
                EXPECT_EQ(o.start, Mp3Start::HeaderErr);
                continue;
            }
            ASSERT_EQ(o.start, Mp3Start::Ok);
            // Every whole frame held is decoded (the last one may be one byte short of its
            // padding and still count), and nothing more.
            EXPECT_GE(o.frames, static_cast<int64_t>(cut / (fb + 4)));
            EXPECT_LE(o.frames, std::min(all, static_cast<int64_t>(cut / fb)));
            const std::vector<uint8_t> part(data.begin(), data.begin() + static_cast<long>(cut));
            ASSERT_TRUE(start_on(part, &pos));
            walk_bounded(part, pos, 5000);
        }
    }
    fs::remove_all(scratch);
}

// Random bytes, and streams of real headers followed by random frame data (with random mode,
// mode extension, padding and protection bits in every frame after the first).
TEST(Robustness, RandomData) {
    uint32_t seed = 20261216;
    for (int n = 0; n < 40; ++n) {
        std::vector<uint8_t> data(next_random(seed) % 6000);
        for (auto& b : data) b = static_cast<uint8_t>(next_random(seed));
        size_t pos = 0;
        if (start_on(data, &pos)) walk_bounded(data, pos, 2000);
    }
    // id, layer_code, bitrate_index, sample_rate_index, mode of the first frame.
    const int headers[][5] = {{1, 3, 14, 0, 0}, {1, 3, 1, 2, 3},  {1, 3, 7, 1, 1},
                              {1, 2, 10, 1, 0}, {1, 2, 4, 2, 1},  {1, 2, 10, 0, 3},
                              {1, 2, 1, 1, 3},  {0, 2, 14, 1, 2}, {0, 2, 1, 2, 3},
                              {0, 3, 14, 0, 1}, {1, 2, 14, 0, 2}, {1, 3, 14, 1, 2}};
    for (const auto& h : headers) {
        SCOPED_TRACE(testing::Message()
                     << "id " << h[0] << " layer_code " << h[1] << " bitrate " << h[2]);
        std::vector<uint8_t> data;
        size_t pos = 0;
        for (int frame = 0; frame < 40; ++frame) {
            const uint32_t r = next_random(seed);
            const int mode = frame == 0 ? h[4] : static_cast<int>(r & 3);
            const int ext = static_cast<int>((r >> 2) & 3),
                      padding = static_cast<int>((r >> 4) & 1);
            const int protection = static_cast<int>((r >> 5) & 1);
            const size_t at = data.size();
            data.push_back(0xFF);
            data.push_back(static_cast<uint8_t>(0xF0 | (h[0] << 3) | (h[1] << 1) | protection));
            data.push_back(static_cast<uint8_t>((h[2] << 4) | (h[3] << 2) | (padding << 1)));
            data.push_back(static_cast<uint8_t>((mode << 6) | (ext << 4)));
            if (frame == 0) {
                ASSERT_TRUE(start_on(data, &pos));
            }
            const size_t len = static_cast<size_t>(mpa_info.frame_bytes) +
                               static_cast<size_t>(padding) * (h[1] == 3 ? 4 : 1);
            while (data.size() < at + len) data.push_back(static_cast<uint8_t>(next_random(seed)));
        }
        ASSERT_TRUE(start_on(data, &pos));
        EXPECT_EQ(walk_bounded(data, pos, static_cast<size_t>(mpa_max_frame_bytes(&mpa_header))),
                  40);
        EXPECT_EQ(walk_bounded(data, pos, data.size()), 40);
    }
}
