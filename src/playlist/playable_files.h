// The file name patterns of playable recordings: the open dialog's first filter, and what a
// folder given to the program contributes. Matched without regard to case.
#pragma once

#include <QStringList>

inline const QStringList playablePatterns = {
    QStringLiteral("*.mp3"), QStringLiteral("*.mp2"), QStringLiteral("*.mp1"), QStringLiteral("*.ogg"),
    QStringLiteral("*.wav"), QStringLiteral("*.aif"), QStringLiteral("*.mo3"), QStringLiteral("*.it"),
    QStringLiteral("*.xm"),  QStringLiteral("*.s3m"), QStringLiteral("*.mtm"), QStringLiteral("*.mod"),
    QStringLiteral("*.umx")};
