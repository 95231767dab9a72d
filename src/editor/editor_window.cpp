// The editor window's layout and menus, and its transcript files: open, save, save as, save
// under the sound file's name, and the question asked on closing with unsaved text.
#include "editor/editor_window.h"

#include "app/main_window.h"
#include "app/player_state.h"
#include "editor/cp1251_text_edit.h"
#include "editor/transcript_file.h"

#include <QAction>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QDir>
#include <QFileDialog>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QSplitter>
#include <QStatusBar>
#include <QTimer>
#include <QVBoxLayout>

namespace {

// Resolved against the process's current directory, not the program's folder: with the current
// directory /a/b, the dialogs start in /a/Text when that folder exists.
const QString kTextFolder = QStringLiteral("../Text");

// Returns the new item, given an object name so it can be found by name; items without keys get no
// shortcut at all.
QAction* addItem(QMenu* menu, const char* name, const QString& caption, const QKeySequence& keys = {}) {
    auto* a = menu->addAction(caption);
    a->setObjectName(name);
    if (!keys.isEmpty()) {
        // The key is shown in the menu; the window's own dispatch acts on it.
        a->setShortcut(keys);
        // A wider context would make Ctrl+F, Ctrl+T and Ctrl+1 to Ctrl+9, each bound to both a
        // main-menu item and a pop-up item, clash as ambiguous, and then neither item would run.
        a->setShortcutContext(Qt::WidgetShortcut);
    }
    return a;
}

// Called before every exec, so each dialog reopens in the Text folder rather than where the user
// last browsed; when that folder is missing it falls back to the current directory.
void startIn(QFileDialog* dialog) {
    const QString folder = QDir::current().filePath(kTextFolder);
    dialog->setDirectory(QDir(folder).exists() ? QDir(folder).absolutePath() : QDir::currentPath());
}

}  // namespace

// buildLayout must run before buildMenus, which connects to transcriptEdit's signals and would
// otherwise connect from a null sender.
EditorWindow::EditorWindow(QWidget* parent) : QMainWindow(parent) {
    setObjectName("editorWindow");
    setWindowTitle(QStringLiteral("Редактор"));
    buildLayout();
    buildMenus();
    buildShortcuts();
    // A client area of 1025 x 489 below the menu bar; the outer frame's corner at (208, 158).
    resize(1025, 489 + menuBar()->sizeHint().height());
    move(208, 158);
}

