// Which SoundFont a file plays with, and synthesisers that load it without ever holding up a
// quit: samples are read only for the presets in use, and a load can be cancelled.
#pragma once

#include <fluidsynth/types.h>

#include <atomic>
#include <string>

namespace orvane::midi {

// The General MIDI SoundFonts Debian installs, the larger first.
inline constexpr const char* kFluidR3SoundFont = "/usr/share/sounds/sf2/FluidR3_GM.sf2";
inline constexpr const char* kTimGm6mbSoundFont = "/usr/share/sounds/sf2/TimGM6mb.sf2";

// The SoundFont the MIDI file at `midiPath` plays with: `chosen` when given, else one beside the
// file with its base name ("song.mid" with "song.sf2" or "song.sf3"), else ORVANE_SOUNDFONT,
// else the installed default. One that cannot be used is named on standard error with the
// reason, and the default is used instead. Empty when there is none at all (also said on
// standard error, with the package to install).
std::string ChooseSoundFont(const std::string& chosen, const std::string& midiPath);

// Why the file at `path` cannot be a SoundFont, judged from its first bytes; empty when it may
// be one.
std::string SoundFontProblem(const std::string& path);

// The installed General MIDI SoundFont used when none is named (empty when there is none).
std::string DefaultSoundFont();

// A SoundFont beside the MIDI file at `midiPath` with the same base name; empty when none.
std::string SoundFontBeside(const std::string& midiPath);

// Lets another thread cancel a load: while `requested` is set every read of the SoundFont
// fails at once, and `refused` records that one did (the synthesiser may then lack samples).
struct LoadCancel {
    std::atomic<bool> requested{false};
    std::atomic<bool> refused{false};
};

// A synthesiser set up the way the sequencer plays (44.1 kHz, our gain, GS/XG device id 16,
// samples read when a preset is chosen), with the SoundFont at `path` loaded. Every read of the
// file, now and when a preset's samples are read later, fails at once while a cancel is
// requested, so that a load never holds up a close. nullptr when it cannot be loaded; `why`
// then says why. Free with DeleteSynth. `cancel` (may be null) must outlive the synthesiser.
fluid_synth_t* NewSynth(const std::string& path, LoadCancel* cancel, std::string* why = nullptr);
void DeleteSynth(fluid_synth_t* synth);

}  // namespace orvane::midi
