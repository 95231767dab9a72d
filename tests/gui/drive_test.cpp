// Driving the player from outside its transport buttons: F2 to F8 inside our own windows when
// no system-wide back-end takes them, the desktop portal's global shortcuts, and the media
// controls (MPRIS) on a private session bus with a stand-in portal.
#include "gui_test_util.h"

#include "app/application.h"
#include "app/main_window.h"
#include "app/player_state.h"
#include "editor/cp1251_text_edit.h"
#include "editor/editor_window.h"
#include "mpris/mpris_service.h"
#include "playlist/playlist_box.h"

#include <QAction>
#include <QApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QDBusPendingReply>
#include <QDBusVariant>
#include <QFile>
#include <QFileInfo>
#include <QFrame>
#include <QKeyEvent>
#include <QProcess>
#include <QTest>
#include <QUrl>

#include <X11/Xlib.h>
#include <X11/keysym.h>
#undef KeyPress
#undef KeyRelease

#include <csignal>
#include <vector>

#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// Starts `argv` as a child that dies with the test, even when the test is killed or aborts
// (a sanitizer's report), so that nothing keeps the test runner's pipes open. Its standard
// output goes to `out` when given, else with its standard error to /dev/null.
pid_t startChild(const std::vector<QByteArray>& args, int out = -1) {
    std::vector<char*> argv;
    for (const QByteArray& a : args) argv.push_back(const_cast<char*>(a.constData()));
    argv.push_back(nullptr);
    const pid_t pid = fork();
    if (pid != 0) return pid;
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    const int null = open("/dev/null", O_RDWR);
    dup2(null, 0);
    dup2(out >= 0 ? out : null, 1);
    dup2(null, 2);
    execv(argv[0], argv.data());
    _exit(127);
}

// A session bus of the test's own with the stand-in portal on it, set up before the
// application could connect to any other bus.
struct PrivateBus {
    pid_t daemon = 0, portal = 0;
    QString address, log;

    PrivateBus() {
        int fds[2];
        if (pipe(fds) != 0) return;
        daemon = startChild({"/usr/bin/dbus-daemon", "--session", "--nofork", "--print-address=1"}, fds[1]);
        close(fds[1]);
        QByteArray line;
        char c;
        while (read(fds[0], &c, 1) == 1 && c != '\n') line += c;
        close(fds[0]);
        address = QString::fromLocal8Bit(line).trimmed();
        if (address.isEmpty()) return;
        qputenv("DBUS_SESSION_BUS_ADDRESS", address.toLocal8Bit());
        log = QStringLiteral("%1/fake_portal_%2.log").arg(qEnvironmentVariable("XDG_RUNTIME_DIR", "/tmp")).arg(getpid());
        QFile::remove(log);
        // Debian's interpreter: the D-Bus bindings are its package.
        portal = startChild({"/usr/bin/python3",
                             QFileInfo(QStringLiteral(__FILE__)).absolutePath().toLocal8Bit() + "/dbus/fake_portal.py",
                             address.toLocal8Bit(), log.toLocal8Bit()});
    }
    ~PrivateBus() {
        for (pid_t pid : {portal, daemon})
            if (pid > 0) {
                kill(pid, SIGTERM);
                waitpid(pid, nullptr, 0);
            }
    }
    bool ok() const { return daemon > 0 && portal > 0 && !address.isEmpty(); }
    QString logText() const { return QString::fromUtf8(readBytes(log)); }
};

PrivateBus* privateBus = nullptr;

std::uint32_t activity() { return engine::channelIsActive(player::playChannel); }

bool lit(QFrame* lamp) { return lamp->palette().color(QPalette::Window) == QColor(255, 255, 0); }

void key(QWidget* to, int k, bool autoRepeat = false) {
    QKeyEvent press(QEvent::KeyPress, k, Qt::NoModifier, QString(), autoRepeat);
    QApplication::sendEvent(to, &press);
    QKeyEvent release(QEvent::KeyRelease, k, Qt::NoModifier, QString(), autoRepeat);
    QApplication::sendEvent(to, &release);
}

