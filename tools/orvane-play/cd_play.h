// orvane-play's disc options (--cd-image, --cd).
#pragma once

// True when the command line asks for a disc.
bool IsCdPlayCommand(int argc, char** argv);
// Plays the disc the command line names; returns the exit code.
int RunCdPlay(int argc, char** argv);
