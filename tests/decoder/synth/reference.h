// Double-precision references for the synthesis tests, written from the standard's formulas:
// the direct DCT sum and the synthesis subband filter procedure (shift V, matrixing, build U,
// window with D[i], sum), with D[i] read from the standard's table.
#pragma once

#include <array>
#include <cmath>
#include <cstdint>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace synth_ref {

constexpr double kPi = 3.14159265358979323846;

// X[m] = sum_k x[k] cos(m (2k + 1) pi / 2N).
inline std::vector<double> direct_dct(const std::vector<double>& x) {
    const size_t n = x.size();
    std::vector<double> out(n);
    for (size_t m = 0; m < n; ++m) {
        double s = 0;
        for (size_t k = 0; k < n; ++k)
            s += x[k] * std::cos(double(m * (2 * k + 1)) * kPi / (2.0 * n));
        out[m] = s;
    }
    return out;
}

// D[0..511] of the synthesis window table; empty when the file cannot be read.
inline std::vector<double> read_window_table() {
    std::ifstream f(std::string(ORVANE_TABLES_DIR) + "/synth_window.txt");
    std::vector<double> d(512);
    std::string line;
    int found = 0;
    while (std::getline(f, line)) {
        if (line.empty() || line[0] == '#') continue;
        std::istringstream row(line);
        int i;
        double v;
        if (row >> i >> v && i >= 0 && i < 512) {
            d[i] = v;
            ++found;
        }
    }
    if (found != 512) d.clear();
    return d;
}

// The standard's synthesis subband filter for one channel.
class StandardFilter {
  public:
    explicit StandardFilter(std::vector<double> d) : d_(std::move(d)) {
        for (int i = 0; i < 64; ++i)
            for (int k = 0; k < 32; ++k) n_[i][k] = std::cos((16 + i) * (2 * k + 1) * kPi / 64);
    }

    // One set of 32 subband samples in, 32 output samples out (before any rounding).
    std::array<double, 32> run(const double* s) {
        for (int i = 1023; i >= 64; --i) v_[i] = v_[i - 64];
        for (int i = 0; i < 64; ++i) {
            double sum = 0;
            for (int k = 0; k < 32; ++k) sum += n_[i][k] * s[k];
            v_[i] = sum;
        }
        double u[512];
        for (int i = 0; i < 8; ++i) {
            for (int j = 0; j < 32; ++j) {
                u[64 * i + j] = v_[128 * i + j];
                u[64 * i + 32 + j] = v_[128 * i + 96 + j];
            }
        }
        std::array<double, 32> out{};
        for (int j = 0; j < 32; ++j) {
            double sum = 0;
            for (int i = 0; i < 16; ++i) sum += u[j + 32 * i] * d_[j + 32 * i];
            out[j] = sum;
        }
        return out;
    }

  private:
    std::vector<double> d_;
    double n_[64][32];
    double v_[1024] = {};
};

// Truncation toward zero and clipping to 16 bits, written independently of the decoder.
inline int32_t to_pcm(double sum) {
    if (sum >= 32767.0) return 32767;
    if (sum <= -32768.0) return -32768;
    return static_cast<int32_t>(std::trunc(sum));
}

// Uniform random subband samples in [-amp, amp].
inline std::vector<float> random_floats(size_t n, float amp, uint32_t seed) {
    std::mt19937 gen(seed);
    std::uniform_real_distribution<float> dist(-amp, amp);
    std::vector<float> v(n);
    for (auto& x : v) x = dist(gen);
    return v;
}

}  // namespace synth_ref
