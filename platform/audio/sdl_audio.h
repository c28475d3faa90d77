// Inside the audio layer: SDL's audio subsystem, which is process-wide, and so is the choice of
// its driver. The Locked functions are called with SdlMutex() held.
#pragma once

#include <mutex>

namespace orvane::audio {

std::mutex& SdlMutex();
// Brings SDL's audio up with `driver` (null: its default), once per process.
bool SdlAudioInitLocked(const char* driver);
// The driver can be switched only when the user has not chosen one.
bool SdlMayFallBack();
// Moves the process to SDL's dummy driver and says so once.
bool SdlFallBackLocked(const char* why);
// True once the process plays through the dummy driver.
bool SdlOnDummyLocked();

}  // namespace orvane::audio