QString helpText() {
    BoxAnswerer box({QMessageBox::Ok});
    mainWindow->showControlsHelp();
    return box.texts.value(0);
}

void loadTwo() {
    addEntries({QStringLiteral("speech_cbr.mp3"), QStringLiteral("speech.ogg")});
    selectAndLoad(0);
}

QDBusMessage mprisCall(const QString& method, const QVariantList& args = {}) {
    QDBusMessage m = QDBusMessage::createMethodCall(QStringLiteral("org.mpris.MediaPlayer2.velarnote"),
                                                    QStringLiteral("/org/mpris/MediaPlayer2"),
                                                    QStringLiteral("org.mpris.MediaPlayer2.Player"), method);
    m.setArguments(args);
    return m;
}

}  // namespace

class PropertiesSpy : public QObject {
    Q_OBJECT
public:
    QList<QVariantMap> changes;
public slots:
    void changed(const QString&, const QVariantMap& props, const QStringList&) { changes << props; }
};

class DriveTest : public QObject {
    Q_OBJECT
private slots:
    void cleanup() {
        endProgram();
        qunsetenv("VELARNOTE_HOTKEYS");
    }

    // Where nothing takes keys system-wide (Wayland without the portal), F2 to F8 still act in
    // our windows; the help box says so; a held toggle does not flip back and forth.
    void keysActInOurWindowsWhereNothingTakesThem() {
        qputenv("VELARNOTE_HOTKEYS", "none");
        startProgram();
        loadTwo();
        mainWindow->openEditor();
        QWidget* text = editorWindow->transcriptEdit;
        key(text, Qt::Key_F2);
        QTRY_COMPARE(activity(), engine::kActivePlaying);
        QVERIFY(lit(mainWindow->playLamp));
        key(text, Qt::Key_F3);
        QCOMPARE(activity(), engine::kActivePaused);
        key(text, Qt::Key_F3, true);  // autorepeat of the held key
        QCOMPARE(activity(), engine::kActivePaused);
        QCOMPARE(editorWindow->transcriptEdit->toPlainText(), QString());
        key(mainWindow, Qt::Key_F3);
        QCOMPARE(activity(), engine::kActivePlaying);
        key(text, Qt::Key_F8);
        QCOMPARE(mainWindow->playlist->itemIndex(), 1);
        QVERIFY(helpText().endsWith(QStringLiteral("Клавиши действуют только в окнах Velarnote: сеанс не даёт "
                                                   "программам занимать клавиши (нет X11 и портала глобальных клавиш).")));
        // Switched off, they act nowhere.
        mainWindow->globalHotKeysAction->trigger();
        key(text, Qt::Key_F5);
        QCOMPARE(mainWindow->playlist->itemIndex(), 1);
        QVERIFY(helpText().endsWith(QStringLiteral("Горячие клавиши выключены (меню «Инструменты»).")));
    }

