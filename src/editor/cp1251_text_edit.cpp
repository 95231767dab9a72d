#include "editor/cp1251_text_edit.h"

#include "platform/cp1251_codec.h"

#include <QKeyEvent>
#include <QMimeData>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QUrl>

namespace {

// Every way of writing a line break becomes the document's one paragraph break.
QString withPlainBreaks(QString s) {
    s.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    s.replace(QLatin1Char('\r'), QLatin1Char('\n'));  // a lone CR is a line break too
    s.replace(QChar::LineSeparator, QLatin1Char('\n'));
    s.replace(QChar::ParagraphSeparator, QLatin1Char('\n'));
    return s;
}


bool isReturn(const QKeyEvent* e) { return e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter; }

}  // namespace

Cp1251TextEdit::Cp1251TextEdit(QWidget* parent) : QPlainTextEdit(parent) {}

QString Cp1251TextEdit::toDocument(const QString& s) const {
    // The document keeps paragraphs; the box's text has CR LF between them.
    return everyCharacter_ ? withPlainBreaks(s) : cp1251::storable(withPlainBreaks(s));
}

QString Cp1251TextEdit::text() const {
    // Raw text keeps non-breaking spaces, which toPlainText() would turn into spaces.
    QString t = document()->toRawText();
    t.replace(QChar::ParagraphSeparator, QStringLiteral("\r\n"));
    t.replace(QChar::LineSeparator, QStringLiteral("\r\n"));
    return t;
}

void Cp1251TextEdit::insertAtCaret(const QString& s) {
    QTextCursor c = textCursor();
    c.insertText(toDocument(s));
    setTextCursor(c);
}

void Cp1251TextEdit::replaceAll(const QString& s) {
    QTextCursor c(document());
    c.select(QTextCursor::Document);
    c.insertText(toDocument(s));
    setTextCursor(c);
}

void Cp1251TextEdit::appendAtEnd(const QString& s) {
    QTextCursor c(document());
    c.movePosition(QTextCursor::End);
    c.insertText(toDocument(s));
    setTextCursor(c);
}

void Cp1251TextEdit::keyPressEvent(QKeyEvent* event) {
    // Desktop key bindings beyond the plain edit keys (Ctrl+K deletes to the end of the line,
    // Ctrl+Y and Ctrl+Shift+Z redo) are not the editor's.
    if (event->matches(QKeySequence::DeleteEndOfLine) || event->matches(QKeySequence::DeleteCompleteLine) ||
        event->matches(QKeySequence::Redo)) {
        event->accept();
        return;
    }
    // Shift+Enter would insert a line separator that the file cannot hold: a break is a break.
    if (isReturn(event) && (event->modifiers() & Qt::ShiftModifier)) {
        QKeyEvent plain(event->type(), event->key(), event->modifiers() & ~Qt::ShiftModifier, QStringLiteral("\r"),
                        event->isAutoRepeat(), ushort(event->count()));
        QPlainTextEdit::keyPressEvent(&plain);
        return;
    }
    const QString typed = event->text();
    if (!typed.isEmpty() && !isReturn(event) && toDocument(typed) != typed) {
        QKeyEvent replaced(event->type(), event->key(), event->modifiers(), toDocument(typed),
                           event->isAutoRepeat(), ushort(event->count()));
        QPlainTextEdit::keyPressEvent(&replaced);
        return;
    }
    QPlainTextEdit::keyPressEvent(event);
}

void Cp1251TextEdit::inputMethodEvent(QInputMethodEvent* event) {
    if (!event->commitString().isEmpty() && toDocument(event->commitString()) != event->commitString()) {
        QInputMethodEvent replaced(event->preeditString(), event->attributes());
        replaced.setCommitString(toDocument(event->commitString()), event->replacementStart(),
                                 event->replacementLength());
        QPlainTextEdit::inputMethodEvent(&replaced);
        return;
    }
    QPlainTextEdit::inputMethodEvent(event);
}

bool Cp1251TextEdit::canInsertFromMimeData(const QMimeData* source) const {
    return source->hasUrls() || QPlainTextEdit::canInsertFromMimeData(source);
}

void Cp1251TextEdit::insertFromMimeData(const QMimeData* source) {
    // Files dropped or pasted here put their paths in the text, one a line; none is opened, so
    // the transcript is never replaced.
    if (source->hasUrls()) {
        QStringList names;
        for (const QUrl& u : source->urls()) names << (u.isLocalFile() ? u.toLocalFile() : u.toString());
        insertAtCaret(names.join(QLatin1Char('\n')));
        return;
    }
    if (!source->hasText()) return;
    insertAtCaret(source->text());
}
