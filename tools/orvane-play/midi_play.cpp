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
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/media/media_kind.h"
#include "platform/midi/midi.h"
#include "platform/midi/smf_reader.h"
#include "platform/text/printable.h"
#include "progress.h"

namespace orvane_play {

namespace {

using namespace orvane::midi;
using orvane::text::Printable;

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

// Reads and parses the file, checking first that it is a regular file of a size a MIDI file
// can have (a device, a pipe or a huge file is never read). False with the message printed.
bool ReadChecked(const char* path, SmfSequence& seq) {
    struct stat st {};
    const char* refusal = nullptr;
    if (::stat(path, &st) != 0) {
        refusal = "no such file";
    } else if (!S_ISREG(st.st_mode)) {
        refusal = S_ISDIR(st.st_mode) ? "a folder" : "not a regular file";
    } else if (static_cast<uint64_t>(st.st_size) > kSmfMaxBytes) {
        refusal = "larger than 32 MiB, too large for a MIDI file";
    }
    if (refusal) {
        std::fprintf(stderr, "orvane-play: cannot open %s (%s)\n", Printable(path).c_str(),
                     refusal);
        return false;
    }
    std::ifstream f(path, std::ios::binary);
    std::vector<uint8_t> bytes(static_cast<size_t>(st.st_size));
    f.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    if (!f || f.gcount() != static_cast<std::streamsize>(bytes.size())) {
        std::fprintf(stderr, "orvane-play: cannot open %s (the file cannot be read)\n",
                     Printable(path).c_str());
        return false;
    }
    std::string why;
    if (ReadSmf(bytes.data(), bytes.size(), seq, &why) != kSmfOk) {
        std::fprintf(stderr, "orvane-play: %s is not a playable MIDI file (%s)\n",
                     Printable(path).c_str(), Printable(why).c_str());
        return false;
    }
    return true;
}

const char* TextKind(uint8_t type) {
    static const char* const kinds[] = {"text",  "copyright", "track name", "instrument",
                                        "lyric", "marker",    "cue point"};
    return type >= 1 && type <= 7 ? kinds[type - 1] : "text";
}

int PrintInfo(const char* path) {
    SmfSequence seq;
    if (!ReadChecked(path, seq)) return 1;
    std::printf("file: %s\nformat: %d\ntracks: %d\n", Printable(path).c_str(), seq.format,
                seq.tracks);
    if (seq.smpteFps) {
        std::printf("division: SMPTE %s fps, %d ticks per frame\n",
                    seq.smpteFps == 29 ? "29.97" : std::to_string(seq.smpteFps).c_str(),
                    seq.ticksPerFrame);
    } else {
        std::printf("division: %d ticks per quarter note\n", seq.ticksPerQuarter);
        std::printf("tempo changes: %zu\n", seq.tempos.size());
        for (const SmfTempo& t : seq.tempos) {
            std::printf("  tick %llu at %lld ms: %u us per quarter note (%.2f bpm)\n",
                        static_cast<unsigned long long>(t.tick),
                        static_cast<long long>((t.us + 500) / 1000), t.usPerQuarter,
                        60e6 / t.usPerQuarter);
        }
    }
    const int64_t lengthMs = (seq.lengthUs + 500) / 1000;
    std::printf("events: %zu\nlength: %lld ms (%s)\n", seq.events.size(),
                static_cast<long long>(lengthMs), ClockText(lengthMs).c_str());
    // The sequence name: the first track's name, else the file's.
    const char* slash = std::strrchr(path, '/');
    std::printf("name: %s\n",
                Printable(seq.name.empty() ? (slash ? slash + 1 : path) : seq.name).c_str());
    for (const SmfText& t : seq.texts) {
        std::printf("  track %d tick %llu %s: %s\n", t.track + 1,
                    static_cast<unsigned long long>(t.tick), TextKind(t.type),
                    Printable(t.text).c_str());
    }
    return 0;
}

int Play(const char* path, const char* wav, const char* soundFont) {
    // The file is checked before anything of the SoundFont is read.
    SmfSequence seq;
    if (!ReadChecked(path, seq)) return 1;
    seq = {};
    MidiOptions options;
    if (soundFont) options.soundFont = soundFont;
    // The tool's own output: the device plays through it, and the tool closes it at the end.
    const std::shared_ptr<orvane::audio::SoundOutput> output =
        wav ? orvane::audio::MakeWavOutput(wav) : orvane::audio::MakeSdlOutput();
    auto device = MakeMidiSequencer(*output, options);
    uint32_t id = 0;
    const int32_t opened = device->Open(path, id);
    if (opened != kMidiOk) {
        std::fprintf(stderr, "orvane-play: cannot open %s (%s)\n", Printable(path).c_str(),
                     ReasonOf(opened));
        return 1;
    }
    uint32_t length = 0;
    device->LengthMs(length);
    CatchInterrupt();
    const int32_t played = device->PlayFrom(0);
    if (played != kMidiOk) {
        std::string why = ReasonOf(played);
        if (played == kMidiOutputFailed) why += ": " + output->Error();
        std::fprintf(stderr, "orvane-play: cannot play %s (%s)\n", Printable(path).c_str(),
                     Printable(why).c_str());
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
    // A file is finished here; a write that failed on the way (a full disk) is told now.
    if (output->Close() != orvane::audio::kAudioOk) {
        std::fprintf(stderr, "orvane-play: writing %s failed (%s)\n",
                     wav ? Printable(wav).c_str() : "to the sound device",
                     Printable(output->Error()).c_str());
        return 1;
    }
    return 0;
}

}  // namespace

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
    // The one rule of the program: a MIDI name, or a MIDI file by its content. A missing or
    // broken file with a MIDI name still gets a MIDI message.
    if (orvane::media::MediaKindOf(input) != orvane::media::MediaKind::Midi) return false;
    exitCode = info ? PrintInfo(input) : Play(input, wav, soundFont);
    return true;
}

}  // namespace orvane_play
