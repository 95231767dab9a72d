// Start-up, the close question, the close steps, Escape and the fatal-error report.
#include "app/main_window.h"

#include "app/player_state.h"
#include "app/about_window.h"
#include "app/hint_duration.h"
#include "editor/editor_window.h"
#include "hotkeys/global_hotkeys.h"
#include "platform/keyboard_layout.h"
#include "waveform/paint_box.h"
#include "waveform/peak_scanner.h"

#include <QApplication>
#include <QCloseEvent>
#include <QFile>
#include <QFrame>
#include <QKeyEvent>
#include <QMessageBox>
#include <QPainter>
#include <QTimer>

bool TForm1::FormCreate() {
    using namespace player;
    keepHintsVisible();
    QCoreApplication::setApplicationName(QStringLiteral("Velarnote"));
    switchAwayFromUsLayout();
    if ((BASS_GetVersion() >> 16) != BASSVERSION) {
        QMessageBox box(QMessageBox::Critical, QString(), QStringLiteral("An incorrect version of BASS.DLL was loaded"),
                        QMessageBox::Ok);
        box.exec();
        return false;
    }
    Paused = 0;
    WaveHeight = Panel1->height();
    WaveWidth = Panel1->width();
    PB->resize(WaveWidth, WaveHeight);
    WaveBitmap = std::make_unique<QImage>(PB->width(), PB->height(), QImage::Format_RGB32);
    WaveBitmap->fill(Qt::black);
    PB->setAutoFillBackground(true);  // the surface of PB starts black
    PeaksLeft = std::make_unique<std::atomic<std::int16_t>[]>(std::size_t(WaveWidth.load()));
    PeaksRight = std::make_unique<std::atomic<std::int16_t>[]>(std::size_t(WaveWidth.load()));
    for (int i = 0; i < WaveWidth; ++i) {
        PeaksLeft[std::size_t(i)] = 0;
        PeaksRight[std::size_t(i)] = 0;
    }
    PeaksLength = WaveWidth.load();
    LoopStart = 0;
    LoopEnd = 0;
    if (!BASS_Init(-1, 44100, 0, reinterpret_cast<void*>(winId()), nullptr)) ErrorPop(QStringLiteral("Can't initialize device"));
    Timer1->setInterval(20);
    Timer1->start();
    RegisterPlayerHotKeys();
    TempFilePath = QCoreApplication::applicationDirPath() + QStringLiteral("/~$Velarnote.tmp");
    return true;
}

TForm1::~TForm1() {
    FormDestroy();
    // The program may end without the close steps (Escape, a fatal error): scans must still
    // be over before the arrays and the engine go.
    stopScans();
    BASS_Free();  // fails harmlessly when the close steps already freed it
}

namespace {

bool askYesNo(QWidget* owner, const QString& caption, const QString& text) {
    return QMessageBox::question(owner, caption, text, QMessageBox::Yes | QMessageBox::No) != QMessageBox::No;
}

}  // namespace

bool TForm1::FormCloseQuery() {
    if (!askYesNo(this, QStringLiteral("Окончание работы"), QStringLiteral("Выйти из программы?"))) return false;
    const QString saveQuestion = QStringLiteral("В открытом редакторе не сохранен файл!\rСохранить файл?");
    if (Form2 && !Form2->pathTestPasses() && EditorModified) {
        if (!askYesNo(this, QStringLiteral("Предупреждение"), saveQuestion)) return true;
        Form2->N4->trigger();
        // A save that failed keeps the program open, so the text is not lost.
        if (Form2->lastWriteFailed()) return false;
        // Falls through to the next step, which reads the caption again.
    }
    if (Form2 && Form2->pathTestPasses() && EditorModified) {
        if (!askYesNo(this, QStringLiteral("Предупреждение"), saveQuestion)) return true;
        Form2->N3->trigger();
        if (Form2->lastWriteFailed()) return false;
    }
    return true;
}

void TForm1::stopScans() {
    player::StopScan = true;
    TScanThread::waitForAll(std::chrono::milliseconds(3000));
}

void TForm1::FormClose() {
    using namespace player;
    Timer1->stop();
    BytesPerPixel = 0;
    StopScan = true;
    stopScans();
    WaveBitmap.reset();
    BASS_Free();
    UnregisterPlayerHotKeys();
    QFile::remove(TempFilePath);
}

void TForm1::FormDestroy() { UnregisterPlayerHotKeys(); }

void TForm1::closeEvent(QCloseEvent* event) {
    if (closed_) {
        event->accept();
        return;
    }
    if (!FormCloseQuery()) {
        event->ignore();
        return;
    }
    FormClose();
    closed_ = true;
    event->accept();
    requestEnd();
}

void TForm1::showEvent(QShowEvent* event) {
    QMainWindow::showEvent(event);
    if (!shownOnce_) {
        shownOnce_ = true;
        setFocus();  // no control holds the focus until the user picks one
    }
}

void TForm1::keyPressEvent(QKeyEvent* event) {
    // Only keys that reach the window itself count; a focused control keeps its keys.
    QWidget* focus = QApplication::focusWidget();
    if (focus && focus != this) {
        event->ignore();
        return;
    }
    FormKeyDown(event->key());
}

void TForm1::FormKeyDown(int key) {
    if (key != Qt::Key_Escape) return;
    // Unsaved transcript text is never thrown away: then Escape asks as closing does.
    if (EditorModified) {
        close();
        return;
    }
    requestEnd();
}

void TForm1::requestEnd() {
    endRequested_ = true;
    emit programEndRequested();
}

void TForm1::ErrorPop(const QString& message) {
    const QString text =
        message.isEmpty() ? QStringLiteral("Error code: ") + QString::number(BASS_ErrorGetCode()) : message;
    QMessageBox box(QMessageBox::NoIcon, QCoreApplication::applicationName(), text, QMessageBox::Ok);
    box.exec();
    requestEnd();
}

void TForm1::N18Click() { close(); }

void TForm1::N5Click() {
    if (!Form2) return;
    Form2->show();
    Form2->raise();
    Form2->activateWindow();
}

void TForm1::N19Click() {
    if (Form3) Form3->exec();
}
