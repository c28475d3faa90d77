// orvane-decode: inspects and decodes MPEG audio files.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "decoder/mpa.h"
#include "mp3/decode_loop.h"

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

// Writes every hand-off to a file (WAV or raw) or nowhere.
class FileSink : public Mp3PcmSink {
  public:
    FileSink(FILE* out) : out_(out) {}
    void pcm_block(const uint8_t* pcm, int32_t bytes) override {
        bytes_ += static_cast<uint64_t>(bytes);
        if (out_ &&
            std::fwrite(pcm, 1, static_cast<size_t>(bytes), out_) != static_cast<size_t>(bytes))
            failed_ = true;
    }
    uint64_t bytes() const { return bytes_; }
    bool failed() const { return failed_; }

  private:
    FILE* out_;
    uint64_t bytes_ = 0;
    bool failed_ = false;
};

void put16(uint8_t* p, uint32_t v) {
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
}
void put32(uint8_t* p, uint32_t v) {
    put16(p, v & 0xFFFF);
    put16(p + 2, v >> 16);
}

// The 44-byte header of a PCM WAV file with `data_bytes` bytes of samples.
void wav_header(uint8_t* h, const DecodeInfo& di, uint64_t data_bytes) {
    const uint32_t data =
        data_bytes > 0xFFFFFFFFull - 36 ? 0xFFFFFFFFu - 36 : static_cast<uint32_t>(data_bytes);
    const uint32_t align = static_cast<uint32_t>(di.channels * di.bits / 8);
    std::memcpy(h, "RIFF", 4);
    put32(h + 4, 36 + data);
    std::memcpy(h + 8, "WAVEfmt ", 8);
    put32(h + 16, 16);
    put16(h + 20, 1);
    put16(h + 22, static_cast<uint32_t>(di.channels));
    put32(h + 24, static_cast<uint32_t>(di.out_rate));
    put32(h + 28, align * static_cast<uint32_t>(di.out_rate));
    put16(h + 32, align);
    put16(h + 34, static_cast<uint32_t>(di.bits));
    std::memcpy(h + 36, "data", 4);
    put32(h + 40, data);
}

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

int decode(const Options& o) {
    Mp3DecodeLoop loop;
    if (!loop.open(o.input)) {
        std::fprintf(stderr, "orvane-decode: cannot open %s: %s\n", o.input, std::strerror(errno));
        return 1;
    }
    const Mp3Start started = loop.start(&o.config);
    if (started != Mp3Start::Ok) {
        std::fprintf(stderr, "%s\n", mp3_start_message(started));
        return 1;
    }
    const DecodeInfo& di = loop.info();
    const bool to_stdout = o.output && std::strcmp(o.output, "-") == 0;
    FILE* out = nullptr;
    if (o.output) {
        out = to_stdout ? stdout : std::fopen(o.output, "wb");
        if (!out) {
            std::fprintf(stderr, "orvane-decode: cannot write %s: %s\n", o.output,
                         std::strerror(errno));
            return 1;
        }
    }
    uint8_t wav[44];
    const bool as_wav = out && !o.raw;
    if (as_wav) {
        // On standard output the sizes cannot be filled in later: announce the largest.
        wav_header(wav, di, to_stdout ? ~0ull : 0);
        std::fwrite(wav, 1, sizeof wav, out);
    }
    FileSink sink(out);
    loop.run(sink);
    bool failed = sink.failed();
    if (as_wav && !to_stdout) {
        wav_header(wav, di, sink.bytes());
        failed |=
            std::fseek(out, 0, SEEK_SET) != 0 || std::fwrite(wav, 1, sizeof wav, out) != sizeof wav;
    }
    if (out && !to_stdout) failed |= std::fclose(out) != 0;
    if (to_stdout) failed |= std::fflush(stdout) != 0;
    if (failed) {
        std::fprintf(stderr, "orvane-decode: writing %s failed\n", o.output);
        return 1;
    }
    const MpegHeader& h = loop.header();
    const int64_t samples = static_cast<int64_t>(sink.bytes()) / (di.channels * di.bits / 8);
    std::fprintf(stderr,
                 "Layer %s, %s, %d Hz, %s, %d channel%s at %d Hz %d-bit, %lld frames, %.3f s\n",
                 layer_name(h.layer_code), h.id ? "MPEG-1" : "MPEG-2", h.sample_rate,
                 mode_name(h.mode), di.channels, di.channels == 1 ? "" : "s", di.out_rate, di.bits,
                 static_cast<long long>(loop.frames()), static_cast<double>(samples) / di.out_rate);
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
