// Layer III scalefactors: the MPEG-1 reader with scalefactor selection between granules, and
// the MPEG-2 reader with its partitions, pre-emphasis flag and intensity-stereo layout.
#include "decoder/bitreader.h"
#include "decoder/layer3/layer3.h"

// Reads `count` values of `bits` bits into sf[first ..]; a width of 0 stores zeros.
static inline void read_run(int32_t* sf, int32_t first, int32_t count, int32_t bits) {
    if (bits == 0) {
        for (int32_t k = 0; k < count; ++k) sf[first + k] = 0;
        return;
    }
    for (int32_t k = 0; k < count; ++k) sf[first + k] = static_cast<int32_t>(bits_get(bits));
}

// Reads short bands [from, to) of three windows each, window order 0, 1, 2 within a band.
static inline void read_short(int32_t* sf, int32_t from, int32_t to, int32_t bits) {
    for (int32_t b = from; b < to; ++b)
        for (int32_t w = 0; w < 3; ++w)
            sf[23 + 13 * w + b] = bits ? static_cast<int32_t>(bits_get(bits)) : 0;
}

void l3_scalefactors_mpeg1(int32_t* sf, const L3ChannelInfo* info, int32_t selection,
                           int32_t granule) {
    const int32_t slen1 = slenTable[info->scalefac_compress][0];
    const int32_t slen2 = slenTable[info->scalefac_compress][1];
    if (info->block_type == 2) {
        if (info->mixed_block) {
            read_run(sf, 0, 8, slen1);
            read_short(sf, 3, 6, slen1);
        } else {
            read_short(sf, 0, 6, slen1);
        }
        read_short(sf, 6, 12, slen2);
        return;
    }
    if (granule == 0) {
        read_run(sf, 0, 11, slen1);
        read_run(sf, 11, 10, slen2);
        return;
    }
    // Granule 1: four groups, each copied from granule 0 when its selection bit is set.
    static const int32_t groupStart[5] = {0, 6, 11, 16, 21};
    const int32_t* sf0 = sf - 2 * 62;  // scalefac[0][ch], the same channel of granule 0
    for (int32_t g = 0; g < 4; ++g) {
        const int32_t from = groupStart[g], count = groupStart[g + 1] - from;
        if (selection & (8 >> g)) {
            for (int32_t b = from; b < from + count; ++b) sf[b] = sf0[b];
        } else {
            read_run(sf, from, count, g < 2 ? slen1 : slen2);
        }
    }
}

void l3_scalefactors_mpeg2(int32_t* sf, L3ChannelInfo* info, int32_t isRight,
                           L3IntensityInfo* isInfo) {
    const int32_t c = info->scalefac_compress;
    int32_t slen[4] = {0, 0, 0, 0};
    int32_t row = 0, preflag = 0;
    if (!isRight) {
        if (c < 400) {
            slen[0] = (c >> 4) / 5;
            slen[1] = (c >> 4) % 5;
            slen[2] = (c & 15) >> 2;
            slen[3] = c & 3;
        } else if (c < 500) {
            const int32_t t = c - 400;
            slen[0] = (t >> 2) / 5;
            slen[1] = (t >> 2) % 5;
            slen[2] = t & 3;
            row = 1;
        } else {
            const int32_t t = c - 500;
            slen[0] = t / 3;
            slen[1] = t % 3;
            row = 2;
            preflag = 1;
        }
    } else {
        const int32_t t = c >> 1;
        if (t < 180) {
            slen[0] = t / 36;
            slen[1] = (t % 36) / 6;
            slen[2] = t % 6;
            row = 3;
        } else if (t < 244) {
            const int32_t u = t - 180;
            slen[0] = u >> 4;
            slen[1] = (u >> 2) & 3;
            slen[2] = u & 3;
            row = 4;
        } else {
            const int32_t u = t - 244;
            slen[0] = u / 3;
            slen[1] = u % 3;
            row = 5;
        }
    }
    const bool isShort = info->block_type == 2;
    const bool mixed = isShort && info->mixed_block;
    const int32_t column = !isShort ? 0 : mixed ? 2 : 1;
    // The stored mixed column splits a first partition that spans long and short bands.
    if (mixed && row == 2) {
        slen[2] = slen[1];
        slen[1] = slen[0];
    }
    const int32_t* n = lsfPartitionTable[row][column];
    if (isRight) {
        *isInfo = {{n[0], n[1], n[2]}, {slen[0], slen[1], slen[2]}, c & 1};
    }
    info->preflag = preflag;

    if (!isShort) {
        int32_t pos = 0;
        for (int p = 0; p < 4; ++p) {
            read_run(sf, pos, n[p], slen[p]);
            pos += n[p];
        }
    } else if (!mixed) {
        int32_t band = 0;
        for (int p = 0; p < 4; ++p) {
            read_short(sf, band, band + n[p], slen[p]);
            band += n[p];
        }
    } else {
        read_run(sf, 0, 6, slen[0]);
        int32_t band = 3;
        for (int p = 1; p < 4; ++p) {
            read_short(sf, band, band + n[p], slen[p]);
            band += n[p];
        }
    }
}
