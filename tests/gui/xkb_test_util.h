// X keyboard groups for the layout test; `display` is the program's X11 Display.
#pragma once

void lockKeyboardGroup(void* display, int group);
int lockedKeyboardGroup(void* display);
