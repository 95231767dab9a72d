// Hints, once shown, stay visible for a long time: an application-wide filter gives every
// widget that shows a hint that duration. GUI thread.
#pragma once

constexpr int kHintHidePauseMs = 1000000;

void keepHintsVisible();
