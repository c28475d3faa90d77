#include "mp3/duration.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include "decoder/mpa.h"
#include "mp3/gapless.h"
#include "mp3/id3.h"

namespace {

struct FileCloser {
    void operator()(std::FILE* f) const { std::fclose(f); }
};

// Length (its padding slot included) and samples of the frame a header describes; false when
// it cannot be sized.
bool FrameSize(const MpegHeader& h, int32_t* bytes, int32_t* samples) {
    FrameLayout layout;
    if (!mpa_frame_layout(&h, &layout)) return false;
    *bytes = layout.frame_bytes + (h.padding ? layout.slot_bytes : 0);
    *samples = layout.samples;
    return true;
}

}  // namespace

bool MeasureMp3Duration(const char* path, Mp3Duration* duration, bool gapless) {
    *duration = {};
    std::unique_ptr<std::FILE, FileCloser> file(std::fopen(path, "rb"));
    if (!file) return false;
    std::FILE* f = file.get();
    // A window on the file: `held` bytes from buffer[0], the next frame at `at`.
    std::vector<uint8_t> buffer(256 * 1024);
    const StreamHead head = ReadStreamHead(f, buffer.data(), 1024);
    MpegHeader first;
    int32_t sync = 0;
    if (head.readFailed ||
        !mpa_parse_header(buffer.data(), static_cast<int32_t>(head.bytes), &first, &sync)) {
        return false;
    }
    size_t held = head.bytes, at = static_cast<size_t>(sync);
    bool atEnd = false;
    int64_t totalSamples = 0;
    Mp3Gapless plan;
    if (gapless && first.layer_code == 1) {
        // The whole first frame, for its information frame.
        const size_t want = at + static_cast<size_t>(std::max(mpa_max_frame_bytes(&first), 0));
        while (held < want) {
            const size_t got = std::fread(buffer.data() + held, 1, want - held, f);
            if (got == 0) break;
            held += got;
        }
        Mp3InfoFrame tag;
        Mp3ReadInfoFrame(buffer.data() + at, held - at, first, &tag);
        struct stat st;
        const int64_t streamBytes = fstat(fileno(f), &st) == 0 && S_ISREG(st.st_mode)
                                        ? static_cast<int64_t>(st.st_size) - head.tagBytes - sync
                                        : -1;
        plan = Mp3GaplessPlan(first, tag, head.hasSmpb ? &head.smpb : nullptr, streamBytes);
        if (plan.trimmed && plan.length >= 0 && plan.audioFrames >= 0) {
            duration->frames = plan.audioFrames + 1;
            duration->samples = plan.length;
            duration->milliseconds = plan.length * 1000 / first.sample_rate;
            duration->fromHeader = true;
            return true;
        }
    }
    for (;;) {
        // Every frame is shorter than 8 KiB: a quarter of the window left is refilled first.
        if (!atEnd && held - at < buffer.size() / 4) {
            std::memmove(buffer.data(), buffer.data() + at, held - at);
            held -= at;
            at = 0;
            const size_t got = std::fread(buffer.data() + held, 1, buffer.size() - held, f);
            if (got == 0) atEnd = true;
            held += got;
        }
        MpegHeader fh;
        int32_t offset = 0;
        int32_t bytes = 0, samples = 0;
        // The frame must begin right here and be of the same stream.
        if (held - at < 4 || !mpa_parse_header(buffer.data() + at, 4, &fh, &offset) ||
            fh.id != first.id || fh.layer_code != first.layer_code ||
            fh.sample_rate_index != first.sample_rate_index || !FrameSize(fh, &bytes, &samples)) {
            break;
        }
        // A frame cut short by the end of the file is not played.
        if (held - at < static_cast<size_t>(bytes)) break;
        ++duration->frames;
        totalSamples += samples;
        at += static_cast<size_t>(bytes);
    }
    if (plan.trimmed) {
        totalSamples = plan.length >= 0 ? std::min(plan.length, totalSamples - plan.skip)
                                        : totalSamples - plan.skip;
        totalSamples = std::max<int64_t>(totalSamples, 0);
    }
    duration->samples = totalSamples;
    duration->milliseconds = first.sample_rate ? totalSamples * 1000 / first.sample_rate : 0;
    return duration->frames > 0;
}
