// What the desktop (media keys, sound applets, a second start of the program) may ask of the
// player and read from it. The application fills it from the console, so that every request goes
// through the console's own commands (the ones the window's buttons call); a test fills it with a
// fake. An empty function means the player cannot do that (yet): a request for it is ignored and
// the matching "Can..." reads false.
#pragma once

#include <QByteArrayList>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <functional>

#include "console/NowPlaying.h"

// What became of files handed to the player: how many joined a list (or were loaded as the disc),
// and one line for each that did not, naming it and saying why.
struct AddResult {
    int added = 0;
    QStringList problems;
};

struct PlayerControl {
    // The transport buttons.
    std::function<void()> play, pause, playPause, stop, next, previous;
    // What plays now, as the console last said it (reading it touches no device).
    std::function<NowPlaying()> now;
    // Has `changed` told what plays every time it changes (once per command or tick of the
    // player that changed it).
    std::function<void(std::function<void(const NowPlaying&)> changed)> listen;
    // Plays the current track or file from `positionUs` into it; false when it cannot.
    std::function<bool(int64_t positionUs)> seek;
    // The output's volume in per cent (0 to 100); a new volume is kept for the next start.
    std::function<int()> volume;
    std::function<void(int percent)> setVolume;
    // Files for the lists (absolute paths, as the file system's bytes: a name that is not UTF-8
    // keeps them), as the command line adds them. A disc image (CUE sheet) among them takes the
    // CD's place.
    std::function<AddResult(const QByteArrayList&)> addFiles;
    // A disc image (CUE sheet) in place of the CD: empty, or what keeps it from loading.
    std::function<QString(const QString&)> loadDiscImage;
    // One file from the desktop (a MIDI, MPEG audio or CUE file): it joins its list (or becomes
    // the disc) and plays when nothing plays. Empty, or why it was not taken.
    std::function<QString(const QString&)> openFile;
    // True while the window takes no input (a message box is open): requests are dropped.
    std::function<bool()> busy;
    // The window.
    std::function<void()> raise, quit;
};
