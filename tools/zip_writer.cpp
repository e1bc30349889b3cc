/*
 * Reads a folder tree into a list of entries and writes such a list as a zip through libarchive.
 * The two halves share only ZipEntry, so writeZip also takes lists that never came from a disk.
 * File contents stay in memory from the walk until the list is dropped, so a bundle needs about
 * its own size in memory.
 */
#include "tools/zip_writer.h"

#include <QFile>
#include <archive.h>
#include <archive_entry.h>
#include <filesystem>
#include <memory>

namespace fs = std::filesystem;

std::optional<std::vector<ZipEntry>> folderEntries(const QString& folder, const QString& prefix) {
    std::error_code ec;
    const fs::path root(QFile::encodeName(folder).constData());
    std::vector<ZipEntry> entries;
    // The walk does not report the root itself, so its entry is added by hand, with mode 0755
    // rather than the folder's own.
    entries.push_back(ZipEntry::folder(prefix + u'/'));
    // If the root cannot be opened, ec is set and the loop is skipped, leaving the check after it
    // to return nothing. The iterator does not descend into symlinked folders by default.
    fs::recursive_directory_iterator it(root, ec), end;
    for (; !ec && it != end; it.increment(ec)) {
        // Looks at the link itself; status() would follow it and a linked folder would be stored
        // as a real one.
        const fs::file_status status = it->symlink_status(ec);
        if (ec) return std::nullopt;
        ZipEntry entry;
        // With root /a/X.app and prefix Korbelin.app, /a/X.app/Contents/Info.plist becomes
        // Korbelin.app/Contents/Info.plist.
        entry.name =
            prefix + u'/' +
            QFile::decodeName(it->path().lexically_relative(root).generic_string().c_str());
        entry.perm = static_cast<int>(status.permissions() & fs::perms::mask);
        if (fs::is_symlink(status)) {
            entry.type = ZipEntry::Type::symlink;
            entry.target = QFile::decodeName(fs::read_symlink(it->path(), ec).c_str());
        } else if (fs::is_directory(status)) {
            entry.type = ZipEntry::Type::folder;
            // The trailing slash is how zip names mark a folder.
            entry.name += u'/';
        } else {
            QFile file(QFile::decodeName(it->path().c_str()));
            // One unreadable file fails the whole listing, so an incomplete bundle is not passed
            // on.
            if (!file.open(QIODevice::ReadOnly)) return std::nullopt;
            entry.data = file.readAll();
        }
        entries.push_back(std::move(entry));
    }
    if (ec) return std::nullopt;
    return entries;
}

std::optional<QString> writeZip(const QString& zipPath, const std::vector<ZipEntry>& entries) {
    // The deleter frees the writer on the early error returns too.
    std::unique_ptr<archive, int (*)(archive*)> out(archive_write_new(), archive_write_free);
    archive_write_set_format_zip(out.get());
    if (archive_write_open_filename(out.get(), QFile::encodeName(zipPath).constData()) !=
        ARCHIVE_OK)
        return QString::fromLocal8Bit(archive_error_string(out.get()));

    std::unique_ptr<archive_entry, void (*)(archive_entry*)> entry(archive_entry_new(),
                                                                   archive_entry_free);
    for (const ZipEntry& e : entries) {
        // One entry object serves the whole loop, so it is cleared to keep a size or link target
        // from carrying over to the next entry.
        archive_entry_clear(entry.get());
        archive_entry_set_pathname_utf8(entry.get(), e.name.toUtf8().constData());
        archive_entry_set_perm(entry.get(), static_cast<mode_t>(e.perm));
        switch (e.type) {
        case ZipEntry::Type::file:
            archive_entry_set_filetype(entry.get(), AE_IFREG);
            // The size has to be known before the header is written, since libarchive accepts no
            // more data than it declares.
            archive_entry_set_size(entry.get(), e.data.size());
            break;
        case ZipEntry::Type::folder:
            archive_entry_set_filetype(entry.get(), AE_IFDIR);
            break;
        case ZipEntry::Type::symlink:
            archive_entry_set_filetype(entry.get(), AE_IFLNK);
            archive_entry_set_symlink_utf8(entry.get(), e.target.toUtf8().constData());
            break;
        }
        // Anything but ARCHIVE_OK counts as failure, warnings included. Folders, links and empty
        // files have no data, so only their header is written.
        if (archive_write_header(out.get(), entry.get()) != ARCHIVE_OK ||
            (!e.data.isEmpty() &&
             archive_write_data(out.get(), e.data.constData(),
                                static_cast<size_t>(e.data.size())) != e.data.size()))
            return QString::fromLocal8Bit(archive_error_string(out.get()));
    }
    // Closing writes the zip's central directory. It is done explicitly because an error from the
    // deleter would go unnoticed.
    if (archive_write_close(out.get()) != ARCHIVE_OK)
        return QString::fromLocal8Bit(archive_error_string(out.get()));
    return std::nullopt;
}
