// The editor's insertions, counts, edit commands and the dispatch of their keys.
#include "gui_test_util.h"

#include "app/application.h"
#include "app/main_window.h"
#include "app/player_state.h"
#include "editor/cp1251_text_edit.h"
#include "editor/editor_window.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QFile>
#include <QLabel>
#include <QTest>
#include <QTextCursor>
#include <QWindow>

namespace {

const QString kCrLf = QStringLiteral("\r\n");

// Joins the two status panels, with and without spaces, into one string for comparison.
QString counts() { return editorWindow->statusPanels[0]->text() + " | " + editorWindow->statusPanels[1]->text(); }

void setText(const QString& s) {
    // Replaces the whole text and clears the change flag, so a test starts from text that counts
    // as unchanged.
    editorWindow->transcriptEdit->replaceAll(s);
    editorModified = false;
}

void ctrl(QWidget* w, Qt::Key key) { QTest::keyClick(w, key, Qt::ControlModifier); }

// Sets the anchor at from and the caret at to, so the selection covers from up to to.
void selectRange(int from, int to) {
    QTextCursor c = editorWindow->transcriptEdit->textCursor();
    c.setPosition(from);
    c.setPosition(to, QTextCursor::KeepAnchor);
    editorWindow->transcriptEdit->setTextCursor(c);
}

}  // namespace

class EditorInsertionsTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { setUpApplication(); }
    void init() {
        startProgram();
        mainWindow->openEditorAction->trigger();
        // Waits until the editor is active and then focuses the transcript, so the key clicks
        // below reach it.
        QVERIFY(QTest::qWaitForWindowActive(editorWindow));
        editorWindow->transcriptEdit->setFocus();
    }
    void cleanup() { endProgram(); }

    void countsAfterEveryChange() {
        QVERIFY(editorWindow->statusPanels[0]->text().isEmpty());  // empty until the first change
        for (const QChar c : QStringLiteral("a b"))
            QTest::sendKeyEvent(QTest::Click, editorWindow->transcriptEdit, Qt::Key_unknown, QString(c), Qt::NoModifier);
        QTest::keyClick(editorWindow->transcriptEdit, Qt::Key_Return);
        QTest::keyClick(editorWindow->transcriptEdit, Qt::Key_C);
        QCOMPARE(editorWindow->transcriptEdit->text(), QStringLiteral("a b\r\nc"));
        // The break from Return is stored as CRLF but counted as no character: a, space, b and c
        // make 4, and 3 without the space.
        QCOMPARE(counts(), QStringLiteral("Знаков (с пробелами): 4 | Знаков (без пробелов): 3"));
        QVERIFY(editorModified);
        QVERIFY(editorWindow->undoAction->isEnabled());
        editorWindow->transcriptEdit->selectAll();
        // Deleting everything still counts as a change, so the panels show zeros instead of going
        // blank.
        QTest::keyClick(editorWindow->transcriptEdit, Qt::Key_Backspace);
        QCOMPARE(counts(), QStringLiteral("Знаков (с пробелами): 0 | Знаков (без пробелов): 0"));
        // Only the plain space is a space: a tab and a non-breaking space are characters.
        setText(QStringLiteral("\t\u00A0 x"));
        QCOMPARE(counts(), QStringLiteral("Знаков (с пробелами): 4 | Знаков (без пробелов): 3"));
    }

    void charactersTheFileCannotStoreBecomeQuestionMarks() {
        QTest::sendKeyEvent(QTest::Click, editorWindow->transcriptEdit, Qt::Key_unknown, QStringLiteral("ж"), Qt::NoModifier);
        QTest::sendKeyEvent(QTest::Click, editorWindow->transcriptEdit, Qt::Key_unknown, QStringLiteral("中"), Qt::NoModifier);
        QApplication::clipboard()->setText(QStringLiteral("ü€"));
        ctrl(editorWindow->transcriptEdit, Qt::Key_V);
        // Typed and pasted text alike: characters cp1251 lacks (中, ü) become '?', while ж and €
        // stay.
        QCOMPARE(editorWindow->transcriptEdit->text(), QStringLiteral("ж??€"));
    }

    void appendingTheTimeAndTheFileName_data() {
        QTest::addColumn<QString>("before");
        QTest::addColumn<QString>("timing");
        QTest::addColumn<QString>("after");
        QTest::newRow("no line break at the end") << "abc" << "00:01:05" << "abc\r\n00:01:05";
        QTest::newRow("line break at the end") << "abc\r\n" << "00:01:05" << "abc\r\n00:01:05\r\n";
        QTest::newRow("empty text") << "" << "00:01:05" << "00:01:05\r\n";
        // When the text ends without a break, CRLF goes before the insertion; otherwise, and for
        // empty text, CRLF goes after it. With no track the inserted text is empty but the CRLF is
        // still added.
        QTest::newRow("no track yet") << "abc" << "" << "abc\r\n";
    }

    void appendingTheTimeAndTheFileName() {
        QFETCH(QString, before);
        QFETCH(QString, timing);
        QFETCH(QString, after);
        setText(before);
        player::timingText = timing;
        // The caret starts at the beginning to show that the insertion goes to the end, not at the
        // caret.
        editorWindow->transcriptEdit->moveCursor(QTextCursor::Start);
        ctrl(editorWindow->transcriptEdit, Qt::Key_T);
        QCOMPARE(editorWindow->transcriptEdit->text(), after);
        // characterCount includes the document's closing paragraph separator, so minus one is the
        // end of the text.
        QCOMPARE(editorWindow->transcriptEdit->textCursor().position(), editorWindow->transcriptEdit->document()->characterCount() - 1);
        QVERIFY(editorModified);
        // The file name by the same rule, also from the speaker list's focus.
        setText(before);
        player::currentFileName = timing;
        // Ctrl+F is sent with the speaker list focused, yet the insertion still lands in the
        // transcript.
        editorWindow->speakersEdit->setFocus();
        ctrl(editorWindow->speakersEdit, Qt::Key_F);
        QCOMPARE(editorWindow->transcriptEdit->text(), after);
    }

    void countSummary_data() {
        QTest::addColumn<QString>("before");
        QTest::addColumn<QString>("after");
        const QString dashes(30, '-');
        QTest::newRow("abc") << "abc"
                             << "abc\r\n" + dashes + "\r\nЗнаков (с пробелами): 3\r\nЗнаков (без пробелов): 3\r\n";
        QTest::newRow("abc CR LF") << "abc\r\n"
                                   << "abc\r\n\r\n" + dashes + "\r\nЗнаков (с пробелами): 3\r\nЗнаков (без пробелов): 3\r\n";
        // Before any change the panels are empty, so the summary lines carry no counts, only their
        // breaks.
        QTest::newRow("untouched empty text") << QString() << "\r\n" + dashes + "\r\n\r\n\r\n";
    }

    void countSummary() {
        QFETCH(QString, before);
        QFETCH(QString, after);
        // The empty row skips setText, so the editor stays untouched and its panels blank.
        if (!before.isEmpty()) setText(before);
        editorWindow->countSummaryAction->trigger();
        QCOMPARE(editorWindow->transcriptEdit->text(), after);
    }

    void speakerLabels() {
        editorWindow->speakersEdit->replaceAll(QStringLiteral("A\r\n B \r\n"));
        setText(QStringLiteral("hello world"));
        selectRange(0, 5);
        // Ctrl+digit replaces the selection with that speaker line exactly as written.
        ctrl(editorWindow->transcriptEdit, Qt::Key_2);
        QCOMPARE(editorWindow->transcriptEdit->text(), QStringLiteral(" B  world"));  // spaces kept, nothing added
        selectRange(0, 3);
        ctrl(editorWindow->transcriptEdit, Qt::Key_3);  // an empty line: the selection goes, nothing comes
        QCOMPARE(editorWindow->transcriptEdit->text(), QStringLiteral(" world"));
        ctrl(editorWindow->transcriptEdit, Qt::Key_9);  // no such line
        QCOMPARE(editorWindow->transcriptEdit->text(), QStringLiteral(" world"));
        // From the speaker list: into the transcript at its caret; the focus stays.
        selectRange(0, 0);
        editorWindow->speakersEdit->setFocus();
        // From the speaker list the line is inserted at the transcript's caret, here at position
        // 0, and each insertion moves that caret past it.
        ctrl(editorWindow->speakersEdit, Qt::Key_1);
        ctrl(editorWindow->speakersEdit, Qt::Key_2);
        QCOMPARE(editorWindow->transcriptEdit->text(), QStringLiteral("A B  world"));
        QCOMPARE(QApplication::focusWidget(), static_cast<QWidget*>(editorWindow->speakersEdit));
        QCOMPARE(editorWindow->speakersEdit->text(), QStringLiteral("A\r\n B \r\n"));
    }

    void disabledItemsTakeTheirKeys() {
        // Before the first change undo is disabled: Ctrl+Z does nothing.
        QVERIFY(!editorWindow->undoAction->isEnabled());
        ctrl(editorWindow->transcriptEdit, Qt::Key_Z);
        QVERIFY(editorWindow->transcriptEdit->text().isEmpty());
        setText(QStringLiteral("abc"));
        QApplication::clipboard()->setText(QStringLiteral("old"));
        // Prepares the pop-up menu while there is no selection, so its copy item is disabled.
        editorWindow->prepareContextMenu();
        ctrl(editorWindow->transcriptEdit, Qt::Key_C);  // nothing selected: nothing copied
        QCOMPARE(QApplication::clipboard()->text(), QStringLiteral("old"));
        selectRange(0, 2);  // the pop-up was last opened without a selection
        // The key is checked against the current selection, not the state the pop-up was prepared
        // with.
        ctrl(editorWindow->transcriptEdit, Qt::Key_C);
        QCOMPARE(QApplication::clipboard()->text(), QStringLiteral("ab"));
        ctrl(editorWindow->transcriptEdit, Qt::Key_X);
        QCOMPARE(editorWindow->transcriptEdit->text(), QStringLiteral("c"));
        ctrl(editorWindow->transcriptEdit, Qt::Key_Z);
        QCOMPARE(editorWindow->transcriptEdit->text(), QStringLiteral("abc"));
        ctrl(editorWindow->transcriptEdit, Qt::Key_A);
        QCOMPARE(editorWindow->transcriptEdit->textCursor().selectedText(), QStringLiteral("abc"));
        QApplication::clipboard()->clear();
        // An empty clipboard means paste does nothing, so the selected text is not deleted.
        ctrl(editorWindow->transcriptEdit, Qt::Key_V);  // nothing to paste: the selection stays
        QCOMPARE(editorWindow->transcriptEdit->text(), QStringLiteral("abc"));
        editorWindow->prepareContextMenu();
        QVERIFY(!editorWindow->pasteAction->isEnabled());
        QVERIFY(editorWindow->selectAllAction->isEnabled());
        QVERIFY(editorWindow->undoAction->isEnabled());
    }

    void markingFromTheEditorKeepsTheFocusInTheText() {
        const QString dir = freshDir("mark");
        // Two copies of one fixture give the list a next entry to load after marking.
        for (const char* name : {"a.wav", "b.wav"}) QVERIFY(QFile::copy(fixture("speech22m.wav"), dir + "/" + name));
        addEntries({dir + "/a.wav", dir + "/b.wav"});
        selectAndLoad(0);
        editorWindow->activateWindow();
        editorWindow->transcriptEdit->setFocus();
        QTRY_COMPARE(QApplication::focusWidget(), static_cast<QWidget*>(editorWindow->transcriptEdit));
        // Marking loads the next entry, which takes the focus to the main window: it comes back.
        bool focusLeft = false;
        // The watch records whether the main window got the focus at any moment, since the focus
        // returns before the final check.
        const auto watch = connect(qApp, &QGuiApplication::focusWindowChanged,
                                   [&](QWindow* w) { focusLeft |= w == mainWindow->windowHandle(); });
        ctrl(editorWindow->transcriptEdit, Qt::Key_O);
        // After Ctrl+O the test expects the prefixed copy of b.wav.
        QVERIFY(QFile::exists(dir + QStringLiteral("/Обработан-b.wav")));
        QTRY_VERIFY(focusLeft);
        // Disconnected before the captured local goes out of scope.
        disconnect(watch);
        QTRY_COMPARE(QApplication::focusWidget(), static_cast<QWidget*>(editorWindow->transcriptEdit));
    }
};

QTEST_MAIN(EditorInsertionsTest)
#include "editor_insertions_test.moc"
