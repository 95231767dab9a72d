// The player's global hot keys F2 to F8: registering them, their dispatch to the transport
// and the playlist, the switch and the help box. GUI thread.
#include "app/main_window.h"

#include "app/player_state.h"
#include "editor/cp1251_text_edit.h"
#include "editor/editor_window.h"
#include "hotkeys/global_hotkeys.h"
#include "hotkeys/in_app_hotkeys.h"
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
    const char* what;  // as the help box names it
} kPlayerHotKeys[] = {{1, 7, "Перемотка вперед"}, {2, 6, "Перемотка назад"}, {3, 2, "Воспроизведение"},
                      {4, 3, "Пауза"},           {5, 8, "Следующий трек"},  {6, 5, "Предыдущий трек"},
                      {7, 4, "Стоп (возврат на начало трека)"}};

}  // namespace

// The first call creates the back-end and the in-app filter, and later calls reuse both. Each call
// starts the held and answered sets afresh and grabs all the keys of the table. An X11 grab is
// known at once, so it is marked both held and answered. A portal grab is marked only when
// onHeldChanged arrives.
void MainWindow::registerPlayerHotKeys() {
    if (!hotKeys_) {
        hotKeys_ = makeGlobalHotKeys();
        hotKeys_->onPressed = [this](int id, bool autoRepeat) { onHotKey(id, autoRepeat); };
        // answeredHotKeys_ records any answer, and heldHotKeys_ only the keys actually held.
        // hotKeysReachText tells the two apart.
        hotKeys_->onHeldChanged = [this](int id, bool held) {
            answeredHotKeys_.insert(id);
            if (held) heldHotKeys_.insert(id);
            else heldHotKeys_.erase(id);
        };
        for (const auto& key : kPlayerHotKeys) hotKeys_->descriptions[key.id] = QString::fromUtf8(key.what);
    }
    if (!inAppHotKeys_) {
        // Keys that no back-end holds still act in our own windows.
        inAppHotKeys_ = new InAppHotKeys(this);
        for (const auto& key : kPlayerHotKeys) inAppHotKeys_->watch(key.id, key.functionKey);
        // The in-app filter acts only while the switch is on and the global back-end does not hold
        // the key, so one press is not acted on twice.
        inAppHotKeys_->wants = [this](int id) { return globalHotKeysAction->isChecked() && !heldHotKeys_.count(id); };
        inAppHotKeys_->onPressed = [this](int id, bool autoRepeat) { onHotKey(id, autoRepeat); };
    }
    heldHotKeys_.clear();
    answeredHotKeys_.clear();
    // The back-end that takes nothing is asked for no keys. The in-app filter alone serves them,
    // and hotKeysReachText reports the case by its kind.
    if (!hotKeys_->available()) return;
    std::vector<int> refusedKeys;
    const bool answersLater = hotKeys_->kind() == QStringLiteral("portal");
    for (const auto& key : kPlayerHotKeys) {
        if (!hotKeys_->grab(key.id, key.functionKey)) {
            refusedKeys.push_back(key.functionKey);
            answeredHotKeys_.insert(key.id);
        } else if (!answersLater) {
            heldHotKeys_.insert(key.id);
            answeredHotKeys_.insert(key.id);
        }
    }
    if (refusedKeys.empty()) return;
    std::sort(refusedKeys.begin(), refusedKeys.end());
    QStringList refused;
    for (int key : refusedKeys) refused << QStringLiteral("F%1").arg(key);
    // true when all keys of the table were refused.
    const bool none = refusedKeys.size() == std::size(kPlayerHotKeys);
    // Said once per registration, without stopping the program.
    auto* box = new QMessageBox(QMessageBox::Warning, QStringLiteral("Глобальные горячие клавиши"),
                                QStringLiteral("Не удалось занять клавиши %1: их уже использует другая программа. %2")
                                    .arg(refused.join(QStringLiteral(", ")),
                                         none ? QStringLiteral("В других программах горячие клавиши не работают, в окнах Velarnote действуют.")
                                              : QStringLiteral("В окнах Velarnote действуют и они, остальные — во всех программах.")),
                                QMessageBox::Ok, this);
    box->setObjectName("HotKeysRefusedBox");
    // The box frees itself once closed. It is non-modal because onHotKey and the in-app filter
    // ignore keys while a modal widget is active.
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowModality(Qt::NonModal);
    box->show();
}

// Frees the keys but keeps the back-end and the in-app filter for the next registration.
void MainWindow::unregisterPlayerHotKeys() {
    heldHotKeys_.clear();
    answeredHotKeys_.clear();
    if (!hotKeys_) return;
    for (const auto& key : kPlayerHotKeys) hotKeys_->release(key.id);
}

