#include "MediaFiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include "decoder/mpa.h"

namespace {

constexpr const char* kMidiSuffixes[] = {"mid", "midi", "rmi", "kar"};
constexpr const char* kMpegSuffixes[] = {"mp3", "mp2", "mp1", "mpa", "mpga"};
// The stream start looks for the first frame this far into the file.
constexpr int kMpegSearchBytes = 1024;

template <size_t N>
bool OneOf(const QString& suffix, const char* const (&names)[N]) {
    for (const char* name : names)
        if (suffix == QLatin1String(name)) return true;
    return false;
}

// A frame header at the start of `data`, and the next frame's header right after it.
bool TwoFramesAt(const QByteArray& data, int offset) {
    const auto* bytes = reinterpret_cast<const uint8_t*>(data.constData());
    MpegHeader header{};
    int32_t at = 0;
    if (!mpa_parse_header(bytes + offset, 4, &header, &at) || at != 0) return false;
    if (header.layer_code == 0 || header.bitrate == 0 || header.sample_rate == 0) return false;
    // The layout alone: it reads no decoder setting, so a stream may decode meanwhile.
    FrameLayout layout{};
    if (!mpa_frame_layout(&header, &layout)) return false;
    const int next = offset + layout.frame_bytes + (header.padding ? layout.slot_bytes : 0);
    if (next + 4 > data.size()) return offset == 0 && next == data.size();  // one frame alone
    MpegHeader second{};
    if (!mpa_parse_header(bytes + next, 4, &second, &at) || at != 0) return false;
    return second.id == header.id && second.layer_code == header.layer_code &&
           second.sample_rate == header.sample_rate;
}

bool LooksLikeMpeg(QFile& file) {
    const QByteArray start = file.read(kMpegSearchBytes);
    if (start.startsWith("ID3")) return true;
    file.seek(0);
    const QByteArray data = file.read(kMpegSearchBytes + 2 * 4096);  // room for the next frame
    for (int offset = 0; offset + 4 <= std::min<qsizetype>(data.size(), kMpegSearchBytes); ++offset)
        if (uint8_t(data[offset]) == 0xFF && TwoFramesAt(data, offset)) return true;
    return false;
}

}  // namespace

MediaKind MediaKindOf(const QString& path) {
    const QString suffix = QFileInfo(path).suffix().toLower();
    if (OneOf(suffix, kMidiSuffixes)) return MediaKind::Midi;
    if (OneOf(suffix, kMpegSuffixes)) return MediaKind::Mpeg;
    if (suffix == QLatin1String("cue")) return MediaKind::DiscImage;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return MediaKind::Other;
    const QByteArray head = file.read(12);
    if (head.startsWith("MThd")) return MediaKind::Midi;
    if (head.size() == 12 && head.startsWith("RIFF") && head.mid(8, 4) == "RMID")
        return MediaKind::Midi;
    file.seek(0);
    return LooksLikeMpeg(file) ? MediaKind::Mpeg : MediaKind::Other;
}

QStringList FilesOf(const QString& path) {
    const QFileInfo info(path);
    if (info.isFile()) return {info.absoluteFilePath()};
    if (!info.isDir()) return {};
    QStringList files;
    const QDir dir(info.absoluteFilePath());
    for (const QFileInfo& entry : dir.entryInfoList(QDir::Files | QDir::Readable, QDir::Name))
        files << entry.absoluteFilePath();
    return files;
}
