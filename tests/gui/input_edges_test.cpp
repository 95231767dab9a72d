// Inputs a transcriber meets every hour: line breaks however typed, right-clicks and
// Ctrl+clicks in the list, clicks that must not take the focus, the wheel, a failed load, and
// files and folders given on the command line.
#include "gui_test_util.h"

#include "app/application.h"
#include "app/main_window.h"
#include "app/player_state.h"
#include "editor/cp1251_text_edit.h"
#include "editor/editor_window.h"
#include "playlist/playlist_box.h"
#include "waveform/waveform_view.h"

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
#include <QSignalSpy>
#include <QSlider>
#include <QTest>
#include <QTimer>
#include <QWheelEvent>

namespace {

// Answers the save dialog with path, saves through Save As and returns the bytes written to the
// file.
QByteArray savedBytes(const QString& path) {
    FileDialogAnswerer answer(path);
    editorWindow->saveAsAction->trigger();
    return readBytes(path);
}

// Delivers one vertical wheel event at the widget's centre through sendEvent, so it goes straight
// to that widget whatever holds the focus; 120 is one notch, and a negative value turns downward.
void wheel(QWidget* w, int delta) {
    const QPointF at = QPointF(w->rect().center());
    QWheelEvent e(at, w->mapToGlobal(at), QPoint(), QPoint(0, delta), Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase,
                  false);
    QApplication::sendEvent(w, &e);
}


// Lets the waveform's redraw tick a few times while it runs; a stopped one cannot act.
void letRedrawTick() {
    // Counts the redraw timer's ticks from here on; waiting for three gives the redraw several
    // runs on the current state before the test reads it. With the timer stopped, one event pass
    // is enough.
    QSignalSpy ticks(mainWindow->waveformTimer, &QTimer::timeout);
    if (mainWindow->waveformTimer->isActive()) QTRY_VERIFY(ticks.count() >= 3);
    else QCoreApplication::processEvents();
}
}  // namespace

