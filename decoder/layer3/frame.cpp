// Layer III frame decoding: table set-up, decode init, the two frame routines, side
// information, the main-data reservoir and the granule driver.
#include <algorithm>
#include <cstring>

#include "decoder/bitreader.h"
#include "decoder/layer3/layer3.h"
#include "decoder/mpa_internal.h"
#include "decoder/synth/synth.h"

L3FrameState l3_frame;
L3StreamState l3_stream;
L3SignalState l3_signal;

// Derives every l3_stream value from mpa_header and mpa_config and empties the reservoir and the
// signal buffers. It must run before either frame routine, which read these values. It always
// returns 1.
int mpa_layer3_init() {
    const MpegHeader& h = mpa_header;
    const DecoderConfig& cfg = mpa_config;
    // With mainFill at 0, the first frame whose mainDataBegin is above 0 gets a negative mainStart
    // and is output as silence.
    l3_frame.mainStart = 0;
    l3_frame.mainFill = 0;
    // Passed to l3_requantize. Header id 1 is the version that decode_channel treats as MPEG-1.
    l3_stream.mixedLongBands = h.id == 1 ? 8 : 6;

    // All 32 subbands at full rate: the top subband carries audible content at the lower
    // sampling frequencies, and leaving it out also spoils subband 30 through the aliasing
    // reduction. The reduced rates keep 15 and 8 subbands, the most their synthesis uses.
    int32_t top = 32 >> cfg.reduction;
    if (cfg.reduction == 1) --top;
    // Rounds freq_limit to whole subbands of sample_rate/64 Hz each. Example: at 44100 Hz a
    // freq_limit of 12000 gives (22050 + 768000) / 44100 = 17, then capped at top.
    l3_stream.subbandLimit =
        std::min((h.sample_rate / 2 + cfg.freq_limit * 64) / h.sample_rate, top);

    // The row is picked by 3 * id + sample_rate_index. Entries 0..22 are long band boundaries and
    // 23..36 are per-window short band boundaries, so S counts lines across all three windows.
    const int32_t* e = l3BandTable[3 * h.id + h.sample_rate_index];
    const int32_t L = e[22];
    const int32_t S = 3 * e[23 + 13];
    // Capped at 18 lines for each kept subband. Example: subbandLimit 16 caps it at 288.
    l3_stream.decodeLimit = std::min(L + 8, 18 * l3_stream.subbandLimit);
    l3_stream.longLimit = std::min(L, l3_stream.decodeLimit);
    l3_stream.shortLimit = std::min(S, l3_stream.decodeLimit);
    // Rounds up to whole subbands: 288 gives 16 and 290 gives 17.
    l3_stream.hybridSubbands = (l3_stream.decodeLimit + 17) / 18;

    // Lowers global_gain by 4 when conversion mode 1 is chosen for a stream that is not
    // single-channel. read_channel_info adds it only when the frame has two channels.
    l3_stream.gainOffset = (h.mode != 3 && (cfg.conversion & 3) == 1) ? -4 : 0;
    // The byte written over a whole output buffer when a frame cannot be decoded.
    l3_stream.silenceByte = (cfg.conversion & 8) ? 128 : 0;
    synth_state.layer3 = synthTableLayer3[synth_layer3_index(cfg, mpa_info.channels)];
    synth_state.layer3Pair = synthTableLayer3Pair[synth_layer3_index(cfg, 1) / 2];
    // Entry 0 for single-channel streams, otherwise the low two conversion bits plus 1.
    l3_stream.output = l3OutputTable[h.mode == 3 ? 0 : (cfg.conversion & 3) + 1];

    for (int b = 0; b < 23; ++b) l3_stream.bands[b] = e[b];
    // Short entries are tripled upper boundaries, so bands[23 + b] is the line count through short
    // band b in all three windows. shortBound keeps the 14 raw per-window boundaries.
    for (int b = 0; b < 13; ++b) l3_stream.bands[23 + b] = 3 * e[23 + b + 1];
    for (int b = 0; b < 22; ++b) l3_stream.longWidth[b] = e[b + 1] - e[b];
    for (int b = 0; b < 13; ++b) l3_stream.shortWidth[b] = e[23 + b + 1] - e[23 + b];
    for (int b = 0; b < 14; ++b) l3_stream.shortBound[b] = e[23 + b];
    for (int32_t line = 0, band = 0; line < 576; ++line) {
        while (line >= e[band + 1] && band < 21) ++band;
        if (line % 8 == 0) l3_stream.groupBand[line / 8] = band;
        l3_stream.groupStep[line / 8][line % 8] = band - l3_stream.groupBand[line / 8];
    }

    // Overlap and spectrum start at zero, so the first granule does not mix in data from an
    // earlier stream.
    std::memset(l3_signal.granuleOut, 0, sizeof l3_signal.granuleOut);
    std::memset(l3_signal.spectrum, 0, sizeof l3_signal.spectrum);
    std::memset(l3_signal.overlap, 0, sizeof l3_signal.overlap);
    std::memset(l3_signal.nonzeroCount, 0, sizeof l3_signal.nonzeroCount);
    return 1;
}

