// Where the General MIDI SoundFont comes from, and its one background load per process.
#pragma once

#include <fluidsynth/types.h>

#include <string>

namespace orvane::midi {

// The SoundFont to use: `chosen` when given, else ORVANE_SOUNDFONT, else the first General MIDI
// SoundFont that Debian's packages install. Empty when there is none; `why` then says which
// package to install (or which named file is missing).
std::string FindSoundFont(const std::string& chosen, std::string* why = nullptr);

// States of the background load.
enum class SoundFontState { None, Loading, Loaded, Failed };

// The state of the background load of `path` (None when another file, or none, was preloaded).
SoundFontState PreloadState(const std::string& path);
// Waits until the background load of `path`, if any, has finished, and hands its synthesiser
// to the first caller (free it with DeleteSynth); nullptr for later callers, another file, or a
// failed load.
fluid_synth_t* TakePreloadedSynth(const std::string& path);

// A synthesiser set up the way the sequencer plays (44.1 kHz, our gain), with the SoundFont at
// `path` loaded; nullptr when it cannot be loaded. Free with DeleteSynth.
fluid_synth_t* NewSynth(const std::string& path);
void DeleteSynth(fluid_synth_t* synth);

}  // namespace orvane::midi