// Each test starts the program afresh in init and ends it in cleanup.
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
        mainWindow->openEditor();
        // Both memos must behave alike: each gets "ab", one line break, then "c d".
        for (Cp1251TextEdit* memo : {editorWindow->transcriptEdit, editorWindow->speakersEdit}) {
            memo->setFocus();
            QTest::keyClicks(memo, "ab");
            if (how == "key") {
                QTest::keyClick(memo, Qt::Key_Return, Qt::ShiftModifier);
            } else {
                // QClipboard::setMimeData takes ownership of the data, so it is not deleted here.
                auto* data = new QMimeData;
                data->setText(pasted);
                QApplication::clipboard()->setMimeData(data);
                memo->paste();
            }
            QTest::keyClicks(memo, "c d");
            // Whatever kind of break was entered, the memo holds it as CR LF.
            QCOMPARE(memo->text(), QStringLiteral("ab\r\nc d"));
        }
        // The counts leave the break out: a, b, c, space and d make 5 with spaces and 4 without.
        QCOMPARE(editorWindow->statusPanels[0]->text(), QStringLiteral("Знаков (с пробелами): 5"));
        QCOMPARE(editorWindow->statusPanels[1]->text(), QStringLiteral("Знаков (без пробелов): 4"));
        // The saved file keeps the CR LF bytes unchanged.
        QCOMPARE(savedBytes(freshDir("breaks") + "/t.txt"), QByteArray("ab\r\nc d"));
    }

    void ctrlKIsNotAnEditorKey() {
        mainWindow->openEditor();
        editorWindow->transcriptEdit->setFocus();
        QTest::keyClicks(editorWindow->transcriptEdit, "abc");
        QTest::keyClick(editorWindow->transcriptEdit, Qt::Key_Home);
        // At Home, Ctrl+K followed by Ctrl+Y must neither cut the line nor insert anything.
        QTest::keyClick(editorWindow->transcriptEdit, Qt::Key_K, Qt::ControlModifier);
        QTest::keyClick(editorWindow->transcriptEdit, Qt::Key_Y, Qt::ControlModifier);
        QCOMPARE(editorWindow->transcriptEdit->text(), QStringLiteral("abc"));
    }

    void rightClickSelectsNothingAndRemoveTakesTheLoadedEntry() {
        addEntries({"speech22m.wav", "mono_tone.wav", "speech44s.wav"});  // 44s, tone, 22m
        selectAndLoad(0);
        const QRect third = mainWindow->playlist->visualItemRect(mainWindow->playlist->item(2));
        // The right-click is on the third row; the selection stays on the loaded entry 0.
        QTest::mouseClick(mainWindow->playlist->viewport(), Qt::RightButton, {}, third.center());
        QCOMPARE(mainWindow->playlist->itemIndex(), 0);
        // Removing acts on entry 0, speech44s, which leaves the tone and speech22m.
        mainWindow->removeEntryAction->trigger();
        QCOMPARE(entries(), QStringList({fixture("mono_tone.wav"), fixture("speech22m.wav")}));
    }

    void theListKeepsItsOneSelection() {
        addEntries({"speech22m.wav", "speech44s.wav"});
        const QRect first = mainWindow->playlist->visualItemRect(mainWindow->playlist->item(0));
        // A plain click selects row 0; the Ctrl+click and Ctrl+Space that follow must not clear
        // that selection.
        QTest::mouseClick(mainWindow->playlist->viewport(), Qt::LeftButton, {}, first.center());
        QCOMPARE(mainWindow->playlist->itemIndex(), 0);
        QTest::mouseClick(mainWindow->playlist->viewport(), Qt::LeftButton, Qt::ControlModifier, first.center());
        QCOMPARE(mainWindow->playlist->itemIndex(), 0);
        QTest::keyClick(mainWindow->playlist, Qt::Key_Space, Qt::ControlModifier);
        QCOMPARE(mainWindow->playlist->itemIndex(), 0);
        // A click near the viewport's bottom edge, away from row 0, also leaves row 0 selected.
        QTest::mouseClick(mainWindow->playlist->viewport(), Qt::LeftButton, {},
                          QPoint(first.center().x(), mainWindow->playlist->viewport()->height() - 3));
        QCOMPARE(mainWindow->playlist->itemIndex(), 0);
        // The play button is enabled but nothing plays: none of the clicks started playback.
        QVERIFY(mainWindow->playButton->isEnabled());
        QCOMPARE(engine::channelIsActive(player::playChannel), std::uint32_t(engine::kActiveStopped));
    }

    // A click outside the controls leaves the focus in the list: Escape does not end the program.
    void clicksOutsideControlsKeepTheFocus_data() {
        // Object names that findChild looks up in the main window.
        QTest::addColumn<QString>("target");
        QTest::newRow("waveform") << "waveformView";
        QTest::newRow("lamp") << "playLamp";
        QTest::newRow("panel") << "controlPanel";
    }

    void clicksOutsideControlsKeepTheFocus() {
        QFETCH(QString, target);
        addEntries({"speech44s.wav"});
        selectAndLoad(0);
        mainWindow->activateWindow();
        mainWindow->playlist->setFocus();
        // QTRY waits for window activation to hand the focus to the list.
        QTRY_COMPARE(QApplication::focusWidget(), static_cast<QWidget*>(mainWindow->playlist));
        auto* w = mainWindow->findChild<QWidget*>(target);
        QVERIFY(w);
        // The point (3, 3) lies inside each target, near its corner.
        QTest::mouseClick(w, Qt::LeftButton, {}, QPoint(3, 3));
        QCOMPARE(QApplication::focusWidget(), static_cast<QWidget*>(mainWindow->playlist));
        // Escape goes to whatever holds the focus, which is still the list.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
        QVERIFY(!mainWindow->endRequested());
        // The seek bar is a control: a click gives it the focus.
        QTest::mouseClick(mainWindow->seekBar, Qt::LeftButton, {}, QPoint(mainWindow->seekBar->width() / 2, 5));
        QCOMPARE(QApplication::focusWidget(), static_cast<QWidget*>(mainWindow->seekBar));
    }

    void theWheelActsOnAFocusedControlOnly() {
        addEntries({"speech44s.wav"});
        selectAndLoad(0);
        mainWindow->activateWindow();
        mainWindow->playlist->setFocus();
        QTRY_VERIFY(mainWindow->playlist->hasFocus());
        // Both wheels go to unfocused controls and must change neither: the seek bar stays at 0
        // and the volume stays at 10.
        wheel(mainWindow->seekBar, -120);
        wheel(mainWindow->volumeSlider, -120);
        QCOMPARE(mainWindow->seekBar->value(), 0);
        QCOMPARE(mainWindow->volumeSlider->value(), 10);
        mainWindow->volumeSlider->setFocus();
        QTRY_VERIFY(mainWindow->volumeSlider->hasFocus());
        wheel(mainWindow->volumeSlider, -120);
        // Once focused, one notch down lowers the volume.
        QVERIFY(mainWindow->volumeSlider->value() < 10);
        mainWindow->seekBar->setFocus();
        QTRY_VERIFY(mainWindow->seekBar->hasFocus());
        wheel(mainWindow->seekBar, -120);
        // On the focused seek bar, the same notch moves the position above 0.
        QVERIFY(mainWindow->seekBar->value() > 0);
    }

    void aFailedLoadLeavesNothingOfTheRemovedFile() {
        addEntries({"text.mp3", "speech44s.wav"});  // speech44s, text
        selectAndLoad(0);
        mainWindow->play();
        // Lets the redraw run on the playing track before the failed load.
        letRedrawTick();
        {
            // Scoped to the failed load: it answers the box raised by the click below and then
            // goes away.
            BoxAnswerer answer({QMessageBox::Ok});
            mainWindow->playlist->setItemIndex(1);
            // Selecting entry 1 and calling the click handler loads text.mp3, which fails.
            mainWindow->onPlaylistClicked();
            QCOMPARE(answer.texts, QStringList{QStringLiteral("Can't play file")});
        }
        // The failed entry has left the list.
        QCOMPARE(entries(), QStringList{fixture("speech44s.wav")});
        letRedrawTick();  // a redraw that ran on must find nothing of it
        mainWindow->openEditor();
        editorWindow->transcriptEdit->setFocus();
        // Whatever Ctrl+T and Ctrl+F put into the transcript must contain no '-' and not the
        // failed file's base name "text".
        QTest::keyClick(editorWindow->transcriptEdit, Qt::Key_T, Qt::ControlModifier);
        QTest::keyClick(editorWindow->transcriptEdit, Qt::Key_F, Qt::ControlModifier);
        QVERIFY2(!editorWindow->transcriptEdit->text().contains('-'), qPrintable(editorWindow->transcriptEdit->text()));
        QVERIFY(!editorWindow->transcriptEdit->text().contains(QStringLiteral("text")));
        // Neither the failed file nor the track that played before it is current.
        QVERIFY(player::currentPath.isEmpty() && player::currentBaseName.isEmpty());
    }

    // Arguments as a shell or a file manager gives them; "@" stands for the test's folder, which is
    // also the working folder. Entries and the loaded file are relative to it.
    void filesGivenToTheProgram_data() {
        // Files opened before the arguments, relative to the test folder.
        QTest::addColumn<QStringList>("before");
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QStringList>("listed");
        QTest::addColumn<QString>("loaded");
        QTest::addColumn<QStringList>("reported");
        // Arguments are appended after the existing list in the order given, duplicates kept: a,
        // then b and a again; b is the first new entry and is the one loaded.
        QTest::newRow("in the order given, after the list") << QStringList{"a.wav"} << QStringList{"b.wav", "@/a.wav"}
                                                            << QStringList{"a.wav", "b.wav", "a.wav"} << "b.wav"
                                                            << QStringList{};
        QTest::newRow("missing and processed files in one message")
            << QStringList{} << QStringList{"a.wav", "missing.wav", "file://@/b.wav", "Обработан-c.wav", "@/gone.mp3"}
            << QStringList{"a.wav", "b.wav"} << "a.wav"
            << QStringList{"не найдены", "@/missing.wav", "@/gone.mp3", "обработанные", "@/Обработан-c.wav"};
        // Numbers in names count as numbers, case does not count; other files, marked ones and
        // subfolders are left out without a word.
        QTest::newRow("a folder as its playable files in name order")
            << QStringList{} << QStringList{"rec"} << QStringList{"rec/B.WAV", "rec/track 2.wav", "rec/track 10.wav"}
            << "rec/B.WAV" << QStringList{};
        // The percent-escaped path must come out as the listed name; localhost counts as this
        // machine.
        QTest::newRow("file://localhost with an escaped name")
            << QStringList{} << QStringList{"file://localhost@/%D0%B8%D0%BD%D1%82%D0%B5%D1%80%D0%B2%D1%8C%D1%8E%201.wav"}
            << QStringList{"интервью 1.wav"} << "интервью 1.wav" << QStringList{};
        // A file inside a folder whose name carries the prefix is listed both when named directly
        // and through the folder: only file names are checked for the prefix.
        QTest::newRow("a folder carrying the prefix in its name")
            << QStringList{} << QStringList{"@/Обработан-архив/старое.wav", "Обработан-архив"}
            << QStringList{"Обработан-архив/старое.wav", "Обработан-архив/старое.wav"} << "Обработан-архив/старое.wav"
            << QStringList{};
        // The URL for another host is refused and reported as given; a folder with no playable
        // file is reported with its path.
        QTest::newRow("another host's file, a folder without recordings")
            << QStringList{} << QStringList{"file://elsewhere@/a.wav", "empty", "a.wav"} << QStringList{"a.wav"}
            << "a.wav" << QStringList{"file://elsewhere@/a.wav", "нет воспроизводимых", "@/empty"};
        // When nothing is added, the list and the loaded entry stay as they were, and the skipped
        // file is still reported.
        QTest::newRow("nothing to add leaves the list as it was")
            << QStringList{"a.wav"} << QStringList{"Обработан-c.wav"} << QStringList{"a.wav"} << "a.wav"
            << QStringList{"@/Обработан-c.wav"};
    }

    void filesGivenToTheProgram() {
        QFETCH(QStringList, before);
        QFETCH(QStringList, arguments);
        QFETCH(QStringList, listed);
        QFETCH(QString, loaded);
        QFETCH(QStringList, reported);
        const QString dir = freshDir("args");
        // mkpath also creates the parent folders, so rec/sub creates rec as well.
        for (const char* d : {"rec/sub", "Обработан-архив", "empty"}) QVERIFY(QDir().mkpath(dir + "/" + QString::fromUtf8(d)));
        // Every file is a copy of the same playable fixture, so only names and places decide what
        // gets listed.
        for (const char* n : {"a.wav", "b.wav", "Обработан-c.wav", "интервью 1.wav", "rec/track 10.wav", "rec/track 2.wav",
                              "rec/B.WAV", "rec/Обработан-x.wav", "rec/sub/deep.wav", "Обработан-архив/старое.wav"})
            QVERIFY(QFile::copy(fixture("speech22m.wav"), dir + "/" + QString::fromUtf8(n)));
        // Files that cannot be played: one beside the recordings in rec, and one that leaves the
        // empty folder without any recording.
        writeBytes(dir + "/rec/notes.txt", "text");
        writeBytes(dir + "/empty/notes.txt", "text");
        // inDir puts the test folder in place of '@'; under prefixes the test folder to each
        // relative name.
        const auto inDir = [&dir](QStringList names) {
            for (QString& n : names) n.replace('@', dir);
            return names;
        };
        const auto under = [&dir](QStringList names) {
            for (QString& n : names) n = dir + "/" + n;
            return names;
        };
        const QString cwd = QDir::currentPath();
        // Relative arguments resolve against the working folder, which is restored right after the
        // call and before any check can return early.
        QDir::setCurrent(dir);
        BoxAnswerer answer({QMessageBox::Ok});
        if (!before.isEmpty()) mainWindow->openFiles(before);
        // Entries opened before the arguments end here, so this count is also the index of the
        // first new entry.
        const int firstNew = mainWindow->playlist->count();
        mainWindow->openFiles(inDir(arguments));
        QDir::setCurrent(cwd);
        QCOMPARE(entries(), under(listed));
        QCOMPARE(player::currentPath, dir + "/" + loaded);
        // The first new entry is the loaded one; with none added, the loaded entry stays.
        QCOMPARE(mainWindow->playlist->itemIndex(), listed.size() > firstNew ? firstNew : 0);
        QVERIFY(mainWindow->playButton->isEnabled());
        // All reports arrive in at most one box; each expected piece must appear in its text, and
        // value(0) gives an empty text when no box came.
        QCOMPARE(answer.answered(), reported.isEmpty() ? 0 : 1);
        for (const QString& r : inDir(reported)) QVERIFY2(answer.texts.value(0).contains(r), qPrintable(r));
    }
};

QTEST_MAIN(InputEdgesTest)
#include "input_edges_test.moc"
