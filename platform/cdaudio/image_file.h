// The files a disc image keeps its sound in, each read as the CD-DA PCM it holds (44.1 kHz
// stereo 16-bit little-endian): raw sectors (BINARY, MOTOROLA), sound files through libsndfile
// (FLAC, WAVE, AIFF, Ogg Vorbis) and MPEG audio through our own decoder.
//
// What a file is, is told by its content; the sheet's type only says which way to try first.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "platform/cdaudio/cue_sheet.h"

namespace orvane::cdaudio {

enum class ImageFileKind { Raw, Sound, Mpeg };

// One file opened for one playback. ReadAt is called on the player's thread only.
class ImageFile {
  public:
    virtual ~ImageFile() = default;
    // Fills `bytes` bytes from byte `offset` of what the file holds (a raw file's bytes, a sound
    // file's decoded PCM); zeros past its end, or where it cannot be read or decoded.
    virtual void ReadAt(uint64_t offset, uint8_t* out, size_t bytes) = 0;
};

// What a file holds, found without decoding it.
struct ImageFileInfo {
    ImageFileKind kind = ImageFileKind::Raw;
    uint64_t bytes = 0;  // raw: the file's size; sound and MPEG: the PCM, padded to whole sectors
    std::string format;  // what it is, for messages ("FLAC", "WAVE", "MPEG-1 Layer III")
};

// Looks at the file at `path` as a file of type `type` in the sheet. False with a one-line
// reason when it cannot be read or is not 44.1 kHz stereo 16-bit sound.
bool ProbeImageFile(const std::string& path, CueFileType type, ImageFileInfo& info,
                    std::string& reason);

// Opens a probed file for reading; null with a reason when it cannot be opened any more.
std::unique_ptr<ImageFile> OpenImageFile(const std::string& path, const ImageFileInfo& info,
                                         std::string& reason);

// A regular file opened for reading without blocking (a FIFO or device is refused), or -1 with
// the reason. `bytes` receives its size.
int OpenRegularFile(const std::string& path, uint64_t& bytes, std::string& reason);

}  // namespace orvane::cdaudio
