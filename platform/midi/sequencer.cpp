#include "platform/midi/midi.h"