// Builds the two editing panes side by side, the status bar and the two reusable file dialogs;
// every widget is owned through its Qt parent.
void EditorWindow::buildLayout() {
    auto* panel = new QWidget(this);
    panel->setObjectName("editorPanel");
    auto* layout = new QVBoxLayout(panel);
    layout->setContentsMargins(0, 0, 0, 0);
    splitter = new QSplitter(Qt::Horizontal, panel);
    splitter->setObjectName("splitter");
    splitter->setHandleWidth(8);
    // Neither pane can be dragged down to nothing.
    splitter->setChildrenCollapsible(false);
    transcriptEdit = new Cp1251TextEdit(splitter);
    transcriptEdit->setObjectName("transcriptEdit");
    QFont mono(QStringLiteral("Liberation Mono"));
    mono.setPixelSize(16);
    transcriptEdit->setFont(mono);
    transcriptEdit->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    transcriptEdit->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    // The built-in menu is replaced by contextMenu, which the customContextMenuRequested handler
    // in buildMenus shows.
    transcriptEdit->setContextMenuPolicy(Qt::CustomContextMenu);
    speakersEdit = new Cp1251TextEdit(splitter);
    speakersEdit->setObjectName("speakersEdit");
    speakersEdit->setLineWrapMode(QPlainTextEdit::NoWrap);
    speakersEdit->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    speakersEdit->setToolTip(QStringLiteral("Собеседников вносить с новой строки"));
    splitter->addWidget(transcriptEdit);
    splitter->addWidget(speakersEdit);
    // On resize only the transcript pane grows or shrinks; the speakers pane keeps its width.
    splitter->setStretchFactor(0, 1);
    splitter->setStretchFactor(1, 0);
    // 879 for the transcript plus 138 for the speakers plus the 8-pixel handle fills the
    // 1025-pixel client width set in the constructor.
    splitter->setSizes({1025 - 138 - 8, 138});
    layout->addWidget(splitter);
    setCentralWidget(panel);
    setTabOrder(transcriptEdit, speakersEdit);
    transcriptEdit->setFocus();

    editorStatusBar = new QStatusBar(this);
    editorStatusBar->setObjectName("editorStatusBar");
    editorStatusBar->setFixedHeight(19);
    const int widths[2] = {250, 150};
    for (int i = 0; i < 2; ++i) {
        statusPanels[i] = new QLabel(editorStatusBar);
        statusPanels[i]->setObjectName(QString("statusPanel%1").arg(i));
        statusPanels[i]->setFrameStyle(QFrame::Panel | QFrame::Sunken);
        // The last panel takes the rest of the bar.
        if (i == 0) statusPanels[i]->setFixedWidth(widths[i]);
        else statusPanels[i]->setMinimumWidth(widths[i]);
        // The stretch is the loop index: 0 for the fixed first panel and 1 for the second, which
        // shares whatever space is left with the warning label.
        editorStatusBar->addWidget(statusPanels[i], i);
    }
    recoveryWarning = new QLabel(editorStatusBar);
    recoveryWarning->setObjectName("recoveryWarning");
    // Hidden until the recovery copy cannot be written; it then takes its share of the bar.
    recoveryWarning->hide();
    editorStatusBar->addWidget(recoveryWarning, 1);
    setStatusBar(editorStatusBar);

    // The dialogs are made once and kept; each use resets their folder and the name they propose.
    // Both use Qt's own dialog rather than the platform's.
    saveDialog = new QFileDialog(this);
    saveDialog->setObjectName("saveDialog");
    saveDialog->setOption(QFileDialog::DontUseNativeDialog);
    saveDialog->setAcceptMode(QFileDialog::AcceptSave);
    saveDialog->setFileMode(QFileDialog::AnyFile);
    startIn(saveDialog);
    openDialog = new QFileDialog(this);
    openDialog->setObjectName("openDialog");
    openDialog->setOption(QFileDialog::DontUseNativeDialog);
    openDialog->setAcceptMode(QFileDialog::AcceptOpen);
    // A name that does not exist then fails in transcript::read, and openTranscript shows that
    // error box.
    openDialog->setFileMode(QFileDialog::AnyFile);  // the chosen name need not exist
    startIn(openDialog);
}

