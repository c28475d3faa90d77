// Fuzz target for the gapless readers: the input is the start of a stream as a file would hold
// it. Its first byte chooses what is read: an information frame (the bytes after it are the
// stream's first frame), an ID3v2 tag searched for the iTunSMPB comment, or the comment's text.
// Whatever the readers accept is then planned against several stream sizes, and the plan must
// hold together.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "decoder/mpa.h"
#include "mpeg/gapless.h"

namespace {

void CheckPlan(const MpegHeader& h, const Mp3InfoFrame& info, const Mp3ItunSmpb* smpb,
               int64_t streamBytes) {
    const Mp3Gapless plan = Mp3GaplessPlan(h, info, smpb, streamBytes);
    if (!plan.trimmed) {
        if (plan.skip != 0 || plan.length != -1) __builtin_trap();
        return;
    }
    if (plan.skip < 0 || plan.skip > 2 * 1152 + kMp3MaxCodecSamples + kMp3DecoderDelay)
        __builtin_trap();
    if (plan.length == 0 || plan.length < -1) __builtin_trap();
    for (int32_t r = 0; r < 3; ++r) {
        const int64_t length = Mp3ReducedLength(plan, r);
        if (Mp3ReducedSkip(plan, r) < 0 || (plan.length > 0 && length <= 0)) __builtin_trap();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2) return 0;
    const uint8_t mode = data[0];
    // Held in a buffer of exactly its size, so that any read past it is caught.
    const std::vector<uint8_t> bytes(data + 1, data + size);
    const int64_t sizes[] = {-1, static_cast<int64_t>(bytes.size()), 1 << 20, int64_t{1} << 40};
    Mp3ItunSmpb smpb;
    bool haveSmpb = false;
    switch (mode % 3) {
        case 0:
            haveSmpb = Mp3FindItunSmpb(bytes.data(), bytes.size(), &smpb);
            break;
        case 1:
            haveSmpb =
                Mp3ParseItunSmpb(reinterpret_cast<const char*>(bytes.data()), bytes.size(), &smpb);
            break;
        default:
            break;
    }
    if (haveSmpb && (smpb.delay < 0 || smpb.delay > kMp3MaxCodecSamples || smpb.padding < 0 ||
                     smpb.padding > kMp3MaxCodecSamples || smpb.samples < 0)) {
        __builtin_trap();
    }
    MpegHeader h;
    int32_t offset = 0;
    if (mode % 3 == 2) {
        if (!mpa_parse_header(bytes.data(), static_cast<int32_t>(bytes.size()), &h, &offset))
            return 0;
        Mp3InfoFrame info;
        const bool found = Mp3ReadInfoFrame(bytes.data() + offset, bytes.size() - offset, h, &info);
        if (found != (info.kind != Mp3TagKind::None)) __builtin_trap();
        for (int64_t s : sizes) {
            CheckPlan(h, info, nullptr, s);
            const Mp3ItunSmpb guess{static_cast<int32_t>(mode & 0x7F) * 17, mode,
                                    int64_t{mode} * 999};
            CheckPlan(h, info, &guess, s);
        }
    } else if (haveSmpb) {
        // A plain Layer III stream (MPEG-1 and MPEG-2) without an information frame.
        const uint8_t headers[2][4] = {{0xFF, 0xFB, 0x90, 0x64}, {0xFF, 0xF3, 0x84, 0xC4}};
        for (const auto& raw : headers) {
            if (!mpa_parse_header(raw, 4, &h, &offset)) __builtin_trap();
            for (int64_t s : sizes) CheckPlan(h, Mp3InfoFrame{}, &smpb, s);
        }
    }
    return 0;
}
