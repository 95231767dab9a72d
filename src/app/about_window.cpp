#include "app/about_window.h"

TForm3::TForm3(QWidget* parent) : QDialog(parent) {
    setObjectName("Form3");
    setWindowTitle(QStringLiteral("Velarnote"));
    setFixedSize(518, 227);
}