// Builds the Файл and Вставить menus and the pop-up menu, links each item to its command and wires
// the recovery timer. Several keys appear twice, once in a main menu and once in the pop-up; which
// item runs is decided by the window's dispatch.
void EditorWindow::buildMenus() {
    fileMenu = menuBar()->addMenu(QStringLiteral("Файл"));
    fileMenu->setObjectName("fileMenu");
    openAction = addItem(fileMenu, "openAction", QStringLiteral("Открыть"));
    saveAction = addItem(fileMenu, "saveAction", QStringLiteral("Сохранить"), QKeySequence(Qt::CTRL | Qt::Key_S));
    saveAsAction = addItem(fileMenu, "saveAsAction", QStringLiteral("Сохранить как"));
    saveUnderSoundFileNameAction = addItem(fileMenu, "saveUnderSoundFileNameAction", QStringLiteral("Сохранить под именем файла звука .txt"), QKeySequence(Qt::CTRL | Qt::Key_Q));
    connect(openAction, &QAction::triggered, this, &EditorWindow::openTranscript);
    connect(saveAction, &QAction::triggered, this, &EditorWindow::save);
    connect(saveAsAction, &QAction::triggered, this, &EditorWindow::saveAs);
    connect(saveUnderSoundFileNameAction, &QAction::triggered, this, &EditorWindow::saveUnderSoundFileName);

    insertMenu = menuBar()->addMenu(QStringLiteral("Вставить"));
    insertMenu->setObjectName("insertMenu");
    insertPlayTimeAction = addItem(insertMenu, "insertPlayTimeAction", QStringLiteral("Тайминг"), QKeySequence(Qt::CTRL | Qt::Key_T));
    insertFileNameAction = addItem(insertMenu, "insertFileNameAction", QStringLiteral("Имя файла"), QKeySequence(Qt::CTRL | Qt::Key_F));
    // Filled with the nine speaker items by the loop below.
    speakerMenu = insertMenu->addMenu(QStringLiteral("Собеседника №"));
    speakerMenu->setObjectName("speakerMenu");
    connect(insertPlayTimeAction, &QAction::triggered, this, &EditorWindow::insertPlayTime);
    connect(insertFileNameAction, &QAction::triggered, this, &EditorWindow::insertFileName);

    contextMenu = new QMenu(this);
    contextMenu->setObjectName("contextMenu");
    undoAction = addItem(contextMenu, "undoAction", QStringLiteral("Отмена"), QKeySequence(Qt::CTRL | Qt::Key_Z));
    undoAction->setEnabled(false);
    contextMenu->addSeparator()->setObjectName("contextSeparator1");
    cutAction = addItem(contextMenu, "cutAction", QStringLiteral("Вырезать"), QKeySequence(Qt::CTRL | Qt::Key_X));
    copyAction = addItem(contextMenu, "copyAction", QStringLiteral("Копировать"), QKeySequence(Qt::CTRL | Qt::Key_C));
    pasteAction = addItem(contextMenu, "pasteAction", QStringLiteral("Вставить"), QKeySequence(Qt::CTRL | Qt::Key_V));
    contextMenu->addSeparator()->setObjectName("contextSeparator2");
    selectAllAction = addItem(contextMenu, "selectAllAction", QStringLiteral("Выделить все"), QKeySequence(Qt::CTRL | Qt::Key_A));
    contextMenu->addSeparator()->setObjectName("contextSeparator3");
    // Ctrl+F and Ctrl+T repeat the keys of the Вставить menu's items, so the same key is shown in
    // both menus.
    popupInsertFileNameAction = addItem(contextMenu, "popupInsertFileNameAction", QStringLiteral("Вставить имя файла"), QKeySequence(Qt::CTRL | Qt::Key_F));
    popupInsertPlayTimeAction = addItem(contextMenu, "popupInsertPlayTimeAction", QStringLiteral("Вставить тайминг"), QKeySequence(Qt::CTRL | Qt::Key_T));
    countSummaryAction = addItem(contextMenu, "countSummaryAction", QStringLiteral("Вставить сведения о сумме знаков"));
    markProcessedAction = addItem(contextMenu, "markProcessedAction", QStringLiteral("Отметить файл, как  \"Обработан\" и удалить из списка"),
                  QKeySequence(Qt::CTRL | Qt::Key_O));
    contextMenu->addSeparator()->setObjectName("contextSeparator4");
    popupSpeakerMenu = contextMenu->addMenu(QStringLiteral("Вставить собеседника"));
    popupSpeakerMenu->setObjectName("popupSpeakerMenu");
    connect(undoAction, &QAction::triggered, this, &EditorWindow::undo);
    connect(cutAction, &QAction::triggered, this, &EditorWindow::cut);
    connect(copyAction, &QAction::triggered, this, &EditorWindow::copy);
    connect(pasteAction, &QAction::triggered, this, &EditorWindow::paste);
    connect(selectAllAction, &QAction::triggered, this, &EditorWindow::selectAll);
    connect(popupInsertFileNameAction, &QAction::triggered, this, &EditorWindow::onPopupInsertFileNameTriggered);
    connect(popupInsertPlayTimeAction, &QAction::triggered, this, &EditorWindow::onPopupInsertPlayTimeTriggered);
    connect(countSummaryAction, &QAction::triggered, this, &EditorWindow::insertCountSummary);
    connect(markProcessedAction, &QAction::triggered, this, &EditorWindow::markRecordingProcessed);

    // k runs from 1 to 9 and Qt's digit key codes are consecutive, so Key_0 + k is digit k: k = 3
    // gives Ctrl+3 and the items speakerAction3 and popupSpeakerAction3 at index 2, both calling
    // insertSpeaker(3).
    for (int k = 1; k <= 9; ++k) {
        const QKeySequence keys(Qt::CTRL | Qt::Key(Qt::Key_0 + k));
        const QByteArray mainName = "speakerAction" + QByteArray::number(k);
        const QByteArray popupName = "popupSpeakerAction" + QByteArray::number(k);
        speakerActions[k - 1] = addItem(speakerMenu, mainName.constData(), QString::number(k), keys);
        popupSpeakerActions[k - 1] = addItem(popupSpeakerMenu, popupName.constData(), QString::number(k), keys);
        // k is captured by value, so each item keeps its own number after the loop ends.
        connect(speakerActions[k - 1], &QAction::triggered, this, [this, k] { insertSpeaker(k); });
        connect(popupSpeakerActions[k - 1], &QAction::triggered, this, [this, k] { insertSpeaker(k); });
    }

    // prepareContextMenu runs before each showing so the items match the current state. The point
    // arrives in viewport coordinates, so it is mapped from the viewport and not from the edit
    // itself.
    connect(transcriptEdit, &QWidget::customContextMenuRequested, this, [this](const QPoint& at) {
        prepareContextMenu();
        contextMenu->popup(transcriptEdit->viewport()->mapToGlobal(at));
    });
    connect(transcriptEdit, &QPlainTextEdit::textChanged, this, &EditorWindow::onTranscriptChanged);
    // A single shot of 2000 ms: keepRecoveryCopy runs once for each burst of changes.
    recoveryTimer_ = new QTimer(this);
    recoveryTimer_->setSingleShot(true);
    recoveryTimer_->setInterval(2000);
    connect(recoveryTimer_, &QTimer::timeout, this, &EditorWindow::keepRecoveryCopy);
    // Started by a change only: nothing wakes while the text stays as it is.
    connect(transcriptEdit, &QPlainTextEdit::textChanged, this, [this] {
        // A running timer is not restarted, so steady typing cannot postpone the copy: changes at
        // 0, 1.5 and 1.9 s give one copy at 2.0 s, and a change at 2.5 s starts the next one, due
        // at 4.5 s.
        if (!recoveryTimer_->isActive()) recoveryTimer_->start();
    });
}

