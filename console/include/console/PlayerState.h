// The console's state: the codes, the time display fields and the one record of the player.
// Plain C++ so that the layers below the console could read the fields they share.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>

// Which list and device the transport buttons drive.
enum SourceMode : int32_t { kSourceCd = 1, kSourceMidi = 2, kSourceMp3 = 3 };
// Which device is open.
enum DeviceState : int32_t { kDeviceNone = 0, kDeviceCd = 1, kDeviceMidi = 2, kDeviceMp3 = 3 };
// The console's idea of the playback state.
enum TransportState : int32_t { kStopped = 0, kPlaying = 1, kPaused = 2 };
// What happens when a track ends.
enum RepeatOption : int32_t { kRepeatNormal = 1, kRepeatOne = 2, kRepeatAll = 3 };
// Order of the CD tracks.
enum PlayOption : int32_t { kOrderNormal = 1, kOrderProgram = 2, kOrderRandom = 3 };

// A time display: hours, minutes, seconds, shown as "%d:%d:%d".
struct TimeFields {
    int32_t hours = 0;
    int32_t minutes = 0;
    int32_t seconds = 0;
};

// The time format and the start position the CD and MIDI play commands are given.
struct SetParms {
    uint32_t timeFormat = 0;
};
struct PlayParms {
    uint32_t from = 0;
    uint32_t to = 0;
};

struct PlayerState {
    static constexpr int32_t programCapacity = 100;
    static constexpr uint32_t timerInterval = 100;  // ms

    int32_t sourceMode = kSourceCd;
    // Not read before the initial update opens the CD device. The MP3 engine sets it when a
    // stream starts.
    std::atomic<int32_t> deviceState = kDeviceCd;
    std::atomic<int32_t> transport = kStopped;  // also written by the MP3 feeder thread
    int32_t repeatOption = kRepeatNormal;
    int32_t playOption = kOrderNormal;
    int32_t noDisc = 0;
    int32_t discSeen = 0;
    // CD track numbers of the program at positions 1 to programCapacity (position 0 unused).
    std::array<int32_t, programCapacity + 1> programList{};
    int32_t programPosition = 1;
    int32_t openMidiIndex = 1;
    int32_t selectedMidiIndex = 0;
    int32_t selectedMp3Index = 0;
    uint32_t mciDeviceId = 0;
    SetParms setParms;
    PlayParms playParms;
    uint32_t timerId = 0;
    TimeFields elapsed;
    TimeFields remaining;
    TimeFields total;
    std::atomic<int32_t> stopRequest = 0;  // raised by the console, lowered by the feeder thread
};
