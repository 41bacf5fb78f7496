#include "convert/syncstate.h"

#include <QCryptographicHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace {

const QString Format = QStringLiteral("quintabell-sync 1");

} // namespace

QString SyncStateFileName(const QString& folder)
{
    return folder + QStringLiteral("/.quintabell-sync.json");
}

QByteArray SyncStateBytes(const SyncState& state)
{
    QJsonArray pairs;
    for (const SyncPair& pair : state.pairs) {
        QJsonArray fields;
        for (int i = 0; i < EntryRecord::FieldCount; ++i)
            fields.append(pair.base.field(i));
        QJsonObject o;
        o.insert(QStringLiteral("file"), pair.file);
        o.insert(QStringLiteral("uid"), pair.uid);
        o.insert(QStringLiteral("sha256"), QString::fromLatin1(pair.hash));
        o.insert(QStringLiteral("entry"), fields);
        pairs.append(o);
    }
    QJsonObject root;
    root.insert(QStringLiteral("format"), Format);
    root.insert(QStringLiteral("pairs"), pairs);
    return QJsonDocument(root).toJson(QJsonDocument::Indented);
}

bool ParseSyncState(const QByteArray& bytes, SyncState* state, QString* why)
{
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(bytes, &error);
    if (error.error != QJsonParseError::NoError) {
        *why = QStringLiteral("it is not JSON (%1 at byte %2)")
                   .arg(error.errorString())
                   .arg(error.offset);
        return false;
    }
    const QJsonObject root = doc.object();
    if (root.value(QStringLiteral("format")).toString() != Format) {
        *why = QStringLiteral("it does not say it is \"%1\"").arg(Format);
        return false;
    }
    state->pairs.clear();
    const QJsonArray pairs = root.value(QStringLiteral("pairs")).toArray();
    for (const QJsonValue& value : pairs) {
        const QJsonObject o = value.toObject();
        const QJsonArray fields = o.value(QStringLiteral("entry")).toArray();
        SyncPair pair;
        pair.file = o.value(QStringLiteral("file")).toString();
        pair.uid = o.value(QStringLiteral("uid")).toString();
        pair.hash = o.value(QStringLiteral("sha256")).toString().toLatin1();
        if (pair.file.isEmpty() || fields.size() != EntryRecord::FieldCount) {
            *why = QStringLiteral("pair %1 is incomplete").arg(state->pairs.size() + 1);
            return false;
        }
        // A card is a file in the folder itself: a name that leads elsewhere
        // would have the sync write or move files there.
        if (pair.file.contains(u'/') || pair.file.startsWith(u'.') ||
            pair.file.contains(QChar(0))) {
            *why = QStringLiteral("pair %1 names no card of the folder: \"%2\"")
                       .arg(state->pairs.size() + 1)
                       .arg(pair.file);
            return false;
        }
        for (int i = 0; i < EntryRecord::FieldCount; ++i)
            pair.base.field(i) = fields.at(i).toString();
        state->pairs.append(pair);
    }
    return true;
}

QByteArray CardHash(const QByteArray& bytes)
{
    return QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex();
}
