// orvane-play's handling of MIDI files.
#pragma once

namespace orvane_play {

// True when the file at `path` holds a Standard MIDI File (or one in a RIFF "RMID" wrapper).
bool IsMidiFile(const char* path);

// When the command line names a MIDI file (by content, or a .mid/.rmi name), plays it (or with
// --info describes it), sets the exit code and returns true; otherwise false.
bool RunMidi(int argc, char** argv, int& exitCode);

}  // namespace orvane_play
