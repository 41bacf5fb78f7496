#include "convert/syncmerge.h"

#include "convert/mapping.h"
#include "convert/vcardedit.h"

#include <QHash>
#include <QSet>

namespace {

QString keyOf(const EntryRecord& e)
{
    QString key;
    for (int i = 0; i < EntryRecord::FieldCount; ++i) {
        key += e.field(i);
        key += QChar(0x1f);
    }
    return key;
}

// The telephones and e-mail address an entry can be known by.
QStringList contactPoints(const EntryRecord& e)
{
    QStringList points;
    for (int f = 0; f < EntryRecord::FieldCount; ++f) {
        if (Mapping[f].kind == FieldKind::Telephone && e.field(f) != QLatin1String("()") &&
            !e.field(f).isEmpty())
            points.append(QStringLiteral("tel:") + e.field(f));
    }
    if (!e.EMail.isEmpty())
        points.append(QStringLiteral("mail:") + e.EMail.toLower());
    return points;
}

// Pairs by `keys` where a key names exactly one of each side.
void pairByUniqueKey(const QList<QStringList>& vanishedKeys, const QList<QStringList>& appearedKeys,
                     QList<bool>* vanishedUsed, QList<bool>* appearedUsed,
                     QList<QPair<int, int>>* pairs)
{
    // For each entry left, the entries of the other side that share a key.
    QHash<QString, QList<int>> vanishedBy, appearedBy;
    for (int v = 0; v < vanishedKeys.size(); ++v) {
        if (!vanishedUsed->at(v))
            for (const QString& k : vanishedKeys.at(v))
                vanishedBy[k].append(v);
    }
    for (int a = 0; a < appearedKeys.size(); ++a) {
        if (!appearedUsed->at(a))
            for (const QString& k : appearedKeys.at(a))
                appearedBy[k].append(a);
    }
    const auto partners = [](const QStringList& keys, const QHash<QString, QList<int>>& by) {
        QSet<int> all;
        for (const QString& k : keys)
            for (int i : by.value(k))
                all.insert(i);
        return all;
    };
    for (int v = 0; v < vanishedKeys.size(); ++v) {
        if (vanishedUsed->at(v))
            continue;
        const QSet<int> as = partners(vanishedKeys.at(v), appearedBy);
        if (as.size() != 1)
            continue;
        const int a = *as.begin();
        if (appearedUsed->at(a))
            continue;
        const QSet<int> vs = partners(appearedKeys.at(a), vanishedBy);
        if (vs.size() != 1 || *vs.begin() != v)
            continue;
        (*vanishedUsed)[v] = true;
        (*appearedUsed)[a] = true;
        pairs->append({v, a});
    }
}

} // namespace

FieldMerge MergeFields(const EntryRecord& base, const EntryRecord& book, const EntryRecord& card,
                       SyncPrefer prefer)
{
    FieldMerge m;
    m.merged = base;
    bool throughKnown = false;
    EntryRecord baseThrough, bookThrough;
    for (int i = 0; i < EntryRecord::FieldCount; ++i) {
        const bool bookChanged = book.field(i) != base.field(i);
        bool cardChanged = card.field(i) != base.field(i);
        if (cardChanged || bookChanged) {
            if (!throughKnown) {
                baseThrough = AsReadFromCard(base);
                bookThrough = AsReadFromCard(book);
                throughKnown = true;
            }
        }
        if (cardChanged && card.field(i) == baseThrough.field(i))
            cardChanged = false;
        if (bookChanged && !cardChanged) {
            m.merged.field(i) = book.field(i);
            m.fromBook.append(i);
        } else if (cardChanged && !bookChanged) {
            m.merged.field(i) = card.field(i);
            m.fromCard.append(i);
        } else if (cardChanged && bookChanged) {
            if (card.field(i) == book.field(i) || card.field(i) == bookThrough.field(i)) {
                m.merged.field(i) = book.field(i);
                continue;
            }
            m.conflicts.append(i);
            if (prefer == SyncPrefer::Book) {
                m.merged.field(i) = book.field(i);
                m.fromBook.append(i);
            } else if (prefer == SyncPrefer::Cards) {
                m.merged.field(i) = card.field(i);
                m.fromCard.append(i);
            } else {
                m.settled = false;
            }
        }
    }
    return m;
}

QList<int> MatchEqual(const QList<EntryRecord>& from, const QList<EntryRecord>& to,
                      bool throughCard)
{
    QHash<QString, QList<int>> byKey;
    for (int j = int(to.size()) - 1; j >= 0; --j)
        byKey[keyOf(to.at(j))].append(j); // taken from the back: the first one first
    QList<int> result(from.size(), -1);
    const auto take = [&](const QString& key) {
        auto it = byKey.find(key);
        if (it == byKey.end() || it->isEmpty())
            return -1;
        return it->takeLast();
    };
    for (qsizetype i = 0; i < from.size(); ++i)
        result[i] = take(keyOf(from.at(i)));
    if (throughCard) {
        for (qsizetype i = 0; i < from.size(); ++i) {
            if (result.at(i) < 0)
                result[i] = take(keyOf(AsReadFromCard(from.at(i))));
        }
    }
    return result;
}

QList<QPair<int, int>> PairChangedEntries(const QList<EntryRecord>& vanished,
                                          const QList<EntryRecord>& appeared)
{
    QList<QPair<int, int>> pairs;
    QList<bool> vanishedUsed(vanished.size(), false), appearedUsed(appeared.size(), false);
    QList<QStringList> vNames, aNames, vPoints, aPoints;
    for (const EntryRecord& e : vanished) {
        vNames.append({e.LastName + QChar(0x1f) + e.FirstName});
        vPoints.append(contactPoints(e));
    }
    for (const EntryRecord& e : appeared) {
        aNames.append({e.LastName + QChar(0x1f) + e.FirstName});
        aPoints.append(contactPoints(e));
    }
    pairByUniqueKey(vNames, aNames, &vanishedUsed, &appearedUsed, &pairs);
    pairByUniqueKey(vPoints, aPoints, &vanishedUsed, &appearedUsed, &pairs);
    return pairs;
}

bool RemovalNeedsForce(int removed, int held)
{
    if (removed <= 0)
        return false;
    return removed >= held || (removed * 2 > held && removed > 5);
}

QString FieldName(int field)
{
    return QLatin1String(Mapping[field].column);
}