    // Under X11: a key that the grab holds acts once per press (never also in-program); a key
    // another client holds acts when it reaches our window by other means.
    void x11GrabsAndRefusedKeys() {
        if (QGuiApplication::platformName() != QStringLiteral("xcb")) QSKIP("needs X11");
        Display* other = XOpenDisplay(nullptr);
        QVERIFY(other);
        const KeyCode f3 = XKeysymToKeycode(other, XK_F3);
        XGrabKey(other, f3, 0, DefaultRootWindow(other), True, GrabModeAsync, GrabModeAsync);
        XSync(other, False);
        startProgram();
        QTRY_VERIFY(mainWindow->findChild<QMessageBox*>(QStringLiteral("HotKeysRefusedBox")) != nullptr);
        mainWindow->findChild<QMessageBox*>(QStringLiteral("HotKeysRefusedBox"))->close();
        loadTwo();
        mainWindow->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(mainWindow));
        QCOMPARE(QProcess::execute(QStringLiteral("xdotool"), {QStringLiteral("key"), QStringLiteral("F2")}), 0);
        QTRY_COMPARE(activity(), engine::kActivePlaying);
        key(mainWindow, Qt::Key_F3);  // delivered to our window directly
        QCOMPARE(activity(), engine::kActivePaused);
        QCOMPARE(player::paused, 1);
        QVERIFY(helpText().contains(QStringLiteral("Клавиши F3 действуют только в окнах Velarnote: их заняла другая "
                                                   "программа. Остальные действуют во всех программах.")));
        XCloseDisplay(other);
        // F4 and F2 are held by our grab: one real press stops once, one plays once.
        QCOMPARE(QProcess::execute(QStringLiteral("xdotool"), {QStringLiteral("key"), QStringLiteral("F4")}), 0);
        QTRY_COMPARE(activity(), engine::kActiveStopped);
        key(mainWindow, Qt::Key_F2);  // reaches the window, but the grab owns F2: nothing here
        QTest::qWait(50);
        QCOMPARE(activity(), engine::kActiveStopped);
    }

    // The portal binds the seven keys (F2 to F8, Russian descriptions), its Activated plays,
    // a key the user changed in the desktop's dialog is what the help box lists, and
    // switching off closes the session.
    void portalShortcuts() {
        if (!privateBus || !privateBus->ok()) QSKIP("no private session bus (dbus-daemon, python3-dbus)");
        QTRY_VERIFY(privateBus->logText().contains(QStringLiteral("ready")));
        qputenv("VELARNOTE_HOTKEYS", "portal");
        startProgram();
        const QStringList expected = {QStringLiteral("bind hotkey-1 F7 Перемотка вперед"),
                                      QStringLiteral("bind hotkey-2 F6 Перемотка назад"),
                                      QStringLiteral("bind hotkey-3 F2 Воспроизведение"),
                                      QStringLiteral("bind hotkey-4 F3 Пауза"),
                                      QStringLiteral("bind hotkey-5 F8 Следующий трек"),
                                      QStringLiteral("bind hotkey-6 F5 Предыдущий трек"),
                                      QStringLiteral("bind hotkey-7 F4 Стоп (возврат на начало трека)")};
        for (const QString& line : expected) QTRY_VERIFY2(privateBus->logText().contains(line), qPrintable(line));
        QTRY_VERIFY(helpText().contains(QStringLiteral("Клавиши действуют во всех программах (через портал рабочего стола).")));
        QVERIFY(helpText().contains(QStringLiteral("Пауза - Shift+F3")));
        loadTwo();
        QDBusMessage activate = QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.portal.Desktop"),
                                                               QStringLiteral("/org/freedesktop/portal/desktop"),
                                                               QStringLiteral("org.velarnote.FakePortal"),
                                                               QStringLiteral("Activate"));
        activate << QStringLiteral("hotkey-3");
        QDBusConnection::sessionBus().asyncCall(activate);
        QTRY_COMPARE(activity(), engine::kActivePlaying);
        key(editorWindow->transcriptEdit, Qt::Key_F4);  // the portal holds F4: not acted on here
        QTest::qWait(50);
        QCOMPARE(activity(), engine::kActivePlaying);
        mainWindow->globalHotKeysAction->trigger();
        QTRY_VERIFY(privateBus->logText().contains(QStringLiteral("close ")));
    }

    // The media controls: PlayPause toggles (lamps and engine agree), Next loads the next entry,
    // Metadata names the loaded file, Position agrees with the engine, and a change is announced.
    void mediaControls() {
        if (!privateBus || !privateBus->ok()) QSKIP("no private session bus (dbus-daemon)");
        qputenv("VELARNOTE_HOTKEYS", "none");
        startProgram();
        loadTwo();
        QVERIFY(MprisService::start(mainWindow));
        // A client of its own: the program answers on its own connection meanwhile.
        QDBusConnection client = QDBusConnection::connectToBus(privateBus->address, QStringLiteral("client"));
        QVERIFY(client.isConnected());
        PropertiesSpy spy;
        QVERIFY(client.connect(QStringLiteral("org.mpris.MediaPlayer2.velarnote"), QStringLiteral("/org/mpris/MediaPlayer2"),
                               QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("PropertiesChanged"), &spy,
                               SLOT(changed(QString, QVariantMap, QStringList))));
        const auto call = [&](const QDBusMessage& m) {
            QDBusPendingCall pending = client.asyncCall(m);
            QTRY_VERIFY(pending.isFinished());
            QVERIFY2(!pending.isError(), qPrintable(pending.error().message()));
        };
        const auto property = [&](const QString& name) {
            QDBusMessage get = QDBusMessage::createMethodCall(
                QStringLiteral("org.mpris.MediaPlayer2.velarnote"), QStringLiteral("/org/mpris/MediaPlayer2"),
                QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"));
            get << QStringLiteral("org.mpris.MediaPlayer2.Player") << name;
            QDBusPendingCall pending = client.asyncCall(get);
            [&] { QTRY_VERIFY(pending.isFinished()); }();
            return pending.reply().arguments().value(0).value<QDBusVariant>().variant();
        };

        call(mprisCall(QStringLiteral("PlayPause")));
        QCOMPARE(activity(), engine::kActivePlaying);
        QVERIFY(lit(mainWindow->playLamp));
        QCOMPARE(property(QStringLiteral("PlaybackStatus")).toString(), QStringLiteral("Playing"));
        QTRY_VERIFY(!spy.changes.isEmpty());
        QCOMPARE(spy.changes.last().value(QStringLiteral("PlaybackStatus")).toString(), QStringLiteral("Playing"));

        call(mprisCall(QStringLiteral("PlayPause")));
        QCOMPARE(activity(), engine::kActivePaused);
        QVERIFY(lit(mainWindow->pauseLamp));
        QTRY_COMPARE(spy.changes.last().value(QStringLiteral("PlaybackStatus")).toString(), QStringLiteral("Paused"));
        const qlonglong position = property(QStringLiteral("Position")).toLongLong();
        const double engineSeconds = engine::channelBytesToSeconds(
            player::playChannel, engine::channelGetPosition(player::playChannel, engine::kPosByte));
        QVERIFY2(qAbs(position - qlonglong(engineSeconds * 1e6)) <= 100000, qPrintable(QString::number(position)));

        const QVariantMap first = qdbus_cast<QVariantMap>(property(QStringLiteral("Metadata")));
        const auto nameOf = [](int entry) { return QFileInfo(mainWindow->playlist->item(entry)->text()).fileName(); };
        QCOMPARE(first.value(QStringLiteral("xesam:title")).toString(), nameOf(0));
        QCOMPARE(first.value(QStringLiteral("xesam:url")).toString(),
                 QUrl::fromLocalFile(mainWindow->playlist->item(0)->text()).toString());
        call(mprisCall(QStringLiteral("Next")));
        QCOMPARE(mainWindow->playlist->itemIndex(), 1);
        const QVariantMap second = qdbus_cast<QVariantMap>(property(QStringLiteral("Metadata")));
        QCOMPARE(second.value(QStringLiteral("xesam:title")).toString(), nameOf(1));
        QVERIFY(second.value(QStringLiteral("mpris:length")).toLongLong() > 0);
        QVERIFY(second.value(QStringLiteral("mpris:trackid")) != first.value(QStringLiteral("mpris:trackid")));

        // A seek lands where asked, through the seek bar.
        const QDBusObjectPath track = qvariant_cast<QDBusObjectPath>(second.value(QStringLiteral("mpris:trackid")));
        call(mprisCall(QStringLiteral("SetPosition"), {QVariant::fromValue(track), qlonglong(1500000)}));
        const double at = engine::channelBytesToSeconds(
            player::playChannel, engine::channelGetPosition(player::playChannel, engine::kPosByte));
        QVERIFY2(qAbs(at - 1.5) < 0.1, qPrintable(QString::number(at)));
        QDBusConnection::disconnectFromBus(QStringLiteral("client"));
    }
};

int main(int argc, char** argv) {
    PrivateBus bus;
    privateBus = &bus;
    QApplication app(argc, argv);
    DriveTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "drive_test.moc"
