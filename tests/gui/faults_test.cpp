// Faults from outside the program: a save cut short by SIGKILL, recordings that vanish or
// change on disk after they were listed or while they play, the sound server stopping.
#include "gui_test_util.h"

#include "app/application.h"
#include "app/main_window.h"
#include "app/player_state.h"
#include "editor/cp1251_text_edit.h"
#include "editor/editor_window.h"
#include "platform/cp1251_codec.h"
#include "playlist/playlist_box.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QThread>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QPushButton>
#include <QRandomGenerator>
#include <QScrollBar>
#include <QTest>
#include <QTemporaryDir>
#include <QTextStream>
#include <QTimer>

#include <cstdio>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// A transcript of about 6 MB: long enough that a save takes a while.
QByteArray bigTranscript() {
    const QString line = QStringLiteral("Собеседник 1: расшифровка записи, строка %1. The quick brown fox.\r\n");
    QString text;
    for (int i = 0; i < 80000; ++i) text += line.arg(i);
    return cp1251::encode(text);
}

// The save loop run in a child process: opens `path` in the editor, then types a letter at the
// end and saves with the editor's Save, again and again, telling each finished save on stdout.
int saveLoop(const QString& path) {
    setUpApplication();
    startProgram();
    mainWindow->openEditorAction->trigger();
    {
        FileDialogAnswerer answer(path);
        editorWindow->openAction->trigger();
    }
    if (editorWindow->windowTitle() != path) return 3;
    std::printf("ready\n");
    std::fflush(stdout);
    for (int saves = 1;; ++saves) {
        editorWindow->transcriptEdit->moveCursor(QTextCursor::End);
        QTest::keyClick(editorWindow->transcriptEdit, Qt::Key_X);
        editorWindow->saveAction->trigger();
        if (editorWindow->lastWriteFailed()) return 4;
        std::printf("saved %d\n", saves);
        std::fflush(stdout);
    }
}

// Whether the current user (root in CI) reads files whatever their mode.
bool readsEverything() { return ::geteuid() == 0; }

// Runs one test function of this binary in a child process, with `extra` in its environment
// and `wrapper` (a command and its arguments) before it; the child's exit code.
int runChild(const QString& function, const QProcessEnvironment& extra, const QStringList& wrapper = {},
             const QString& binary = QCoreApplication::applicationFilePath()) {
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const QString& k : extra.keys()) env.insert(k, extra.value(k));
    child.setProcessEnvironment(env);
    child.setProcessChannelMode(QProcess::ForwardedChannels);
    QStringList command = wrapper;
    command << binary << function;
    child.start(command.takeFirst(), command);
    if (!child.waitForFinished(120000)) {
        child.kill();
        child.waitForFinished();
        return -2;
    }
    return child.exitStatus() == QProcess::NormalExit ? child.exitCode() : -3;
}

// Runs one test function of this binary as the unprivileged user `nobody`, offscreen. The
// build tree may lie in a folder only its owner can enter: the binary and the `fixtures` it
// needs run from copies in a folder of their own under /tmp.
int runAsNobody(const QString& function, const QStringList& fixtures) {
    const passwd* nobody = ::getpwnam("nobody");
    if (!nobody) return -1;
    QTemporaryDir top(QStringLiteral("/tmp/velarnote-nobody-XXXXXX"));
    if (!top.isValid()) return -1;
    const QString binary = top.path() + QStringLiteral("/") + QFileInfo(QCoreApplication::applicationFilePath()).fileName();
    const QString fixtureCopies = top.path() + QStringLiteral("/fixtures");
    const QString home = top.path() + QStringLiteral("/home");
    if (!QFile::copy(QCoreApplication::applicationFilePath(), binary) || !QDir().mkpath(fixtureCopies) || !QDir().mkpath(home))
        return -1;
    for (const QString& name : fixtures)
        if (!QFile::copy(fixture(name), fixtureCopies + QStringLiteral("/") + name)) return -1;
    const auto mode = [](const QString& path, mode_t m) { return ::chmod(QFile::encodeName(path).constData(), m) == 0; };
    bool ok = mode(top.path(), 0755) && mode(binary, 0755) && mode(fixtureCopies, 0755);
    for (const QString& name : fixtures) ok = ok && mode(fixtureCopies + QStringLiteral("/") + name, 0644);
    if (!ok || ::chown(QFile::encodeName(home).constData(), nobody->pw_uid, nobody->pw_gid) != 0 || !mode(home, 0700))
        return -1;
    QProcessEnvironment extra;
    extra.insert("QT_QPA_PLATFORM", "offscreen");
    extra.insert("HOME", home);
    extra.insert("TMPDIR", home);
    extra.insert("XDG_RUNTIME_DIR", home);
    extra.insert("VELARNOTE_TEST_FIXTURES", fixtureCopies);
    // A sanitizer's suppressions file is read by the child too.
    for (const char* var : {"ASAN_OPTIONS", "LSAN_OPTIONS", "UBSAN_OPTIONS", "TSAN_OPTIONS"}) {
        QStringList options = qEnvironmentVariable(var).split(QLatin1Char(':'), Qt::SkipEmptyParts);
        for (QString& option : options) {
            if (!option.startsWith(QStringLiteral("suppressions="))) continue;
            const QString copy = top.path() + QStringLiteral("/") + QString::fromLatin1(var) + QStringLiteral(".supp");
            if (!QFile::copy(option.mid(13), copy) || !mode(copy, 0644)) return -1;
            option = QStringLiteral("suppressions=") + copy;
        }
        if (!options.isEmpty()) extra.insert(QString::fromLatin1(var), options.join(QLatin1Char(':')));
    }
    return runChild(function, extra,
                    {"setpriv", "--reuid=" + QString::number(nobody->pw_uid),
                     "--regid=" + QString::number(nobody->pw_gid), "--clear-groups"},
                    binary);
}

