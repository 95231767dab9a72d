// The loop region set with the mouse, heard on the rendered output: the player's own handlers
// and callback drive an engine that renders into memory.
#include "gui_test_util.h"

#include "app/application.h"
#include "app/main_window.h"
#include "app/player_state.h"
#include "engine_offline.h"
#include "waveform/waveform_view.h"

#include <QMouseEvent>
#include <QScrollBar>
#include <QTest>

namespace {

// Source frames named by the ramp's left channel, over `frames` rendered frames.
QList<int> heard(int frames) {
    std::vector<std::int16_t> out(std::size_t(frames) * 2);
    engine::renderOutput(out.data(), std::size_t(frames));
    QList<int> f;
    for (int i = 0; i < frames; ++i) f << out[std::size_t(2 * i)];
    return f;
}

QList<int> range(int from, int to) {
    QList<int> r;
    for (int i = from; i < to; ++i) r << i % 32768;
    return r;
}

void press(Qt::MouseButton b, int x) { QTest::mousePress(mainWindow->waveformView, b, {}, QPoint(x, 10)); }
void release(Qt::MouseButton b, int x) { QTest::mouseRelease(mainWindow->waveformView, b, {}, QPoint(x, 10)); }
void moveTo(int x) {
    QMouseEvent move(QEvent::MouseMove, QPointF(x, 10), mainWindow->waveformView->mapToGlobal(QPointF(x, 10)), Qt::NoButton,
                     Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(mainWindow->waveformView, &move);
}

constexpr int kFrames = 616 * 40;  // 40 frames (160 bytes) a column would be below 20 ms: raised to 882
constexpr int kColumn = 882;        // frames of one column: 20 ms

}  // namespace

class LoopTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { setUpApplication(); }
    void init() {
        startProgram();
        useOfflineEngine();
        addEntries({rampWav(kFrames)});
        selectAndLoad(0);
        QCOMPARE(player::bytesPerPixel.load(), std::uint32_t(kColumn * 4));
    }
    void cleanup() { endProgram(); }

    void rightClickOnlyLoopsFromTheStart() {
        press(Qt::RightButton, 3);
        release(Qt::RightButton, 3);
        mainWindow->play();
        const int end = 3 * kColumn;
        QCOMPARE(heard(end * 3), range(0, end) + range(0, end) + range(0, end));
    }

    void aNewLoopEndTakesThePlaceOfTheOldOne() {
        // Dragged from column 3 to 6 while playing: only the jump at column 6 is left.
        mainWindow->play();
        press(Qt::RightButton, 3);
        QCOMPARE(heard(kColumn), range(0, kColumn));
        moveTo(6);
        release(Qt::RightButton, 6);
        const int end = 6 * kColumn;
        QCOMPARE(heard(end * 2 - kColumn), range(kColumn, end) + range(0, end));
    }

    void loopStartAfterLoopEndRepeatsToTheEndOfTheTrack() {
        press(Qt::LeftButton, 10);
        release(Qt::LeftButton, 10);
        press(Qt::RightButton, 5);
        release(Qt::RightButton, 5);
        mainWindow->play();
        const QList<int> tail = range(10 * kColumn, kFrames);
        QCOMPARE(heard(5 * kColumn + int(tail.size()) * 2), range(0, 5 * kColumn) + tail + tail);
    }

    void endOfTrackJumpsToTheLoopStartOrFallsBackToZero() {
        press(Qt::LeftButton, 20);
        release(Qt::LeftButton, 20);
        mainWindow->seekBar->setValue((kFrames - 100) * 4);
        mainWindow->play();
        QCOMPARE(heard(100 + 50), range(kFrames - 100, kFrames) + range(20 * kColumn, 20 * kColumn + 50));
        // A loop start beyond the end (kept from a longer track) falls back to byte 0.
        player::loopStart = std::uint32_t(kFrames * 4 + 4000);
        mainWindow->seekBar->setValue(0);
        mainWindow->seekBar->setValue((kFrames - 100) * 4);
        QCOMPARE(heard(100 + 50), range(kFrames - 100, kFrames) + range(0, 50));
    }

    void dragFollowsTheMouseAndAnyReleaseEndsIt() {
        using namespace player;
        const std::uint32_t bpp = bytesPerPixel.load();
        press(Qt::LeftButton, 3);
        QCOMPARE(dragMode, 1);
        moveTo(7);
        QCOMPARE(loopStart.load(), 7 * bpp);
        press(Qt::RightButton, 9);  // the other button switches the drag to the loop end
        QCOMPARE(dragMode, 2);
        moveTo(12);
        QCOMPARE(loopEnd, 12 * bpp);
        QCOMPARE(loopStart.load(), 7 * bpp);
        QVERIFY(loopSyncHandle != 0);
        // A drag to the left of the box wraps: far beyond any track.
        moveTo(-3);
        QCOMPARE(loopEnd, std::uint32_t(-3 * std::int32_t(bpp)));
        press(Qt::MiddleButton, 30);  // sets nothing
        QCOMPARE(dragMode, 2);
        release(Qt::MiddleButton, 30);  // but ends the drag
        QCOMPARE(dragMode, 0);
        moveTo(40);
        QCOMPARE(loopEnd, std::uint32_t(-3 * std::int32_t(bpp)));
    }

    // A load starts without a loop, as at start-up: the markers' byte offsets would mean
    // another time in another track, and its end goes back to its start.
    void aLoadStartsWithoutALoop() {
        press(Qt::LeftButton, 20);
        release(Qt::LeftButton, 20);
        press(Qt::RightButton, 30);
        release(Qt::RightButton, 30);
        selectAndLoad(0);
        QCOMPARE(player::loopStart.load(), 0u);
        QCOMPARE(player::loopEnd, 0u);
        mainWindow->seekBar->setValue(25 * kColumn * 4);
        mainWindow->play();
        const QList<int> rest = range(25 * kColumn, kFrames);
        QCOMPARE(heard(int(rest.size()) + 50), rest + range(0, 50));
    }
};

QTEST_MAIN(LoopTest)
#include "loop_test.moc"
