// A disc image (CUE sheet with its BIN files) acting as a drive: the sheet is the disc, and the
// drive's tray is simulated so that the disc can be "taken out" and "put back".
//
// Files are opened without blocking and must be regular files: a sheet or BIN that is a FIFO or
// a device is refused at once instead of holding up the caller.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>

#include "disc_device.h"

namespace orvane::cdaudio {

namespace {

// A regular file opened for reading, or -1. `bytes` receives its size.
int OpenRegular(const std::string& path, uint64_t& bytes) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return -1;
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return -1;
    }
    bytes = static_cast<uint64_t>(st.st_size);
    return fd;
}

bool ReadSheet(const std::string& path, std::string& text) {
    uint64_t bytes = 0;
    const int fd = OpenRegular(path, bytes);
    if (fd < 0) return false;
    bool ok = bytes <= kMaxCueSheetBytes;
    if (ok) {
        text.resize(bytes);
        size_t got = 0;
        while (got < text.size()) {
            const ssize_t n = ::read(fd, text.data() + got, text.size() - got);
            if (n <= 0) break;
            got += static_cast<size_t>(n);
        }
        text.resize(got);
    }
    ::close(fd);
    return ok;
}

// The BIN files of one playback, read with pread.
class ImageReader final : public SectorReader {
  public:
    ImageReader(std::vector<int> fds, std::vector<DiscSpan> spans)
        : fds_(std::move(fds)), spans_(std::move(spans)) {}
    ~ImageReader() override {
        for (int fd : fds_) ::close(fd);
    }

    bool Read(int32_t lsn, int32_t count, uint8_t* pcm) override {
        while (count > 0) {
            // The span holding `lsn` (spans are in disc order).
            auto it = std::upper_bound(spans_.begin(), spans_.end(), lsn,
                                       [](int32_t l, const DiscSpan& s) { return l < s.lsn; });
            int32_t n = count;
            if (it == spans_.begin()) {
                n = std::min(count, spans_.empty() ? count : spans_.front().lsn - lsn);
                std::memset(pcm, 0, static_cast<size_t>(n) * kRawSectorBytes);
            } else {
                const DiscSpan& span = *--it;
                n = std::clamp(span.lsn + span.sectors - lsn, 0, count);
                if (n == 0) n = count;  // past the end of the disc
                const bool inSpan = lsn < span.lsn + span.sectors;
                if (inSpan && span.file >= 0) {
                    ReadSpan(span, lsn - span.lsn, n, pcm);
                } else {
                    std::memset(pcm, 0, static_cast<size_t>(n) * kRawSectorBytes);
                }
            }
            lsn += n;
            count -= n;
            pcm += static_cast<size_t>(n) * kRawSectorBytes;
        }
        return true;
    }

  private:
    void ReadSpan(const DiscSpan& span, int32_t first, int32_t n, uint8_t* pcm) {
        const size_t sectorBytes = static_cast<size_t>(span.sectorBytes);
        const size_t want = static_cast<size_t>(n) * sectorBytes;
        uint8_t* into = pcm;
        if (sectorBytes != kRawSectorBytes) {
            scratch_.resize(want);
            into = scratch_.data();
        }
        const off_t at =
            static_cast<off_t>(span.offset + static_cast<uint64_t>(first) * sectorBytes);
        size_t got = 0;
        while (got < want) {
            const ssize_t r = ::pread(fds_[static_cast<size_t>(span.file)], into + got, want - got,
                                      at + static_cast<off_t>(got));
            if (r <= 0) break;
            got += static_cast<size_t>(r);
        }
        std::memset(into + got, 0, want - got);  // a file cut short since it was opened
        if (into != pcm) {
            // Sectors with subcode after the audio: keep the audio.
            for (int32_t i = 0; i < n; ++i) {
                std::memcpy(pcm + static_cast<size_t>(i) * kRawSectorBytes,
                            scratch_.data() + static_cast<size_t>(i) * sectorBytes,
                            kRawSectorBytes);
            }
        }
        if (span.bigEndian) {
            uint8_t* end = pcm + static_cast<size_t>(n) * kRawSectorBytes;
            for (uint8_t* p = pcm; p < end; p += 2) std::swap(p[0], p[1]);
        }
    }

    std::vector<int> fds_;
    std::vector<DiscSpan> spans_;
    std::vector<uint8_t> scratch_;
};

class ImageCdAudio final : public DiscDevice {
  public:
    ImageCdAudio(std::string cuePath, bool trayOpen, AudioOutFactory output)
        : DiscDevice(std::move(output)), cuePath_(std::move(cuePath)), trayOpen_(trayOpen) {}
    ~ImageCdAudio() override { ForgetDisc(); }

    bool MediaPresent() override { return IsOpen() && !trayOpen_ && LoadDisc() == kCdOk; }

    // The tray only changes a flag: the disc is gone while it is open (playback ends).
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
    // The sheet and every file it names must be readable for the device to open, tray or not.
    int32_t CheckSource() override {
        DiscLayout disc;
        return ReadImage(disc);
    }

    int32_t ReadDisc(DiscLayout& disc) override {
        if (trayOpen_) return kCdNoMedium;
        return ReadImage(disc);
    }

    int32_t ReadImage(DiscLayout& disc) {
        std::string text;
        std::string error;
        if (!ReadSheet(cuePath_, text) || !ParseCueSheet(text, sheet_, error)) {
            return kCdImageUnreadable;
        }
        paths_.clear();
        std::vector<uint64_t> sizes;
        for (const CueFile& file : sheet_.files) {
            paths_.push_back(FilePath(file.name));
            uint64_t bytes = 0;
            const int fd = OpenRegular(paths_.back(), bytes);
            if (fd < 0) return kCdImageUnreadable;
            ::close(fd);
            sizes.push_back(bytes);
        }
        return LayOutDisc(sheet_, sizes, disc, error) ? kCdOk : kCdImageUnreadable;
    }

    std::unique_ptr<SectorReader> OpenReader(int32_t& error) override {
        std::vector<int> fds;
        for (const std::string& path : paths_) {
            uint64_t bytes = 0;
            const int fd = OpenRegular(path, bytes);
            if (fd < 0) {
                for (int f : fds) ::close(f);
                error = kCdImageUnreadable;
                return nullptr;
            }
            fds.push_back(fd);
        }
        return std::make_unique<ImageReader>(std::move(fds), Disc().spans);
    }

    bool MechanismMode(CdMode& mode) override {
        if (!trayOpen_) return false;
        mode = CdMode::Open;
        return true;
    }

  private:
    // A FILE name is relative to the sheet's folder; sheets written on Windows use backslashes.
    std::string FilePath(std::string name) const {
        std::replace(name.begin(), name.end(), '\\', '/');
        const std::filesystem::path file(name);
        if (file.is_absolute()) return file.string();
        return (std::filesystem::path(cuePath_).parent_path() / file).string();
    }

    std::string cuePath_;
    bool trayOpen_;
    CueSheet sheet_;
    std::vector<std::string> paths_;
};

}  // namespace

std::unique_ptr<CdAudio> MakeImageCdAudio(std::string cuePath, bool trayOpen,
                                          AudioOutFactory output) {
    return std::make_unique<ImageCdAudio>(std::move(cuePath), trayOpen, std::move(output));
}

std::unique_ptr<CdAudio> MakeCdAudio(const CdSource& source, AudioOutFactory output) {
    if (source.kind == CdSource::Kind::Image) {
        return MakeImageCdAudio(source.path, source.trayOpen, std::move(output));
    }
    return MakeDriveCdAudio(source.path, std::move(output));
}

}  // namespace orvane::cdaudio
