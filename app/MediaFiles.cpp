/*
 * Adapts the shared media-kind rule to Qt strings and byte names, and expands a user's path into
 * files. The QString overload encodes the name into the system's bytes first, so both overloads
 * judge the same bytes.
 */
#include "MediaFiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

MediaKind MediaKindOf(const QString& path) {
    return MediaKindOf(QFile::encodeName(path));
}

MediaKind MediaKindOf(const QByteArray& path) {
    return orvane::media::MediaKindOf(path.toStdString());
}

QStringList FilesOf(const QString& path) {
    const QFileInfo info(path);
    if (info.isFile()) return {info.absoluteFilePath()};
    if (!info.isDir()) return {};
    QStringList files;
    const QDir dir(info.absoluteFilePath());
    for (const QFileInfo& entry : dir.entryInfoList(QDir::Files | QDir::Readable, QDir::Name))
        files << entry.absoluteFilePath();
    return files;
}
