// orvane-play: plays an MPEG audio file through the sound device, headless, with a progress
// line; or writes what would be played to a WAV file.
#include <sys/stat.h>

#include <csignal>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>

#include "cd_play.h"
#include "midi_play.h"
#include "mp3/duration.h"
#include "mp3/mp3_engine.h"
#include "progress.h"

namespace {

void usage(FILE* out) {
    std::fputs(
        "usage: orvane-play [--wav OUT] [--] FILE\n"
        "  plays FILE (MPEG-1/2 audio, Layers I, II and III) through the sound device and shows\n"
        "  the elapsed and total time; Ctrl+C stops (what is already queued plays out).\n"
        "  Without a sound device the output falls back to SDL's dummy driver (silent).\n"
        "  --wav OUT   write the PCM to the WAV file OUT instead of playing it\n"
        "  --          ends the options (for a FILE whose name begins with -)\n"
        "usage: orvane-play --cd-image DISC.cue [--track N] [--wav OUT]\n"
        "       orvane-play --cd [--cd-device DEV] [--track N] [--wav OUT]\n"
        "  plays a disc image (CUE sheet and its BIN files) or the CD in a drive from track N\n"
        "  (default 1) to the end of the disc, showing the track and its elapsed and total time\n"
        "usage: orvane-play FILE.mid [--wav OUT] [--soundfont SF2]\n"
        "  plays a MIDI file (recognised by its content) with a General MIDI SoundFont\n"
        "  (ORVANE_SOUNDFONT, else fluid-soundfont-gm or timgm6mb-soundfont when installed)\n"
        "usage: orvane-play --info FILE.mid\n"
        "  prints format, tracks, division, tempo changes and the length in ms\n"
        "usage: orvane-play --device-check\n"
        "  exits 0 when a sound device opens, 3 when there is none\n"
        "A stream that cannot start gives the player's message: HeaderErr (no frame header in the\n"
        "first 1024 bytes after any ID3v2 tag), DecodeErr (a header that cannot be sized),\n"
        "StartNG (a stream the decoder refuses), Readerr, MemoryNG, WaveDeviceNG, SemaphoNG.\n",
        out);
}

// The engine's messages go to standard error; the load failure says which file and why.
class PrintMessages : public Mp3Messages {
  public:
    explicit PrintMessages(const char* path) : path_(path) {}
    void ShowMessage(const std::string& text) override {
        if (text == kMp3LoadFailedMessage) {
            std::fprintf(stderr, "orvane-play: cannot open %s (%s)\n", path_, text.c_str());
        } else {
            std::fprintf(stderr, "%s\n", text.c_str());
        }
    }

  private:
    const char* path_;
};

}  // namespace

int main(int argc, char** argv) {
    if (IsCdPlayCommand(argc, argv)) return RunCdPlay(argc, argv);
    if (int code = 0; orvane_play::RunMidi(argc, argv, code)) return code;
    const char* input = nullptr;
    const char* wav = nullptr;
    bool options = true;  // false after "--": every argument is then a file
    for (int i = 1; i < argc; ++i) {
        const bool option = options && argv[i][0] == '-' && argv[i][1] != '\0';
        if (option && std::strcmp(argv[i], "--") == 0) {
            options = false;
        } else if (option &&
                   (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0)) {
            usage(stdout);
            return 0;
        } else if (option && argc == 2 && std::strcmp(argv[i], "--device-check") == 0) {
            return orvane::audio::SdlAudioDeviceAvailable() ? 0 : 3;
        } else if (option && std::strcmp(argv[i], "--wav") == 0 && i + 1 < argc) {
            wav = argv[++i];
        } else if (option) {
            std::fprintf(stderr, "orvane-play: unknown option %s\n", argv[i]);
            usage(stderr);
            return 2;
        } else if (!input) {
            input = argv[i];
        } else {
            std::fprintf(stderr, "orvane-play: more than one input file\n");
            usage(stderr);
            return 2;
        }
    }
    if (!input) {
        usage(stderr);
        return 2;
    }

    // The total time needs a walk over the whole file before it plays: only a regular file
    // can be read twice (a pipe's bytes would be lost to the walk).
    Mp3Duration total;
    struct stat st;
    if (stat(input, &st) == 0 && S_ISREG(st.st_mode)) MeasureMp3Duration(input, &total);

    std::atomic<int32_t> stopRequest{0}, transport{0}, deviceState{0};
    PrintMessages messages(input);
    auto output = wav ? orvane::audio::MakeWavAudioOut(wav) : orvane::audio::MakeSdlAudioOut();
    Mp3Engine engine(std::move(output), {stopRequest, transport, deviceState}, messages);
    orvane_play::CatchInterrupt();
    if (!engine.PlayMp3File(input)) return 1;
    transport = 1;

    const int64_t bytesPerSecond = engine.Stream().format.BytesPerSecond();
    const std::string totalText = orvane_play::ClockText(total.milliseconds);
    bool stopping = false;
    auto progress = [&] {
        const int64_t ms = static_cast<int64_t>(engine.PlayedBytes() * 1000 / bytesPerSecond);
        std::printf("\r%s / %s%s", orvane_play::ClockText(ms).c_str(), totalText.c_str(),
                    stopping ? "  stopping" : "");
        std::fflush(stdout);
    };
    while (engine.Mp3StreamRunning()) {
        if (orvane_play::interrupted && !stopping) {
            stopping = true;
            stopRequest = 1;
        }
        progress();
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    engine.WaitMp3Stream();
    progress();
    std::printf("\n");
    if (engine.Stream().closeResult != orvane::audio::kAudioOk) {
        std::fprintf(stderr, "orvane-play: writing %s failed\n", wav ? wav : "to the sound device");
        return 1;
    }
    return 0;
}
