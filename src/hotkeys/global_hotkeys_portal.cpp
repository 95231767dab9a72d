// Global hot keys through the desktop portal (org.freedesktop.portal.GlobalShortcuts), for
// sessions where no program may grab keys itself (Wayland). The portal answers later, and
// may show its own dialog first: grab() accepts a key at once, and onHeldChanged says what the
// portal bound. One portal session holds all the keys; releasing the last key closes it.
#include "hotkeys/global_hotkeys.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusPendingCall>
#include <QDBusVariant>
#include <QObject>
#include <QTimer>
#include <QVariantMap>

#include <map>

namespace {

const QString kService = QStringLiteral("org.freedesktop.portal.Desktop");
const QString kPath = QStringLiteral("/org/freedesktop/portal/desktop");
const QString kInterface = QStringLiteral("org.freedesktop.portal.GlobalShortcuts");
const QString kRequest = QStringLiteral("org.freedesktop.portal.Request");
const QString kSession = QStringLiteral("org.freedesktop.portal.Session");

// One shortcut in the portal's D-Bus form (sa{sv}): the name it is bound under and its property
// map. The two operators below marshal it as that structure.
struct PortalShortcut {
    QString id;
    QVariantMap properties;
};
using PortalShortcuts = QList<PortalShortcut>;

}  // namespace

// Lets QVariant and qdbus_cast carry the struct. The constructor still has to register it and its
// list with D-Bus before any call marshals them.
Q_DECLARE_METATYPE(PortalShortcut)

namespace {

QDBusArgument& operator<<(QDBusArgument& arg, const PortalShortcut& s) {
    arg.beginStructure();
    arg << s.id << s.properties;
    arg.endStructure();
    return arg;
}

const QDBusArgument& operator>>(const QDBusArgument& arg, PortalShortcut& s) {
    arg.beginStructure();
    arg >> s.id >> s.properties;
    arg.endStructure();
    return arg;
}

QString shortcutId(int id) { return QStringLiteral("hotkey-%1").arg(id); }

// The inverse of shortcutId. For example, "hotkey-3" gives 3, because mid(7) skips the
// seven-character prefix. A name from elsewhere gives 0, and so does a suffix that is not a
// number.
int idOfShortcut(const QString& shortcut) {
    if (!shortcut.startsWith(QStringLiteral("hotkey-"))) return 0;
    return shortcut.mid(7).toInt();
}

class PortalHotKeys final : public QObject, public GlobalHotKeys {
    Q_OBJECT
public:
    // Listens for Activated and ShortcutsChanged from the portal object for every session. The
    // slots themselves drop signals that do not carry this object's session path.
    explicit PortalHotKeys(QDBusConnection bus) : bus_(std::move(bus)) {
        qDBusRegisterMetaType<PortalShortcut>();
        qDBusRegisterMetaType<PortalShortcuts>();
        bus_.connect(kService, kPath, kInterface, QStringLiteral("Activated"), this, SLOT(onActivated(QDBusMessage)));
        bus_.connect(kService, kPath, kInterface, QStringLiteral("ShortcutsChanged"), this,
                     SLOT(onShortcutsChanged(QDBusMessage)));
    }

    // Closing the session makes the portal drop the bindings this process asked for.
    ~PortalHotKeys() override { closeSession(); }

    // Only records the wish and schedules a bind, so this returns true before the portal has said
    // anything. The real outcome arrives later through onHeldChanged.
    bool grab(int id, int functionKey) override {
        if (functionKey < 1 || functionKey > 12) return false;
        wanted_[id] = functionKey;
        scheduleBind();
        return true;
    }

    void release(int id) override {
        // erase returns 0 for an id that was never wanted, so nothing happens for it. Removing the
        // last key closes the session. Otherwise the remaining keys are bound again in a fresh
        // session.
        if (!wanted_.erase(id)) return;
        triggers_.erase(id);
        if (wanted_.empty()) closeSession();
        else scheduleBind();
    }

    bool available() const override { return true; }
    QString kind() const override { return QStringLiteral("portal"); }

