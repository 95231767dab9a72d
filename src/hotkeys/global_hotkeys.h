// System-wide hot keys: a back-end takes function keys without modifiers away from whichever
// program has the focus and reports their presses. One back-end per windowing system; where
// there is none (offscreen, Wayland without XWayland) the back-end takes nothing.
// GUI thread only.
#pragma once

#include <functional>
#include <memory>

class GlobalHotKeys {
public:
    virtual ~GlobalHotKeys() = default;
    // Takes F<number> (1 to 12, no modifiers) system-wide under `id`. False when the key could
    // not be taken (another program holds it, or there is no windowing system to ask).
    virtual bool grab(int id, int functionKey) = 0;
    // Gives the key of `id` back; nothing happens for an id that is not held.
    virtual void release(int id) = 0;
    // False for the back-end that takes nothing.
    virtual bool available() const = 0;

    // Called on the GUI thread for each press of a held key; `autoRepeat` is true for the
    // presses a key held down repeats (the first press of each stroke is false).
    std::function<void(int id, bool autoRepeat)> onPressed;
};

// The back-end for the running platform: X11 when Qt talks to an X server, else one that
// takes nothing.
std::unique_ptr<GlobalHotKeys> makeGlobalHotKeys();
// The X11 back-end; null when Qt does not talk to an X server.
std::unique_ptr<GlobalHotKeys> makeX11HotKeys();
