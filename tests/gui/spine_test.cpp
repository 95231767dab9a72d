// Start-up, layout, the close question and close steps, Escape, and the fatal-error report.
#include "gui_test_util.h"

#include "app/about_window.h"
#include "app/application.h"
#include "app/main_window.h"
#include "app/player_state.h"
#include "editor/editor_window.h"

#include <QApplication>
#include <QFile>
#include <QFrame>
#include <QLabel>
#include <QMenuBar>
#include <QPushButton>
#include <QScrollBar>
#include <QSlider>
#include <QStatusBar>
#include <QTest>
#include <QTimer>
#include <QProcess>

#include "xkb_test_util.h"

#include <cstdlib>

// Each test works on a program started by init and ended by cleanup; tests that end the program
// themselves start it again before returning, so cleanup always has a run to end.
class SpineTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { setUpApplication(); }
    void init() { startProgram(); }
    void cleanup() { endProgram(); }

    // Checks the state a fresh start leaves, before any file is loaded or any key pressed.
    void startUpSetsTheState() {
        using namespace player;
        QCOMPARE(paused, 0);
        QCOMPARE(waveWidth.load(), 616);
        QCOMPARE(waveHeight, 86);
        QCOMPARE(peaksLength.load(), 616);
        // A column passes only if its left and right entries sum to zero, as the fresh zero-filled
        // arrays do.
        for (int i = 0; i < 616; ++i) QCOMPARE(peaksLeft[std::size_t(i)].load() + peaksRight[std::size_t(i)].load(), 0);
        QCOMPARE(waveBitmap->size(), QSize(616, 86));
        QCOMPARE(loopStart.load(), 0u);
        // The 20 ms waveform timer matches the 20 ms minimum column width used by the scanner; the
        // 1000 ms timer's tick is the one that moves the seek bar during playback.
        QVERIFY(mainWindow->waveformTimer->isActive());
        QCOMPARE(mainWindow->waveformTimer->interval(), 20);
        QVERIFY(mainWindow->secondTimer->isActive());
        QCOMPARE(mainWindow->secondTimer->interval(), 1000);
        // The temporary file sits beside the executable, so the close steps must delete it from
        // there.
        QCOMPARE(tempFilePath, QCoreApplication::applicationDirPath() + "/~$Velarnote.tmp");
        // setVolume succeeds only while an output device is open, so its result works as a probe;
        // the close test expects the opposite after the engine is released.
        QVERIFY(engine::setVolume(1.0f));  // the output device is open
        QVERIFY(editorWindow && !editorWindow->isVisible());
        QVERIFY(aboutWindow && !aboutWindow->isVisible());
        QVERIFY(!mainWindow->endRequested());
    }

    // Each row gives a child's object name and its geometry relative to its parent, in pixels; the
    // waveform frame's 616 x 86 matches the bitmap and peak array sizes checked at start-up.
    void layout_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QRect>("geometry");
        QTest::newRow("waveformFrame") << "waveformFrame" << QRect(2, 3, 616, 86);
        QTest::newRow("seekBar") << "seekBar" << QRect(4, 92, 613, 17);
        QTest::newRow("playLamp") << "playLamp" << QRect(8, 120, 121, 9);
        QTest::newRow("forwardLamp") << "forwardLamp" << QRect(368, 120, 65, 9);
        QTest::newRow("playButton") << "playButton" << QRect(8, 136, 121, 25);
        QTest::newRow("pauseButton") << "pauseButton" << QRect(136, 136, 65, 25);
        QTest::newRow("stopButton") << "stopButton" << QRect(208, 136, 65, 25);
        QTest::newRow("backButton") << "backButton" << QRect(296, 136, 65, 25);
        QTest::newRow("forwardButton") << "forwardButton" << QRect(368, 136, 65, 25);
        QTest::newRow("volumeSlider") << "volumeSlider" << QRect(450, 134, 159, 35);
        QTest::newRow("playlist") << "playlist" << QRect(621, 4, 429, 165);
    }

    void layout() {
        QFETCH(QString, name);
        QFETCH(QRect, geometry);
        // A missing or renamed object name makes findChild return null, which fails here before
        // the geometry compare.
        auto* w = mainWindow->findChild<QWidget*>(name);
        QVERIFY(w);
        QCOMPARE(w->geometry(), geometry);
    }

    void windowCaptionsAndClientSize() {
        QCOMPARE(mainWindow->windowTitle(), QStringLiteral("Velarnote v 1.0"));
        QVERIFY(QTest::qWaitForWindowExposed(mainWindow));
        // The client area (below the menu bar, status bar included) is 1055 x 191.
        QCOMPARE(mainWindow->clientArea->width(), 1055);
        // The status bar lies inside the 191-pixel height but outside clientArea, so its height is
        // added back.
        QCOMPARE(mainWindow->clientArea->height() + mainWindow->mainStatusBar->height(), 191);
        QCOMPARE(mainWindow->width(), 1055);
        // The window's own height adds the menu bar on top of the 191-pixel client area.
        QCOMPARE(mainWindow->height(), 191 + mainWindow->menuBar()->height());
        QCOMPARE(mainWindow->playButton->text(), QStringLiteral("Воспроизведение F2"));
        QCOMPARE(mainWindow->markProcessedAction->text(), QStringLiteral("Отметить файл, как  \"Обработан\" и удалить из списка"));
        QVERIFY(mainWindow->globalHotKeysAction->isChecked());
        QCOMPARE(mainWindow->volumeSlider->value(), 10);
        QVERIFY(!mainWindow->positionBytesLabel->isVisible() && !mainWindow->newListButton->isVisible());
        QCOMPARE(mainWindow->statusPanels[0]->width(), 50);
        QCOMPARE(mainWindow->statusPanels[1]->width(), 300);
        // Only the first two panels have fixed widths; the last one stretches, so just a lower
        // bound is checked.
        QVERIFY(mainWindow->statusPanels[2]->width() >= 50);  // the last panel takes the rest
    }

    void closeQuestionNoKeepsTheWindow() {
        BoxAnswerer boxes({QMessageBox::No});
        // Answering No makes close() return false: the window stays, its timers keep running and
        // no end is requested.
        QVERIFY(!mainWindow->close());
        QCOMPARE(boxes.texts, QStringList{QStringLiteral("Выйти из программы?")});
        QCOMPARE(boxes.captions, QStringList{QStringLiteral("Окончание работы")});
        QVERIFY(mainWindow->isVisible());
        QVERIFY(mainWindow->waveformTimer->isActive());
        QVERIFY(!mainWindow->endRequested());
    }

    void closeQuestionYesRunsTheCloseSteps_data() {
        QTest::addColumn<bool>("tempFileExists");
        QTest::newRow("temp file present") << true;
        QTest::newRow("temp file missing") << false;
    }

    // Both rows must end with the temporary file gone, so the close steps have to cope with a file
    // that was never created.
    void closeQuestionYesRunsTheCloseSteps() {
        QFETCH(bool, tempFileExists);
        QFile temp(player::tempFilePath);
        if (tempFileExists) {
            QVERIFY(temp.open(QIODevice::WriteOnly));
            temp.close();
        }
        BoxAnswerer boxes({QMessageBox::Yes});
        QVERIFY(mainWindow->close());
        QCOMPARE(boxes.answered(), 1);  // unchanged editor text: one question only
        // After Yes, each close step is visible: the waveform timer stopped, bytesPerPixel zeroed,
        // stopScan raised, the bitmap freed, the temporary file removed and the engine released.
        QVERIFY(!mainWindow->waveformTimer->isActive());
        QCOMPARE(player::bytesPerPixel.load(), 0u);
        QVERIFY(player::stopScan.load());
        QVERIFY(!player::waveBitmap);
        QVERIFY(!QFile::exists(player::tempFilePath));
        QVERIFY(!engine::setVolume(1.0f));  // the engine was released
        QVERIFY(mainWindow->endRequested());
    }

    // Unlike close(), Escape with no unsaved text requests the end directly, without a question
    // box and without running the close steps.
    void escapeEndsAtOnceWithoutUnsavedText() {
        mainWindow->activateWindow();
        mainWindow->setFocus();
        BoxAnswerer boxes({QMessageBox::No});
        QTest::keyClick(mainWindow, Qt::Key_Escape);
        QVERIFY(mainWindow->endRequested());
        QCOMPARE(boxes.answered(), 0);
        QVERIFY(player::waveBitmap);  // no close steps
    }

    void escapeAsksWhenTheEditorHasUnsavedText() {
        // Marks the editor as holding unsaved text; handleWindowKey is called directly instead of
        // sending a key event, and answering No leaves the program running and visible.
        editorModified = true;
        mainWindow->setFocus();
        BoxAnswerer boxes({QMessageBox::No});
        mainWindow->handleWindowKey(Qt::Key_Escape);
        QCOMPARE(boxes.texts, QStringList{QStringLiteral("Выйти из программы?")});
        QVERIFY(!mainWindow->endRequested());
        QVERIFY(mainWindow->isVisible());
    }

    void escapeWithAFocusedControlDoesNothing() {
        mainWindow->activateWindow();
        // The window must be active before the button can hold focus; Escape then reaches the
        // button, and the window does not treat it as a request to end.
        QVERIFY(QTest::qWaitForWindowActive(mainWindow));
        mainWindow->playButton->setFocus();
        QCOMPARE(QApplication::focusWidget(), static_cast<QWidget*>(mainWindow->playButton));
        QTest::keyClick(mainWindow->playButton, Qt::Key_Escape);
        QVERIFY(!mainWindow->endRequested());
    }

    void errorPopWithoutTextShowsTheErrorCode() {
        BoxAnswerer boxes({QMessageBox::Ok});
        // Playing handle 0 fails and leaves the engine's invalid-handle error code, which
        // showErrorAndEnd reports in the box when it is given no text.
        engine::channelPlay(0, false);  // leaves an error code: invalid handle
        mainWindow->showErrorAndEnd(QString());
        QCOMPARE(boxes.texts, QStringList{QStringLiteral("Error code: ") + QString::number(engine::kErrorHandle)});
        QCOMPARE(boxes.captions, QStringList{QStringLiteral("Velarnote")});
        QVERIFY(mainWindow->endRequested());
    }

    // Runs only under X11: the program is ended so that its next start happens with US English as
    // the locked keyboard group, and start-up is expected to switch to the next group.
    void usEnglishLayoutIsSwitchedToTheNextOne() {
        auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
        if (!x11 || !x11->display()) QSKIP("needs X11");
        endProgram();
        // The X server is shared with the tests after this one: its layout goes back as it was.
        struct LayoutRestorer {
            QByteArray query;
            LayoutRestorer() {
                QProcess p;
                p.start("setxkbmap", {"-query"});
                p.waitForFinished();
                query = p.readAllStandardOutput();
            }
            ~LayoutRestorer() {
                QString layout = QStringLiteral("us");
                for (const QByteArray& line : query.split('\n'))
                    if (line.startsWith("layout:")) layout = QString::fromLatin1(line.mid(7).trimmed());
                QProcess::execute("setxkbmap", {"-layout", layout});
            }
        } restorer;
        // Two layouts, us then ru: group 0 is us and group 1 is ru, so a start-up that moves away
        // from us lands on group 1.
        QCOMPARE(QProcess::execute("setxkbmap", {"-layout", "us,ru"}), 0);
        void* display = x11->display();
        lockKeyboardGroup(display, 0);
        startProgram();
        QCOMPARE(lockedKeyboardGroup(display), 1);
        // Another layout stays as it is.
        endProgram();
        // A start with group 1 already locked must leave it there.
        startProgram();
        QCOMPARE(lockedKeyboardGroup(display), 1);
        // Group 0 is locked again before the restorer resets the layout list.
        lockKeyboardGroup(display, 0);
    }

    void noOutputDeviceEndsTheProgramCleanly() {
        // The program is ended so its next start runs with an SDL audio driver that does not
        // exist, making the output device fail to initialise.
        endProgram();
        const QByteArray saved = qgetenv("SDL_AUDIODRIVER");
        qputenv("SDL_AUDIODRIVER", "no-such-driver");
        {
            // The answerer lives only in this block, so it is gone before the environment variable
            // is restored.
            BoxAnswerer boxes({QMessageBox::Ok});
            startProgram();
            QCOMPARE(boxes.texts, QStringList{QStringLiteral("Can't initialize device")});
            QVERIFY(mainWindow->endRequested());
        }
        // Puts the driver setting back for the tests that follow in this run.
        qputenv("SDL_AUDIODRIVER", saved);
    }
};

// Qt Test's main creates the application and runs each private slot in declaration order, with
// init and cleanup around every test function.
QTEST_MAIN(SpineTest)
#include "spine_test.moc"
