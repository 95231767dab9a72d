/*
 * Sets the program-wide font, name and Russian Qt translations, then creates the main, editor and
 * About windows in that order and destroys them in reverse.
 */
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
    // Installed only when the translation loads; otherwise it stays parented to qApp.
    if (translator->load(QLocale(QLocale::Russian), QStringLiteral("qtbase"), QStringLiteral("_"),
                         QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        QCoreApplication::installTranslator(translator);
    QApplication::setFont(QFont(QStringLiteral("DejaVu Sans"), 8));
    QCoreApplication::setApplicationName(QStringLiteral("Velarnote"));
}

bool createWindows() {
    mainWindow = new MainWindow();
    if (!mainWindow->startUp()) {
        delete mainWindow;
        mainWindow = nullptr;
        return false;
    }
    editorWindow = new EditorWindow();
    aboutWindow = new AboutWindow(mainWindow);
    return true;
}

void destroyWindows() {
    // The About window is a child of mainWindow, so it is deleted first, before deleting
    // mainWindow would delete it as well.
    delete aboutWindow;
    aboutWindow = nullptr;
    delete editorWindow;
    editorWindow = nullptr;
    delete mainWindow;
    mainWindow = nullptr;
}
