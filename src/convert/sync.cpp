#include "convert/sync.h"

#include "convert/mapping.h"
#include "convert/runningcopy.h"
#include "convert/syncstate.h"
#include "convert/vcard.h"
#include "convert/vcardedit.h"
#include "platform/core/durablefile.h"
#include "platform/core/fileaccess.h"
#include "platform/core/programenv.h"
#include "storage/bookwrite.h"
#include "storage/bulkappend.h"

#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QSet>
#include <QTextStream>
#include <QUuid>

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <optional>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const QString Me = QStringLiteral("quintabell-convert: ");
const QString TrashFolder = QStringLiteral(".trash");

// One *.vcf file of the folder.
struct Card
{
    QString file;
    QByteArray bytes;
    QByteArray hash;
    QString uid;
    Contact contact;
    QString problem; // why the book cannot hold it; empty when it can
    int pair = -1;   // the pair of the last sync it belongs to
};

QString nameOf(const EntryRecord& e)
{
    const QString both = (e.FirstName + u' ' + e.LastName).trimmed();
    return both.isEmpty() ? QStringLiteral("(no name)") : both;
}

QString fieldList(const QList<int>& fields)
{
    QStringList names;
    for (int f : fields)
        names.append(FieldName(f));
    return names.join(QStringLiteral(", "));
}

bool sameEntry(const EntryRecord& a, const EntryRecord& b)
{
    for (int i = 0; i < EntryRecord::FieldCount; ++i) {
        if (a.field(i) != b.field(i))
            return false;
    }
    return true;
}

// A file's bytes, when it is a plain file; never waits on a pipe or device.
bool readPlainFile(const QString& path, QByteArray* bytes, QString* why)
{
    const int fd = ::open(QFile::encodeName(path).constData(),
                          O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
        *why = DurableFile::systemError(errno);
        return false;
    }
    struct stat st;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        *why = QStringLiteral("it is not a plain file");
        return false;
    }
    QFile f;
    if (!f.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        *why = f.errorString();
        return false;
    }
    *bytes = f.readAll();
    if (f.error() != QFileDevice::NoError) {
        *why = f.errorString();
        return false;
    }
    return true;
}

QString uidOf(const VCard& card)
{
    for (const VCardProperty& p : card.properties) {
        if (p.name == "UID") {
            QString why;
            return UnescapeValue(DecodedValue(p, &why), card.version).trimmed();
        }
    }
    return QString();
}

Card readCard(const QString& folder, const QString& file)
{
    Card card;
    card.file = file;
    QString why;
    if (!readPlainFile(folder + u'/' + file, &card.bytes, &why)) {
        card.problem = QStringLiteral("It cannot be read: %1.").arg(why);
        return card;
    }
    card.hash = CardHash(card.bytes);
    const QList<VCard> cards = ReadVCards(card.bytes);
    if (cards.size() != 1) {
        card.problem = cards.isEmpty()
                           ? QStringLiteral("It holds no vCard.")
                           : QStringLiteral("It holds %1 vCards, not one.").arg(cards.size());
        return card;
    }
    card.uid = uidOf(cards.first());
    card.contact = ContactFromVCard(cards.first());
    // The same checks as an import's.
    if (!card.contact.problem.isEmpty())
        card.problem = card.contact.problem;
    else if (StoreResult r = CheckEntry(card.contact.entry); !r)
        card.problem = r.reason;
    else if (IsEmptyEntry(card.contact.entry) && !card.contact.leftOut.isEmpty())
        card.problem = QStringLiteral("It holds nothing that the phone book keeps.");
    return card;
}

// Holds the folder's own lock (flock on the folder) while it lives, so two
// syncs never work on one folder at once.
class FolderLock
{
public:
    explicit FolderLock(const QString& folder)
    {
        m_fd = ::open(QFile::encodeName(folder).constData(),
                      O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOCTTY);
        if (m_fd < 0) {
            m_why = DurableFile::systemError(errno);
            return;
        }
        while (::flock(m_fd, LOCK_EX | LOCK_NB) != 0) {
            if (errno == EINTR)
                continue;
            // A file system without such locks: used unlocked, as the book is there.
            if (errno == ENOLCK || errno == EOPNOTSUPP || errno == ENOSYS || errno == EINVAL)
                break;
            m_busy = errno == EWOULDBLOCK;
            m_why = DurableFile::systemError(errno);
            ::close(m_fd);
            m_fd = -1;
            break;
        }
    }
    ~FolderLock()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    bool held() const { return m_fd >= 0; }
    bool busy() const { return m_busy; }
    const QString& why() const { return m_why; }

private:
    int m_fd = -1;
    bool m_busy = false;
    QString m_why;
};

