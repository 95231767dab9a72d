// The transcript editor window: its layout, menus, transcript files, insertions, counts and
// its close question. GUI thread.
#pragma once

#include "editor/transcript_file.h"

#include <QMainWindow>

#include <map>

class QAction;
class QFileDialog;
class QLabel;
class QMenu;
class QShortcut;
class QSplitter;
class QStatusBar;
class QTimer;
class Cp1251TextEdit;

class EditorWindow : public QMainWindow {
    Q_OBJECT
public:
    explicit EditorWindow(QWidget* parent = nullptr);

    // The caption names the transcript's file: an absolute path.
    bool pathTestPasses() const;

    // "Файл" commands. Each may open a file dialog or a message box: a nested event loop in
    // which timers and hot keys still run, so none acts afterwards on state read before it.
    void openTranscript();
    void save();
    void saveAs();
    void saveUnderSoundFileName();
    // Closing: true when the window may hide. May open the save question (re-entered as above).
    bool mayClose();
    void onShown();

    // "Вставить" and pop-up commands.
    void insertPlayTime();  // appends the play time
    void insertFileName();  // appends the file name
    void onPopupInsertFileNameTriggered();
    void onPopupInsertPlayTimeTriggered();
    void insertCountSummary();  // appends the count summary
    void insertSpeaker(int k);  // the label of speaker k, 1 to 9
    void undo();
    void cut();
    void copy();
    void paste();
    void selectAll();
    void markRecordingProcessed();
    void onTranscriptChanged();
    void prepareContextMenu();

    // True when the last save command's write failed (its error box has shown).
    bool lastWriteFailed() const { return writeFailed_; }

    // Offers back the text of a recovery copy that a crash left behind (program start). Only
    // "Нет" gives it up (moved aside to a dated file); Escape and the close box keep it for the
    // next start.
    void offerRecovery();
    // At the program's end: a copy of unsaved text is written now and kept; else it goes.
    void keepOrRemoveRecoveryCopyAtEnd();

    // How the open transcript is stored.
    transcript::Encoding encoding() const { return encoding_; }
    void setEncoding(transcript::Encoding encoding);
    // Shown once when the recovery copy cannot be written.
    QLabel* recoveryWarning = nullptr;

    // Appends a line to the transcript by the rule of the appending commands.
    void appendLine(const QString& line);

    Cp1251TextEdit* transcriptEdit = nullptr;
    Cp1251TextEdit* speakersEdit = nullptr;
    QSplitter* splitter = nullptr;
    QStatusBar* editorStatusBar = nullptr;
    QLabel* statusPanels[2] = {nullptr, nullptr};
    QFileDialog* saveDialog = nullptr;
    QFileDialog* openDialog = nullptr;
    QMenu* fileMenu = nullptr;  // "Файл"
    QAction* openAction = nullptr;
    QAction* saveAction = nullptr;
    QAction* saveAsAction = nullptr;
    QAction* saveUnderSoundFileNameAction = nullptr;
    QMenu* insertMenu = nullptr;  // "Вставить"
    QAction* insertPlayTimeAction = nullptr;
    QAction* insertFileNameAction = nullptr;
    QMenu* speakerMenu = nullptr;
    QAction* speakerActions[9] = {};  // Ctrl+1 .. Ctrl+9
    QMenu* contextMenu = nullptr;
    QAction* undoAction = nullptr;
    QAction* cutAction = nullptr;
    QAction* copyAction = nullptr;
    QAction* pasteAction = nullptr;
    QAction* selectAllAction = nullptr;
    QAction* popupInsertFileNameAction = nullptr;
    QAction* popupInsertPlayTimeAction = nullptr;
    QAction* countSummaryAction = nullptr;
    QAction* markProcessedAction = nullptr;
    QMenu* popupSpeakerMenu = nullptr;
    QAction* popupSpeakerActions[9] = {};  // the same in the pop-up menu

protected:
    void closeEvent(QCloseEvent* event) override;
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void buildLayout();
    void buildMenus();
    void buildShortcuts();
    // Runs the command bound to `keys` by the dispatch rules; false if none is bound.
    bool dispatchShortcut(const QKeySequence& keys);
    QAction* popupItemFor(const QKeySequence& keys) const;
    QAction* mainItemFor(const QKeySequence& keys) const;
    // Saves to `path`; shows the error box and returns false when the write fails.
    bool saveTo(const QString& path);
    // Save as from the dialog; false when cancelled or failed.
    bool saveThroughDialog();
    bool askSave();

    // The text is saved or given up: no recovery copy is kept for it.
    void markSaved();
    // Runs a few seconds after the text changed: keeps or removes the recovery copy.
    void keepRecoveryCopy();

    QTimer* recoveryTimer_ = nullptr;
    QString saveName_;  // the name the save dialog proposes next
    bool writeFailed_ = false;
    transcript::Encoding encoding_ = transcript::Encoding::Cp1251;
    bool recoveryWarned_ = false;
};
