#include "mp3/duration.h"

#include <cstdio>
#include <memory>

#include "decoder/mpa.h"
#include "mp3/id3.h"

namespace {

struct FileCloser {
    void operator()(std::FILE* f) const { std::fclose(f); }
};

// Frame length and samples per frame of a header as coded; false when it cannot be sized.
// mpa_frame_info's lengths do not depend on the output configuration; only its PCM sizes do.
bool frame_size(const MpegHeader& h, int32_t* bytes, int32_t* samples) {
    DecodeInfo di;
    if (!mpa_frame_info(&h, &di)) return false;
    *bytes = h.padding ? di.frame_bytes_max : di.frame_bytes;
    *samples = h.layer_code == 3 ? 384 : (h.layer_code == 1 && h.id == 0) ? 576 : 1152;
    return true;
}

}  // namespace

bool mp3_duration(const char* path, Mp3Duration* duration) {
    *duration = {};
    std::unique_ptr<std::FILE, FileCloser> file(std::fopen(path, "rb"));
    if (!file) return false;
    std::FILE* f = file.get();
    uint8_t head[1024];
    int64_t start = 0;
    size_t got = 0;
    for (;;) {
        if (std::fseek(f, static_cast<long>(start), SEEK_SET) != 0) return false;
        got = std::fread(head, 1, sizeof head, f);
        const int64_t tag = mp3_id3v2_length(head, static_cast<int64_t>(got));
        if (tag == 0) break;
        start += tag;
    }
    MpegHeader first;
    int32_t offset = 0;
    if (!mpa_parse_header(head, static_cast<int32_t>(got), &first, &offset)) return false;
    int64_t pos = start + offset;
    int32_t bytes = 0, samples = 0;
    if (!frame_size(first, &bytes, &samples)) return false;
    int64_t total_samples = 0;
    for (;;) {
        uint8_t h[4];
        if (std::fseek(f, static_cast<long>(pos), SEEK_SET) != 0 || std::fread(h, 1, 4, f) != 4) {
            break;
        }
        MpegHeader fh;
        int32_t at = 0;
        if (!mpa_parse_header(h, 4, &fh, &at) || fh.id != first.id ||
            fh.layer_code != first.layer_code || fh.sample_rate_index != first.sample_rate_index ||
            !frame_size(fh, &bytes, &samples)) {
            break;
        }
        // A frame cut short by the end of the file is not played.
        uint8_t last;
        if (std::fseek(f, static_cast<long>(pos + bytes - 1), SEEK_SET) != 0 ||
            std::fread(&last, 1, 1, f) != 1) {
            break;
        }
        ++duration->frames;
        total_samples += samples;
        pos += bytes;
    }
    duration->milliseconds = first.sample_rate ? total_samples * 1000 / first.sample_rate : 0;
    return duration->frames > 0;
}
