// Keyboard layout at start-up: when the locked layout is US English, switch to the next one,
// so that a Russian transcriber types Cyrillic at once. Does nothing off X11. GUI thread.
#pragma once

void switchAwayFromUsLayout();
