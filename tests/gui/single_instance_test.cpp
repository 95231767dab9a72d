// One program per user and display: a second start of the real program hands its files to
// this one and ends; a recovery copy is offered only once the program that wrote it is gone.
#include "gui_test_util.h"

#include "app/application.h"
#include "app/main_window.h"
#include "app/player_state.h"
#include "app/single_instance.h"
#include "editor/cp1251_text_edit.h"
#include "editor/editor_window.h"
#include "editor/recovery_copy.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QPushButton>
#include <QStandardPaths>
#include <QTest>
#include <QTimer>

#include <cstdio>
#include <cstring>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

// A socket file as a crashed program leaves it: bound, nobody listening.
bool leaveStaleSocket(const QString& path) {
    QFile::remove(path);
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    if (fd < 0) return false;
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const QByteArray name = QFile::encodeName(path);
    std::strncpy(address.sun_path, name.constData(), sizeof(address.sun_path) - 1);
    const bool bound = ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0;
    ::close(fd);
    return bound && QFile::exists(path);
}

}  // namespace

class SingleInstanceTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { setUpApplication(); }
    void init() {
        if (QByteArray(QTest::currentTestFunction()) == "childHoldsACopy") return;
        startProgram();
        recovery::remove();
    }
    void cleanup() {
        if (QByteArray(QTest::currentTestFunction()) == "childHoldsACopy") return;
        endProgram();
        recovery::remove();
    }

    void aSecondStartHandsItsFilesOver_data() {
        QTest::addColumn<QStringList>("arguments");  // named against the second start's folder
        QTest::addColumn<bool>("staleSocket");       // a crashed program's socket is in the way
        QTest::newRow("two files") << QStringList{"b.wav", "sub/a.wav"} << false;
        QTest::newRow("no files: the window comes forward") << QStringList{} << false;
        QTest::newRow("after a crash") << QStringList{"sub/a.wav"} << true;
    }

    void aSecondStartHandsItsFilesOver() {
        QFETCH(QStringList, arguments);
        QFETCH(bool, staleSocket);
        const QString dir = freshDir("second-start");
        QVERIFY(QDir().mkpath(dir + "/sub"));
        QVERIFY(QFile::copy(fixture("speech22m.wav"), dir + "/b.wav"));
        QVERIFY(QFile::copy(fixture("speech44s.wav"), dir + "/sub/a.wav"));
        if (staleSocket) QVERIFY(leaveStaleSocket(SingleInstance::serverPath()));

        SingleInstance first;
        QVERIFY(first.listen());
        QVERIFY(first.listening());
        QObject::connect(&first, &SingleInstance::filesHandedOver, mainWindow, &MainWindow::takeHandedOverFiles);
        QStringList handed;
        QElapsedTimer sinceHandOver;
        QObject::connect(&first, &SingleInstance::filesHandedOver, [&](const QStringList& files) {
            handed = files;
            sinceHandOver.start();
        });
        // The first program holds unsaved text, kept in its recovery copy.
        mainWindow->openEditor();
        editorWindow->transcriptEdit->replaceAll(QStringLiteral("несохранённый текст"));
        QTRY_VERIFY_WITH_TIMEOUT(recovery::read().exists, 5000);
        const QByteArray copy = readBytes(recovery::copyPath());

        QProcess second;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("HOME", freshDir("second-home"));  // nothing of the user's, should it start on its own
        second.setProcessEnvironment(env);
        second.setWorkingDirectory(dir);
        second.setProcessChannelMode(QProcess::ForwardedChannels);
        second.start(QStringLiteral(VELARNOTE_BINARY), arguments);
        QVERIFY(second.waitForStarted());
        QTRY_VERIFY_WITH_TIMEOUT(sinceHandOver.isValid(), 30000);
        QTRY_VERIFY_WITH_TIMEOUT(second.state() == QProcess::NotRunning, 1000);
        QCOMPARE(second.exitStatus(), QProcess::NormalExit);
        QCOMPARE(second.exitCode(), 0);

        QStringList absolute;
        for (const QString& a : arguments) absolute << dir + "/" + a;
        QCOMPARE(handed, absolute);
        QCOMPARE(entries().size(), absolute.size());
        for (const QString& a : absolute) QVERIFY(entries().contains(a));
        QCOMPARE(player::currentPath, absolute.value(0));  // the first named loads
        QTRY_VERIFY(mainWindow->isActiveWindow());
        // The first program's text and its copy are untouched.
        QCOMPARE(editorWindow->transcriptEdit->text(), QStringLiteral("несохранённый текст"));
        QCOMPARE(readBytes(recovery::copyPath()), copy);
    }

    // Files handed over while a box of ours is open wait until it closes.
    void filesHandedOverWaitForAnOpenBox() {
        const QString dir = freshDir("handed-box");
        QVERIFY(QFile::copy(fixture("speech22m.wav"), dir + "/b.wav"));
        QStringList seen;
        QTimer answer;
        QObject::connect(&answer, &QTimer::timeout, [&] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (!box || !box->isVisible() || box->property("answered").toBool()) return;
            box->setProperty("answered", true);
            mainWindow->takeHandedOverFiles({dir + "/b.wav"});
            seen = entries();
            box->button(QMessageBox::Ok)->click();
        });
        answer.start(10);
        mainWindow->showControlsHelp();
        QVERIFY(seen.isEmpty());
        QTRY_COMPARE(entries(), QStringList{dir + "/b.wav"});
        QCOMPARE(player::currentPath, dir + "/b.wav");
    }

    // Run as a child: writes a recovery copy of its own and waits to be killed.
    void childHoldsACopy() {
        const QString text = qEnvironmentVariable("VELARNOTE_CHILD_COPY");
        if (text.isEmpty()) QSKIP("run by aCopyIsOfferedOnlyWhenItsWriterIsGone");
        QStandardPaths::setTestModeEnabled(true);
        QVERIFY(recovery::write(text, QString()).isEmpty());
        std::printf("written\n");
        std::fflush(stdout);
        QTest::qWait(120000);
    }

    void aCopyIsOfferedOnlyWhenItsWriterIsGone() {
        const QString text = QStringLiteral("текст другой программы");
        QProcess child;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("VELARNOTE_CHILD_COPY", text);
        child.setProcessEnvironment(env);
        child.start(QCoreApplication::applicationFilePath(), {"childHoldsACopy"});
        QVERIFY(child.waitForStarted());
        QByteArray said;
        QTRY_VERIFY_WITH_TIMEOUT((said += child.readAllStandardOutput()).contains("written") ||
                                     child.state() != QProcess::Running,
                                 30000);
        QCOMPARE(child.state(), QProcess::Running);
        {
            // Its writer runs: not offered, not touched.
            BoxAnswerer boxes({QMessageBox::No});
            editorWindow->offerRecovery();
            QCOMPARE(boxes.answered(), 0);
        }
        child.kill();
        QVERIFY(child.waitForFinished());
        {
            BoxAnswerer boxes({QMessageBox::Yes});
            editorWindow->offerRecovery();
            QCOMPARE(boxes.answered(), 1);
        }
        QCOMPARE(editorWindow->transcriptEdit->text(), text);
        // The copy is this program's own now; the dead program's place is empty.
        QCOMPARE(recovery::read().text, text);
        recovery::remove();
        BoxAnswerer none({QMessageBox::No});
        editorWindow->offerRecovery();
        QCOMPARE(none.answered(), 0);
    }
};

QTEST_MAIN(SingleInstanceTest)
#include "single_instance_test.moc"
