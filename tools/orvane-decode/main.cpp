// orvane-decode: inspects and decodes MPEG audio files.
#include <malloc.h>
#include <sys/stat.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "decoder/mpa.h"
#include "mp3/mp3_engine.h"
#include "mpeg/id3.h"
#include "platform/text/printable.h"

namespace {

// Prints the help text; main sends it to standard output for --help and to standard error after a
// bad command line.
void usage(FILE* out) {
    std::fputs(
        "usage: orvane-decode --info [--] FILE\n"
        "       orvane-decode (-o OUT | --null) [--raw] [--reduction 0|1|2]\n"
        "                     [--conversion 0..3] [--8bit] [--no-gapless] [--] FILE\n"
        "  --info FILE         print the first frame header (after any ID3v2 tags) and what\n"
        "                      the stream decodes to\n"
        "  -o OUT              write the PCM to OUT as a WAV file (\"-\": standard output)\n"
        "  --raw               write raw PCM instead (16-bit signed little-endian or 8-bit\n"
        "                      unsigned, channels interleaved)\n"
        "  --null              decode without writing anything (for timing)\n"
        "  --reduction N       output rate: 0 full, 1 half, 2 quarter\n"
        "  --conversion N      two-channel streams: 0 as coded, 1 mixed to mono, 2 left only,\n"
        "                      3 right only\n"
        "  --8bit              8-bit output\n"
        "  --no-gapless        keep every decoded sample: the encoder's information frame,\n"
        "                      its delay and padding and the decoder's delay (by default a\n"
        "                      Layer III stream whose encoder recorded them is trimmed to\n"
        "                      the sound it was made from)\n"
        "  --                  ends the options (for a FILE whose name begins with -)\n"
        "A summary (layer, version, sampling frequency, channels, frames, duration and the\n"
        "samples written per channel) goes to standard error, and the count of corrupt\n"
        "frames decoded as silence when there are any. A stream that cannot start gives the\n"
        "player's message: HeaderErr (no frame header in the first 1024 bytes), DecodeErr (a\n"
        "header that cannot be sized), StartNG (a stream the decoder refuses) or Readerr.\n",
        out);
}

const char* layer_name(int32_t code) {
    switch (code) {
        case 3:
            return "I";
        case 2:
            return "II";
        case 1:
            return "III";
        default:
            return "reserved";
    }
}

const char* mode_name(int32_t mode) {
    static const char* const names[] = {"stereo", "joint stereo", "dual channel", "single channel"};
    // Masking with 3 keeps the index inside the four names, whatever value is passed.
    return names[mode & 3];
}

// Handles --info. It prints the first header's fields and the decode sizes to standard output and
// returns 0. It returns 1 when the file cannot be read, holds no header in the window, or has a
// header that cannot be sized.
int info(const char* path) {
    // The stream start's own search: the 1024 bytes after any leading ID3v2 tags.
    uint8_t head[1024];
    std::FILE* f = std::fopen(path, "rb");
    // When fopen fails, no read happens and found stays default, so the errno saved next is
    // fopen's.
    const StreamHead found = f ? ReadStreamHead(f, head, sizeof head) : StreamHead{};
    // errno is taken before fclose, which could change it.
    const int error = errno;
    if (f) std::fclose(f);
    if (!f || found.readFailed) {
        std::fprintf(stderr, "orvane-decode: cannot read %s: %s\n",
                     orvane::text::Printable(path).c_str(), std::strerror(error));
        return 1;
    }
    mpa_init();
    MpegHeader h;
    int32_t offset = 0;
    // found.bytes is what was actually read: under 1024 for a short file and 0 for an empty one.
    // offset receives where the header starts inside head.
    if (!mpa_parse_header(head, static_cast<int32_t>(found.bytes), &h, &offset)) {
        std::printf("%s: no frame header in the first %zu bytes",
                    orvane::text::Printable(path).c_str(), found.bytes);
        if (found.tagBytes > 0) {
            std::printf(" after %lld bytes of ID3v2 tags", static_cast<long long>(found.tagBytes));
        }
        std::printf("\n");
        return 1;
    }
    // The position counts the skipped tags: 2048 bytes of tags and a header at offset 4 in the
    // window print byte 2052.
    std::printf("%s: frame header at byte %lld\n", orvane::text::Printable(path).c_str(),
                static_cast<long long>(found.tagBytes + offset));
    // A set id bit is MPEG-1; a set protection bit below means no CRC follows the header.
    std::printf("  id                %d (%s)\n", h.id, h.id ? "MPEG-1" : "MPEG-2 LSF");
    std::printf("  layer_code        %d (Layer %s)\n", h.layer_code, layer_name(h.layer_code));
    std::printf("  protection        %d (%s)\n", h.protection, h.protection ? "no CRC" : "CRC");
    std::printf("  bitrate_index     %d (%d kbit/s)\n", h.bitrate_index, h.bitrate);
    std::printf("  sample_rate_index %d (%d Hz)\n", h.sample_rate_index, h.sample_rate);
    std::printf("  padding           %d\n", h.padding);
    std::printf("  private_bit       %d\n", h.private_bit);
    std::printf("  mode              %d (%s)\n", h.mode, mode_name(h.mode));
    std::printf("  mode_ext          %d\n", h.mode_ext);
    std::printf("  rights_bit        %d\n", h.rights_bit);
    std::printf("  original          %d\n", h.original);
    std::printf("  emphasis          %d\n", h.emphasis);
    DecodeInfo di;
    // The header has already been printed when sizing fails, so the output carries both the header
    // line and this sentence, with exit code 1.
    if (!mpa_frame_info(&h, &di)) {
        std::printf(
            "  the stream cannot be sized (reserved layer, free format, forbidden bitrate "
            "or reserved sampling frequency)\n");
        return 1;
    }
    std::printf("decode info\n");
    std::printf("  channels          %d\n", di.channels);
    std::printf("  bits              %d\n", di.bits);
    std::printf("  out_rate          %d\n", di.out_rate);
    std::printf("  frame_bytes       %d\n", di.frame_bytes);
    std::printf("  frame_bytes_max   %d\n", di.frame_bytes_max);
    std::printf("  out_bytes         %d\n", di.out_bytes);
    return 0;
}

// The parsed command line; input and output point into argv. The config's reduction and conversion
// start at 0, and conversion is rebuilt from the flags after parsing.
struct Options {
    bool info = false;
    const char* input = nullptr;
    const char* output = nullptr;
    bool raw = false;
    bool null = false;
    bool gapless = true;
    DecoderConfig config = {0, 0, 24000};
};

bool parse_int(const char* text, int lo, int hi, int32_t* value) {
    char* end = nullptr;
    const long v = std::strtol(text, &end, 10);
    // Rejects empty text, trailing characters ("2x") and values outside lo..hi. An overflowing
    // number clamps to LONG_MAX or LONG_MIN in strtol and so fails the range test. value is left
    // untouched on failure.
    if (!*text || *end || v < lo || v > hi) return false;
    *value = static_cast<int32_t>(v);
    return true;
}

// Parses the decoding options; prints the problem and returns false on a bad command line.
bool parse_options(int argc, char** argv, Options& o) {
    int32_t conversion = 0;
    bool eight_bit = false;
    bool options = true;  // false after "--": every argument is then a file
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        const bool has_value = i + 1 < argc;
        // An argument is a file name after --, when it is "-" or empty, or when it does not start
        // with a dash. A second file name is an error.
        if (!options || a == "-" || a.empty() || a[0] != '-') {
            if (o.input) {
                std::fprintf(stderr, "orvane-decode: more than one input file\n");
                return false;
            }
            o.input = argv[i];
        } else if (a == "--") {
            options = false;
        } else if (a == "--info") {
            o.info = true;
        } else if (a == "-o" && has_value) {
            // The next argument is taken as it stands, even when it starts with a dash, so -o -
            // names standard output.
            o.output = argv[++i];
        } else if (a == "--raw") {
            o.raw = true;
        } else if (a == "--null") {
            o.null = true;
        } else if (a == "--8bit") {
            eight_bit = true;
        } else if (a == "--no-gapless") {
            o.gapless = false;
        } else if (a == "--reduction" && has_value) {
            if (!parse_int(argv[++i], 0, 2, &o.config.reduction)) {
                std::fprintf(stderr, "orvane-decode: --reduction takes 0, 1 or 2\n");
                return false;
            }
        } else if (a == "--conversion" && has_value) {
            if (!parse_int(argv[++i], 0, 3, &conversion)) {
                std::fprintf(stderr, "orvane-decode: --conversion takes 0 to 3\n");
                return false;
            }
        } else {
            std::fprintf(stderr, "orvane-decode: unknown option %s\n",
                         orvane::text::Printable(a).c_str());
            return false;
        }
    }
    // Bit 3 carries 8-bit output on top of the channel conversion: --conversion 1 --8bit gives 9.
    o.config.conversion = conversion | (eight_bit ? 8 : 0);
    if (o.info) {
        // --info accepts one input and refuses an output, --null, --raw, --8bit and --no-gapless.
        if (!o.input || o.output || o.null || o.raw || eight_bit || !o.gapless) {
            std::fprintf(stderr, "orvane-decode: --info takes one FILE and nothing else\n");
            return false;
        }
        return true;
    }
    // Decoding needs an input and exactly one of -o and --null.
    if (!o.input || (!o.output && !o.null) || (o.output && o.null)) {
        std::fprintf(stderr, "orvane-decode: give one input FILE and either -o OUT or --null\n");
        return false;
    }
    return true;
}

