// The player's global hot keys F2 to F8: registering them, their dispatch to the transport
// and the playlist, the switch and the help box. GUI thread.
#include "app/main_window.h"

#include "app/player_state.h"
#include "editor/cp1251_text_edit.h"
#include "editor/editor_window.h"
#include "hotkeys/global_hotkeys.h"
#include "playlist/playlist_box.h"

#include <QAction>
#include <QApplication>
#include <QMessageBox>
#include <QStringList>

#include <algorithm>
#include <iterator>
#include <vector>

namespace {

// Ids in ascending order, with the function key each is registered under.
constexpr struct {
    int id;
    int functionKey;
} kPlayerHotKeys[] = {{1, 7}, {2, 6}, {3, 2}, {4, 3}, {5, 8}, {6, 5}, {7, 4}};

}  // namespace

void MainWindow::registerPlayerHotKeys() {
    if (!hotKeys_) {
        hotKeys_ = makeGlobalHotKeys();
        hotKeys_->onPressed = [this](int id, bool autoRepeat) { onHotKey(id, autoRepeat); };
    }
    if (!hotKeys_->available()) return;
    std::vector<int> refusedKeys;
    for (const auto& key : kPlayerHotKeys)
        if (!hotKeys_->grab(key.id, key.functionKey)) refusedKeys.push_back(key.functionKey);
    if (refusedKeys.empty()) return;
    std::sort(refusedKeys.begin(), refusedKeys.end());
    QStringList refused;
    for (int key : refusedKeys) refused << QStringLiteral("F%1").arg(key);
    const bool none = refusedKeys.size() == std::size(kPlayerHotKeys);
    // Said once per registration, without stopping the program.
    auto* box = new QMessageBox(QMessageBox::Warning, QStringLiteral("Глобальные горячие клавиши"),
                                QStringLiteral("Не удалось занять клавиши %1: их уже использует другая программа. %2")
                                    .arg(refused.join(QStringLiteral(", ")),
                                         none ? QStringLiteral("Глобальные горячие клавиши не работают.")
                                              : QStringLiteral("Остальные горячие клавиши работают.")),
                                QMessageBox::Ok, this);
    box->setObjectName("HotKeysRefusedBox");
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowModality(Qt::NonModal);
    box->show();
}

void MainWindow::unregisterPlayerHotKeys() {
    if (!hotKeys_) return;
    for (const auto& key : kPlayerHotKeys) hotKeys_->release(key.id);
}

void MainWindow::onHotKey(int id, bool autoRepeat) {
    // A box or dialog of ours is waiting for an answer: its handler goes on with the list and
    // the track as they were when it opened, so nothing may change them meanwhile.
    if (QApplication::activeModalWidget()) return;
    // Only the winds (F7, F6) go on while their key is held; the rest act once per press.
    if (autoRepeat && id != 1 && id != 2) return;
    if (playlist->count() == 0) return;
    if (id == 1) {
        unlight({playLamp, pauseLamp, stopLamp, backLamp});
        skipForward();
    }
    unlight({forwardLamp});
    if (id == 2) skipBack();
    unlight({backLamp});
    if (id == 3) play();
    if (id == 4) togglePause();
    if (id == 7) stop();
    if (id == 5 || id == 6) {
        const int index = playlist->itemIndex();
        if (id == 5 && index < playlist->count() - 1) playlist->setItemIndex(index + 1);
        if (id == 6 && index > 0) playlist->setItemIndex(index - 1);
        loadSelectedTrack();
        if (editorWindow && editorWindow->isVisible()) {
            editorWindow->activateWindow();
            editorWindow->transcriptEdit->setFocus();
        }
    }
}

void MainWindow::toggleGlobalHotKeys() {
    if (globalHotKeysAction->isChecked()) {
        unregisterPlayerHotKeys();
        globalHotKeysAction->setChecked(false);
    } else {
        registerPlayerHotKeys();
        globalHotKeysAction->setChecked(true);
    }
}

void MainWindow::showControlsHelp() {
    const QString text = QStringLiteral(
        "Воспроизведение - F2: \rПауза - F3\rСтоп (возврат на начало трека) - F4\rПредыдущий трек - F5\r"
        "Перемотка назад - F6\rПеремотка вперед - F7\rСледующий трек - F8");
    QMessageBox box(QMessageBox::Information, QStringLiteral("Глобальные горячие клавиши"), text, QMessageBox::Ok, this);
    box.exec();
}
