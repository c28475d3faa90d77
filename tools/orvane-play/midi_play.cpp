// orvane-play for MIDI files: plays one through the sequencer device with a progress line, or
// writes it to a WAV file; --info prints what the file holds.
#include "midi_play.h"

#include <strings.h>
#include <sys/stat.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/midi/midi.h"
#include "platform/midi/smf_reader.h"
#include "progress.h"

namespace orvane_play {

namespace {

using namespace orvane::midi;

const char* ReasonOf(int32_t code) {
    switch (code) {
        case kMidiFileNotFound:
            return "no such file";
        case kMidiFileUnreadable:
            return "the file cannot be read";
        case kMidiNotMidi:
            return "not a MIDI file";
        case kMidiCorrupt:
            return "the MIDI file is truncated or corrupt";
        case kMidiNoSoundFont:
            return "no SoundFont";
        case kMidiOutputFailed:
            return "the audio output cannot be opened";
    }
    return "device error";
}

std::vector<uint8_t> ReadAll(const char* path, bool& ok) {
    std::ifstream f(path, std::ios::binary);
    ok = static_cast<bool>(f);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(f), {});
}

int PrintInfo(const char* path) {
    bool ok = false;
    const std::vector<uint8_t> bytes = ReadAll(path, ok);
    if (!ok) {
        std::fprintf(stderr, "orvane-play: cannot open %s (no such file)\n", path);
        return 1;
    }
    SmfSequence seq;
    std::string why;
    if (ReadSmf(bytes.data(), bytes.size(), seq, &why) != kSmfOk) {
        std::fprintf(stderr, "orvane-play: %s is not a playable MIDI file (%s)\n", path,
                     why.c_str());
        return 1;
    }
    std::printf("file: %s\nformat: %d\ntracks: %d\n", path, seq.format, seq.tracks);
    if (seq.smpteFps) {
        std::printf("division: SMPTE %s fps, %d ticks per frame\n",
                    seq.smpteFps == 29 ? "29.97" : std::to_string(seq.smpteFps).c_str(),
                    seq.ticksPerFrame);
    } else {
        std::printf("division: %d ticks per quarter note\n", seq.ticksPerQuarter);
        std::printf("tempo changes: %zu\n", seq.tempos.size());
        for (const SmfTempo& t : seq.tempos) {
            std::printf("  tick %llu at %.0f ms: %u us per quarter note (%.2f bpm)\n",
                        static_cast<unsigned long long>(t.tick), t.us / 1000, t.usPerQuarter,
                        60e6 / t.usPerQuarter);
        }
    }
    std::printf("events: %zu\nlength: %.0f ms (%s)\n", seq.events.size(), seq.lengthUs / 1000,
                ClockText(static_cast<uint32_t>(seq.lengthUs / 1000)).c_str());
    return 0;
}

int Play(const char* path, const char* wav, const char* soundFont) {
    MidiOptions options;
    if (soundFont) options.soundFont = soundFont;
    if (wav) {
        const std::string out = wav;
        options.makeOutput = [out] { return orvane::audio::MakeWavAudioOut(out); };
    }
    auto device = MakeMidiSequencer(options);
    uint32_t id = 0;
    const int32_t opened = device->Open(path, id);
    if (opened != kMidiOk) {
        std::fprintf(stderr, "orvane-play: cannot open %s (%s)\n", path, ReasonOf(opened));
        return 1;
    }
    uint32_t length = 0;
    device->LengthMs(length);
    CatchInterrupt();
    const int32_t played = device->PlayFrom(0);
    if (played != kMidiOk) {
        std::fprintf(stderr, "orvane-play: cannot play %s (%s)\n", path, ReasonOf(played));
        return 1;
    }
    const std::string total = ClockText(length);
    auto progress = [&] {
        uint32_t ms = 0;
        device->PositionMs(ms);
        std::printf("\r%s / %s", ClockText(ms).c_str(), total.c_str());
        std::fflush(stdout);
    };
    for (MidiMode mode = MidiMode::Play; mode == MidiMode::Play; device->GetMode(mode)) {
        if (interrupted) {
            device->Stop();
            break;
        }
        progress();
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    progress();
    std::printf("\n");
    device->Close();
    return 0;
}

}  // namespace

bool IsMidiFile(const char* path) {
    // Only a regular file is looked into: a pipe read here would lose what the player reads next.
    struct stat st;
    if (::stat(path, &st) != 0 || !S_ISREG(st.st_mode)) return false;
    std::ifstream f(path, std::ios::binary);
    char head[12] = {};
    f.read(head, sizeof head);
    const auto n = f.gcount();
    return (n >= 4 && std::memcmp(head, "MThd", 4) == 0) ||
           (n >= 12 && std::memcmp(head, "RIFF", 4) == 0 && std::memcmp(head + 8, "RMID", 4) == 0);
}

bool RunMidi(int argc, char** argv, int& exitCode) {
    const char* input = nullptr;
    const char* wav = nullptr;
    const char* soundFont = nullptr;
    bool info = false;
    bool options = true;  // false after "--": every argument is then a file
    for (int i = 1; i < argc; ++i) {
        const bool option = options && argv[i][0] == '-' && argv[i][1] != '\0';
        if (!option && input) return false;
        if (!option) {
            input = argv[i];
        } else if (std::strcmp(argv[i], "--") == 0) {
            options = false;
        } else if (std::strcmp(argv[i], "--info") == 0) {
            info = true;
        } else if (std::strcmp(argv[i], "--wav") == 0 && i + 1 < argc) {
            wav = argv[++i];
        } else if (std::strcmp(argv[i], "--soundfont") == 0 && i + 1 < argc) {
            soundFont = argv[++i];
        } else {
            return false;  // not ours: the caller reports it
        }
    }
    if (!input) return false;
    const bool midiName = [&] {
        const size_t n = std::strlen(input);
        return n > 4 &&
               (strcasecmp(input + n - 4, ".mid") == 0 || strcasecmp(input + n - 4, ".rmi") == 0);
    }();
    // Recognised by content; a missing or broken file named .mid still gets a MIDI message.
    if (!IsMidiFile(input) && !midiName) return false;
    exitCode = info ? PrintInfo(input) : Play(input, wav, soundFont);
    return true;
}

}  // namespace orvane_play