struct CardWrite
{
    QString file;
    QByteArray bytes;
    QByteArray oldHash; // the card as it was read; empty for a new card
};

struct CardRemoval
{
    QString file;
    QByteArray hash;
};

struct EntryTrash
{
    QString file; // the name it is kept under in the trash
    QByteArray bytes;
};

struct Plan
{
    QSet<int> bookRemoved; // listed rows
    QList<EntryRecord> bookAdded;
    QList<EntryTrash> entryTrash;
    QList<CardWrite> cardWrites;
    QList<CardRemoval> cardRemovals;
    QList<SyncPair> pairs;

    QStringList done;
    QStringList leftAlone;
    int bookAdds = 0, bookChanges = 0, bookRemovals = 0;
    int cardAdds = 0, cardChanges = 0, cardRemovalCount = 0;
    int paired = 0;
};

QString newUid(const QSet<QString>& taken)
{
    for (;;) {
        const QString uid = QUuid::createUuid().toString(QUuid::WithoutBraces);
        if (!taken.contains(uid + QStringLiteral(".vcf")))
            return uid;
    }
}

// The name in the trash for a file `name` with `bytes`: its own name, or one
// with a number when another file has it. Empty when that very file is
// there already (a sync that was stopped kept it before).
bool trashNameFor(const QString& trash, const QString& name, const QByteArray& bytes, QString* out)
{
    const QString stem = name.endsWith(QLatin1String(".vcf")) ? name.chopped(4) : name;
    for (int n = 1;; ++n) {
        const QString candidate =
            n == 1 ? stem + QStringLiteral(".vcf") : QStringLiteral("%1-%2.vcf").arg(stem).arg(n);
        const QString path = trash + u'/' + candidate;
        QFileInfo info(path);
        if (!info.exists() && !info.isSymLink()) {
            *out = candidate;
            return true;
        }
        QByteArray there;
        QString why;
        if (readPlainFile(path, &there, &why) && there == bytes) {
            out->clear();
            return true;
        }
        if (n > 10000)
            return false;
    }
}

// Each pair's card: by its file name, else by its UID; -1 when it was
// removed. Marks each card found with its pair.
QList<int> cardsOfPairs(const SyncState& state, QList<Card>& cards)
{
    QHash<QString, int> cardByFile;
    QHash<QString, QList<int>> cardsByUid;
    for (int c = 0; c < cards.size(); ++c) {
        cardByFile.insert(cards.at(c).file, c);
        if (!cards.at(c).uid.isEmpty())
            cardsByUid[cards.at(c).uid].append(c);
    }
    const int pairCount = int(state.pairs.size());
    QList<int> cardOf(pairCount, -1);
    for (int k = 0; k < pairCount; ++k) {
        const SyncPair& p = state.pairs.at(k);
        const int c = cardByFile.value(p.file, -1);
        if (c >= 0 && cards.at(c).pair < 0 &&
            (cards.at(c).hash == p.hash || cards.at(c).uid == p.uid || cards.at(c).uid.isEmpty())) {
            cardOf[k] = c;
            cards[c].pair = k;
        }
    }
    for (int k = 0; k < pairCount; ++k) {
        const SyncPair& p = state.pairs.at(k);
        if (cardOf.at(k) >= 0 || p.uid.isEmpty())
            continue;
        for (int c : cardsByUid.value(p.uid)) {
            if (cards.at(c).pair < 0) {
                cardOf[k] = c;
                cards[c].pair = k;
                break;
            }
        }
    }
    return cardOf;
}

