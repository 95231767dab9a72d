// Inputs a transcriber meets every hour: line breaks however typed, right-clicks and
// Ctrl+clicks in the list, clicks that must not take the focus, the wheel, a failed load, and
// files named on the command line.
#include "gui_test_util.h"

#include "app/application.h"
#include "app/main_window.h"
#include "app/player_state.h"
#include "editor/cp1251_text_edit.h"
#include "editor/editor_window.h"
#include "playlist/playlist_box.h"
#include "waveform/paint_box.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QFrame>
#include <QLabel>
#include <QMimeData>
#include <QPushButton>
#include <QScrollBar>
#include <QSlider>
#include <QTest>
#include <QWheelEvent>

namespace {

QByteArray savedBytes(const QString& path) {
    FileDialogAnswerer answer(path);
    Form2->N4->trigger();
    return readBytes(path);
}

void wheel(QWidget* w, int delta) {
    const QPointF at = QPointF(w->rect().center());
    QWheelEvent e(at, w->mapToGlobal(at), QPoint(), QPoint(0, delta), Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase,
                  false);
    QApplication::sendEvent(w, &e);
}

}  // namespace

class InputEdgesTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { setUpApplication(); }
    void init() { startProgram(); }
    void cleanup() { endProgram(); }

    void everyLineBreakIsSavedAsCrLf_data() {
        QTest::addColumn<QString>("how");
        QTest::addColumn<QString>("pasted");  // empty: Shift+Enter typed
        QTest::newRow("Shift+Enter") << "key" << QString();
        QTest::newRow("pasted line separator") << "paste" << QString(QChar::LineSeparator);
        QTest::newRow("pasted paragraph separator") << "paste" << QString(QChar::ParagraphSeparator);
        QTest::newRow("pasted lone CR") << "paste" << "\r";
        QTest::newRow("pasted lone LF") << "paste" << "\n";
    }

    void everyLineBreakIsSavedAsCrLf() {
        QFETCH(QString, how);
        QFETCH(QString, pasted);
        Form1->N5Click();
        for (Cp1251TextEdit* memo : {Form2->Memo1, Form2->Memo2}) {
            memo->setFocus();
            QTest::keyClicks(memo, "ab");
            if (how == "key") {
                QTest::keyClick(memo, Qt::Key_Return, Qt::ShiftModifier);
            } else {
                auto* data = new QMimeData;
                data->setText(pasted);
                QApplication::clipboard()->setMimeData(data);
                memo->paste();
            }
            QTest::keyClicks(memo, "c d");
            QCOMPARE(memo->text(), QStringLiteral("ab\r\nc d"));
        }
        QCOMPARE(Form2->StatusPanels[0]->text(), QStringLiteral("Знаков (с пробелами): 5"));
        QCOMPARE(Form2->StatusPanels[1]->text(), QStringLiteral("Знаков (без пробелов): 4"));
        QCOMPARE(savedBytes(freshDir("breaks") + "/t.txt"), QByteArray("ab\r\nc d"));
    }

    void ctrlKIsNotAnEditorKey() {
        Form1->N5Click();
        Form2->Memo1->setFocus();
        QTest::keyClicks(Form2->Memo1, "abc");
        QTest::keyClick(Form2->Memo1, Qt::Key_Home);
        QTest::keyClick(Form2->Memo1, Qt::Key_K, Qt::ControlModifier);
        QTest::keyClick(Form2->Memo1, Qt::Key_Y, Qt::ControlModifier);
        QCOMPARE(Form2->Memo1->text(), QStringLiteral("abc"));
    }

    void rightClickSelectsNothingAndRemoveTakesTheLoadedEntry() {
        addEntries({"speech22m.wav", "mono_tone.wav", "speech44s.wav"});  // 44s, tone, 22m
        selectAndLoad(0);
        const QRect third = Form1->Bibliotheque->visualItemRect(Form1->Bibliotheque->item(2));
        QTest::mouseClick(Form1->Bibliotheque->viewport(), Qt::RightButton, {}, third.center());
        QCOMPARE(Form1->Bibliotheque->itemIndex(), 0);
        Form1->N7->trigger();
        QCOMPARE(entries(), QStringList({fixture("mono_tone.wav"), fixture("speech22m.wav")}));
    }

    void theListKeepsItsOneSelection() {
        addEntries({"speech22m.wav", "speech44s.wav"});
        const QRect first = Form1->Bibliotheque->visualItemRect(Form1->Bibliotheque->item(0));
        QTest::mouseClick(Form1->Bibliotheque->viewport(), Qt::LeftButton, {}, first.center());
        QCOMPARE(Form1->Bibliotheque->itemIndex(), 0);
        QTest::mouseClick(Form1->Bibliotheque->viewport(), Qt::LeftButton, Qt::ControlModifier, first.center());
        QCOMPARE(Form1->Bibliotheque->itemIndex(), 0);
        QTest::keyClick(Form1->Bibliotheque, Qt::Key_Space, Qt::ControlModifier);
        QCOMPARE(Form1->Bibliotheque->itemIndex(), 0);
        QTest::mouseClick(Form1->Bibliotheque->viewport(), Qt::LeftButton, {},
                          QPoint(first.center().x(), Form1->Bibliotheque->viewport()->height() - 3));
        QCOMPARE(Form1->Bibliotheque->itemIndex(), 0);
        QVERIFY(Form1->Button1->isEnabled());
        QCOMPARE(BASS_ChannelIsActive(player::PlayChannel), DWORD(BASS_ACTIVE_STOPPED));
    }

    // A click outside the controls leaves the focus in the list: Escape does not end the program.
    void clicksOutsideControlsKeepTheFocus_data() {
        QTest::addColumn<QString>("target");
        QTest::newRow("waveform") << "PB";
        QTest::newRow("lamp") << "Panel3";
        QTest::newRow("panel") << "Panel2";
    }

    void clicksOutsideControlsKeepTheFocus() {
        QFETCH(QString, target);
        addEntries({"speech44s.wav"});
        selectAndLoad(0);
        Form1->activateWindow();
        Form1->Bibliotheque->setFocus();
        QTRY_COMPARE(QApplication::focusWidget(), static_cast<QWidget*>(Form1->Bibliotheque));
        auto* w = Form1->findChild<QWidget*>(target);
        QVERIFY(w);
        QTest::mouseClick(w, Qt::LeftButton, {}, QPoint(3, 3));
        QCOMPARE(QApplication::focusWidget(), static_cast<QWidget*>(Form1->Bibliotheque));
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
        QVERIFY(!Form1->endRequested());
        // The seek bar is a control: a click gives it the focus.
        QTest::mouseClick(Form1->ScrollBar1, Qt::LeftButton, {}, QPoint(Form1->ScrollBar1->width() / 2, 5));
        QCOMPARE(QApplication::focusWidget(), static_cast<QWidget*>(Form1->ScrollBar1));
    }

    void theWheelActsOnAFocusedControlOnly() {
        addEntries({"speech44s.wav"});
        selectAndLoad(0);
        Form1->activateWindow();
        Form1->Bibliotheque->setFocus();
        QTRY_VERIFY(Form1->Bibliotheque->hasFocus());
        wheel(Form1->ScrollBar1, -120);
        wheel(Form1->TrackBar1, -120);
        QCOMPARE(Form1->ScrollBar1->value(), 0);
        QCOMPARE(Form1->TrackBar1->value(), 10);
        Form1->TrackBar1->setFocus();
        QTRY_VERIFY(Form1->TrackBar1->hasFocus());
        wheel(Form1->TrackBar1, -120);
        QVERIFY(Form1->TrackBar1->value() < 10);
        Form1->ScrollBar1->setFocus();
        QTRY_VERIFY(Form1->ScrollBar1->hasFocus());
        wheel(Form1->ScrollBar1, -120);
        QVERIFY(Form1->ScrollBar1->value() > 0);
    }

    void aFailedLoadLeavesNothingOfTheRemovedFile() {
        addEntries({"text.mp3", "speech44s.wav"});  // speech44s, text
        selectAndLoad(0);
        Form1->Button1Click();
        QTest::qWait(60);
        {
            BoxAnswerer answer({QMessageBox::Ok});
            Form1->Bibliotheque->setItemIndex(1);
            Form1->BibliothequeClick();
            QCOMPARE(answer.texts, QStringList{QStringLiteral("Can't play file")});
        }
        QCOMPARE(entries(), QStringList{fixture("speech44s.wav")});
        QTest::qWait(60);  // ticks of the redraw, if any ran on
        Form1->N5Click();
        Form2->Memo1->setFocus();
        QTest::keyClick(Form2->Memo1, Qt::Key_T, Qt::ControlModifier);
        QTest::keyClick(Form2->Memo1, Qt::Key_F, Qt::ControlModifier);
        QVERIFY2(!Form2->Memo1->text().contains('-'), qPrintable(Form2->Memo1->text()));
        QVERIFY(!Form2->Memo1->text().contains(QStringLiteral("text")));
        QVERIFY(player::CurrentPath.isEmpty() && player::CurrentBaseName.isEmpty());
    }

    void filesFromTheCommandLine() {
        const QString dir = freshDir("args");
        for (const char* n : {"a.wav", "b.wav", "Обработан-c.wav"}) QFile::copy(fixture("speech22m.wav"), dir + "/" + n);
        const QString cwd = QDir::currentPath();
        QDir::setCurrent(dir);
        BoxAnswerer answer({QMessageBox::Ok});
        Form1->openFiles({"a.wav", "missing.wav", QUrl::fromLocalFile(dir + "/b.wav").toString(), "Обработан-c.wav",
                          dir + "/also-missing.mp3"});
        QDir::setCurrent(cwd);
        QCOMPARE(answer.answered(), 1);
        QVERIFY(answer.texts[0].contains(dir + "/missing.wav"));
        QVERIFY(answer.texts[0].contains(dir + "/also-missing.mp3"));
        QCOMPARE(entries(), QStringList({dir + "/b.wav", dir + "/a.wav"}));
        QCOMPARE(Form1->Bibliotheque->itemIndex(), 1);
        QCOMPARE(player::CurrentPath, dir + "/a.wav");
        QVERIFY(Form1->Button1->isEnabled());
        QCOMPARE(Form1->Label8->text(), QStringLiteral("00:00:14"));
    }
};

QTEST_MAIN(InputEdgesTest)
#include "input_edges_test.moc"
