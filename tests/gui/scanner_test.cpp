// The peak scanner on real files: which entries a scan writes, and which scan's entries remain.
#include "gui_test_util.h"

#include "app/application.h"
#include "app/main_window.h"
#include "app/player_state.h"
#include "waveform/peak_scanner.h"

#include <QTest>

namespace {

using namespace player;

QList<int> peaks(const std::unique_ptr<std::atomic<std::int16_t>[]>& a) {
    QList<int> v;
    for (int i = 0; i < peaksLength.load(); ++i) v << a[std::size_t(i)].load();
    return v;
}

void waitForScans() { QVERIFY(PeakScanThread::waitForAll(std::chrono::milliseconds(20000))); }

void fill(int value) {
    for (int i = 0; i < peaksLength.load(); ++i) {
        peaksLeft[std::size_t(i)] = std::int16_t(value);
        peaksRight[std::size_t(i)] = std::int16_t(value);
    }
}

// Last written entry: entries past it keep `marker`.
int lastWritten(int marker) {
    int last = 0;
    for (int i = 1; i < peaksLength.load(); ++i)
        if (peaksLeft[std::size_t(i)].load() != marker) last = i;
    return last;
}

}  // namespace

class ScannerTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { setUpApplication(); }
    void init() { startProgram(); }
    void cleanup() { endProgram(); }

    void shortTrackCoversOnlyItsColumns() {
        fill(-7);
        addEntries({"speech44s.wav"});  // 7.3 s: 365 columns of 20 ms
        selectAndLoad(0);
        waitForScans();
        // A load clears every column; the scan writes from column 1 to the track's end.
        QCOMPARE(peaksLeft[0].load(), std::int16_t(0));  // never written
        QCOMPARE(peaksRight[0].load(), std::int16_t(0));
        const int last = lastWritten(0);
        QVERIFY2(last >= 300 && last <= 367, qPrintable(QString::number(last)));
        for (int i = 368; i < peaksLength.load(); ++i) QCOMPARE(peaksLeft[std::size_t(i)].load(), std::int16_t(0));
        int loud = 0;
        for (int i = 1; i <= last; ++i) loud += peaksLeft[std::size_t(i)].load() > 1000;
        QVERIFY(loud > 100);  // speech, not silence
    }

    void longTrackWritesEveryColumnButZero() {
        fill(-7);
        addEntries({"long.mp3"});
        selectAndLoad(0);
        waitForScans();
        QCOMPARE(peaksLeft[0].load(), std::int16_t(0));  // cleared by the load, never written
        for (int i = 1; i < 616; ++i) QVERIFY2(peaksLeft[std::size_t(i)].load() >= 0, qPrintable(QString::number(i)));
    }

    void monoGivesEqualArrays() {
        addEntries({"speech22m.wav"});
        selectAndLoad(0);
        waitForScans();
        QCOMPARE(peaks(peaksLeft), peaks(peaksRight));
        QVERIFY(lastWritten(0) > 300);
    }

    void failedChannelStoresNothingVisibleAndEnds() {
        bytesPerPixel = 3528;
        peaksLeft[1] = 123;
        peaksLeft[2] = 456;
        new PeakScanThread(0);
        waitForScans();
        // The scan starts from empty columns; the failed reading is drawn as nothing.
        QCOMPARE(peaksLeft[1].load(), std::int16_t(0));
        QCOMPARE(peaksLeft[2].load(), std::int16_t(0));
    }

    void fullScaleStaysInItsOwnHalf() {
        const QString path = freshDir("full") + "/full.wav";
        // 1 s of -32768 on the left, silence on the right.
        writeWav(path, 44100, 2, 16, 44100, [](qint64, int c) { return qint16(c ? 0 : -32768); });
        addEntries({path});
        selectAndLoad(0);
        waitForScans();
        QCOMPARE(peaksLeft[1].load(), std::int16_t(32767));
        QCOMPARE(peaksRight[1].load(), std::int16_t(0));
    }

    void aSecondLoadLeavesOnlyTheNewScansEntries() {
        addEntries({"speech22m.wav", "long.mp3"});  // long first
        selectAndLoad(1);
        waitForScans();
        const QList<int> reference = peaks(peaksLeft);
        fill(0);
        selectAndLoad(0);  // long: its scan is superseded at once
        selectAndLoad(1);
        waitForScans();
        const int last = lastWritten(0);
        QCOMPARE(peaks(peaksLeft).mid(0, last + 1), reference.mid(0, last + 1));
    }

    void stopScanEndsAScanAndFreesItsChannel() {
        addEntries({"long.mp3"});
        stopScan = true;  // set before the scan starts: it writes nothing
        selectAndLoad(0);
        fill(-7);  // after the load's own clearing
        const std::uint32_t channel = scanChannel;
        waitForScans();
        QCOMPARE(PeakScanThread::running(), 0);
        QCOMPARE(engine::channelGetLength(channel, engine::kPosByte), std::uint64_t(-1));  // released
        QCOMPARE(lastWritten(-7), 0);
    }
};

QTEST_MAIN(ScannerTest)
#include "scanner_test.moc"
