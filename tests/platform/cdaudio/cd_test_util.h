// Helpers for the CD playback tests: disc images built at test time (one sox tone per track,
// pregaps, data tracks, big-endian files) with the PCM a playback must give, and the shared
// output that records what it played, paced by a delay per block or by the test itself.
#pragma once

#include <dirent.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/audio/fake_sound_output.h"
#include "platform/cdaudio/cdaudio.h"

namespace cd_test {

constexpr int kSector = 2352;
constexpr size_t kSectorFrames = kSector / 4;

struct TrackSpec {
    int sectors = 75;      // from INDEX 01 to the next track's pregap (or the file's end)
    int indexPregap = 0;   // sectors of INDEX 00 pregap, stored in the file before INDEX 01
    int silentPregap = 0;  // PREGAP: silence not in the file
    bool data = false;     // a MODE1/2352 track (bytes that are not sound)
    int file = 0;          // which BIN the track is in (files in order)
};

struct ImageSpec {
    std::vector<TrackSpec> tracks;
    bool motorola = false;
};

struct Image {
    std::filesystem::path cue;
    // Per track: the little-endian PCM a playback gives from its INDEX 01 (pregap silence of
    // PREGAP included) to the start of the next track's INDEX 01.
    std::vector<std::vector<uint8_t>> trackPcm;
    // The sectors before each track's INDEX 01 that belong to it (in-file pregap + PREGAP).
    std::vector<std::vector<uint8_t>> pregapPcm;
};

inline std::string Msf(long sectors) {
    char text[40];
    std::snprintf(text, sizeof text, "%02ld:%02ld:%02ld", sectors / 75 / 60, sectors / 75 % 60,
                  sectors % 75);
    return text;
}

// A tone of `sectors` sectors, raw 16-bit stereo little-endian, pitch by `seed`.
inline std::vector<uint8_t> Tone(const std::filesystem::path& dir, int sectors, int seed) {
    if (sectors == 0) return {};
    const auto raw = dir / ("tone" + std::to_string(seed) + ".raw");
    const std::string command = "sox -q -r 44100 -c 2 -n -b 16 -e signed-integer -L -t raw '" +
                                raw.string() + "' synth " + std::to_string(sectors * 588) +
                                "s sine " + std::to_string(300 + 97 * seed) + " vol 0.3";
    if (std::system(command.c_str()) != 0) return {};
    std::ifstream in(raw, std::ios::binary);
    std::vector<uint8_t> pcm((std::istreambuf_iterator<char>(in)), {});
    std::filesystem::remove(raw);
    return pcm;
}

// Writes NAME.cue with its BIN files (NAME-0.bin, ...) into `dir`. cue is empty when sox failed.
inline Image MakeImage(const std::filesystem::path& dir, const std::string& name,
                       const ImageSpec& disc) {
    Image image;
    std::vector<std::vector<uint8_t>> files;
    std::string sheet;
    int seed = 0;
    for (size_t t = 0; t < disc.tracks.size(); ++t) {
        const TrackSpec& track = disc.tracks[t];
        if (track.file >= static_cast<int>(files.size())) {
            files.resize(static_cast<size_t>(track.file) + 1);
            sheet += "FILE \"" + name + "-" + std::to_string(track.file) + ".bin\" " +
                     (disc.motorola ? "MOTOROLA" : "BINARY") + "\n";
        }
        std::vector<uint8_t>& bin = files[static_cast<size_t>(track.file)];
        char head[64];
        std::snprintf(head, sizeof head, "  TRACK %02zu %s\n", t + 1,
                      track.data ? "MODE1/2352" : "AUDIO");
        sheet += head;
        if (track.silentPregap) sheet += "    PREGAP " + Msf(track.silentPregap) + "\n";
        std::vector<uint8_t> gap(static_cast<size_t>(track.silentPregap) * kSector, 0);
        const long at = static_cast<long>(bin.size() / kSector);
        if (track.indexPregap) sheet += "    INDEX 00 " + Msf(at) + "\n";
        sheet += "    INDEX 01 " + Msf(at + track.indexPregap) + "\n";
        std::vector<uint8_t> sound;
        if (track.data) {
            sound.assign(static_cast<size_t>(track.indexPregap + track.sectors) * kSector, 0);
            for (size_t i = 0; i < sound.size(); ++i) sound[i] = static_cast<uint8_t>(i * 7 + 1);
        } else {
            sound = Tone(dir, track.indexPregap + track.sectors, ++seed);
            if (sound.empty()) return {};
        }
        const auto split = sound.begin() + static_cast<long>(track.indexPregap) * kSector;
        gap.insert(gap.end(), sound.begin(), split);
        image.pregapPcm.push_back(gap);
        image.trackPcm.emplace_back(split, sound.end());
        if (disc.motorola && !track.data) {
            for (size_t i = 0; i + 1 < sound.size(); i += 2) std::swap(sound[i], sound[i + 1]);
        }
        bin.insert(bin.end(), sound.begin(), sound.end());
    }
    for (size_t f = 0; f < files.size(); ++f) {
        std::ofstream out(dir / (name + "-" + std::to_string(f) + ".bin"), std::ios::binary);
        out.write(reinterpret_cast<const char*>(files[f].data()),
                  static_cast<std::streamsize>(files[f].size()));
    }
    image.cue = dir / (name + ".cue");
    std::ofstream(image.cue) << sheet;
    return image;
}

// What a playback from `track` (1-based) must give: the disc from its INDEX 01 to the end of
// the last audio track before a data track (or the disc's end).
inline std::vector<uint8_t> ExpectedFrom(const Image& image, const ImageSpec& disc, int track) {
    std::vector<uint8_t> pcm = image.trackPcm[static_cast<size_t>(track - 1)];
    for (size_t t = static_cast<size_t>(track); t < disc.tracks.size(); ++t) {
        if (disc.tracks[t].data) break;
        pcm.insert(pcm.end(), image.pregapPcm[t].begin(), image.pregapPcm[t].end());
        pcm.insert(pcm.end(), image.trackPcm[t].begin(), image.trackPcm[t].end());
    }
    return pcm;
}

inline void WritePcm(const std::filesystem::path& path, const std::vector<uint8_t>& pcm) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(pcm.data()), static_cast<std::streamsize>(pcm.size()));
}

