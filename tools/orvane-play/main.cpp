// orvane-play: plays an MPEG audio file through the sound device, headless, with a progress
// line; or writes what would be played to a WAV file.
#include <sys/stat.h>

#include <atomic>
#include <csignal>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "cd_play.h"
#include "midi_play.h"
#include "mp3/mp3_engine.h"
#include "mpeg/duration.h"
#include "platform/text/printable.h"
#include "progress.h"

namespace {

using orvane::text::Printable;

void usage(FILE* out) {
    std::fputs(
        "usage: orvane-play [--wav OUT] [--] FILE...\n"
        "  plays each FILE (MPEG-1/2 audio, Layers I, II and III) in order through the sound\n"
        "  device and shows its elapsed and total time, one line per file; Ctrl+C stops (what\n"
        "  is already queued plays out). Files of the same sampling frequency and channel count\n"
        "  follow each other without a gap; an encoder's delay and padding recorded in a file\n"
        "  (LAME/Xing, VBRI, iTunSMPB) are left out.\n"
        "  Without a sound device the output falls back to SDL's dummy driver (silent).\n"
        "  --wav OUT   write the PCM to the WAV file OUT instead of playing it (the files must\n"
        "              then share one sampling frequency and channel count)\n"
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

// Why a file of the list could not be loaded when it is not a regular file ("not a regular file:
// a pipe"); empty otherwise. The engine opens regular files only: a pipe with no writer would
// hold the player, and a Ctrl+C, until someone writes.
std::string NotARegularFile(const std::string& path) {
    struct stat st;
    if (stat(path.c_str(), &st) != 0 || S_ISREG(st.st_mode)) return {};
    const char* what = S_ISDIR(st.st_mode)                          ? "a folder"
                       : S_ISFIFO(st.st_mode)                       ? "a pipe"
                       : S_ISSOCK(st.st_mode)                       ? "a socket"
                       : S_ISCHR(st.st_mode) || S_ISBLK(st.st_mode) ? "a device"
                                                                    : "something else";
    return std::string("not a regular file: ") + what;
}

// The engine's messages go to standard error; the load failure says which file and why, and
// so does every message about a later file of the sequence. Counts the files that failed.
class PrintMessages : public Mp3Messages {
  public:
    void SetFirst(const char* path) { path_ = path; }
    void ShowMessage(const std::string& text) override {
        ++failed;
        if (text == kMp3LoadFailedMessage) {
            std::fprintf(stderr, "orvane-play: cannot open %s (%s)\n", Printable(path_).c_str(),
                         Reason(path_, text).c_str());
        } else {
            std::fprintf(stderr, "%s\n", Printable(text).c_str());
        }
    }
    void ShowFileMessage(const std::string& path, const std::string& text) override {
        ++failed;
        // The progress line is cut short first.
        if (text == kMp3LoadFailedMessage) {
            std::fprintf(stderr, "\norvane-play: cannot open %s (%s)\n", Printable(path).c_str(),
                         Reason(path, text).c_str());
        } else {
            std::fprintf(stderr, "\norvane-play: %s: %s\n", Printable(path).c_str(),
                         Printable(text).c_str());
        }
    }
    std::atomic<int> failed{0};

  private:
    static std::string Reason(const std::string& path, const std::string& text) {
        const std::string what = NotARegularFile(path);
        return what.empty() ? text : text + ": " + what;
    }
    const char* path_ = "";
};

// The totals of the files, measured before they play: only a regular file can be read twice
// (a pipe's bytes would be lost to the measure). An information frame gives a file's length at
// once; otherwise its frames are walked.
std::vector<std::string> TotalTexts(const std::vector<std::string>& inputs) {
    std::vector<std::string> texts;
    for (const std::string& input : inputs) {
        Mp3Duration total;
        struct stat st;
        if (stat(input.c_str(), &st) == 0 && S_ISREG(st.st_mode)) {
            MeasureMp3Duration(input.c_str(), &total);
        }
        texts.push_back(orvane_play::ClockText(total.milliseconds));
    }
    return texts;
}

int WriteFailed(const char* wav, const std::string& why) {
    std::fprintf(stderr, "orvane-play: writing %s failed (%s)\n",
                 wav ? Printable(wav).c_str() : "to the sound device", Printable(why).c_str());
    return 1;
}

}  // namespace

int main(int argc, char** argv) {
    if (IsCdPlayCommand(argc, argv)) return RunCdPlay(argc, argv);
    if (int code = 0; orvane_play::RunMidi(argc, argv, code)) return code;
    std::vector<std::string> inputs;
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
            std::fprintf(stderr, "orvane-play: unknown option %s\n", Printable(argv[i]).c_str());
            usage(stderr);
            return 2;
        } else {
            inputs.push_back(argv[i]);
        }
    }
    if (inputs.empty()) {
        usage(stderr);
        return 2;
    }
    const std::vector<std::string> totals = TotalTexts(inputs);

    std::atomic<int32_t> stopRequest{0}, transport{0}, deviceState{0};
    PrintMessages messages;
    // One output for the run: each round is one stream of it.
    const std::shared_ptr<orvane::audio::SoundOutput> output =
        wav ? orvane::audio::MakeWavOutput(wav) : orvane::audio::MakeSdlOutput();
    Mp3Engine engine(*output, {stopRequest, transport, deviceState}, messages);
    orvane_play::CatchInterrupt();
    const bool several = inputs.size() > 1;
    bool stopping = false;
    bool written = false;  // a WAV file holds what was written
    int result = 0;
    // Each round plays the files from `first` on as one sequence, up to the first file whose
    // sampling frequency or channel count differs; the next round starts there.
    for (size_t first = 0; first < inputs.size() && !stopping;) {
        const std::vector<std::string> round(inputs.begin() + static_cast<ptrdiff_t>(first),
                                             inputs.end());
        if (wav && written) {
            std::fprintf(stderr,
                         "orvane-play: %s: another sampling frequency or channel count than the "
                         "files before it; one WAV file holds only one\n",
                         Printable(round[0]).c_str());
            result = 1;
            break;
        }
        messages.SetFirst(round[0].c_str());
        if (!engine.PlayMp3Files(round)) {
            result = 1;
            ++first;
            continue;
        }
        written = true;
        transport = 1;
        const int64_t bytesPerSecond = engine.Stream().format.BytesPerSecond();
        size_t shown = 0;  // the file of the progress line
        auto line = [&](size_t index, int64_t bytes) {
            const std::string name = several ? Printable(round[index]) + "  " : std::string();
            std::printf("\r%s%s / %s%s", name.c_str(),
                        orvane_play::ClockText(bytes * 1000 / bytesPerSecond).c_str(),
                        totals[first + index].c_str(), stopping ? "  stopping" : "");
        };
        auto progress = [&] {
            const int64_t played = static_cast<int64_t>(engine.PlayedBytes());
            // Files that have begun since: the one shown ends its line at its full length.
            for (size_t i = shown + 1; i < round.size(); ++i) {
                const int64_t start = engine.Mp3FileStartByte(i);
                if (start < 0 || start > played) continue;
                line(shown, start - engine.Mp3FileStartByte(shown));
                std::printf("\n");
                shown = i;
            }
            line(shown, played - engine.Mp3FileStartByte(shown));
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
            return WriteFailed(wav, output->Error());
        }
        first += engine.NextMp3File();
    }
    // A file is finished only now: its sizes are written, and the last of it may fail.
    if (output->Close() != orvane::audio::kAudioOk) return WriteFailed(wav, output->Error());
    return messages.failed > 0 ? 1 : result;
}
