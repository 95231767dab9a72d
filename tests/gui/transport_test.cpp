// Loading by mouse and keyboard, the transport's lamps and skips, the seek bar and the volume,
// with real files on the real (dummy-driver) output.
#include "gui_test_util.h"

#include "app/application.h"
#include "app/main_window.h"
#include "app/player_state.h"
#include "engine_offline.h"
#include "editor/cp1251_text_edit.h"
#include "editor/editor_window.h"
#include "playlist/playlist_box.h"

#include <QApplication>
#include <QFrame>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QSlider>
#include <QMouseEvent>
#include <QTest>

namespace {

// Reads the five lamps as a string of '1' for pure yellow and '0' for any other window colour, in
// play, pause, stop, back, forward order; "01000" means only the pause lamp is lit.
QString lit() {
    QString s;
    for (QFrame* lamp : {mainWindow->playLamp, mainWindow->pauseLamp, mainWindow->stopLamp, mainWindow->backLamp, mainWindow->forwardLamp})
        s += lamp->palette().color(QPalette::Window) == QColor(255, 255, 0) ? '1' : '0';
    return s;  // playLamp .. forwardLamp
}

// Pulls the given number of frames through renderOutput into an interleaved two-channel 16-bit
// buffer, two samples per frame, so a test can compare exactly what playback produced.
std::vector<std::int16_t> rendered(int frames) {
    std::vector<std::int16_t> out(std::size_t(frames) * 2);
    engine::renderOutput(out.data(), std::size_t(frames));
    return out;
}

}  // namespace

