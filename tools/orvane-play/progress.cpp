/*
 * Holds the Ctrl+C flag every mode polls and formats milliseconds as clock text; CatchInterrupt
 * must run before the flag can change.
 */
#include "progress.h"

#include <cstdio>

namespace orvane_play {

volatile std::sig_atomic_t interrupted = 0;

namespace {

void OnInterrupt(int) {
    interrupted = 1;
    std::signal(SIGINT, SIG_DFL);
}

}  // namespace

void CatchInterrupt() {
    std::signal(SIGINT, OnInterrupt);
}

std::string ClockText(int64_t ms) {
    const long long s = ms / 1000;
    char buf[32];
    if (s >= 3600) {
        // For example, 3725000 ms is 3725 s and gives "1:02:05".
        std::snprintf(buf, sizeof buf, "%lld:%02lld:%02lld", s / 3600, s / 60 % 60, s % 60);
    } else {
        std::snprintf(buf, sizeof buf, "%lld:%02lld", s / 60, s % 60);
    }
    return buf;
}

}  // namespace orvane_play
