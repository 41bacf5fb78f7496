#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

// The program's files hold 8-bit text in the Windows code page 1252, one byte
// per character, whatever the user's locale is.
namespace TextCodec {

QString decode(QByteArrayView bytes);

// The cp1252 bytes of `text`. Sets *ok to false when a character has no
// cp1252 byte (it would be stored as something else).
QByteArray encode(const QString& text, bool* ok = nullptr);

// The same written to `out`, which has room for text.size() bytes; false
// when a character has no cp1252 byte.
bool encodeTo(QStringView text, char* out);

// True when every character is its own byte: Latin-1 without 0x80 to 0x9F
// (which the code page gives other characters). Most texts are; told fast.
bool isPlainLatin1(QStringView text);

// True when every character of `text` can be stored.
bool canEncode(const QString& text);

// The first character of `text` that cannot be stored, or an empty text.
QString firstUnencodable(const QString& text);

} // namespace TextCodec
