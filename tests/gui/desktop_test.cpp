// What a desktop user expects of the program: files dropped from a file manager, and the list
// kept from one session to the next.
#include "gui_test_util.h"

#include "app/application.h"
#include "app/main_window.h"
#include "app/player_state.h"
#include "editor/cp1251_text_edit.h"
#include "editor/editor_window.h"
#include "playlist/kept_list.h"
#include "playlist/playlist_box.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QLabel>
#include <QMenu>
#include <QMimeData>
#include <QPushButton>
#include <QScrollBar>
#include <QTest>
#include <QUrl>

namespace {

// Three recordings of 7 s (22.05 kHz mono: 44,100 bytes a second) in a fresh folder.
QStringList threeRecordings(const QString& folder) {
    // Each copy of the fixture lasts 7 s, so three entries total 21 s.
    const QString dir = freshDir(folder);
    QStringList paths;
    for (const char* n : {"1.wav", "2.wav", "3.wav"}) {
        paths << dir + "/" + n;
        if (!QFile::copy(fixture("speech22m.wav"), paths.last())) qWarning("fixture copy failed");
    }
    return paths;
}

// Drags `urls` over `target` and drops them there, as a file manager does. True when both the
// entry and the drop were taken.
bool dropOn(QWidget* target, const QList<QUrl>& urls, const QString& text = {}) {
    // The events below hold a pointer to this QMimeData, so it must outlive all three sends.
    QMimeData data;
    data.setUrls(urls);
    if (!text.isEmpty()) data.setText(text);
    const QPointF at(target->rect().center());
    QDragEnterEvent enter(at.toPoint(), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &enter);
    // As in a real drag, a refused entry means no move or drop follows, and the result is false.
    if (!enter.isAccepted()) return false;
    QDragMoveEvent move(at.toPoint(), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &move);
    QDropEvent drop(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &drop);
    return drop.isAccepted();
}

// The state file as the user's last session would have left it.
void keep(const QByteArray& bytes) {
    // Creates the state file's folder first, since writeBytes does not, for a session that has not
    // yet made it.
    QDir().mkpath(QFileInfo(kept_list::filePath()).path());
    writeBytes(kept_list::filePath(), bytes);
}

// Builds the state file's JSON text with the entries quoted as given; for example ({"/a.wav"}, 0,
// 100) gives {"format": 1, "entries": ["/a.wav"], "loaded": 0, "position": 100}.
QByteArray validState(const QStringList& entries, int loaded, qint64 position) {
    QStringList quoted;
    for (const QString& e : entries) quoted << '"' + e + '"';
    return QStringLiteral(R"({"format": 1, "entries": [%1], "loaded": %2, "position": %3})")
        .arg(quoted.join(", "))
        .arg(loaded)
        .arg(position)
        .toUtf8();
}

}  // namespace

class DesktopTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { setUpApplication(); }
    void init() {
        startProgram();  // the first start also gives this binary its own data folder
        endProgram();
        // Removing the state file after that first session means each test begins with nothing
        // kept to reopen.
        QFile::remove(kept_list::filePath());
        startProgram();
    }
    void cleanup() { endProgram(); }

    void filesAndFoldersDroppedOnTheMainWindow() {
        const QString dir = freshDir("drop");
        QVERIFY(QDir().mkpath(dir + "/more"));
        for (const char* n : {"first.wav", "second.wav", "Обработан-done.wav", "more/b.wav", "more/a.wav", "there.wav"})
            QVERIFY(QFile::copy(fixture("speech22m.wav"), dir + "/" + QString::fromUtf8(n)));
        // One entry already in the list shows that a drop appends and does not replace the list.
        mainWindow->openFiles({dir + "/there.wav"});
        BoxAnswerer answer({QMessageBox::Ok});
        // The drop holds two files, a folder and a file with Cyrillic in its name; the folder's
        // files arrive sorted (a before b), and the Cyrillic-named file is refused and named in a
        // message box answered with Ok.
        QVERIFY(dropOn(mainWindow->playlist->viewport(),
                       {QUrl::fromLocalFile(dir + "/first.wav"), QUrl::fromLocalFile(dir + "/second.wav"),
                        QUrl::fromLocalFile(dir + "/more"), QUrl::fromLocalFile(dir + "/Обработан-done.wav")}));
        // QTRY because the box may appear only after the event loop turns.
        QTRY_COMPARE(answer.answered(), 1);
        QCOMPARE(entries(), QStringList({dir + "/there.wav", dir + "/first.wav", dir + "/second.wav", dir + "/more/a.wav",
                                         dir + "/more/b.wav"}));
        QVERIFY(answer.texts[0].contains(dir + "/Обработан-done.wav"));
        // The first dropped file, now at index 1, is the one loaded; five entries of 7 s give the
        // 00:00:35 total.
        QCOMPARE(mainWindow->playlist->itemIndex(), 1);
        QCOMPARE(player::currentPath, dir + "/first.wav");
        QVERIFY(mainWindow->playButton->isEnabled());
        QCOMPARE(mainWindow->totalDurationLabel->text(), QStringLiteral("00:00:35"));
        // A drag that carries no files is refused.
        QMimeData text;
        text.setText(QStringLiteral("just words"));
        QDragEnterEvent enter(QPoint(5, 5), Qt::CopyAction, &text, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(mainWindow, &enter);
        QVERIFY(!enter.isAccepted());
    }

    // The editor puts a dropped file's path in the text, as a plain text box does with text: the
    // transcript is never replaced and the playlist does not change.
    void aFileDroppedOnTheEditorInsertsItsPath() {
        const QStringList files = threeRecordings("editor-drop");
        mainWindow->openEditor();
        editorWindow->transcriptEdit->setPlainText(QStringLiteral("Начало."));
        // The drop carries the file as a URL and also as text, as file managers send it; the
        // editor inserts a plain path, never the file: form.
        QVERIFY(dropOn(editorWindow->transcriptEdit->viewport(), {QUrl::fromLocalFile(files[0])},
                       QUrl::fromLocalFile(files[0]).toString()));
        QVERIFY(editorWindow->transcriptEdit->text().contains(QStringLiteral("Начало.")));
        QVERIFY2(editorWindow->transcriptEdit->text().contains(files[0]), qPrintable(editorWindow->transcriptEdit->text()));
        QVERIFY(!editorWindow->transcriptEdit->text().contains(QStringLiteral("file:")));
        // Lets queued events run, so a late addition to the playlist would show before the check.
        QTest::qWait(0);
        QVERIFY(entries().isEmpty());
    }

    void theListComesBackInTheNextSession_data() {
        QTest::addColumn<bool>("byEscape");
        QTest::newRow("closed with the close question") << false;
        QTest::newRow("ended with Escape") << true;
    }

    void theListComesBackInTheNextSession() {
        QFETCH(bool, byEscape);
        const QStringList files = threeRecordings("kept");
        QVERIFY(!mainWindow->reopenListAction->isEnabled());  // nothing kept yet
        mainWindow->openFiles(files);
        selectAndLoad(1);
        // 88200 bytes is 2 s at 44,100 bytes a second.
        mainWindow->seekBar->setValue(88200);  // 2 s
        if (byEscape) {
            mainWindow->handleWindowKey(Qt::Key_Escape);
        } else {
            // Answers Yes to the close question, so the window really closes and close() returns
            // true.
            BoxAnswerer answer({QMessageBox::Yes});
            QVERIFY(mainWindow->close());
        }
        endProgram();

        startProgram();
        QVERIFY(entries().isEmpty());  // the program starts with an empty list, as it always did
        QVERIFY(mainWindow->reopenListAction->isEnabled());
        QCOMPARE(mainWindow->reopenListAction->text(), QStringLiteral("Открыть прошлый список"));
        QVERIFY(mainWindow->fileMenu->actions().contains(mainWindow->reopenListAction));
        // A BoxAnswerer with no answers; answered() staying 0 proves that reopening shows no box.
        BoxAnswerer answer({});
        mainWindow->reopenListAction->trigger();
        QCOMPARE(answer.answered(), 0);
        QCOMPARE(entries(), files);
        QCOMPARE(mainWindow->playlist->itemIndex(), 1);
        QCOMPARE(player::currentPath, files[1]);
        QCOMPARE(engine::channelGetPosition(player::playChannel, engine::kPosByte), std::uint64_t(88200));
        QCOMPARE(mainWindow->seekBar->value(), 88200);
        // The entry comes back loaded at the kept position but not playing; player::paused is 1,
        // so togglePause resumes from 2 s.
        QVERIFY(engine::channelIsActive(player::playChannel) != engine::kActivePlaying);
        // Paused: the pause key plays on from there.
        QCOMPARE(player::paused, 1);
        mainWindow->togglePause();
        QCOMPARE(engine::channelIsActive(player::playChannel), std::uint32_t(engine::kActivePlaying));
        QVERIFY(engine::channelGetPosition(player::playChannel, engine::kPosByte) >= 88200);
    }

    // A session that never touched the list must not throw the last one's away.
    void anUntouchedSessionKeepsTheLastList() {
        const QStringList files = threeRecordings("untouched");
        mainWindow->openFiles(files);
        // Two further sessions run without touching the list; the kept file must survive both.
        endProgram();
        startProgram();
        endProgram();
        startProgram();
        QVERIFY(mainWindow->reopenListAction->isEnabled());
        mainWindow->reopenListAction->trigger();
        QCOMPARE(entries(), files);
        QCOMPARE(player::currentPath, files[0]);
    }

    void aDeletedEntryIsNamed() {
        const QStringList files = threeRecordings("deleted");
        mainWindow->openFiles(files);
        selectAndLoad(2);
        endProgram();
        // The file is removed between sessions, so reopening finds one entry missing.
        QVERIFY(QFile::remove(files[0]));
        startProgram();
        BoxAnswerer answer({QMessageBox::Ok});
        mainWindow->reopenListAction->trigger();
        QCOMPARE(answer.answered(), 1);
        QVERIFY(answer.texts[0].contains(files[0]));
        QVERIFY(!answer.texts[0].contains(files[1]));
        // Only the missing path is named; the rest move up, so the loaded entry at 2 becomes 1.
        QCOMPARE(entries(), files.mid(1));
        QCOMPARE(mainWindow->playlist->itemIndex(), 1);  // the loaded entry, moved up by one
        QCOMPARE(player::currentPath, files[2]);
    }

    void everyChangeOfTheListIsKept() {
        const QStringList files = threeRecordings("changes");
        mainWindow->openFiles(files);
        // QTRY because the state file may be written after the call returns.
        QTRY_VERIFY(readBytes(kept_list::filePath()).contains(files[2].toUtf8()));
        mainWindow->playlist->setItemIndex(2);
        mainWindow->removeEntryAction->trigger();
        QTRY_VERIFY(!readBytes(kept_list::filePath()).contains(files[2].toUtf8()));
        const std::optional<kept_list::State> kept = kept_list::read();
        QVERIFY(kept);
        QCOMPARE(kept->entries, files.mid(0, 2));
        mainWindow->clearListAction->trigger();
        QTRY_VERIFY(!readBytes(kept_list::filePath()).contains(files[0].toUtf8()));
        // After Clear, read() gives nothing rather than an empty list.
        QVERIFY(!kept_list::read());  // an empty list keeps nothing to reopen
    }

    void aDamagedStateFileIsIgnored_data() {
        QTest::addColumn<QByteArray>("state");
        QTest::addColumn<bool>("usable");
        const QString file = fixture("speech22m.wav");
        // The one usable row: one existing absolute path, loaded 0, position 100.
        const QByteArray good = validState({file}, 0, 100);
        QTest::newRow("valid") << good << true;
        QTest::newRow("cut short") << good.left(good.size() / 2) << false;
        QTest::newRow("not JSON") << QByteArray("\x00\xff garbage", 10) << false;
        QTest::newRow("empty file") << QByteArray() << false;
        QTest::newRow("another format") << QByteArray(good).replace("\"format\": 1", "\"format\": 7") << false;
        QTest::newRow("entries not a list") << QByteArray(R"({"format": 1, "entries": "x", "loaded": 0, "position": 0})")
                                           << false;
        QTest::newRow("relative path") << validState({"speech22m.wav"}, 0, 0) << false;
        // With one entry, loaded 1 is past the end; an empty list with loaded -1 is rejected too.
        QTest::newRow("loaded out of range") << validState({file}, 1, 0) << false;
        QTest::newRow("negative position") << validState({file}, 0, -5) << false;
        QTest::newRow("empty list") << validState({}, -1, 0) << false;
    }

    void aDamagedStateFileIsIgnored() {
        QFETCH(QByteArray, state);
        QFETCH(bool, usable);
        endProgram();
        keep(state);
        startProgram();
        // A usable file only enables the reopen action; the list stays empty and nothing is loaded
        // until it is triggered.
        QCOMPARE(mainWindow->reopenListAction->isEnabled(), usable);
        QVERIFY(entries().isEmpty());
        QVERIFY(player::currentPath.isEmpty());
        BoxAnswerer answer({});
        mainWindow->reopenListAction->trigger();  // a disabled item does nothing
        // The triggered reopen restores the one entry without a box; a disabled action adds
        // nothing.
        QCOMPARE(entries().size(), usable ? 1 : 0);
        QCOMPARE(answer.answered(), 0);
    }
};

QTEST_MAIN(DesktopTest)
#include "desktop_test.moc"
