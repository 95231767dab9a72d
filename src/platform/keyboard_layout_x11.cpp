/*
 * On X11, reads the locked keyboard group and the names of all groups. When the locked group is
 * named "English (US)" and there is more than one group, it locks the next group, wrapping to the
 * first. Off X11, or when an Xkb call fails, nothing changes.
 */
#include "platform/keyboard_layout.h"

#include <QGuiApplication>

#include <X11/XKBlib.h>
#include <X11/Xlib.h>

#include <cstring>

void switchAwayFromUsLayout() {
    auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    Display* display = x11 ? x11->display() : nullptr;
    if (!display) return;
    XkbStateRec state{};
    if (XkbGetState(display, XkbUseCoreKbd, &state) != Success) return;
    XkbDescPtr desc = XkbAllocKeyboard();
    if (!desc) return;
    bool isUs = false;
    int groups = 0;
    if (XkbGetNames(display, XkbGroupNamesMask, desc) == Success && desc->names) {
        // Counts the named groups, stopping at the first empty slot.
        for (int g = 0; g < XkbNumKbdGroups && desc->names->groups[g] != None; ++g) ++groups;
        const Atom name = desc->names->groups[state.locked_group];
        if (name != None) {
            char* text = XGetAtomName(display, name);
            if (text) {
                isUs = std::strcmp(text, "English (US)") == 0;
                XFree(text);
            }
        }
    }
    XkbFreeKeyboard(desc, 0, True);
    if (isUs && groups > 1) {
        // With two groups and US locked at 0, (0 + 1) % 2 locks group 1; XFlush sends the request
        // at once.
        XkbLockGroup(display, XkbUseCoreKbd, unsigned((state.locked_group + 1) % groups));
        XFlush(display);
    }
}
