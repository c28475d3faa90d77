// orvane-play for discs: plays a disc image or a CD drive from a track to the end of the disc
// through the CD device the window uses, with a progress line.
#include "cd_play.h"

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <thread>

#include "platform/cdaudio/cdaudio.h"
#include "platform/text/printable.h"
#include "progress.h"

namespace {

using namespace orvane::cdaudio;
using orvane::text::Printable;

// The device's message, then why in detail (a disc image names the file and the reason).
int Fail(const char* what, int32_t code, const CdAudio& cd) {
    std::fprintf(stderr, "orvane-play: %s: %s (CD error %d)\n", Printable(what).c_str(),
                 CdErrorReason(code).c_str(), code);
    const std::string detail = cd.ErrorDetail();
    if (!detail.empty()) std::fprintf(stderr, "orvane-play: %s\n", Printable(detail).c_str());
    return 1;
}

// "Title / Performer" of a track, or "" when the disc gives neither; printable.
std::string TrackName(CdAudio& cd, int32_t track) {
    CdText text;
    if (cd.TrackText(track, text) != kCdOk) return {};
    if (text.performer.empty()) return Printable(text.title);
    if (text.title.empty()) return Printable(text.performer);
    return Printable(text.title + " / " + text.performer);
}

struct CdArgs {
    bool image = false;
    std::string path;  // the sheet, or the drive ("" = the first found)
    int32_t track = 1;
    const char* wav = nullptr;
};

// False (with a message) when the arguments are not understood.
bool ParseCdArgs(int argc, char** argv, CdArgs& args) {
    bool source = false;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        const bool hasValue = i + 1 < argc;
        if (a == "--cd-image" && hasValue && !source) {
            args.image = source = true;
            args.path = argv[++i];
        } else if (a == "--cd" && !source) {
            source = true;
        } else if (a == "--cd-device" && hasValue) {
            args.path = argv[++i];
        } else if (a == "--track" && hasValue) {
            char* end = nullptr;
            const long n = std::strtol(argv[++i], &end, 10);
            if (*end != '\0' || n < 1 || n > 99) {
                std::fprintf(stderr, "orvane-play: --track needs a number from 1 to 99\n");
                return false;
            }
            args.track = static_cast<int32_t>(n);
        } else if (a == "--wav" && hasValue) {
            args.wav = argv[++i];
        } else {
            std::fprintf(stderr, "orvane-play: unknown or repeated disc option %s\n",
                         Printable(a).c_str());
            return false;
        }
    }
    return true;
}

// A drive reads its table of contents in the background: wait for it (up to 30 s).
int32_t WaitForDisc(CdAudio& cd) {
    for (int i = 0; i < 300 && !orvane_play::interrupted; ++i) {
        if (cd.MediaPresent()) return kCdOk;
        CdMode mode{};
        if (cd.GetMode(mode) != kCdOk || mode != CdMode::NotReady) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    int32_t count = 0;
    const int32_t error = cd.TrackCount(count);
    return error != kCdOk ? error : kCdNoMedium;
}

}  // namespace

bool IsCdPlayCommand(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--cd-image") == 0 || std::strcmp(argv[i], "--cd") == 0) {
            return true;
        }
    }
    return false;
}

int RunCdPlay(int argc, char** argv) {
    CdArgs args;
    if (!ParseCdArgs(argc, argv, args)) return 2;
    const std::string wav = args.wav ? args.wav : "";
    // One output for the run: the device writes each play into it as a stream.
    std::shared_ptr<orvane::audio::SoundOutput> output =
        wav.empty() ? orvane::audio::MakeSdlOutput() : orvane::audio::MakeWavOutput(wav);
    auto cd =
        args.image ? MakeImageCdAudio(*output, args.path) : MakeDriveCdAudio(*output, args.path);
    uint32_t id = 0;
    const char* source = args.image ? args.path.c_str() : "the CD drive";
    if (int32_t error = cd->Open(id); error != kCdOk) return Fail(source, error, *cd);
    orvane_play::CatchInterrupt();
    if (int32_t error = WaitForDisc(*cd); error != kCdOk) return Fail(source, error, *cd);
    int32_t count = 0;
    cd->TrackCount(count);
    if (int32_t error = cd->Play(args.track); error != kCdOk) {
        const std::string what =
            "track " + std::to_string(args.track) + " of " + std::to_string(count);
        Fail(what.c_str(), error, *cd);
        if (error == kCdNoAudioOutput)
            std::fprintf(stderr, "orvane-play: %s\n", Printable(output->Error()).c_str());
        return 1;
    }

    size_t shown = 0;  // the length of the progress line last printed
    auto progress = [&] {
        int32_t track = 0;
        uint32_t position = 0, start = 0, length = 0;
        if (cd->CurrentTrack(track) != kCdOk || cd->PositionMs(position) != kCdOk ||
            cd->TrackStartMs(track, start) != kCdOk || cd->TrackLengthMs(track, length) != kCdOk) {
            return;
        }
        const uint32_t elapsed = position > start ? position - start : 0;
        // The line is rewritten in place: a shorter title after a longer one is cleared first.
        std::string line = "track " + std::to_string(track) + "/" + std::to_string(count) + "  " +
                           orvane_play::ClockText(elapsed) + " / " + orvane_play::ClockText(length);
        if (const std::string name = TrackName(*cd, track); !name.empty()) line += "  " + name;
        std::printf("\r%-*s", static_cast<int>(std::max(line.size(), shown)), line.c_str());
        shown = line.size();
        std::fflush(stdout);
    };
    CdMode mode = CdMode::Play;
    while (!orvane_play::interrupted && cd->GetMode(mode) == kCdOk && mode == CdMode::Play) {
        progress();
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    progress();
    std::printf("\n");
    cd->Close();
    // A file that could not be written (a full disk) says so when it is finished at the latest.
    if (output->Close() != orvane::audio::kAudioOk) {
        std::fprintf(stderr, "orvane-play: writing %s failed: %s\n", Printable(wav).c_str(),
                     Printable(output->Error()).c_str());
        return 1;
    }
    if (!orvane_play::interrupted && mode != CdMode::Stop) {
        std::fprintf(stderr, "orvane-play: the disc is no longer there\n");
        return 1;
    }
    return 0;
}
