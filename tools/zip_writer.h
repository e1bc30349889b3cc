// Writing zip archives with libarchive: a whole bundle for a release, or any
// list of entries (tests build hostile archives with it).
#pragma once

#include <QByteArray>
#include <QString>
#include <optional>
#include <vector>

struct ZipEntry {
    enum class Type { file, folder, symlink };
    // Stored exactly as given: not checked, not cleaned.
    QString name;
    Type type = Type::file;
    QByteArray data; // file contents
    QString target;  // symlink target
    int perm = 0644; // permission bits

    static ZipEntry file(QString name, QByteArray data, int perm = 0644) {
        return {std::move(name), Type::file, std::move(data), {}, perm};
    }
    static ZipEntry folder(QString name) { return {std::move(name), Type::folder, {}, {}, 0755}; }
    static ZipEntry symlink(QString name, QString target) {
        return {std::move(name), Type::symlink, {}, std::move(target), 0777};
    }
};

// [any] The entries for folder and everything in it, named prefix + relative
// path, symlinks stored as symlinks, permissions kept; nothing when the
// folder cannot be read.
std::optional<std::vector<ZipEntry>> folderEntries(const QString& folder, const QString& prefix);

// [any] Writes entries as a zip file; nothing on success, else the reason.
std::optional<QString> writeZip(const QString& zipPath, const std::vector<ZipEntry>& entries);
