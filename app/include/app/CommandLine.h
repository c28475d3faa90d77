// The command line: orvane [--cd-device DEV | --cd-image CUE] [--soundfont SF2]
// [--audio-device NAME] [FILE...], --list-audio-devices, --help, --version, and the toolkit's own
// options (-style NAME, -platform NAME, ...), which are left for QApplication.
#pragma once

#include <QString>
#include <QStringList>

#include "platform/cdaudio/cdaudio.h"

struct CommandLine {
    enum class Action { Run, Help, Version, ListAudioDevices, Error };
    Action action = Action::Run;
    orvane::cdaudio::CdSource cd;  // the first drive found unless an option names another source
    QStringList files;             // MIDI and MP3 files for the lists, in order
    QString screenshot;            // PNG to save of the window once it shows; the program then ends
    QString soundFont;             // SoundFont for MIDI files; empty: the MIDI device's choice
    QString
        audioDevice;    // sound device by SDL's name; empty: ORVANE_AUDIO_DEVICE, else the default
    bool play = false;  // press play once the window shows
    QString error;      // what is wrong, for Action::Error
    bool platformGiven = false;  // -platform names where the window goes (no display needed)
};

// `args` without the program name.
CommandLine ParseCommandLine(const QStringList& args);

QString HelpText();
QString VersionText();
