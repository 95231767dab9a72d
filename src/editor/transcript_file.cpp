/*
 * Reads and writes transcript files. read refuses directories and oversized files, guesses the
 * encoding from the bytes and turns every line break into CR LF. write encodes the text and hands
 * the bytes to writeBytes, which writes a temporary file beside the target, flushes it to disk and
 * renames it over the target, so the old file is replaced whole or not at all. Every failure comes
 * back as a message naming the file; success is an empty string.
 */
#include "editor/transcript_file.h"

#include "platform/cp1251_codec.h"

#include <QFile>
#include <QFileInfo>
#include <QStringDecoder>

#include <algorithm>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace transcript {
namespace {

QString cannotCreate(const QString& path, const QString& reason) {
    return QStringLiteral("Cannot create file \"%1\". %2").arg(path, reason);
}

QString cannotOpen(const QString& path, const QString& reason) {
    return QStringLiteral("Cannot open file \"%1\". %2").arg(path, reason);
}

QString systemReason(int err) { return QString::fromLocal8Bit(std::strerror(err)); }

mode_t currentUmask() {
    // The mask can only be read by setting it, so it is set to 0 and then restored at once.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    return mask;
}

}  // namespace

// CR LF, a lone CR and a lone LF all become CR LF: a, CR, b, LF, c, CR LF gives a CR LF b CR LF c
// CR LF. A CR followed by an LF consumes both characters.
QString normaliseLineBreaks(const QString& text) {
    QString out;
    // The extra sixteenth leaves room for the one character that each LF-only or CR-only break
    // gains.
    out.reserve(text.size() + text.size() / 16);
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (c == QLatin1Char('\r')) {
            out += QStringLiteral("\r\n");
            if (i + 1 < text.size() && text[i + 1] == QLatin1Char('\n')) ++i;
        } else if (c == QLatin1Char('\n')) {
            out += QStringLiteral("\r\n");
        } else {
            out += c;
        }
    }
    return out;
}

ReadResult read(const QString& path) {
    ReadResult r;
    const QByteArray native = QFile::encodeName(path);
    const int fd = ::open(native.constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        r.error = cannotOpen(path, systemReason(errno));
        return r;
    }
    QFile file;
    // From here on the QFile owns the descriptor and closes it on every return; only a failed open
    // needs the explicit close.
    if (!file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        r.error = cannotOpen(path, file.errorString());
        return r;
    }
    struct stat st {};
    // Opening a directory for reading succeeds, so a directory is caught here by its mode.
    if (::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
        r.error = cannotOpen(path, systemReason(EISDIR));
        return r;
    }
    // Checked before reading so that a huge file is never loaded, and again after reading, since
    // the bytes read can differ from the reported size.
    if (file.size() > kCapacityBytes) {
        r.error = QStringLiteral("Text exceeds memo capacity");
        return r;
    }
    const QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError) {
        r.error = cannotOpen(path, file.errorString());
        return r;
    }
    if (bytes.size() > kCapacityBytes) {
        r.error = QStringLiteral("Text exceeds memo capacity");
        return r;
    }
    r.text = normaliseLineBreaks(decode(bytes, &r.encoding));
    r.ok = true;
    return r;
}

// Writes all of `bytes` to `fd`; false with errno set when any write falls short.
bool writeAll(int fd, const QByteArray& bytes) {
    qsizetype done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.constData() + done, std::size_t(bytes.size() - done));
        if (n < 0) {
            // A write interrupted by a signal is retried; a partial write advances done, and the
            // loop then writes the rest.
            if (errno == EINTR) continue;
            return false;
        }
        done += n;
    }
    return true;
}

QString decode(const QByteArray& bytes, Encoding* found) {
    static const QByteArray mark("\xEF\xBB\xBF");
    // A UTF-8 mark wins and is stripped. All-ASCII bytes are never tried as UTF-8 and are reported
    // as Cp1251. Other bytes count as UTF-8 only if they decode without error: the CP1251 pair C4
    // E0 fails because E0 cannot follow C4, so it falls through to Cp1251.
    if (bytes.startsWith(mark)) {
        *found = Encoding::Utf8WithMark;
        return QString::fromUtf8(bytes.mid(mark.size()));
    }
    const bool ascii = std::all_of(bytes.begin(), bytes.end(), [](char c) { return uchar(c) < 0x80; });
    if (!ascii) {
        // Stateless: a sequence cut off at the end counts as an error instead of waiting for more
        // input.
        QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
        QString text = utf8(bytes);
        if (!utf8.hasError()) {
            *found = Encoding::Utf8;
            return text;
        }
    }
    *found = Encoding::Cp1251;
    return cp1251::decode(bytes);
}

QByteArray encode(const QString& text, Encoding encoding) {
    switch (encoding) {
    case Encoding::Utf8: return text.toUtf8();
    case Encoding::Utf8WithMark: return QByteArray("\xEF\xBB\xBF") + text.toUtf8();
    case Encoding::Cp1251: break;
    }
    return cp1251::encode(text);
}

QString write(const QString& path, const QString& text, Encoding encoding) {
    return writeBytes(path, encode(text, encoding));
}

QString writeBytes(const QString& path, const QByteArray& bytes) {
    const QByteArray native = QFile::encodeName(path);
    struct stat st {};
    const bool exists = ::stat(native.constData(), &st) == 0;
    if (exists) {
        // An existing directory or an unwritable file is refused before anything is created.
        if (S_ISDIR(st.st_mode)) return cannotCreate(path, systemReason(EISDIR));
        // A file made read-only stays unwritten, whoever runs the program.
        if ((st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0 || ::access(native.constData(), W_OK) != 0)
            return cannotCreate(path, systemReason(EACCES));
    }
    // Every write is checked here: a short write (disk full, file size limit) must fail the
    // save, and the old file is replaced only by a complete new one.
    const QFileInfo info(path);
    // The temporary file sits in the target's own folder, so the rename stays on one file system:
    // t.txt gets a hidden .t.txt.XXXXXX, and mkstemp replaces the X's.
    QByteArray temp = QFile::encodeName(info.absolutePath() + QStringLiteral("/.") + info.fileName() + QStringLiteral(".XXXXXX"));
    const int fd = ::mkstemp(temp.data());
    if (fd < 0) return cannotCreate(path, systemReason(errno));
    // An existing file keeps its permission bits; a new one gets what a plain create would give,
    // e.g. 0666 under umask 022 gives 0644.
    const mode_t mode = exists ? (st.st_mode & 07777) : mode_t(0666 & ~currentUmask());
    int err = 0;
    // fsync puts the new bytes on disk before the rename lets them replace the old file.
    if (::fchmod(fd, mode) != 0 || !writeAll(fd, bytes) || ::fsync(fd) != 0) err = errno;
    // A failing close can also report a lost write, so its error counts too.
    if (::close(fd) != 0 && err == 0) err = errno;
    if (err == 0 && ::rename(temp.constData(), native.constData()) != 0) err = errno;
    if (err != 0) {
        ::unlink(temp.constData());
        return cannotCreate(path, systemReason(err));
    }
    return QString();
}

}  // namespace transcript
