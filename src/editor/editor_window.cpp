#include "editor/editor_window.h"

#include <QAction>
#include <QMenuBar>
#include <QPlainTextEdit>

TForm2::TForm2(QWidget* parent) : QMainWindow(parent) {
    setObjectName("Form2");
    setWindowTitle(QStringLiteral("Редактор"));
    Memo1 = new QPlainTextEdit(this);
    Memo1->setObjectName("Memo1");
    setCentralWidget(Memo1);
    QMenu* file = menuBar()->addMenu(QStringLiteral("Файл"));
    N3 = file->addAction(QStringLiteral("Сохранить"));
    N3->setObjectName("N3");
    N4 = file->addAction(QStringLiteral("Сохранить как"));
    N4->setObjectName("N4");
    resize(1025, 489);
}

bool TForm2::pathTestPasses() const { return windowTitle().startsWith('/'); }