// The title is Редактор from the constructor until a file is opened or saved through a dialog; the
// paths those dialogs return are absolute and so start with '/'.
bool EditorWindow::pathTestPasses() const { return windowTitle().startsWith(QLatin1Char('/')); }

// Spontaneous show events come from the window system, such as restoring a minimised window;
// onShown runs only for shows the program asks for.
void EditorWindow::showEvent(QShowEvent* event) {
    QMainWindow::showEvent(event);
    if (!event->spontaneous()) onShown();
}

void EditorWindow::onShown() {
    // With no file named, Save is switched off, and save() then does nothing until Save as or
    // Открыть switches it on again.
    if (!pathTestPasses()) saveAction->setEnabled(false);
}

// writeFailed_ is only set here and never cleared here: each save command clears it first, so that
// mayClose reads the result of that command alone.
bool EditorWindow::saveTo(const QString& path) {
    const QString error = transcript::write(path, transcriptEdit->text(), encoding_);
    if (error.isEmpty()) return true;
    QMessageBox::critical(this, QCoreApplication::applicationName(), error);
    writeFailed_ = true;
    return false;
}

// The dialog proposes saveName_. The chosen path is remembered even when the write then fails, so
// the next dialog proposes it again. Only a completed write renames the window and marks the text
// saved.
bool EditorWindow::saveThroughDialog() {
    startIn(saveDialog);
    saveDialog->selectFile(saveName_);
    if (saveDialog->exec() != QDialog::Accepted || saveDialog->selectedFiles().isEmpty()) return false;
    const QString path = saveDialog->selectedFiles().first();
    saveName_ = path;
    if (!saveTo(path)) return false;
    // The title now names the file, so pathTestPasses holds and the next Save writes straight to
    // it.
    setWindowTitle(path);
    markSaved();
    return true;
}

