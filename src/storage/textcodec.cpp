#include "storage/textcodec.h"

#include <cstring>

namespace TextCodec {

namespace {
// The characters of bytes 0x80 to 0x9F; the other bytes are the characters
// of the same number. The five bytes the code page leaves open stand for the
// control characters of their number, as the system's windows-1252 decoder
// reads them, so every byte comes back as it was.
constexpr char16_t HighBlock[32] = {0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,
                                    0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

// The byte of `c`, or -1 when the code page has none.
int byteOf(char16_t c)
{
    if (c < 0x80 || (c >= 0xA0 && c <= 0xFF))
        return c;
    for (int i = 0; i < 32; ++i)
        if (HighBlock[i] == c)
            return 0x80 + i;
    return -1;
}
} // namespace

// Decoded by the same table: one byte is one character, and a general
// decoder costs several times as much on every field read.
QString decode(QByteArrayView bytes)
{
    if (bytes.isEmpty())
        return QString(); // null, like a field that was never set
    QString s(bytes.size(), Qt::Uninitialized);
    char16_t* out = reinterpret_cast<char16_t*>(s.data());
    for (char b : bytes) {
        const auto u = static_cast<unsigned char>(b);
        *out++ = (u >= 0x80 && u < 0xA0) ? HighBlock[u - 0x80] : char16_t(u);
    }
    return s;
}

// Encoded by table rather than by an encoder object: the encoder keeps its
// error flag set after a character it lacks, even across resetState(), so a
// reused one would refuse every text after the first refusal.
QByteArray encode(const QString& text, bool* ok)
{
    QByteArray bytes(text.size(), Qt::Uninitialized);
    const bool good = encodeTo(text, bytes.data());
    if (ok)
        *ok = good;
    return bytes;
}

// Four characters at a time while they are ASCII.
qsizetype asciiPrefix(const char16_t* in, qsizetype size)
{
    qsizetype i = 0;
    for (; i + 4 <= size; i += 4) {
        quint64 w;
        std::memcpy(&w, in + i, sizeof w);
        if (w & 0xFF80FF80FF80FF80ULL)
            break;
    }
    return i;
}

bool isPlainLatin1(QStringView text)
{
    const char16_t* in = text.utf16();
    const qsizetype size = text.size();
    for (qsizetype i = asciiPrefix(in, size); i < size; ++i) {
        const char16_t c = in[i];
        if (c > 0xFF || (c >= 0x80 && c < 0xA0))
            return false;
    }
    return true;
}

bool encodeTo(QStringView text, char* out)
{
    bool good = true;
    const char16_t* in = text.utf16();
    const qsizetype size = text.size();
    const qsizetype ascii = asciiPrefix(in, size);
    for (qsizetype i = 0; i < ascii; ++i)
        out[i] = char(in[i]);
    for (qsizetype i = ascii; i < size; ++i) {
        const char16_t c = in[i];
        if (c < 0x80 || (c >= 0xA0 && c <= 0xFF)) {
            out[i] = char(c);
            continue;
        }
        const int b = byteOf(c);
        good = good && b >= 0;
        out[i] = b < 0 ? '?' : char(b);
    }
    return good;
}

bool canEncode(const QString& text)
{
    for (const QChar ch : text) {
        if (byteOf(ch.unicode()) < 0)
            return false;
    }
    return true;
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
