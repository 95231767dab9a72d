// Transcript files: cp1251, CR LF line breaks, no byte-order mark, nothing appended. GUI thread.
#pragma once

#include <QString>

namespace transcript {

// The largest file the editor takes.
constexpr qint64 kCapacityBytes = 16 * 1024 * 1024;

struct ReadResult {
    bool ok = false;
    QString text;    // with CR LF line breaks (lone CR and lone LF made CR LF)
    QString error;   // the message for the user when !ok
};

ReadResult read(const QString& path);

// Writes `text` (CR LF line breaks) whole. The new content goes to a temporary file in the
// same folder and replaces the target only once it is complete, so a failed write never
// leaves the old transcript truncated. A target that may not be written fails as a direct
// write would. Returns an empty string on success, else the message for the user.
QString write(const QString& path, const QString& text);
// The same for bytes as they are.
QString writeBytes(const QString& path, const QByteArray& bytes);

// Lone CR and lone LF become CR LF.
QString normaliseLineBreaks(const QString& text);

}  // namespace transcript
