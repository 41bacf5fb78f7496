#include "convert/contactsfile.h"

#include "convert/fitting.h"
#include "convert/vcard.h"
#include "storage/textcodec.h"

#include <QStringDecoder>

namespace {

const QByteArray Utf8Bom("\xEF\xBB\xBF");

// UTF-16 files (Windows' "Unicode" text, some phones' vCards) made UTF-8, so
// that the readers see one encoding. Empty `encoding` for any other file.
QByteArray fromUtf16(const QByteArray& data, QString* encoding)
{
    const bool little = data.startsWith("\xFF\xFE");
    const bool big = data.startsWith("\xFE\xFF");
    if (!little && !big)
        return data;
    QStringDecoder decoder(little ? QStringDecoder::Utf16LE : QStringDecoder::Utf16BE);
    const QString text = decoder(QByteArrayView(data).sliced(2));
    *encoding =
        little ? QStringLiteral("UTF-16 (little endian)") : QStringLiteral("UTF-16 (big endian)");
    return text.toUtf8();
}

} // namespace

bool ReadContactsFile(const QByteArray& data, ContactsFile* file)
{
    return ReadContactsFile(data, file, [file](Contact& c) { file->contacts.append(c); });
}

bool ReadContactsFile(const QByteArray& input, ContactsFile* file,
                      const std::function<void(Contact&)>& take)
{
    return ReadContactsFile(input, file, 1, [&take](int, Contact& c) { take(c); });
}

bool ReadContactsFile(const QByteArray& input, ContactsFile* file, int parts,
                      const std::function<void(int part, Contact&)>& take)
{
    QByteArray data = fromUtf16(input, &file->encoding);
    if (LooksLikeVCard(data)) {
        // Each card made a contact as soon as it is read, from views of the file.
        ForEachVCardViewInParts(data, &file->strayLines, parts,
                                [&take](int part, const VCardView& card) {
                                    Contact contact = ContactFromVCardView(card);
                                    take(part, contact);
                                });
        return true;
    }
    if ((data.startsWith(Utf8Bom) ? data.mid(Utf8Bom.size()) : data).trimmed().isEmpty())
        return true;

    file->csv = true;
    if (!QByteArrayView(data).isValidUtf8()) {
        // Spreadsheets and mail programs on Windows write their own code
        // page, which is the book's own: read whole as that.
        data = TextCodec::decode(data).toUtf8();
        file->encoding = QStringLiteral("code page 1252");
    }
    QString why;
    if (!ForEachCsvContactInParts(data, &why, parts, take)) {
        file->whyRefused = why;
        return false;
    }
    return true;
}

QStringList FitToCodePage(Contact* contact)
{
    QStringList changes;
    for (int i = 0; i < EntryRecord::FieldCount; ++i) {
        QString& text = contact->entry.field(i);
        if (TextCodec::isPlainLatin1(text))
            continue;
        const QString fitted = FittedText(text);
        if (fitted == text)
            continue;
        changes.append(
            QStringLiteral("the %1 \"%2\" became \"%3\"").arg(FieldLabel(i), text, fitted));
        text = fitted;
    }
    return changes;
}
