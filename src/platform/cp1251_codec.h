// The Windows Cyrillic code page (1251) of transcript files. Every byte 0 to 255 decodes to a
// character that encodes back to the same byte (0x98, undefined in the code page, takes a
// private code point). Any thread.
#pragma once

#include <QByteArray>
#include <QString>

namespace cp1251 {

QString decode(const QByteArray& bytes);
// Characters the code page cannot store become '?'.
QByteArray encode(const QString& text);
bool canStore(QChar c);
// The text with every character the code page cannot store replaced by '?'.
QString storable(const QString& text);

}  // namespace cp1251
