// Transcript files: cp1251 (or UTF-8 as found), CR LF line breaks, nothing appended. GUI thread.
#pragma once

#include <QString>

namespace transcript {

// The largest file the editor takes.
constexpr qint64 kCapacityBytes = 16 * 1024 * 1024;

// How a transcript's characters are stored. New transcripts are cp1251; a file whose bytes
// are UTF-8 with characters beyond ASCII, or that starts with the UTF-8 byte-order mark, is
// read and written back as UTF-8, its mark kept.
enum class Encoding { Cp1251, Utf8, Utf8WithMark };

struct ReadResult {
    bool ok = false;
    QString text;    // with CR LF line breaks (lone CR and lone LF made CR LF)
    QString error;   // the message for the user when !ok
    Encoding encoding = Encoding::Cp1251;
};

ReadResult read(const QString& path);
// The text of a file's bytes and the encoding they were found in.
QString decode(const QByteArray& bytes, Encoding* found);
QByteArray encode(const QString& text, Encoding encoding);

// Writes `text` (CR LF line breaks) whole. The new content goes to a temporary file in the
// same folder and replaces the target only once it is complete, so a failed write never
// leaves the old transcript truncated. A target that may not be written fails as a direct
// write would. Returns an empty string on success, else the message for the user.
QString write(const QString& path, const QString& text, Encoding encoding = Encoding::Cp1251);
// The same for bytes as they are.
QString writeBytes(const QString& path, const QByteArray& bytes);

// Lone CR and lone LF become CR LF.
QString normaliseLineBreaks(const QString& text);

}  // namespace transcript
