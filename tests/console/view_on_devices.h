// The console's form as the application builds it: the console on the given CD, a sequencer
// (none given: MIDI files cannot be opened), the MP3 engine on an output (none given: the null
// output) and a random source (none given: rand()), then the form that shows the console.
// Destroying it closes the form (which ends what plays), then the console and the devices go.
#pragma once

#include <memory>

#include "console/Mp3EnginePlayer.h"
#include "console/OrvaneConsole.h"
#include "console/OrvaneView.h"
#include "platform/audio/sound_output.h"
#include "platform/midi/midi.h"

namespace orvane_test {

struct ViewDevices {
    orvane::midi::MidiSequencer* sequencer = nullptr;
    std::shared_ptr<orvane::audio::SoundOutput> mp3Output;
    CRandomSource* random = nullptr;
};

class ViewParts {
  protected:
    ViewParts(PlayerState& state, orvane::cdaudio::CdAudio& cd, ViewDevices devices) {
        orvane::midi::MidiSequencer* sequencer = devices.sequencer;
        if (!sequencer) {
            noMidi_ = MakeNoMidiSequencer();
            sequencer = noMidi_.get();
        }
        mp3Output_ =
            devices.mp3Output ? std::move(devices.mp3Output) : orvane::audio::MakeNullOutput();
        ownMp3_ = std::make_unique<CMp3EnginePlayer>(
            state, *mp3Output_,
            [this](const std::string& text) { ownConsole_->ShowEngineMessage(text); });
        ownConsole_ = std::make_unique<COrvaneConsole>(state, cd, *sequencer, *ownMp3_,
                                                       devices.random ? *devices.random : random_);
    }

    std::unique_ptr<orvane::midi::MidiSequencer> noMidi_;
    CStdRandomSource random_;
    std::shared_ptr<orvane::audio::SoundOutput> mp3Output_;  // outlives the engine
    std::unique_ptr<CMp3EnginePlayer> ownMp3_;
    std::unique_ptr<COrvaneConsole> ownConsole_;
};

class ViewOnDevices : private ViewParts, public COrvaneView {
  public:
    ViewOnDevices(PlayerState& state, orvane::cdaudio::CdAudio& cd, ViewDevices devices = {})
        : ViewParts(state, cd, std::move(devices)), COrvaneView(*ownConsole_) {}
    const Mp3Engine* Mp3() const { return &ownMp3_->Engine(); }
};

}  // namespace orvane_test
