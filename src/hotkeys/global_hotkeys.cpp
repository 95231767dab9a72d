// Choosing the hot-key back-end, and the one that takes nothing.
#include "hotkeys/global_hotkeys.h"

#include <QByteArray>
#include <QtGlobal>

namespace {

class NoHotKeys final : public GlobalHotKeys {
public:
    bool grab(int, int) override { return false; }
    void release(int) override {}
    bool available() const override { return false; }
    QString kind() const override { return QStringLiteral("none"); }
};

}  // namespace

std::unique_ptr<GlobalHotKeys> makeNoHotKeys() { return std::make_unique<NoHotKeys>(); }

// VELARNOTE_HOTKEYS sets the order of the attempts. Unset or any other value tries X11 first and
// then the portal. "portal" skips X11, "x11" skips the portal, and "none" tries neither. When
// every attempt yields null, the back-end that takes nothing is returned.
std::unique_ptr<GlobalHotKeys> makeGlobalHotKeys() {
    const QByteArray chosen = qgetenv("VELARNOTE_HOTKEYS");
    if (chosen == "none") return makeNoHotKeys();
    if (chosen != "portal")
        if (auto x11 = makeX11HotKeys()) return x11;
    if (chosen != "x11")
        if (auto portal = makePortalHotKeys()) return portal;
    return makeNoHotKeys();
}
