// Helpers for the engine's tests: a stand-in frame decoder with a known output, stream files
// made of its frames, and counts of what a process holds (descriptors, threads).
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

#include "mp3/mp3_engine.h"
#include "platform/audio/fake_sound_output.h"

namespace engine_test {

// Stand-in frames: a real MPEG-1 Layer II header (128 kbit/s, 44100 Hz, stereo, so 417 bytes,
// 418 with padding), then a 16-bit frame number. Once the decoder is prepared for the stream,
// the stand-in frame routine takes the place of Layer II's: it checks the sync and the length
// held, and writes 4608 bytes of PCM computed from the frame number.
inline constexpr int32_t kFrameBytes = 417;
inline constexpr int32_t kPcmBytes = 4608;

void use_fake_frame_routine();
std::vector<uint8_t> fake_frame(int number, bool padded = false);
std::vector<uint8_t> fake_pcm(int number);
// `frames` stand-in frames (every third padded), then `tail` (a cut frame, a tag, ...).
std::vector<uint8_t> fake_stream(int frames, const std::vector<uint8_t>& tail = {});
// The PCM of frames 0 .. frames-1.
std::vector<uint8_t> fake_stream_pcm(int frames);

// An ID3v2.3 tag of `body` bytes in all, holding false syncs (FF FB ...).
std::vector<uint8_t> id3v2_tag(size_t body);

std::filesystem::path temp_dir();
void write_file(const std::filesystem::path& p, const std::vector<uint8_t>& bytes);

int open_descriptors();
int process_threads();
int process_threads_settled(int expected);

// Records messages.
struct MessageLog : Mp3Messages {
    std::mutex m;
    std::vector<std::string> texts;
    void ShowMessage(const std::string& text) override {
        std::lock_guard<std::mutex> lock(m);
        texts.push_back(text);
    }
};

// The console variables the engine shares.
struct Console {
    std::atomic<int32_t> stopRequest{0};
    std::atomic<int32_t> transport{0};
    std::atomic<int32_t> deviceState{0};
    Mp3Shared shared() { return {stopRequest, transport, deviceState}; }
};

}  // namespace engine_test
