// Loading by mouse and keyboard, the transport's lamps and skips, the seek bar and the volume,
// with real files on the real (dummy-driver) output.
#include "gui_test_util.h"

#include "app/application.h"
#include "app/main_window.h"
#include "app/player_state.h"
#include "engine_offline.h"
#include "editor/cp1251_text_edit.h"
#include "editor/editor_window.h"
#include "playlist/playlist_box.h"

#include <QApplication>
#include <QFrame>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QSlider>
#include <QTest>

namespace {

QString lit() {
    QString s;
    for (QFrame* lamp : {Form1->Panel3, Form1->Panel4, Form1->Panel5, Form1->Panel6, Form1->Panel7})
        s += lamp->palette().color(QPalette::Window) == QColor(255, 255, 0) ? '1' : '0';
    return s;  // Panel3 .. Panel7
}

std::vector<std::int16_t> rendered(int frames) {
    std::vector<std::int16_t> out(std::size_t(frames) * 2);
    engine::renderOutput(out.data(), std::size_t(frames));
    return out;
}

}  // namespace

class TransportTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { setUpApplication(); }
    void init() { startProgram(); }
    void cleanup() { endProgram(); }

    void mouseAndKeyboardLoadButProgramSelectionDoesNot() {
        addEntries({"speech22m.wav", "speech44s.wav"});  // listed as 44s, 22m
        QVERIFY(player::CurrentPath.isEmpty());
        Form1->Bibliotheque->setItemIndex(0);  // set by the program: nothing loads
        QVERIFY(player::CurrentPath.isEmpty());
        const QRect first = Form1->Bibliotheque->visualItemRect(Form1->Bibliotheque->item(0));
        QTest::mouseClick(Form1->Bibliotheque->viewport(), Qt::LeftButton, {}, first.center());
        QCOMPARE(player::CurrentPath, fixture("speech44s.wav"));
        QCOMPARE(player::CurrentFileName, QStringLiteral("speech44s.wav"));
        QCOMPARE(player::CurrentBaseName, QStringLiteral("speech44s"));
        QCOMPARE(Form1->statusText(0), QStringLiteral("# 1/2"));
        QCOMPARE(Form1->statusText(1), QStringLiteral("Длительность выбранного трека: 0:07"));
        QCOMPARE(Form1->Label2->text(), QStringLiteral("0:07"));
        QTest::keyClick(Form1->Bibliotheque, Qt::Key_Down);
        QCOMPARE(player::CurrentPath, fixture("speech22m.wav"));
        QCOMPARE(Form1->statusText(0), QStringLiteral("# 2/2"));
        // 22.05 kHz mono: 44,100 bytes a second; the waveform's column is at least 20 ms.
        QCOMPARE(Form1->ScrollBar1->maximum(), int(BASS_ChannelGetLength(player::PlayChannel, BASS_POS_BYTE)));
        QCOMPARE(player::BytesPerPixel.load(), 882u);
    }

    void playWithNothingSelectedDoesNothing() {
        addEntries({"speech44s.wav"});
        selectAndLoad(0);
        Form1->Bibliotheque->setItemIndex(-1);  // the track stays loaded
        player::Paused = 1;
        const QString before = lit();
        Form1->Button1Click();
        QCOMPARE(lit(), before);
        QCOMPARE(player::Paused, 1);
        QCOMPARE(BASS_ChannelIsActive(player::PlayChannel), BASS_ACTIVE_STOPPED);
    }

    void lampsFollowTheButtons() {
        addEntries({"speech44s.wav"});
        selectAndLoad(0);
        QCOMPARE(lit(), QStringLiteral("00000"));
        Form1->Button1Click();
        QCOMPARE(lit(), QStringLiteral("10000"));
        QCOMPARE(BASS_ChannelIsActive(player::PlayChannel), BASS_ACTIVE_PLAYING);
        Form1->Button3Click();
        QCOMPARE(lit(), QStringLiteral("01000"));
        QCOMPARE(player::Paused, 1);
        Form1->Button3Click();
        QCOMPARE(lit(), QStringLiteral("10000"));
        QCOMPARE(player::Paused, 0);
        Form1->ScrollBar1->setValue(90000);  // Stop rewinds from wherever playback is
        Form1->Button2Click();
        QCOMPARE(lit(), QStringLiteral("00100"));
        QCOMPARE(Form1->ScrollBar1->value(), 0);
        QCOMPARE(BASS_ChannelGetPosition(player::PlayChannel, BASS_POS_BYTE), 0u);
        // Pause, then forward: playing again, but Paused stays 1, so the next pause resumes.
        Form1->Button1Click();
        Form1->Button3Click();
        Form1->Button4Click();
        QCOMPARE(lit(), QStringLiteral("10000"));
        QCOMPARE(player::Paused, 1);
        Form1->Button3Click();
        QCOMPARE(lit(), QStringLiteral("10000"));
        QCOMPARE(player::Paused, 0);
        Form1->Button3Click();
        QCOMPARE(lit(), QStringLiteral("01000"));
        Form1->Button5Click();
        QCOMPARE(lit(), QStringLiteral("10000"));
    }

    void skipsStopAtTheEndsOfTheBar() {
        addEntries({"speech44s.wav"});
        selectAndLoad(0);
        const int max = Form1->ScrollBar1->maximum();
        Form1->Button5Click();
        QCOMPARE(Form1->ScrollBar1->value(), 0);
        Form1->Button4Click();
        QCOMPARE(Form1->ScrollBar1->value(), 90000);
        Form1->ScrollBar1->setValue(max - 1000);
        Form1->Button4Click();
        QCOMPARE(Form1->ScrollBar1->value(), max);
        Form1->Button5Click();
        QCOMPARE(Form1->ScrollBar1->value(), max - 90000);
        QVERIFY(BASS_ChannelGetPosition(player::PlayChannel, BASS_POS_BYTE) >= QWORD(max - 90000));
    }

    void aShorterTrackClampsTheBarAndMovesTheNewChannel() {
        addEntries({"speech44s.wav", "long44s.wav"});  // long first
        selectAndLoad(0);
        // 36.5 s, more than 616 columns of 20 ms: the columns share the length.
        QCOMPARE(player::BytesPerPixel.load(), std::uint32_t(BASS_ChannelGetLength(player::PlayChannel, BASS_POS_BYTE) / 616));
        Form1->ScrollBar1->setValue(44100 * 4 * 20);  // 20 s
        selectAndLoad(1);
        const int max = Form1->ScrollBar1->maximum();
        QCOMPARE(Form1->ScrollBar1->value(), max);
        QCOMPARE(BASS_ChannelGetPosition(player::PlayChannel, BASS_POS_BYTE), QWORD(max));
    }

    void timerTwoFollowsPlayback() {
        addEntries({"speech44s.wav"});
        selectAndLoad(0);
        Form1->Button1Click();
        QTRY_VERIFY_WITH_TIMEOUT(Form1->ScrollBar1->value() > 0, 5000);
        QVERIFY(Form1->Label1->text().toLongLong() > 0);
        // The tick moves the bar without seeking. Heard on the rendered output of a resampled
        // track: a seek would restart the resampler, and the output would differ from an
        // untouched play.
        useOfflineEngine();
        Form1->openFiles({fixture("speech22m.wav")});  // listed and loaded
        QCOMPARE(player::CurrentPath, fixture("speech22m.wav"));
        Form1->Button1Click();
        rendered(10000);
        Form1->Timer2Timer();
        QCOMPARE(Form1->ScrollBar1->value(), 10000);  // 5000 frames of 22.05 kHz mono
        const std::vector<std::int16_t> afterTick = rendered(10000);
        Form1->Button2Click();
        Form1->Button1Click();
        rendered(10000);
        QVERIFY(afterTick == rendered(10000));
    }

    void volumeFollowsTheSlider() {
        Form1->TrackBar1->setValue(0);
        QCOMPARE(BASS_GetVolume(), 0.0f);
        Form1->TrackBar1->setValue(5);
        QCOMPARE(BASS_GetVolume(), 0.5f);
    }

    void focusGoesBackToTheEditor() {
        addEntries({"speech44s.wav"});
        selectAndLoad(0);
        Form2->show();
        Form1->Button1Click();
        QTRY_COMPARE_WITH_TIMEOUT(QApplication::focusWidget(), static_cast<QWidget*>(Form2->Memo1), 3000);
        // A disabled button takes no focus; the editor still gets it, from wherever it was.
        Form1->N9->trigger();
        QVERIFY(!Form1->Button2->isEnabled());
        Form1->activateWindow();
        Form1->TrackBar1->setFocus();
        QTRY_COMPARE_WITH_TIMEOUT(QApplication::focusWidget(), static_cast<QWidget*>(Form1->TrackBar1), 3000);
        Form1->Button2Click();
        QTRY_COMPARE_WITH_TIMEOUT(QApplication::focusWidget(), static_cast<QWidget*>(Form2->Memo1), 3000);
    }
};

QTEST_MAIN(TransportTest)
#include "transport_test.moc"
