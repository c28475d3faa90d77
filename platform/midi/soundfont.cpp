#include "soundfont.h"

#include <fluidsynth.h>
#include <sys/stat.h>

#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <vector>

#include "platform/text/printable.h"

namespace orvane::midi {

namespace {

constexpr const char* kInstalledSoundFonts[] = {
    kFluidR3SoundFont,                       // fluid-soundfont-gm
    kTimGm6mbSoundFont,                      // timgm6mb-soundfont
    "/usr/share/sounds/sf2/default-GM.sf2",  // whichever the alternatives system chose
    "/usr/share/soundfonts/default.sf2",
};

// FluidSynth's own output is 32-bit float at full scale 1.0. At its default gain (0.2) a quiet
// General MIDI file plays some 25 dB below full scale; at this gain an ordinary file peaks
// near -9 dBFS, and a dense one, full band at full velocity, goes past full scale, where the
// sequencer's limiter holds it at -0.5 dBFS.
constexpr double kSynthGain = 0.5;

// GS and XG messages are addressed to device 16 (0x10); GM system messages to the broadcast
// id, which the sequencer maps to this one.
constexpr int kDeviceId = 16;

// Reads are split so that a cancel is seen within one piece.
constexpr fluid_long_long_t kReadPiece = 1 << 20;

// Names given to FluidSynth carry the cancel flag: "orvane-sf:<flag address>:<path>". No file
// of that name exists, so only our own file callbacks can open it.
constexpr const char kNamePrefix[] = "orvane-sf:";

bool IsFile(const std::string& path) {
    struct stat st {};
    return !path.empty() && ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

void DropLog(int, const char*, void*) {}

// FluidSynth's errors and warnings while a SoundFont loads on this thread (null when no load is
// watched). A SoundFont whose samples cannot be used still loads: FluidSynth disables those
// samples, says so only through its log, and the notes that use them sound as silence.
struct LoadLog {
    std::vector<std::string> messages;  // the first ones
    size_t sampleMessages = 0;          // all that name a sample
};
thread_local LoadLog* loadLog = nullptr;

bool MentionsSample(const char* message) {
    return ::strcasestr(message, "sample") != nullptr;
}

void KeepLog(int, const char* message, void*) {
    constexpr size_t kKept = 16;
    if (!loadLog || !message) return;
    if (MentionsSample(message)) ++loadLog->sampleMessages;
    if (loadLog->messages.size() < kKept) loadLog->messages.emplace_back(message);
}

// Why the samples of a SoundFont whose load logged `log` cannot be used; empty when they can.
std::string SampleTrouble(const LoadLog& log) {
    if (log.sampleMessages == 0) return {};
    std::string sample, cause;
    for (const std::string& message : log.messages) {
        if (MentionsSample(message.c_str())) {
            if (sample.empty()) sample = message;
        } else if (cause.empty()) {
            cause = message;
        }
    }
    if (sample.empty()) sample = "FluidSynth disabled samples";
    std::string why = "its samples cannot be used: " + sample;
    if (!cause.empty()) why += " (" + cause + ")";
    if (log.sampleMessages > 1) why += ", and " + std::to_string(log.sampleMessages - 1) + " more";
    return why;
}

// FluidSynth reports what it does not support in a file, and its set-up, on standard error;
// for a player that is noise. Its errors and warnings are kept while a load is watched, and
// reported by our own messages.
void QuietFluidSynth() {
    static std::once_flag once;
    std::call_once(once, [] {
        for (int level : {FLUID_PANIC, FLUID_ERR, FLUID_WARN}) {
            fluid_set_log_function(level, KeepLog, nullptr);
        }
        for (int level : {FLUID_INFO, FLUID_DBG}) fluid_set_log_function(level, DropLog, nullptr);
    });
}

struct SoundFontFile {
    std::FILE* file;
    LoadCancel* cancel;
};

void* OpenFile(const char* name) {
    const size_t prefix = sizeof kNamePrefix - 1;
    if (std::strncmp(name, kNamePrefix, prefix) != 0) return nullptr;
    char* rest = nullptr;
    const uintptr_t flag = std::strtoull(name + prefix, &rest, 16);
    if (!rest || *rest != ':') return nullptr;
    std::FILE* file = std::fopen(rest + 1, "rb");
    if (!file) return nullptr;
    return new SoundFontFile{file, reinterpret_cast<LoadCancel*>(flag)};
}

int ReadFile(void* buf, fluid_long_long_t count, void* handle) {
    auto* f = static_cast<SoundFontFile*>(handle);
    auto* at = static_cast<char*>(buf);
    while (count > 0) {
        if (f->cancel && f->cancel->requested.load(std::memory_order_relaxed)) {
            f->cancel->refused = true;
            return FLUID_FAILED;
        }
        const fluid_long_long_t n = count < kReadPiece ? count : kReadPiece;
        if (std::fread(at, 1, static_cast<size_t>(n), f->file) != static_cast<size_t>(n)) {
            return FLUID_FAILED;
        }
        at += n;
        count -= n;
    }
    return FLUID_OK;
}

int SeekFile(void* handle, fluid_long_long_t offset, int origin) {
    auto* f = static_cast<SoundFontFile*>(handle);
    return ::fseeko(f->file, static_cast<off_t>(offset), origin) == 0 ? FLUID_OK : FLUID_FAILED;
}

fluid_long_long_t TellFile(void* handle) {
    return static_cast<fluid_long_long_t>(::ftello(static_cast<SoundFontFile*>(handle)->file));
}

int CloseFile(void* handle) {
    auto* f = static_cast<SoundFontFile*>(handle);
    std::fclose(f->file);
    delete f;
    return FLUID_OK;
}

}  // namespace

std::string SoundFontProblem(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return std::strerror(errno);
    if (!S_ISREG(st.st_mode)) return "not a regular file";
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (!file) return std::strerror(errno);
    char head[12] = {};
    const size_t n = std::fread(head, 1, sizeof head, file);
    std::fclose(file);
    if (n < sizeof head || std::memcmp(head, "RIFF", 4) != 0 ||
        std::memcmp(head + 8, "sfbk", 4) != 0) {
        return "not a SoundFont";
    }
    return {};
}

std::string ChooseSoundFont(const std::string& chosen, const std::string& midiPath) {
    std::string named = chosen;
    if (named.empty()) named = SoundFontBeside(midiPath);
    if (named.empty()) {
        const char* env = std::getenv("ORVANE_SOUNDFONT");
        if (env) named = env;
    }
    const std::string fallback = DefaultSoundFont();
    if (!named.empty()) {
        const std::string problem = SoundFontProblem(named);
        if (problem.empty()) return named;
        std::fprintf(stderr, "orvane: the SoundFont %s cannot be used (%s); %s\n",
                     text::Printable(named).c_str(), problem.c_str(),
                     fallback.empty() ? "no other is installed"
                                      : ("using " + fallback + " instead").c_str());
    } else if (fallback.empty()) {
        std::fprintf(stderr,
                     "orvane: no General MIDI SoundFont found: install the package "
                     "timgm6mb-soundfont (or fluid-soundfont-gm), or name a file with "
                     "--soundfont or ORVANE_SOUNDFONT\n");
    }
    return fallback;
}

std::string DefaultSoundFont() {
    for (const char* path : kInstalledSoundFonts) {
        if (IsFile(path)) return path;
    }
    return {};
}

std::string SoundFontBeside(const std::string& midiPath) {
    const size_t slash = midiPath.rfind('/');
    const size_t dot = midiPath.rfind('.');
    const std::string base = dot != std::string::npos && (slash == std::string::npos || dot > slash)
                                 ? midiPath.substr(0, dot)
                                 : midiPath;
    for (const char* ext : {".sf2", ".sf3", ".SF2", ".SF3"}) {
        if (IsFile(base + ext)) return base + ext;
    }
    return {};
}

fluid_synth_t* NewSynth(const std::string& path, LoadCancel* cancel, std::string* why) {
    QuietFluidSynth();
    if (const std::string bad = SoundFontProblem(path); !bad.empty()) {
        if (why) *why = bad;
        return nullptr;
    }
    fluid_settings_t* settings = new_fluid_settings();
    if (!settings) return nullptr;
    fluid_settings_setnum(settings, "synth.sample-rate", 44100.0);
    fluid_settings_setnum(settings, "synth.gain", kSynthGain);
    fluid_settings_setint(settings, "synth.cpu-cores", 1);
    fluid_settings_setint(settings, "synth.lock-memory", 0);
    fluid_settings_setint(settings, "synth.device-id", kDeviceId);
    // Only the samples of the presets in use are read (when a program chooses them), so the
    // first note does not wait for the whole file and memory follows what the music uses.
    fluid_settings_setint(settings, "synth.dynamic-sample-loading", 1);
    // Only the device's own thread calls its synthesiser.
    fluid_settings_setint(settings, "synth.threadsafe-api", 0);
    fluid_synth_t* synth = new_fluid_synth(settings);
    if (!synth) {
        delete_fluid_settings(settings);
        if (why) *why = "the synthesiser cannot be made";
        return nullptr;
    }
    fluid_sfloader_t* loader = new_fluid_defsfloader(settings);
    if (loader) {
        fluid_sfloader_set_callbacks(loader, OpenFile, ReadFile, SeekFile, TellFile, CloseFile);
        fluid_synth_add_sfloader(synth, loader);
    }
    char flag[32];
    std::snprintf(flag, sizeof flag, "%" PRIxPTR ":", reinterpret_cast<uintptr_t>(cancel));
    const std::string name = std::string(kNamePrefix) + flag + path;
    // The load selects the first presets on every channel, which reads their samples: a
    // SoundFont whose samples fail fails here, where its errors are watched.
    LoadLog log;
    loadLog = &log;
    const bool loaded = loader && fluid_synth_sfload(synth, name.c_str(), 1) != FLUID_FAILED;
    loadLog = nullptr;
    const bool cancelled = cancel && cancel->requested;
    const std::string trouble = loaded && !cancelled ? SampleTrouble(log) : std::string();
    if (!loaded || !trouble.empty()) {
        DeleteSynth(synth);
        if (why) {
            *why = cancelled          ? "the load was cancelled"
                   : !trouble.empty() ? trouble
                                      : "not a SoundFont FluidSynth can read";
        }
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