// Each pair's entry (a listed row): an equal one, else a changed one; -1 when
// it was removed. `rowTaken` marks the rows that belong to a pair.
QList<int> entriesOfPairs(const SyncState& state, const QList<EntryRecord>& listed,
                          QList<bool>* rowTakenOut)
{
    const int pairCount = int(state.pairs.size());
    QList<EntryRecord> bases;
    for (const SyncPair& p : state.pairs)
        bases.append(p.base);
    const QList<int> equal = MatchEqual(bases, listed);
    QList<int> bookOf = equal;
    QList<bool>& rowTaken = *rowTakenOut;
    rowTaken = QList<bool>(listed.size(), false);
    for (int row : equal) {
        if (row >= 0)
            rowTaken[row] = true;
    }
    QList<int> vanished, appeared;
    QList<EntryRecord> vanishedEntries, appearedEntries;
    for (int k = 0; k < pairCount; ++k) {
        if (equal.at(k) < 0) {
            vanished.append(k);
            vanishedEntries.append(bases.at(k));
        }
    }
    for (int row = 0; row < listed.size(); ++row) {
        if (!rowTaken.at(row)) {
            appeared.append(row);
            appearedEntries.append(listed.at(row));
        }
    }
    for (const auto& [v, a] : PairChangedEntries(vanishedEntries, appearedEntries)) {
        bookOf[vanished.at(v)] = appeared.at(a);
        rowTaken[appeared.at(a)] = true;
    }

    return bookOf;
}

