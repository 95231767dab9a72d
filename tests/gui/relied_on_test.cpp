// Behaviours users rely on that a quiet slip would break: pause resumes in place, each function
// key reaches its own action, keys do nothing with an empty list, the recovery copy is written
// during a long burst of typing, a save keeps the file's permissions, and measuring the list
// gives back every channel it opens.
#include "gui_test_util.h"

#include "app/application.h"
#include "app/main_window.h"
#include "app/player_state.h"
#include "editor/cp1251_text_edit.h"
#include "editor/editor_window.h"
#include "editor/recovery_copy.h"
#include "engine_offline.h"
#include "playlist/playlist_box.h"

#include <QAction>
#include <QFile>
#include <QFrame>
#include <QGuiApplication>
#include <QLabel>
#include <QProcess>
#include <QScrollBar>
#include <QTest>
#include <QTimer>

#include <sys/stat.h>

namespace {

std::uint32_t activity() { return engine::channelIsActive(player::playChannel); }
std::uint64_t position() { return engine::channelGetPosition(player::playChannel, engine::kPosByte); }
bool lit(QFrame* lamp) { return lamp->palette().color(QPalette::Window) == QColor(255, 255, 0); }

// Presses F<n> as a user does: under X through the server (the global grab takes it), elsewhere
// into our own window.
void pressFunctionKey(int n) {
    if (QGuiApplication::platformName() == QStringLiteral("xcb")) {
        QCOMPARE(QProcess::execute(QStringLiteral("xdotool"), {"key", QStringLiteral("F%1").arg(n)}), 0);
    } else {
        QTest::keyClick(mainWindow->playlist, Qt::Key(Qt::Key_F1 + n - 1));
    }
}

void type(QWidget* w, const QString& text) {
    for (const QChar c : text) QTest::sendKeyEvent(QTest::Click, w, Qt::Key_unknown, QString(c), Qt::NoModifier);
}

}  // namespace

class ReliedOnTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { setUpApplication(); }
    void init() {
        startProgram();
        recovery::remove();
        // Nothing plays by the clock: positions move only when the test renders.
        useOfflineEngine();
    }
    void cleanup() {
        endProgram();
        recovery::remove();
    }

    void pauseTwiceResumesWhereItPaused() {
        addEntries({"speech44s.wav"});
        selectAndLoad(0);
        mainWindow->onHotKey(3);
        std::vector<std::int16_t> out(4410 * 2);
        engine::renderOutput(out.data(), 4410);
        mainWindow->seekBar->setValue(180000);
        QCOMPARE(position(), std::uint64_t(180000));
        mainWindow->onHotKey(4);
        QCOMPARE(activity(), engine::kActivePaused);
        mainWindow->onHotKey(4);
        QCOMPARE(activity(), engine::kActivePlaying);
        QCOMPARE(position(), std::uint64_t(180000));
        engine::renderOutput(out.data(), 4410);
        QCOMPARE(position(), std::uint64_t(180000 + 4410 * 4));
    }

    // From entry 1 of 3 at byte 180,000, playing or paused: every key changes what it finds.
    void eachFunctionKeyReachesItsAction_data() {
        QTest::addColumn<int>("key");
        QTest::addColumn<bool>("startPaused");
        QTest::addColumn<int>("index");
        QTest::addColumn<int>("active");
        QTest::addColumn<int>("at");  // the position afterwards
        QTest::newRow("F2 plays") << 2 << true << 1 << int(engine::kActivePlaying) << 180000;
        QTest::newRow("F3 pauses") << 3 << false << 1 << int(engine::kActivePaused) << 180000;
        QTest::newRow("F4 stops at 0") << 4 << false << 1 << int(engine::kActiveStopped) << 0;
        QTest::newRow("F5 previous") << 5 << false << 0 << int(engine::kActiveStopped) << 0;
        QTest::newRow("F6 skips back") << 6 << false << 1 << int(engine::kActivePlaying) << 90000;
        QTest::newRow("F7 skips forward") << 7 << false << 1 << int(engine::kActivePlaying) << 270000;
        QTest::newRow("F8 next") << 8 << false << 2 << int(engine::kActiveStopped) << 0;
    }

    void eachFunctionKeyReachesItsAction() {
        QFETCH(int, key);
        QFETCH(bool, startPaused);
        QFETCH(int, index);
        QFETCH(int, active);
        QFETCH(int, at);
        addEntries({"speech44s.wav", "speech44s_24.wav", "speech44s_float.wav"});
        const QStringList listed = entries();
        QCOMPARE(listed.size(), 3);
        selectAndLoad(1);
        mainWindow->play();
        mainWindow->seekBar->setValue(180000);
        if (startPaused) mainWindow->togglePause();
        QCOMPARE(int(activity()), int(startPaused ? engine::kActivePaused : engine::kActivePlaying));
        QCOMPARE(position(), std::uint64_t(180000));
        mainWindow->activateWindow();
        pressFunctionKey(key);
        // Under X the key arrives later: wait for the whole outcome, then say what differs.
        QTRY_VERIFY(player::currentPath == listed[index] && int(activity()) == active && position() == std::uint64_t(at));
        QCOMPARE(player::currentPath, listed[index]);
        QCOMPARE(int(activity()), active);
        QCOMPARE(mainWindow->playlist->itemIndex(), index);
        QCOMPARE(position(), std::uint64_t(at));
    }

    // One key at a time, each from the same state: the list cleared, the player still holding
    // a track that was playing and stopped.
    void eachKeyDoesNothingWithAnEmptyList_data() {
        QTest::addColumn<int>("id");
        for (int id = 1; id <= 7; ++id) QTest::newRow(qPrintable(QStringLiteral("id %1").arg(id))) << id;
    }

    void eachKeyDoesNothingWithAnEmptyList() {
        QFETCH(int, id);
        addEntries({"speech44s.wav"});
        selectAndLoad(0);
        mainWindow->seekBar->setValue(180000);
        const std::uint32_t channel = player::playChannel;
        mainWindow->playlist->clear();
        mainWindow->onHotKey(id);
        QCOMPARE(activity(), engine::kActiveStopped);
        QCOMPARE(player::playChannel, channel);
        QCOMPARE(player::currentPath, fixture("speech44s.wav"));
        QCOMPARE(player::paused, 0);
        QCOMPARE(position(), std::uint64_t(180000));
        for (QFrame* lamp : {mainWindow->playLamp, mainWindow->pauseLamp, mainWindow->stopLamp, mainWindow->backLamp,
                             mainWindow->forwardLamp})
            QVERIFY2(!lit(lamp), qPrintable(lamp->objectName()));
    }

    // A copy is written within its interval of the first change, however long the typing goes
    // on: a crash in the middle of a long burst must not lose it all.
    void recoveryCopyIsWrittenWhileTypingGoesOn() {
        mainWindow->openEditor();
        editorWindow->transcriptEdit->setFocus();
        QTimer typist;
        int typed = 0;
        connect(&typist, &QTimer::timeout, this, [&] {
            type(editorWindow->transcriptEdit, QStringLiteral("ж"));
            if (++typed == 40) typist.stop();  // 10 s of typing
        });
        typist.start(250);
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(recovery::copyPath()), 6000);
        QVERIFY2(typist.isActive(), "the copy came only once the typing had stopped");
        typist.stop();
        QVERIFY(readBytes(recovery::copyPath()).startsWith("\xe6\xe6"));
    }

    // Whatever the umask, an existing transcript keeps its mode through a save.
    void saveKeepsTheFilesPermissions_data() {
        QTest::addColumn<int>("mode");
        QTest::newRow("shared 0664") << 0664;
        QTest::newRow("readable 0644") << 0644;
        QTest::newRow("private 0600") << 0600;
        QTest::newRow("group 0660") << 0660;
    }

    void saveKeepsTheFilesPermissions() {
        QFETCH(int, mode);
        const QString path = freshDir("modes") + "/t.txt";
        writeBytes(path, "old");
        const QByteArray native = QFile::encodeName(path);
        QCOMPARE(::chmod(native.constData(), mode_t(mode)), 0);
        {
            FileDialogAnswerer answer(path);
            mainWindow->openEditor();
            editorWindow->openTranscript();
        }
        type(editorWindow->transcriptEdit, QStringLiteral("new"));
        editorWindow->save();
        QVERIFY(!editorWindow->lastWriteFailed());
        QVERIFY(readBytes(path).contains("new"));
        struct stat st {};
        QCOMPARE(::stat(native.constData(), &st), 0);
        QCOMPARE(int(st.st_mode & 07777), mode);
    }

    void measuringTheListGivesBackItsChannels() {
        addEntries({"speech44s.wav", "speech22m.wav", "speech_cbr.mp3"});
        const std::size_t before = engine::openChannelCount();
        for (int i = 0; i < 3; ++i) mainWindow->updateTotalDuration();
        // A scan of the loaded track may end meanwhile; nothing opens for good.
        QVERIFY2(engine::openChannelCount() <= before,
                 qPrintable(QStringLiteral("%1 open, %2 before").arg(engine::openChannelCount()).arg(before)));
        QVERIFY(mainWindow->totalDurationLabel->text() != QStringLiteral("00:00:00"));
    }
};

QTEST_MAIN(ReliedOnTest)
#include "relied_on_test.moc"
