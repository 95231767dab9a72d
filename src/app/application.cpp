#include "app/application.h"

#include "app/about_window.h"
#include "app/main_window.h"
#include "app/player_state.h"
#include "editor/editor_window.h"

#include <QApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

void setUpApplication() {
    // Standard buttons of message boxes and dialogs in Russian.
    auto* translator = new QTranslator(qApp);
    if (translator->load(QLocale(QLocale::Russian), QStringLiteral("qtbase"), QStringLiteral("_"),
                         QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        QCoreApplication::installTranslator(translator);
    QApplication::setFont(QFont(QStringLiteral("DejaVu Sans"), 8));
    QCoreApplication::setApplicationName(QStringLiteral("Velarnote"));
}

bool createForms() {
    Form1 = new TForm1();
    if (!Form1->FormCreate()) {
        delete Form1;
        Form1 = nullptr;
        return false;
    }
    Form2 = new TForm2();
    Form3 = new TForm3(Form1);
    return true;
}

void destroyForms() {
    delete Form3;
    Form3 = nullptr;
    delete Form2;
    Form2 = nullptr;
    delete Form1;
    Form1 = nullptr;
}
