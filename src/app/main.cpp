// Velarnote: a player and editor for transcribing recorded speech.
#include "app/application.h"
#include "app/main_window.h"
#include "app/player_state.h"

#include <QApplication>

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    setUpApplication();
    if (!createForms()) return 1;
    int code = 0;
    // A fatal error during start-up has been shown already: the program ends here.
    if (!Form1->endRequested()) {
        QObject::connect(Form1, &TForm1::programEndRequested, &app, [] { QCoreApplication::exit(0); },
                         Qt::QueuedConnection);
        Form1->show();
        code = QApplication::exec();
    }
    destroyForms();
    return code;
}
