// The prefix that marks a recording processed, put in front of its file name. Files bearing it
// are never added to the playlist again.
#pragma once

#include <QString>

inline const QString processedPrefix = QStringLiteral("Обработан-");
