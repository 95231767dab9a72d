// Velarnote: a player and editor for transcribing recorded speech.
#include "app/application.h"
#include "app/main_window.h"
#include "app/player_state.h"
#include "app/single_instance.h"
#include "editor/editor_window.h"
#include "editor/recovery_copy.h"
#include "mpris/mpris_service.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QElapsedTimer>
#include <QThread>
#include <QTimer>

#include <cstring>
#include <memory>

namespace {

void describe(QCommandLineParser& parser) {
    parser.setApplicationDescription(QStringLiteral("Plays recordings of speech and edits their transcript."));
    parser.addHelpOption();
    parser.addVersionOption();
    parser.addPositionalArgument(QStringLiteral("FILE"), QStringLiteral("Recordings to add to the playlist."),
                                 QStringLiteral("[FILE...]"));
}

// True when the arguments ask only for the help or the version text, which need no display.
bool asksForTextOnly(int argc, char* argv[]) {
    for (int i = 1; i < argc; ++i) {
        const char* a = argv[i];
        if (std::strcmp(a, "--") == 0) break;
        for (const char* option : {"-h", "--help", "-?", "--help-all", "-v", "--version"})
            if (std::strcmp(a, option) == 0) return true;
    }
    return false;
}

}  // namespace

int main(int argc, char* argv[]) {
    QCoreApplication::setApplicationName(QStringLiteral("Velarnote"));
    QCoreApplication::setApplicationVersion(QStringLiteral("1.0"));
    if (asksForTextOnly(argc, argv)) {
        QCoreApplication app(argc, argv);
        QCommandLineParser parser;
        describe(parser);
        parser.process(app);  // prints the text and ends the program
        return 0;
    }
    QApplication app(argc, argv);
    QGuiApplication::setDesktopFileName(QStringLiteral("velarnote"));
    QCommandLineParser parser;
    describe(parser);
    parser.process(app);
    const QStringList files = parser.positionalArguments();

    // A program already running for this user and display takes the files and comes to the
    // front; this one ends at once.
    SingleInstance instance;
    QElapsedTimer waited;
    waited.start();
    while (!instance.listen()) {
        if (SingleInstance::handOver(files)) return 0;
        // The other program is starting and not listening yet, or ending: ask again shortly.
        if (waited.elapsed() > 10000) {
            qWarning("velarnote: another start holds the program's name but does not answer; running on its own");
            break;
        }
        QThread::msleep(100);
    }

    setUpApplication();
    if (!createWindows()) return 1;
    int code = 0;
    // A fatal error during start-up has been shown already: the program ends here.
    if (!mainWindow->endRequested()) {
        QObject::connect(mainWindow, &MainWindow::programEndRequested, &app, [] { QCoreApplication::exit(0); },
                         Qt::QueuedConnection);
        QObject::connect(&instance, &SingleInstance::filesHandedOver, mainWindow, &MainWindow::takeHandedOverFiles);
        mainWindow->show();
        QTimer::singleShot(0, mainWindow, [files] {
            MprisService::start(mainWindow);
            editorWindow->offerRecovery();
            if (!files.isEmpty()) mainWindow->openFiles(files);
        });
        code = QApplication::exec();
        editorWindow->keepOrRemoveRecoveryCopyAtEnd();
    }
    destroyWindows();
    return code;
}
