// The global hot keys: their dispatch to the transport and the list, the help box, the switch,
// and, under X11, real system-wide grabs while another client has the keyboard focus.
#include "gui_test_util.h"

#include "app/application.h"
#include "app/main_window.h"
#include "app/player_state.h"
#include "editor/cp1251_text_edit.h"
#include "editor/editor_window.h"
#include "playlist/playlist_box.h"

#include <QAction>
#include <QApplication>
#include <QFrame>
#include <QGuiApplication>
#include <QMessageBox>
#include <QProcess>
#include <QScrollBar>
#include <QTest>
#include <QTimer>
#include <QFile>
#include <QPushButton>

#include <X11/Xlib.h>
#include <X11/keysym.h>
#include <X11/XKBlib.h>

namespace {

// Playback state of whatever channel player::playChannel names at the moment of the call, compared
// against the engine's kActive constants.
std::uint32_t activity() { return engine::channelIsActive(player::playChannel); }

// Qt reports the platform name "xcb" under its X11 backend; the tests that need a real X server
// skip themselves on any other platform.
bool onX11() { return QGuiApplication::platformName() == QStringLiteral("xcb"); }

// Runs xdotool and waits for it, requiring exit status 0; QProcess::execute returns -2 when the
// program cannot be started and -1 when it crashes, so either case fails the compare.
void xdotool(const QStringList& args) { QCOMPARE(QProcess::execute(QStringLiteral("xdotool"), args), 0); }

// Another X client with a focused window of its own, which records the F2 presses it gets.
class OtherClient {
public:
    // Opens a second connection to the display, so its window belongs to a client other than the
    // program under test. With no display to open, the object is left unusable and ok() reports
    // false, which every caller checks first.
    OtherClient() {
        display_ = XOpenDisplay(nullptr);
        if (!display_) return;
        window_ = XCreateSimpleWindow(display_, DefaultRootWindow(display_), 0, 0, 100, 100, 0, 0, 0);
        // KeyPress events are what f2Presses counts; StructureNotify is selected only to receive
        // the MapNotify awaited below.
        XSelectInput(display_, window_, KeyPressMask | StructureNotifyMask);
        XMapRaised(display_, window_);
        XEvent e;
        // XSetInputFocus fails on a window that is not yet viewable, so this blocks until the
        // server reports the window mapped.
        do XNextEvent(display_, &e);
        while (e.type != MapNotify);
        XSetInputFocus(display_, window_, RevertToParent, CurrentTime);
        // Makes the focus change take effect on the server before the test sends any key, so a key
        // the program does not grab lands in this window.
        XSync(display_, False);
    }
    // Closing the connection also frees its window and releases any key grab made through it,
    // which returns grabbed keys before the next test.
    ~OtherClient() {
        if (display_) XCloseDisplay(display_);
    }
    bool ok() const { return display_ != nullptr; }
    Display* display() const { return display_; }

    // F2 presses received so far.
    int f2Presses() {
        // XSync waits until the server has handled every request sent so far, so events for keys
        // already delivered are queued before the queue is drained.
        XSync(display_, False);
        const KeyCode f2 = XKeysymToKeycode(display_, XK_F2);
        // Drains every queued event; only F2 key presses count, and the total accumulates across
        // calls, so a later call reports all presses seen so far, not just new ones.
        while (XPending(display_)) {
            XEvent e;
            XNextEvent(display_, &e);
            if (e.type == KeyPress && e.xkey.keycode == f2) ++f2_;
        }
        return f2_;
    }

private:
    Display* display_ = nullptr;
    Window window_ = 0;
    int f2_ = 0;
};

}  // namespace

