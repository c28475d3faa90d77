#include "soundfont.h"

#include <fluidsynth.h>
#include <sys/stat.h>

#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <thread>
#include <utility>

#include "platform/midi/midi.h"

namespace orvane::midi {

namespace {

// The SoundFonts Debian installs, the larger first.
constexpr const char* kDebianSoundFonts[] = {
    "/usr/share/sounds/sf2/FluidR3_GM.sf2",  // fluid-soundfont-gm
    "/usr/share/sounds/sf2/TimGM6mb.sf2",    // timgm6mb-soundfont
    "/usr/share/sounds/sf2/default-GM.sf2",  // whichever the alternatives system chose
    "/usr/share/soundfonts/default.sf2",
};

// FluidSynth's own output is 32-bit float at full scale 1.0. At its default gain (0.2) a quiet
// General MIDI file plays some 25 dB below full scale; at this gain an ordinary file peaks
// near -9 dBFS, and a dense one, full band at full velocity, goes past full scale, where the
// sequencer's limiter holds it at -0.5 dBFS.
constexpr double kSynthGain = 0.5;

bool IsFile(const std::string& path) {
    struct stat st {};
    return !path.empty() && ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

void DropLog(int, const char*, void*) {}

// FluidSynth reports what it does not support in a file, and its set-up, on standard error;
// for a player that is noise. Its errors are reported by our own codes instead.
void QuietFluidSynth() {
    static std::once_flag once;
    std::call_once(once, [] {
        for (int level : {FLUID_ERR, FLUID_WARN, FLUID_INFO, FLUID_DBG}) {
            fluid_set_log_function(level, DropLog, nullptr);
        }
    });
}

// The process-wide background load: the synthesiser it loads goes to the first device that
// plays, so that the first play does not wait for the SoundFont (later devices load their own
// on their own thread).
class Preloader {
  public:
    static Preloader& Instance() {
        static Preloader preloader;
        return preloader;
    }

    void Start(const std::string& path) {
        std::lock_guard<std::mutex> lock(mutex_);
        if (state_ != SoundFontState::None) return;
        path_ = path;
        state_ = SoundFontState::Loading;
        thread_ = std::thread([this, path] {
            fluid_synth_t* synth = NewSynth(path);
            std::lock_guard<std::mutex> lock(mutex_);
            keeper_ = synth;
            state_ = synth ? SoundFontState::Loaded : SoundFontState::Failed;
            done_.notify_all();
        });
    }

    SoundFontState State(const std::string& path) {
        std::lock_guard<std::mutex> lock(mutex_);
        return path == path_ ? state_ : SoundFontState::None;
    }

    fluid_synth_t* Take(const std::string& path) {
        std::unique_lock<std::mutex> lock(mutex_);
        if (path != path_) return nullptr;
        done_.wait(lock, [this] { return state_ != SoundFontState::Loading; });
        return std::exchange(keeper_, nullptr);
    }

    ~Preloader() {
        if (thread_.joinable()) thread_.join();
        if (keeper_) DeleteSynth(keeper_);
    }

  private:
    std::mutex mutex_;
    std::condition_variable done_;
    SoundFontState state_ = SoundFontState::None;
    std::string path_;
    fluid_synth_t* keeper_ = nullptr;
    std::thread thread_;
};

}  // namespace

std::string FindSoundFont(const std::string& chosen, std::string* why) {
    std::string named = chosen;
    if (named.empty()) {
        const char* env = std::getenv("ORVANE_SOUNDFONT");
        if (env) named = env;
    }
    if (!named.empty()) {
        if (IsFile(named)) return named;
        if (why) *why = "SoundFont not found: " + named;
        return {};
    }
    for (const char* path : kDebianSoundFonts) {
        if (IsFile(path)) return path;
    }
    if (why) {
        *why =
            "no General MIDI SoundFont found: install the package timgm6mb-soundfont (or "
            "fluid-soundfont-gm), or name a file with --soundfont or ORVANE_SOUNDFONT";
    }
    return {};
}

SoundFontState PreloadState(const std::string& path) {
    return Preloader::Instance().State(path);
}

fluid_synth_t* TakePreloadedSynth(const std::string& path) {
    return Preloader::Instance().Take(path);
}

void PreloadSoundFont(const std::string& soundFont) {
    const std::string path = FindSoundFont(soundFont);
    if (!path.empty()) Preloader::Instance().Start(path);
}

fluid_synth_t* NewSynth(const std::string& path) {
    QuietFluidSynth();
    fluid_settings_t* settings = new_fluid_settings();
    if (!settings) return nullptr;
    fluid_settings_setnum(settings, "synth.sample-rate", 44100.0);
    fluid_settings_setnum(settings, "synth.gain", kSynthGain);
    fluid_settings_setint(settings, "synth.cpu-cores", 1);
    fluid_settings_setint(settings, "synth.lock-memory", 0);
    // Only the device's own thread calls its synthesiser.
    fluid_settings_setint(settings, "synth.threadsafe-api", 0);
    fluid_synth_t* synth = new_fluid_synth(settings);
    if (!synth) {
        delete_fluid_settings(settings);
        return nullptr;
    }
    if (fluid_synth_sfload(synth, path.c_str(), 1) == FLUID_FAILED) {
        DeleteSynth(synth);
        return nullptr;
    }
    return synth;
}

void DeleteSynth(fluid_synth_t* synth) {
    if (!synth) return;
    fluid_settings_t* settings = fluid_synth_get_settings(synth);
    delete_fluid_synth(synth);
    delete_fluid_settings(settings);
}

}  // namespace orvane::midi
