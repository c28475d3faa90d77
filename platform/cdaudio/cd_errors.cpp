/*
 * Turns the CD device's error codes into short English phrases fit to put in a message, one fixed
 * phrase per known code.
 */
#include <string>

#include "platform/cdaudio/cdaudio.h"

namespace orvane::cdaudio {

std::string CdErrorReason(int32_t code) {
    switch (code) {
        case kCdOk:
            return "no error";
        case kCdNoDrive:
            return "no CD drive was found";
        case kCdDriveUnusable:
            return "the CD drive cannot be used";
        case kCdImageUnreadable:
            return "the disc image (CUE/BIN) cannot be read";
        case kCdNoMedium:
            return "there is no disc in the drive";
        case kCdNotOpen:
            return "the CD device is not open";
        case kCdBadTrack:
            return "the disc has no such track";
        case kCdNotAudio:
            return "the disc has no audio track";
        case kCdUnsupported:
            return "this CD device cannot do that";
        case kCdNoAudioOutput:
            return "the sound output cannot be opened";
        case kCdDataTrack:
            return "the track is a data track";
        // Any code not named above still gets a readable text that carries its number, so a value
        // such as 99 becomes "CD device error 99" instead of an empty reason.
        default:
            return "CD device error " + std::to_string(code);
    }
}

}  // namespace orvane::cdaudio