// Reads the fields of one channel's side information shared by both versions.
static void read_channel_info(L3ChannelInfo& i, bool mpeg1) {
    // Fields are read in bitstream order. This relies on read_stereo_mode having already set
    // granuleChannels and msStereo, because global_gain folds both in.
    i.part2_3_length = static_cast<int32_t>(bits_get(12));
    i.big_values = static_cast<int32_t>(bits_get(9));
    // The mix-to-mono halving applies only when the frame really has two channels.
    i.global_gain = static_cast<int32_t>(bits_get(8)) +
                    (l3_frame.granuleChannels == 2 ? l3_stream.gainOffset : 0) -
                    (l3_frame.msStereo ? 2 : 0);
    // 4 bits in MPEG-1 and 9 bits otherwise.
    i.scalefac_compress = static_cast<int32_t>(bits_get(mpeg1 ? 4 : 9));
    i.window_switching = static_cast<int32_t>(bits_get(1));
    if (i.window_switching) {
        i.block_type = static_cast<int32_t>(bits_get(2));
        i.mixed_block = static_cast<int32_t>(bits_get(1));
        i.table_select[0] = static_cast<int32_t>(bits_get(5));
        i.table_select[1] = static_cast<int32_t>(bits_get(5));
        for (int w = 0; w < 3; ++w) i.subblock_gain[w] = static_cast<int32_t>(bits_get(3));
        // With window switching the region counts are fixed: 5 and 15 for short blocks outside
        // MPEG-1, otherwise 7 and 13. decode_channel turns them into band indices capped at 22.
        if (!mpeg1 && i.block_type == 2) {
            i.region0_count = 5;
            i.region1_count = 15;
        } else {
            i.region0_count = 7;
            i.region1_count = 13;
        }
    } else {
        i.block_type = 0;
        i.mixed_block = 0;
        for (int r = 0; r < 3; ++r) i.table_select[r] = static_cast<int32_t>(bits_get(5));
        i.region0_count = static_cast<int32_t>(bits_get(4));
        i.region1_count = static_cast<int32_t>(bits_get(3));
    }
    // Only MPEG-1 carries preflag.
    i.preflag = mpeg1 ? static_cast<int32_t>(bits_get(1)) : 0;
    i.scalefac_scale = static_cast<int32_t>(bits_get(1));
    i.count1_table = static_cast<int32_t>(bits_get(1));
}

// Only mode 1 uses mode_ext: bit 1 turns on mid/side and bit 0 turns on intensity. Mode 3 has one
// channel.
static void read_stereo_mode() {
    l3_frame.stereoMode = mpa_header.mode;
    l3_frame.modeExt = l3_frame.stereoMode == 1 ? mpa_header.mode_ext : 0;
    l3_frame.msStereo = l3_frame.modeExt >> 1;
    l3_frame.isStereo = l3_frame.modeExt & 1;
    l3_frame.granuleChannels = l3_frame.stereoMode == 3 ? 1 : 2;
}

