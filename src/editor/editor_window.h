// The transcript editor window: its layout, menus, transcript files, insertions, counts and
// its close question. GUI thread.
#pragma once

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

class TForm2 : public QMainWindow {
    Q_OBJECT
public:
    explicit TForm2(QWidget* parent = nullptr);

    // The caption names the transcript's file: an absolute path.
    bool pathTestPasses() const;

    // "Файл" commands.
    void N5Click();    // Open
    void N3Click();    // Save
    void N4Click();    // Save as
    void txt1Click();  // Save under the sound file's name
    // Closing: true when the window may hide.
    bool FormCloseQuery();
    void FormShow();

    // "Вставить" and pop-up commands.
    void N8Click();   // append the play time
    void N6Click();   // append the file name
    void N16Click();
    void N17Click();
    void N18Click();  // append the count summary
    void insertSpeaker(int k);  // the label of speaker k, 1 to 9
    void N110Click() { insertSpeaker(1); }
    void N22Click() { insertSpeaker(2); }
    void N31Click() { insertSpeaker(3); }
    void N41Click() { insertSpeaker(4); }
    void N51Click() { insertSpeaker(5); }
    void N61Click() { insertSpeaker(6); }
    void N71Click() { insertSpeaker(7); }
    void N81Click() { insertSpeaker(8); }
    void N91Click() { insertSpeaker(9); }
    void N7Click();   // undo
    void N10Click();  // cut
    void N11Click();  // copy
    void N12Click();  // paste
    void N14Click();  // select all
    void N19Click();  // mark the recording processed
    void Memo1Change();
    void PopupMenu1Popup();

    // True when the last save command's write failed (its error box has shown).
    bool lastWriteFailed() const { return writeFailed_; }

    // Offers back the text of a recovery copy that a crash left behind (program start).
    void offerRecovery();

    // Appends a line to the transcript by the rule of the appending commands.
    void appendLine(const QString& line);

    Cp1251TextEdit* Memo1 = nullptr;
    Cp1251TextEdit* Memo2 = nullptr;
    QSplitter* Splitter1 = nullptr;
    QStatusBar* StatusBar1 = nullptr;
    QLabel* StatusPanels[2] = {nullptr, nullptr};
    QFileDialog* SaveDialog1 = nullptr;
    QFileDialog* OpenDialog1 = nullptr;
    QMenu* N2 = nullptr;  // "Файл"
    QAction* N5 = nullptr;
    QAction* N3 = nullptr;
    QAction* N4 = nullptr;
    QAction* txt1 = nullptr;
    QMenu* N1 = nullptr;  // "Вставить"
    QAction* N8 = nullptr;
    QAction* N6 = nullptr;
    QMenu* N23 = nullptr;
    QAction* MainSpeakers[9] = {};  // N111, N24, N32 .. N92
    QMenu* PopupMenu1 = nullptr;
    QAction* N7 = nullptr;
    QAction* N10 = nullptr;
    QAction* N11 = nullptr;
    QAction* N12 = nullptr;
    QAction* N14 = nullptr;
    QAction* N16 = nullptr;
    QAction* N17 = nullptr;
    QAction* N18 = nullptr;
    QAction* N19 = nullptr;
    QMenu* N21 = nullptr;
    QAction* PopupSpeakers[9] = {};  // N110, N22, N31 .. N91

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
};
