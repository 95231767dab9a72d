/*
 * Sets and reads the locked XKB keyboard group of the core keyboard on the given X11 display.
 */
#include "xkb_test_util.h"

#include <X11/XKBlib.h>
#include <X11/Xlib.h>

void lockKeyboardGroup(void* display, int group) {
    auto* d = static_cast<Display*>(display);
    XkbLockGroup(d, XkbUseCoreKbd, unsigned(group));
    // Waits for the server to handle the lock, so a following lockedKeyboardGroup already sees the
    // new group.
    XSync(d, False);
}

int lockedKeyboardGroup(void* display) {
    XkbStateRec state{};
    XkbGetState(static_cast<Display*>(display), XkbUseCoreKbd, &state);
    return state.locked_group;
}
