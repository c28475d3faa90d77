// Decoder front end: start-up, frame header, stream sizes and the per-layer routing.
#include "decoder/mpa.h"

#include <mutex>
#include <new>

#include "decoder/bitreader.h"
#include "decoder/layer1.h"
#include "decoder/layer2.h"
#include "decoder/layer3/layer3.h"
#include "decoder/mpa_internal.h"
#include "decoder/synth/synth.h"

DecoderConfig mpa_config = {0, 0, 24000};
MpegHeader mpa_header = {};
DecodeInfo mpa_info = {};
MpaFrameFn mpa_frame_routine = nullptr;
int64_t mpa_corrupt_count = 0;

// Bitrates in kbit/s (ISO/IEC 11172-3 2.4.2.3; ISO/IEC 13818-3 2.4.2.3 for id 0), by id, then
// layer_code 1, 2, 3 (Layer III, II, I). Index 0 (free format) and 15 (forbidden) hold 0.
// Layers II and III share one row for the lower sampling frequencies; it is stored in both.
const int32_t mpa_bitrate_table[2][3][16] = {
    {
        {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160, 0},       // III
        {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160, 0},       // II
        {0, 32, 48, 56, 64, 80, 96, 112, 128, 144, 160, 176, 192, 224, 256, 0},  // I
    },
    {
        {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 0},      // III
        {0, 32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384, 0},     // II
        {0, 32, 64, 96, 128, 160, 192, 224, 256, 288, 320, 352, 384, 416, 448, 0},  // I
    },
};

// Sampling frequencies in Hz by id and sample_rate_index; index 3 is reserved.
const int32_t mpa_sample_rate_table[2][4] = {
    {22050, 24000, 16000, 0},
    {44100, 48000, 32000, 0},
};

// One stream's state while another stream's is live: everything the decoder's calls read or
// write between two calls, besides the constant tables and the build chosen for the CPU.
struct MpaContext {
    DecoderConfig config;
    MpegHeader header;
    DecodeInfo info;
    MpaFrameFn routine;
    int64_t corruptCount;
    BitReader bits;
    SynthState synth;
    // The layers' state; only that of the layer the routine decodes is kept, and nothing of
    // this and the two above while no stream is prepared (no routine).
    MpaSlotState l12;
    L3FrameState l3Frame;
    L3StreamState l3Stream;
    L3SignalState l3Signal;
};

namespace {

// Held by every call that touches stream state.
std::mutex mpa_lock;
// The default context's state lives here only while another context is live.
MpaContext mpa_default = {};
// Whose state the live globals hold; null once that context is freed.
MpaContext* mpa_live = &mpa_default;

bool uses_layer12(MpaFrameFn routine) {
    return routine == mpa_layer1_frame || routine == mpa_layer2_frame;
}

bool uses_layer3(MpaFrameFn routine) {
    return routine == mpa_layer3_frame_mpeg1 || routine == mpa_layer3_frame_mpeg2;
}

void mpa_save(MpaContext* ctx) {
    ctx->config = mpa_config;
    ctx->header = mpa_header;
    ctx->info = mpa_info;
    ctx->routine = mpa_frame_routine;
    ctx->corruptCount = mpa_corrupt_count;
    // A context without a prepared stream has nothing more to keep: its next decode init sets
    // all the rest.
    if (!ctx->routine) return;
    ctx->bits = mpa_bits;
    ctx->synth = synth_state;
    if (uses_layer12(ctx->routine)) ctx->l12 = mpa_l12;
    if (uses_layer3(ctx->routine)) {
        ctx->l3Frame = l3_frame;
        ctx->l3Stream = l3_stream;
        ctx->l3Signal = l3_signal;
    }
}

void mpa_load(const MpaContext* ctx) {
    mpa_config = ctx->config;
    mpa_header = ctx->header;
    mpa_info = ctx->info;
    mpa_frame_routine = ctx->routine;
    mpa_corrupt_count = ctx->corruptCount;
    if (!ctx->routine) return;
    mpa_bits = ctx->bits;
    synth_state = ctx->synth;
    if (uses_layer12(ctx->routine)) mpa_l12 = ctx->l12;
    if (uses_layer3(ctx->routine)) {
        l3_frame = ctx->l3Frame;
        l3_stream = ctx->l3Stream;
        l3_signal = ctx->l3Signal;
    }
}

// The decoder taken for one call on behalf of `ctx`, whose state is live until the call ends.
class MpaTurn {
  public:
    explicit MpaTurn(MpaContext* ctx) : hold_(mpa_lock) {
        if (mpa_live == ctx) return;
        if (mpa_live) mpa_save(mpa_live);
        mpa_load(ctx);
        mpa_live = ctx;
    }

