// A scripted CD device for tests: every answer is a public field, and every call is logged.
#pragma once

#include <string>
#include <vector>

#include "platform/cdaudio/cdaudio.h"

namespace orvane::cdaudio {

// Every call except TrackText and ErrorDetail appends an entry to calls. Only Play, PlayFrom and
// SetPlayEnd put their arguments into the entry, so tests can compare the whole calls vector.
class FakeCdAudio final : public CdAudio {
  public:
    // Any value other than kCdOk makes Open fail without handing out an id.
    int32_t openResult = kCdOk;
    bool mediaPresent = true;
    int32_t modeResult = kCdOk;
    CdMode mode = CdMode::Stop;
    int32_t trackCountResult = kCdOk;
    int32_t trackCount = 1;
    int32_t currentTrack = 1;
    uint32_t trackLengthMs = 60000;
    uint32_t positionMs = 2000;
    int32_t playResult = kCdOk;
    // Track t (1-based) starts at trackStartMs + (t - 1) * trackLengthMs.
    uint32_t trackStartMs = 2000;
    int32_t playEnd = -1;       // the last SetPlayEnd, -1 before any
    std::string errorDetail;    // what ErrorDetail says
    std::vector<CdText> texts;  // the disc's (0) and each track's texts
    std::vector<std::string> calls;

    int32_t Open(uint32_t& deviceId) override {
        calls.push_back("Open");
        // Ids start at 1 and go up by one on each successful open.
        if (openResult == kCdOk) deviceId = ++lastId_;
        return openResult;
    }
    int32_t Close() override { return Log("Close", kCdOk); }
    bool MediaPresent() override {
        calls.push_back("MediaPresent");
        return mediaPresent;
    }
    int32_t GetMode(CdMode& m) override {
        m = mode;
        // mode is written out even when modeResult reports an error.
        return Log("GetMode", modeResult);
    }
    int32_t TrackCount(int32_t& n) override {
        n = trackCount;
        return Log("TrackCount", trackCountResult);
    }
    int32_t CurrentTrack(int32_t& t) override {
        t = currentTrack;
        return Log("CurrentTrack", kCdOk);
    }
    // The track is ignored, so every track reports the same length.
    int32_t TrackLengthMs(int32_t, uint32_t& ms) override {
        ms = trackLengthMs;
        return Log("TrackLengthMs", kCdOk);
    }
    int32_t PositionMs(uint32_t& ms) override {
        ms = positionMs;
        return Log("PositionMs", kCdOk);
    }
    // A play that succeeds leaves the device playing, as a real one does.
    int32_t Play(int32_t track) override {
        if (playResult == kCdOk) mode = CdMode::Play;
        return Log("Play " + std::to_string(track), playResult);
    }
    int32_t PlayFrom(int32_t track, uint32_t offsetMs) override {
        // A zero offset is logged as a plain Play, so "Play 3" is logged for either call.
        if (offsetMs == 0) return Play(track);
        if (playResult == kCdOk) mode = CdMode::Play;
        return Log("Play " + std::to_string(track) + " at " + std::to_string(offsetMs), playResult);
    }
    int32_t TrackText(int32_t track, CdText& text) override {
        // A negative track converts to a very large size_t, so it also gets an empty CdText.
        text = static_cast<size_t>(track) < texts.size() ? texts[static_cast<size_t>(track)]
                                                         : CdText{};
        return kCdOk;
    }
    int32_t SetPlayEnd(int32_t lastTrack) override {
        playEnd = lastTrack;
        return Log("PlayEnd " + std::to_string(lastTrack), kCdOk);
    }
    int32_t TrackStartMs(int32_t track, uint32_t& ms) override {
        // With the defaults, track 3 starts at 2000 + 2 * 60000 = 122000 ms.
        ms = trackStartMs + static_cast<uint32_t>(track - 1) * trackLengthMs;
        return Log("TrackStartMs", kCdOk);
    }
    int32_t Pause() override { return Log("Pause", kCdOk); }
    int32_t Resume() override { return Log("Resume", kCdOk); }
    int32_t OpenDoor() override { return Log("OpenDoor", kCdOk); }
    int32_t CloseDoor() override { return Log("CloseDoor", kCdOk); }
    std::string ErrorDetail() const override { return errorDetail; }

  private:
    int32_t Log(std::string call, int32_t result) {
        calls.push_back(std::move(call));
        return result;
    }
    uint32_t lastId_ = 0;
};

}  // namespace orvane::cdaudio