// Reads both granules' side information. The return value is the byte offset of main data from the
// frame start, including the 4 header bytes: 4 + 17 = 21 for one channel, 4 + 32 = 36 for two.
int32_t l3_side_info_mpeg1() {
    read_stereo_mode();
    l3_frame.mainDataBegin = static_cast<int32_t>(bits_get(9));
    l3_frame.privateBits = static_cast<int32_t>(bits_get(l3_frame.granuleChannels == 1 ? 5 : 3));
    for (int ch = 0; ch < l3_frame.granuleChannels; ++ch)
        l3_frame.scfsi[ch] = static_cast<int32_t>(bits_get(4));
    for (int gr = 0; gr < 2; ++gr)
        for (int ch = 0; ch < l3_frame.granuleChannels; ++ch)
            read_channel_info(l3_frame.sideInfo[gr][ch], true);
    return l3_frame.granuleChannels == 1 ? 21 : 36;
}

// Reads side information for one granule into the slot given by granule, and clears scfsi. It
// returns 4 + 9 = 13 for one channel and 4 + 17 = 21 for two.
int32_t l3_side_info_mpeg2(int32_t granule) {
    read_stereo_mode();
    l3_frame.mainDataBegin = static_cast<int32_t>(bits_get(8));
    l3_frame.privateBits = static_cast<int32_t>(bits_get(l3_frame.granuleChannels == 1 ? 1 : 2));
    l3_frame.scfsi[0] = l3_frame.scfsi[1] = 0;
    for (int ch = 0; ch < l3_frame.granuleChannels; ++ch)
        read_channel_info(l3_frame.sideInfo[granule][ch], false);
    return l3_frame.granuleChannels == 1 ? 13 : 21;
}

// The common frame routine. Returns (0, 0) for anything that is not a whole, decodable frame
// held in the caller's bytes, before any state changes.
static InOut layer3_frame(const uint8_t* frame, int32_t len, uint8_t* pcm, bool mpeg1) {
    if (len < 4 || frame[0] != 0xFF || frame[1] < 0xF0) return {0, 0};
    // Each frame's length comes from its own bitrate, which may change from frame to frame.
    const int32_t unpadded = mpa_frame_bytes_at(frame);
    // Bit 1 of byte 2 is the padding bit, which adds one byte.
    const int32_t n = unpadded + ((frame[2] >> 1) & 1);
    if (unpadded == 0 || n > len) return {0, 0};
    // Bit 0 of byte 1 clear means a 2-byte CRC follows the header.
    const int32_t c = (frame[1] & 1) ? 0 : 2;
    const bool single = (frame[3] >> 6) == 3;
    // Taken from the raw header so the size checks run before any state changes. It must match
    // what the side-information readers return.
    const int32_t side = mpeg1 ? (single ? 21 : 36) : (single ? 13 : 21);
    // Example: a 418-byte two-channel MPEG-1 frame with CRC gives 418 - 36 - 2 = 380.
    const int32_t mainBytes = n - side - c;
    if (mainBytes < 0) return {0, 0};

    mpa_frame_header_update(frame, len);
    bits_init(frame + 4 + c, frame + n);
    const int32_t off = mpeg1 ? l3_side_info_mpeg1() : l3_side_info_mpeg2(l3_frame.lsfGranule);

    // mainDataBegin counts bytes back from the current fill point. Example: fill 500 and begin 120
    // give a start of 380.
    l3_frame.mainStart = l3_frame.mainFill - l3_frame.mainDataBegin;
    // Past kMainDataCompact, the last mainDataBegin bytes are moved to the front so that appending
    // stays inside the buffer.
    if (l3_frame.mainFill > kMainDataCompact) {
        std::memmove(l3_frame.mainData, l3_frame.mainData + l3_frame.mainStart,
                     static_cast<size_t>(l3_frame.mainDataBegin));
        l3_frame.mainStart = 0;
        l3_frame.mainFill = l3_frame.mainDataBegin;
    }
    // Appended before decoding, because a granule's data can start in earlier frames and run into
    // this one.
    std::memcpy(l3_frame.mainData + l3_frame.mainFill, frame + off + c,
                static_cast<size_t>(mainBytes));
    l3_frame.mainFill += mainBytes;

    const int32_t outBytes = mpa_info.out_bytes;
    // Even on this path the bytes were appended and the LSF granule still toggles, so later frames
    // can find their data.
    if (l3_frame.mainStart < 0) {
        // Its main data begins before the bytes the reservoir holds.
        ++mpa_corrupt_count;
        std::memset(pcm, l3_stream.silenceByte, static_cast<size_t>(outBytes));
    } else {
        l3_frame.mainBitPos = 8 * l3_frame.mainStart;
        if (mpeg1) {
            l3_decode_granule(pcm, 0);
            // MPEG-1 decodes two granules, each filling half of the output.
            l3_decode_granule(pcm + outBytes / 2, 1);
        } else {
            l3_decode_granule(pcm, l3_frame.lsfGranule);
        }
    }
    if (!mpeg1) l3_frame.lsfGranule ^= 1;
    // Bytes consumed from the input and bytes of PCM produced.
    return {n, outBytes};
}

