// What every orvane-play mode shares: the clock text of its progress line and its Ctrl+C.
#pragma once

#include <csignal>
#include <cstdint>
#include <string>

namespace orvane_play {

// "m:ss", or "h:mm:ss" from an hour on.
std::string ClockText(int64_t ms);

// Set by the first Ctrl+C once CatchInterrupt has run; a second Ctrl+C ends the program at once.
extern volatile std::sig_atomic_t interrupted;
void CatchInterrupt();

}  // namespace orvane_play
