// The player's global hot keys F2 to F8: registering them, their dispatch to the transport
// and the playlist, the switch and the help box. GUI thread.
#include "app/main_window.h"

#include "app/player_state.h"
#include "editor/cp1251_text_edit.h"
#include "editor/editor_window.h"
#include "hotkeys/global_hotkeys.h"
#include "playlist/playlist_box.h"

#include <QAction>
#include <QMessageBox>
#include <QStringList>

namespace {

// Ids in ascending order, with the function key each is registered under.
constexpr struct {
    int id;
    int functionKey;
} kPlayerHotKeys[] = {{1, 7}, {2, 6}, {3, 2}, {4, 3}, {5, 8}, {6, 5}, {7, 4}};

}  // namespace

void TForm1::RegisterPlayerHotKeys() {
    if (!hotKeys_) {
        hotKeys_ = makeGlobalHotKeys();
        hotKeys_->onPressed = [this](int id) { WMHotKey(id); };
    }
    if (!hotKeys_->available()) return;
    QStringList refused;
    for (const auto& key : kPlayerHotKeys)
        if (!hotKeys_->grab(key.id, key.functionKey)) refused << QStringLiteral("F%1").arg(key.functionKey);
    if (refused.isEmpty()) return;
    // Said once per registration, without stopping the program: the other keys work.
    auto* box = new QMessageBox(QMessageBox::Warning, QStringLiteral("Глобальные горячие клавиши"),
                                QStringLiteral("Не удалось занять клавиши %1: их уже использует другая программа. "
                                               "Остальные горячие клавиши работают.")
                                    .arg(refused.join(QStringLiteral(", "))),
                                QMessageBox::Ok, this);
    box->setObjectName("HotKeysRefusedBox");
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowModality(Qt::NonModal);
    box->show();
}

void TForm1::UnregisterPlayerHotKeys() {
    if (!hotKeys_) return;
    for (const auto& key : kPlayerHotKeys) hotKeys_->release(key.id);
}

void TForm1::WMHotKey(int id) {
    if (Bibliotheque->count() == 0) return;
    if (id == 1) {
        unlight({Panel3, Panel4, Panel5, Panel6});
        Button4Click();
    }
    unlight({Panel7});
    if (id == 2) Button5Click();
    unlight({Panel6});
    if (id == 3) Button1Click();
    if (id == 4) Button3Click();
    if (id == 7) Button2Click();
    if (id == 5 || id == 6) {
        const int index = Bibliotheque->itemIndex();
        if (id == 5 && index < Bibliotheque->count() - 1) Bibliotheque->setItemIndex(index + 1);
        if (id == 6 && index > 0) Bibliotheque->setItemIndex(index - 1);
        BClick();
        if (Form2 && Form2->isVisible()) {
            Form2->activateWindow();
            Form2->Memo1->setFocus();
        }
    }
}

void TForm1::N16Click() {
    if (N16->isChecked()) {
        UnregisterPlayerHotKeys();
        N16->setChecked(false);
    } else {
        RegisterPlayerHotKeys();
        N16->setChecked(true);
    }
}

void TForm1::N15Click() {
    const QString text = QStringLiteral(
        "Воспроизведение - F2: \rПауза - F3\rСтоп (возврат на начало трека) - F4\rПредыдущий трек - F5\r"
        "Перемотка назад - F6\rПеремотка вперед - F7\rСледующий трек - F8");
    QMessageBox box(QMessageBox::Information, QStringLiteral("Глобальные горячие клавиши"), text, QMessageBox::Ok, this);
    box.exec();
}