// Decides everything a sync does, from the state of the last one, the
// folder's cards and the book's listed entries; writes nothing.
Plan planSync(const SyncState& state, QList<Card>& cards, const QList<EntryRecord>& listed,
              int unlisted, SyncPrefer prefer)
{
    Plan plan;

    const int pairCount = int(state.pairs.size());
    const QList<int> cardOf = cardsOfPairs(state, cards);
    QList<bool> rowTaken;
    const QList<int> bookOf = entriesOfPairs(state, listed, &rowTaken);

    qint64 held = qint64(listed.size()) + unlisted;
    const auto bookHasRoom = [&] { return held < MaxEntries; };
    const auto leaveAlone = [&](int k, const QString& who, const QString& why) {
        plan.leftAlone.append(QStringLiteral("Left alone: %1: %2").arg(who, why));
        plan.pairs.append(state.pairs.at(k));
    };
    QSet<QString> takenNames;
    for (const Card& c : cards)
        takenNames.insert(c.file);
    const auto addNewCard = [&](const EntryRecord& entry, const QString& why) {
        const QString uid = newUid(takenNames);
        const QString file = uid + QStringLiteral(".vcf");
        takenNames.insert(file);
        const QByteArray bytes = NewCardOf(entry, uid);
        plan.cardWrites.append({file, bytes, QByteArray()});
        plan.pairs.append({file, uid, CardHash(bytes), entry});
        plan.done.append(QStringLiteral("Cards: added %1 for %2%3.").arg(file, nameOf(entry), why));
        ++plan.cardAdds;
    };
    const auto trashEntry = [&](const SyncPair& p, const EntryRecord& entry) {
        plan.entryTrash.append(
            {p.file, NewCardOf(entry, p.uid.isEmpty() ? newUid(takenNames) : p.uid)});
    };

    for (int k = 0; k < pairCount; ++k) {
        const SyncPair& p = state.pairs.at(k);
        const int c = cardOf.at(k);
        const int row = bookOf.at(k);
        const QString who = QStringLiteral("%1 (card %2)").arg(nameOf(p.base), p.file);
        if (c >= 0 && !cards.at(c).problem.isEmpty()) {
            leaveAlone(k, who,
                       QStringLiteral("the card does not fit the phone book. %1")
                           .arg(cards.at(c).problem));
            continue;
        }
        // An unchanged file is read as the base, so what a card cannot hold
        // exactly is never taken for a change.
        const std::optional<EntryRecord> card =
            c < 0 ? std::nullopt
                  : std::optional<EntryRecord>(
                        cards.at(c).hash == p.hash ? p.base : cards.at(c).contact.entry);
        const std::optional<EntryRecord> entry =
            row < 0 ? std::nullopt : std::optional<EntryRecord>(listed.at(row));

        if (card && entry) {
            const FieldMerge m = MergeFields(p.base, *entry, *card, prefer);
            if (!m.settled) {
                QStringList what;
                for (int f : m.conflicts)
                    what.append(QStringLiteral("%1 (\"%2\" in the book, \"%3\" on the card)")
                                    .arg(FieldName(f), entry->field(f), card->field(f)));
                leaveAlone(k, who,
                           QStringLiteral("changed on both sides: %1. Give --prefer book or "
                                          "--prefer cards to settle it.")
                               .arg(what.join(QStringLiteral(", "))));
                continue;
            }
            const QString settled =
                m.conflicts.isEmpty()
                    ? QString()
                    : QStringLiteral(" (changed on both sides; the %1 wins)")
                          .arg(prefer == SyncPrefer::Book ? QStringLiteral("book")
                                                          : QStringLiteral("card"));
            SyncPair next{cards.at(c).file, cards.at(c).uid, cards.at(c).hash, m.merged};
            if (!CardHolds(*card, m.merged)) {
                QByteArray bytes;
                QString why;
                if (!WriteEntryIntoCard(cards.at(c).bytes, m.merged, &bytes, &why)) {
                    leaveAlone(k, who,
                               QStringLiteral("the change of %1 cannot be written into "
                                              "the card: %2.")
                                   .arg(fieldList(m.fromBook), why));
                    continue;
                }
                plan.cardWrites.append({cards.at(c).file, bytes, cards.at(c).hash});
                next.hash = CardHash(bytes);
                plan.done.append(
                    QStringLiteral("Cards: changed %1 (%2): %3%4.")
                        .arg(cards.at(c).file, nameOf(m.merged), fieldList(m.fromBook), settled));
                ++plan.cardChanges;
            }
            if (!sameEntry(*entry, m.merged)) {
                plan.bookRemoved.insert(row);
                plan.bookAdded.append(m.merged);
                plan.done.append(
                    QStringLiteral("Book: changed %1: %2 (from card %3)%4.")
                        .arg(nameOf(m.merged), fieldList(m.fromCard), cards.at(c).file, settled));
                ++plan.bookChanges;
            }
            plan.pairs.append(next);
        } else if (entry) {
            // The card was removed.
            const bool changed = !sameEntry(*entry, p.base);
            if (changed && prefer == SyncPrefer::None) {
                leaveAlone(k, who,
                           QStringLiteral("the card was removed, but the entry was changed in the "
                                          "book. Give --prefer book to keep it (as a new card) or "
                                          "--prefer cards to remove it."));
                continue;
            }
            if (changed && prefer == SyncPrefer::Book) {
                addNewCard(*entry, QStringLiteral(" (its old card was removed, but the book "
                                                  "changed it)"));
                continue;
            }
            plan.bookRemoved.insert(row);
            trashEntry(p, *entry);
            --held;
            ++plan.bookRemovals;
            plan.done.append(
                QStringLiteral("Book: removed %1 (card %2 was removed; the entry is kept in %3/).")
                    .arg(nameOf(*entry), p.file, TrashFolder));
        } else if (card) {
            // The entry was removed.
            const FieldMerge m = MergeFields(p.base, p.base, *card, SyncPrefer::None);
            const bool changed = !m.fromCard.isEmpty();
            if (changed && prefer == SyncPrefer::None) {
                leaveAlone(k, who,
                           QStringLiteral("the entry was removed from the book, but the card was "
                                          "changed. Give --prefer cards to keep it or --prefer "
                                          "book to remove it."));
                continue;
            }
            if (changed && prefer == SyncPrefer::Cards) {
                if (!bookHasRoom()) {
                    leaveAlone(k, who,
                               QStringLiteral("the phone book is full: it holds at most %1 "
                                              "entries.")
                                   .arg(MaxEntries));
                    continue;
                }
                ++held;
                plan.bookAdded.append(card.value());
                plan.pairs.append(
                    {cards.at(c).file, cards.at(c).uid, cards.at(c).hash, card.value()});
                plan.done.append(QStringLiteral("Book: added %1 (from card %2, changed after the "
                                                "entry was removed).")
                                     .arg(nameOf(*card), cards.at(c).file));
                ++plan.bookAdds;
                continue;
            }
            plan.cardRemovals.append({cards.at(c).file, cards.at(c).hash});
            ++plan.cardRemovalCount;
            plan.done.append(
                QStringLiteral("Cards: removed %1 (%2 was removed from the book); moved to %3/.")
                    .arg(cards.at(c).file, nameOf(*card), TrashFolder));
        }
        // Removed on both sides: the pair goes.
    }

    // What is new on both sides: equal ones are paired, the others added.
    QList<int> newRows;
    QList<EntryRecord> newEntries;
    for (int row = 0; row < listed.size(); ++row) {
        if (!rowTaken.at(row)) {
            newRows.append(row);
            newEntries.append(listed.at(row));
        }
    }
    QList<int> newCards;
    QList<EntryRecord> newCardEntries;
    for (int c = 0; c < cards.size(); ++c) {
        if (cards.at(c).pair >= 0)
            continue;
        if (!cards.at(c).problem.isEmpty()) {
            plan.leftAlone.append(QStringLiteral("Left alone: card %1: it does not fit the phone "
                                                 "book. %2")
                                      .arg(cards.at(c).file, cards.at(c).problem));
            continue;
        }
        newCards.append(c);
        newCardEntries.append(cards.at(c).contact.entry);
    }
    const QList<int> match = MatchEqual(newEntries, newCardEntries, true);
    QList<bool> cardPaired(newCards.size(), false);
    for (int i = 0; i < newEntries.size(); ++i) {
        if (match.at(i) < 0)
            continue;
        const Card& card = cards.at(newCards.at(match.at(i)));
        cardPaired[match.at(i)] = true;
        plan.pairs.append({card.file, card.uid, card.hash, newEntries.at(i)});
        ++plan.paired;
    }
    for (int i = 0; i < newEntries.size(); ++i) {
        if (match.at(i) < 0)
            addNewCard(newEntries.at(i), QString());
    }
    for (int j = 0; j < newCards.size(); ++j) {
        if (cardPaired.at(j))
            continue;
        const Card& card = cards.at(newCards.at(j));
        if (!bookHasRoom()) {
            plan.leftAlone.append(QStringLiteral("Left alone: card %1 (%2): the phone book is "
                                                 "full; it holds at most %3 entries.")
                                      .arg(card.file, card.contact.name())
                                      .arg(MaxEntries));
            continue;
        }
        ++held;
        plan.bookAdded.append(card.contact.entry);
        plan.pairs.append({card.file, card.uid, card.hash, card.contact.entry});
        plan.done.append(
            QStringLiteral("Book: added %1 (from card %2).").arg(card.contact.name(), card.file));
        ++plan.bookAdds;
    }
    std::sort(plan.pairs.begin(), plan.pairs.end(),
              [](const SyncPair& a, const SyncPair& b) { return a.file < b.file; });
    return plan;
}

} // namespace

