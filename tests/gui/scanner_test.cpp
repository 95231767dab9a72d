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
    for (int i = 0; i < PeaksLength.load(); ++i) v << a[std::size_t(i)].load();
    return v;
}

void waitForScans() { QVERIFY(TScanThread::waitForAll(std::chrono::milliseconds(20000))); }

void fill(int value) {
    for (int i = 0; i < PeaksLength.load(); ++i) {
        PeaksLeft[std::size_t(i)] = std::int16_t(value);
        PeaksRight[std::size_t(i)] = std::int16_t(value);
    }
}

// Last written entry: entries past it keep `marker`.
int lastWritten(int marker) {
    int last = 0;
    for (int i = 1; i < PeaksLength.load(); ++i)
        if (PeaksLeft[std::size_t(i)].load() != marker) last = i;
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
        QCOMPARE(PeaksLeft[0].load(), std::int16_t(-7));  // never written
        QCOMPARE(PeaksRight[0].load(), std::int16_t(-7));
        const int last = lastWritten(-7);
        QVERIFY2(last >= 364 && last <= 367, qPrintable(QString::number(last)));
        QCOMPARE(PeaksLeft[std::size_t(last + 1)].load(), std::int16_t(-7));
        int loud = 0;
        for (int i = 1; i <= last; ++i) loud += PeaksLeft[std::size_t(i)].load() > 1000;
        QVERIFY(loud > 100);  // speech, not silence
    }

    void longTrackWritesEveryColumnButZero() {
        fill(-7);
        addEntries({"long.mp3"});
        selectAndLoad(0);
        waitForScans();
        QCOMPARE(PeaksLeft[0].load(), std::int16_t(-7));
        for (int i = 1; i < 616; ++i) QVERIFY2(PeaksLeft[std::size_t(i)].load() >= 0, qPrintable(QString::number(i)));
    }

    void monoGivesEqualArrays() {
        addEntries({"speech22m.wav"});
        selectAndLoad(0);
        waitForScans();
        QCOMPARE(peaks(PeaksLeft), peaks(PeaksRight));
        QVERIFY(lastWritten(0) > 300);
    }

    void failedChannelStoresNothingVisibleAndEnds() {
        BytesPerPixel = 3528;
        PeaksLeft[1] = 123;
        PeaksLeft[2] = 456;
        new TScanThread(0);
        waitForScans();
        QCOMPARE(PeaksLeft[1].load(), std::int16_t(0));  // the failed reading, drawn as nothing
        QCOMPARE(PeaksLeft[2].load(), std::int16_t(456));
    }

    void fullScaleStaysInItsOwnHalf() {
        const QString path = freshDir("full") + "/full.wav";
        // 1 s of -32768 on the left, silence on the right.
        writeWav(path, 44100, 2, 16, 44100, [](qint64, int c) { return qint16(c ? 0 : -32768); });
        addEntries({path});
        selectAndLoad(0);
        waitForScans();
        QCOMPARE(PeaksLeft[1].load(), std::int16_t(32767));
        QCOMPARE(PeaksRight[1].load(), std::int16_t(0));
    }

    void aSecondLoadLeavesOnlyTheNewScansEntries() {
        addEntries({"speech22m.wav", "long.mp3"});  // long first
        selectAndLoad(1);
        waitForScans();
        const QList<int> reference = peaks(PeaksLeft);
        fill(0);
        selectAndLoad(0);  // long: its scan is superseded at once
        selectAndLoad(1);
        waitForScans();
        const int last = lastWritten(0);
        QCOMPARE(peaks(PeaksLeft).mid(0, last + 1), reference.mid(0, last + 1));
    }

    void stopScanEndsAScanAndFreesItsChannel() {
        fill(-7);
        addEntries({"long.mp3"});
        StopScan = true;  // set before the scan starts: it writes nothing
        selectAndLoad(0);
        const DWORD channel = ScanChannel;
        waitForScans();
        QCOMPARE(TScanThread::running(), 0);
        QCOMPARE(BASS_ChannelGetLength(channel, BASS_POS_BYTE), QWORD(-1));  // released
        QCOMPARE(lastWritten(-7), 0);
    }
};

QTEST_MAIN(ScannerTest)
#include "scanner_test.moc"
