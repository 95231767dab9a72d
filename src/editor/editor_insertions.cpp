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
const QString kCrLf = QStringLiteral("\r\n");
}

void TForm2::appendLine(const QString& line) {
    const QString text = Memo1->text();
    if (text.isEmpty()) Memo1->appendAtEnd(line + kCrLf);
    else if (text.endsWith(kCrLf)) Memo1->appendAtEnd(line + kCrLf);
    else Memo1->appendAtEnd(kCrLf + line);
}

void TForm2::N8Click() { appendLine(player::TimingText); }

void TForm2::N6Click() { appendLine(player::CurrentFileName); }

void TForm2::N16Click() { N6->trigger(); }

void TForm2::N17Click() { N8->trigger(); }

void TForm2::N18Click() {
    const QString first = StatusPanels[0]->text();
    const QString second = StatusPanels[1]->text();
    appendLine(QString());
    appendLine(QString(30, QLatin1Char('-')));
    appendLine(first);
    appendLine(second);
}

void TForm2::insertSpeaker(int k) {
    const QTextBlock block = Memo2->document()->findBlockByNumber(k - 1);
    Memo1->insertAtCaret(block.isValid() ? block.text() : QString());
}

void TForm2::N7Click() {
    if (Memo1->document()->isUndoAvailable()) Memo1->undo();
}

void TForm2::N10Click() { Memo1->cut(); }

void TForm2::N11Click() { Memo1->copy(); }

void TForm2::N12Click() { Memo1->paste(); }

void TForm2::N14Click() { Memo1->selectAll(); }

void TForm2::N19Click() {
    if (Form1) Form1->N13->trigger();
    activateWindow();
    Memo1->setFocus();
}

void TForm2::Memo1Change() {
    N7->setEnabled(true);
    EditorModified = true;
    const QString text = Memo1->text();
    qsizetype breaks = 0, spaces = 0;
    for (const QChar c : text) {
        if (c == QLatin1Char('\r') || c == QLatin1Char('\n')) ++breaks;
        else if (c == QLatin1Char(' ')) ++spaces;
    }
    const qsizetype withSpaces = text.size() - breaks;
    StatusPanels[0]->setText(QStringLiteral("Знаков (с пробелами): ") + QString::number(withSpaces));
    StatusPanels[1]->setText(QStringLiteral("Знаков (без пробелов): ") + QString::number(withSpaces - spaces));
}

void TForm2::PopupMenu1Popup() {
    const bool selected = Memo1->textCursor().hasSelection();
    N10->setEnabled(selected);
    N11->setEnabled(selected);
    const QMimeData* clip = QApplication::clipboard()->mimeData();
    N12->setEnabled(clip && clip->hasText());
    N14->setEnabled(!Memo1->document()->isEmpty());
}

QAction* TForm2::popupItemFor(const QKeySequence& keys) const {
    for (QAction* a : {N7, N10, N11, N12, N14, N16, N17, N19})
        if (a->shortcut() == keys) return a;
    for (QAction* a : PopupSpeakers)
        if (a->shortcut() == keys) return a;
    return nullptr;
}

QAction* TForm2::mainItemFor(const QKeySequence& keys) const {
    for (QAction* a : {N3, txt1, N8, N6})
        if (a->shortcut() == keys) return a;
    for (QAction* a : MainSpeakers)
        if (a->shortcut() == keys) return a;
    return nullptr;
}

bool TForm2::dispatchShortcut(const QKeySequence& keys) {
    if (QApplication::focusWidget() == Memo1) {
        if (QAction* item = popupItemFor(keys)) {
            PopupMenu1Popup();
            if (item->isEnabled()) item->trigger();
            return true;  // a disabled item still takes its key
        }
    }
    if (QAction* item = mainItemFor(keys)) {
        if (item->isEnabled()) item->trigger();
        return true;
    }
    return false;
}

void TForm2::buildShortcuts() {
    // One window shortcut per key: Qt finds it also under a non-Latin layout; the dispatch
    // then picks the pop-up or the main-menu item.
    QList<QKeySequence> all;
    for (QAction* a : {N3, txt1, N8, N6, N7, N10, N11, N12, N14, N19}) all << a->shortcut();
    for (QAction* a : MainSpeakers) all << a->shortcut();
    for (const QKeySequence& keys : all) {
        auto* s = new QShortcut(keys, this);
        s->setContext(Qt::WindowShortcut);
        connect(s, &QShortcut::activated, this, [this, keys] { dispatchShortcut(keys); });
        connect(s, &QShortcut::activatedAmbiguously, this, [this, keys] { dispatchShortcut(keys); });
    }
    Memo1->installEventFilter(this);
    Memo2->installEventFilter(this);
}

bool TForm2::eventFilter(QObject* watched, QEvent* event) {
    // The text boxes would take their own edit keys (Ctrl+Z, Ctrl+C ...) first: leave the keys
    // that are menu items to the window's shortcuts.
    if (event->type() == QEvent::ShortcutOverride && (watched == Memo1 || watched == Memo2)) {
        auto* key = static_cast<QKeyEvent*>(event);
        const QKeySequence keys(key->keyCombination());
        const bool ours = watched == Memo1 ? (popupItemFor(keys) || mainItemFor(keys)) : mainItemFor(keys) != nullptr;
        if (ours) {
            event->ignore();
            return true;
        }
    }
    return QMainWindow::eventFilter(watched, event);
}
