// Transcript files through the editor's real dialogs: bytes on disk, line breaks, the caption
// as the path, the close questions, and saves that fail without losing the old file.
#include "gui_test_util.h"

#include "app/application.h"
#include "app/main_window.h"
#include "app/player_state.h"
#include "editor/cp1251_text_edit.h"
#include "editor/editor_window.h"
#include "platform/cp1251_codec.h"

#include <QAction>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QLineEdit>
#include <QTest>

#include <csignal>
#include <sys/resource.h>

namespace {

// Arms an answerer that fills the editor's file dialog with the path, then checks that a dialog
// really came up, so a path that never reached a dialog fails here and not in a later byte
// comparison.
void openFile(const QString& path) {
    FileDialogAnswerer answer(path);
    editorWindow->openAction->trigger();
    QVERIFY(answer.answered());
}

// Same as openFile, but through Save as, which leaves the caption and Save's target on the given
// path when the write succeeds.
void saveAs(const QString& path) {
    FileDialogAnswerer answer(path);
    editorWindow->saveAsAction->trigger();
    QVERIFY(answer.answered());
}

// Writes beyond `bytes` fail while this lives, as on a full disk.
class FileSizeLimit {
public:
    // SIGXFSZ is ignored first, so a write past the soft limit returns an error to the writer
    // instead of ending the test process.
    explicit FileSizeLimit(rlim_t bytes) {
        std::signal(SIGXFSZ, SIG_IGN);
        // The current limit is kept whole so that only the soft value shrinks and the destructor
        // can put back exactly what was there.
        getrlimit(RLIMIT_FSIZE, &old_);
        rlimit small = old_;
        small.rlim_cur = bytes;
        setrlimit(RLIMIT_FSIZE, &small);
    }
    // Restores the saved limit when the scope ends, so later writes in the same test are not cut
    // short.
    ~FileSizeLimit() { setrlimit(RLIMIT_FSIZE, &old_); }

private:
    rlimit old_{};
};

}  // namespace

class EditorFilesTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { setUpApplication(); }
    // Each test starts a fresh program with the editor open and ends it in cleanup, so flags such
    // as editorModified never carry over between tests.
    void init() {
        startProgram();
        mainWindow->openEditorAction->trigger();
    }
    void cleanup() { endProgram(); }

    void everyByteRoundTrips() {
        const QString dir = freshDir("bytes");
        QByteArray bytes;
        // CR and LF are left out because loose line breaks are rewritten as CRLF; the other 254
        // byte values must come back unchanged. With 0x80 as the first high byte the data is not
        // valid UTF-8, so it takes the cp1251 path.
        for (int b = 0; b < 256; ++b)
            if (b != '\r' && b != '\n') bytes.append(char(b));
        bytes.append("\r\nend\r\n");
        writeBytes(dir + "/in.txt", bytes);
        openFile(dir + "/in.txt");
        QCOMPARE(editorWindow->windowTitle(), dir + "/in.txt");
        QVERIFY(editorModified);  // a load is a change
        saveAs(dir + "/out.txt");
        QCOMPARE(readBytes(dir + "/out.txt"), bytes);
        QVERIFY(!editorModified);
        // After a successful Save as the transcript has a path, which is what enables Save.
        QVERIFY(editorWindow->saveAction->isEnabled());
        QCOMPARE(editorWindow->windowTitle(), dir + "/out.txt");
        // A one-to-one table of the wrong letters would round-trip too: one row of known ones.
        writeBytes(dir + "/known.txt", "\xC0\xC1\xDF\xE0\xFF\xA8\xB8\xB9\x88\x96");
        openFile(dir + "/known.txt");
        QCOMPARE(editorWindow->transcriptEdit->text(), QStringLiteral("АБЯаяЁё№€–"));
        // The same ten characters in a new order: the saved bytes must follow that order, so each
        // character has to map to its own byte, not merely to some byte that maps back.
        editorWindow->transcriptEdit->replaceAll(QStringLiteral("ёЁ№€–яаЯБА"));
        editorWindow->saveAction->trigger();
        QCOMPARE(readBytes(dir + "/known.txt"), QByteArray("\xB8\xA8\xB9\x88\x96\xFF\xE0\xDF\xC1\xC0"));
    }

    void lineBreaksBecomeCrLf_data() {
        QTest::addColumn<QByteArray>("onDisk");
        QTest::newRow("LF only") << QByteArray("one\ntwo\n\nthree");
        QTest::newRow("CR only") << QByteArray("one\rtwo\r\rthree");
        // Each existing CRLF stays a single break, and each lone LF or CR becomes its own CRLF, so
        // two bare breaks in a row give an empty line.
        QTest::newRow("mixed") << QByteArray("one\r\ntwo\r\n\nthree");
    }

    void lineBreaksBecomeCrLf() {
        QFETCH(QByteArray, onDisk);
        const QString dir = freshDir("breaks");
        writeBytes(dir + "/in.txt", onDisk);
        openFile(dir + "/in.txt");
        // The editor holds CRLF internally, not just on disk.
        QCOMPARE(editorWindow->transcriptEdit->text(), QStringLiteral("one\r\ntwo\r\n\r\nthree"));
        editorWindow->saveAction->trigger();  // Save writes to the caption's path
        QCOMPARE(readBytes(dir + "/in.txt"), QByteArray("one\r\ntwo\r\n\r\nthree"));
    }

    void anEmptyTranscriptIsAnEmptyFile() {
        const QString path = freshDir("empty") + "/empty.txt";
        saveAs(path);
        // With no text and no change, Save as still creates the file, with zero bytes.
        QCOMPARE(readBytes(path), QByteArray());
    }

    void openingEqualTextChangesNothing() {
        const QString path = freshDir("equal") + "/same.txt";
        writeBytes(path, "same\r\n");
        editorWindow->transcriptEdit->replaceAll(QStringLiteral("same\r\n"));
        // The flag is cleared by hand so that any set after the open can only come from the load.
        editorModified = false;
        openFile(path);
        QVERIFY(!editorModified);
        // The caption still takes the path even though the text did not change.
        QCOMPARE(editorWindow->windowTitle(), path);
    }

    void saveUnderTheSoundFilesName() {
        QString proposed;
        {
            // An empty path cancels the dialog; the callback only reads the file name the dialog
            // was preset with.
            FileDialogAnswerer answer(QString(), [&](QFileDialog* d) { proposed = d->findChild<QLineEdit*>("fileNameEdit")->text(); });
            editorWindow->saveUnderSoundFileNameAction->trigger();
        }
        // With no track the base name is empty, so only the extension is proposed.
        QCOMPARE(proposed, QStringLiteral(".txt"));  // no track loaded yet
        addEntries({"speech22m.wav"});
        selectAndLoad(0);
        const QString dir = freshDir("sound");
        {
            FileDialogAnswerer answer(QString(), [&](QFileDialog* d) {
                proposed = d->findChild<QLineEdit*>("fileNameEdit")->text();
            });
            editorWindow->saveUnderSoundFileNameAction->trigger();
        }
        // The sound file's extension is swapped for .txt.
        QCOMPARE(proposed, QStringLiteral("speech22m.txt"));
        // The dialog keeps the preset name, also after a cancel.
        {
            FileDialogAnswerer answer(QString(), [&](QFileDialog* d) {
                proposed = d->findChild<QLineEdit*>("fileNameEdit")->text();
            });
            editorWindow->saveAsAction->trigger();
        }
        // Save as opened after the cancelled dialog still shows the name set by the sound-name
        // command.
        QCOMPARE(proposed, QStringLiteral("speech22m.txt"));
    }

    void saveOnAReadOnlyFileOpensTheDialogWithoutAnError() {
        const QString path = freshDir("ro") + "/ro.txt";
        editorWindow->transcriptEdit->replaceAll(QStringLiteral("first"));
        saveAs(path);
        // Read-only for everyone, so Save's direct write in place fails.
        QFile::setPermissions(path, QFile::ReadOwner | QFile::ReadGroup | QFile::ReadOther);
        editorWindow->transcriptEdit->replaceAll(QStringLiteral("second"));
        // No answers are queued: any message box at all would fail the count below.
        BoxAnswerer boxes({});
        bool dialogOpened = false;
        {
            FileDialogAnswerer answer(QString(), [&](QFileDialog*) { dialogOpened = true; });
            editorWindow->saveAction->trigger();
        }
        QVERIFY(dialogOpened);
        QCOMPARE(boxes.answered(), 0);
        // The dialog was cancelled, so the text stays unsaved and the file keeps its first
        // contents.
        QVERIFY(editorModified);
        QCOMPARE(readBytes(path), QByteArray("first"));
    }

    void aFailedWriteKeepsTheOldFileAndSaysWhy() {
        const QString dir = freshDir("full");
        const QString path = dir + "/t.txt";
        writeBytes(path, "the old transcript");
        // 5000 bytes of text against a 1000-byte file size limit, so the write has to fail
        // partway.
        editorWindow->transcriptEdit->replaceAll(QString(5000, 'x'));
        // Yes confirms replacing the existing t.txt; Ok closes the error box that follows the
        // failed write.
        BoxAnswerer boxes({QMessageBox::Yes, QMessageBox::Ok});  // replace the file? then the error
        {
            FileSizeLimit full(1000);
            saveAs(path);
        }
        QCOMPARE(readBytes(path), QByteArray("the old transcript"));
        // Hidden files are listed too, so a leftover temporary file with a dot name would still be
        // caught.
        QCOMPARE(QDir(dir).entryList(QDir::Files | QDir::Hidden), QStringList{"t.txt"});  // no temporary file left
        QCOMPARE(boxes.answered(), 2);
        // The second box's text must quote the full path; on failure its text is printed.
        QVERIFY2(boxes.texts.value(1).contains('"' + path + '"'), qPrintable(boxes.texts.value(1)));
        QVERIFY(editorModified);
        // The failed Save as leaves the caption without a path instead of taking the new one.
        QCOMPARE(editorWindow->windowTitle(), QStringLiteral("Редактор"));
        QVERIFY(editorWindow->isVisible());
    }

    void openingAMissingFileShowsAnError() {
        editorWindow->transcriptEdit->replaceAll(QStringLiteral("kept"));
        // The unsaved text is given up; the open fails, so the text stays all the same.
        BoxAnswerer boxes({QMessageBox::No, QMessageBox::Ok});
        openFile(freshDir("missing") + "/nothing.txt");
        QCOMPARE(boxes.answered(), 2);
        QVERIFY(boxes.texts.value(1).startsWith("Cannot open file"));
        QCOMPARE(editorWindow->transcriptEdit->text(), QStringLiteral("kept"));
        QCOMPARE(editorWindow->windowTitle(), QStringLiteral("Редактор"));
    }

    void aFileAboveTheCapacityIsRefused() {
        const QString path = freshDir("big") + "/big.txt";
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        // The file is extended to 17 MiB by resize, with no data written, just to pass the size
        // check.
        QVERIFY(f.resize(17 * 1024 * 1024));
        f.close();
        BoxAnswerer boxes({QMessageBox::Ok});
        openFile(path);
        // The only box is the capacity refusal; the caption keeps showing no path.
        QCOMPARE(boxes.texts, QStringList{QStringLiteral("Text exceeds memo capacity")});
        QCOMPARE(editorWindow->windowTitle(), QStringLiteral("Редактор"));
    }

    // "Открыть" over unsaved text asks first; "Отмена" keeps the text and opens nothing.
    void openOverUnsavedText_data() {
        QTest::addColumn<int>("answer");
        QTest::addColumn<bool>("opened");
        QTest::addColumn<QByteArray>("oldFile");  // the unsaved text's file afterwards
        QTest::newRow("Отмена") << int(QMessageBox::Cancel) << false << QByteArray("saved");
        QTest::newRow("Нет") << int(QMessageBox::No) << true << QByteArray("saved");
        // With Yes the unsaved text is written to old.txt in place, before other.txt is opened.
        QTest::newRow("Да") << int(QMessageBox::Yes) << true << QByteArray("saved, then typed");
    }

    void openOverUnsavedText() {
        QFETCH(int, answer);
        QFETCH(bool, opened);
        QFETCH(QByteArray, oldFile);
        const QString dir = freshDir("openover");
        const QString other = dir + "/other.txt";
        writeBytes(other, "other");
        editorWindow->transcriptEdit->replaceAll(QStringLiteral("saved"));
        saveAs(dir + "/old.txt");
        // The transcript now has a path and an unsaved change, which is what makes Open ask first.
        editorWindow->transcriptEdit->appendAtEnd(QStringLiteral(", then typed"));
        BoxAnswerer boxes({QMessageBox::StandardButton(answer)});
        bool dialogOpened = false;
        {
            FileDialogAnswerer answerDialog(other, [&](QFileDialog*) { dialogOpened = true; });
            editorWindow->openAction->trigger();
        }
        // One question, whatever the answer; Cancel must not lead on to a file dialog.
        QCOMPARE(boxes.texts, QStringList{QStringLiteral("Сохранить файл?")});
        QCOMPARE(boxes.captions, QStringList{QStringLiteral("Предупреждение")});
        QCOMPARE(dialogOpened, opened);
        QCOMPARE(editorWindow->transcriptEdit->text(), opened ? QStringLiteral("other") : QStringLiteral("saved, then typed"));
        // After an open the caption is the new file's path; after Cancel it stays old.txt.
        QCOMPARE(editorWindow->windowTitle(), opened ? other : dir + "/old.txt");
        QCOMPARE(readBytes(dir + "/old.txt"), oldFile);
        QCOMPARE(readBytes(other), QByteArray("other"));
    }

    // A UTF-8 file reads as UTF-8 and is written back as UTF-8 (its mark kept); anything else
    // stays cp1251, where a character the code page lacks becomes '?'.
    void encodingsRoundTrip_data() {
        QTest::addColumn<QByteArray>("onDisk");
        QTest::addColumn<QString>("shown");
        // 日 is not in cp1251, so it survives in the UTF-8 rows and is written as '?' in the
        // others.
        QTest::addColumn<QByteArray>("saved");  // after "日!" typed at the end
        const QString text = QStringLiteral("Привет, мир — ёж\r\n");
        const QByteArray mark("\xEF\xBB\xBF");
        // Without a mark the bytes are still read as UTF-8, and no mark is added on save.
        QTest::newRow("UTF-8") << text.toUtf8() << text << (text + QStringLiteral("日!")).toUtf8();
        QTest::newRow("UTF-8 with a mark") << mark + text.toUtf8() << text << mark + (text + QStringLiteral("日!")).toUtf8();
        QTest::newRow("cp1251") << cp1251::encode(text) << text << cp1251::encode(text + QStringLiteral("?!"));
        // Plain ASCII does not count as UTF-8 here: the typed 日 becomes '?', as in cp1251.
        QTest::newRow("ASCII") << QByteArray("plain\r\n") << QStringLiteral("plain\r\n") << QByteArray("plain\r\n?!");
    }

    void encodingsRoundTrip() {
        QFETCH(QByteArray, onDisk);
        QFETCH(QString, shown);
        QFETCH(QByteArray, saved);
        const QString path = freshDir("encodings") + "/t.txt";
        writeBytes(path, onDisk);
        openFile(path);
        QCOMPARE(editorWindow->transcriptEdit->text(), shown);
        editorWindow->transcriptEdit->moveCursor(QTextCursor::End);
        // The characters are sent as key events with text, so they go through the typing path and
        // its character check.
        for (const QChar c : QStringLiteral("日!"))
            QTest::sendKeyEvent(QTest::Click, editorWindow->transcriptEdit, Qt::Key_unknown, QString(c), Qt::NoModifier);
        editorWindow->saveAction->trigger();
        // lastWriteFailed must stay false, so a write that quietly fails cannot pass the byte
        // check that follows.
        QVERIFY(!editorWindow->lastWriteFailed());
        QCOMPARE(readBytes(path), saved);
        // Save as keeps the transcript's encoding.
        const QString copy = freshDir("encodings-copy") + "/copy.txt";
        saveAs(copy);
        QCOMPARE(readBytes(copy), saved);
    }

    void editorCloseQuestion() {
        // No: the flag clears, the text stays in the hidden editor.
        editorWindow->transcriptEdit->replaceAll(QStringLiteral("typed"));
        {
            BoxAnswerer boxes({QMessageBox::No});
            // close returns true in all three cases below: hiding the editor is never refused.
            QVERIFY(editorWindow->close());
            QCOMPARE(boxes.texts, QStringList{QStringLiteral("Сохранить файл?")});
        }
        QVERIFY(!editorModified);
        QCOMPARE(editorWindow->transcriptEdit->text(), QStringLiteral("typed"));
        // Yes, then cancelling Save as: nothing more is asked, the flag stays, the window hides.
        mainWindow->openEditorAction->trigger();
        editorWindow->transcriptEdit->replaceAll(QStringLiteral("typed again"));
        {
            BoxAnswerer boxes({QMessageBox::Yes});
            // An empty path cancels the Save as that Yes leads to.
            FileDialogAnswerer cancel{QString()};
            QVERIFY(editorWindow->close());
            QCOMPARE(boxes.answered(), 1);
        }
        QVERIFY(editorModified);
        QVERIFY(!editorWindow->isVisible());
        // With a path: one question, then Save in place.
        mainWindow->openEditorAction->trigger();
        // The editor was hidden without ever saving, so it still has no path and Save stays
        // disabled.
        QVERIFY(!editorWindow->saveAction->isEnabled());  // shown without a path: Save disabled
        const QString path = freshDir("close") + "/t.txt";
        saveAs(path);
        editorWindow->transcriptEdit->appendAtEnd(QStringLiteral("!"));
        {
            // No file dialog is armed here, so Save has to write straight to the known path.
            BoxAnswerer boxes({QMessageBox::Yes});
            QVERIFY(editorWindow->close());
            QCOMPARE(boxes.answered(), 1);
        }
        // Save as wrote "typed again"; the close's Save adds the "!" typed after it.
        QCOMPARE(readBytes(path), QByteArray("typed again!"));
        QVERIFY(!editorModified);
    }

    void mainCloseQuestionGuardsUnsavedText() {
        editorWindow->transcriptEdit->replaceAll(QStringLiteral("unsaved"));
        // Yes to leaving, Yes to saving, then the Save as dialog: the text is written.
        const QString path = freshDir("mainclose") + "/t.txt";
        // The first Yes answers the exit question, the second the save question; with no path Save
        // as asks for one.
        BoxAnswerer boxes({QMessageBox::Yes, QMessageBox::Yes});
        FileDialogAnswerer answer(path);
        QVERIFY(mainWindow->close());
        QCOMPARE(boxes.texts, QStringList({QStringLiteral("Выйти из программы?"),
                                           QStringLiteral("В открытом редакторе не сохранен файл!\rСохранить файл?")}));
        QCOMPARE(readBytes(path), QByteArray("unsaved"));
        // endRequested is the program's own record that leaving was accepted.
        QVERIFY(mainWindow->endRequested());
    }

    void mainCloseQuestionWithAPath_data() {
        QTest::addColumn<bool>("saveAnswer");
        QTest::addColumn<bool>("readOnly");  // Save's direct write fails: its dialog opens
        QTest::addColumn<QByteArray>("onDisk");
        QTest::newRow("Yes saves in place") << true << false << QByteArray("saved edited");
        QTest::newRow("No closes without saving") << false << false << QByteArray("saved");
        // Yes leads to the dialog because the direct write fails, and cancelling it still lets the
        // program end with the file unchanged.
        QTest::newRow("Yes, then the dialog cancelled") << true << true << QByteArray("saved");
    }

    void mainCloseQuestionWithAPath() {
        QFETCH(bool, saveAnswer);
        QFETCH(bool, readOnly);
        QFETCH(QByteArray, onDisk);
        const QString path = freshDir("mainpath") + "/t.txt";
        editorWindow->transcriptEdit->replaceAll(QStringLiteral("saved"));
        saveAs(path);
        editorWindow->transcriptEdit->appendAtEnd(QStringLiteral(" edited"));
        if (readOnly) QFile::setPermissions(path, QFile::ReadOwner | QFile::ReadGroup | QFile::ReadOther);
        BoxAnswerer boxes({QMessageBox::Yes, saveAnswer ? QMessageBox::Yes : QMessageBox::No});
        bool dialogOpened = false;
        // The dialog is cancelled whenever it opens; dialogOpened records whether it came up at
        // all.
        FileDialogAnswerer cancel(QString(), [&](QFileDialog*) { dialogOpened = true; });
        QVERIFY(mainWindow->close());
        QCOMPARE(boxes.texts, QStringList({QStringLiteral("Выйти из программы?"),
                                           QStringLiteral("В открытом редакторе не сохранен файл!\rСохранить файл?")}));
        QCOMPARE(dialogOpened, readOnly);
        QCOMPARE(readBytes(path), onDisk);
        QVERIFY(mainWindow->endRequested());
    }

    void mainCloseStaysOpenWhenTheSaveFails() {
        const QString path = freshDir("mainfail") + "/t.txt";
        writeBytes(path, "old");
        editorWindow->transcriptEdit->replaceAll(QString(5000, 'y'));
        // Four answers in order: leave, save, replace the existing file, then Ok on the write
        // error.
        BoxAnswerer boxes({QMessageBox::Yes, QMessageBox::Yes, QMessageBox::Yes, QMessageBox::Ok});
        FileDialogAnswerer answer(path);
        bool closed = true;
        {
            FileSizeLimit full(1000);
            closed = mainWindow->close();
        }
        // A save that fails keeps the main window open, the end unrequested and the old file as it
        // was.
        QVERIFY(!closed);
        QVERIFY(!mainWindow->endRequested());
        QCOMPARE(readBytes(path), QByteArray("old"));
        QVERIFY(editorModified);
    }
};

QTEST_MAIN(EditorFilesTest)
#include "editor_files_test.moc"