// A private PulseAudio server with a null sink, for as long as this lives.
class SoundServer {
public:
    explicit SoundServer(const QString& dir) : dir_(dir) {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("HOME", dir);
        env.insert("XDG_RUNTIME_DIR", dir);
        env.insert("PULSE_RUNTIME_PATH", dir + "/pulse");
        server_.setProcessEnvironment(env);
        // No real-time scheduling nor CPU watchdog: the machine may be busy with other tests.
        server_.start("pulseaudio", {"-n", "--daemonize=no", "--exit-idle-time=-1", "--system=false",
                                     "--realtime=no", "--high-priority=no", "--no-cpu-limit",
                                     "--load=module-null-sink sink_name=null rate=44100",
                                     "--load=module-native-protocol-unix auth-anonymous=1 socket=" + socket()});
        server_.waitForStarted();
        for (int i = 0; i < 100 && server_.state() == QProcess::Running && !QFile::exists(socket()); ++i)
            QTest::qWait(100);
    }
    ~SoundServer() { stop(); }
    bool running() const { return server_.state() == QProcess::Running && QFile::exists(socket()); }
    QString messages() {
        return QStringLiteral("state %1, exit %2, %3").arg(server_.state()).arg(server_.exitCode()).arg(QString::fromLocal8Bit(server_.readAllStandardError()));
    }
    QString socket() const { return dir_ + "/native"; }
    void stop() {
        server_.kill();
        server_.waitForFinished();
    }

private:
    QString dir_;
    QProcess server_;
};

// A 10 ms timer on the GUI thread that keeps the longest gap between its ticks: a window that
// stops answering shows as a long gap.
class AnswerProbe {
public:
    AnswerProbe() {
        sinceTick_.start();
        QObject::connect(&timer_, &QTimer::timeout, [this] {
            longestGapMs_ = std::max(longestGapMs_, sinceTick_.restart());
            ++ticks_;
        });
        timer_.start(10);
    }
    void verifyAnswered() {
        timer_.stop();
        QVERIFY(ticks_ > 20);
        QVERIFY2(longestGapMs_ < 2000, qPrintable(QString("the window stood still for %1 ms").arg(longestGapMs_)));
    }

private:
    int ticks_ = 0;
    qint64 longestGapMs_ = 0;
    QElapsedTimer sinceTick_;
    QTimer timer_;
};

enum class Damage { Delete, Empty, HeaderOnly, Unreadable };

}  // namespace

Q_DECLARE_METATYPE(Damage)

class FaultsTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { setUpApplication(); }
    void init() { startProgram(); }
    void cleanup() { endProgram(); }

    void killDuringSaveLeavesOneWholeVersion() {
        const QString dir = freshDir("kill");
        const QString path = dir + "/transcript.txt";
        const QByteArray base = bigTranscript();
        writeBytes(path, base);
        // Each version is the text with k letters x appended; a kill must leave one of them.
        int killedMidSave = 0, runs = 0;
        for (; runs < 40 && killedMidSave < 3; ++runs) {
            QProcess child;
            child.start(QCoreApplication::applicationFilePath(), {"--save-loop", path});
            QVERIFY(child.waitForStarted());
            QVERIFY2(child.waitForReadyRead(60000), "the save loop did not start");
            QVERIFY(child.canReadLine() || child.waitForReadyRead(10000));
            QCOMPARE(child.readLine().trimmed(), QByteArray("ready"));
            if (runs % 2 == 0) {
                // Every other kill aims at a save: it comes as soon as a temporary file shows.
                QElapsedTimer waited;
                waited.start();
                while (waited.elapsed() < 3000 &&
                       QDir(dir).entryList({".transcript.txt.*"}, QDir::Files | QDir::Hidden).isEmpty())
                    QThread::usleep(200);
            } else {
                QTest::qSleep(int(QRandomGenerator::global()->bounded(50, 1500)));
            }
            child.kill();
            QVERIFY(child.waitForFinished(10000));
            QCOMPARE(child.exitStatus(), QProcess::CrashExit);
            const QByteArray saved = readBytes(path);
            QVERIFY2(saved.size() >= base.size() && saved.startsWith(base),
                     qPrintable(QString("run %1: %2 bytes left of %3").arg(runs).arg(saved.size()).arg(base.size())));
            for (qsizetype i = base.size(); i < saved.size(); ++i) QCOMPARE(saved[i], 'x');
            // A temporary file left behind shows that the kill came while a save was writing.
            const QStringList temps = QDir(dir).entryList({".transcript.txt.*"}, QDir::Files | QDir::Hidden);
            if (!temps.isEmpty()) ++killedMidSave;
            for (const QString& t : temps) QFile::remove(dir + "/" + t);
            writeBytes(path, saved);
        }
        qInfo("%d kills, %d of them during a save", runs, killedMidSave);
        QVERIFY2(killedMidSave >= 3, qPrintable(QString("only %1 of %2 kills came during a save").arg(killedMidSave).arg(runs)));
    }

    void recordingGoneAfterListingTakesTheFailurePath_data() {
        QTest::addColumn<QString>("source");
        QTest::addColumn<Damage>("damage");
        QTest::newRow("deleted wav") << "speech22m.wav" << Damage::Delete;
        QTest::newRow("emptied mp3") << "speech_cbr.mp3" << Damage::Empty;
        QTest::newRow("ogg cut inside its headers") << "speech.ogg" << Damage::HeaderOnly;
        QTest::newRow("wav cut to its header") << "speech44s.wav" << Damage::HeaderOnly;
        QTest::newRow("unreadable mp3") << "speech_cbr.mp3" << Damage::Unreadable;
    }

    void recordingGoneAfterListingTakesTheFailurePath() {
        QFETCH(QString, source);
        QFETCH(Damage, damage);
        if (damage == Damage::Unreadable && readsEverything()) {
            QCOMPARE(runAsNobody(QStringLiteral("recordingGoneAfterListingTakesTheFailurePath:%1").arg(QTest::currentDataTag()),
                                 {source, QStringLiteral("speech22m.wav")}),
                     0);
            return;
        }
        const QString dir = freshDir("gone");
        const QString bad = dir + "/bad." + source.section('.', -1);
        const QString good = dir + "/good.wav";
        QVERIFY(QFile::copy(fixture(source), bad));
        QVERIFY(QFile::copy(fixture("speech22m.wav"), good));
        addEntries({bad, good});
        QCOMPARE(entries(), QStringList({good, bad}));
        switch (damage) {
        case Damage::Delete: QVERIFY(QFile::remove(bad)); break;
        case Damage::Empty: QVERIFY(QFile::resize(bad, 0)); break;
        case Damage::HeaderOnly: QVERIFY(QFile::resize(bad, source.endsWith(".wav") ? 44 : 100)); break;
        case Damage::Unreadable: QVERIFY(::chmod(QFile::encodeName(bad).constData(), 0) == 0); break;
        }
        BoxAnswerer boxes({QMessageBox::Ok});
        selectAndLoad(1);
        QCOMPARE(boxes.texts, QStringList{"Can't play file"});
        QCOMPARE(entries(), QStringList({good}));
        QVERIFY(!mainWindow->endRequested());
        selectAndLoad(0);
        QCOMPARE(player::currentPath, good);
        mainWindow->play();
        QCOMPARE(engine::channelIsActive(player::playChannel), engine::kActivePlaying);
    }

    void outputLostWhilePlayingLeavesTheWindowAnswering() {
        // In a child: SDL's PulseAudio back-end leaks inside itself when the server dies, which
        // LeakSanitizer sees as SDL's only with a full unwind (tests/sanitizers/lsan.supp).
        if (qEnvironmentVariableIsEmpty("VELARNOTE_OUTPUT_LOSS_CHILD")) {
            QProcessEnvironment extra;
            extra.insert("VELARNOTE_OUTPUT_LOSS_CHILD", "1");
            extra.insert("QT_QPA_PLATFORM", "offscreen");
            extra.insert("ASAN_OPTIONS", qEnvironmentVariable("ASAN_OPTIONS") + ":fast_unwind_on_malloc=0");
            QCOMPARE(runChild(QStringLiteral("outputLostWhilePlayingLeavesTheWindowAnswering"), extra), 0);
            return;
        }
        SoundServer server(freshDir("pulse"));
        QVERIFY2(server.running(), qPrintable("pulseaudio did not start: " + server.messages()));
        // The program started again on that server's output.
        endProgram();
        qputenv("SDL_AUDIODRIVER", "pulseaudio");
        qputenv("PULSE_SERVER", ("unix:" + server.socket()).toLocal8Bit());
        startProgram();
        QVERIFY(!mainWindow->endRequested());
        addEntries({"long44s.wav"});
        selectAndLoad(0);
        mainWindow->play();
        QTRY_VERIFY(engine::channelGetPosition(player::playChannel, engine::kPosByte) > 44100 * 4);

        server.stop();
        AnswerProbe probe;
        QTest::qWait(500);
        mainWindow->togglePause();  // pause
        mainWindow->play();
        mainWindow->skipForward();  // skip
        mainWindow->seekBar->setValue(mainWindow->seekBar->maximum() / 2);
        QTest::qWait(500);
        mainWindow->stop();
        QCOMPARE(engine::channelIsActive(player::playChannel), engine::kActiveStopped);
        selectAndLoad(0);
        mainWindow->play();
        QTest::qWait(300);
        probe.verifyAnswered();
        QVERIFY(!mainWindow->endRequested());
        // Closing with the device gone ends too (cleanup() frees the engine).
    }

    void recordingChangedWhilePlayingNeitherCrashesNorHangs_data() {
        QTest::addColumn<QString>("source");
        QTest::addColumn<bool>("truncate");  // else overwritten in place with noise
        for (const char* f : {"long44s.wav", "long.mp3", "long.ogg"}) {
            QTest::newRow(qPrintable(QString(f) + " truncated")) << QString(f) << true;
            QTest::newRow(qPrintable(QString(f) + " overwritten")) << QString(f) << false;
        }
    }

    void recordingChangedWhilePlayingNeitherCrashesNorHangs() {
        QFETCH(QString, source);
        QFETCH(bool, truncate);
        const QString path = freshDir("changed") + "/rec." + source.section('.', -1);
        QVERIFY(QFile::copy(fixture(source), path));
        addEntries({path});
        selectAndLoad(0);
        mainWindow->play();
        QTRY_VERIFY(engine::channelGetPosition(player::playChannel, engine::kPosByte) > 0);
        const qint64 size = QFileInfo(path).size();
        if (truncate) {
            // Shorter than what has played: whatever the decoder reads next is past the end.
            QVERIFY(QFile::resize(path, 3000));
        } else {
            QByteArray noise(size, '\0');
            QRandomGenerator rng(7);
            for (auto& b : noise) b = char(rng.bounded(256));
            writeBytes(path, noise);
        }
        // The window keeps answering: its timers tick and the transport and the seek bar act,
        // while the channel and the waveform's scan run into the damage.
        AnswerProbe probe;
        QTest::qWait(500);
        mainWindow->seekBar->setValue(mainWindow->seekBar->maximum() / 2);  // a seek past the new end
        QTest::qWait(300);
        mainWindow->skipForward();
        mainWindow->play();
        QTest::qWait(500);
        // Playing on means looping what is left (the end sync jumps back), never past the length.
        QVERIFY(engine::channelGetPosition(player::playChannel, engine::kPosByte) <=
                engine::channelGetLength(player::playChannel, engine::kPosByte));
        mainWindow->stop();
        QCOMPARE(engine::channelIsActive(player::playChannel), engine::kActiveStopped);
        probe.verifyAnswered();
        // Loading it again reads what is on disk now.
        BoxAnswerer boxes({QMessageBox::Ok});
        selectAndLoad(0);
        QVERIFY(!mainWindow->endRequested());
    }
};

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    if (argc == 3 && QByteArray(argv[1]) == "--save-loop") return saveLoop(QString::fromLocal8Bit(argv[2]));
    FaultsTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "faults_test.moc"
