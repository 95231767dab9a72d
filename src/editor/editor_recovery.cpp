// The editor's recovery copy: kept while the text has unsaved changes, offered back at the
// next start when the program did not end cleanly.
#include "editor/editor_window.h"

#include "app/player_state.h"
#include "editor/cp1251_text_edit.h"
#include "editor/recovery_copy.h"

#include <QAction>
#include <QMessageBox>

void EditorWindow::markSaved() {
    editorModified = false;
    recovery::remove();
}

void EditorWindow::keepRecoveryCopy() {
    if (editorModified) {
        const QString path = pathTestPasses() ? windowTitle() : QString();
        const QString error = recovery::write(transcriptEdit->text(), path);
        if (!error.isEmpty()) qWarning("recovery copy not written: %s", qPrintable(error));
    } else {
        recovery::remove();
    }
}

void EditorWindow::offerRecovery() {
    const recovery::Copy copy = recovery::read();
    if (!copy.exists) return;
    if (copy.text.isEmpty() || recovery::matchesSavedFile(copy)) {
        recovery::remove();
        return;
    }
    const QString of = copy.savedPath.isEmpty() ? QStringLiteral("нового текста") : QStringLiteral("файла \"%1\"").arg(copy.savedPath);
    const auto answer = QMessageBox::question(
        this, QStringLiteral("Восстановление текста"),
        QStringLiteral("Программа была закрыта, не сохранив изменения %1 (%2 знаков).\rВосстановить текст в редакторе?")
            .arg(of)
            .arg(copy.text.size()),
        QMessageBox::Yes | QMessageBox::No, QMessageBox::Yes);
    if (answer == QMessageBox::No) {
        recovery::remove();
        return;
    }
    show();
    raise();
    activateWindow();
    transcriptEdit->replaceAll(copy.text);
    if (!copy.savedPath.isEmpty()) {
        setWindowTitle(copy.savedPath);
        saveAction->setEnabled(true);
    }
    editorModified = true;  // still unsaved: the copy stays until it is saved
}
