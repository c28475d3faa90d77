// A real CD drive through libcdio. Whether a disc is in, and the tray, are read from the drive
// itself on every query, so that a disc taken out or put in is noticed; a new disc is read again.
#include <cdio/cdio.h>

#include <cstdlib>

#include "platform/cdaudio/cdio_device.h"

#ifdef __linux__
#include <fcntl.h>
#include <linux/cdrom.h>
#include <sys/ioctl.h>
#include <unistd.h>
#endif

namespace orvane::cdaudio {

namespace {

enum class DriveStatus { DiscIn, NoDisc, TrayOpen, NotReady, Unknown };

DriveStatus ReadDriveStatus(const std::string& device) {
#ifdef __linux__
    const int fd = ::open(device.c_str(), O_RDONLY | O_NONBLOCK);
    if (fd < 0) return DriveStatus::Unknown;
    const int status = ::ioctl(fd, CDROM_DRIVE_STATUS, CDSL_CURRENT);
    ::close(fd);
    switch (status) {
        case CDS_DISC_OK:
            return DriveStatus::DiscIn;
        case CDS_NO_DISC:
            return DriveStatus::NoDisc;
        case CDS_TRAY_OPEN:
            return DriveStatus::TrayOpen;
        case CDS_DRIVE_NOT_READY:
            return DriveStatus::NotReady;
        default:
            return DriveStatus::Unknown;
    }
#else
    (void)device;
    return DriveStatus::Unknown;
#endif
}

class DriveCdAudio final : public CdioDevice {
  public:
    explicit DriveCdAudio(std::string device) : requested_(std::move(device)) {}

    bool MediaPresent() override {
        if (!IsOpen()) return false;
        const DriveStatus status = ReadDriveStatus(device_);
        if (status != DriveStatus::DiscIn && status != DriveStatus::Unknown) {
            discSeen_ = false;
            ForgetDisc();
            return false;
        }
        if (!discSeen_) ForgetDisc();  // a disc that was just put in is read afresh
        discSeen_ = LoadDisc() == kCdOk;
        return discSeen_;
    }

    int32_t OpenDoor() override {
        if (!IsOpen()) return kCdNotOpen;
        ForgetDisc();
        return cdio_eject_media_drive(device_.c_str()) == DRIVER_OP_SUCCESS ? kCdOk
                                                                            : kCdDriveUnusable;
    }
    int32_t CloseDoor() override {
        if (!IsOpen()) return kCdNotOpen;
        return cdio_close_tray(device_.c_str(), nullptr) == DRIVER_OP_SUCCESS ? kCdOk
                                                                              : kCdDriveUnusable;
    }

  protected:
    int32_t CheckSource() override {
        device_ = requested_;
        if (device_.empty()) {
            driver_id_t driver = DRIVER_DEVICE;
            char* found = cdio_get_default_device_driver(&driver);
            if (!found) return kCdNoDrive;
            device_ = found;
            std::free(found);
        }
#ifdef __linux__
        const int fd = ::open(device_.c_str(), O_RDONLY | O_NONBLOCK);
        if (fd < 0) return requested_.empty() ? kCdNoDrive : kCdDriveUnusable;
        ::close(fd);
#endif
        discSeen_ = false;
        return kCdOk;
    }

    CdIo_t* OpenHandle(int32_t& error) override {
        CdIo_t* cdio = cdio_open(device_.c_str(), DRIVER_DEVICE);
        if (!cdio) error = kCdNoMedium;
        return cdio;
    }

    bool MechanismMode(CdMode& mode) override {
        switch (ReadDriveStatus(device_)) {
            case DriveStatus::TrayOpen:
                mode = CdMode::Open;
                return true;
            case DriveStatus::NotReady:
                mode = CdMode::NotReady;
                return true;
            default:
                return false;
        }
    }

  private:
    std::string requested_;
    std::string device_;
    bool discSeen_ = false;
};

}  // namespace

std::unique_ptr<CdAudio> MakeDriveCdAudio(std::string device) {
    return std::make_unique<DriveCdAudio>(std::move(device));
}

}  // namespace orvane::cdaudio
