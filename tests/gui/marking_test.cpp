// Marking the current recording processed: the rename that never replaces, the entry leaving
// the list, the next entry loading, and the failures a user must be told of.
#include "gui_test_util.h"

#include "app/application.h"
#include "app/main_window.h"
#include "app/player_state.h"
#include "editor/cp1251_text_edit.h"
#include "editor/editor_window.h"
#include "platform/no_replace_rename.h"
#include "playlist/playlist_box.h"
#include "waveform/waveform_view.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QTest>

#include <cerrno>

namespace {

// Copies of a short recording named `names` in a fresh folder, added to the list in that
// order (the list shows them reversed).
QStringList listed(const QString& dirName, const QStringList& names) {
    const QString dir = freshDir(dirName);
    QStringList paths;
    for (const QString& n : names) {
        QFile::copy(fixture("speech22m.wav"), dir + "/" + n);
        paths << dir + "/" + n;
    }
    addEntries(paths);
    return paths;
}

QString marked(const QString& path) {
    const int slash = path.lastIndexOf('/');
    return path.left(slash + 1) + QStringLiteral("Обработан-") + path.mid(slash + 1);
}

}  // namespace

class MarkingTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { setUpApplication(); }
    void init() { startProgram(); }
    void cleanup() { endProgram(); }

    void secondOfThreeRenamesAndLoadsTheNext() {
        const QStringList p = listed("middle", {"c.wav", "b.wav", "a.wav"});  // listed a, b, c
        selectAndLoad(1);
        mainWindow->play();
        BoxAnswerer noBox({});
        mainWindow->markProcessedAction->trigger();
        QCOMPARE(noBox.answered(), 0);
        QVERIFY(!QFile::exists(p[1]));
        QVERIFY(QFile::exists(marked(p[1])));
        QCOMPARE(entries(), QStringList({p[2], p[0]}));
        QCOMPARE(mainWindow->playlist->itemIndex(), 1);
        QCOMPARE(player::currentPath, p[0]);
        QCOMPARE(engine::channelIsActive(player::playChannel), std::uint32_t(engine::kActiveStopped));
        QCOMPARE(mainWindow->statusText(0), QStringLiteral("# 2/2"));
        QVERIFY(mainWindow->playButton->isEnabled() && mainWindow->waveformView->isVisible());
        // Two entries of 7 s each.
        QCOMPARE(mainWindow->totalDurationLabel->text(), QStringLiteral("00:00:14"));
        // Adding the whole folder again skips the marked file.
        addEntries(QDir(QFileInfo(p[0]).path()).entryList(QDir::Files).replaceInStrings(QRegularExpression("^"),
                                                                                      QFileInfo(p[0]).path() + "/"));
        QCOMPARE(mainWindow->playlist->count(), 4);
        QVERIFY(!entries().contains(marked(p[1])));
    }

    void onlyEntryEmptiesTheList() {
        const QStringList p = listed("only", {"x.wav"});
        selectAndLoad(0);
        mainWindow->markProcessedAction->trigger();
        QVERIFY(QFile::exists(marked(p[0])));
        QCOMPARE(mainWindow->playlist->count(), 0);
        QCOMPARE(mainWindow->statusText(0), QStringLiteral("# 0/0"));
        QCOMPARE(mainWindow->totalDurationLabel->text(), QStringLiteral("00:00:00"));
        QVERIFY(!mainWindow->playButton->isEnabled() && !mainWindow->waveformView->isVisible());
    }

    void takenNameKeepsBothFilesAndSaysSo() {
        const QStringList p = listed("taken", {"y.wav", "x.wav"});  // listed x, y
        QFile other(marked(p[1]));
        QVERIFY(other.open(QIODevice::WriteOnly));
        other.write("someone else's file");
        other.close();
        selectAndLoad(0);
        BoxAnswerer answer({QMessageBox::Ok});
        mainWindow->markProcessedAction->trigger();
        QCOMPARE(answer.answered(), 1);
        QVERIFY(answer.texts[0].contains(p[1]));
        QVERIFY(QFile::exists(p[1]));
        QVERIFY(other.open(QIODevice::ReadOnly));
        QCOMPARE(other.readAll(), QByteArray("someone else's file"));
        // The entry leaves all the same and the next one loads.
        QCOMPARE(entries(), QStringList({p[0]}));
        QCOMPARE(player::currentPath, p[0]);
    }

    void nothingSelectedRenamesTheCurrentFileOnly() {
        const QStringList p = listed("none", {"y.wav", "x.wav"});
        selectAndLoad(1);
        mainWindow->playlist->setItemIndex(-1);
        mainWindow->markProcessedAction->trigger();
        QVERIFY(QFile::exists(marked(p[0])));
        QCOMPARE(entries(), QStringList({p[1], p[0]}));
        QCOMPARE(mainWindow->playlist->itemIndex(), -1);
    }

    void beforeAnyLoadNothingChanges() {
        const QStringList p = listed("before", {"x.wav"});
        BoxAnswerer noBox({});
        mainWindow->markProcessedAction->trigger();
        QCOMPARE(noBox.answered(), 0);
        QVERIFY(QFile::exists(p[0]));
        QCOMPARE(entries(), p);
        QCOMPARE(QDir(QFileInfo(p[0]).path()).entryList(QDir::Files).size(), 1);
    }

    void fromTheEditorTheFocusComesBack() {
        const QStringList p = listed("editor", {"y.wav", "x.wav"});  // listed x, y
        selectAndLoad(0);
        mainWindow->openEditor();
        // Loading the next entry brings the main window to the front: the focus must come back.
        editorWindow->activateWindow();
        editorWindow->transcriptEdit->setFocus();
        QTRY_COMPARE(QApplication::focusWidget(), static_cast<QWidget*>(editorWindow->transcriptEdit));
        QTest::keyClick(editorWindow->transcriptEdit, Qt::Key_O, Qt::ControlModifier);
        QVERIFY(QFile::exists(marked(p[1])));
        QCOMPARE(player::currentPath, p[0]);
        QTRY_COMPARE(QApplication::focusWidget(), static_cast<QWidget*>(editorWindow->transcriptEdit));
        // The pop-up item from the speaker list: the focus goes to the text.
        editorWindow->speakersEdit->setFocus();
        QTRY_COMPARE(QApplication::focusWidget(), static_cast<QWidget*>(editorWindow->speakersEdit));
        editorWindow->markProcessedAction->trigger();
        QVERIFY(QFile::exists(marked(p[0])));
        QTRY_COMPARE(QApplication::focusWidget(), static_cast<QWidget*>(editorWindow->transcriptEdit));
    }

    // The rename never replaces, in any of its ways.
    void renameNeverReplaces() {
        const QString dir = freshDir("rename");
        QFile a(dir + "/a"), b(dir + "/b");
        QVERIFY(a.open(QIODevice::WriteOnly) && a.write("A") == 1);
        QVERIFY(b.open(QIODevice::WriteOnly) && b.write("B") == 1);
        a.close();
        b.close();
        const RenameResult refused = renameNoReplace(dir + "/a", dir + "/b");
        QVERIFY(!refused.ok);
        QCOMPARE(refused.error, EEXIST);
        QVERIFY(renameNoReplace(dir + "/a", dir + "/c").ok);
        QVERIFY(!QFile::exists(dir + "/a"));
        QCOMPARE(renameNoReplace(dir + "/gone", dir + "/d").error, ENOENT);
    }
};

QTEST_MAIN(MarkingTest)
#include "marking_test.moc"
