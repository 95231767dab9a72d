// The editor's recovery copy: written a few seconds after a change, in cp1251, gone once the
// text is saved, and offered back at the next start unless it matches the saved file.
#include "gui_test_util.h"

#include "app/application.h"
#include "app/main_window.h"
#include "app/player_state.h"
#include "editor/cp1251_text_edit.h"
#include "editor/editor_window.h"
#include "editor/recovery_copy.h"

#include <QAction>
#include <QApplication>
#include <QPushButton>
#include <QTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QProcess>
#include <QStandardPaths>
#include <QTest>

namespace {

// Each character is sent as a key event that carries only its text, with no key code, so Cyrillic
// letters reach the editor without any keyboard layout.
void type(QWidget* w, const QString& text) {
    for (const QChar c : text) QTest::sendKeyEvent(QTest::Click, w, Qt::Key_unknown, QString(c), Qt::NoModifier);
}

}  // namespace

class RecoveryTest : public QObject {
    Q_OBJECT
private slots:
    // This test runs before each test's init, so it is the only setup that happens once per
    // process.
    void initTestCase() { setUpApplication(); }

    // A folder that cannot hold the copy is told in the editor's status bar. Run in a child
    // with a home of its own, since the folder is blocked for good.
    void anUnwritableFolderIsTold() {
        // Set only in the child process started below. The app data folder is replaced by a plain
        // file, so the folder for the copy can never be created.
        if (qEnvironmentVariableIsSet("VELARNOTE_BLOCKED_HOME")) {
            const QString folder = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
            QVERIFY(QDir(folder).removeRecursively());
            // The parent folder is recreated so that the blocking file itself can be written.
            QVERIFY(QDir().mkpath(QFileInfo(folder).absolutePath()));
            writeBytes(folder, "a file where the folder should be");
            mainWindow->openEditor();
            QVERIFY(!editorWindow->recoveryWarning->isVisible());
            type(editorWindow->transcriptEdit, QStringLiteral("текст"));
            // The copy is attempted a few seconds after the first key, so the warning is waited
            // for for up to 5 s.
            QTRY_VERIFY_WITH_TIMEOUT(editorWindow->recoveryWarning->isVisible(), 5000);
            QVERIFY(editorWindow->recoveryWarning->text().startsWith(QStringLiteral("Резервная копия текста не сохраняется: ")));
            return;
        }
        // Parent side: the same test binary is run again with only this test, the marker variable
        // set and HOME pointed at a throwaway folder, so the blocked folder never touches the real
        // one.
        QProcess child;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("VELARNOTE_BLOCKED_HOME", "1");
        env.insert("HOME", freshDir("blocked-home"));
        child.setProcessEnvironment(env);
        child.setProcessChannelMode(QProcess::ForwardedChannels);
        child.start(QCoreApplication::applicationFilePath(), {"anUnwritableFolderIsTold"});
        QVERIFY(child.waitForFinished(60000));
        // QTest exits with the number of failed tests, so 0 means the child's checks passed.
        QCOMPARE(child.exitCode(), 0);
    }
    void init() {
        // Any copy left from an earlier run is removed, so each test starts with none.
        startProgram();
        recovery::remove();
    }
    void cleanup() {
        endProgram();
        recovery::remove();
    }

