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
#include <QFile>
#include <QTest>

namespace {

void type(QWidget* w, const QString& text) {
    for (const QChar c : text) QTest::sendKeyEvent(QTest::Click, w, Qt::Key_unknown, QString(c), Qt::NoModifier);
}

}  // namespace

class RecoveryTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { setUpApplication(); }
    void init() {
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
        QCOMPARE(readBytes(recovery::copyPath()), QByteArray("\xc4\xe0\r\nok"));
        const QString saved = freshDir("recovery") + "/t.txt";
        {
            FileDialogAnswerer answer(saved);
            editorWindow->saveAsAction->trigger();
        }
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
        QVERIFY(recovery::write(QStringLiteral("old\r\nновое"), saved).isEmpty());
        BoxAnswerer boxes({QMessageBox::StandardButton(answer)});
        editorWindow->offerRecovery();
        QCOMPARE(boxes.answered(), 1);
        QVERIFY(boxes.texts[0].contains(saved));
        QCOMPARE(editorWindow->transcriptEdit->text(), restored ? QStringLiteral("old\r\nновое") : QString());
        QCOMPARE(editorModified, restored);
        if (restored) QCOMPARE(editorWindow->windowTitle(), saved);
        QCOMPARE(QFile::exists(recovery::copyPath()), restored);
    }

    void aCopyThatMatchesItsFileIsDroppedSilently() {
        const QString saved = freshDir("same") + "/t.txt";
        QFile f(saved);
        QVERIFY(f.open(QIODevice::WriteOnly) && f.write("\xc4\xe0\r\n") == 4);
        f.close();
        QVERIFY(recovery::write(QStringLiteral("Да\r\n"), saved).isEmpty());
        BoxAnswerer boxes({QMessageBox::Yes});
        editorWindow->offerRecovery();
        QTest::qWait(50);
        QCOMPARE(boxes.answered(), 0);
        QVERIFY(!QFile::exists(recovery::copyPath()));
    }
};

QTEST_MAIN(RecoveryTest)
#include "recovery_test.moc"
