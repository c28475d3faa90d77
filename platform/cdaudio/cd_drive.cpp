// A real CD drive through libcdio. Whether a disc is in, and the tray, are read from the drive
// itself on every query, so that a disc taken out or put in is noticed. The table of contents
// is read on a thread of its own (a drive may take seconds to spin up): until it is in, the
// device says NotReady. Sectors are read through libcdio's paranoia layer on the player's
// thread, which also opens the drive for them.
#include <cdio/cdio.h>
#include <cdio/cdtext.h>
#include <cdio/logging.h>
#include <cdio/paranoia/cdda.h>
#include <cdio/paranoia/paranoia.h>

#include <cstdlib>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

#include "disc_device.h"

#ifdef __linux__
#include <fcntl.h>
#include <linux/cdrom.h>
#include <sys/ioctl.h>
#include <unistd.h>
#endif

namespace orvane::cdaudio {

namespace {

void LogHandler(cdio_log_level_t level, const char* message) {
    // The device reports its failures through error codes; only libcdio's own internal faults
    // are worth showing.
    if (level == CDIO_LOG_ASSERT) std::fprintf(stderr, "libcdio: %s\n", message);
}

enum class DriveStatus { DiscIn, NoDisc, TrayOpen, NotReady, Unknown };

DriveStatus ReadDriveStatus(const std::string& device) {
#ifdef __linux__
    const int fd = ::open(device.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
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

// The disc's CD-Text, when it has any: a Japanese block where there is one (the interface is
// Japanese; libcdio turns its MS-JIS texts into UTF-8), else the first. Texts libcdio could not
// convert are left out.
void ReadCdText(CdIo_t* cdio, track_t first, track_t count, std::vector<CdText>& text) {
    cdtext_t* cdtext = cdio_get_cdtext(cdio);  // owned by `cdio`
    if (!cdtext) return;
    int block = 0;
    if (const cdtext_lang_t* languages = cdtext_list_languages_v2(cdtext)) {
        for (int i = 0; i < 8; ++i) {
            if (languages[i] == CDTEXT_LANGUAGE_JAPANESE) {
                block = i;
                break;
            }
        }
    }
    cdtext_set_language_index(cdtext, block);
    auto field = [&](cdtext_field_t key, track_t track) {
        const char* value = cdtext_get_const(cdtext, key, track);
        return value && IsValidUtf8(value) ? std::string(value) : std::string();
    };
    text.assign(static_cast<size_t>(count) + 1, CdText{});
    text[0] = {field(CDTEXT_FIELD_TITLE, 0), field(CDTEXT_FIELD_PERFORMER, 0)};
    for (track_t i = 0; i < count; ++i) {
        const auto t = static_cast<track_t>(first + i);
        text[i + 1u] = {field(CDTEXT_FIELD_TITLE, t), field(CDTEXT_FIELD_PERFORMER, t)};
    }
}

// The table of contents as the drive gives it, with the disc's CD-Text.
int32_t ReadToc(const std::string& device, DiscLayout& disc, std::vector<CdText>& text) {
    CdIo_t* cdio = cdio_open(device.c_str(), DRIVER_DEVICE);
    if (!cdio) return kCdNoMedium;
    const track_t first = cdio_get_first_track_num(cdio);
    const track_t count = cdio_get_num_tracks(cdio);
    int32_t error = kCdOk;
    if (first == CDIO_INVALID_TRACK || count == CDIO_INVALID_TRACK || count == 0) {
        error = kCdNoMedium;
    } else {
        for (track_t t = first; t < first + count; ++t) {
            DiscTrack track;
            track.audio = cdio_get_track_format(cdio, t) == TRACK_FORMAT_AUDIO;
            track.startLsn = cdio_get_track_lsn(cdio, t);
            track.extentLsn = track.startLsn;
            // A data session after the audio one begins after a gap that is not the audio's.
            if (!track.audio && t > first) {
                const lsn_t last = cdio_get_track_last_lsn(cdio, static_cast<track_t>(t - 1));
                if (last != CDIO_INVALID_LSN && last + 1 < track.startLsn)
                    track.extentLsn = last + 1;
            }
            disc.tracks.push_back(track);
        }
        disc.firstLsn = -150;
        disc.endLsn = cdio_get_track_lsn(cdio, CDIO_CDROM_LEADOUT_TRACK);
        ReadCdText(cdio, first, count, text);
    }
    cdio_destroy(cdio);
    return error;
}

// The table of contents being read in the background.
struct TocLoad {
    std::mutex mutex;
    bool done = false;
    int32_t error = kCdOk;
    DiscLayout disc;
    std::vector<CdText> text;
};

// Sectors through paranoia: error correction, and silence for sectors that stay unreadable.
class DriveReader final : public SectorReader {
  public:
    explicit DriveReader(std::string device) : device_(std::move(device)) {}
    ~DriveReader() override {
        if (paranoia_) cdio_paranoia_free(paranoia_);
        if (drive_) cdio_cddap_close_no_free_cdio(drive_);
        if (cdio_) cdio_destroy(cdio_);
    }

    bool Read(int32_t lsn, int32_t count, uint8_t* pcm) override {
        if (!paranoia_ && !OpenDrive()) return false;
        for (int32_t i = 0; i < count; ++i, ++lsn, pcm += kRawSectorBytes) {
            std::memset(pcm, 0, kRawSectorBytes);
            if (lsn < 0) continue;  // the pregap before track 1 is silence
            if (lsn != at_) cdio_paranoia_seek(paranoia_, lsn, SEEK_SET);
            at_ = lsn + 1;
            const int16_t* samples = cdio_paranoia_read_limited(paranoia_, nullptr, kRetries);
            if (!samples) {
                // Unreadable: silence, unless the disc has gone.
                if (++failures_ >= kSectorsPerSecond &&
                    ReadDriveStatus(device_) != DriveStatus::DiscIn) {
                    return false;
                }
                at_ = -1;
                continue;
            }
            failures_ = 0;
            for (int32_t s = 0; s < kRawSectorBytes / 2; ++s) {
                const auto v = static_cast<uint16_t>(samples[s]);
                pcm[2 * s] = static_cast<uint8_t>(v);
                pcm[2 * s + 1] = static_cast<uint8_t>(v >> 8);
            }
        }
        return true;
    }

  private:
    static constexpr int kRetries = 3;
    static constexpr int kSpeed = 8;  // a quiet speed, fast enough for reading ahead

    bool OpenDrive() {
        cdio_ = cdio_open(device_.c_str(), DRIVER_DEVICE);
        if (!cdio_) return false;
        drive_ = cdio_cddap_identify_cdio(cdio_, CDDA_MESSAGE_FORGETIT, nullptr);
        if (!drive_ || cdio_cddap_open(drive_) != 0) return false;
        cdio_cddap_speed_set(drive_, kSpeed);  // drives that refuse a cap read at their own
        paranoia_ = cdio_paranoia_init(drive_);
        if (!paranoia_) return false;
        cdio_paranoia_modeset(paranoia_, PARANOIA_MODE_FULL ^ PARANOIA_MODE_NEVERSKIP);
        return true;
    }

    std::string device_;
    CdIo_t* cdio_ = nullptr;
    cdrom_drive_t* drive_ = nullptr;
    cdrom_paranoia_t* paranoia_ = nullptr;
    int32_t at_ = -1;
    int32_t failures_ = 0;
};

class DriveCdAudio final : public DiscDevice {
  public:
    DriveCdAudio(audio::SoundOutput& output, std::string device)
        : DiscDevice(output), requested_(std::move(device)) {}
    ~DriveCdAudio() override { ForgetDisc(); }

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

    // Tray commands move the mechanism; they do not read the disc.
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
        QuietLibcdio();
        device_ = requested_;
        if (device_.empty()) {
            driver_id_t driver = DRIVER_DEVICE;
            char* found = cdio_get_default_device_driver(&driver);
            if (!found) return kCdNoDrive;
            device_ = found;
            std::free(found);
        }
#ifdef __linux__
        const int fd = ::open(device_.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0) return requested_.empty() ? kCdNoDrive : kCdDriveUnusable;
        ::close(fd);
#endif
        discSeen_ = false;
        return kCdOk;
    }

    int32_t ReadDisc(DiscLayout& disc, std::vector<CdText>& text) override {
        if (load_) {
            std::lock_guard<std::mutex> lock(load_->mutex);
            if (!load_->done) return kCdNoMedium;
            const int32_t error = load_->error;
            disc = std::move(load_->disc);
            text = std::move(load_->text);
            load_.reset();
            return error;
        }
        const DriveStatus status = ReadDriveStatus(device_);
        if (status != DriveStatus::DiscIn && status != DriveStatus::Unknown) return kCdNoMedium;
        load_ = std::make_shared<TocLoad>();
        std::thread([load = load_, device = device_] {
            DiscLayout disc;
            std::vector<CdText> text;
            const int32_t error = ReadToc(device, disc, text);
            std::lock_guard<std::mutex> lock(load->mutex);
            load->error = error;
            load->disc = std::move(disc);
            load->text = std::move(text);
            load->done = true;
        }).detach();
        return kCdNoMedium;
    }

    std::unique_ptr<SectorReader> OpenReader(int32_t&) override {
        return std::make_unique<DriveReader>(device_);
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
                break;
        }
        if (!load_) return false;
        mode = CdMode::NotReady;  // the table of contents is still being read
        return true;
    }

    CdPlayer::Options PlayOptions() const override {
        // A drive's reads take longer and vary: keep more queued, and never wait long on a stop.
        return {6, 6, 200};
    }

  private:
    std::string requested_;
    std::string device_;
    bool discSeen_ = false;
    std::shared_ptr<TocLoad> load_;
};

}  // namespace

void QuietLibcdio() {
    static std::once_flag once;
    std::call_once(once, [] { cdio_log_set_handler(LogHandler); });
}

std::unique_ptr<CdAudio> MakeDriveCdAudio(audio::SoundOutput& output, std::string device) {
    return std::make_unique<DriveCdAudio>(output, std::move(device));
}

}  // namespace orvane::cdaudio
