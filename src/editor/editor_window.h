// The transcript editor window. GUI thread.
#pragma once

#include <QMainWindow>

class QAction;
class QMenu;
class QPlainTextEdit;

class TForm2 : public QMainWindow {
    Q_OBJECT
public:
    explicit TForm2(QWidget* parent = nullptr);

    // The caption names a file: an absolute path.
    bool pathTestPasses() const;

    QPlainTextEdit* Memo1 = nullptr;
    QPlainTextEdit* Memo2 = nullptr;
    QAction* N3 = nullptr;  // Save
    QAction* N4 = nullptr;  // Save as
};