// True when both paths name one existing file (the same device and inode).
bool same_file(const char* a, const char* b) {
    // If either stat fails, the result is false, so an output that does not exist yet never
    // matches. Comparing device and inode also catches two different paths to one file, such as a
    // hard link.
    struct stat sa, sb;
    return stat(a, &sa) == 0 && stat(b, &sb) == 0 && sa.st_dev == sb.st_dev &&
           sa.st_ino == sb.st_ino;
}

// The engine's messages: the start's codes as they are, the two failures to open a file as
// plain sentences.
class ToolMessages : public Mp3Messages {
  public:
    ToolMessages(const Options& o, const orvane::audio::SoundOutput& output)
        : o_(o), output_(output) {}
    void ShowMessage(const std::string& text) override {
        // A load failure becomes a sentence naming the input. WaveDeviceNG gets a sentence only
        // when writing to a file; with --null there is no name, and it then prints as the bare
        // code, like every other message.
        if (text == kMp3LoadFailedMessage) {
            std::fprintf(stderr, "orvane-decode: cannot open %s\n",
                         orvane::text::Printable(o_.input).c_str());
        } else if (text == "WaveDeviceNG" && o_.output) {
            std::fprintf(stderr, "orvane-decode: cannot write %s (%s)\n",
                         orvane::text::Printable(o_.output).c_str(), output_.Error().c_str());
        } else {
            std::fprintf(stderr, "%s\n", text.c_str());
        }
    }

