// Global hot keys on X11: passive key grabs on the root window through Qt's own xcb
// connection. Each key is grabbed four times, with and without CapsLock and NumLock, so that
// the lock keys do not switch the hot keys off; presses are swallowed before Qt sees them.
#include "hotkeys/global_hotkeys.h"

#include <QAbstractNativeEventFilter>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QMetaObject>

#include <X11/Xlib.h>
#include <X11/keysym.h>
#include <xcb/xcb.h>
#include <xcb/xcb_keysyms.h>

#include <cstdlib>
#include <map>
#include <vector>

namespace {

class X11HotKeys final : public GlobalHotKeys, public QAbstractNativeEventFilter {
public:
    // The root window comes from the Xlib display, while all requests go through the xcb
    // connection. The NumLock mask is looked up once here, so a later keyboard remap is not
    // followed.
    X11HotKeys(xcb_connection_t* connection, Display* display)
        : connection_(connection), root_(xcb_window_t(DefaultRootWindow(display))) {
        numLockMask_ = findNumLockMask();
        QCoreApplication::instance()->installNativeEventFilter(this);
    }

    // The filter is removed only while the application object still exists. Every grab is undone,
    // and the flush pushes the ungrab requests out to the server.
    ~X11HotKeys() override {
        if (QCoreApplication::instance()) QCoreApplication::instance()->removeNativeEventFilter(this);
        for (auto it = held_.begin(); it != held_.end();) {
            ungrabAll(it->second);
            it = held_.erase(it);
        }
        xcb_flush(connection_);
    }

    bool available() const override { return true; }
    QString kind() const override { return QStringLiteral("x11"); }

    // Releasing first means grabbing again under the same id replaces the old key. The F keysyms
    // are consecutive, so F7 is XK_F1 + 6. One keysym may sit on several keycodes, and each of
    // them is grabbed once per lock variant. For example, 2 codes × 4 variants gives 8 grabs, each
    // checked with its own round trip to the server.
    bool grab(int id, int functionKey) override {
        release(id);
        if (functionKey < 1 || functionKey > 12) return false;
        const std::vector<xcb_keycode_t> codes = keycodesOf(XK_F1 + unsigned(functionKey - 1));
        if (codes.empty()) return false;
        Held held;
        for (xcb_keycode_t code : codes) {
            for (std::uint16_t mods : lockVariants()) {
                const xcb_void_cookie_t cookie = xcb_grab_key_checked(connection_, 1, root_, mods, code,
                                                                      XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC);
                // An error on any grab undoes the grabs this call already made, so a key is either
                // held whole or not at all.
                if (xcb_generic_error_t* error = xcb_request_check(connection_, cookie)) {
                    // BadAccess: another client holds this combination. Leave none of ours behind.
                    std::free(error);
                    ungrabAll(held);
                    xcb_flush(connection_);
                    return false;
                }
                held.grabs.push_back({code, mods});
            }
        }
        held.codes = codes;
        held_[id] = std::move(held);
        return true;
    }

    void release(int id) override {
        const auto it = held_.find(id);
        if (it == held_.end()) return;
        ungrabAll(it->second);
        held_.erase(it);
        xcb_flush(connection_);
    }

    // The high bit of response_type marks events sent by SendEvent. Masking it off lets those
    // count too. CapsLock and NumLock are stripped from the state, and only the eight modifier
    // bits remain. A key with any other modifier, or one held by no id, is passed on. Presses and
    // releases of held keys are both swallowed.
    bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr*) override {
        if (eventType != "xcb_generic_event_t") return false;
        const auto* event = static_cast<const xcb_generic_event_t*>(message);
        const std::uint8_t type = event->response_type & 0x7f;
        if (type != XCB_KEY_PRESS && type != XCB_KEY_RELEASE) return false;
        const auto* key = reinterpret_cast<const xcb_key_press_event_t*>(event);
        const std::uint16_t mods = key->state & ~std::uint16_t(XCB_MOD_MASK_LOCK | numLockMask_) & 0xff;
        if (mods != 0) return false;
        const int id = idOf(key->detail);
        if (id == 0) return false;
        // idOf returned a non-zero id found in held_, so this finds the existing entry.
        Held& held = held_[id];
        if (type == XCB_KEY_RELEASE) {
            held.down = false;
            held.releasedAt = key->time;
            return true;
        }
        // A held key repeats either as presses without releases (detectable autorepeat) or as
        // release and press pairs that carry the same time stamp.
        const bool repeat = held.down || (held.releasedAt != 0 && held.releasedAt == key->time);
        held.down = true;
        if (onPressed) {
            // Queued: the action may open a modal box, which must not run inside the filter.
            auto pressed = onPressed;
            QMetaObject::invokeMethod(QCoreApplication::instance(), [pressed, id, repeat] { pressed(id, repeat); },
                                      Qt::QueuedConnection);
        }
        return true;
    }

private:
    struct Grab {
        xcb_keycode_t code;
        std::uint16_t mods;
    };
    struct Held {
        std::vector<xcb_keycode_t> codes;
        std::vector<Grab> grabs;
        bool down = false;                // pressed and not yet released
        xcb_timestamp_t releasedAt = 0;  // time of the last release
    };

