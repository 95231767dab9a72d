// A plain-text box that holds only characters the transcript's code page can store: any other
// character becomes '?' as it enters, by typing, pasting or dropping (unless the transcript is
// UTF-8). Its text is read and set with CR LF line breaks. GUI thread.
#pragma once

#include <QPlainTextEdit>

class Cp1251TextEdit : public QPlainTextEdit {
    Q_OBJECT
public:
    explicit Cp1251TextEdit(QWidget* parent);

    // The whole text, line breaks as CR LF.
    QString text() const;
    // Replaces the selection (or inserts at the caret) as one undoable edit; CR LF or LF in
    // `s` make line breaks.
    void insertAtCaret(const QString& s);
    // Replaces the whole text as one undoable edit.
    void replaceAll(const QString& s);
    // Adds `s` at the end as one undoable edit and leaves the caret at the end.
    void appendAtEnd(const QString& s);
    // For a transcript stored as UTF-8: every character is kept as it enters.
    void setKeepsEveryCharacter(bool keeps) { everyCharacter_ = keeps; }
    bool keepsEveryCharacter() const { return everyCharacter_; }

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void inputMethodEvent(QInputMethodEvent* event) override;
    bool canInsertFromMimeData(const QMimeData* source) const override;
    void insertFromMimeData(const QMimeData* source) override;

private:
    QString toDocument(const QString& s) const;
    bool everyCharacter_ = false;
};