  private:
    std::lock_guard<std::mutex> hold_;
};

void init_live() {
    // Each stage builds its constant tables once, at start-up, without the others; what is
    // left to do here is choosing the synthesis build for this CPU.
    synth_dct_init();
    mpa_config = {0, 0, 24000};
}

int frame_info_live(const MpegHeader* hdr, DecodeInfo* info);
int decode_init_live(const MpegHeader* hdr);

}  // namespace

MpaContext* mpa_context_new() {
    // The stream state is left unset (tens of kilobytes): nothing reads it before the stream's
    // decode init has written it.
    MpaContext* ctx = new (std::nothrow) MpaContext;
    if (!ctx) return nullptr;
    ctx->config = {0, 0, 24000};
    ctx->header = {};
    ctx->info = {};
    ctx->routine = nullptr;
    ctx->corruptCount = 0;
    return ctx;
}

void mpa_context_free(MpaContext* ctx) {
    if (!ctx || ctx == &mpa_default) return;
    {
        std::lock_guard<std::mutex> hold(mpa_lock);
        if (mpa_live == ctx) {
            // The default context's state goes back into the live globals, where the calls
            // of a program that knows no contexts expect it.
            mpa_load(&mpa_default);
            mpa_live = &mpa_default;
        }
    }
    delete ctx;
}

MpaContext* mpa_default_context() {
    return &mpa_default;
}

void mpa_context_init(MpaContext* ctx) {
    MpaTurn turn(ctx);
    init_live();
}

int mpa_context_frame_info(MpaContext* ctx, const MpegHeader* hdr, DecodeInfo* info) {
    MpaTurn turn(ctx);
    return frame_info_live(hdr, info);
}

int mpa_context_decode_init(MpaContext* ctx, const MpegHeader* hdr) {
    MpaTurn turn(ctx);
    return decode_init_live(hdr);
}

InOut mpa_context_decode_frame(MpaContext* ctx, const uint8_t* frame, int32_t len, uint8_t* pcm) {
    MpaTurn turn(ctx);
    if (mpa_frame_routine == nullptr) return {0, 0};
    return mpa_frame_routine(frame, len, pcm);
}

int64_t mpa_context_corrupt_frames(MpaContext* ctx) {
    MpaTurn turn(ctx);
    return mpa_corrupt_count;
}

DecoderConfig mpa_context_config(MpaContext* ctx) {
    MpaTurn turn(ctx);
    return mpa_config;
}

void mpa_context_configure(MpaContext* ctx, const DecoderConfig* cfg) {
    MpaTurn turn(ctx);
    mpa_config = *cfg;
}

MpegHeader mpa_context_header(MpaContext* ctx) {
    MpaTurn turn(ctx);
    return mpa_header;
}

void mpa_init() {
    mpa_context_init(&mpa_default);
}

int mpa_parse_header(const uint8_t* data, int32_t len, MpegHeader* hdr, int32_t* offset) {
    *offset = 0;
    if (len < 4) return 0;
    for (int32_t i = 0; i <= len - 4; ++i) {
        if (data[i] != 0xFF || data[i + 1] < 0xF0) continue;
        const uint8_t b1 = data[i + 1], b2 = data[i + 2], b3 = data[i + 3];
        MpegHeader h;
        h.id = (b1 >> 3) & 1;
        h.layer_code = (b1 >> 1) & 3;
        h.protection = b1 & 1;
        h.bitrate_index = b2 >> 4;
        h.sample_rate_index = (b2 >> 2) & 3;
        h.padding = (b2 >> 1) & 1;
        h.private_bit = b2 & 1;
        h.mode = b3 >> 6;
        h.mode_ext = (b3 >> 4) & 3;
        h.rights_bit = (b3 >> 3) & 1;
        h.original = (b3 >> 2) & 1;
        h.emphasis = b3 & 3;
        // layer_code 0 is reserved; it looks up the Layer III row and is refused when sized.
        const int32_t row = h.layer_code == 0 ? 0 : h.layer_code - 1;
        h.bitrate = mpa_bitrate_table[h.id][row][h.bitrate_index];
        h.sample_rate = mpa_sample_rate_table[h.id][h.sample_rate_index];
        *hdr = h;
        *offset = i;
        return 1;
    }
    return 0;
}

