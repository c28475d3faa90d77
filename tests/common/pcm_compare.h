// Sample-by-sample comparison of 16-bit PCM against a reference, in 16-bit steps.
//
// A decoder that truncates toward zero and leaves out the top subband differs from a rounding,
// full-band reference by a known amount. So every comparison gives two sets of figures: the raw
// difference, and the difference after both signals are limited to the band below the top
// subband by the same linear-phase low-pass filter.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace orvane_test {

// The band below the top subband, as a fraction of the Nyquist frequency. The top subband's
// synthesis filter reaches half a subband below its nominal edge (about -3 dB at 31/32, -21 dB
// at 30.75/32 and -104 dB at 30.5/32 of the Nyquist frequency), and the low-pass below is
// about a tenth of a subband wide on either side of its cutoff: a cutoff at 30.4/32 keeps
// everything the top subband cannot touch.
constexpr double kBelowTopSubband = 30.4 / 32.0;

struct PcmDiff {
    double rms = 0.0;  // root mean square difference, 16-bit steps
    double max = 0.0;  // largest absolute difference, 16-bit steps
};

struct PcmComparison {
    PcmDiff raw;        // as decoded
    PcmDiff band;       // both signals band-limited first
    size_t frames = 0;  // sample frames compared
};

// Signed 16-bit little-endian samples of a raw PCM file; empty when it cannot be read.
std::vector<int16_t> read_pcm16(const std::filesystem::path& path);

// Samples of a canonical 44-byte-header PCM WAV file (8-bit samples become 16-bit by shifting
// left 8 after removing the offset of 128); empty when it is not one. Fills channels and rate.
std::vector<int16_t> read_wav(const std::filesystem::path& path, int* channels, int* rate);

// Half the length of the low-pass filter, in frames.
constexpr size_t kLowPassHalfLength = 1024;

// Low-pass filters one channel in place: a windowed-sinc FIR of odd length with no delay,
// passing frequencies below `cutoff` (a fraction of the Nyquist frequency, 0 .. 1).
void low_pass(std::vector<double>& x, double cutoff);

// The difference of two equally long channel-interleaved signals.
PcmDiff pcm_diff(const std::vector<double>& a, const std::vector<double>& b);

// Compares `test` against `ref`, both interleaved with `channels` channels, over the frames both
// hold, starting `ref_offset` frames into the reference. `band` is the band kept for the second
// figure as a fraction of the Nyquist frequency. The band figure
// leaves out the first and last kLowPassHalfLength frames of signals longer than eight times
// that, where the filter would see the cut edges.
PcmComparison compare_pcm(const std::vector<int16_t>& test, const std::vector<int16_t>& ref,
                          int channels, double band = kBelowTopSubband, size_t ref_offset = 0);

// The shift s in [-max_shift, max_shift] (in frames) that best lines up b with a, i.e. for
// which b[i + s] is closest to a[i] over their common part (least mean squared difference).
long best_offset(const std::vector<int16_t>& a, const std::vector<int16_t>& b, int channels,
                 long max_shift);

// "raw rms 0.71 max 1 | band rms 0.69 max 2.31 (N frames)".
std::string describe(const PcmComparison& c);

}  // namespace orvane_test
