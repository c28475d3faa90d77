// orvane-play for discs: plays a disc image or a CD drive from a track to the end of the disc
// through the CD device the window uses, with a progress line.
#include "cd_play.h"

#include <algorithm>
#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <thread>

#include "platform/cdaudio/cdaudio.h"
#include "progress.h"

namespace {

using namespace orvane::cdaudio;

// The device's message, then why in detail (a disc image names the file and the reason).
int Fail(const char* what, int32_t code, const CdAudio& cd) {
    std::fprintf(stderr, "orvane-play: %s: %s (CD error %d)\n", what, CdErrorText(code).c_str(),
                 code);
    const std::string detail = cd.ErrorDetail();
    if (!detail.empty()) std::fprintf(stderr, "orvane-play: %s\n", detail.c_str());
    return 1;
}

// "Title / Performer" of a track, or "" when the disc gives neither.
std::string TrackName(CdAudio& cd, int32_t track) {
    CdText text;
    if (cd.TrackText(track, text) != kCdOk) return {};
    if (text.performer.empty()) return text.title;
    if (text.title.empty()) return text.performer;
    return text.title + " / " + text.performer;
}

using orvane::audio::AudioBlock;
using orvane::audio::AudioCallback;
using orvane::audio::AudioMessage;
using orvane::audio::AudioOut;
using orvane::audio::kAudioOk;

// An output that passes everything on to another and notes whether any write or the closing
// failed (a WAV file reports a full disk when it is closed), for the exit code.
class WatchedAudioOut : public AudioOut {
  public:
    WatchedAudioOut(std::unique_ptr<AudioOut> out, std::shared_ptr<std::atomic<bool>> failed)
        : out_(std::move(out)), failed_(std::move(failed)) {}

    int32_t Open(const orvane::audio::PcmFormat& format, AudioCallback callback,
                 void* instance) override {
        callback_ = callback;
        instance_ = instance;
        return Noted(out_->Open(format, &WatchedAudioOut::Forward, this));
    }
    int32_t Write(AudioBlock* block) override { return Noted(out_->Write(block)); }
    int32_t Close() override { return Noted(out_->Close()); }
    int32_t Pause() override { return out_->Pause(); }
    int32_t Restart() override { return out_->Restart(); }

  private:
    // The messages reach the caller as from this output, which plays what the inner one has.
    static void Forward(AudioOut* out, AudioMessage message, void* instance, AudioBlock* block) {
        auto* self = static_cast<WatchedAudioOut*>(instance);
        self->played_.store(out->PlayedBytes(), std::memory_order_relaxed);
        self->callback_(self, message, self->instance_, block);
    }
    int32_t Noted(int32_t result) {
        if (result != kAudioOk) failed_->store(true);
        return result;
    }

    std::unique_ptr<AudioOut> out_;
    std::shared_ptr<std::atomic<bool>> failed_;
    AudioCallback callback_ = nullptr;
    void* instance_ = nullptr;
};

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
            std::fprintf(stderr, "orvane-play: unknown or repeated disc option %s\n", a.c_str());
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
    auto outputFailed = std::make_shared<std::atomic<bool>>(false);
    AudioOutFactory output = [wav, outputFailed]() -> std::unique_ptr<AudioOut> {
        if (wav.empty()) return orvane::audio::MakeSdlAudioOut();
        return std::make_unique<WatchedAudioOut>(orvane::audio::MakeWavAudioOut(wav), outputFailed);
    };
    auto cd = args.image ? MakeImageCdAudio(args.path, false, output)
                         : MakeDriveCdAudio(args.path, output);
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
        return Fail(what.c_str(), error, *cd);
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
    if (outputFailed->load()) {
        std::fprintf(stderr, "orvane-play: writing %s failed\n", wav.c_str());
        return 1;
    }
    if (!orvane_play::interrupted && mode != CdMode::Stop) {
        std::fprintf(stderr, "orvane-play: the disc is no longer there\n");
        return 1;
    }
    return 0;
}
