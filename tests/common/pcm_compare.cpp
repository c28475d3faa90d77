// PCM comparison in 16-bit steps, raw and band-limited.
#include "common/pcm_compare.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <numbers>

namespace orvane_test {

namespace {

using cplx = std::complex<double>;

// In-place iterative radix-2 FFT; n must be a power of two. inverse: conjugate kernel, no scaling.
void fft(std::vector<cplx>& a, bool inverse) {
    // Bit-reversal permutation. j holds the bit-reversed value of i and is advanced by adding one
    // from the top bit down: carried ones are cleared, then the first zero is set. Swapping only
    // when i < j exchanges each pair exactly once. For n = 8, i = 1 gives j = 4 and i = 3 gives j
    // = 6, while i = 2 maps to itself and is left alone.
    const size_t n = a.size();
    for (size_t i = 1, j = 0; i < n; ++i) {
        size_t bit = n >> 1;
        for (; j & bit; bit >>= 1) j ^= bit;
        j ^= bit;
        if (i < j) std::swap(a[i], a[j]);
    }
    // Butterfly stages of length 2, 4, ... n. Each stage combines entries len/2 apart using the
    // twiddle w = exp(∓2πik/len), with the minus sign for the forward transform. The inverse
    // transform does not divide by n, so callers must scale its output by 1/n themselves; low_pass
    // does this when it accumulates into y.
    for (size_t len = 2; len <= n; len <<= 1) {
        const double ang = 2.0 * std::numbers::pi / static_cast<double>(len) * (inverse ? 1 : -1);
        const cplx wl(std::cos(ang), std::sin(ang));
        for (size_t i = 0; i < n; i += len) {
            cplx w(1.0);
            for (size_t k = 0; k < len / 2; ++k) {
                const cplx u = a[i + k], v = a[i + k + len / 2] * w;
                a[i + k] = u + v;
                a[i + k + len / 2] = u - v;
                w *= wl;
            }
        }
    }
}

// Power series for the modified Bessel function I0. Term k equals ((x/2)^k / k!)^2, and each term
// is built from the previous one by multiplying by (x/(2k))^2. For x = beta = 10 the terms peak
// near k = 5. By k = 49 a term is below 1e-50, far under double precision relative to a sum near
// 2800.
double bessel_i0(double x) {
    double sum = 1.0, term = 1.0;
    for (int k = 1; k < 50; ++k) {
        term *= (x / (2.0 * k)) * (x / (2.0 * k));
        sum += term;
    }
    return sum;
}

// Kaiser-windowed sinc, 2*half+1 taps, -6 dB at `cutoff` (fraction of Nyquist), unity DC gain.
// With half = 1024 and beta 10 the transition is about 0.004 of the sampling frequency wide and
// the stop band lies about 100 dB down.
std::vector<double> design_low_pass(double cutoff, int half) {
    // Beta sets the Kaiser window's trade between transition width and stop-band depth. The tap
    // count is 2*half+1, so the filter has one centre tap at index half and is symmetric, which
    // gives linear phase.
    const double beta = 10.0;
    std::vector<double> h(2 * half + 1);
    double sum = 0.0;
    for (int i = -half; i <= half; ++i) {
        const double x = static_cast<double>(i);
        // At i = 0, sin(πcx)/(πx) tends to its limit c, so the centre tap is cutoff itself rather
        // than a division by zero.
        const double sinc =
            i == 0 ? cutoff : std::sin(std::numbers::pi * cutoff * x) / (std::numbers::pi * x);
        const double r = x / half;
        // r runs from -1 to 1 across the taps, so the window is 1 at the centre and 1/I0(beta) at
        // both ends.
        const double w = bessel_i0(beta * std::sqrt(std::max(0.0, 1.0 - r * r))) / bessel_i0(beta);
        h[i + half] = sinc * w;
        sum += h[i + half];
    }
    // Dividing every tap by the sum makes the taps add up to 1. A constant signal therefore passes
    // at unity gain, away from the signal's edges.
    for (double& v : h) v /= sum;
    return h;
}

}  // namespace

// Bytes are combined low byte first. An odd trailing byte is dropped by the division by two.
std::vector<int16_t> read_pcm16(const std::filesystem::path& path) {
    std::ifstream f(path, std::ios::binary);
    if (!f) return {};
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(f)),
                               std::istreambuf_iterator<char>());
    std::vector<int16_t> out(bytes.size() / 2);
    for (size_t i = 0; i < out.size(); ++i)
        out[i] = static_cast<int16_t>(bytes[2 * i] | (bytes[2 * i + 1] << 8));
    return out;
}

