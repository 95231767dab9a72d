#include "editor/cp1251_text_edit.h"

#include "platform/cp1251_codec.h"

#include <QKeyEvent>
#include <QMimeData>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>

namespace {

// The document keeps paragraphs; the box's text has CR LF between them.
QString toDocument(const QString& s) {
    QString d = cp1251::storable(s);
    d.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    d.replace(QLatin1Char('\r'), QLatin1Char('\n'));  // a lone CR is a line break too
    return d;
}

}  // namespace

Cp1251TextEdit::Cp1251TextEdit(QWidget* parent) : QPlainTextEdit(parent) {}

QString Cp1251TextEdit::text() const {
    // Raw text keeps non-breaking spaces, which toPlainText() would turn into spaces.
    QString t = document()->toRawText();
    t.replace(QChar::ParagraphSeparator, QStringLiteral("\r\n"));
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
    const QString typed = event->text();
    if (!typed.isEmpty() && cp1251::storable(typed) != typed) {
        QKeyEvent replaced(event->type(), event->key(), event->modifiers(), cp1251::storable(typed),
                           event->isAutoRepeat(), ushort(event->count()));
        QPlainTextEdit::keyPressEvent(&replaced);
        return;
    }
    QPlainTextEdit::keyPressEvent(event);
}

void Cp1251TextEdit::inputMethodEvent(QInputMethodEvent* event) {
    if (!event->commitString().isEmpty() && cp1251::storable(event->commitString()) != event->commitString()) {
        QInputMethodEvent replaced(event->preeditString(), event->attributes());
        replaced.setCommitString(cp1251::storable(event->commitString()), event->replacementStart(),
                                 event->replacementLength());
        QPlainTextEdit::inputMethodEvent(&replaced);
        return;
    }
    QPlainTextEdit::inputMethodEvent(event);
}

void Cp1251TextEdit::insertFromMimeData(const QMimeData* source) {
    if (!source->hasText()) return;
    insertAtCaret(source->text());
}
