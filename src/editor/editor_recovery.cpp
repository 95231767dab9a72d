// The editor's recovery copy: kept while the text has unsaved changes, offered back at the
// next start when the program did not end cleanly.
#include "editor/editor_window.h"

#include "app/player_state.h"
#include "editor/cp1251_text_edit.h"
#include "editor/recovery_copy.h"

#include <QAction>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>

void EditorWindow::markSaved() {
    editorModified = false;
    recovery::remove();
}

void EditorWindow::keepRecoveryCopy() {
    if (editorModified) {
        const QString path = pathTestPasses() ? windowTitle() : QString();
        const QString error = recovery::write(transcriptEdit->text(), path, encoding_);
        if (error.isEmpty()) return;
        qWarning("recovery copy not written: %s", qPrintable(error));
        if (!recoveryWarned_) {
            // Said once: the user should save often, as a crash would lose the text.
            recoveryWarned_ = true;
            recoveryWarning->setText(QStringLiteral("Резервная копия текста не сохраняется: ") + error);
            recoveryWarning->setToolTip(recoveryWarning->text());
            recoveryWarning->show();
        }
    } else {
        recovery::remove();
    }
}

void EditorWindow::keepOrRemoveRecoveryCopyAtEnd() {
    recoveryTimer_->stop();
    // Text the user chose to keep unsaved (a cancelled save) stays recoverable, up to the last
    // key typed.
    keepRecoveryCopy();
}

void EditorWindow::offerRecovery() {
    const recovery::Copy copy = recovery::takeLeftover();
    if (!copy.exists) return;
    if (copy.text.isEmpty() || recovery::matchesSavedFile(copy)) {
        recovery::remove(copy);
        recovery::release(copy);
        return;
    }
    const QString of = copy.savedPath.isEmpty() ? QStringLiteral("нового текста") : QStringLiteral("файла \"%1\"").arg(copy.savedPath);
    QMessageBox box(QMessageBox::Question, QStringLiteral("Восстановление текста"),
                    QStringLiteral("Программа была закрыта, не сохранив изменения %1 (%2 знаков).\rВосстановить текст в редакторе?")
                        .arg(of)
                        .arg(copy.text.size()),
                    QMessageBox::Yes | QMessageBox::No, this);
    box.setDefaultButton(QMessageBox::Yes);
    // Escape and the close box decide nothing: the copy stays for the next start.
    QPushButton* later = box.addButton(QMessageBox::Cancel);
    later->hide();
    box.setEscapeButton(later);
    box.exec();
    QAbstractButton* answer = box.clickedButton();
    if (answer == box.button(QMessageBox::No)) {
        const QString error = recovery::discard(copy);
        if (!error.isEmpty()) qWarning("recovery copy kept: %s", qPrintable(error));
        recovery::release(copy);
        return;
    }
    if (answer != box.button(QMessageBox::Yes)) {
        recovery::release(copy);
        return;
    }
    show();
    raise();
    activateWindow();
    transcript::Encoding encoding = copy.encoding;
    if (!copy.savedPath.isEmpty()) {
        const transcript::ReadResult saved = transcript::read(copy.savedPath);
        if (saved.ok) encoding = saved.encoding;
    }
    setEncoding(encoding);
    transcriptEdit->replaceAll(copy.text);
    if (!copy.savedPath.isEmpty()) {
        setWindowTitle(copy.savedPath);
        saveAction->setEnabled(true);
    }
    editorModified = true;  // still unsaved: the copy stays until it is saved
    // A copy another program left becomes this program's own before its old place goes.
    if (recovery::read().slot != copy.slot) {
        const QString error = recovery::write(copy.text, copy.savedPath, encoding_);
        if (error.isEmpty()) recovery::remove(copy);
        recovery::release(copy);
    }
}