InOut mpa_layer3_frame_mpeg1(const uint8_t* frame, int32_t len, uint8_t* pcm) {
    return layer3_frame(frame, len, pcm, true);
}

InOut mpa_layer3_frame_mpeg2(const uint8_t* frame, int32_t len, uint8_t* pcm) {
    return layer3_frame(frame, len, pcm, false);
}

// Reads one channel's part 2 and part 3 into quantized[ch]; returns its nonzero extent.
static void decode_channel(int32_t gr, int32_t ch) {
    L3ChannelInfo& i = l3_frame.sideInfo[gr][ch];
    int32_t* q = l3_signal.quantized[ch];
    // The reader restarts at the byte holding mainBitPos, then skips k bits to reach the exact
    // bit.
    const int32_t startByte = l3_frame.mainBitPos >> 3;
    bits_init(l3_frame.mainData + startByte, l3_frame.mainData + l3_frame.mainFill);
    const int32_t k = l3_frame.mainBitPos & 7;
    if (k > 0) bits_get(k);
    // Advanced by the declared length before decoding, so the next channel starts at the right
    // place however many bits this one reads.
    l3_frame.mainBitPos += i.part2_3_length;
    // The limit sits 4 bytes past the part's last byte. Example: a part ending at bit 1000 gives
    // (1000 + 39) >> 3 = 129.
    bits_set_limit(l3_frame.mainData + ((l3_frame.mainBitPos + 39) >> 3));

    // Scalefactors (part 2) come before the Huffman data (part 3) in the bitstream.
    if (mpa_header.id == 1)
        l3_scalefactors_mpeg1(l3_signal.scalefac[gr][ch], &i, l3_frame.scfsi[ch], gr);
    else
        l3_scalefactors_mpeg2(l3_signal.scalefac[gr][ch], &i, l3_frame.isStereo & ch,
                              &l3_signal.intensityInfo);

    // Each big value is a pair, so b counts lines. Region boundaries are long band ends at
    // region0_count + 1 and region0_count + region1_count + 2. Example: 7 and 13 give bands[8] and
    // bands[22].
    const int32_t b = std::min(2 * i.big_values, l3_stream.decodeLimit);
    const int32_t r1 = std::min(l3_stream.bands[std::min(i.region0_count + 1, 22)], b);
    const int32_t r2 =
        std::min(l3_stream.bands[std::min(i.region0_count + i.region1_count + 2, 22)], b);
    l3_huffman_pairs(q, r1, i.table_select[0]);
    l3_huffman_pairs(q + r1, r2 - r1, i.table_select[1]);
    l3_huffman_pairs(q + r2, b - r2, i.table_select[2]);

    // Bits left for count1: the part's length minus the bits read since the k skipped bits.
    const int32_t budget = i.part2_3_length - (bits_consumed() - k);
    const int32_t nz =
        b + l3_huffman_quads(q + b, l3_stream.decodeLimit - b, budget, i.count1_table);
    l3_signal.nonzeroCount[gr][ch] = nz;
    const int32_t limit = i.block_type == 2 ? l3_stream.shortLimit : l3_stream.longLimit;
    // Lines past the nonzero extent or the block-type limit are zeroed. After an overrun the whole
    // channel is zeroed.
    const int32_t from = bits_overrun() ? 0 : std::min(nz, limit);
    std::fill(q + from, q + 576, 0);
}

