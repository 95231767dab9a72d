// What the editor does to the transcript besides files: the play time, the file name and the
// speakers' labels, the count summary, the counts after every change, the edit commands, and
// the dispatch of their keys (pop-up items first while the transcript has the focus).
#include "editor/editor_window.h"

#include "app/main_window.h"
#include "app/player_state.h"
#include "editor/cp1251_text_edit.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QMimeData>
#include <QShortcut>
#include <QTextBlock>

namespace {
// The same CR LF that Cp1251TextEdit::text() puts between lines, so the endsWith check below sees
// the transcript's own breaks.
const QString kCrLf = QStringLiteral("\r\n");
}

// Adds exactly one line. If the text is empty or ends in CR LF, the line goes in with a CR LF
// after it. Otherwise a CR LF goes before it to close the unfinished last line, and nothing
// follows. Example: "abc" plus "x" gives "abc\r\nx", so the next call puts "\r\n" before its own
// line.
void EditorWindow::appendLine(const QString& line) {
    const QString text = transcriptEdit->text();
    if (text.isEmpty()) transcriptEdit->appendAtEnd(line + kCrLf);
    else if (text.endsWith(kCrLf)) transcriptEdit->appendAtEnd(line + kCrLf);
    else transcriptEdit->appendAtEnd(kCrLf + line);
}

// timingText is cleared when a load fails, so this may add only a line break.
void EditorWindow::insertPlayTime() { appendLine(player::timingText); }

void EditorWindow::insertFileName() { appendLine(player::currentFileName); }

// The pop-up item triggers the main-menu action, so both run whatever that action is connected to.
void EditorWindow::onPopupInsertFileNameTriggered() { insertFileNameAction->trigger(); }

void EditorWindow::onPopupInsertPlayTimeTriggered() { insertPlayTimeAction->trigger(); }

// Both panels are read before anything is appended, so the summary shows the counts from before it
// was added.
void EditorWindow::insertCountSummary() {
    const QString first = statusPanels[0]->text();
    const QString second = statusPanels[1]->text();
    // An empty line either ends an unfinished last line or adds a blank line before the dashes.
    appendLine(QString());
    appendLine(QString(30, QLatin1Char('-')));
    appendLine(first);
    appendLine(second);
}

// k counts from 1, with speaker k on line k of the speakers box. A k past the last line inserts an
// empty string, which still removes any selection.
void EditorWindow::insertSpeaker(int k) {
    const QTextBlock block = speakersEdit->document()->findBlockByNumber(k - 1);
    transcriptEdit->insertAtCaret(block.isValid() ? block.text() : QString());
}

void EditorWindow::undo() {
    // undoAction is enabled on every change without consulting the document, so the document's own
    // undo stack decides here.
    if (transcriptEdit->document()->isUndoAvailable()) transcriptEdit->undo();
}

void EditorWindow::cut() { transcriptEdit->cut(); }

void EditorWindow::copy() { transcriptEdit->copy(); }

void EditorWindow::paste() { transcriptEdit->paste(); }

void EditorWindow::selectAll() { transcriptEdit->selectAll(); }

void EditorWindow::markRecordingProcessed() {
    if (mainWindow) mainWindow->markProcessedAction->trigger();
    activateWindow();
    transcriptEdit->setFocus();
}

void EditorWindow::onTranscriptChanged() {
    undoAction->setEnabled(true);
    editorModified = true;
    const QString text = transcriptEdit->text();
    // CR and LF are counted separately, so a CR LF removes two characters. Example: "ab c\r\nd"
    // has size 7, breaks 2 and spaces 1, giving 5 with spaces and 4 without.
    qsizetype breaks = 0, spaces = 0;
    for (const QChar c : text) {
        if (c == QLatin1Char('\r') || c == QLatin1Char('\n')) ++breaks;
        else if (c == QLatin1Char(' ')) ++spaces;
    }
    const qsizetype withSpaces = text.size() - breaks;
    statusPanels[0]->setText(QStringLiteral("Знаков (с пробелами): ") + QString::number(withSpaces));
    statusPanels[1]->setText(QStringLiteral("Знаков (без пробелов): ") + QString::number(withSpaces - spaces));
}

