// The CD device the window holds: whichever device is in its slot. A disc image given while the
// window runs takes the place of the device before, as a changed disc would.
#pragma once

#include <memory>

#include "platform/cdaudio/cdaudio.h"

class CCdSlot final : public orvane::cdaudio::CdAudio {
  public:
    explicit CCdSlot(std::unique_ptr<orvane::cdaudio::CdAudio> device)
        : device_(std::move(device)) {}

    // Closes the device in the slot and puts `device` (not open) in its place.
    void Replace(std::unique_ptr<orvane::cdaudio::CdAudio> device) {
        device_->Close();
        device_ = std::move(device);
    }

    int32_t Open(uint32_t& deviceId) override { return device_->Open(deviceId); }
    int32_t Close() override { return device_->Close(); }
    bool MediaPresent() override { return device_->MediaPresent(); }
    int32_t GetMode(orvane::cdaudio::CdMode& mode) override { return device_->GetMode(mode); }
    int32_t TrackCount(int32_t& count) override { return device_->TrackCount(count); }
    int32_t CurrentTrack(int32_t& track) override { return device_->CurrentTrack(track); }
    int32_t TrackLengthMs(int32_t track, uint32_t& ms) override {
        return device_->TrackLengthMs(track, ms);
    }
    int32_t PositionMs(uint32_t& ms) override { return device_->PositionMs(ms); }
    int32_t TrackStartMs(int32_t track, uint32_t& ms) override {
        return device_->TrackStartMs(track, ms);
    }
    int32_t TrackText(int32_t track, orvane::cdaudio::CdText& text) override {
        return device_->TrackText(track, text);
    }
    std::string ErrorDetail() const override { return device_->ErrorDetail(); }
    int32_t Play(int32_t track) override { return device_->Play(track); }
    int32_t PlayFrom(int32_t track, uint32_t offsetMs) override {
        return device_->PlayFrom(track, offsetMs);
    }
    int32_t SetPlayEnd(int32_t lastTrack) override { return device_->SetPlayEnd(lastTrack); }
    int32_t Pause() override { return device_->Pause(); }
    int32_t Resume() override { return device_->Resume(); }
    int32_t OpenDoor() override { return device_->OpenDoor(); }
    int32_t CloseDoor() override { return device_->CloseDoor(); }

  private:
    std::unique_ptr<orvane::cdaudio::CdAudio> device_;
};
