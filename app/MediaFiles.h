// Which list a file belongs to: MIDI files and MPEG audio files, known by their extension, or by
// their first bytes where the extension says neither. And the files a folder stands for.
#pragma once

#include <QString>
#include <QStringList>

enum class MediaKind { Midi, Mpeg, DiscImage, Other };

// By extension (.mid .midi .rmi .kar; .mp3 .mp2 .mp1 .mpa .mpga; .cue, a disc image's sheet);
// otherwise by content: a
// Standard MIDI File ("MThd"), a RIFF MIDI file ("RIFF" .... "RMID"), or MPEG audio (an ID3v2
// tag, or two frame headers in a row within the first 1024 bytes). A file that cannot be read is
// Other.
MediaKind MediaKindOf(const QString& path);

// The files a path given by the user stands for: a file itself; a folder's files (not those of
// its subfolders) in name order; nothing for a path that is neither.
QStringList FilesOf(const QString& path);