void EditorWindow::save() {
    // Cleared first so that a failure left by an earlier command is not read as this one's.
    writeFailed_ = false;
    if (!saveAction->isEnabled()) return;
    // A direct write that fails says nothing: the dialog offers another place.
    if (pathTestPasses() && transcript::write(windowTitle(), transcriptEdit->text(), encoding_).isEmpty()) {
        markSaved();
        return;
    }
    // Reached when no file is named or the direct write failed.
    saveThroughDialog();
}

void EditorWindow::saveAs() {
    writeFailed_ = false;
    // Switches Save back on, which onShown may have switched off while no file was named.
    if (saveThroughDialog()) saveAction->setEnabled(true);
}

void EditorWindow::saveUnderSoundFileName() {
    // The dialog still opens; this only sets the name it proposes. A sound file with the base name
    // rec01 gives rec01.txt.
    saveName_ = player::currentBaseName + QStringLiteral(".txt");
    saveAs();
}

void EditorWindow::setEncoding(transcript::Encoding encoding) {
    encoding_ = encoding;
    // Only CP1251 limits which characters the box keeps; the UTF-8 forms can store any character,
    // so with them the box keeps every one.
    transcriptEdit->setKeepsEveryCharacter(encoding != transcript::Encoding::Cp1251);
}

void EditorWindow::openTranscript() {
    if (editorModified) {
        // Unsaved text is not replaced without a word.
        const auto answer = QMessageBox::question(this, QStringLiteral("Предупреждение"), QStringLiteral("Сохранить файл?"),
                                                  QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel,
                                                  QMessageBox::Yes);
        if (answer == QMessageBox::Cancel) return;
        if (answer == QMessageBox::Yes) {
            // Save writes straight to the named file; with no file named, Save as asks where to
            // save.
            if (pathTestPasses()) save();
            else saveAs();
            if (editorModified) return;  // not saved (cancelled or failed): the text stays
        }
    }
    // Reached after No, after a completed save, or when nothing was changed.
    startIn(openDialog);
    if (openDialog->exec() != QDialog::Accepted || openDialog->selectedFiles().isEmpty()) return;
    const QString path = openDialog->selectedFiles().first();
    const transcript::ReadResult r = transcript::read(path);
    if (!r.ok) {
        QMessageBox::critical(this, QCoreApplication::applicationName(), r.error);
        return;
    }
    // Kept so that a later save writes the file back in the encoding it was read in.
    setEncoding(r.encoding);
    // Text equal to the box's changes nothing and signals no change.
    if (r.text != transcriptEdit->text()) transcriptEdit->replaceAll(r.text);
    setWindowTitle(path);
    // Switched on again in case onShown switched it off before any file was named.
    saveAction->setEnabled(true);
}

// Parented to mainWindow rather than to the editor. Any answer but No counts as yes.
bool EditorWindow::askSave() {
    return QMessageBox::question(mainWindow, QStringLiteral("Предупреждение"), QStringLiteral("Сохранить файл?"),
                                 QMessageBox::Yes | QMessageBox::No) != QMessageBox::No;
}

// Two cases. With no file named, Yes runs Save as; with a file named, Yes runs Save. No gives the
// text up through markSaved and lets the window hide. A failed write keeps the window open.
bool EditorWindow::mayClose() {
    if (!pathTestPasses() && editorModified) {
        if (!askSave()) {
            markSaved();
            return true;
        }
        // trigger() runs saveAs through the action's signal. A completed save renames the window,
        // so the block below then sees a file named.
        saveAsAction->trigger();
        if (writeFailed_) return false;  // the error box showed; the editor stays open
    }
    // Also reached right after a Save as in the block above; it asks again only if the text is
    // still marked modified.
    if (pathTestPasses() && editorModified) {
        if (!askSave()) {
            markSaved();
        } else {
            saveAction->trigger();
            if (writeFailed_) return false;
        }
    }
    return true;
}

void EditorWindow::closeEvent(QCloseEvent* event) {
    // At the end of the program the main window's question has covered unsaved text.
    if (mainWindow && mainWindow->endRequested()) {
        event->accept();
        return;
    }
    // Ignoring the event keeps the window shown.
    if (mayClose()) event->accept();
    else event->ignore();
}