std::vector<int16_t> read_wav(const std::filesystem::path& path, int* channels, int* rate) {
    std::ifstream f(path, std::ios::binary);
    if (!f) return {};
    std::vector<uint8_t> b((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    // u16 reads two bytes little-endian, and u32 joins two u16 reads the same way.
    auto u16 = [&](size_t p) { return static_cast<uint32_t>(b[p] | (b[p + 1] << 8)); };
    auto u32 = [&](size_t p) { return u16(p) | (u16(p + 2) << 16); };
    // Only fixed offsets are checked: "RIFF" at 0, "WAVEfmt " at 8, format tag 1 (integer PCM) at
    // 20, and "data" at 36. A file passes only if its 16-byte fmt chunk is directly followed by
    // the data chunk. On failure, *channels and *rate are left untouched.
    if (b.size() < 44 || std::string(b.begin(), b.begin() + 4) != "RIFF" ||
        std::string(b.begin() + 8, b.begin() + 16) != "WAVEfmt " || u16(20) != 1 ||
        std::string(b.begin() + 36, b.begin() + 40) != "data")
        return {};
    *channels = static_cast<int>(u16(22));
    *rate = static_cast<int>(u32(24));
    const uint32_t bits = u16(34);
    // n is the declared data size clamped to the bytes actually present after the 44-byte header,
    // so a truncated file yields what it holds.
    const size_t n = std::min<size_t>(u32(40), b.size() - 44);
    std::vector<int16_t> out;
    // Any bit depth other than 8 or 16 returns an empty vector, even though channels and rate have
    // already been filled.
    if (bits == 8) {
        for (size_t i = 0; i < n; ++i) out.push_back(static_cast<int16_t>((b[44 + i] - 128) * 256));
    } else if (bits == 16) {
        for (size_t i = 0; i + 1 < n; i += 2)
            out.push_back(static_cast<int16_t>(b[44 + i] | (b[45 + i] << 8)));
    }
    return out;
}

void low_pass(std::vector<double>& x, double cutoff) {
    // Empty input, or a cutoff at or above the Nyquist frequency, leaves x unchanged.
    if (x.empty() || cutoff >= 1.0) return;
    const int half = static_cast<int>(kLowPassHalfLength);
    const std::vector<double> h = design_low_pass(cutoff, half);
    const size_t taps = h.size();
    const size_t nfft = 16384;
    // With half = 1024 the filter has 2049 taps, so each 16384-point block takes 14336 new
    // samples. A block plus taps−1 then fits within nfft, and the circular convolution equals the
    // linear one. This needs taps ≤ nfft.
    const size_t block = nfft - taps + 1;
    // H is the zero-padded filter's spectrum. It is computed once and reused for every block.
    std::vector<cplx> H(nfft);
    for (size_t i = 0; i < taps; ++i) H[i] = h[i];
    fft(H, false);
    // Overlap-add linear convolution; output index n + half is the zero-delay sample n.
    std::vector<double> y(x.size() + taps - 1, 0.0);
    std::vector<cplx> buf(nfft);
    // Each block is zero-padded, transformed, multiplied by H and inverted. Its nfft outputs
    // overlap the next block's start by taps−1 and are added into y.
    for (size_t start = 0; start < x.size(); start += block) {
        const size_t len = std::min(block, x.size() - start);
        std::fill(buf.begin(), buf.end(), cplx(0.0));
        for (size_t i = 0; i < len; ++i) buf[i] = x[start + i];
        fft(buf, false);
        for (size_t i = 0; i < nfft; ++i) buf[i] *= H[i];
        fft(buf, true);
        // y holds x.size()+taps−1 samples, so out_len keeps the last block's additions within y.
        const size_t out_len = std::min(nfft, y.size() - start);
        for (size_t i = 0; i < out_len; ++i)
            y[start + i] += buf[i].real() / static_cast<double>(nfft);
    }
    // The symmetric filter's centre sits at tap half, so output n+half lines up with input n.
    // Copying from there removes the delay and keeps the original length.
    for (size_t i = 0; i < x.size(); ++i) x[i] = y[i + half];
}

PcmDiff pcm_diff(const std::vector<double>& a, const std::vector<double>& b) {
    PcmDiff d;
    // Only the shorter length is compared. When either input is empty, rms and max both stay 0.
    const size_t n = std::min(a.size(), b.size());
    double sum = 0.0;
    for (size_t i = 0; i < n; ++i) {
        const double e = a[i] - b[i];
        sum += e * e;
        d.max = std::max(d.max, std::fabs(e));
    }
    d.rms = n ? std::sqrt(sum / static_cast<double>(n)) : 0.0;
    return d;
}

PcmComparison compare_pcm(const std::vector<int16_t>& test, const std::vector<int16_t>& ref,
                          int channels, double band, size_t ref_offset) {
    PcmComparison c;
    const size_t ch = static_cast<size_t>(channels);
    // This counts the reference frames left after ref_offset. It is 0 when the offset reaches or
    // passes the end, so the subtraction never wraps below zero.
    const size_t ref_frames = ref.size() / ch > ref_offset ? ref.size() / ch - ref_offset : 0;
    c.frames = std::min(test.size() / ch, ref_frames);
    // The interleaved samples are split into one vector per channel, because low_pass must filter
    // each channel on its own.
    std::vector<std::vector<double>> a(ch), b(ch);
    for (size_t k = 0; k < ch; ++k) {
        a[k].resize(c.frames);
        b[k].resize(c.frames);
        for (size_t i = 0; i < c.frames; ++i) {
            a[k][i] = test[i * ch + k];
            b[k][i] = ref[(i + ref_offset) * ch + k];
        }
    }
    std::vector<double> ra, rb;
    for (size_t k = 0; k < ch; ++k) {
        // For the raw figure the channels are joined end to end. Sample order does not change an
        // rms or a max.
        ra.insert(ra.end(), a[k].begin(), a[k].end());
        rb.insert(rb.end(), b[k].begin(), b[k].end());
    }
    c.raw = pcm_diff(ra, rb);
    ra.clear();
    rb.clear();
    // The filter sees the cut edges of both signals as steps; leave out the frames within its
    // reach of either end when the signals are long enough.
    const size_t edge = c.frames > 8 * kLowPassHalfLength ? kLowPassHalfLength : 0;
    // With 44100 frames, edge is 1024 and each channel contributes 42052 filtered frames. With
    // 8192 frames or fewer, edge is 0 and the whole signal counts.
    for (size_t k = 0; k < ch; ++k) {
        low_pass(a[k], band);
        low_pass(b[k], band);
        ra.insert(ra.end(), a[k].begin() + edge, a[k].end() - edge);
        rb.insert(rb.end(), b[k].begin() + edge, b[k].end() - edge);
    }
    c.band = pcm_diff(ra, rb);
    return c;
}

long best_offset(const std::vector<int16_t>& a, const std::vector<int16_t>& b, int channels,
                 long max_shift) {
    const long ch = channels;
    const long na = static_cast<long>(a.size()) / ch, nb = static_cast<long>(b.size()) / ch;
    // Compare a window of a against b shifted; the window sits past the start so that every
    // shift keeps it inside both signals where possible.
    const long win = std::min<long>(8192, std::max<long>(0, std::min(na, nb) - 2 * max_shift));
    // Worked case: with na = nb = 44100 and max_shift = 100, win = 8192 and from = 100. Shift −100
    // then reads b frames 0..8191, and shift +100 reads frames 200..8391.
    const long from = std::min<long>(max_shift, na - win);
    long best = 0;
    double best_err = -1.0;
    for (long s = -max_shift; s <= max_shift; ++s) {
        // Shifts that would read outside b are skipped, as are all shifts when the window is
        // empty. If every shift is skipped, 0 is returned.
        if (from + s < 0 || from + s + win > nb || win <= 0) continue;
        double err = 0.0;
        for (long i = from; i < from + win; ++i)
            for (long k = 0; k < ch; ++k) {
                const double e = static_cast<double>(a[i * ch + k]) - b[(i + s) * ch + k];
                err += e * e;
            }
        // best_err of −1 means no shift has been scored yet. The strict < keeps the earliest shift
        // on ties, which is the most negative one.
        if (best_err < 0.0 || err < best_err) {
            best_err = err;
            best = s;
        }
    }
    return best;
}

std::string describe(const PcmComparison& c) {
    char buf[160];
    // Raw max is printed with no decimals because differences of integer samples are whole
    // numbers. The filtered max gets two decimals. Output longer than the 160-byte buffer is
    // truncated by snprintf.
    std::snprintf(buf, sizeof buf, "raw rms %.3f max %.0f | band rms %.3f max %.2f (%zu frames)",
                  c.raw.rms, c.raw.max, c.band.rms, c.band.max, c.frames);
    return buf;
}

}  // namespace orvane_test