// Walks F2 to F8 and sorts each key not held into waiting (no answer yet) or inApp (answered but
// not held). For example, on the portal with only F3 refused, inApp is [F3] and waiting is empty.
// That gives the F3 sentence plus the one for the rest, since 1 < 7, and 7 is the size of the
// table.
QString MainWindow::hotKeysReachText() const {
    if (!globalHotKeysAction->isChecked())
        return QStringLiteral("Горячие клавиши выключены (меню «Инструменты»).");
    const QString kind = hotKeys_ ? hotKeys_->kind() : QStringLiteral("none");
    if (kind == QStringLiteral("none"))
        return QStringLiteral("Клавиши действуют только в окнах Velarnote: сеанс не даёт программам занимать "
                              "клавиши (нет X11 и портала глобальных клавиш).");
    QStringList inApp, waiting;
    for (int f = 2; f <= 8; ++f)
        for (const auto& key : kPlayerHotKeys)
            if (key.functionKey == f && !heldHotKeys_.count(key.id))
                (answeredHotKeys_.count(key.id) ? inApp : waiting) << QStringLiteral("F%1").arg(f);
    const QString everywhere = kind == QStringLiteral("portal")
                                   ? QStringLiteral("во всех программах (через портал рабочего стола)")
                                   : QStringLiteral("во всех программах");
    if (inApp.isEmpty() && waiting.isEmpty()) return QStringLiteral("Клавиши действуют ") + everywhere + QStringLiteral(".");
    QStringList lines;
    if (!waiting.isEmpty())
        lines << QStringLiteral("Клавиши %1 действуют только в окнах Velarnote, пока портал рабочего стола их не "
                                "подтвердит.")
                     .arg(waiting.join(QStringLiteral(", ")));
    if (!inApp.isEmpty())
        lines << QStringLiteral("Клавиши %1 действуют только в окнах Velarnote: %2.")
                     .arg(inApp.join(QStringLiteral(", ")),
                          kind == QStringLiteral("portal") ? QStringLiteral("портал рабочего стола их не принял")
                                                           : QStringLiteral("их заняла другая программа"));
    if (inApp.size() + waiting.size() < 7) lines << QStringLiteral("Остальные действуют ") + everywhere + QStringLiteral(".");
    return lines.join(QLatin1Char(' '));
}

// The ids follow the table: 1 forward, 2 back, 3 play, 4 pause, 5 next, 6 previous, 7 stop. Every
// call passes through all the steps below, and the id picks which commands run. The unlight calls
// outside the ifs run for every id that gets this far.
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
    // The index is not moved past either end of the list, yet the selected track is loaded in
    // every case. For example, pressing next on the last of 5 tracks (index 4) reloads track 4.
    // The editor then takes the focus again so typing can go on.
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

// Acts on the switch's current state and then sets the opposite state itself.
void MainWindow::toggleGlobalHotKeys() {
    if (globalHotKeysAction->isChecked()) {
        unregisterPlayerHotKeys();
        globalHotKeysAction->setChecked(false);
    } else {
        registerPlayerHotKeys();
        globalHotKeysAction->setChecked(true);
    }
}

// Lines are separated by CR. For a key the portal bound under another trigger, "- F<n>" is
// replaced with "- <trigger>". For example, "Ctrl+F2" turns "- F2: " into "- Ctrl+F2: ".
void MainWindow::showControlsHelp() {
    QString text = QStringLiteral(
        "Воспроизведение - F2: \rПауза - F3\rСтоп (возврат на начало трека) - F4\rПредыдущий трек - F5\r"
        "Перемотка назад - F6\rПеремотка вперед - F7\rСледующий трек - F8");
    // Keys the desktop let the user choose instead of ours are listed as it names them.
    if (hotKeys_)
        for (const auto& key : kPlayerHotKeys) {
            const QString trigger = hotKeys_->triggerOf(key.id);
            if (!trigger.isEmpty() && heldHotKeys_.count(key.id))
                text.replace(QStringLiteral("- F%1").arg(key.functionKey), QStringLiteral("- ") + trigger);
        }
    text += QStringLiteral("\r\r") + hotKeysReachText();
    QMessageBox box(QMessageBox::Information, QStringLiteral("Глобальные горячие клавиши"), text, QMessageBox::Ok, this);
    // Modal: while the box is open, onHotKey and the in-app filter ignore every key.
    box.exec();
}
