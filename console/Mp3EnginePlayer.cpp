/*
 * Plays MP3 files on an engine that shares the player state's stop request, transport and device
 * state. It also supplies a MIDI sequencer that opens nothing and reports itself not open.
 */
#include "console/Mp3EnginePlayer.h"

#include "platform/midi/midi.h"

CMp3EnginePlayer::CMp3EnginePlayer(PlayerState& state, orvane::audio::SoundOutput& output,
                                   MessageFn showMessage)
    : showMessage_(std::move(showMessage)),
      engine_(output, Mp3Shared{state.stopRequest, state.transport, state.deviceState}, *this) {}

int64_t CMp3EnginePlayer::HeardUs() const {
    // Heard time is played bytes divided by the stream's bytes per second, in microseconds: 352800
    // bytes at 176400 per second gives 2000000 us. A format with no rate gives 0.
    const int64_t perSecond = engine_.Stream().format.BytesPerSecond();
    if (perSecond <= 0) return 0;
    return static_cast<int64_t>(engine_.PlayedBytes()) * 1'000'000 / perSecond;
}

namespace {

using namespace orvane::midi;

class CNoMidiSequencer final : public MidiSequencer {
  public:
    int32_t Open(const std::string&, uint32_t&) override { return kMidiUnsupported; }
    int32_t Close() override { return kMidiOk; }
    int32_t GetMode(MidiMode& mode) override {
        mode = MidiMode::NotReady;
        return kMidiNotOpen;
    }
    int32_t LengthMs(uint32_t&) override { return kMidiNotOpen; }
    int32_t PositionMs(uint32_t&) override { return kMidiNotOpen; }
    int32_t PlayFrom(uint32_t) override { return kMidiNotOpen; }
    int32_t Stop() override { return kMidiNotOpen; }
};

}  // namespace

std::unique_ptr<MidiSequencer> MakeNoMidiSequencer() {
    return std::make_unique<CNoMidiSequencer>();
}
