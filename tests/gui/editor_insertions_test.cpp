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

QString counts() { return Form2->StatusPanels[0]->text() + " | " + Form2->StatusPanels[1]->text(); }

void setText(const QString& s) {
    Form2->Memo1->replaceAll(s);
    EditorModified = false;
}

void ctrl(QWidget* w, Qt::Key key) { QTest::keyClick(w, key, Qt::ControlModifier); }

void selectRange(int from, int to) {
    QTextCursor c = Form2->Memo1->textCursor();
    c.setPosition(from);
    c.setPosition(to, QTextCursor::KeepAnchor);
    Form2->Memo1->setTextCursor(c);
}

}  // namespace

class EditorInsertionsTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { setUpApplication(); }
    void init() {
        startProgram();
        Form1->N5->trigger();
        QVERIFY(QTest::qWaitForWindowActive(Form2));
        Form2->Memo1->setFocus();
    }
    void cleanup() { endProgram(); }

    void countsAfterEveryChange() {
        QVERIFY(Form2->StatusPanels[0]->text().isEmpty());  // empty until the first change
        for (const QChar c : QStringLiteral("a b"))
            QTest::sendKeyEvent(QTest::Click, Form2->Memo1, Qt::Key_unknown, QString(c), Qt::NoModifier);
        QTest::keyClick(Form2->Memo1, Qt::Key_Return);
        QTest::keyClick(Form2->Memo1, Qt::Key_C);
        QCOMPARE(Form2->Memo1->text(), QStringLiteral("a b\r\nc"));
        QCOMPARE(counts(), QStringLiteral("Знаков (с пробелами): 4 | Знаков (без пробелов): 3"));
        QVERIFY(EditorModified);
        QVERIFY(Form2->N7->isEnabled());
        Form2->Memo1->selectAll();
        QTest::keyClick(Form2->Memo1, Qt::Key_Backspace);
        QCOMPARE(counts(), QStringLiteral("Знаков (с пробелами): 0 | Знаков (без пробелов): 0"));
        // Only the plain space is a space: a tab and a non-breaking space are characters.
        setText(QStringLiteral("\t\u00A0 x"));
        QCOMPARE(counts(), QStringLiteral("Знаков (с пробелами): 4 | Знаков (без пробелов): 3"));
    }

    void charactersTheFileCannotStoreBecomeQuestionMarks() {
        QTest::sendKeyEvent(QTest::Click, Form2->Memo1, Qt::Key_unknown, QStringLiteral("ж"), Qt::NoModifier);
        QTest::sendKeyEvent(QTest::Click, Form2->Memo1, Qt::Key_unknown, QStringLiteral("中"), Qt::NoModifier);
        QApplication::clipboard()->setText(QStringLiteral("ü€"));
        ctrl(Form2->Memo1, Qt::Key_V);
        QCOMPARE(Form2->Memo1->text(), QStringLiteral("ж??€"));
    }

    void appendingTheTimeAndTheFileName_data() {
        QTest::addColumn<QString>("before");
        QTest::addColumn<QString>("timing");
        QTest::addColumn<QString>("after");
        QTest::newRow("no line break at the end") << "abc" << "00:01:05" << "abc\r\n00:01:05";
        QTest::newRow("line break at the end") << "abc\r\n" << "00:01:05" << "abc\r\n00:01:05\r\n";
        QTest::newRow("empty text") << "" << "00:01:05" << "00:01:05\r\n";
        QTest::newRow("no track yet") << "abc" << "" << "abc\r\n";
    }

    void appendingTheTimeAndTheFileName() {
        QFETCH(QString, before);
        QFETCH(QString, timing);
        QFETCH(QString, after);
        setText(before);
        player::TimingText = timing;
        Form2->Memo1->moveCursor(QTextCursor::Start);
        ctrl(Form2->Memo1, Qt::Key_T);
        QCOMPARE(Form2->Memo1->text(), after);
        QCOMPARE(Form2->Memo1->textCursor().position(), Form2->Memo1->document()->characterCount() - 1);
        QVERIFY(EditorModified);
        // The file name by the same rule, also from the speaker list's focus.
        setText(before);
        player::CurrentFileName = timing;
        Form2->Memo2->setFocus();
        ctrl(Form2->Memo2, Qt::Key_F);
        QCOMPARE(Form2->Memo1->text(), after);
    }

    void countSummary_data() {
        QTest::addColumn<QString>("before");
        QTest::addColumn<QString>("after");
        const QString dashes(30, '-');
        QTest::newRow("abc") << "abc"
                             << "abc\r\n" + dashes + "\r\nЗнаков (с пробелами): 3\r\nЗнаков (без пробелов): 3\r\n";
        QTest::newRow("abc CR LF") << "abc\r\n"
                                   << "abc\r\n\r\n" + dashes + "\r\nЗнаков (с пробелами): 3\r\nЗнаков (без пробелов): 3\r\n";
        QTest::newRow("untouched empty text") << QString() << "\r\n" + dashes + "\r\n\r\n\r\n";
    }

    void countSummary() {
        QFETCH(QString, before);
        QFETCH(QString, after);
        if (!before.isEmpty()) setText(before);
        Form2->N18->trigger();
        QCOMPARE(Form2->Memo1->text(), after);
    }

    void speakerLabels() {
        Form2->Memo2->replaceAll(QStringLiteral("A\r\n B \r\n"));
        setText(QStringLiteral("hello world"));
        selectRange(0, 5);
        ctrl(Form2->Memo1, Qt::Key_2);
        QCOMPARE(Form2->Memo1->text(), QStringLiteral(" B  world"));  // spaces kept, nothing added
        selectRange(0, 3);
        ctrl(Form2->Memo1, Qt::Key_3);  // an empty line: the selection goes, nothing comes
        QCOMPARE(Form2->Memo1->text(), QStringLiteral(" world"));
        ctrl(Form2->Memo1, Qt::Key_9);  // no such line
        QCOMPARE(Form2->Memo1->text(), QStringLiteral(" world"));
        // From the speaker list: into the transcript at its caret; the focus stays.
        selectRange(0, 0);
        Form2->Memo2->setFocus();
        ctrl(Form2->Memo2, Qt::Key_1);
        ctrl(Form2->Memo2, Qt::Key_2);
        QCOMPARE(Form2->Memo1->text(), QStringLiteral("A B  world"));
        QCOMPARE(QApplication::focusWidget(), static_cast<QWidget*>(Form2->Memo2));
        QCOMPARE(Form2->Memo2->text(), QStringLiteral("A\r\n B \r\n"));
    }

    void disabledItemsTakeTheirKeys() {
        // Before the first change undo is disabled: Ctrl+Z does nothing.
        QVERIFY(!Form2->N7->isEnabled());
        ctrl(Form2->Memo1, Qt::Key_Z);
        QVERIFY(Form2->Memo1->text().isEmpty());
        setText(QStringLiteral("abc"));
        QApplication::clipboard()->setText(QStringLiteral("old"));
        Form2->PopupMenu1Popup();
        ctrl(Form2->Memo1, Qt::Key_C);  // nothing selected: nothing copied
        QCOMPARE(QApplication::clipboard()->text(), QStringLiteral("old"));
        selectRange(0, 2);  // the pop-up was last opened without a selection
        ctrl(Form2->Memo1, Qt::Key_C);
        QCOMPARE(QApplication::clipboard()->text(), QStringLiteral("ab"));
        ctrl(Form2->Memo1, Qt::Key_X);
        QCOMPARE(Form2->Memo1->text(), QStringLiteral("c"));
        ctrl(Form2->Memo1, Qt::Key_Z);
        QCOMPARE(Form2->Memo1->text(), QStringLiteral("abc"));
        ctrl(Form2->Memo1, Qt::Key_A);
        QCOMPARE(Form2->Memo1->textCursor().selectedText(), QStringLiteral("abc"));
        QApplication::clipboard()->clear();
        ctrl(Form2->Memo1, Qt::Key_V);  // nothing to paste: the selection stays
        QCOMPARE(Form2->Memo1->text(), QStringLiteral("abc"));
        Form2->PopupMenu1Popup();
        QVERIFY(!Form2->N12->isEnabled());
        QVERIFY(Form2->N14->isEnabled());
        QVERIFY(Form2->N7->isEnabled());
    }

    void markingFromTheEditorKeepsTheFocusInTheText() {
        const QString dir = freshDir("mark");
        for (const char* name : {"a.wav", "b.wav"}) QVERIFY(QFile::copy(fixture("speech22m.wav"), dir + "/" + name));
        addEntries({dir + "/a.wav", dir + "/b.wav"});
        selectAndLoad(0);
        Form2->activateWindow();
        Form2->Memo1->setFocus();
        QTRY_COMPARE(QApplication::focusWidget(), static_cast<QWidget*>(Form2->Memo1));
        // Marking loads the next entry, which takes the focus to the main window: it comes back.
        bool focusLeft = false;
        const auto watch = connect(qApp, &QGuiApplication::focusWindowChanged,
                                   [&](QWindow* w) { focusLeft |= w == Form1->windowHandle(); });
        ctrl(Form2->Memo1, Qt::Key_O);
        QVERIFY(QFile::exists(dir + QStringLiteral("/Обработан-b.wav")));
        QTRY_VERIFY(focusLeft);
        disconnect(watch);
        QTRY_COMPARE(QApplication::focusWidget(), static_cast<QWidget*>(Form2->Memo1));
    }
};

QTEST_MAIN(EditorInsertionsTest)
#include "editor_insertions_test.moc"