    QString triggerOf(int id) const override {
        const auto it = triggers_.find(id);
        return it == triggers_.end() ? QString() : it->second;
    }

private slots:
    // (o session, s shortcut, t timestamp, a{sv} options)
    void onActivated(const QDBusMessage& message) {
        const QVariantList args = message.arguments();
        // Before a session exists, sessionPath_ is empty and no object path equals it, so such
        // signals are dropped along with those of other sessions.
        if (args.size() < 2 || args.at(0).value<QDBusObjectPath>().path() != sessionPath_) return;
        const int id = idOfShortcut(args.at(1).toString());
        // The portal reports no repeats, so autoRepeat is always false here. A press for an id
        // released in the meantime is ignored.
        if (wanted_.count(id) && onPressed) onPressed(id, false);
    }

    // (o session, a(sa{sv}) shortcuts)
    void onShortcutsChanged(const QDBusMessage& message) {
        const QVariantList args = message.arguments();
        if (args.size() < 2 || args.at(0).value<QDBusObjectPath>().path() != sessionPath_) return;
        // reportMissing is false here: ids absent from the changed list lose their trigger, but
        // onHeldChanged is not called for them.
        takeBound(qdbus_cast<PortalShortcuts>(message.arguments().at(1)), false);
    }

    // The Response of the CreateSession request. A non-zero response, or no session handle,
    // refuses every wanted key. The handle may arrive as an object path or as a plain string. One
    // shortcut is built per wanted id, and its description falls back to "F<key>".
    void onSessionCreated(uint response, const QVariantMap& results) {
        disconnectRequest(SLOT(onSessionCreated(uint, QVariantMap)));
        if (response != 0 || !results.contains(QStringLiteral("session_handle"))) {
            refuseAll();
            return;
        }
        const QVariant handle = results.value(QStringLiteral("session_handle"));
        sessionPath_ = handle.canConvert<QDBusObjectPath>() ? handle.value<QDBusObjectPath>().path() : handle.toString();
        PortalShortcuts shortcuts;
        for (const auto& [id, key] : wanted_) {
            QVariantMap properties;
            properties.insert(QStringLiteral("description"), descriptions.value(id, QStringLiteral("F%1").arg(key)));
            properties.insert(QStringLiteral("preferred_trigger"), QStringLiteral("F%1").arg(key));
            shortcuts.push_back({shortcutId(id), properties});
        }
        // Records what this session was asked to bind, so scheduleBind can skip a rebind while
        // nothing has changed.
        bound_ = wanted_;
        QDBusMessage bind = QDBusMessage::createMethodCall(kService, kPath, kInterface, QStringLiteral("BindShortcuts"));
        // BindShortcuts takes the session, the shortcuts, a parent window (an empty string gives
        // none) and options carrying a fresh request token.
        bind << QVariant::fromValue(QDBusObjectPath(sessionPath_)) << QVariant::fromValue(shortcuts) << QString()
             << requestOptions(SLOT(onBound(uint, QVariantMap)));
        bus_.asyncCall(bind);
    }

    // The Response of the BindShortcuts request. Its "shortcuts" entry lists what the portal
    // actually bound. With reportMissing true, keys the portal left out are reported as not held.
    void onBound(uint response, const QVariantMap& results) {
        disconnectRequest(SLOT(onBound(uint, QVariantMap)));
        if (response != 0) {
            refuseAll();
            return;
        }
        takeBound(qdbus_cast<PortalShortcuts>(results.value(QStringLiteral("shortcuts"))), true);
    }

private:
    // Coalesces calls made in one pass of the event loop behind a zero-delay timer. For example,
    // seven grab() calls in a row produce a single CreateSession. When a change is needed, the
    // open session is closed and a new one is created; an open session is never re-bound.
    void scheduleBind() {
        if (bindPending_) return;
        bindPending_ = true;
        // All the keys of one registration go into one session, and one portal dialog.
        QTimer::singleShot(0, this, [this] {
            bindPending_ = false;
            if (wanted_.empty() || (!sessionPath_.isEmpty() && bound_ == wanted_)) return;
            closeSession();
            QDBusMessage create =
                QDBusMessage::createMethodCall(kService, kPath, kInterface, QStringLiteral("CreateSession"));
            QVariantMap options = requestOptions(SLOT(onSessionCreated(uint, QVariantMap)));
            // Uses the same counter as the request tokens, so no two tokens this object sends are
            // alike.
            options.insert(QStringLiteral("session_handle_token"), QStringLiteral("velarnote%1").arg(++tokens_));
            create << options;
            bus_.asyncCall(create);
        });
    }

