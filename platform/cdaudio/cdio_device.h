// The part of the CD device shared by the real drive and the disc image: a libcdio handle on the
// disc, its table of contents, and the play state.
#pragma once

#include "platform/cdaudio/cdaudio.h"

typedef struct _CdIo CdIo_t;

namespace orvane::cdaudio {

class CdioDevice : public CdAudio {
  public:
    ~CdioDevice() override;

    int32_t Open(uint32_t& deviceId) override;
    int32_t Close() override;
    int32_t GetMode(CdMode& mode) override;
    int32_t TrackCount(int32_t& count) override;
    int32_t CurrentTrack(int32_t& track) override;
    int32_t TrackLengthMs(int32_t track, uint32_t& ms) override;
    int32_t PositionMs(uint32_t& ms) override;
    int32_t Play(int32_t track) override;
    int32_t Pause() override;
    int32_t Resume() override;

  protected:
    // Makes a handle on the disc (nullptr and an error code when there is none).
    virtual CdIo_t* OpenHandle(int32_t& error) = 0;
    // Whether the device can open at all (a drive exists, an image's sheet is readable).
    virtual int32_t CheckSource() = 0;
    // Mode of the mechanism when it says more than the play state (tray open, not ready).
    virtual bool MechanismMode(CdMode& mode) = 0;

    bool IsOpen() const { return open_; }
    // Drops the handle so that the next query reads the disc again.
    void ForgetDisc();
    // Reads the table of contents when no handle is held. Returns an error code.
    int32_t LoadDisc();

  private:
    bool open_ = false;
    uint32_t nextId_ = 1;
    CdIo_t* cdio_ = nullptr;
    int32_t firstTrack_ = 1;
    int32_t trackCount_ = 0;
    int32_t currentTrack_ = 1;
    CdMode playState_ = CdMode::Stop;
};

// Installs (once) a libcdio log handler that keeps its warnings off the terminal.
void QuietLibcdio();

}  // namespace orvane::cdaudio
