// orvane-play's handling of MIDI files.
#pragma once

namespace orvane_play {

// When the command line names a MIDI file (a .mid .midi .rmi .kar name, or a MIDI file by its
// content: the rule the window uses too), plays it (or with
// --info describes it), sets the exit code and returns true; otherwise false.
bool RunMidi(int argc, char** argv, int& exitCode);

}  // namespace orvane_play
