// The waveform as pixels of the off-screen bitmap, and the time texts it leaves behind.
#include "gui_test_util.h"

#include "app/application.h"
#include "app/main_window.h"
#include "app/player_state.h"
#include "waveform/waveform_view.h"
#include "waveform/peak_scanner.h"

#include <QLabel>
#include <QPushButton>
#include <QTest>

namespace {

using namespace player;

QRgb pixel(int x, int y) { return waveBitmap->pixel(x, y) & 0xFFFFFF; }
constexpr QRgb kBlack = 0x000000, kLime = 0x00FF00, kCyan = 0x00FFFF, kYellow = 0xFFFF00, kWhite = 0xFFFFFF;

int countInColumn(int x, QRgb colour) {
    int n = 0;
    for (int y = 0; y < waveBitmap->height(); ++y) n += pixel(x, y) == colour;
    return n;
}

bool anyInRect(QRect r, QRgb colour) {
    for (int x = std::max(0, r.left()); x <= std::min(r.right(), waveBitmap->width() - 1); ++x)
        for (int y = r.top(); y <= r.bottom(); ++y)
            if (pixel(x, y) == colour) return true;
    return false;
}

}  // namespace

class WaveformTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { setUpApplication(); }
    void init() { startProgram(); }
    void cleanup() { endProgram(); }

    void noTrackDrawsNothing() {
        mainWindow->onWaveformTick();
        for (int x = 0; x < waveBitmap->width(); ++x) QCOMPARE(countInColumn(x, kBlack), waveBitmap->height());
        QVERIFY(timingText.isEmpty());
    }

    void peakLinesAndMarkers() {
        addEntries({"speech44s.wav"});
        selectAndLoad(0);
        QVERIFY(PeakScanThread::waitForAll(std::chrono::milliseconds(10000)));
        for (int i = 0; i < 616; ++i) peaksLeft[std::size_t(i)] = peaksRight[std::size_t(i)] = 0;
        peaksLeft[300] = 16384;   // half of 43: 21 pixels up from row 43
        peaksRight[300] = 32767;  // 42 pixels down from row 45, cut at the bottom
        peaksLeft[301] = -1;      // negative: nothing
        const std::uint32_t bpp = bytesPerPixel.load();
        loopStart = 100 * bpp;
        loopEnd = 610 * bpp;
        mainWindow->onWaveformTick();
        QCOMPARE(countInColumn(300, kLime), 21 + 41);
        QCOMPARE(pixel(300, 43), kLime);
        QCOMPARE(pixel(300, 23), kLime);
        QCOMPARE(pixel(300, 22), kBlack);
        QCOMPARE(pixel(300, 44), kBlack);  // the row between the channels stays black
        QCOMPARE(pixel(300, 45), kLime);
        QCOMPARE(countInColumn(301, kLime), 0);
        QCOMPARE(countInColumn(0, kLime), 0);
        // Markers: full-height lines in their colours; the play position (0) drawn last.
        QCOMPARE(countInColumn(100, kCyan), 86);
        QCOMPARE(pixel(100, 60), kCyan);
        QCOMPARE(pixel(610, 60), kYellow);
        QCOMPARE(pixel(0, 60), kWhite);
        // Labels: right of the line, at their rows; in the last 19 columns, 38 px left of it.
        QVERIFY(anyInRect(QRect(102, 12, 25, 12), kCyan));
        QVERIFY(!anyInRect(QRect(80, 12, 19, 12), kCyan));
        QVERIFY(anyInRect(QRect(572, 24, 30, 12), kYellow));
        QVERIFY(!anyInRect(QRect(611, 24, 5, 12), kYellow));
        QVERIFY(anyInRect(QRect(2, 0, 25, 12), kWhite));
        QCOMPARE(timingText, QStringLiteral("00:00:00"));  // the play position, drawn last
        QCOMPARE(mainWindow->timingLabel->text(), timingText);
    }

    // A track whose scan stores nothing (shorter than a column) shows no peaks of the one before.
    void aNewTrackStartsWithoutTheOldPeaks() {
        const QString tiny = freshDir("tiny") + "/tiny.wav";
        writeWav(tiny, 44100, 2, 16, 50, [](qint64, int) { return qint16(0); });
        addEntries({tiny, "speech44s.wav"});  // listed speech44s, tiny
        selectAndLoad(0);
        QVERIFY(PeakScanThread::waitForAll(std::chrono::milliseconds(10000)));
        mainWindow->onWaveformTick();
        int drawn = 0;
        for (int x = 0; x < 616; ++x) drawn += countInColumn(x, kLime);
        QVERIFY(drawn > 1000);
        selectAndLoad(1);
        QCOMPARE(currentPath, tiny);
        QVERIFY(PeakScanThread::waitForAll(std::chrono::milliseconds(10000)));
        mainWindow->onWaveformTick();
        for (int x = 0; x < 616; ++x) {
            QCOMPARE(peaksLeft[std::size_t(x)].load(), std::int16_t(0));
            QCOMPARE(peaksRight[std::size_t(x)].load(), std::int16_t(0));
            QCOMPARE(countInColumn(x, kLime), 0);
        }
    }

    void timeTexts() {
        addEntries({"speech44s.wav"});
        selectAndLoad(0);
        mainWindow->drawMarkerLine(0, Qt::white, std::uint64_t(3725) * 176400);  // 1 h 2 min 5 s
        QCOMPARE(mainWindow->markerTimeLabel->text(), QStringLiteral("62:05"));
        QCOMPARE(timingText, QStringLiteral("01:02:05"));
        mainWindow->drawMarkerLine(0, Qt::white, std::uint64_t(5) * 176400 + 100);
        QCOMPARE(mainWindow->markerTimeLabel->text(), QStringLiteral("0:05"));
        QCOMPARE(timingText, QStringLiteral("00:00:05"));
        mainWindow->drawMarkerLine(0, Qt::white, std::uint64_t(360000) * 176400);  // 100 hours
        QCOMPARE(timingText, QStringLiteral("100:00:00"));
    }

    void aModuleLoadsAsMusicAndTheTimerShowsItsWave() {
        BoxAnswerer boxes({});
        addEntries({"dali.xm"});  // no stream: the load falls back to music
        selectAndLoad(0);
        QCOMPARE(boxes.answered(), 0);
        QCOMPARE(currentPath, fixture("dali.xm"));
        QVERIFY(mainWindow->playButton->isEnabled());
        QVERIFY(PeakScanThread::waitForAll(std::chrono::milliseconds(20000)));
        // Nothing but waveformTimer draws here: after its ticks the box on screen shows the bitmap,
        // the module's wave in it.
        QImage shown;
        const auto limeColumns = [&] {
            shown = mainWindow->waveformView->grab().toImage().convertToFormat(QImage::Format_RGB32);
            int n = 0;
            for (int x = 0; x < shown.width(); ++x)
                for (int y = 0; y < shown.height(); ++y)
                    if ((shown.pixel(x, y) & 0xFFFFFF) == kLime) {
                        ++n;
                        break;
                    }
            return n;
        };
        QTRY_VERIFY(limeColumns() > 300);
        QCOMPARE(shown, waveBitmap->copy(shown.rect()).convertToFormat(QImage::Format_RGB32));
    }

    void playPositionAfterEveryTick() {
        addEntries({"speech44s.wav"});
        selectAndLoad(0);
        loopStart = 44100 * 4 * 3;
        mainWindow->play();
        QTRY_VERIFY_WITH_TIMEOUT(engine::channelGetPosition(playChannel, engine::kPosByte) > 44100 * 4, 5000);
        const auto seconds = [] { return int(engine::channelGetPosition(playChannel, engine::kPosByte) / 176400); };
        const int before = seconds();
        mainWindow->onWaveformTick();
        const int after = seconds();
        QVERIFY2(timingText == QString("00:00:%1").arg(before, 2, 10, QChar('0')) ||
                     timingText == QString("00:00:%1").arg(after, 2, 10, QChar('0')),
                 qPrintable(timingText));
    }
};

QTEST_MAIN(WaveformTest)
#include "waveform_test.moc"