// Encodes raw 16-bit little-endian PCM into `out`, in the format its extension names: FLAC
// through flac, MP3 through lame, the rest through sox. `rate` and `channels` only label the
// samples (a 48 kHz or mono file is made from the same bytes).
inline bool Encode(const std::vector<uint8_t>& pcm, const std::filesystem::path& out,
                   int rate = 44100, int channels = 2) {
    const std::filesystem::path raw = out.string() + ".raw";
    WritePcm(raw, pcm);
    const std::string ext = out.extension().string();
    const std::string in = "'" + raw.string() + "'", to = "'" + out.string() + "'";
    std::string command;
    if (ext == ".flac") {
        command =
            "flac -s -f --force-raw-format --endian=little --sign=signed --bps=16 --channels=" +
            std::to_string(channels) + " --sample-rate=" + std::to_string(rate) + " -o " + to +
            " " + in;
    } else if (ext == ".mp3") {
        command = "lame --quiet -r -s " + std::to_string(rate / 1000.0) +
                  " --bitwidth 16 --signed --little-endian -b 192 " + in + " " + to;
    } else {
        command = "sox -t raw -r " + std::to_string(rate) + " -c " + std::to_string(channels) +
                  " -b 16 -e signed-integer -L " + in + " " + to + " 2>/dev/null";
    }
    const bool ok = std::system(command.c_str()) == 0;
    std::filesystem::remove(raw);
    return ok;
}

// The shared output a device plays through in the tests: it takes a block of 4 sectors every
// `stepDelayUs` (or as fast as it can), or, manual, only what the test takes (see Take and
// PlayOut). Everything taken is what was heard, in order.
inline std::shared_ptr<orvane::audio::FakeSoundOutput> Paced(int stepDelayUs = 2000) {
    orvane::audio::FakeSoundOutput::Options options;
    options.stepFrames = kSectorFrames * 4;
    options.stepDelayUs = stepDelayUs;
    return std::make_shared<orvane::audio::FakeSoundOutput>(options);
}
inline std::shared_ptr<orvane::audio::FakeSoundOutput> Manual() {
    orvane::audio::FakeSoundOutput::Options options;
    options.manual = true;
    return std::make_shared<orvane::audio::FakeSoundOutput>(options);
}

inline std::vector<uint8_t> Heard(orvane::audio::FakeSoundOutput& out) {
    return out.CurrentStats().pcm;
}

// Only a hang waits this long: each wait below ends with its event.
constexpr std::chrono::seconds kHangLimit{30};

// Manual: takes exactly `frames` frames, each as soon as the player has written it. False when
// they do not come within kHangLimit.
inline bool Take(orvane::audio::FakeSoundOutput& out, size_t frames) {
    const auto until = std::chrono::steady_clock::now() + kHangLimit;
    while (frames > 0) {
        const size_t n = out.TakeFrames(frames);
        frames -= n;
        if (n > 0) continue;
        if (std::chrono::steady_clock::now() > until) return false;
        std::this_thread::sleep_for(std::chrono::microseconds(100));
    }
    return true;
}

// Manual: takes what the player writes until the device stops playing. False when it is still
// playing after kHangLimit.
inline bool PlayOut(orvane::cdaudio::CdAudio& cd, orvane::audio::FakeSoundOutput& out) {
    const auto until = std::chrono::steady_clock::now() + kHangLimit;
    for (;;) {
        orvane::cdaudio::CdMode mode{};
        if (cd.GetMode(mode) != orvane::cdaudio::kCdOk || mode != orvane::cdaudio::CdMode::Play)
            return true;
        if (out.TakeFrames(kSectorFrames * 4) > 0) continue;
        if (std::chrono::steady_clock::now() > until) return false;
        std::this_thread::sleep_for(std::chrono::microseconds(100));
    }
}

// Threads and open file descriptors of this process.
inline int CountEntries(const char* dir) {
    int n = 0;
    if (DIR* d = ::opendir(dir)) {
        while (const dirent* e = ::readdir(d)) n += e->d_name[0] != '.';
        ::closedir(d);
    }
    return n;
}
inline int ThreadCount() {
    return CountEntries("/proc/self/task");
}
// The thread count once it has come down to `expected` (or after kHangLimit): a thread that has
// been joined can still be listed for a moment while the kernel finishes its exit.
inline int ThreadCountSettled(int expected) {
    const auto until = std::chrono::steady_clock::now() + kHangLimit;
    while (ThreadCount() > expected && std::chrono::steady_clock::now() < until) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return ThreadCount();
}
inline int FdCount() {
    return CountEntries("/proc/self/fd") - 1;  // less the one reading the folder
}

}  // namespace cd_test