    // Without a NumLock modifier, only the plain and CapsLock variants are grabbed.
    std::vector<std::uint16_t> lockVariants() const {
        std::vector<std::uint16_t> v{0, XCB_MOD_MASK_LOCK};
        if (numLockMask_) {
            v.push_back(numLockMask_);
            v.push_back(std::uint16_t(numLockMask_ | XCB_MOD_MASK_LOCK));
        }
        return v;
    }

    void ungrabAll(const Held& held) {
        for (const Grab& g : held.grabs) xcb_ungrab_key(connection_, g.code, root_, g.mods);
    }

    int idOf(xcb_keycode_t code) const {
        for (const auto& [id, held] : held_)
            for (xcb_keycode_t c : held.codes)
                if (c == code) return id;
        return 0;
    }

    // A fresh keysym table is allocated on each call. The returned keycode list ends with
    // XCB_NO_SYMBOL and is freed by the caller.
    std::vector<xcb_keycode_t> keycodesOf(unsigned keysym) const {
        std::vector<xcb_keycode_t> codes;
        xcb_key_symbols_t* symbols = xcb_key_symbols_alloc(connection_);
        if (!symbols) return codes;
        if (xcb_keycode_t* list = xcb_key_symbols_get_keycode(symbols, keysym)) {
            for (xcb_keycode_t* c = list; *c != XCB_NO_SYMBOL; ++c) codes.push_back(*c);
            std::free(list);
        }
        xcb_key_symbols_free(symbols);
        return codes;
    }

    // The modifier mapping has 8 rows (Shift, Lock, Control, Mod1 to Mod5), each
    // keycodes_per_modifier wide. The first row holding a NumLock keycode gives the mask. For
    // example, a match in row 4 gives 1 << 4 = 0x10. A null reply, or no NumLock key at all, gives
    // 0.
    std::uint16_t findNumLockMask() const {
        const std::vector<xcb_keycode_t> numLock = keycodesOf(XK_Num_Lock);
        if (numLock.empty()) return 0;
        xcb_get_modifier_mapping_reply_t* reply =
            xcb_get_modifier_mapping_reply(connection_, xcb_get_modifier_mapping(connection_), nullptr);
        if (!reply) return 0;
        std::uint16_t mask = 0;
        const xcb_keycode_t* map = xcb_get_modifier_mapping_keycodes(reply);
        const int perModifier = reply->keycodes_per_modifier;
        for (int modifier = 0; modifier < 8 && !mask; ++modifier)
            for (int k = 0; k < perModifier; ++k)
                for (xcb_keycode_t code : numLock)
                    if (map[modifier * perModifier + k] == code) mask = std::uint16_t(1u << modifier);
        std::free(reply);
        return mask;
    }

    xcb_connection_t* connection_;
    xcb_window_t root_;
    std::uint16_t numLockMask_ = 0;
    std::map<int, Held> held_;
};

}  // namespace

std::unique_ptr<GlobalHotKeys> makeX11HotKeys() {
    auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    // Null unless Qt's native interface exposes both an xcb connection and an Xlib display.
    if (!x11 || !x11->connection() || !x11->display()) return nullptr;
    return std::make_unique<X11HotKeys>(x11->connection(), x11->display());
}
