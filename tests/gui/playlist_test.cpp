// The playlist with real files through the real open dialog: order, the processed prefix,
// totals, removal, and loads that fail.
#include "gui_test_util.h"

#include "app/application.h"
#include "app/main_window.h"
#include "app/player_state.h"
#include "playlist/playlist_box.h"
#include "waveform/waveform_view.h"

#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QTimer>

namespace {

// A WAV whose header claims `seconds` of 8 kHz 8-bit mono; the data is a sparse hole.
void writeLongWav(const QString& path, qint64 seconds) { writeWav(path, 8000, 1, 8, seconds * 8000); }

// Silence of 44.1 kHz stereo.
void writeShortWav(const QString& path, int frames) {
    // Every sample is 0, so the file is pure silence; at 44,100 frames a second, the caller's
    // frames = hundredths × 441 gives 190 hundredths → 83,790 frames → 1.9 s.
    writeWav(path, 44100, 2, 16, frames, [](qint64, int) { return qint16(0); });
}

// Puts each path in double quotes and joins them with spaces into the one string the file dialog
// is answered with; {"/d/a.wav", "/d/b.wav"} becomes "/d/a.wav" "/d/b.wav", each in its own
// quotes.
QString quoted(const QStringList& names) {
    QStringList q;
    for (const QString& n : names) q << '"' + n + '"';
    return q.join(' ');
}

}  // namespace

class PlaylistTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { setUpApplication(); }
    // Each test gets a freshly started program and ends it in cleanup, so lists, players and
    // timers never carry over between tests.
    void init() { startProgram(); }
    void cleanup() { endProgram(); }

    void addsInReverseAndSkipsProcessedFiles() {
        const QString dir = freshDir("add");
        QDir().mkpath(dir + "/Обработан-папка");
        // The set holds a file with the prefix, one whose prefix starts with a lower-case letter,
        // and a plain name inside a folder that carries the prefix, so each rule can be checked on
        // its own.
        for (const char* n : {"a.wav", "b.wav", "c.wav", "Обработан-d.wav", "обработан-e.wav", "Обработан-папка/f.wav"})
            QVERIFY(QFile::copy(fixture("speech22m.wav"), dir + "/" + QString::fromUtf8(n)));
        {
            FileDialogAnswerer answer(quoted({dir + "/a.wav", dir + "/b.wav", dir + "/Обработан-d.wav", dir + "/c.wav",
                                              dir + "/обработан-e.wav"}));
            mainWindow->addFilesAction->trigger();
            QVERIFY(answer.answered());
        }
        // Chosen order a, b, d, c, e: the capitalised "Обработан-d" is dropped while the
        // lower-case "обработан-e" stays, so the prefix test is case-sensitive, and the remaining
        // four show reversed.
        QCOMPARE(entries(), QStringList({dir + "/обработан-e.wav", dir + "/c.wav", dir + "/b.wav", dir + "/a.wav"}));
        {
            // Only the file's own name counts: a folder that holds the prefix is no mark; duplicates
            // are allowed.
            FileDialogAnswerer answer(quoted({dir + "/Обработан-папка/f.wav", dir + "/a.wav"}));
            mainWindow->popupAddFilesAction->trigger();
        }
        QCOMPARE(entries().size(), 6);
        // The second batch, chosen f then a, lands below the four existing entries and is itself
        // reversed, giving a then f at positions 4 and 5.
        QCOMPARE(entries().mid(4), QStringList({dir + "/a.wav", dir + "/Обработан-папка/f.wav"}));
        // Nothing is selected after adding, so the counter reads 0 of 6 and play stays off until a
        // load.
        QCOMPARE(mainWindow->statusText(0), QStringLiteral("# 0/6"));
        QVERIFY(!mainWindow->playButton->isEnabled());
    }

    void aNewListReplacesTheOldOne() {
        const QString dir = freshDir("new");
        for (const char* n : {"old.wav", "new.wav"}) QVERIFY(QFile::copy(fixture("speech22m.wav"), dir + "/" + n));
        mainWindow->openFiles({dir + "/old.wav"});  // listed and loaded without the dialog, which the new list uses
        mainWindow->play();
        {
            FileDialogAnswerer answer(quoted({dir + "/new.wav"}));
            mainWindow->newListAction->trigger();
            QVERIFY(answer.answered());
        }
        QCOMPARE(entries(), QStringList({dir + "/new.wav"}));
        // Replacing the list stops the track that was playing; the total then covers only the new
        // entry, one 7 s recording.
        QCOMPARE(engine::channelIsActive(player::playChannel), std::uint32_t(engine::kActiveStopped));
        QCOMPARE(mainWindow->totalDurationLabel->text(), QStringLiteral("00:00:07"));
    }

    void openDialogSettings() {
        QString title, filter;
        QStringList shown;
        // An empty answer cancels the dialog; the callback inspects the dialog before that answer
        // is given.
        FileDialogAnswerer answer(QString(), [&](QFileDialog* d) {
            title = d->windowTitle();
            filter = d->nameFilters().value(0);
            QVERIFY(d->fileMode() == QFileDialog::ExistingFiles);
            // The combo box is looked up by object name; if it is not found, shown stays empty and
            // the comparison below fails.
            auto* types = d->findChild<QComboBox*>(QStringLiteral("fileTypeCombo"));
            for (int i = 0; types && i < types->count(); ++i) shown << types->itemText(i);
            if (types) shown << types->currentText();
        });
        mainWindow->addFilesAction->trigger();
        QCOMPARE(title, QStringLiteral("Выбор файлов для загрузки"));
        // Names without their patterns; the first is picked.
        QCOMPARE(shown, QStringList({"Playable files", "All files (*.*)", "Playable files"}));
        QVERIFY(filter.startsWith("Playable files"));
        for (const char* ext : {"*.mp3", "*.mp2", "*.mp1", "*.ogg", "*.wav", "*.aif", "*.mo3", "*.it", "*.xm", "*.s3m",
                                "*.mtm", "*.mod", "*.umx"})
            QVERIFY2(filter.contains(ext), ext);
        // Cancelled: nothing added, the total still shows.
        QCOMPARE(mainWindow->statusText(2), QStringLiteral("Общая длительность треков: 00:00:00"));
        QCOMPARE(mainWindow->totalDurationLabel->text(), QStringLiteral("00:00:00"));
    }

    void totalsTruncateEachEntry_data() {
        QTest::addColumn<QList<qint64>>("hundredthsOfSeconds");
        QTest::addColumn<QString>("total");
        // Each entry is cut to whole seconds before summing: 1.9 s + 1.9 s counts as 1 + 1 = 2 s,
        // not 3.8 s rounded to 3.
        QTest::newRow("two of 1.9 s") << QList<qint64>{190, 190} << "00:00:02";
        // 360,000 s shows as 100 hours, so the hour field grows past two digits rather than
        // wrapping.
        QTest::newRow("100 hours") << QList<qint64>{100LL * 3600 * 100} << "100:00:00";
        // 3,725 s = 3,600 + 120 + 5, which is 1 h, 2 min, 5 s.
        QTest::newRow("1 h 2 min 5 s") << QList<qint64>{3725LL * 100} << "01:02:05";
    }

    void totalsTruncateEachEntry() {
        QFETCH(QList<qint64>, hundredthsOfSeconds);
        QFETCH(QString, total);
        const QString dir = freshDir("totals");
        QStringList names;
        for (int i = 0; i < hundredthsOfSeconds.size(); ++i) {
            const QString path = dir + QString("/t%1.wav").arg(i);
            // A fraction of a second needs real frames at 44.1 kHz; whole seconds use the 8 kHz
            // header-only file, which keeps a 100-hour entry to a small write.
            if (hundredthsOfSeconds[i] % 100) writeShortWav(path, int(hundredthsOfSeconds[i] * 441));
            else writeLongWav(path, hundredthsOfSeconds[i] / 100);
            names << path;
        }
        FileDialogAnswerer answer(quoted(names));
        mainWindow->addFilesAction->trigger();
        // The same total must appear both in the label and in the third status panel.
        QCOMPARE(mainWindow->totalDurationLabel->text(), total);
        QCOMPARE(mainWindow->statusText(2), QStringLiteral("Общая длительность треков: ") + total);
    }

    void removingMiddleAndLastEntries() {
        const QString dir = freshDir("remove");
        QStringList names;
        for (const char* n : {"1.wav", "2.wav", "3.wav"}) {
            QVERIFY(QFile::copy(fixture("speech22m.wav"), dir + "/" + n));
            names << dir + "/" + n;
        }
        {
            FileDialogAnswerer answer(quoted(names));
            mainWindow->addFilesAction->trigger();
        }
        // List: 3, 2, 1. Remove the middle one: its successor is selected and loaded.
        mainWindow->playlist->setItemIndex(1);
        mainWindow->removeEntryAction->trigger();
        QCOMPARE(entries(), QStringList({dir + "/3.wav", dir + "/1.wav"}));
        // Index 1 now points at 1.wav, the entry that followed the removed one, and that entry is
        // loaded.
        QCOMPARE(mainWindow->playlist->itemIndex(), 1);
        QCOMPARE(player::currentPath, dir + "/1.wav");
        QCOMPARE(mainWindow->statusText(0), QStringLiteral("# 2/2"));
        QVERIFY(mainWindow->playButton->isEnabled() && mainWindow->waveformView->isVisible());
        // Remove the last one: nothing is selected or loaded anew.
        mainWindow->removeEntryAction->trigger();
        QCOMPARE(entries(), QStringList({dir + "/3.wav"}));
        QCOMPARE(mainWindow->playlist->itemIndex(), -1);
        QCOMPARE(mainWindow->statusText(0), QStringLiteral("# 0/1"));
        QVERIFY(!mainWindow->playButton->isEnabled());
        QVERIFY(!mainWindow->waveformView->isVisible());
    }

    void clearingEmptiesThePanelsOnly() {
        const QString path = freshDir("clear") + "/x.wav";
        QVERIFY(QFile::copy(fixture("speech22m.wav"), path));
        {
            FileDialogAnswerer answer(quoted({path}));
            mainWindow->addFilesAction->trigger();
        }
        mainWindow->playlist->setItemIndex(0);
        mainWindow->loadSelectedTrack();
        mainWindow->play();
        // The total is taken before clearing, so the check below shows that clearing leaves the
        // label unchanged.
        const QString total = mainWindow->totalDurationLabel->text();
        mainWindow->clearListAction->trigger();
        QCOMPARE(engine::channelIsActive(player::playChannel), std::uint32_t(engine::kActiveStopped));
        QCOMPARE(mainWindow->playlist->count(), 0);
        for (int i = 0; i < 3; ++i) QVERIFY(mainWindow->statusText(i).isEmpty());
        // Clearing empties all three status panels but not the total label, and it stops both
        // playback and the waveform timer.
        QCOMPARE(mainWindow->totalDurationLabel->text(), total);
        QVERIFY(!mainWindow->playButton->isEnabled());
        QVERIFY(!mainWindow->waveformTimer->isActive());
    }

    void failedLoadsLeaveTheListAndTheProgramGoesOn_data() {
        QTest::addColumn<bool>("unplayable");
        // The first row expects no message box at all, while the second expects exactly one "Can't
        // play file" box.
        QTest::newRow("longer than the seek bar") << false;
        QTest::newRow("neither stream nor music") << true;
    }

    void failedLoadsLeaveTheListAndTheProgramGoesOn() {
        QFETCH(bool, unplayable);
        const QString dir = freshDir("fail");
        const QString bad = dir + (unplayable ? "/bad.mp3" : "/long.wav");
        if (unplayable) QVERIFY(QFile::copy(fixture("text.mp3"), bad));
        else writeLongWav(bad, 40 * 3600);  // 40 h of 8 kHz mono: 2.3e9 bytes of 16-bit PCM
        const QString good = dir + "/good.wav";
        QVERIFY(QFile::copy(fixture("speech22m.wav"), good));
        {
            FileDialogAnswerer answer(quoted({bad, good}));
            mainWindow->addFilesAction->trigger();
        }
        // Chosen bad then good, so the list shows good above bad, and the bad file sits at index
        // 1.
        QCOMPARE(entries(), QStringList({good, bad}));
        // Any box that appears is answered Ok; its texts are collected to tell the two cases
        // apart.
        BoxAnswerer boxes({QMessageBox::Ok});
        mainWindow->playlist->setItemIndex(1);
        mainWindow->onPlaylistClicked();
        QCOMPARE(boxes.texts, unplayable ? QStringList{"Can't play file"} : QStringList{});
        // In both cases the failed entry leaves the list, the selection clears and every panel
        // returns to its unloaded state.
        QCOMPARE(entries(), QStringList({good}));
        QCOMPARE(mainWindow->playlist->itemIndex(), -1);
        QCOMPARE(mainWindow->statusText(0), QStringLiteral("# 0/1"));
        QVERIFY(!mainWindow->waveformView->isVisible());
        QVERIFY(!mainWindow->waveformTimer->isActive() && !mainWindow->secondTimer->isActive());
        QVERIFY(!mainWindow->playButton->isEnabled());
        // A failed load must not make the program ask to end.
        QVERIFY(!mainWindow->endRequested());
        // The total counts what is left.
        QCOMPARE(mainWindow->totalDurationLabel->text(), QStringLiteral("00:00:07"));
        // The program goes on: the good entry loads.
        mainWindow->playlist->setItemIndex(0);
        // Loading still works after the failure: selecting the remaining entry makes it the
        // current track and enables play.
        mainWindow->onPlaylistClicked();
        QCOMPARE(player::currentPath, good);
        QVERIFY(mainWindow->playButton->isEnabled());
    }
};

QTEST_MAIN(PlaylistTest)
#include "playlist_test.moc"
