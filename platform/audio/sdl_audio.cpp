// SDL's audio subsystem, brought up once for the process.
#include "sdl_audio.h"

#include <SDL.h>

#include <cstdlib>
#include <string>

#include "audio_notice.h"

#ifdef ORVANE_HAVE_ALSA
#include <alsa/asoundlib.h>
#endif

namespace orvane::audio {

namespace {

// Set by a successful SDL_AudioInit, so every later init call returns true at once until a fall
// back clears it.
bool sdlReady = false;
// Once set it is never cleared, so SdlMayFallBack allows at most one switch to dummy.
bool sdlOnDummy = false;

#ifdef ORVANE_HAVE_ALSA
void AlsaQuiet(const char*, int, const char*, int, const char*, ...) {}
#endif

}  // namespace

std::mutex& SdlMutex() {
    static std::mutex mutex;
    return mutex;
}

bool SdlAudioInitLocked(const char* driver) {
    if (sdlReady) return true;
#ifdef ORVANE_HAVE_ALSA
    // The handler that drops ALSA's error messages is installed before SDL opens the driver.
    snd_lib_error_set_handler(AlsaQuiet);
#endif
    sdlReady = SDL_AudioInit(driver) == 0;
    return sdlReady;
}

bool SdlMayFallBack() {
    const char* chosen = std::getenv("SDL_AUDIODRIVER");
    // An empty SDL_AUDIODRIVER counts as unset.
    return !sdlOnDummy && (!chosen || !*chosen);
}

bool SdlFallBackLocked(const char* why) {
    // SDL's audio is shut down before it can be brought up again with another driver.
    if (sdlReady) SDL_AudioQuit();
    sdlReady = false;
    std::string reason = why && *why ? why : "no audio device";
    if (!SdlAudioInitLocked("dummy")) return false;
    sdlOnDummy = true;
    AudioNotice(("orvane: no sound device could be opened (" + reason +
                 "); playing through SDL's dummy driver, without sound")
                    .c_str());
    return true;
}

bool SdlOnDummyLocked() {
    return sdlOnDummy;
}

}  // namespace orvane::audio