// Enables the pop-up items from the current selection, clipboard and text. dispatchShortcut also
// calls it, so a key obeys the same state as the menu.
void EditorWindow::prepareContextMenu() {
    const bool selected = transcriptEdit->textCursor().hasSelection();
    cutAction->setEnabled(selected);
    copyAction->setEnabled(selected);
    const QMimeData* clip = QApplication::clipboard()->mimeData();
    pasteAction->setEnabled(clip && clip->hasText());
    selectAllAction->setEnabled(!transcriptEdit->document()->isEmpty());
}

// Items are checked in list order and the first matching shortcut wins. Returns null when nothing
// matches.
QAction* EditorWindow::popupItemFor(const QKeySequence& keys) const {
    for (QAction* a : {undoAction, cutAction, copyAction, pasteAction, selectAllAction, popupInsertFileNameAction, popupInsertPlayTimeAction, markProcessedAction})
        if (a->shortcut() == keys) return a;
    for (QAction* a : popupSpeakerActions)
        if (a->shortcut() == keys) return a;
    return nullptr;
}

QAction* EditorWindow::mainItemFor(const QKeySequence& keys) const {
    for (QAction* a : {saveAction, saveUnderSoundFileNameAction, insertPlayTimeAction, insertFileNameAction})
        if (a->shortcut() == keys) return a;
    for (QAction* a : speakerActions)
        if (a->shortcut() == keys) return a;
    return nullptr;
}

bool EditorWindow::dispatchShortcut(const QKeySequence& keys) {
    // Pop-up items are found only while the transcript has the focus. Main-menu items are checked
    // after them.
    if (QApplication::focusWidget() == transcriptEdit) {
        if (QAction* item = popupItemFor(keys)) {
            prepareContextMenu();
            if (item->isEnabled()) item->trigger();
            return true;  // a disabled item still takes its key
        }
    }
    if (QAction* item = mainItemFor(keys)) {
        if (item->isEnabled()) item->trigger();
        return true;
    }
    // False means the key belongs to no item.
    return false;
}

void EditorWindow::buildShortcuts() {
    // One window shortcut per key: Qt finds it also under a non-Latin layout; the dispatch
    // then picks the pop-up or the main-menu item.
    QList<QKeySequence> all;
    for (QAction* a : {saveAction, saveUnderSoundFileNameAction, insertPlayTimeAction, insertFileNameAction, undoAction, cutAction, copyAction, pasteAction, selectAllAction, markProcessedAction}) all << a->shortcut();
    for (QAction* a : speakerActions) all << a->shortcut();
    for (const QKeySequence& keys : all) {
        auto* s = new QShortcut(keys, this);
        s->setContext(Qt::WindowShortcut);
        connect(s, &QShortcut::activated, this, [this, keys] { dispatchShortcut(keys); });
        // A key that several shortcuts share is reported as ambiguous, and it goes to the same
        // dispatch.
        connect(s, &QShortcut::activatedAmbiguously, this, [this, keys] { dispatchShortcut(keys); });
    }
    transcriptEdit->installEventFilter(this);
    speakersEdit->installEventFilter(this);
}

bool EditorWindow::eventFilter(QObject* watched, QEvent* event) {
    // The text boxes would take their own edit keys (Ctrl+Z, Ctrl+C ...) first: leave the keys
    // that are menu items to the window's shortcuts.
    if (event->type() == QEvent::ShortcutOverride && (watched == transcriptEdit || watched == speakersEdit)) {
        auto* key = static_cast<QKeyEvent*>(event);
        const QKeySequence keys(key->keyCombination());
        // The speakers box gives up only main-menu keys, so pop-up keys such as Ctrl+C keep
        // working inside it.
        const bool ours = watched == transcriptEdit ? (popupItemFor(keys) || mainItemFor(keys)) : mainItemFor(keys) != nullptr;
        if (ours) {
            // Ignoring ShortcutOverride tells Qt that the box does not want the key, so the window
            // shortcut fires instead.
            event->ignore();
            return true;
        }
    }
    return QMainWindow::eventFilter(watched, event);
}
