// Velarnote: a player and editor for transcribing recorded speech.
#include "app/application.h"
#include "app/main_window.h"
#include "app/player_state.h"
#include "editor/editor_window.h"
#include "editor/recovery_copy.h"
#include "mpris/mpris_service.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QTimer>

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    QCoreApplication::setApplicationVersion(QStringLiteral("1.0"));
    QGuiApplication::setDesktopFileName(QStringLiteral("velarnote"));
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Plays recordings of speech and edits their transcript."));
    parser.addHelpOption();
    parser.addVersionOption();
    parser.addPositionalArgument(QStringLiteral("FILE"), QStringLiteral("Recordings to add to the playlist."),
                                 QStringLiteral("[FILE...]"));
    parser.process(app);
    setUpApplication();
    if (!createWindows()) return 1;
    int code = 0;
    // A fatal error during start-up has been shown already: the program ends here.
    if (!mainWindow->endRequested()) {
        QObject::connect(mainWindow, &MainWindow::programEndRequested, &app, [] { QCoreApplication::exit(0); },
                         Qt::QueuedConnection);
        mainWindow->show();
        const QStringList files = parser.positionalArguments();
        QTimer::singleShot(0, mainWindow, [files] {
            MprisService::start(mainWindow);
            editorWindow->offerRecovery();
            if (!files.isEmpty()) mainWindow->openFiles(files);
        });
        code = QApplication::exec();
        recovery::remove();  // a clean end: nothing to recover
    }
    destroyWindows();
    return code;
}
