// What kind of file a path is, for every place that takes files from the user (the window's
// command line, drops and hand-overs, and orvane-play): one rule.
#pragma once

#include <string>

namespace orvane::media {

enum class MediaKind { Midi, Mpeg, DiscImage, Other };

// By extension, case aside: .mid .midi .rmi .kar (MIDI); .mp3 .mp2 .mp1 .mpa .mpga (MPEG
// audio); .cue (a disc image's sheet). Otherwise by the first bytes of a regular file: a
// Standard MIDI File ("MThd"), a RIFF MIDI file ("RIFF" .... "RMID"), or MPEG audio (an ID3v2
// tag, or two frame headers in a row within the first 1024 bytes). Anything else, a file that
// cannot be read, and what is not a regular file (a pipe is never read here) is Other. `path`
// is bytes, as the file system has them.
MediaKind MediaKindOf(const std::string& path);

// The extensions the rule knows, for messages: ".mid .midi .rmi .kar .mp3 .mp2 .mp1 .mpa .mpga
// .cue".
const char* KnownExtensions();

}  // namespace orvane::media
