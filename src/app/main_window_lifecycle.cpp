// Start-up, the close question, the close steps, Escape and the fatal-error report.
#include "app/main_window.h"

#include "app/player_state.h"
#include "app/about_window.h"
#include "app/hint_duration.h"
#include "editor/editor_window.h"
#include "hotkeys/global_hotkeys.h"
#include "platform/keyboard_layout.h"
#include "playlist/playlist_box.h"
#include "waveform/waveform_view.h"
#include "waveform/peak_scanner.h"

#include <QApplication>
#include <QCloseEvent>
#include <QFile>
#include <QFrame>
#include <QKeyEvent>
#include <QMessageBox>
#include <QPainter>
#include <QTimer>

bool MainWindow::startUp() {
    using namespace player;
    keepHintsVisible();
    QCoreApplication::setApplicationName(QStringLiteral("Velarnote"));
    switchAwayFromUsLayout();
    if ((engine::version() >> 16) != engine::kVersion) {
        QMessageBox box(QMessageBox::Critical, QString(), QStringLiteral("An incorrect version of BASS.DLL was loaded"),
                        QMessageBox::Ok);
        box.exec();
        return false;
    }
    paused = 0;
    waveHeight = waveformFrame->height();
    waveWidth = waveformFrame->width();
    waveformView->resize(waveWidth, waveHeight);
    waveBitmap = std::make_unique<QImage>(waveformView->width(), waveformView->height(), QImage::Format_RGB32);
    waveBitmap->fill(Qt::black);
    waveformView->setAutoFillBackground(true);  // the surface of waveformView starts black
    peaksLeft = std::make_unique<std::atomic<std::int16_t>[]>(std::size_t(waveWidth.load()));
    peaksRight = std::make_unique<std::atomic<std::int16_t>[]>(std::size_t(waveWidth.load()));
    for (int i = 0; i < waveWidth; ++i) {
        peaksLeft[std::size_t(i)] = 0;
        peaksRight[std::size_t(i)] = 0;
    }
    peaksLength = waveWidth.load();
    loopStart = 0;
    loopEnd = 0;
    if (!engine::init(-1, 44100, 0, reinterpret_cast<void*>(winId()), nullptr)) showErrorAndEnd(QStringLiteral("Can't initialize device"));
    waveformTimer->setInterval(20);
    waveformTimer->start();
    registerPlayerHotKeys();
    tempFilePath = QCoreApplication::applicationDirPath() + QStringLiteral("/~$Velarnote.tmp");
    readKeptList();
    return true;
}

MainWindow::~MainWindow() {
    onDestroying();
    // The program may end without the close steps (Escape, a fatal error): scans must still
    // be over before the arrays and the engine go.
    stopScans();
    engine::shutdown();  // fails harmlessly when the close steps already freed it
}

namespace {

bool askYesNo(QWidget* owner, const QString& caption, const QString& text) {
    return QMessageBox::question(owner, caption, text, QMessageBox::Yes | QMessageBox::No) != QMessageBox::No;
}

}  // namespace

bool MainWindow::mayClose() {
    if (!askYesNo(this, QStringLiteral("Окончание работы"), QStringLiteral("Выйти из программы?"))) return false;
    const QString saveQuestion = QStringLiteral("В открытом редакторе не сохранен файл!\rСохранить файл?");
    if (editorWindow && !editorWindow->pathTestPasses() && editorModified) {
        if (!askYesNo(this, QStringLiteral("Предупреждение"), saveQuestion)) return true;
        editorWindow->saveAsAction->trigger();
        // A save that failed keeps the program open, so the text is not lost.
        if (editorWindow->lastWriteFailed()) return false;
        // Falls through to the next step, which reads the caption again.
    }
    if (editorWindow && editorWindow->pathTestPasses() && editorModified) {
        if (!askYesNo(this, QStringLiteral("Предупреждение"), saveQuestion)) return true;
        editorWindow->saveAction->trigger();
        if (editorWindow->lastWriteFailed()) return false;
    }
    return true;
}

void MainWindow::stopScans() {
    player::stopScan = true;
    PeakScanThread::waitForAll(std::chrono::milliseconds(3000));
}

void MainWindow::shutDown() {
    using namespace player;
    keepList();  // while the engine still knows the play position
    waveformTimer->stop();
    bytesPerPixel = 0;
    stopScan = true;
    stopScans();
    waveBitmap.reset();
    engine::shutdown();
    unregisterPlayerHotKeys();
    QFile::remove(tempFilePath);
}

void MainWindow::onDestroying() {
    // Ends without the close steps (Escape, a fatal error) keep the list here.
    if (!closed_) keepList();
    // The list's model empties itself as the window's children go: that is no change to keep,
    // and this window is no MainWindow by then, for us or for whoever else follows the list.
    disconnect(playlist->model(), nullptr, nullptr, nullptr);
    disconnect(playlist, &QListWidget::currentRowChanged, nullptr, nullptr);
    keepTimer_->stop();
    unregisterPlayerHotKeys();
}

void MainWindow::closeEvent(QCloseEvent* event) {
    if (closed_) {
        event->accept();
        return;
    }
    if (!mayClose()) {
        event->ignore();
        return;
    }
    shutDown();
    closed_ = true;
    event->accept();
    requestEnd();
}

void MainWindow::showEvent(QShowEvent* event) {
    QMainWindow::showEvent(event);
    if (!shownOnce_) {
        shownOnce_ = true;
        setFocus();  // no control holds the focus until the user picks one
    }
}

void MainWindow::keyPressEvent(QKeyEvent* event) {
    // Only keys that reach the window itself count; a focused control keeps its keys.
    QWidget* focus = QApplication::focusWidget();
    if (focus && focus != this) {
        event->ignore();
        return;
    }
    handleWindowKey(event->key());
}

void MainWindow::handleWindowKey(int key) {
    if (key != Qt::Key_Escape) return;
    // Unsaved transcript text is never thrown away: then Escape asks as closing does.
    if (editorModified) {
        close();
        return;
    }
    requestEnd();
}

void MainWindow::requestEnd() {
    endRequested_ = true;
    emit programEndRequested();
}

void MainWindow::showErrorAndEnd(const QString& message) {
    const QString text =
        message.isEmpty() ? QStringLiteral("Error code: ") + QString::number(engine::errorCode()) : message;
    QMessageBox box(QMessageBox::NoIcon, QCoreApplication::applicationName(), text, QMessageBox::Ok);
    box.exec();
    requestEnd();
}

void MainWindow::exitProgram() { close(); }

void MainWindow::takeHandedOverFiles(const QStringList& files) {
    handedOver_ << files;
    deliverHandedOverFiles();
}

void MainWindow::deliverHandedOverFiles() {
    if (endRequested_ || closed_) return;
    // A box or dialog of ours is open: its handler goes on with the list as it was.
    if (QApplication::activeModalWidget()) {
        QTimer::singleShot(200, this, &MainWindow::deliverHandedOverFiles);
        return;
    }
    while (!handedOver_.isEmpty()) {
        const QStringList files = handedOver_.takeFirst();
        if (isMinimized()) showNormal();
        show();
        raise();
        activateWindow();
        if (!files.isEmpty()) openFiles(files);  // may open a box: the rest waits for it
        if (QApplication::activeModalWidget()) break;
    }
}

void MainWindow::openEditor() {
    if (!editorWindow) return;
    editorWindow->show();
    editorWindow->raise();
    editorWindow->activateWindow();
}

void MainWindow::showAbout() {
    if (aboutWindow) aboutWindow->exec();
}
