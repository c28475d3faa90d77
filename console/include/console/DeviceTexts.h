// The texts the window shows for the devices' error codes. The devices give codes (and plain
// reasons for logs); what a person reads is the console's.
#pragma once

#include <cstdint>
#include <string>

// A CD device's error (CdError); an unknown code gets a text that names the number.
std::string CdErrorText(int32_t code);
// The MIDI sequencer's error (MidiError); an unknown code gets a text that names the number.
std::string MidiErrorText(int32_t code);
