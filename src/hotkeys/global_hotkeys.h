// System-wide hot keys: a back-end takes function keys without modifiers away from whichever
// program has the focus and reports their presses. X11 grabs where Qt talks to an X server,
// the desktop portal's global shortcuts where the session offers them (Wayland), else a
// back-end that takes nothing. GUI thread only.
#pragma once

#include <QMap>
#include <QString>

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
    // "x11", "portal" or "none".
    virtual QString kind() const = 0;
    // The key the user presses for `id` as the desktop names it, where it may differ from the
    // one asked for (the portal lets the user choose); empty when it is the one asked for.
    virtual QString triggerOf(int) const { return {}; }

    // What each id does, for back-ends that show the keys to the user. Set before grab().
    QMap<int, QString> descriptions;
    // Called on the GUI thread for each press of a held key; `autoRepeat` is true for the
    // presses a key held down repeats (the first press of each stroke is false).
    std::function<void(int id, bool autoRepeat)> onPressed;
    // Called on the GUI thread when a back-end that answers later (the portal) has taken a key
    // that grab() accepted, or has failed to.
    std::function<void(int id, bool held)> onHeldChanged;
};

// The back-end for the running platform: X11 when Qt talks to an X server, else the desktop
// portal when the session bus offers its global shortcuts, else one that takes nothing.
// VELARNOTE_HOTKEYS=x11, portal or none chooses one (the tests force the portal with it).
std::unique_ptr<GlobalHotKeys> makeGlobalHotKeys();
// The X11 back-end; null when Qt does not talk to an X server.
std::unique_ptr<GlobalHotKeys> makeX11HotKeys();
// The portal back-end; null when the session bus has no global-shortcuts portal.
std::unique_ptr<GlobalHotKeys> makePortalHotKeys();
std::unique_ptr<GlobalHotKeys> makeNoHotKeys();
