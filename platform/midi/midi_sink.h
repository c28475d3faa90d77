// Where the sequencer device sends the events it plays. The device keeps the file, the mode,
// the position, the chase up to a position and the clock that places each event at its sample;
// a sink turns the events into sound. A rendering sink (a software synthesiser) also renders the
// frames between events, which the device writes into the shared audio output.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "platform/midi/smf_reader.h"

namespace orvane::midi {

// The device's clock: 44.1 kHz frames, 16-bit stereo PCM.
inline constexpr int32_t kSinkRate = 44100;

class MidiSink {
  public:
    virtual ~MidiSink() = default;

    // --- set-up, around the device's thread ---

    // On the caller's thread at Open, while no device thread runs: chooses what the file at
    // `midiPath` plays with. kMidiOk, or the MidiError that fails the open.
    virtual int32_t Choose(const std::string& midiPath) = 0;
    // Whether Prepare() has work to do for what Choose() picked (a play must then wait for it).
    virtual bool NeedsPrepare() const = 0;
    // What a play that must wait for Prepare() says on standard error.
    virtual std::string PrepareNotice() const = 0;
    // On the device's thread, before its first event: gets ready (may take long). Gives up at
    // once when Cancel() is called.
    virtual void Prepare() = 0;
    // Any thread: a Prepare() running, and every later read it would have caused, gives up.
    virtual void Cancel() = 0;
    // After the device's thread has ended: forgets what a cancelled Prepare() left half done.
    virtual void Cancelled() = 0;
    // Whether the sink can play at all (false: nothing could be loaded; said when it failed).
    virtual bool Ready() const = 0;

    // --- the device's thread ---

    // Before a play: every voice is cut, nothing of an earlier play is heard any more, and the
    // controllers, programs and system state are at their power-on values.
    virtual void Reset() = 0;
    // Cuts every voice.
    virtual void AllSoundsOff() = 0;
    // One channel or system-exclusive event; `sysex` holds a system-exclusive message's bytes
    // (without the leading F0).
    virtual void Event(const SmfEvent& e, const uint8_t* sysex) = 0;
    // The play starts at frame `at` of the sequence, after the chase: the sink lines itself up
    // so that a play from any position sounds as the same stretch of a play from the start.
    virtual void Start(int64_t at) = 0;
};

class MidiRenderer : public MidiSink {
  public:
    // Renders the next `frames` frames into `pcm` (interleaved 16-bit stereo at kSinkRate).
    virtual void Render(int16_t* pcm, int32_t frames) = 0;
    // The same, fading to silence over the frames; what follows must not click.
    virtual void RenderFade(int16_t* pcm, int32_t frames) = 0;
    // Frames of the fade that ends a play without a click (at most kMaxFadeFrames).
    virtual int32_t FadeFrames() const = 0;
    // Whether the sound has died away since the last event (it has stayed inaudible for a
    // while): the play may end there.
    virtual bool Quiet() const = 0;

    static constexpr int32_t kMaxFadeFrames = 1024;
};

// The FluidSynth renderer, playing with the SoundFont `soundFont` (empty: the one chosen for
// each file, see MidiOptions::soundFont).
std::unique_ptr<MidiRenderer> MakeFluidRenderer(const std::string& soundFont);

}  // namespace orvane::midi
