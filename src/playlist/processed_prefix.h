// The prefix that marks a recording processed, put in front of its file name. Files bearing it
// are never added to the playlist again.
#pragma once

#include <QString>

inline const QString processedPrefix = QStringLiteral("Обработан-");

// Only the file's own name counts: a folder may carry the prefix and still hold new recordings.
inline bool isProcessedFile(const QString& path) {
    return path.mid(path.lastIndexOf(QLatin1Char('/')) + 1).contains(processedPrefix);
}
