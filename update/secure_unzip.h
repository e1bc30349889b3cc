// Unpacking a verified zip archive with libarchive, never writing outside the
// destination folder.
#pragma once

#include <QByteArrayView>
#include <QString>

// [worker] Unpacks the zip held in bytes into destDir (created when missing),
// keeping executable bits and symlinks. Refuses the whole archive when any
// entry is absolute, has a ".." part, is neither a folder, a regular file nor
// a symlink, would write through a symlink, or is a symlink that points out
// of destDir. On false, destDir may hold part of the archive: the caller
// removes it.
bool extractZip(QByteArrayView bytes, const QString& destDir);
