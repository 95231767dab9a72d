// The waveform as pixels of the off-screen bitmap, and the time texts it leaves behind.
#include "gui_test_util.h"

#include "app/application.h"
#include "app/main_window.h"
#include "app/player_state.h"
#include "waveform/paint_box.h"
#include "waveform/peak_scanner.h"

#include <QLabel>
#include <QPushButton>
#include <QTest>

namespace {

using namespace player;

QRgb pixel(int x, int y) { return WaveBitmap->pixel(x, y) & 0xFFFFFF; }
constexpr QRgb kBlack = 0x000000, kLime = 0x00FF00, kCyan = 0x00FFFF, kYellow = 0xFFFF00, kWhite = 0xFFFFFF;

int countInColumn(int x, QRgb colour) {
    int n = 0;
    for (int y = 0; y < WaveBitmap->height(); ++y) n += pixel(x, y) == colour;
    return n;
}

bool anyInRect(QRect r, QRgb colour) {
    for (int x = std::max(0, r.left()); x <= std::min(r.right(), WaveBitmap->width() - 1); ++x)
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
        Form1->Timer1Timer();
        for (int x = 0; x < WaveBitmap->width(); ++x) QCOMPARE(countInColumn(x, kBlack), WaveBitmap->height());
        QVERIFY(TimingText.isEmpty());
    }

    void peakLinesAndMarkers() {
        addEntries({"speech44s.wav"});
        selectAndLoad(0);
        QVERIFY(TScanThread::waitForAll(std::chrono::milliseconds(10000)));
        for (int i = 0; i < 616; ++i) PeaksLeft[std::size_t(i)] = PeaksRight[std::size_t(i)] = 0;
        PeaksLeft[300] = 16384;   // half of 43: 21 pixels up from row 43
        PeaksRight[300] = 32767;  // 42 pixels down from row 45, cut at the bottom
        PeaksLeft[301] = -1;      // negative: nothing
        const std::uint32_t bpp = BytesPerPixel.load();
        LoopStart = 100 * bpp;
        LoopEnd = 610 * bpp;
        Form1->Timer1Timer();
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
        QCOMPARE(TimingText, QStringLiteral("00:00:00"));  // the play position, drawn last
        QCOMPARE(Form1->Label4->text(), TimingText);
    }

    void timeTexts() {
        addEntries({"speech44s.wav"});
        selectAndLoad(0);
        Form1->DrawTime_Line(0, Qt::white, QWORD(3725) * 176400);  // 1 h 2 min 5 s
        QCOMPARE(Form1->Label3->text(), QStringLiteral("62:05"));
        QCOMPARE(TimingText, QStringLiteral("01:02:05"));
        Form1->DrawTime_Line(0, Qt::white, QWORD(5) * 176400 + 100);
        QCOMPARE(Form1->Label3->text(), QStringLiteral("0:05"));
        QCOMPARE(TimingText, QStringLiteral("00:00:05"));
        Form1->DrawTime_Line(0, Qt::white, QWORD(360000) * 176400);  // 100 hours
        QCOMPARE(TimingText, QStringLiteral("100:00:00"));
    }

    void aModuleLoadsAsMusicAndTheTimerShowsItsWave() {
        BoxAnswerer boxes({});
        addEntries({"dali.xm"});  // no stream: the load falls back to music
        selectAndLoad(0);
        QCOMPARE(boxes.answered(), 0);
        QCOMPARE(CurrentPath, fixture("dali.xm"));
        QVERIFY(Form1->Button1->isEnabled());
        QVERIFY(TScanThread::waitForAll(std::chrono::milliseconds(20000)));
        // Nothing but Timer1 draws here: after its ticks the box on screen shows the bitmap,
        // the module's wave in it.
        QImage shown;
        const auto limeColumns = [&] {
            shown = Form1->PB->grab().toImage().convertToFormat(QImage::Format_RGB32);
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
        QCOMPARE(shown, WaveBitmap->copy(shown.rect()).convertToFormat(QImage::Format_RGB32));
    }

    void playPositionAfterEveryTick() {
        addEntries({"speech44s.wav"});
        selectAndLoad(0);
        LoopStart = 44100 * 4 * 3;
        Form1->Button1Click();
        QTRY_VERIFY_WITH_TIMEOUT(BASS_ChannelGetPosition(PlayChannel, BASS_POS_BYTE) > 44100 * 4, 5000);
        const auto seconds = [] { return int(BASS_ChannelGetPosition(PlayChannel, BASS_POS_BYTE) / 176400); };
        const int before = seconds();
        Form1->Timer1Timer();
        const int after = seconds();
        QVERIFY2(TimingText == QString("00:00:%1").arg(before, 2, 10, QChar('0')) ||
                     TimingText == QString("00:00:%1").arg(after, 2, 10, QChar('0')),
                 qPrintable(TimingText));
    }
};

QTEST_MAIN(WaveformTest)
#include "waveform_test.moc"
