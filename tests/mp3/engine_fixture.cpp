#include "engine_fixture.h"

#include <dirent.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <thread>

#include "decoder/mpa_internal.h"

namespace engine_test {

namespace {

uint8_t pcm_byte(int number, int j) {
    return static_cast<uint8_t>(number * 7 + j / 2);
}

InOut fake_frame_routine(const uint8_t* frame, int32_t len, uint8_t* pcm) {
    if (len < 6 || frame[0] != 0xFF || frame[1] < 0xF0) return {0, 0};
    const int32_t bytes = kFrameBytes + ((frame[2] >> 1) & 1);
    if (len < bytes) return {0, 0};
    const int number = frame[4] | frame[5] << 8;
    for (int j = 0; j < kPcmBytes; ++j) pcm[j] = pcm_byte(number, j);
    return {bytes, kPcmBytes};
}

}  // namespace

void use_fake_frame_routine() {
    mpa_frame_routine = fake_frame_routine;
}

std::vector<uint8_t> fake_frame(int number, bool padded) {
    std::vector<uint8_t> f(kFrameBytes + (padded ? 1 : 0), 0x11);
    f[0] = 0xFF;
    f[1] = 0xFD;
    f[2] = padded ? 0x92 : 0x90;
    f[3] = 0x04;
    f[4] = static_cast<uint8_t>(number);
    f[5] = static_cast<uint8_t>(number >> 8);
    return f;
}

std::vector<uint8_t> fake_pcm(int number) {
    std::vector<uint8_t> p(kPcmBytes);
    for (int j = 0; j < kPcmBytes; ++j) p[j] = pcm_byte(number, j);
    return p;
}

std::vector<uint8_t> fake_stream(int frames, const std::vector<uint8_t>& tail) {
    std::vector<uint8_t> s;
    for (int i = 0; i < frames; ++i) {
        const auto f = fake_frame(i, i % 3 == 2);
        s.insert(s.end(), f.begin(), f.end());
    }
    s.insert(s.end(), tail.begin(), tail.end());
    return s;
}

std::vector<uint8_t> fake_stream_pcm(int frames) {
    std::vector<uint8_t> s;
    for (int i = 0; i < frames; ++i) {
        const auto p = fake_pcm(i);
        s.insert(s.end(), p.begin(), p.end());
    }
    return s;
}

std::vector<uint8_t> id3v2_tag(size_t total) {
    // ID3v2.3: a header with the body's size in 7-bit bytes, then one picture frame (APIC)
    // filling the body, its "image" full of false frame syncs.
    std::vector<uint8_t> t(total, 0);
    const size_t body = total - 10;
    std::memcpy(t.data(), "ID3\x03\x00\x00", 6);
    for (int i = 0; i < 4; ++i) t[9 - i] = static_cast<uint8_t>((body >> (7 * i)) & 0x7F);
    if (body >= 10) {
        const size_t frame = body - 10;
        std::memcpy(t.data() + 10, "APIC", 4);
        for (int i = 0; i < 4; ++i) t[17 - i] = static_cast<uint8_t>(frame >> (8 * i));
        static const char kHead[] = "\x00image/jpeg\x00\x03\x00";
        std::memcpy(t.data() + 20, kHead, std::min(sizeof kHead - 1, frame));
    }
    for (size_t i = 40; i + 4 <= total; i += 97) {
        t[i] = 0xFF;
        t[i + 1] = 0xFB;
        t[i + 2] = 0x50;
        t[i + 3] = 0xC4;
    }
    return t;
}

std::filesystem::path temp_dir() {
    auto d =
        std::filesystem::temp_directory_path() / ("orvane-engine-" + std::to_string(::getpid()));
    std::filesystem::create_directories(d);
    return d;
}

void write_file(const std::filesystem::path& p, const std::vector<uint8_t>& bytes) {
    std::filesystem::create_directories(p.parent_path());
    std::ofstream f(p, std::ios::binary | std::ios::trunc);
    f.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
}

namespace {
int count_entries(const char* dir) {
    int n = 0;
    if (DIR* d = opendir(dir)) {
        while (dirent* e = readdir(d)) n += e->d_name[0] != '.';
        closedir(d);
    }
    return n;
}
}  // namespace

int open_descriptors() {
    return count_entries("/proc/self/fd") - 1;
}  // less opendir's own
int process_threads() {
    return count_entries("/proc/self/task");
}
// A joined thread can stay listed for a moment while the kernel finishes its exit, and nothing
// tells when it is gone: the count is read again until it has come down to `expected`, or 20 s
// have passed (only a thread left running waits that long).
int process_threads_settled(int expected) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (process_threads() > expected && std::chrono::steady_clock::now() < until) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return process_threads();
}

}  // namespace engine_test