// Drives MainWindow::onHotKey directly with key ids 1 to 7 and, under X11, sends real keys with
// xdotool. As the data rows name them, the ids stand for F7 = 1, F6 = 2, F2 = 3, F3 = 4, F8 = 5,
// F5 = 6, F4 = 7.
class HotKeysTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { setUpApplication(); }
    // The two refused-key tests must let another client grab keys before the program starts, so
    // they call startProgram themselves; cleanup still ends the program after every test.
    void init() {
        const QByteArray f = QTest::currentTestFunction();
        if (f != "refusedKeyIsReportedOnceAndOthersWork" && f != "refusedKeysAreListedInOrder") startProgram();
    }
    void cleanup() { endProgram(); }

    // Each key's action, from entry 0 of 3 loaded and playing unless said otherwise.
    void dispatch_data() {
        // Key id handed to onHotKey.
        QTest::addColumn<int>("id");
        QTest::addColumn<int>("startIndex");  // -1: nothing selected after the load
        QTest::addColumn<int>("index");       // selected afterwards
        QTest::addColumn<QString>("path");     // the current track afterwards (fixture name)
        QTest::addColumn<int>("active");
        QTest::addColumn<int>("bar");          // seek bar afterwards, -1: not checked
        // Entries as listed: speech44s, mono_tone, speech22m.
        QTest::newRow("F7 skips forward") << 1 << 0 << 0 << "speech44s.wav" << int(engine::kActivePlaying) << 90000;
        // F6 from position 0 cannot go before the start, so the bar stays at 0.
        QTest::newRow("F6 skips back to 0") << 2 << 0 << 0 << "speech44s.wav" << int(engine::kActivePlaying) << 0;
        // dispatch does not start playback for id 3, so this row begins stopped and F2 itself must
        // start playing.
        QTest::newRow("F2 plays") << 3 << 0 << 0 << "speech44s.wav" << int(engine::kActivePlaying) << -1;
        QTest::newRow("F3 pauses") << 4 << 0 << 0 << "speech44s.wav" << int(engine::kActivePaused) << -1;
        // F4 stops and also sets the bar back to 0.
        QTest::newRow("F4 stops at 0") << 7 << 0 << 0 << "speech44s.wav" << int(engine::kActiveStopped) << 0;
        QTest::newRow("F8 next") << 5 << 0 << 1 << "mono_tone.wav" << int(engine::kActiveStopped) << 0;
        // With the last entry, index 2, already loaded, F8 has no next entry and loads entry 2
        // again; dispatch checks that this gives a new channel.
        QTest::newRow("F8 at the last reloads it") << 5 << 2 << 2 << "speech22m.wav" << int(engine::kActiveStopped) << 0;
        // With startIndex -1, entry 0 is loaded and then only the selection is dropped; F8 then
        // takes entry 0.
        QTest::newRow("F8 with none selected: first") << 5 << -1 << 0 << "speech44s.wav" << int(engine::kActiveStopped) << 0;
        QTest::newRow("F5 previous") << 6 << 1 << 0 << "speech44s.wav" << int(engine::kActiveStopped) << 0;
        QTest::newRow("F5 at the first reloads it") << 6 << 0 << 0 << "speech44s.wav" << int(engine::kActiveStopped) << 0;
    }

    void dispatch() {
        QFETCH(int, id);
        QFETCH(int, startIndex);
        QFETCH(int, index);
        QFETCH(QString, path);
        QFETCH(int, active);
        QFETCH(int, bar);
        // The list shows these in reverse of the call's order: entry 0 is speech44s, 1 is
        // mono_tone and 2 is speech22m.
        addEntries({"speech22m.wav", "mono_tone.wav", "speech44s.wav"});
        // A negative start still loads entry 0 so that a track is current.
        selectAndLoad(std::max(startIndex, 0));
        if (startIndex < 0) mainWindow->playlist->setItemIndex(-1);
        // Playback is started first for every key but F2, whose own effect would otherwise be
        // hidden, and not when nothing is selected.
        if (id != 3 && startIndex >= 0) {
            mainWindow->play();
            QCOMPARE(activity(), std::uint32_t(engine::kActivePlaying));
        }
        // The handle from before the key tells a fresh load (new handle) apart from an action on
        // the loaded track (same handle).
        const std::uint32_t before = player::playChannel;
        mainWindow->onHotKey(id);
        QCOMPARE(mainWindow->playlist->itemIndex(), index);
        QCOMPARE(player::currentPath, fixture(path));
        QCOMPARE(int(activity()), active);
        if (bar >= 0) QCOMPARE(mainWindow->seekBar->value(), bar);
        // F5 and F8 always load anew, also when the selection stays.
        if (id == 5 || id == 6) QVERIFY(player::playChannel != before);
        else QCOMPARE(player::playChannel, before);
    }

    // A key pressed while a box waits for its answer changes nothing; after the box, the
    // entry the box was about leaves and nothing else.
    void keysWaitForAnOpenBox_data() {
        // True: the box comes from a failed marking; false: from an unplayable file reached with
        // F8.
        QTest::addColumn<bool>("marking");
        QTest::newRow("Can't play file") << false;
        QTest::newRow("a failed marking") << true;
    }

    void keysWaitForAnOpenBox() {
        QFETCH(bool, marking);
        const QString dir = freshDir("boxkeys");
        // The failing entry is given a name that puts it first in the list: an mp3 fixture that
        // cannot be played, or a playable copy whose marking is made to fail.
        const QString first = dir + (marking ? "/first.wav" : "/broken.mp3");
        QVERIFY(QFile::copy(fixture(marking ? "speech22m.wav" : "text.mp3"), first));
        QVERIFY(QFile::copy(fixture("speech22m.wav"), dir + "/interview 1.wav"));
        QVERIFY(QFile::copy(fixture("speech44s.wav"), dir + "/interview 2.wav"));
        if (marking) writeBytes(dir + "/Обработан-first.wav", "taken");  // the rename fails
        addEntries({dir + "/interview 2.wav", dir + "/interview 1.wav", first});
        // Reverse of the added order, as in dispatch.
        QCOMPARE(entries(), QStringList({first, dir + "/interview 1.wav", dir + "/interview 2.wav"}));
        // Marking acts on the loaded entry 0; in the other case nothing is selected, so the F8
        // below goes to entry 0, the broken file.
        if (marking) selectAndLoad(0);
        else mainWindow->playlist->setItemIndex(-1);

        // F8 while the box is open, then OK.
        QStringList texts;
        // Polls every 10 ms for a modal message box; it can only fire while the box runs its own
        // event loop.
        QTimer answer;
        QObject::connect(&answer, &QTimer::timeout, [&] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            // The property marks a box that has already been handled, so further ticks before it
            // closes neither press keys nor record its text again.
            if (!box || !box->isVisible() || box->property("answered").toBool()) return;
            box->setProperty("answered", true);
            texts << box->text();
            // F8 and then F3 (id 4) arrive while the box waits for its answer; the checks below
            // find the list and the player as they would be without them.
            mainWindow->onHotKey(5);
            mainWindow->onHotKey(4);
            box->button(QMessageBox::Ok)->click();
        });
        answer.start(10);
        if (marking) mainWindow->markProcessedAction->trigger();
        else mainWindow->onHotKey(5);  // F8 onto the broken file
        // Exactly one box was seen: the keys pressed during it raised none of their own.
        QCOMPARE(texts.size(), 1);
        if (marking) {
            // The first entry leaves and the next one loads, as without the key.
            QCOMPARE(entries(), QStringList({dir + "/interview 1.wav", dir + "/interview 2.wav"}));
            // Index 0 now holds interview 1, which is loaded and stopped.
            QCOMPARE(mainWindow->playlist->itemIndex(), 0);
            QCOMPARE(player::currentPath, dir + "/interview 1.wav");
            QCOMPARE(activity(), std::uint32_t(engine::kActiveStopped));
        } else {
            QCOMPARE(texts[0], QStringLiteral("Can't play file"));
            QCOMPARE(entries(), QStringList({dir + "/interview 1.wav", dir + "/interview 2.wav"}));
            // Nothing is selected and no track is current: the broken file never loaded, and the
            // F8 pressed during the box did not advance.
            QCOMPARE(mainWindow->playlist->itemIndex(), -1);
            QVERIFY(player::currentPath.isEmpty());
        }
    }

    // A held key acts once per press; the winds go on while held. One press, then one repeat.
    void heldKeysActOnce_data() {
        QTest::addColumn<int>("id");
        QTest::addColumn<int>("startIndex");
        QTest::addColumn<int>("index");  // selected afterwards
        QTest::addColumn<int>("active");
        QTest::addColumn<int>("bar");    // seek bar afterwards, -1: not checked
        // Each row sends the key once as a press and once more as a repeat.
        QTest::newRow("F3 pauses once") << 4 << 0 << 0 << int(engine::kActivePaused) << -1;
        QTest::newRow("F8 moves one entry") << 5 << 0 << 1 << int(engine::kActiveStopped) << 0;
        QTest::newRow("F5 moves one entry") << 6 << 2 << 1 << int(engine::kActiveStopped) << 0;
        // The wind acts on the repeat too: 2 × 90000 = 180000.
        QTest::newRow("F7 winds on") << 1 << 0 << 0 << int(engine::kActivePlaying) << 2 * 90000;
        // From 200000, two winds back of 90000 each leave 20000.
        QTest::newRow("F6 winds on") << 2 << 0 << 0 << int(engine::kActivePlaying) << 200000 - 2 * 90000;
    }

    void heldKeysActOnce() {
        QFETCH(int, id);
        QFETCH(int, startIndex);
        QFETCH(int, index);
        QFETCH(int, active);
        QFETCH(int, bar);
        addEntries({"speech22m.wav", "mono_tone.wav", "speech44s.wav"});
        // F5 starts from entry 2, so one step back lands on 1.
        selectAndLoad(startIndex);
        mainWindow->play();
        // The start point for F6 is far enough that two winds back do not reach 0.
        if (id == 2) mainWindow->seekBar->setValue(200000);
        mainWindow->onHotKey(id);
        // The second argument marks the call as an auto-repeat of the held key.
        mainWindow->onHotKey(id, true);
        QCOMPARE(mainWindow->playlist->itemIndex(), index);
        QCOMPARE(int(activity()), active);
        if (bar >= 0) QCOMPARE(mainWindow->seekBar->value(), bar);
    }

    // Under X, a key held down reaches the player as one press and its repeats.
    void aRealHeldKeyActsOnce() {
        if (!onX11()) QSKIP("needs an X server");
        addEntries({"speech22m.wav", "mono_tone.wav", "speech44s.wav"});
        selectAndLoad(0);
        // The other client holds the focus, so F8 can reach the program only through its global
        // grab.
        OtherClient other;
        QVERIFY(other.ok());
        Display* d = other.display();
        // The server's repeat settings outlive this test: they are put back.
        unsigned delay = 0, interval = 0;
        // Saves delay and interval here and, next, whether auto-repeat is on at all.
        XkbGetAutoRepeatRate(d, XkbUseCoreKbd, &delay, &interval);
        XKeyboardState keyboard{};
        XGetKeyboardControl(d, &keyboard);
        // 100 ms before the first repeat, then one every 20 ms: holding for 600 ms gives about 25
        // repeats, yet the list must move by one entry only, from 0 to 1.
        XkbSetAutoRepeatRate(d, XkbUseCoreKbd, 100, 20);
        XAutoRepeatOn(d);
        XSync(d, False);
        xdotool({"keydown", "F8"});
        QTest::qWait(600);
        xdotool({"keyup", "F8"});
        XkbSetAutoRepeatRate(d, XkbUseCoreKbd, delay, interval);
        // Auto-repeat was forced on above; it goes back off only if it was off before the test.
        if (!keyboard.global_auto_repeat) XAutoRepeatOff(d);
        XSync(d, False);
        // Gives the last key events time to reach the program before the check.
        QTest::qWait(100);
        QCOMPARE(mainWindow->playlist->itemIndex(), 1);
    }

    void anyKeyDoesNothingWithAnEmptyList() {
        addEntries({"speech44s.wav"});
        selectAndLoad(0);
        mainWindow->playlist->clear();  // the player still holds the track
        // Ids 1 to 7 cover all seven keys; not even F2 may play the track that is still loaded.
        for (int id = 1; id <= 7; ++id) mainWindow->onHotKey(id);
        QCOMPARE(activity(), std::uint32_t(engine::kActiveStopped));
        QCOMPARE(player::currentPath, fixture("speech44s.wav"));
    }

    void nextAndPreviousLeaveTheFocusInTheEditor() {
        addEntries({"speech22m.wav", "speech44s.wav"});
        selectAndLoad(0);
        mainWindow->openEditor();
        // The main window is active with the list focused, so focus ending up in the editor is the
        // keys' doing.
        mainWindow->activateWindow();
        mainWindow->playlist->setFocus();
        mainWindow->onHotKey(5);
        // QTRY waits because moving the focus to another window completes through window
        // activation events.
        QTRY_COMPARE(QApplication::focusWidget(), static_cast<QWidget*>(editorWindow->transcriptEdit));
        mainWindow->playlist->setFocus();
        mainWindow->onHotKey(6);
        QTRY_COMPARE(QApplication::focusWidget(), static_cast<QWidget*>(editorWindow->transcriptEdit));
        QCOMPARE(mainWindow->playlist->itemIndex(), 0);
    }

    void helpBoxListsTheKeys() {
        // Answers each box with OK and records its caption and text.
        BoxAnswerer answer({QMessageBox::Ok});
        mainWindow->controlsHelpAction->trigger();
        QCOMPARE(answer.answered(), 1);
        QCOMPARE(answer.captions[0], QStringLiteral("Глобальные горячие клавиши"));
        // The keys byte for byte, then a line on where they act.
        const QString keys = QStringLiteral("Воспроизведение - F2: \rПауза - F3\rСтоп (возврат на начало трека) - F4\r"
                                            "Предыдущий трек - F5\rПеремотка назад - F6\rПеремотка вперед - F7\r"
                                            "Следующий трек - F8\r\r");
        QVERIFY(answer.texts[0].startsWith(keys));
        // The rest of the text is exactly what hotKeysReachText returns, so nothing else follows
        // it.
        QCOMPARE(answer.texts[0].mid(keys.size()), mainWindow->hotKeysReachText());
        QVERIFY(answer.texts[0].mid(keys.size()).startsWith(QStringLiteral("Клавиши ")));
    }

    void switchTogglesOnlyThroughItsHandler() {
        // The switch starts on; each trigger flips it once.
        QVERIFY(mainWindow->globalHotKeysAction->isChecked());
        mainWindow->globalHotKeysAction->trigger();
        QVERIFY(!mainWindow->globalHotKeysAction->isChecked());
        mainWindow->globalHotKeysAction->trigger();
        QVERIFY(mainWindow->globalHotKeysAction->isChecked());
    }

    // The keys reach the player while another program has the focus, and that program does not
    // get them; switched off, they reach it again.
    void realKeysUnderX11() {
        if (!onX11()) QSKIP("needs an X server");
        addEntries({"speech44s.wav"});
        selectAndLoad(0);
        OtherClient other;
        QVERIFY(other.ok());
        // xdotool sends a press and a release; the program's grab takes F2 away from the focused
        // client.
        xdotool({"key", "F2"});
        QTRY_COMPARE(activity(), std::uint32_t(engine::kActivePlaying));
        // f2Presses syncs first, so a press delivered to the other window would already be
        // counted.
        QCOMPARE(other.f2Presses(), 0);

        mainWindow->globalHotKeysAction->trigger();  // off
        // Stopping first makes a wrongly delivered F2 show up as playback.
        mainWindow->stop();
        xdotool({"key", "F2"});
        QTRY_COMPARE(other.f2Presses(), 1);
        // Leaves time for any press the program might still receive before checking that it stayed
        // stopped.
        QTest::qWait(100);
        QCOMPARE(activity(), std::uint32_t(engine::kActiveStopped));

        mainWindow->globalHotKeysAction->trigger();  // on again
        // With Num Lock on, F2 arrives with an extra modifier, and the grab must cover that state
        // too; the second Num_Lock puts the keyboard back.
        xdotool({"key", "Num_Lock"});
        xdotool({"key", "F2"});
        QTRY_COMPARE(activity(), std::uint32_t(engine::kActivePlaying));
        xdotool({"key", "Num_Lock"});
        // Still 1: the F2 sent with Num Lock on went only to the program.
        QCOMPARE(other.f2Presses(), 1);
    }

    void refusedKeyIsReportedOnceAndOthersWork() {
        if (!onX11()) QSKIP("needs an X server");
        OtherClient holder;
        QVERIFY(holder.ok());
        Display* d = holder.display();
        // The holder grabs F3 with no modifiers on the root window before the program starts, so
        // the program's own grab of F3 is refused; XSync puts the grab in place first.
        XGrabKey(d, XKeysymToKeycode(d, XK_F3), 0, DefaultRootWindow(d), True, GrabModeAsync, GrabModeAsync);
        XSync(d, False);
        startProgram();
        QMessageBox* box = nullptr;
        // The box is found among the window's children by object name; QTRY waits because it may
        // appear only after start-up.
        QTRY_VERIFY((box = mainWindow->findChild<QMessageBox*>(QStringLiteral("HotKeysRefusedBox"))) != nullptr);
        QVERIFY(box->text().contains(QStringLiteral("F3")));
        QVERIFY(!box->text().contains(QStringLiteral("F2")));
        // One box for the refusal, not one per attempt.
        QCOMPARE(mainWindow->findChildren<QMessageBox*>(QStringLiteral("HotKeysRefusedBox")).size(), 1);
        box->close();
        addEntries({"speech44s.wav"});
        selectAndLoad(0);
        // F2 still works globally while F3 stays with the holder.
        xdotool({"key", "F2"});
        QTRY_COMPARE(activity(), std::uint32_t(engine::kActivePlaying));
    }

    // The message names the refused keys in F2..F8 order and says whether any key works.
    void refusedKeysAreListedInOrder_data() {
        QTest::addColumn<QList<int>>("held");  // function keys another client holds
        QTest::addColumn<QString>("text");
        // %1 takes the refused keys; %2 takes one of two sentences, one for when some keys are
        // refused and one for when all seven are.
        const QString taken = QStringLiteral("Не удалось занять клавиши %1: их уже использует другая программа. %2");
        // Grabbed in the order 8, 2, 5, the keys are still named as F2, F5, F8.
        QTest::newRow("some") << QList<int>{8, 2, 5}
                              << taken.arg("F2, F5, F8", QStringLiteral("В окнах Velarnote действуют и они, остальные — во всех программах."));
        QTest::newRow("all seven") << QList<int>{8, 7, 6, 5, 4, 3, 2}
                                   << taken.arg("F2, F3, F4, F5, F6, F7, F8",
                                                QStringLiteral("В других программах горячие клавиши не работают, в окнах Velarnote действуют."));
    }

    void refusedKeysAreListedInOrder() {
        QFETCH(QList<int>, held);
        QFETCH(QString, text);
        if (!onX11()) QSKIP("needs an X server");
        OtherClient holder;
        QVERIFY(holder.ok());
        Display* d = holder.display();
        // The keysyms F1 to F8 are consecutive, so XK_F1 + (key - 1) gives the key's own keysym;
        // for example, key 8 gives XK_F8.
        for (int key : held)
            XGrabKey(d, XKeysymToKeycode(d, XK_F1 + unsigned(key - 1)), 0, DefaultRootWindow(d), True, GrabModeAsync,
                     GrabModeAsync);
        XSync(d, False);
        startProgram();
        QMessageBox* box = nullptr;
        QTRY_VERIFY((box = mainWindow->findChild<QMessageBox*>(QStringLiteral("HotKeysRefusedBox"))) != nullptr);
        // The whole text must match: the sorted key names and the sentence for the case.
        QCOMPARE(box->text(), text);
        box->close();
    }
};

QTEST_MAIN(HotKeysTest)
#include "hotkeys_test.moc"
