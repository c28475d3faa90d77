// The MIDI device's start-up cost: from a play to the first sample that is not silent, and the
// peak memory of the process, for a file and a SoundFont named on the command line; with
// --close, how long a close takes right after the play (while the SoundFont may still load).
// One measurement a process, so that the peak memory is that case's own; bench/midi-first-note.sh
// runs the cases.
//
//   bench_midi_first_note (one|dense) SOUNDFONT [--close]
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <thread>

#include "platform/audio/sound_output.h"
#include "platform/midi/midi.h"
#include "tools/smf/smf_writer.h"

namespace {

using Clock = std::chrono::steady_clock;

std::atomic<int64_t> firstSoundNs{-1};

// Takes what is written at once (faster than real time) and notes when the first sound arrives.
class FirstSoundOutput final : public orvane::audio::SoundOutput {
  public:
    ~FirstSoundOutput() override { Close(); }

  protected:
    int32_t OpenDevice(const orvane::audio::PcmFormat&, std::string&) override {
        return orvane::audio::kAudioOk;
    }
    bool RealTime() const override { return false; }
    void Consume(const uint8_t* pcm, size_t bytes) override {
        for (size_t i = 0; i + 1 < bytes && firstSoundNs < 0; i += 2) {
            const auto sample = static_cast<int16_t>(pcm[i] | pcm[i + 1] << 8);
            if (sample > 3 || sample < -3) {
                firstSoundNs = std::chrono::duration_cast<std::chrono::nanoseconds>(
                                   std::chrono::steady_clock::now().time_since_epoch())
                                   .count();
            }
        }
    }
};

orvane::smf::Song OneNote() {
    orvane::smf::Song s;
    orvane::smf::Track t;
    t.Note(0, 480, 0, 60, 100);
    s.tracks = {t};
    return s;
}

// Sixteen channels, each its own General MIDI program, chords on every beat.
orvane::smf::Song DenseGm() {
    orvane::smf::Song s;
    orvane::smf::Track t;
    for (int ch = 0; ch < 16; ++ch) {
        t.ProgramChange(0, ch, ch * 8 % 128 + 1);
        for (uint32_t beat = 0; beat < 8; ++beat) {
            for (int k : {0, 4, 7}) t.Note(beat * 480, 400, ch, (ch == 9 ? 36 + beat : 48) + k);
        }
    }
    s.tracks = {t};
    return s;
}

long PeakKib() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmHWM:", 0) == 0) return std::stol(line.substr(6));
    }
    return -1;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: bench_midi_first_note (one|dense) SOUNDFONT [--close]\n");
        return 2;
    }
    const bool dense = std::strcmp(argv[1], "dense") == 0;
    const bool close = argc > 3 && std::strcmp(argv[3], "--close") == 0;
    const std::string midi = "/tmp/orvane-bench-" + std::string(argv[1]) + ".mid";
    (dense ? DenseGm() : OneNote()).Write(midi);

    FirstSoundOutput output;
    auto device = orvane::midi::MakeMidiSequencer(output, {argv[2]});
    const auto start = Clock::now();
    uint32_t id = 0;
    if (device->Open(midi, id) != orvane::midi::kMidiOk || device->PlayFrom(0) != 0) {
        std::fprintf(stderr, "bench_midi_first_note: %s does not play\n", midi.c_str());
        return 1;
    }
    if (close) {
        // What a quit costs: the close, and everything the process does before it ends (the
        // script takes the time it ends). The wall clock, for the script to compare.
        const auto closing = Clock::now();
        device->Close();
        device.reset();
        std::printf(
            "close_ms=%.1f peak_kib=%ld quit_started_ns=%lld\n",
            std::chrono::duration<double, std::milli>(Clock::now() - closing).count(), PeakKib(),
            static_cast<long long>(std::chrono::duration_cast<std::chrono::nanoseconds>(
                                       std::chrono::system_clock::now().time_since_epoch())
                                       .count()) -
                static_cast<long long>(
                    std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now() - closing)
                        .count()));
        return 0;
    }
    while (firstSoundNs < 0) std::this_thread::sleep_for(std::chrono::microseconds(200));
    const double ms =
        (firstSoundNs -
         std::chrono::duration_cast<std::chrono::nanoseconds>(start.time_since_epoch()).count()) /
        1e6;
    orvane::midi::MidiMode mode = orvane::midi::MidiMode::Play;
    while (mode == orvane::midi::MidiMode::Play) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        device->GetMode(mode);
    }
    device->Close();
    std::printf("first_sound_ms=%.1f peak_kib=%ld\n", ms, PeakKib());
    return 0;
}