// Each test starts the program in init and ends it in cleanup; the list shows entries in its own
// order, not in the order given to addEntries.
class TransportTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { setUpApplication(); }
    void init() { startProgram(); }
    void cleanup() { endProgram(); }

    void mouseAndKeyboardLoadButProgramSelectionDoesNot() {
        addEntries({"speech22m.wav", "speech44s.wav"});  // listed as 44s, 22m
        QVERIFY(player::currentPath.isEmpty());
        mainWindow->playlist->setItemIndex(0);  // set by the program: nothing loads
        QVERIFY(player::currentPath.isEmpty());
        const QRect first = mainWindow->playlist->visualItemRect(mainWindow->playlist->item(0));
        // Only a user's click loads: it picks row 0, speech44s, and fills the path, file name,
        // base name, list position and duration.
        QTest::mouseClick(mainWindow->playlist->viewport(), Qt::LeftButton, {}, first.center());
        QCOMPARE(player::currentPath, fixture("speech44s.wav"));
        QCOMPARE(player::currentFileName, QStringLiteral("speech44s.wav"));
        QCOMPARE(player::currentBaseName, QStringLiteral("speech44s"));
        QCOMPARE(mainWindow->statusText(0), QStringLiteral("# 1/2"));
        QCOMPARE(mainWindow->statusText(1), QStringLiteral("Длительность выбранного трека: 0:07"));
        QCOMPARE(mainWindow->trackDurationLabel->text(), QStringLiteral("0:07"));
        // The Down arrow moves the selection and loads, as a click does.
        QTest::keyClick(mainWindow->playlist, Qt::Key_Down);
        QCOMPARE(player::currentPath, fixture("speech22m.wav"));
        QCOMPARE(mainWindow->statusText(0), QStringLiteral("# 2/2"));
        // 22.05 kHz mono: 44,100 bytes a second; the waveform's column is at least 20 ms.
        QCOMPARE(mainWindow->seekBar->maximum(), int(engine::channelGetLength(player::playChannel, engine::kPosByte)));
        // For this track the 20 ms minimum column applies: 44,100 bytes a second x 0.02 s = 882
        // bytes per column.
        QCOMPARE(player::bytesPerPixel.load(), 882u);
    }

    // A skip that plays again ends the pause: the next pause pauses.
    void skipWhilePausedThenPause_data() {
        QTest::addColumn<bool>("forward");
        QTest::newRow("forward") << true;
        QTest::newRow("back") << false;
    }

    // Both directions start from 200,000 bytes, so a 90,000-byte skip moves the position either
    // way without reaching an end of the bar.
    void skipWhilePausedThenPause() {
        QFETCH(bool, forward);
        addEntries({"speech44s.wav"});
        selectAndLoad(0);
        mainWindow->seekBar->setValue(200000);
        mainWindow->play();
        mainWindow->togglePause();
        QCOMPARE(engine::channelIsActive(player::playChannel), std::uint32_t(engine::kActivePaused));
        if (forward) mainWindow->skipForward();
        else mainWindow->skipBack();
        // The skip resumes playback, so the channel reports playing and the following togglePause
        // pauses instead of resuming.
        QCOMPARE(engine::channelIsActive(player::playChannel), std::uint32_t(engine::kActivePlaying));
        mainWindow->togglePause();
        QCOMPARE(engine::channelIsActive(player::playChannel), std::uint32_t(engine::kActivePaused));
    }

    // A press that ends off the list loads nothing and leaves the loaded entry highlighted; one
    // dragged to another entry loads that one.
    void pressDragRelease_data() {
        QTest::addColumn<bool>("offTheList");
        QTest::newRow("released off the list") << true;
        QTest::newRow("released on another entry") << false;
    }

    // Press on the second row, move with the left button held, then release over the waveform or
    // on the third row; only a release on a row loads that row.
    void pressDragRelease() {
        QFETCH(bool, offTheList);
        addEntries({"speech22m.wav", "mono_tone.wav", "speech44s.wav"});  // listed 44s, tone, 22m
        selectAndLoad(0);
        PlaylistBox* list = mainWindow->playlist;
        QWidget* view = list->viewport();
        const QPoint second = list->visualItemRect(list->item(1)).center();
        const QPoint third = list->visualItemRect(list->item(2)).center();
        const QPoint outside = view->mapFrom(mainWindow, QPoint(100, 60));  // over the waveform
        QTest::mousePress(view, Qt::LeftButton, {}, second);
        // The move event is built by hand so that it carries the held left button; its positions
        // are in viewport coordinates.
        QMouseEvent move(QEvent::MouseMove, QPointF(offTheList ? outside : third), view->mapToGlobal(QPointF(offTheList ? outside : third)),
                         Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(view, &move);
        QTest::mouseRelease(view, Qt::LeftButton, {}, offTheList ? outside : third);
        // Off the list, the entry loaded by selectAndLoad(0) stays current and selected; on the
        // third row, that row becomes both.
        const int loaded = offTheList ? 0 : 2;
        QCOMPARE(list->itemIndex(), loaded);
        // The list items hold full paths, so the loaded path equals the item's text.
        QCOMPARE(player::currentPath, list->item(loaded)->text());
    }

    void playWithNothingSelectedDoesNothing() {
        addEntries({"speech44s.wav"});
        selectAndLoad(0);
        mainWindow->playlist->setItemIndex(-1);  // the track stays loaded
        // paused is set by hand so the test can see that play with no selection leaves it, the
        // lamps and the channel unchanged.
        player::paused = 1;
        const QString before = lit();
        mainWindow->play();
        QCOMPARE(lit(), before);
        QCOMPARE(player::paused, 1);
        QCOMPARE(engine::channelIsActive(player::playChannel), engine::kActiveStopped);
    }

    void lampsFollowTheButtons() {
        addEntries({"speech44s.wav"});
        selectAndLoad(0);
        // Loading alone lights no lamp; each button then lights only its own, and a second pause
        // press resumes.
        QCOMPARE(lit(), QStringLiteral("00000"));
        mainWindow->play();
        QCOMPARE(lit(), QStringLiteral("10000"));
        QCOMPARE(engine::channelIsActive(player::playChannel), engine::kActivePlaying);
        mainWindow->togglePause();
        QCOMPARE(lit(), QStringLiteral("01000"));
        QCOMPARE(player::paused, 1);
        mainWindow->togglePause();
        QCOMPARE(lit(), QStringLiteral("10000"));
        QCOMPARE(player::paused, 0);
        mainWindow->seekBar->setValue(90000);  // Stop rewinds from wherever playback is
        mainWindow->stop();
        QCOMPARE(lit(), QStringLiteral("00100"));
        // Stop rewinds both the bar and the engine channel to byte 0.
        QCOMPARE(mainWindow->seekBar->value(), 0);
        QCOMPARE(engine::channelGetPosition(player::playChannel, engine::kPosByte), 0u);
        // Pause, then forward: playing again, so the next pause pauses.
        mainWindow->play();
        mainWindow->togglePause();
        mainWindow->skipForward();
        QCOMPARE(lit(), QStringLiteral("10000"));
        QCOMPARE(player::paused, 0);
        mainWindow->togglePause();
        QCOMPARE(lit(), QStringLiteral("01000"));
        mainWindow->skipBack();
        QCOMPARE(lit(), QStringLiteral("10000"));
    }

    // Skips move 90,000 bytes and clamp: back from 0 stays at 0, forward from max - 1000 stops at
    // max, and back from max lands on max - 90,000.
    void skipsStopAtTheEndsOfTheBar() {
        addEntries({"speech44s.wav"});
        selectAndLoad(0);
        const int max = mainWindow->seekBar->maximum();
        mainWindow->skipBack();
        QCOMPARE(mainWindow->seekBar->value(), 0);
        mainWindow->skipForward();
        QCOMPARE(mainWindow->seekBar->value(), 90000);
        mainWindow->seekBar->setValue(max - 1000);
        mainWindow->skipForward();
        QCOMPARE(mainWindow->seekBar->value(), max);
        mainWindow->skipBack();
        QCOMPARE(mainWindow->seekBar->value(), max - 90000);
        // The engine channel is moved along with the bar, not only the bar's value.
        QVERIFY(engine::channelGetPosition(player::playChannel, engine::kPosByte) >= std::uint64_t(max - 90000));
    }

    void aShorterTrackClampsTheBarAndMovesTheNewChannel() {
        addEntries({"speech44s.wav", "long44s.wav"});  // long first
        // long44s is listed first; at 36.5 s it would need 1825 columns of 20 ms, more than 616,
        // so its column width is its length divided by 616.
        selectAndLoad(0);
        // 36.5 s, more than 616 columns of 20 ms: the columns share the length.
        QCOMPARE(player::bytesPerPixel.load(), std::uint32_t(engine::channelGetLength(player::playChannel, engine::kPosByte) / 616));
        // 44,100 frames x 4 bytes (16-bit stereo) x 20 s = 3,528,000 bytes, past the end of the
        // 7.3 s track loaded next.
        mainWindow->seekBar->setValue(44100 * 4 * 20);  // 20 s
        selectAndLoad(1);
        const int max = mainWindow->seekBar->maximum();
        // Loading the shorter track clamps the bar to its own maximum and seeks the new channel to
        // that same byte.
        QCOMPARE(mainWindow->seekBar->value(), max);
        QCOMPARE(engine::channelGetPosition(player::playChannel, engine::kPosByte), std::uint64_t(max));
    }

    void timerTwoFollowsPlayback() {
        addEntries({"speech44s.wav"});
        selectAndLoad(0);
        mainWindow->play();
        // On the real output, the one-second tick moves the bar and the byte label off zero once
        // playback runs.
        QTRY_VERIFY_WITH_TIMEOUT(mainWindow->seekBar->value() > 0, 5000);
        QVERIFY(mainWindow->positionBytesLabel->text().toLongLong() > 0);
        // The tick moves the bar without seeking. Heard on the rendered output of a resampled
        // track: a seek would restart the resampler, and the output would differ from an
        // untouched play.
        useOfflineEngine();
        mainWindow->openFiles({fixture("speech22m.wav")});  // listed and loaded
        QCOMPARE(player::currentPath, fixture("speech22m.wav"));
        mainWindow->play();
        // A first block is rendered before the tick so that the tick falls mid-track; onSecondTick
        // then sets the bar from the channel's current position.
        rendered(10000);
        mainWindow->onSecondTick();
        QCOMPARE(mainWindow->seekBar->value(), 10000);  // 5000 frames of 22.05 kHz mono
        // The block after the tick is compared with the same block from a fresh play from the
        // start with no tick in between; equal samples show the tick did not seek.
        const std::vector<std::int16_t> afterTick = rendered(10000);
        // Stop rewinds to byte 0, so this play repeats the first block exactly.
        mainWindow->stop();
        mainWindow->play();
        rendered(10000);
        QVERIFY(afterTick == rendered(10000));
    }

    void volumeFollowsTheSlider() {
        // The slider runs in tenths of full volume: 0 gives silence and 5 gives half.
        mainWindow->volumeSlider->setValue(0);
        QCOMPARE(engine::volume(), 0.0f);
        mainWindow->volumeSlider->setValue(5);
        QCOMPARE(engine::volume(), 0.5f);
    }

    void focusGoesBackToTheEditor() {
        addEntries({"speech44s.wav"});
        selectAndLoad(0);
        editorWindow->show();
        mainWindow->play();
        // Starting playback hands focus to the open editor's text.
        QTRY_COMPARE_WITH_TIMEOUT(QApplication::focusWidget(), static_cast<QWidget*>(editorWindow->transcriptEdit), 3000);
        // A disabled button takes no focus; the editor still gets it, from wherever it was.
        mainWindow->clearListAction->trigger();
        QVERIFY(!mainWindow->stopButton->isEnabled());
        mainWindow->activateWindow();
        mainWindow->volumeSlider->setFocus();
        QTRY_COMPARE_WITH_TIMEOUT(QApplication::focusWidget(), static_cast<QWidget*>(mainWindow->volumeSlider), 3000);
        mainWindow->stop();
        // stop() still returns focus to the editor, wherever focus was before.
        QTRY_COMPARE_WITH_TIMEOUT(QApplication::focusWidget(), static_cast<QWidget*>(editorWindow->transcriptEdit), 3000);
    }
};

// Qt Test's main creates the application and runs each private slot in declaration order, with
// init and cleanup around every test function.
QTEST_MAIN(TransportTest)
#include "transport_test.moc"
