#include "platform/no_replace_rename.h"

#include <QFile>

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

bool flagRefused(int error) { return error == EINVAL || error == ENOSYS || error == EOPNOTSUPP; }

bool linksRefused(int error) { return error == EPERM || error == EOPNOTSUPP || error == ENOSYS || error == EXDEV; }

}  // namespace

RenameResult renameNoReplace(const QString& from, const QString& to) {
    const QByteArray src = QFile::encodeName(from);
    const QByteArray dst = QFile::encodeName(to);
    if (src.isEmpty() || dst.isEmpty()) return {false, ENOENT};
    if (::renameat2(AT_FDCWD, src.constData(), AT_FDCWD, dst.constData(), RENAME_NOREPLACE) == 0) return {true, 0};
    int error = errno;
    if (!flagRefused(error)) return {false, error};

    if (::link(src.constData(), dst.constData()) == 0) {
        if (::unlink(src.constData()) == 0) return {true, 0};
        error = errno;
        ::unlink(dst.constData());  // back to one name: the old one
        return {false, error};
    }
    error = errno;
    if (!linksRefused(error)) return {false, error};

    // No links (FAT): the new name is checked as late as possible; a race with another
    // program creating it in between is the file system's limit.
    struct stat st {};
    if (::lstat(dst.constData(), &st) == 0) return {false, EEXIST};
    if (::rename(src.constData(), dst.constData()) == 0) return {true, 0};
    return {false, errno};
}
