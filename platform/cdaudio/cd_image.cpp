// A disc image acting as a drive: the CUE sheet is the disc, and the drive's tray is simulated
// so that the disc can be "taken out" and "put back". The sheet's files are raw sectors (BIN),
// sound files (FLAC, WAVE, AIFF, Ogg Vorbis) or MPEG audio, one for the whole disc or one per
// track; see image_file.h.
//
// Files are opened without blocking and must be regular files: a sheet or file that is a FIFO or
// a device is refused at once instead of holding up the caller. A FILE name that names nothing
// is looked for beside it (FindFile); the file used instead is said on standard error.
#include <dirent.h>
#include <errno.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <set>

#include "disc_device.h"
#include "image_file.h"
#include "platform/text/printable.h"

namespace orvane::cdaudio {

namespace {

namespace fs = std::filesystem;

bool ReadSheet(const std::string& path, std::string& text, std::string& reason) {
    uint64_t bytes = 0;
    const int fd = OpenRegularFile(path, bytes, reason);
    if (fd < 0) return false;
    if (bytes > kMaxCueSheetBytes) {
        ::close(fd);
        reason = "the sheet is larger than 1 MB";
        return false;
    }
    text.resize(bytes);
    size_t got = 0;
    while (got < text.size()) {
        const ssize_t n = ::read(fd, text.data() + got, text.size() - got);
        if (n < 0) {
            reason = std::strerror(errno);
            ::close(fd);
            return false;
        }
        if (n == 0) break;
        got += static_cast<size_t>(n);
    }
    text.resize(got);
    ::close(fd);
    return true;
}

std::string Quoted(const std::string& name) {
    return "\"" + name + "\"";
}

// Sheets written on Windows separate folders with backslashes. In a CP932 name the byte 0x5C
// can also be the second byte of a character ("ソ" is 0x83 0x5C): that one stays.
std::string SlashPath(std::string name, bool cp932) {
    for (size_t i = 0; i < name.size(); ++i) {
        const auto c = static_cast<unsigned char>(name[i]);
        if (cp932 && ((c >= 0x81 && c <= 0x9F) || (c >= 0xE0 && c <= 0xFC))) {
            ++i;  // a lead byte: the next one belongs to it
        } else if (c == '\\') {
            name[i] = '/';
        }
    }
    return name;
}

std::string Lower(std::string text) {
    for (char& c : text) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return text;
}

const std::set<std::string> kSoundExtensions = {".flac", ".wav", ".wave", ".aif", ".aiff",
                                                ".aifc", ".ogg", ".oga",  ".mp3"};
const std::set<std::string> kRawExtensions = {".bin", ".img"};

// The regular files of a folder, by name.
std::vector<std::string> ListFolder(const fs::path& folder) {
    std::vector<std::string> names;
    std::error_code error;
    for (fs::directory_iterator it(folder.empty() ? fs::path(".") : folder, error), end;
         !error && it != end; it.increment(error)) {
        if (it->is_regular_file(error)) names.push_back(it->path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

bool Exists(const fs::path& path) {
    std::error_code error;
    return fs::exists(path, error);
}

// Where a FILE line's file is: as written (in UTF-8, then as the sheet's bytes); else beside it,
// the same name with another sound extension (a sheet naming "x.wav" next to "x.flac"); else,
// for a sheet of one FILE, the sheet's own name with such an extension, then the one sound file
// (or BIN) of the folder. Several candidates at the last step are an error that names them:
// nothing is guessed.
struct FileSearch {
    fs::path path;
    std::string note;   // how it was found, when not by its name
    std::string error;  // nothing found
};

FileSearch FindFile(const fs::path& sheetPath, const CueSheet& sheet, size_t index) {
    const CueFile& file = sheet.files[index];
    const bool cp932 = sheet.encoding == "CP932";
    const fs::path folder = sheetPath.parent_path();
    auto place = [&](const std::string& name) {
        const fs::path named(name);
        return named.is_absolute() ? named : folder / named;
    };
    std::vector<fs::path> named = {place(SlashPath(file.name, false))};
    if (file.rawName != file.name) named.push_back(place(SlashPath(file.rawName, cp932)));
    FileSearch found;
    for (const fs::path& p : named) {
        if (Exists(p)) {
            found.path = p;
            return found;
        }
    }
    const bool raw = file.type == CueFileType::Binary || file.type == CueFileType::Motorola;
    const std::string where = sheetPath.filename().string() + " line " + std::to_string(file.line) +
                              ": " + Quoted(file.name);
    auto byExtension = [&](const fs::path& dir, const std::string& stem,
                           const std::set<std::string>& extensions) -> fs::path {
        for (const std::string& name : ListFolder(dir)) {
            const fs::path p(name);
            if (p.stem().string() == stem && extensions.count(Lower(p.extension().string()))) {
                return dir / p;
            }
        }
        return {};
    };
    std::vector<const std::set<std::string>*> kinds = {&kSoundExtensions};
    if (raw) kinds.insert(kinds.begin(), &kRawExtensions);
    // The same name with another extension.
    for (const fs::path& p : named) {
        for (const auto* extensions : kinds) {
            const fs::path other = byExtension(p.parent_path(), p.stem().string(), *extensions);
            if (!other.empty()) {
                found.path = other;
                found.note = where + " not found; playing " + Quoted(other.filename().string()) +
                             " (the same name with another extension)";
                return found;
            }
        }
    }
    std::string tried = Quoted(named[0].filename().string());
    if (named.size() > 1) tried += " (also as the sheet's bytes)";
    tried += ", the same name with another extension";
    if (sheet.files.size() == 1) {
        for (const auto* extensions : kinds) {
            const fs::path own = byExtension(folder, sheetPath.stem().string(), *extensions);
            if (!own.empty()) {
                found.path = own;
                found.note = where + " not found; playing " + Quoted(own.filename().string()) +
                             " (the sheet's own name)";
                return found;
            }
        }
        tried += ", the sheet's own name";
        for (const auto* extensions : kinds) {
            std::vector<std::string> candidates;
            for (const std::string& name : ListFolder(folder)) {
                if (extensions->count(Lower(fs::path(name).extension().string()))) {
                    candidates.push_back(name);
                }
            }
            if (candidates.size() == 1) {
                found.path = folder / candidates[0];
                found.note = where + " not found; playing " + Quoted(candidates[0]) +
                             " (the only " + (extensions == &kRawExtensions ? "BIN" : "sound") +
                             " file beside the sheet)";
                return found;
            }
            if (candidates.size() > 1) {
                std::string list;
                for (const std::string& c : candidates)
                    list += (list.empty() ? "" : ", ") + Quoted(c);
                found.error = where + " not found (tried " + tried + "); the folder holds " +
                              std::to_string(candidates.size()) + " " +
                              (extensions == &kRawExtensions ? "BIN" : "sound") + " files (" +
                              list + "), so none is guessed";
                return found;
            }
        }
    }
    found.error = where + " not found (tried " + tried + ")";
    return found;
}

// The files of one playback.
class ImageReader final : public SectorReader {
  public:
    ImageReader(std::vector<std::unique_ptr<ImageFile>> files, std::vector<DiscSpan> spans)
        : files_(std::move(files)), spans_(std::move(spans)) {}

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
        files_[static_cast<size_t>(span.file)]->ReadAt(
            span.offset + static_cast<uint64_t>(first) * sectorBytes, into, want);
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

    std::vector<std::unique_ptr<ImageFile>> files_;
    std::vector<DiscSpan> spans_;
    std::vector<uint8_t> scratch_;
};

class ImageCdAudio final : public DiscDevice {
  public:
    ImageCdAudio(audio::SoundOutput& output, std::string cuePath, bool trayOpen)
        : DiscDevice(output), cuePath_(std::move(cuePath)), trayOpen_(trayOpen) {}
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

    std::string ErrorDetail() const override { return detail_; }

  protected:
    // The sheet and every file it names must be readable for the device to open, tray or not.
    int32_t CheckSource() override {
        DiscLayout disc;
        std::vector<CdText> text;
        return ReadImage(disc, text);
    }

    int32_t ReadDisc(DiscLayout& disc, std::vector<CdText>& text) override {
        if (trayOpen_) return kCdNoMedium;
        return ReadImage(disc, text);
    }

    int32_t ReadImage(DiscLayout& disc, std::vector<CdText>& text) {
        detail_.clear();
        std::string sheetText;
        std::string reason;
        if (!ReadSheet(cuePath_, sheetText, reason) || !ParseCueSheet(sheetText, sheet_, reason)) {
            return Refuse(cuePath_ + ": " + reason);
        }
        paths_.clear();
        infos_.clear();
        std::vector<uint64_t> sizes;
        for (size_t f = 0; f < sheet_.files.size(); ++f) {
            CueFile& file = sheet_.files[f];
            const FileSearch found = FindFile(cuePath_, sheet_, f);
            if (!found.error.empty()) return Refuse(found.error);
            if (!found.note.empty()) Say(found.note);
            ImageFileInfo info;
            if (!ProbeImageFile(found.path.string(), file.type, info, reason)) {
                return Refuse(found.path.string() + " (" + Where(file) + "): " + reason);
            }
            // What the file holds decides how it is read, whatever the sheet called it.
            if (info.kind != ImageFileKind::Raw) {
                file.type =
                    info.kind == ImageFileKind::Mpeg ? CueFileType::Mp3 : CueFileType::Audio;
                file.bigEndian = false;
            }
            paths_.push_back(found.path.string());
            infos_.push_back(info);
            sizes.push_back(info.bytes);
        }
        if (!CheckTracksInFiles()) return kCdImageUnreadable;
        if (!LayOutDisc(sheet_, sizes, disc, reason)) return Refuse(cuePath_ + ": " + reason);
        if (disc.cutFile >= 0) {
            const auto cut = static_cast<size_t>(disc.cutFile);
            Say(Where(sheet_.files[cut]) + ": " +
                Quoted(std::filesystem::path(paths_[cut]).filename().string()) +
                " goes on past the " + std::to_string(kMaxDiscMinutes) +
                "-minute limit of a disc image; the disc ends at " + MsfText(kMaxDiscSectors) +
                ", and the last " + MsfText(disc.cutSectors) + " of the file is not played");
        }
        text.assign(sheet_.tracks.size() + 1, CdText{});
        text[0] = {sheet_.title, sheet_.performer};
        for (size_t t = 0; t < sheet_.tracks.size(); ++t) {
            text[t + 1] = {sheet_.tracks[t].title, sheet_.tracks[t].performer};
        }
        return kCdOk;
    }

    std::unique_ptr<SectorReader> OpenReader(int32_t& error) override {
        std::vector<std::unique_ptr<ImageFile>> files;
        for (size_t f = 0; f < paths_.size(); ++f) {
            std::string reason;
            files.push_back(OpenImageFile(paths_[f], infos_[f], reason));
            if (!files.back()) {
                error = Refuse(paths_[f] + ": " + reason);
                return nullptr;
            }
        }
        return std::make_unique<ImageReader>(std::move(files), Disc().spans);
    }

    bool MechanismMode(CdMode& mode) override {
        if (!trayOpen_) return false;
        mode = CdMode::Open;
        return true;
    }

  private:
    std::string Where(const CueFile& file) const {
        return std::filesystem::path(cuePath_).filename().string() + " line " +
               std::to_string(file.line);
    }

    int32_t Refuse(std::string reason) {
        detail_ = std::move(reason);
        return kCdImageUnreadable;
    }

    // A file used in place of the one named, and the like: said once on standard error.
    void Say(const std::string& note) {
        if (said_.insert(note).second) {
            std::fprintf(stderr, "%s: %s\n", program_invocation_short_name,
                         text::Printable(note).c_str());
        }
    }

    // A sound file holds no data track, and a track starts before the sound ends: a sheet that
    // says more than its file holds was made for another file.
    bool CheckTracksInFiles() {
        for (const CueTrack& t : sheet_.tracks) {
            for (const auto& [file, index] :
                 {std::pair{t.index0File, t.index0}, std::pair{t.index1File, t.index1}}) {
                if (file < 0) continue;
                const CueFile& f = sheet_.files[static_cast<size_t>(file)];
                if (!f.Decoded()) continue;
                const std::string name = Quoted(
                    std::filesystem::path(paths_[static_cast<size_t>(file)]).filename().string());
                if (!t.audio) {
                    Refuse(Where(f) + ": track " + std::to_string(t.number) +
                           " is a data track, but " + name + " is a sound file");
                    return false;
                }
                const auto sectors =
                    static_cast<int64_t>(infos_[static_cast<size_t>(file)].bytes / kRawSectorBytes);
                if (index > sectors) {
                    Refuse(Where(f) + ": track " + std::to_string(t.number) + " starts at " +
                           MsfText(index) + ", but " + name + " ends at " + MsfText(sectors) +
                           " (" + infos_[static_cast<size_t>(file)].format + ")");
                    return false;
                }
            }
        }
        return true;
    }

    std::string cuePath_;
    bool trayOpen_;
    CueSheet sheet_;
    std::vector<std::string> paths_;
    std::vector<ImageFileInfo> infos_;
    std::string detail_;
    std::set<std::string> said_;
};

}  // namespace

std::unique_ptr<CdAudio> MakeImageCdAudio(audio::SoundOutput& output, std::string cuePath,
                                          bool trayOpen) {
    return std::make_unique<ImageCdAudio>(output, std::move(cuePath), trayOpen);
}

std::unique_ptr<CdAudio> MakeCdAudio(audio::SoundOutput& output, const CdSource& source) {
    if (source.kind == CdSource::Kind::Image) {
        return MakeImageCdAudio(output, source.path, source.trayOpen);
    }
    return MakeDriveCdAudio(output, source.path);
}

}  // namespace orvane::cdaudio
