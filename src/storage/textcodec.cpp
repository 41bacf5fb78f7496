#include "textcodec.h"

#include <QStringDecoder>
#include <QStringEncoder>

namespace TextCodec {

namespace {
// One converter each, reused: making one per field is slow.
QStringDecoder& decoder()
{
    static QStringDecoder d("windows-1252", QStringConverter::Flag::Stateless);
    return d;
}
QStringEncoder& encoder()
{
    static QStringEncoder e("windows-1252", QStringConverter::Flag::Stateless);
    return e;
}
} // namespace

QString decode(QByteArrayView bytes)
{
    if (bytes.isEmpty())
        return QString(); // null, like a field that was never set
    QString s = decoder().decode(bytes);
    decoder().resetState();
    return s;
}

QByteArray encode(const QString& text, bool* ok)
{
    QStringEncoder& e = encoder();
    QByteArray bytes = e.encode(text);
    bool good = !e.hasError();
    e.resetState();
    // The converter may store a look-alike byte for a character it lacks
    // without calling it an error; a round trip tells.
    if (good && bytes.size() != text.size())
        good = false;
    if (good && decode(bytes) != text)
        good = false;
    if (ok)
        *ok = good;
    return bytes;
}

bool canEncode(const QString& text)
{
    bool ok = true;
    encode(text, &ok);
    return ok;
}

QString firstUnencodable(const QString& text)
{
    for (qsizetype i = 0; i < text.size(); ++i) {
        qsizetype len = (text.at(i).isHighSurrogate() && i + 1 < text.size()) ? 2 : 1;
        QString ch = text.mid(i, len);
        if (!canEncode(ch))
            return ch;
        i += len - 1;
    }
    return QString();
}

} // namespace TextCodec
