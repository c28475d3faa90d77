// The MP3 engine as the console drives it: it shares the console's stop request, transport and
// device state, and shows its messages through the console's display.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "console/ConsoleDisplay.h"
#include "console/PlayerState.h"
#include "mp3/mp3_engine.h"

// The engine writes its own codes into the shared state; they must be the console's.
static_assert(kMp3TransportStopped == kStopped && kMp3DeviceOpen == kDeviceMp3);

class CMp3EnginePlayer final : public CMp3Player, private Mp3Messages {
  public:
    using MessageFn = std::function<void(const std::string& text)>;

    // The engine plays through `output`, the process's one, which must outlive it.
    CMp3EnginePlayer(PlayerState& state, orvane::audio::SoundOutput& output, MessageFn showMessage);
    int PlayMp3File(const std::string& path) override { return engine_.PlayMp3File(path); }
    void WaitMp3Stream() override { engine_.WaitMp3Stream(); }
    bool Mp3StreamRunning() const override { return engine_.Mp3StreamRunning(); }
    int64_t HeardUs() const override;
    const Mp3Engine& Engine() const { return engine_; }

  private:
    void ShowMessage(const std::string& text) override { showMessage_(text); }

    MessageFn showMessage_;
    Mp3Engine engine_;
};

// A sequencer for a build without one: every file fails to open.
namespace orvane::midi {
class MidiSequencer;
}
std::unique_ptr<orvane::midi::MidiSequencer> MakeNoMidiSequencer();
