/*
 * Measures an MP3 file's frame count, sample count and length in milliseconds. The file is opened
 * and MpegInput, guided by MpegFrameWalker, finds the first frame header and buffers from it. With
 * gapless on and a Layer III stream, the information frame and any iTunSMPB comment form an
 * Mp3Gapless plan, and a complete plan answers at once without reading further. Otherwise every
 * frame is stepped over and its samples summed, and a plan that trims then takes off the skipped
 * start and caps the length.
 */
#include "mpeg/duration.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <memory>

#include "decoder/mpa.h"
#include "mpeg/frame_walker.h"
#include "mpeg/gapless.h"
#include "mpeg/id3.h"

namespace {

// Lets the unique_ptr close the file on every return path, the early false returns included.
struct FileCloser {
    void operator()(std::FILE* f) const { std::fclose(f); }
};

}  // namespace

bool MeasureMp3Duration(const char* path, Mp3Duration* duration, bool gapless) {
    *duration = {};
    std::unique_ptr<std::FILE, FileCloser> file(std::fopen(path, "rb"));
    if (!file) return false;
    std::FILE* f = file.get();
    MpegFrameWalker walker;
    MpegInput input;
    // A large window: every frame is shorter than 8 KiB, and it is refilled when a quarter of it
    // is left.
    constexpr size_t kWindow = 256 * 1024;
    if (!input.Begin(f, walker) || !input.Reserve(kWindow)) return false;
    const MpegHeader& first = walker.First();
    const StreamHead& head = input.Head();
    int64_t totalSamples = 0;
    Mp3Gapless plan;
    if (gapless && first.layer_code == 1) {
        // The whole first frame, for its information frame.
        input.TopUp(static_cast<size_t>(std::max(walker.LargestFrame(), 0)));
        Mp3InfoFrame tag;
        Mp3ReadInfoFrame(input.Data(), input.Held(), first, &tag);
        struct stat st;
        // -1 when the size is unknown (not a regular file), so the plan makes no byte-count
        // checks.
        const int64_t streamBytes = fstat(fileno(f), &st) == 0 && S_ISREG(st.st_mode)
                                        ? static_cast<int64_t>(st.st_size) - input.StreamOffset()
                                        : -1;
        plan = Mp3GaplessPlan(first, tag, head.hasSmpb ? &head.smpb : nullptr, streamBytes);
        if (plan.trimmed && plan.length >= 0 && plan.audioFrames >= 0) {
            // The information frame itself is counted along with the plan's audio frames.
            duration->frames = plan.audioFrames + 1;
            duration->samples = plan.length;
            duration->milliseconds = plan.length * 1000 / first.sample_rate;
            duration->fromHeader = true;
            return true;
        }
    }
    for (;;) {
        // Refills only when at most a quarter window minus one byte is left; as frames are under 8
        // KiB, a whole frame stays held until the file runs out.
        input.Refill(kWindow / 4 - 1);
        MpegFrame frame;
        // Stops at the first bytes that are not a whole frame of the same stream, such as a
        // trailing tag or a truncated last frame.
        if (!input.Skip(walker, &frame)) break;
        ++duration->frames;
        totalSamples += frame.samples;
    }
    if (plan.trimmed) {
        // Example: 100 frames of 1152 give 115200; with skip 2257 and length 110000 the result is
        // min(110000, 112943) = 110000.
        totalSamples = plan.length >= 0 ? std::min(plan.length, totalSamples - plan.skip)
                                        : totalSamples - plan.skip;
        totalSamples = std::max<int64_t>(totalSamples, 0);
    }
    duration->samples = totalSamples;
    duration->milliseconds = first.sample_rate ? totalSamples * 1000 / first.sample_rate : 0;
    // False when not one whole frame followed the first header.
    return duration->frames > 0;
}