// Parses every channel first, then requantizes, then applies joint stereo, alias reduction and
// output, in that order.
void l3_decode_granule(uint8_t* pcm, int32_t gr) {
    for (int32_t ch = 0; ch < l3_frame.granuleChannels; ++ch) decode_channel(gr, ch);
    for (int32_t ch = 0; ch < l3_frame.granuleChannels; ++ch)
        l3_requantize(l3_signal.quantized[ch], l3_signal.spectrum[ch][gr],
                      &l3_signal.nonzeroCount[gr][ch], l3_signal.scalefac[gr][ch],
                      &l3_frame.sideInfo[gr][ch], &l3_signal.blockInfo[gr][ch],
                      l3_stream.mixedLongBands);

    if (l3_frame.granuleChannels == 2 && l3_frame.modeExt != 0) {
        float* left = l3_signal.spectrum[0][gr];
        float* right = l3_signal.spectrum[1][gr];
        if (l3_frame.msStereo) {
            // Over the intensity region too: the right channel is zero there, so this leaves
            // the left values as they are, and intensity decoding then rewrites the right.
            l3_ms_stereo(left, right,
                         std::max(l3_signal.nonzeroCount[gr][0], l3_signal.nonzeroCount[gr][1]));
        }
        if (l3_frame.isStereo) {
            if (mpa_header.id == 1)
                l3_intensity_mpeg1(left, right, l3_signal.scalefac[gr][1], l3_signal.blockInfo[gr],
                                   l3_signal.nonzeroCount[gr][0], l3_frame.msStereo);
            else
                l3_intensity_mpeg2(left, right, l3_signal.scalefac[gr][1], l3_signal.blockInfo[gr],
                                   &l3_signal.intensityInfo, l3_signal.nonzeroCount[gr][0],
                                   l3_frame.msStereo);
        }
        // After joint stereo both channels share the larger extent.
        const int32_t m = std::max(l3_signal.nonzeroCount[gr][0], l3_signal.nonzeroCount[gr][1]);
        l3_signal.nonzeroCount[gr][0] = l3_signal.nonzeroCount[gr][1] = m;
    }

    for (int32_t ch = 0; ch < l3_frame.granuleChannels; ++ch) {
        const L3BlockInfo& bi = l3_signal.blockInfo[gr][ch];
        // Blocks with no long bands get no alias reduction.
        if (bi.long_bands == 0) continue;
        int32_t& nz = l3_signal.nonzeroCount[gr][ch];
        // Mixed blocks with first_short_band 3 get 1 boundary, otherwise (nz + 7) / 18 boundaries
        // capped at 31. Example: nz 100 gives 5 boundaries, and nz becomes max(100, 98) = 100,
        // covering 8 lines past the last boundary.
        const int32_t n = bi.first_short_band == 3 ? 1 : std::min((nz + 7) / 18, 31);
        l3_antialias(l3_signal.spectrum[ch][gr], n);
        nz = std::max(nz, 18 * n + 8);
    }
    l3_stream.output(pcm, gr);
}
