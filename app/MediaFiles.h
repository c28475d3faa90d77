// Which list a file belongs to, by the rule every part of the program shares, and the files a
// folder stands for.
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include "platform/media/media_kind.h"

using orvane::media::MediaKind;

// The kind of the file at `path` (see orvane::media::MediaKindOf), by its name as text or as
// the bytes the system has (a name that is not UTF-8 is found only by its bytes).
MediaKind MediaKindOf(const QString& path);
MediaKind MediaKindOf(const QByteArray& path);

// The files a path given by the user stands for: a file itself; a folder's files (not those of
// its subfolders) in name order; nothing for a path that is neither.
QStringList FilesOf(const QString& path);
