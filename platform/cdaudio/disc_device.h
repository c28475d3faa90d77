// The part of the CD device shared by the real drive and the disc image: the disc's layout, the
// open state and playback through the player.
#pragma once

#include <vector>

#include "cd_player.h"
#include "platform/cdaudio/cdaudio.h"
#include "platform/cdaudio/cue_sheet.h"

namespace orvane::cdaudio {

class DiscDevice : public CdAudio {
  public:
    explicit DiscDevice(audio::SoundOutput& output);
    ~DiscDevice() override;

    int32_t Open(uint32_t& deviceId) override;
    int32_t Close() override;
    int32_t GetMode(CdMode& mode) override;
    int32_t TrackCount(int32_t& count) override;
    int32_t CurrentTrack(int32_t& track) override;
    int32_t TrackLengthMs(int32_t track, uint32_t& ms) override;
    int32_t PositionMs(uint32_t& ms) override;
    int32_t TrackStartMs(int32_t track, uint32_t& ms) override;
    int32_t TrackText(int32_t track, CdText& text) override;
    int32_t Play(int32_t track) override;
    int32_t PlayFrom(int32_t track, uint32_t offsetMs) override;
    int32_t SetPlayEnd(int32_t lastTrack) override;
    int32_t Pause() override;
    int32_t Resume() override;

  protected:
    // Whether the device can open at all (a drive exists, an image's sheet is readable).
    virtual int32_t CheckSource() = 0;
    // Reads the disc's layout and its texts (`text[0]` the disc's, `text[t]` track t's; fewer
    // entries where there are none). Returns an error code (kCdNoMedium while there is no disc).
    virtual int32_t ReadDisc(DiscLayout& disc, std::vector<CdText>& text) = 0;
    // Something to read the disc's sectors with, for one playback.
    virtual std::unique_ptr<SectorReader> OpenReader(int32_t& error) = 0;
    // Mode of the mechanism when it says more than the play state (tray open, not ready).
    virtual bool MechanismMode(CdMode& mode) = 0;
    virtual CdPlayer::Options PlayOptions() const { return {}; }

    bool IsOpen() const { return open_; }
    // Stops playback and drops the layout, so that the next query reads the disc again.
    void ForgetDisc();
    // Reads the layout when none is held. Returns an error code.
    int32_t LoadDisc();
    const DiscLayout& Disc() const { return disc_; }

  private:
    bool open_ = false;
    bool loaded_ = false;
    uint32_t nextId_ = 1;
    DiscLayout disc_;
    std::vector<CdText> text_;
    size_t currentTrack_ = 0;  // 0-based: the track last played from
    CdPlayer player_;
};

// Installs (once) a libcdio log handler that keeps its warnings off the terminal.
void QuietLibcdio();

}  // namespace orvane::cdaudio
