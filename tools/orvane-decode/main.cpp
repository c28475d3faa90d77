// orvane-decode: inspects and decodes MPEG audio files.
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "decoder/mpa.h"
#include "mp3/mp3_engine.h"

namespace {

void usage(FILE* out) {
    std::fputs(
        "usage: orvane-decode --info FILE\n"
        "       orvane-decode FILE (-o OUT | --null) [--raw] [--reduction 0|1|2]\n"
        "                     [--conversion 0..3] [--8bit]\n"
        "  --info FILE         print the first frame header and what the stream decodes to\n"
        "  -o OUT              write the PCM to OUT as a WAV file (\"-\": standard output)\n"
        "  --raw               write raw PCM instead (16-bit signed little-endian or 8-bit\n"
        "                      unsigned, channels interleaved)\n"
        "  --null              decode without writing anything (for timing)\n"
        "  --reduction N       output rate: 0 full, 1 half, 2 quarter\n"
        "  --conversion N      two-channel streams: 0 as coded, 1 mixed to mono, 2 left only,\n"
        "                      3 right only\n"
        "  --8bit              8-bit output\n"
        "A summary (layer, version, sampling frequency, channels, frames, duration) goes to\n"
        "standard error. A stream that cannot start gives the player's message: HeaderErr (no\n"
        "frame header in the first 1024 bytes), DecodeErr (a header that cannot be sized),\n"
        "StartNG (a stream the decoder refuses) or Readerr.\n",
        out);
}

bool read_head(const char* path, std::vector<uint8_t>& buf, size_t max) {
    FILE* f = std::fopen(path, "rb");
    if (!f) return false;
    buf.resize(max);
    size_t n = std::fread(buf.data(), 1, max, f);
    bool ok = !std::ferror(f);
    std::fclose(f);
    buf.resize(n);
    return ok;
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
    return names[mode & 3];
}

int info(const char* path) {
    std::vector<uint8_t> head;
    if (!read_head(path, head, 1024)) {
        std::fprintf(stderr, "orvane-decode: cannot read %s: %s\n", path, std::strerror(errno));
        return 1;
    }
    mpa_init();
    MpegHeader h;
    int32_t offset = 0;
    if (!mpa_parse_header(head.data(), static_cast<int32_t>(head.size()), &h, &offset)) {
        std::printf("%s: no frame header in the first %zu bytes\n", path, head.size());
        return 1;
    }
    std::printf("%s: frame header at byte %d\n", path, offset);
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

struct Options {
    const char* input = nullptr;
    const char* output = nullptr;
    bool raw = false;
    bool null = false;
    DecoderConfig config = {0, 0, 24000};
};

bool parse_int(const char* text, int lo, int hi, int32_t* value) {
    char* end = nullptr;
    const long v = std::strtol(text, &end, 10);
    if (!*text || *end || v < lo || v > hi) return false;
    *value = static_cast<int32_t>(v);
    return true;
}

// Parses the decoding options; prints the problem and returns false on a bad command line.
bool parse_options(int argc, char** argv, Options& o) {
    int32_t conversion = 0;
    bool eight_bit = false;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        const bool has_value = i + 1 < argc;
        if (a == "-o" && has_value) {
            o.output = argv[++i];
        } else if (a == "--raw") {
            o.raw = true;
        } else if (a == "--null") {
            o.null = true;
        } else if (a == "--8bit") {
            eight_bit = true;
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
        } else if (a.size() > 1 && a[0] == '-' && a != "-") {
            std::fprintf(stderr, "orvane-decode: unknown option %s\n", a.c_str());
            return false;
        } else if (!o.input) {
            o.input = argv[i];
        } else {
            std::fprintf(stderr, "orvane-decode: more than one input file\n");
            return false;
        }
    }
    o.config.conversion = conversion | (eight_bit ? 8 : 0);
    if (!o.input || (!o.output && !o.null) || (o.output && o.null)) {
        std::fprintf(stderr, "orvane-decode: give one input FILE and either -o OUT or --null\n");
        return false;
    }
    return true;
}

// The engine's messages: the start's codes as they are, the two failures to open a file as
// plain sentences.
class ToolMessages : public Mp3Messages {
public:
    explicit ToolMessages(const Options& o) : o_(o) {}
    void ShowMessage(const std::string& text) override {
        if (text == kMp3LoadFailedMessage) {
            std::fprintf(stderr, "orvane-decode: cannot open %s\n", o_.input);
        } else if (text == "WaveDeviceNG" && o_.output) {
            std::fprintf(stderr, "orvane-decode: cannot write %s\n", o_.output);
        } else {
            std::fprintf(stderr, "%s\n", text.c_str());
        }
    }

private:
    const Options& o_;
};

// Decodes through the player's own stream path, with the WAV (or raw, or null) output in place
// of the sound device.
int decode(const Options& o) {
    std::atomic<int32_t> stopRequest{0}, transport{0}, deviceState{0};
    ToolMessages messages(o);
    auto output = o.null ? orvane::audio::make_null_audio_out()
                         : orvane::audio::make_wav_audio_out(o.output, o.raw);
    Mp3Engine engine(std::move(output), {stopRequest, transport, deviceState}, messages);
    engine.SetDecoderConfig(o.config);
    if (!engine.PlayMp3File(o.input)) return 1;
    engine.WaitMp3Stream();
    const Mp3Stream& s = engine.stream();
    if (s.closeResult != orvane::audio::kAudioOk) {
        std::fprintf(stderr, "orvane-decode: writing %s failed\n", o.output);
        return 1;
    }
    const MpegHeader& h = s.header;
    const DecodeInfo& di = s.info;
    const int64_t samples = static_cast<int64_t>(engine.PlayedBytes()) / (di.channels * di.bits / 8);
    std::fprintf(stderr,
                 "Layer %s, %s, %d Hz, %s, %d channel%s at %d Hz %d-bit, %lld frames, %.3f s\n",
                 layer_name(h.layer_code), h.id ? "MPEG-1" : "MPEG-2", h.sample_rate,
                 mode_name(h.mode), di.channels, di.channels == 1 ? "" : "s", di.out_rate, di.bits,
                 static_cast<long long>(s.frames), static_cast<double>(samples) / di.out_rate);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
        usage(stdout);
        return 0;
    }
    if (argc == 3 && std::strcmp(argv[1], "--info") == 0) return info(argv[2]);
    Options o;
    if (!parse_options(argc, argv, o)) {
        usage(stderr);
        return 2;
    }
    return decode(o);
}
