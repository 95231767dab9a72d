// Play, pause, stop, skips, the seek bar, the volume, and the focus hand-back to the editor.
#include "app/main_window.h"

#include "app/player_state.h"
#include "editor/cp1251_text_edit.h"
#include "editor/editor_window.h"
#include "playlist/playlist_box.h"

#include <QEvent>
#include <QFrame>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QSlider>

namespace {
constexpr int kSkipBytes = 90000;
}

void TForm1::handFocusBack(QPushButton* button) {
    // A disabled button cannot take the focus; the editor still gets it.
    if (button->isEnabled()) button->setFocus();
    if (Form2 && Form2->isVisible()) {
        Form2->activateWindow();
        Form2->Memo1->setFocus();
    }
}

void TForm1::Button1Click() {
    using namespace player;
    if (Bibliotheque->itemIndex() < 0) return;
    if (BASS_ChannelPlay(PlayChannel, FALSE)) setLamp(Panel3, true);
    unlight({Panel4, Panel5, Panel6, Panel7});
    Paused = 0;
    handFocusBack(Button1);
}

void TForm1::Button3Click() {
    using namespace player;
    handFocusBack(Button3);
    if (Paused == 0) {
        if (BASS_ChannelPause(PlayChannel)) setLamp(Panel4, true);
        Paused = 1;
        unlight({Panel3, Panel5, Panel6, Panel7});
    } else {
        if (BASS_ChannelPlay(PlayChannel, FALSE)) setLamp(Panel3, true);
        unlight({Panel4, Panel5, Panel6, Panel7});
        Paused = 0;
    }
}

void TForm1::Button2Click() {
    using namespace player;
    ScrollBar1->setValue(0);
    if (BASS_ChannelStop(PlayChannel)) setLamp(Panel5, true);
    unlight({Panel3, Panel4, Panel6, Panel7});
    handFocusBack(Button2);
}

void TForm1::Button4Click() {
    using namespace player;
    if (BASS_ChannelPause(PlayChannel)) setLamp(Panel7, true);
    unlight({Panel3, Panel5, Panel6, Panel4});
    const qint64 target = qint64(ScrollBar1->value()) + kSkipBytes;
    ScrollBar1->setValue(int(std::min<qint64>(target, ScrollBar1->maximum())));
    if (BASS_ChannelPlay(PlayChannel, FALSE)) setLamp(Panel3, true);
    unlight({Panel4, Panel5, Panel6, Panel7});
    handFocusBack(Button4);
}

void TForm1::Button5Click() {
    using namespace player;
    if (BASS_ChannelPause(PlayChannel)) setLamp(Panel6, true);
    unlight({Panel5, Panel4, Panel7});
    ScrollBar1->setValue(std::max(0, ScrollBar1->value() - kSkipBytes));
    if (BASS_ChannelPlay(PlayChannel, FALSE)) setLamp(Panel3, true);
    unlight({Panel4, Panel5, Panel6, Panel7});
    handFocusBack(Button5);
}

void TForm1::ScrollBar1Change() {
    BASS_ChannelSetPosition(player::PlayChannel, QWORD(qint64(ScrollBar1->value())), BASS_POS_BYTE);
}

void TForm1::ScrollBar1Scroll() { ScrollBar1Change(); }

void TForm1::Timer2Timer() {
    using namespace player;
    detachScrollChange();
    // The low 32 bits, as a signed value: a failed query (all ones) shows as 0.
    ScrollBar1->setValue(std::int32_t(std::uint32_t(BASS_ChannelGetPosition(PlayChannel, BASS_POS_BYTE))));
    Label1->setText(QString::number(BASS_ChannelGetPosition(PlayChannel, BASS_POS_BYTE)));
    attachScrollChange();
}

bool TForm1::eventFilter(QObject* watched, QEvent* event) {
    // The wheel moves the seek bar or the volume only once the user has picked that control:
    // a wheel turned over it in passing must not jump in the recording.
    if (event->type() == QEvent::Wheel && (watched == ScrollBar1 || watched == TrackBar1) &&
        !static_cast<QWidget*>(watched)->hasFocus())
        return true;
    return QMainWindow::eventFilter(watched, event);
}

void TForm1::TrackBar1Change() { BASS_SetVolume(float(TrackBar1->value()) / 10.0f); }
