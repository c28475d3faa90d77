// What plays now, as the console and its devices know it: the source, the track or file, its
// words, its length and what of it has been heard, the transport state, and what the transport
// can do in the chosen mode. The desktop reads this, never the window's boxes.
#pragma once

#include <cstdint>
#include <map>
#include <string>

#include "console/PlayerState.h"

struct NowPlaying {
    // The device of what is current; kDeviceNone when nothing is.
    int32_t device = kDeviceNone;
    // CD: the track's number; MIDI and MP3: the file's 1-based place in its list; 0 when nothing
    // is current.
    int32_t track = 0;
    // MIDI and MP3: the file, as the file system's bytes.
    std::string path;
    // UTF-8. CD: the sheet's or CD-Text's title and performer of the track (else "Track N" and
    // the disc's performer), the disc's title as the album. MIDI: the sequence name, else the
    // file's name. MP3: the tags' title, artist and album, else the file's name as the title.
    std::string title;
    std::string artist;
    std::string album;
    int64_t lengthUs = 0;    // of the track or file; 0 when it is not known
    int64_t positionUs = 0;  // heard, from the start of the track or file
    int32_t transport = kStopped;

    // What the transport buttons of the chosen mode can do now.
    bool canPlay = false;
    bool canPause = false;  // never in MP3 mode: the engine has no pause
    bool canGoNext = false;
    bool canGoPrevious = false;
    bool canSeek = false;  // a CD track or a MIDI file that plays or is paused

    bool operator==(const NowPlaying&) const = default;
};

// What the console shows and plays, as its listeners are told it after a command or a tick that
// changed it: what plays now, and the texts of the window's boxes by control id (the track or
// file, the three times, the status and the mode).
struct ConsoleSnapshot {
    NowPlaying now;
    std::map<int, std::string> boxes;

    bool operator==(const ConsoleSnapshot&) const = default;
};
