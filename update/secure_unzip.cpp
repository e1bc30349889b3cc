/*
 * Unpacks a zip from memory straight to disk, with libarchive reading on one side and writing on
 * the other. Each entry passes safeName() and acceptable() before anything of it is written, and
 * gets an absolute name below the destination. Links are judged twice: by their text before
 * writing, and by where they really lead once all entries are on disk. The first failure ends the
 * work and leaves what was already written.
 */
#include "update/secure_unzip.h"

#include <QDir>
#include <QFile>
#include <archive.h>
#include <archive_entry.h>
#include <filesystem>
#include <memory>

namespace fs = std::filesystem;

namespace {

struct ReadFree {
    void operator()(archive* a) const { archive_read_free(a); }
};
struct WriteFree {
    void operator()(archive* a) const { archive_write_free(a); }
};

// Compares part by part, so a neighbour whose name merely begins with the root's name is outside.
bool inside(const fs::path& root, const fs::path& path) {
    const auto [rootEnd, pathIt] =
        std::mismatch(root.begin(), root.end(), path.begin(), path.end());
    return rootEnd == root.end();
}

// A relative name of plain parts; "." parts are dropped.
std::optional<fs::path> safeName(const char* name) {
    if (!name || !*name) return std::nullopt;
    const fs::path path(name);
    if (path.has_root_path()) return std::nullopt;
    fs::path clean;
    for (const auto& part : path) {
        // Refused wherever it stands, even in "a/../b", which would stay inside.
        if (part == "..") return std::nullopt;
        if (part != "." && !part.empty()) clean /= part;
    }
    // A name such as "./" has no part left and makes the whole archive fail.
    if (clean.empty()) return std::nullopt;
    return clean;
}

// Entries may only be folders, regular files, or symlinks that stay in root
// (judged by their text here; chains are checked on disk afterwards).
bool acceptable(archive_entry* entry, const fs::path& root, const fs::path& full) {
    // A hard link names another file by path instead of carrying its own content, and that path is
    // not examined here.
    if (archive_entry_hardlink(entry)) return false;
    switch (archive_entry_filetype(entry)) {
    case AE_IFDIR:
        // Removes write access for group and others and the special bits, and gives the owner full
        // access, so later entries can be created inside: 0777 becomes 0755, 0500 becomes 0700.
        archive_entry_set_perm(entry, (archive_entry_perm(entry) & 0755) | 0700);
        return true;
    case AE_IFREG:
        // Execute bits survive, and the owner can read and write: 0755 stays, 0444 becomes 0644.
        archive_entry_set_perm(entry, (archive_entry_perm(entry) & 0755) | 0600);
        return true;
    case AE_IFLNK: {
        const char* target = archive_entry_symlink(entry);
        if (!target || !*target || fs::path(target).is_absolute()) return false;
        // The target counts from the link's folder: ../../x is accepted for a/b/link, where it
        // means x in root, but refused for a/link, where it leads above root.
        return inside(root, (full.parent_path() / target).lexically_normal());
    }
    default:
        return false;
    }
}

bool copyData(archive* in, archive* out) {
    const void* block = nullptr;
    size_t size = 0;
    la_int64_t offset = 0;
    for (;;) {
        // Blocks carry their own offset, which is passed on, so gaps in sparse files land in the
        // right place.
        const int r = archive_read_data_block(in, &block, &size, &offset);
        if (r == ARCHIVE_EOF) return true;
        // Warnings count as failures too, here and in the calls below.
        if (r != ARCHIVE_OK) return false;
        if (archive_write_data_block(out, block, size, offset) != ARCHIVE_OK) return false;
    }
}

// After unpacking, follow every symlink as the file system resolves it.
bool symlinksStayInside(const fs::path& root) {
    std::error_code ec;
    fs::recursive_directory_iterator it(root, ec), end;
    for (; !ec && it != end; it.increment(ec)) {
        if (!it->is_symlink(ec)) continue;
        // The text check cannot see through links. If a/b/s points to ../.., a link to a/b/s/../x
        // looks like a/b/x but leads beside root; resolving it on disk reveals that.
        const fs::path resolved = fs::weakly_canonical(it->path(), ec);
        if (ec || !inside(root, resolved)) return false;
    }
    return !ec;
}

} // namespace

bool extractZip(QByteArrayView bytes, const QString& destDir) {
    if (!QDir().mkpath(destDir)) return false;
    std::error_code ec;
    // No symlinks in the prefix: the secure-symlink check applies to every
    // part of the absolute names handed to the writer.
    const fs::path root = fs::canonical(QFile::encodeName(destDir).constData(), ec);
    if (ec) return false;

    std::unique_ptr<archive, ReadFree> in(archive_read_new());
    std::unique_ptr<archive, WriteFree> out(archive_write_disk_new());
    archive_read_support_format_zip(in.get());
    // With the permission option the modes set in acceptable() are applied as they are, without
    // the umask.
    archive_write_disk_set_options(out.get(), ARCHIVE_EXTRACT_PERM |
                                                  ARCHIVE_EXTRACT_SECURE_NODOTDOT |
                                                  ARCHIVE_EXTRACT_SECURE_SYMLINKS);
    // The reader works on the caller's bytes without copying them, so they must stay valid until
    // this function returns.
    if (archive_read_open_memory(in.get(), bytes.data(), static_cast<size_t>(bytes.size())) !=
        ARCHIVE_OK)
        return false;

    archive_entry* entry = nullptr;
    int entries = 0;
    for (;;) {
        const int r = archive_read_next_header(in.get(), &entry);
        if (r == ARCHIVE_EOF) break;
        if (r != ARCHIVE_OK) return false;
        const char* utf8 = archive_entry_pathname_utf8(entry);
        // The UTF-8 form is null when the stored name cannot be converted; the raw name is then
        // used and checked the same way.
        const auto name = safeName(utf8 ? utf8 : archive_entry_pathname(entry));
        if (!name) return false;
        const fs::path full = root / *name;
        if (!acceptable(entry, root, full)) return false;
        archive_entry_set_pathname(entry, full.c_str());
        if (archive_write_header(out.get(), entry) != ARCHIVE_OK) return false;
        // Only regular files have data to copy; for folders and links the header is all.
        if (archive_entry_filetype(entry) == AE_IFREG && !copyData(in.get(), out.get()))
            return false;
        if (archive_write_finish_entry(out.get()) != ARCHIVE_OK) return false;
        ++entries;
    }
    // Folder permissions are applied at close.
    if (archive_write_close(out.get()) != ARCHIVE_OK) return false;
    // An archive without entries counts as a failure. The links are followed only now, because a
    // link may come before its target in the archive.
    return entries > 0 && symlinksStayInside(root);
}
