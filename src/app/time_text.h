// Time texts of the player: "m:ss" (minutes unlimited) and "hh:mm:ss" (hours unlimited).
#pragma once

#include <QString>

QString minutesSecondsText(int seconds);
QString hoursMinutesSecondsText(int seconds);
