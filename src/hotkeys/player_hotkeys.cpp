// The global hot keys' switch and help box. Registration itself comes with the X11 back-end;
// until then registering and unregistering do nothing.
#include "app/main_window.h"

#include <QAction>
#include <QMessageBox>

void TForm1::RegisterPlayerHotKeys() {}

void TForm1::UnregisterPlayerHotKeys() {}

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
