// orvane-decode: inspects and decodes MPEG audio files.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "decoder/mpa.h"

namespace {

void usage(FILE* out) {
    std::fputs(
        "usage: orvane-decode --info FILE\n"
        "  --info FILE   print the first frame header and what the stream decodes to\n",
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
        case 3: return "I";
        case 2: return "II";
        case 1: return "III";
        default: return "reserved";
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
        std::printf("  the stream cannot be sized (reserved layer, free format, forbidden bitrate "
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

}  // namespace

int main(int argc, char** argv) {
    if (argc == 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
        usage(stdout);
        return 0;
    }
    if (argc == 3 && std::strcmp(argv[1], "--info") == 0) return info(argv[2]);
    usage(stderr);
    return 2;
}