int mpa_frame_layout(const MpegHeader* hdr, FrameLayout* layout) {
    if (hdr->layer_code == 0 || hdr->bitrate == 0 || hdr->sample_rate == 0) return 0;
    FrameLayout l;
    if (hdr->layer_code == 3) {
        l = {(hdr->bitrate * 12000 / hdr->sample_rate) * 4, 4, 384};
    } else {
        l = {hdr->bitrate * 144000 / hdr->sample_rate, 1, 1152};
        // Layer III halves its frame at the lower sampling frequencies; Layer II does not.
        if (hdr->layer_code == 1 && hdr->id == 0) {
            l.frame_bytes /= 2;
            l.samples /= 2;
        }
    }
    *layout = l;
    return 1;
}

int mpa_frame_info(const MpegHeader* hdr, DecodeInfo* info) {
    return mpa_context_frame_info(&mpa_default, hdr, info);
}

namespace {

int frame_info_live(const MpegHeader* hdr, DecodeInfo* info) {
    const DecoderConfig& cfg = mpa_config;
    FrameLayout layout;
    if (!mpa_frame_layout(hdr, &layout)) return 0;
    const int32_t samples = layout.samples >> cfg.reduction;
    const int32_t channels = (hdr->mode == 3 || (cfg.conversion & 3) != 0) ? 1 : 2;
    const bool eight_bit = (cfg.conversion & 8) != 0;
    info->channels = channels;
    info->bits = eight_bit ? 8 : 16;
    info->out_rate = hdr->sample_rate >> cfg.reduction;
    info->frame_bytes = layout.frame_bytes;
    info->frame_bytes_max = layout.frame_bytes + layout.slot_bytes;
    info->out_bytes = samples * channels * (eight_bit ? 1 : 2);
    return 1;
}

}  // namespace

int32_t mpa_frame_bytes_at(const uint8_t* frame) {
    MpegHeader h = mpa_header;
    if (h.layer_code == 0) return 0;
    h.bitrate_index = frame[2] >> 4;
    h.bitrate = mpa_bitrate_table[h.id][h.layer_code - 1][h.bitrate_index];
    FrameLayout layout;
    return mpa_frame_layout(&h, &layout) ? layout.frame_bytes : 0;
}

int mpa_frame_header_update(const uint8_t* frame, int32_t len) {
    if (len < 4 || frame[0] != 0xFF || frame[1] < 0xF0) return 0;
    mpa_header.protection = frame[1] & 1;
    mpa_header.padding = (frame[2] >> 1) & 1;
    mpa_header.mode = frame[3] >> 6;
    mpa_header.mode_ext = (frame[3] >> 4) & 3;
    return 1;
}

namespace {

int decode_init_live(const MpegHeader* hdr) {
    if (!frame_info_live(hdr, &mpa_info)) return 0;
    mpa_header = *hdr;
    mpa_corrupt_count = 0;
    mpa_synth_reset();
    switch (hdr->layer_code) {
        case 3:
            if (!mpa_layer1_init()) return 0;
            mpa_frame_routine = mpa_layer1_frame;
            break;
        case 2:
            if (!mpa_layer2_init()) return 0;
            mpa_frame_routine = mpa_layer2_frame;
            break;
        case 1:
            if (!mpa_layer3_init()) return 0;
            mpa_frame_routine = hdr->id == 1 ? mpa_layer3_frame_mpeg1 : mpa_layer3_frame_mpeg2;
            break;
        default:
            // The reserved layer code: refuse the stream.
            return 0;
    }
    return 1;
}

}  // namespace

int mpa_decode_init(const MpegHeader* hdr) {
    return mpa_context_decode_init(&mpa_default, hdr);
}

InOut mpa_decode_frame(const uint8_t* frame, int32_t len, uint8_t* pcm) {
    return mpa_context_decode_frame(&mpa_default, frame, len, pcm);
}

int32_t mpa_max_frame_bytes(const MpegHeader* hdr) {
    if (hdr->layer_code == 0 || hdr->sample_rate == 0) return 0;
    const int32_t* row = mpa_bitrate_table[hdr->id][hdr->layer_code - 1];
    MpegHeader top = *hdr;
    top.bitrate = 0;
    for (int i = 1; i < 15; ++i) top.bitrate = row[i] > top.bitrate ? row[i] : top.bitrate;
    FrameLayout layout;
    return mpa_frame_layout(&top, &layout) ? layout.frame_bytes + layout.slot_bytes : 0;
}

int64_t mpa_corrupt_frames() {
    return mpa_context_corrupt_frames(&mpa_default);
}