    // Options naming a fresh request token, whose Response goes to `slot`. The request's path
    // is known before the call, so that no answer can come before we listen for it.
    QVariantMap requestOptions(const char* slot) {
        // Builds the request object path the portal will use from the caller's unique bus name.
        // For example, ":1.42" becomes "1_42", giving .../request/1_42/velarnote3. requestPath_
        // keeps only the latest path, and disconnectRequest relies on it.
        const QString token = QStringLiteral("velarnote%1").arg(++tokens_);
        QString sender = bus_.baseService().mid(1);
        sender.replace(QLatin1Char('.'), QLatin1Char('_'));
        requestPath_ = QStringLiteral("/org/freedesktop/portal/desktop/request/%1/%2").arg(sender, token);
        bus_.connect(kService, requestPath_, kRequest, QStringLiteral("Response"), this, slot);
        QVariantMap options;
        options.insert(QStringLiteral("handle_token"), token);
        return options;
    }

    void disconnectRequest(const char* slot) {
        bus_.disconnect(kService, requestPath_, kRequest, QStringLiteral("Response"), this, slot);
    }

    // A wanted id's trigger is stored empty when the portal's trigger_description equals "F<key>".
    // Otherwise the desktop's own text is kept. For example, with F2 wanted, "F2" stores "" and
    // "Ctrl+F2" stores "Ctrl+F2". Shortcuts under ids no longer wanted are skipped.
    void takeBound(const PortalShortcuts& shortcuts, bool reportMissing) {
        std::map<int, QString> seen;
        for (const PortalShortcut& s : shortcuts) {
            const int id = idOfShortcut(s.id);
            if (!wanted_.count(id)) continue;
            const QString trigger = s.properties.value(QStringLiteral("trigger_description")).toString();
            seen[id] = trigger == QStringLiteral("F%1").arg(wanted_[id]) ? QString() : trigger;
        }
        for (const auto& [id, key] : wanted_) {
            const bool held = seen.count(id) != 0;
            if (held) triggers_[id] = seen[id];
            else triggers_.erase(id);
            if ((held || reportMissing) && onHeldChanged) onHeldChanged(id, held);
        }
    }

    // Leaves the session open, but clearing bound_ means the next scheduleBind asks again.
    void refuseAll() {
        bound_.clear();
        triggers_.clear();
        if (onHeldChanged)
            for (const auto& [id, key] : wanted_) onHeldChanged(id, false);
    }

    // The Close call is sent without waiting for its answer. The local state is cleared at once.
    void closeSession() {
        if (sessionPath_.isEmpty()) return;
        bus_.asyncCall(QDBusMessage::createMethodCall(kService, sessionPath_, kSession, QStringLiteral("Close")));
        sessionPath_.clear();
        bound_.clear();
        triggers_.clear();
    }

    QDBusConnection bus_;
    std::map<int, int> wanted_;  // id -> function key
    // Compared with wanted_ to decide whether the open session already covers the current keys.
    std::map<int, int> bound_;   // what the open session was asked to bind
    // id -> the key as the desktop names it; empty when it is the F key asked for.
    std::map<int, QString> triggers_;
    QString sessionPath_;
    QString requestPath_;
    int tokens_ = 0;
    bool bindPending_ = false;
};

}  // namespace

std::unique_ptr<GlobalHotKeys> makePortalHotKeys() {
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) return nullptr;
    // A session without the portal, or with a portal that lacks global shortcuts, answers this
    // with an error at once.
    QDBusMessage get = QDBusMessage::createMethodCall(kService, kPath, QStringLiteral("org.freedesktop.DBus.Properties"),
                                                      QStringLiteral("Get"));
    get << kInterface << QStringLiteral("version");
    // Blocks the GUI thread for up to 2000 ms while the bus answers. Any reply that is not a
    // normal reply, such as an error or a timeout, means no portal back-end.
    const QDBusMessage reply = bus.call(get, QDBus::Block, 2000);
    if (reply.type() != QDBusMessage::ReplyMessage) return nullptr;
    return std::make_unique<PortalHotKeys>(bus);
}

#include "global_hotkeys_portal.moc"