  private:
    const Options& o_;
    const orvane::audio::SoundOutput& output_;
};

// Decodes through the player's own stream path, with the WAV (or raw, or null) output in place
// of the sound device.
int decode(const Options& o) {
    // These counters are handed to the engine by reference and are declared before it, so they are
    // destroyed after it.
    std::atomic<int32_t> stopRequest{0}, transport{0}, deviceState{0};
    // messages keeps a reference to this output, which is declared before both messages and the
    // engine.
    const std::shared_ptr<orvane::audio::SoundOutput> output =
        o.null ? orvane::audio::MakeNullOutput() : orvane::audio::MakeWavOutput(o.output, o.raw);
    ToolMessages messages(o, *output);
    Mp3Engine engine(*output, {stopRequest, transport, deviceState}, messages);
    engine.SetDecoderConfig(o.config);
    engine.SetGapless(o.gapless);
    // A stream that cannot start returns 1 with no summary.
    if (!engine.PlayMp3File(o.input)) return 1;
    engine.WaitMp3Stream();
    const Mp3Stream& s = engine.Stream();
    // The file is finished (its sizes written) when the output closes.
    const int32_t closed = output->Close();
    if (s.closeResult != orvane::audio::kAudioOk || closed != orvane::audio::kAudioOk) {
        std::fprintf(stderr, "orvane-decode: writing %s failed (%s)\n",
                     orvane::text::Printable(o.output).c_str(), output->Error().c_str());
        return 1;
    }
    const MpegHeader& h = s.header;
    const DecodeInfo& di = s.info;
    // Samples per channel are the bytes written over the bytes per sample frame: 441000 bytes of
    // 2-channel 16-bit output are 110250 samples, 2.500 s at 44100 Hz.
    const int64_t samples =
        static_cast<int64_t>(engine.PlayedBytes()) / (di.channels * di.bits / 8);
    // Formatted here and written whole: standard error is unbuffered, and a formatted print to
    // it would go through a buffer of 8 KB on the stack, pages touched for one line.
    char summary[320];
    // snprintf cuts the line to fit the 320 bytes; here an id of 0 prints as MPEG-2.
    std::snprintf(summary, sizeof summary,
                  "Layer %s, %s, %d Hz, %s, %d channel%s at %d Hz %d-bit, %lld frames, %.3f s, "
                  "%lld samples\n",
                  layer_name(h.layer_code), h.id ? "MPEG-1" : "MPEG-2", h.sample_rate,
                  mode_name(h.mode), di.channels, di.channels == 1 ? "" : "s", di.out_rate, di.bits,
                  static_cast<long long>(s.frames), static_cast<double>(samples) / di.out_rate,
                  static_cast<long long>(samples));
    std::fputs(summary, stderr);
    // The corrupt-frame line appears only when there were any, with "frame" for exactly one.
    if (s.corruptFrames > 0) {
        std::fprintf(stderr, "%lld corrupt frame%s\n", static_cast<long long>(s.corruptFrames),
                     s.corruptFrames == 1 ? "" : "s");
    }
    return 0;
}

}  // namespace

// Exit codes are 0 on success or help, 2 for a bad command line or an output that is the input,
// and 1 for failures while reading or decoding.
int main(int argc, char** argv) {
#ifdef M_ARENA_MAX
    // One heap for both threads: the feeder thread's first allocation or release would otherwise
    // set up a heap of its own (a reservation of 128 MiB, trimmed and protected, and its first
    // page), dear beside the work of a short file, for a thread that runs while this one waits.
    mallopt(M_ARENA_MAX, 1);
#endif
    // Help is honoured only as the sole argument; --help among other arguments is an unknown
    // option and exits with 2.
    if (argc == 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
        usage(stdout);
        return 0;
    }
    Options o;
    if (!parse_options(argc, argv, o)) {
        usage(stderr);
        return 2;
    }
    if (o.info) return info(o.input);
    // Compared only when there is an output file, and before decode opens it.
    if (o.output && same_file(o.input, o.output)) {
        std::fprintf(stderr, "orvane-decode: the output %s is the input file\n",
                     orvane::text::Printable(o.output).c_str());
        return 2;
    }
    return decode(o);
}
