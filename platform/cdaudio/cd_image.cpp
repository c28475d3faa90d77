// A disc image (CUE sheet with its BIN file) acting as a drive: the sheet is the disc, and the
// drive's tray is simulated so that the disc can be "taken out" and "put back".
#include <cdio/cdio.h>

#include "platform/cdaudio/cdio_device.h"

namespace orvane::cdaudio {

namespace {

class ImageCdAudio final : public CdioDevice {
  public:
    ImageCdAudio(std::string cuePath, bool trayOpen)
        : cuePath_(std::move(cuePath)), trayOpen_(trayOpen) {}

    bool MediaPresent() override { return IsOpen() && !trayOpen_ && LoadDisc() == kCdOk; }

    // The tray of an image only changes a flag: the libcdio handle is dropped, never ejected
    // (ejecting an image handle breaks it).
    int32_t OpenDoor() override {
        if (!IsOpen()) return kCdNotOpen;
        trayOpen_ = true;
        ForgetDisc();
        return kCdOk;
    }
    int32_t CloseDoor() override {
        if (!IsOpen()) return kCdNotOpen;
        trayOpen_ = false;
        return kCdOk;
    }

  protected:
    int32_t CheckSource() override {
        QuietLibcdio();
        CdIo_t* probe = cdio_open_cue(cuePath_.c_str());
        if (!probe) return kCdImageUnreadable;
        cdio_destroy(probe);
        return kCdOk;
    }

    CdIo_t* OpenHandle(int32_t& error) override {
        if (trayOpen_) {
            error = kCdNoMedium;
            return nullptr;
        }
        CdIo_t* cdio = cdio_open_cue(cuePath_.c_str());
        if (!cdio) error = kCdImageUnreadable;
        return cdio;
    }

    bool MechanismMode(CdMode& mode) override {
        if (!trayOpen_) return false;
        mode = CdMode::Open;
        return true;
    }

  private:
    std::string cuePath_;
    bool trayOpen_;
};

}  // namespace

std::unique_ptr<CdAudio> MakeImageCdAudio(std::string cuePath, bool trayOpen) {
    return std::make_unique<ImageCdAudio>(std::move(cuePath), trayOpen);
}

std::unique_ptr<CdAudio> MakeCdAudio(const CdSource& source) {
    if (source.kind == CdSource::Kind::Image) return MakeImageCdAudio(source.path, source.trayOpen);
    return MakeDriveCdAudio(source.path);
}

}  // namespace orvane::cdaudio
