/*
 * Formats a count of seconds as player time text, either m:ss or zero-padded hh:mm:ss.
 */
#include "app/time_text.h"

namespace {
QString twoDigits(int v) { return v < 10 ? QStringLiteral("0") + QString::number(v) : QString::number(v); }
}  // namespace

QString minutesSecondsText(int seconds) {
    return QString::number(seconds / 60) + QStringLiteral(":") + twoDigits(seconds % 60);
}

QString hoursMinutesSecondsText(int seconds) {
    const int rest = seconds % 3600;
    // For example, 3725 seconds gives 01:02:05.
    return twoDigits(seconds / 3600) + QStringLiteral(":") + twoDigits(rest / 60) + QStringLiteral(":") + twoDigits(rest % 60);
}