    void typingKeepsACopyThatSavingRemoves() {
        mainWindow->openEditor();
        editorWindow->transcriptEdit->setFocus();
        type(editorWindow->transcriptEdit, QStringLiteral("Да"));
        QTest::keyClick(editorWindow->transcriptEdit, Qt::Key_Return);
        type(editorWindow->transcriptEdit, QStringLiteral("ok"));
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(recovery::copyPath()), 5000);
        // The two Cyrillic letters are one byte each in cp1251, and the Return is stored as CR LF
        // before "ok".
        QCOMPARE(readBytes(recovery::copyPath()), QByteArray("\xc4\xe0\r\nok"));
        const QString saved = freshDir("recovery") + "/t.txt";
        {
            FileDialogAnswerer answer(saved);
            editorWindow->saveAsAction->trigger();
        }
        // A successful Save as removes the copy at once.
        QVERIFY(!QFile::exists(recovery::copyPath()));
        // A later change is kept again, paired with the file's name.
        type(editorWindow->transcriptEdit, QStringLiteral("!"));
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(recovery::copyPath()), 5000);
        QCOMPARE(recovery::read().savedPath, saved);
    }

    void aCopyIsOfferedBack_data() {
        QTest::addColumn<int>("answer");
        QTest::addColumn<bool>("restored");
        QTest::newRow("yes") << int(QMessageBox::Yes) << true;
        QTest::newRow("no") << int(QMessageBox::No) << false;
    }

    void aCopyIsOfferedBack() {
        QFETCH(int, answer);
        QFETCH(bool, restored);
        const QString saved = freshDir("offer") + "/t.txt";
        QFile f(saved);
        QVERIFY(f.open(QIODevice::WriteOnly) && f.write("old") == 3);
        f.close();
        // An empty result means the write succeeded. The copy's text differs from the saved "old",
        // so a question is asked.
        QVERIFY(recovery::write(QStringLiteral("old\r\nновое"), saved).isEmpty());
        BoxAnswerer boxes({QMessageBox::StandardButton(answer)});
        editorWindow->offerRecovery();
        QCOMPARE(boxes.answered(), 1);
        QVERIFY(boxes.texts[0].contains(saved));
        // Restoring loads the text but leaves it unsaved: modified is set, the title names the
        // paired file and the copy stays until a save.
        QCOMPARE(editorWindow->transcriptEdit->text(), restored ? QStringLiteral("old\r\nновое") : QString());
        QCOMPARE(editorModified, restored);
        if (restored) QCOMPARE(editorWindow->windowTitle(), saved);
        QCOMPARE(QFile::exists(recovery::copyPath()), restored);
    }

    void aCopyThatMatchesItsFileIsDroppedSilently() {
        const QString saved = freshDir("same") + "/t.txt";
        QFile f(saved);
        // The file already holds the cp1251 bytes of the copy's text, so the two match.
        QVERIFY(f.open(QIODevice::WriteOnly) && f.write("\xc4\xe0\r\n") == 4);
        f.close();
        QVERIFY(recovery::write(QStringLiteral("Да\r\n"), saved).isEmpty());
        BoxAnswerer boxes({QMessageBox::Yes});
        editorWindow->offerRecovery();
        // A short wait gives any queued box time to appear before counting.
        QTest::qWait(50);
        QCOMPARE(boxes.answered(), 0);
        QVERIFY(!QFile::exists(recovery::copyPath()));
    }

    // Only an explicit "Нет" gives the copy up, and then it moves to a dated file; Escape and
    // the close box keep it, and the next start asks again.
    void theQuestionUnanswered_data() {
        QTest::addColumn<QString>("how");
        QTest::addColumn<bool>("kept");
        QTest::newRow("Escape") << "escape" << true;
        QTest::newRow("close box") << "close" << true;
        QTest::newRow("Нет") << "no" << false;
    }

    void theQuestionUnanswered() {
        QFETCH(QString, how);
        QFETCH(bool, kept);
        // Earlier given-up copies are removed so that the count below is exact.
        for (const QString& f : recovery::discarded()) QFile::remove(f);
        QVERIFY(recovery::write(QStringLiteral("черновик"), QString()).isEmpty());
        const QByteArray bytes = readBytes(recovery::copyPath());
        int asked = 0;
        // offerRecovery blocks while its box is open, so a 10 ms timer finds the modal box and
        // answers it; the "answered" property stops a second answer while the box is still
        // closing.
        QTimer answer;
        QObject::connect(&answer, &QTimer::timeout, [&] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (!box || !box->isVisible() || box->property("answered").toBool()) return;
            box->setProperty("answered", true);
            ++asked;
            if (how == "escape") QTest::keyClick(box, Qt::Key_Escape);
            else if (how == "close") box->close();
            else box->button(QMessageBox::No)->click();
        });
        answer.start(10);
        editorWindow->offerRecovery();
        QCOMPARE(asked, 1);
        QVERIFY(editorWindow->transcriptEdit->text().isEmpty());
        QVERIFY(!editorModified);
        // Kept, the copy stays byte for byte; after "Нет" it is gone from its place and its bytes
        // reappear in exactly one given-up file.
        QCOMPARE(readBytes(recovery::copyPath()), kept ? bytes : QByteArray("<missing>"));
        const QStringList moved = recovery::discarded();
        QCOMPARE(moved.size(), kept ? 0 : 1);
        if (!kept) QCOMPARE(readBytes(moved[0]), bytes);
        answer.stop();
        // The next start asks again while the copy is kept.
        BoxAnswerer boxes({QMessageBox::Yes});
        editorWindow->offerRecovery();
        // Only a kept copy brings the question back; a given-up one is never offered again.
        QCOMPARE(boxes.answered(), kept ? 1 : 0);
        QCOMPARE(editorWindow->transcriptEdit->text(), kept ? QStringLiteral("черновик") : QString());
    }

    void onlyTheLastFewGivenUpCopiesStay() {
        for (const QString& f : recovery::discarded()) QFile::remove(f);
        for (int i = 1; i <= 7; ++i) {
            QVERIFY(recovery::write(QStringLiteral("text %1").arg(i), QString()).isEmpty());
            BoxAnswerer boxes({QMessageBox::No});
            editorWindow->offerRecovery();
            QCOMPARE(boxes.answered(), 1);
        }
        const QStringList moved = recovery::discarded();
        // Seven are given up but only five stay: texts 3 to 7, listed oldest first. The texts are
        // ASCII, so their UTF-8 bytes match cp1251.
        QCOMPARE(moved.size(), 5);
        for (int i = 0; i < 5; ++i) QCOMPARE(readBytes(moved[i]), QStringLiteral("text %1").arg(i + 3).toUtf8());
    }

    // Exit, "Да" to saving, then the Save as dialog cancelled: the program ends, the copy of the
    // text stays (up to the last key) and the next start offers it.
    void exitWithTheSaveCancelledKeepsTheCopy() {
        mainWindow->openEditor();
        editorWindow->transcriptEdit->setFocus();
        type(editorWindow->transcriptEdit, QStringLiteral("последние слова"));
        {
            BoxAnswerer boxes({QMessageBox::Yes, QMessageBox::Yes});
            FileDialogAnswerer cancel{QString()};
            // Closing succeeds although the save was cancelled; both boxes were answered Yes and
            // the dialog was cancelled with an empty answer.
            QVERIFY(mainWindow->close());
            QCOMPARE(boxes.answered(), 2);
            QVERIFY(cancel.answered());
        }
        QVERIFY(mainWindow->endRequested());
        editorWindow->keepOrRemoveRecoveryCopyAtEnd();  // as the program's end does
        QCOMPARE(recovery::read().text, QStringLiteral("последние слова"));
        // Ending and restarting stands for the next start, which must still find the copy and
        // offer it.
        endProgram();
        startProgram();
        BoxAnswerer boxes({QMessageBox::Yes});
        editorWindow->offerRecovery();
        QCOMPARE(boxes.answered(), 1);
        QCOMPARE(editorWindow->transcriptEdit->text(), QStringLiteral("последние слова"));
    }

    // A clean end with everything saved leaves no copy.
    void aCleanEndRemovesTheCopy() {
        mainWindow->openEditor();
        type(editorWindow->transcriptEdit, QStringLiteral("x"));
        QVERIFY(recovery::write(QStringLiteral("x"), QString()).isEmpty());
        // Clearing the modified flag stands for a text that is fully saved, so the end removes the
        // copy that was just written.
        editorModified = false;
        editorWindow->keepOrRemoveRecoveryCopyAtEnd();
        QVERIFY(!recovery::read().exists);
    }
};

QTEST_MAIN(RecoveryTest)
#include "recovery_test.moc"
