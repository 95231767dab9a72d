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

class SpineTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { setUpApplication(); }
    void init() { startProgram(); }
    void cleanup() { endProgram(); }

    void startUpSetsTheState() {
        using namespace player;
        QCOMPARE(Paused, 0);
        QCOMPARE(WaveWidth.load(), 616);
        QCOMPARE(WaveHeight, 86);
        QCOMPARE(PeaksLength.load(), 616);
        for (int i = 0; i < 616; ++i) QCOMPARE(PeaksLeft[std::size_t(i)].load() + PeaksRight[std::size_t(i)].load(), 0);
        QCOMPARE(WaveBitmap->size(), QSize(616, 86));
        QCOMPARE(LoopStart.load(), 0u);
        QVERIFY(Form1->Timer1->isActive());
        QCOMPARE(Form1->Timer1->interval(), 20);
        QVERIFY(Form1->Timer2->isActive());
        QCOMPARE(Form1->Timer2->interval(), 1000);
        QCOMPARE(TempFilePath, QCoreApplication::applicationDirPath() + "/~$Velarnote.tmp");
        QVERIFY(BASS_SetVolume(1.0f));  // the output device is open
        QVERIFY(Form2 && !Form2->isVisible());
        QVERIFY(Form3 && !Form3->isVisible());
        QVERIFY(!Form1->endRequested());
    }

    void layout_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QRect>("geometry");
        QTest::newRow("Panel1") << "Panel1" << QRect(2, 3, 616, 86);
        QTest::newRow("ScrollBar1") << "ScrollBar1" << QRect(4, 92, 613, 17);
        QTest::newRow("Panel3") << "Panel3" << QRect(8, 120, 121, 9);
        QTest::newRow("Panel7") << "Panel7" << QRect(368, 120, 65, 9);
        QTest::newRow("Button1") << "Button1" << QRect(8, 136, 121, 25);
        QTest::newRow("Button3") << "Button3" << QRect(136, 136, 65, 25);
        QTest::newRow("Button2") << "Button2" << QRect(208, 136, 65, 25);
        QTest::newRow("Button5") << "Button5" << QRect(296, 136, 65, 25);
        QTest::newRow("Button4") << "Button4" << QRect(368, 136, 65, 25);
        QTest::newRow("TrackBar1") << "TrackBar1" << QRect(450, 134, 159, 35);
        QTest::newRow("Bibliotheque") << "Bibliotheque" << QRect(621, 4, 429, 165);
    }

    void layout() {
        QFETCH(QString, name);
        QFETCH(QRect, geometry);
        auto* w = Form1->findChild<QWidget*>(name);
        QVERIFY(w);
        QCOMPARE(w->geometry(), geometry);
    }

    void windowCaptionsAndClientSize() {
        QCOMPARE(Form1->windowTitle(), QStringLiteral("Velarnote v 1.0"));
        QVERIFY(QTest::qWaitForWindowExposed(Form1));
        // The client area (below the menu bar, status bar included) is 1055 x 191.
        QCOMPARE(Form1->ClientArea->width(), 1055);
        QCOMPARE(Form1->ClientArea->height() + Form1->StatusBar1->height(), 191);
        QCOMPARE(Form1->width(), 1055);
        QCOMPARE(Form1->height(), 191 + Form1->menuBar()->height());
        QCOMPARE(Form1->Button1->text(), QStringLiteral("Воспроизведение F2"));
        QCOMPARE(Form1->N13->text(), QStringLiteral("Отметить файл, как  \"Обработан\" и удалить из списка"));
        QVERIFY(Form1->N16->isChecked());
        QCOMPARE(Form1->TrackBar1->value(), 10);
        QVERIFY(!Form1->Label1->isVisible() && !Form1->Button6->isVisible());
        QCOMPARE(Form1->StatusPanels[0]->width(), 50);
        QCOMPARE(Form1->StatusPanels[1]->width(), 300);
        QVERIFY(Form1->StatusPanels[2]->width() >= 50);  // the last panel takes the rest
    }

    void closeQuestionNoKeepsTheWindow() {
        BoxAnswerer boxes({QMessageBox::No});
        QVERIFY(!Form1->close());
        QCOMPARE(boxes.texts, QStringList{QStringLiteral("Выйти из программы?")});
        QCOMPARE(boxes.captions, QStringList{QStringLiteral("Окончание работы")});
        QVERIFY(Form1->isVisible());
        QVERIFY(Form1->Timer1->isActive());
        QVERIFY(!Form1->endRequested());
    }

    void closeQuestionYesRunsTheCloseSteps_data() {
        QTest::addColumn<bool>("tempFileExists");
        QTest::newRow("temp file present") << true;
        QTest::newRow("temp file missing") << false;
    }

    void closeQuestionYesRunsTheCloseSteps() {
        QFETCH(bool, tempFileExists);
        QFile temp(player::TempFilePath);
        if (tempFileExists) {
            QVERIFY(temp.open(QIODevice::WriteOnly));
            temp.close();
        }
        BoxAnswerer boxes({QMessageBox::Yes});
        QVERIFY(Form1->close());
        QCOMPARE(boxes.answered(), 1);  // unchanged editor text: one question only
        QVERIFY(!Form1->Timer1->isActive());
        QCOMPARE(player::BytesPerPixel.load(), 0u);
        QVERIFY(player::StopScan.load());
        QVERIFY(!player::WaveBitmap);
        QVERIFY(!QFile::exists(player::TempFilePath));
        QVERIFY(!BASS_SetVolume(1.0f));  // the engine was released
        QVERIFY(Form1->endRequested());
    }

    void escapeEndsAtOnceWithoutUnsavedText() {
        Form1->activateWindow();
        Form1->setFocus();
        BoxAnswerer boxes({QMessageBox::No});
        QTest::keyClick(Form1, Qt::Key_Escape);
        QVERIFY(Form1->endRequested());
        QCOMPARE(boxes.answered(), 0);
        QVERIFY(player::WaveBitmap);  // no close steps
    }

    void escapeAsksWhenTheEditorHasUnsavedText() {
        EditorModified = true;
        Form1->setFocus();
        BoxAnswerer boxes({QMessageBox::No});
        Form1->FormKeyDown(Qt::Key_Escape);
        QCOMPARE(boxes.texts, QStringList{QStringLiteral("Выйти из программы?")});
        QVERIFY(!Form1->endRequested());
        QVERIFY(Form1->isVisible());
    }

    void escapeWithAFocusedControlDoesNothing() {
        Form1->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(Form1));
        Form1->Button1->setFocus();
        QCOMPARE(QApplication::focusWidget(), static_cast<QWidget*>(Form1->Button1));
        QTest::keyClick(Form1->Button1, Qt::Key_Escape);
        QVERIFY(!Form1->endRequested());
    }

    void errorPopWithoutTextShowsTheErrorCode() {
        BoxAnswerer boxes({QMessageBox::Ok});
        BASS_ChannelPlay(0, FALSE);  // leaves an error code: invalid handle
        Form1->ErrorPop(QString());
        QCOMPARE(boxes.texts, QStringList{QStringLiteral("Error code: ") + QString::number(BASS_ERROR_HANDLE)});
        QCOMPARE(boxes.captions, QStringList{QStringLiteral("Velarnote")});
        QVERIFY(Form1->endRequested());
    }

    void usEnglishLayoutIsSwitchedToTheNextOne() {
        auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
        if (!x11 || !x11->display()) QSKIP("needs X11");
        endProgram();
        QCOMPARE(QProcess::execute("setxkbmap", {"-layout", "us,ru"}), 0);
        void* display = x11->display();
        lockKeyboardGroup(display, 0);
        startProgram();
        QCOMPARE(lockedKeyboardGroup(display), 1);
        // Another layout stays as it is.
        endProgram();
        startProgram();
        QCOMPARE(lockedKeyboardGroup(display), 1);
        lockKeyboardGroup(display, 0);
    }

    void noOutputDeviceEndsTheProgramCleanly() {
        endProgram();
        const QByteArray saved = qgetenv("SDL_AUDIODRIVER");
        qputenv("SDL_AUDIODRIVER", "no-such-driver");
        {
            BoxAnswerer boxes({QMessageBox::Ok});
            startProgram();
            QCOMPARE(boxes.texts, QStringList{QStringLiteral("Can't initialize device")});
            QVERIFY(Form1->endRequested());
        }
        qputenv("SDL_AUDIODRIVER", saved);
    }
};

QTEST_MAIN(SpineTest)
#include "spine_test.moc"
