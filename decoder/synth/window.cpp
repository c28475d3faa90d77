// The twelve synthesis windows: one procedure for every rate and output format.
//
// Output j of the first half (j < N/2) is, starting from 0 and for k = 0 .. 7 in order,
//   + ring[P + N/2 + j + 2Nk] * w[row j, 2k] - ring[P + 3N/2 - j + 2Nk] * w[row j, 2k + 1];
// the middle output N/2 is the sum of ring[P + N + 2Nk] * w[256 + k]; output N/2 + i
// (0 < i < N/2) reads row 16 - (32/N)i backwards with the entries of each tap exchanged, both
// terms added. Half and quarter rate use every second and every fourth row. Ring indices wrap
// at the ring length in use (16N). Products and sums are in double.
//
// For speed the coefficients are regrouped at compile time into per-tap lanes of doubles, one
// lane per output, so that a group of outputs is computed side by side; every output still
// adds its terms in the order above, so the sums are the same as output-by-output evaluation.
#include "decoder/synth/window.h"

#include <array>

const float synthWindow[264] = {
#include "decoder/synth/synth_window_table.inc"
};

namespace {

constexpr float kWindow[264] = {
#include "decoder/synth/synth_window_table.inc"
};

// Coefficient lanes for N outputs. Lane j of first/second: first-half output j. Lane m of
// third/fourth: output N/2 + 1 + m (lane N/2 - 1 is unused and holds zeros).
template <int N>
struct WindowLanes {
    static constexpr int H = N / 2;
    double first[8][H];
    double second[8][H];
    double third[8][H];
    double fourth[8][H];
    double middle[8];
};

template <int N>
constexpr WindowLanes<N> make_lanes() {
    constexpr int H = N / 2;
    constexpr int R = 32 / N;  // rows advance by R per output
    WindowLanes<N> l{};
    for (int k = 0; k < 8; ++k) {
        for (int j = 0; j < H; ++j) {
            l.first[k][j] = kWindow[16 * R * j + 2 * k];
            l.second[k][j] = kWindow[16 * R * j + 2 * k + 1];
        }
        for (int m = 0; m < H - 1; ++m) {
            const int i = m + 1;
            l.third[k][m] = kWindow[271 - 16 * R * i - 2 * k];
            l.fourth[k][m] = kWindow[270 - 16 * R * i - 2 * k];
        }
        l.third[k][H - 1] = 0.0;
        l.fourth[k][H - 1] = 0.0;
        l.middle[k] = kWindow[256 + k];
    }
    return l;
}

template <int N>
constexpr WindowLanes<N> kLanes = make_lanes<N>();

// Output sinks: where a window's sums go.
template <int Step>
struct Pcm16 {
    uint8_t* p;
    void put(int n, double sum) const {
        const int32_t v = synth_pcm_value(sum);
        uint8_t* d = p + 2 * Step * n;
        d[0] = static_cast<uint8_t>(v);
        d[1] = static_cast<uint8_t>(v >> 8);
    }
};

template <int Step>
struct Pcm8 {
    uint8_t* p;
    void put(int n, double sum) const { p[Step * n] = synth_pcm8_value(synth_pcm_value(sum)); }
};

struct Sums {
    double* p;
    void put(int n, double sum) const { p[n] = sum; }
};

template <int N, class Sink>
inline void window(const float* ring, int32_t pos, Sink out) {
    constexpr int H = N / 2;
    constexpr int mask = 16 * N - 1;
    constexpr int G = H < 4 ? H : 4;  // outputs computed side by side
    const WindowLanes<N>& w = kLanes<N>;

    // x[k] = ring + P + H + 2Nk and y[k] = ring + P + N + 1 + 2Nk each start H contiguous
    // entries (P is a multiple of N, so neither run wraps).
    const float* x[8];
    const float* y[8];
    for (int k = 0; k < 8; ++k) {
        x[k] = ring + ((pos + H + 2 * N * k) & mask);
        y[k] = ring + ((pos + N + 1 + 2 * N * k) & mask);
    }

    for (int j0 = 0; j0 < H; j0 += G) {
        double s[G] = {};
        for (int k = 0; k < 8; ++k) {
            for (int l = 0; l < G; ++l) {
                s[l] += x[k][j0 + l] * w.first[k][j0 + l];
                s[l] -= y[k][H - 1 - j0 - l] * w.second[k][j0 + l];
            }
        }
        for (int l = 0; l < G; ++l) out.put(j0 + l, s[l]);
    }

    double mid = 0.0;
    for (int k = 0; k < 8; ++k) mid += ring[(pos + N + 2 * N * k) & mask] * w.middle[k];
    out.put(H, mid);

    for (int m0 = 0; m0 < H; m0 += G) {
        double s[G] = {};
        for (int k = 0; k < 8; ++k) {
            for (int l = 0; l < G; ++l) {
                s[l] += x[k][H - 1 - m0 - l] * w.third[k][m0 + l];
                s[l] += y[k][m0 + l] * w.fourth[k][m0 + l];
            }
        }
        for (int l = 0; l < G; ++l) {
            if (m0 + l < H - 1) out.put(H + 1 + m0 + l, s[l]);
        }
    }
}

}  // namespace

void synth_window32(const float* r, int32_t p, uint8_t* o) { window<32>(r, p, Pcm16<1>{o}); }
void synth_window32_pair(const float* r, int32_t p, uint8_t* o) { window<32>(r, p, Pcm16<2>{o}); }
void synth_window16(const float* r, int32_t p, uint8_t* o) { window<16>(r, p, Pcm16<1>{o}); }
void synth_window16_pair(const float* r, int32_t p, uint8_t* o) { window<16>(r, p, Pcm16<2>{o}); }
void synth_window8(const float* r, int32_t p, uint8_t* o) { window<8>(r, p, Pcm16<1>{o}); }
void synth_window8_pair(const float* r, int32_t p, uint8_t* o) { window<8>(r, p, Pcm16<2>{o}); }
void synth_window32_pcm8(const float* r, int32_t p, uint8_t* o) { window<32>(r, p, Pcm8<1>{o}); }
void synth_window32_pair_pcm8(const float* r, int32_t p, uint8_t* o) {
    window<32>(r, p, Pcm8<2>{o});
}
void synth_window16_pcm8(const float* r, int32_t p, uint8_t* o) { window<16>(r, p, Pcm8<1>{o}); }
void synth_window16_pair_pcm8(const float* r, int32_t p, uint8_t* o) {
    window<16>(r, p, Pcm8<2>{o});
}
void synth_window8_pcm8(const float* r, int32_t p, uint8_t* o) { window<8>(r, p, Pcm8<1>{o}); }
void synth_window8_pair_pcm8(const float* r, int32_t p, uint8_t* o) {
    window<8>(r, p, Pcm8<2>{o});
}

void synth_window_sums(int32_t n, const float* ring, int32_t pos, double* sums) {
    if (n == 32) window<32>(ring, pos, Sums{sums});
    if (n == 16) window<16>(ring, pos, Sums{sums});
    if (n == 8) window<8>(ring, pos, Sums{sums});
}