int SyncWithFolder(const SyncOptions& options, QTextStream& out, QTextStream& err)
{
    const QString book = QFileInfo(DataFileName()).absoluteFilePath();
    const QString folder = QDir(options.folder).absolutePath();
    const QFileInfo folderInfo(folder);
    if (!folderInfo.isDir()) {
        err << Me << QStringLiteral("%1 is not a folder; nothing was synced.").arg(options.folder)
            << Qt::endl;
        return 1;
    }
    if (!options.dryRun) {
        // The window keeps its index in memory and would not see the changes.
        const qint64 pid = RunningCopy::copyOnBook(ProgramEnv::programDirectory(), book);
        if (pid != 0) {
            err << Me
                << QStringLiteral("Quintabell is running on the phone book %1%2. Close it, then "
                                  "sync again; nothing was changed.")
                       .arg(book, pid > 0 ? QStringLiteral(" (process %1)").arg(pid) : QString())
                << Qt::endl;
            return 1;
        }
    }
    FolderLock folderLock(folder);
    if (!folderLock.held()) {
        err << Me
            << (folderLock.busy()
                    ? QStringLiteral("Another sync is running on %1; nothing was changed.")
                          .arg(folder)
                    : QStringLiteral("%1 cannot be opened: %2; nothing was synced.")
                          .arg(folder, folderLock.why()))
            << Qt::endl;
        return 1;
    }

    // The state of the last sync.
    const QString stateName = SyncStateFileName(folder);
    SyncState state;
    QByteArray stateBytes;
    bool firstSync = true;
    if (QFileInfo::exists(stateName) || QFileInfo(stateName).isSymLink()) {
        QString why;
        if (!readPlainFile(stateName, &stateBytes, &why) ||
            !ParseSyncState(stateBytes, &state, &why)) {
            err << Me
                << QStringLiteral("The state of the last sync, %1, cannot be read: %2. Nothing "
                                  "was changed; move it away to sync anew (entries and cards "
                                  "that are equal are paired again, nothing is removed).")
                       .arg(stateName, why)
                << Qt::endl;
            return 1;
        }
        firstSync = false;
    }

    // The cards.
    QList<Card> cards;
    const QStringList files = QDir(folder).entryList({QStringLiteral("*.vcf")},
                                                     QDir::Files | QDir::NoSymLinks, QDir::Name);
    for (const QString& file : files)
        cards.append(readCard(folder, file));

    // The book, locked from its reading to its writing.
    BookRewrite rewrite;
    QList<EntryRecord> listed;
    int unlisted = 0;
    const bool bookExists = QFileInfo::exists(DataFileName());
    if (bookExists) {
        if (StoreResult r = rewrite.open(SortByLastName); !r) {
            err << Me << r.reason << QStringLiteral(" Nothing was changed.") << Qt::endl;
            return 1;
        }
        listed = rewrite.listed();
        unlisted = rewrite.unlisted();
    }

    Plan plan = planSync(state, cards, listed, unlisted, options.prefer);
    const QString trash = folder + u'/' + TrashFolder;

    // The guard: an empty or wrongly mounted folder must not empty the book.
    QStringList refusals;
    if (RemovalNeedsForce(plan.bookRemovals, int(listed.size())))
        refusals.append(QStringLiteral("%1 of the %2 entries of the phone book")
                            .arg(plan.bookRemovals)
                            .arg(listed.size()));
    if (RemovalNeedsForce(plan.cardRemovalCount, int(cards.size())))
        refusals.append(QStringLiteral("%1 of the %2 cards in %3")
                            .arg(plan.cardRemovalCount)
                            .arg(cards.size())
                            .arg(folder));
    if (!refusals.isEmpty() && !options.force) {
        err << Me
            << QStringLiteral("The sync would remove %1. If the folder is the right one and that "
                              "is what you want, sync again with --force. Nothing was changed.")
                   .arg(refusals.join(QStringLiteral(" and ")))
            << Qt::endl;
        return 1;
    }

    const QByteArray newStateBytes = SyncStateBytes({plan.pairs});
    const bool bookChanges = !plan.bookRemoved.isEmpty() || !plan.bookAdded.isEmpty();
    const bool stateChanges = newStateBytes != stateBytes && !(firstSync && plan.pairs.isEmpty());

    const auto report = [&](bool dry) {
        for (const QString& line : plan.done)
            out << (dry ? QStringLiteral("Would do: ") : QString()) << line << Qt::endl;
        for (const QString& line : plan.leftAlone)
            err << line << Qt::endl;
        out << QStringLiteral("%1 the phone book %2 with %3. Book: %4 added, %5 changed, %6 "
                              "removed. Cards: %7 added, %8 changed, %9 removed. ")
                   .arg(dry ? QStringLiteral("Dry run, nothing was written: would sync")
                            : QStringLiteral("Synced"),
                        book, folder)
                   .arg(plan.bookAdds)
                   .arg(plan.bookChanges)
                   .arg(plan.bookRemovals)
                   .arg(plan.cardAdds)
                   .arg(plan.cardChanges)
                   .arg(plan.cardRemovalCount)
            << QStringLiteral("Left alone: %1.")
                   .arg(plan.leftAlone.isEmpty() ? QStringLiteral("none")
                                                 : QString::number(plan.leftAlone.size()))
            << Qt::endl;
    };
    if (options.dryRun) {
        report(true);
        return plan.leftAlone.isEmpty() ? 0 : 1;
    }

    const auto failed = [&](const QString& why) {
        for (const QString& line : plan.leftAlone)
            err << line << Qt::endl;
        err << Me << why
            << QStringLiteral(" The sync stopped there; what it did not do is done by the next "
                              "one.")
            << Qt::endl;
        return 1;
    };
    const QString tempName = folder + QStringLiteral("/.quintabell-sync.tmp");

    // 1. What the book loses is kept in the trash first.
    if (!plan.entryTrash.isEmpty() || !plan.cardRemovals.isEmpty()) {
        if (!QFileInfo(trash).isDir() && !QDir(folder).mkdir(TrashFolder))
            return failed(QStringLiteral("The folder %1 could not be made.").arg(trash));
    }
    for (const EntryTrash& t : plan.entryTrash) {
        QString name, why;
        if (!trashNameFor(trash, t.file, t.bytes, &name))
            return failed(QStringLiteral("No free name for %1 in %2.").arg(t.file, trash));
        if (!name.isEmpty() &&
            !DurableFile::replaceWith(trash + u'/' + name, trash + QStringLiteral("/.tmp"), t.bytes,
                                      &why))
            return failed(
                QStringLiteral("%1 could not be kept in %2: %3.").arg(t.file, trash, why));
    }

    // 2. The book, once, all or nothing.
    if (bookChanges) {
        if (!rewrite.isOpen()) {
            if (StoreResult r = rewrite.open(SortByLastName); !r)
                return failed(r.reason);
            if (!rewrite.listed().isEmpty() || rewrite.unlisted() > 0)
                return failed(QStringLiteral("The phone book %1 was made by another program "
                                             "while the sync ran.")
                                  .arg(book));
        }
        StoreResult r = rewrite.write(plan.bookRemoved, plan.bookAdded);
        if (!r)
            return failed(r.reason);
        const qint64 damaged = rewrite.damagedBytes();
        if (!r.reason.isEmpty())
            err << Me << r.reason << Qt::endl;
        if (damaged > 0)
            err << Me
                << QStringLiteral("The last %1 bytes of the phone book could not be read; they "
                                  "were moved to %2.")
                       .arg(damaged)
                       .arg(DamageFileName())
                << Qt::endl;
    }

    // 3. The cards, each through a temporary file and a rename.
    for (const CardWrite& w : plan.cardWrites) {
        const QString path = folder + u'/' + w.file;
        if (!w.oldHash.isEmpty()) {
            QByteArray now;
            QString why;
            if (!readPlainFile(path, &now, &why) || CardHash(now) != w.oldHash)
                return failed(
                    QStringLiteral("The card %1 was changed while the sync ran.").arg(w.file));
        }
        QString why;
        if (!DurableFile::replaceWith(path, tempName, w.bytes, &why))
            return failed(QStringLiteral("The card %1 could not be written: %2.").arg(w.file, why));
    }
    for (const CardRemoval& removal : plan.cardRemovals) {
        const QString path = folder + u'/' + removal.file;
        QByteArray now;
        QString why;
        if (!readPlainFile(path, &now, &why) || CardHash(now) != removal.hash)
            return failed(
                QStringLiteral("The card %1 was changed while the sync ran.").arg(removal.file));
        QString name;
        if (!trashNameFor(trash, removal.file, now, &name))
            return failed(QStringLiteral("No free name for %1 in %2.").arg(removal.file, trash));
        const bool moved = name.isEmpty() ? FileAccess::remove(path)
                                          : FileAccess::rename(path, trash + u'/' + name);
        if (!moved || !FileAccess::syncDirectory(trash) || !FileAccess::syncDirectory(folder))
            return failed(QStringLiteral("The card %1 could not be moved to %2: %3.")
                              .arg(removal.file, trash, DurableFile::systemError(errno)));
    }

    // 4. The state, last.
    if (stateChanges) {
        QString why;
        if (!DurableFile::replaceWith(stateName, tempName, newStateBytes, &why))
            return failed(QStringLiteral("The state of the sync, %1, could not be written: %2.")
                              .arg(stateName, why));
    }
    report(false);
    return plan.leftAlone.isEmpty() ? 0 : 1;
}
