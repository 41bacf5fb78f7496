#include "convert/mapping.h"
#include "convert/runningcopy.h"
#include "convert/sync.h"
#include "convert/syncstate.h"
#include "convert/vcard.h"
#include "convert/vcardedit.h"
#include "entryfixture.h"
#include "faultplan.h"
#include "platform/core/singleinstance.h"
#include "storage/settings.h"
#include "testdir.h"
#include "unprivileged.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>
#include <QTest>
#include <QTextStream>

#include <csignal>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

// The sync of the phone book with a folder of cards, in this process (and in
// forked children for the kills), on the files themselves.
class TestSyncFolder : public QObject
{
    Q_OBJECT
private slots:
    void firstSyncPairsAndAdds();
    void nothingToDoTouchesNoFile();
    void changedEntryOfATwinIsRemovedAndAdded();
    void cardsThatDoNotFit();
    void fullBook();
    void recordsBehindTheIndexAreKept();
    void trashKeepsEveryVersion();
    void unreadableStateIsRefused_data();
    void unreadableStateIsRefused();
    void dryRunWritesNothing();
    void removedOnOneSideChangedOnTheOther_data();
    void removedOnOneSideChangedOnTheOther();
    void oneSyncAtATime();
    void killedBeforeEveryFileOperation();
    void refusedWhileTheProgramRuns();
};

namespace {

struct Run
{
    int status = -1;
    QString out;
    QString err;
    QString all() const { return out + err; }
};

Run sync(const QString& folder, const QStringList& flags = {})
{
    SyncOptions options;
    options.folder = folder;
    options.dryRun = flags.contains("dry-run");
    options.force = flags.contains("force");
    options.prefer = flags.contains("book")    ? SyncPrefer::Book
                     : flags.contains("cards") ? SyncPrefer::Cards
                                               : SyncPrefer::None;
    Run run;
    QTextStream out(&run.out);
    QTextStream err(&run.err);
    run.status = SyncWithFolder(options, out, err);
    return run;
}

QByteArray card(const QByteArray& uid, const QByteArray& last, const QByteArray& first,
                const QByteArray& tel = "555 0100")
{
    return "BEGIN:VCARD\r\nVERSION:3.0\r\nUID:" + uid + "\r\nN:" + last + ";" + first +
           ";;;\r\nFN:" + first + " " + last + "\r\nTEL;TYPE=CELL:" + tel +
           "\r\nBDAY:1990-01-01\r\nEND:VCARD\r\n";
}

QByteArray record(const QByteArray& last, const QByteArray& first, const QByteArray& tel = "()")
{
    return recordBytes({last, first, "", "", "", "", "", "", tel, "()", "()", "", ""});
}

// The cards of entries 1 to `count` of the numbered book, as a first sync
// pairs them (written here: a sync would flush each one to disk).
void numberedCards(const QString& folder, int count)
{
    for (int i = 1; i <= count; ++i) {
        const QByteArray n = QByteArray::number(i);
        const EntryRecord e =
            entryOf({"Last" + n, "First" + n, "", "Street " + n, "", "Town", "ST", "0" + n,
                     "(0" + n.right(3) + ")555-" + n, "()", "()", "", QByteArray(i % 7, 'c')});
        writeBytes(folder + "/n" + n + ".vcf", NewCardOf(e, "n" + n));
    }
}

QStringList filesIn(const QString& folder)
{
    return QDir(folder).entryList(QDir::Files | QDir::Hidden, QDir::Name);
}

// Every file under `top` with its bytes, time of change and inode.
QStringList snapshot(const QString& top)
{
    QStringList all;
    QDir dir(top);
    for (const QFileInfo& info :
         dir.entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name)) {
        if (info.isDir()) {
            all += snapshot(info.filePath());
            continue;
        }
        struct stat st;
        ::stat(QFile::encodeName(info.filePath()).constData(), &st);
        all.append(QStringLiteral("%1 %2 %3 %4")
                       .arg(info.filePath())
                       .arg(qint64(st.st_ino))
                       .arg(qint64(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec)
                       .arg(QString::fromLatin1(CardHash(readBytes(info.filePath())))));
    }
    return all;
}

// The book's entries as text, one line each.
QStringList entries()
{
    QStringList lines;
    const QByteArray data = readBytes(DataFileName());
    QByteArrayView fields[EntryRecord::FieldCount];
    qsizetype pos = 0;
    while (pos < data.size() && RecordFieldsAt(data, qint32(pos + 1), fields)) {
        QStringList f;
        for (const QByteArrayView& v : fields)
            f.append(QString::fromLatin1(v));
        lines.append(f.join(u'|'));
        pos = (fields[12].data() - data.constData()) + fields[12].size();
    }
    return lines;
}

QList<SyncPair> pairs(const QString& folder)
{
    SyncState state;
    QString why;
    ParseSyncState(readBytes(SyncStateFileName(folder)), &state, &why);
    return state.pairs;
}

} // namespace

void TestSyncFolder::firstSyncPairsAndAdds()
{
    TestDir dir;
    const QString folder = dir.file("cards");
    QVERIFY(QDir().mkdir(folder));
    writeBytes(DataFileName(), record("Lee", "Ann", "()555 0100") + record("Ng", "Cyd"));
    writeBytes(folder + "/ann.vcf", card("ann-1", "Lee", "Ann"));
    writeBytes(folder + "/bob.vcf", card("bob-2", "Marsh", "Bob"));
    writeBytes(folder + "/notes.txt", "not a card");
    writeBytes(folder + "/.hidden.vcf", card("x", "Hidden", "Card"));

    const Run r = sync(folder);
    QVERIFY2(r.status == 0, qPrintable(r.all()));
    // Ann is on both sides: paired. Cyd becomes a card, Bob an entry.
    QCOMPARE(entries(), (QStringList{"Lee|Ann|||||||()555 0100|()|()||", "Ng|Cyd|||||||()|()|()||",
                                     "Marsh|Bob|||||||()555 0100|()|()||"}));
    const QStringList files = filesIn(folder);
    QCOMPARE(files.size(), 6);
    QVERIFY(files.contains(".quintabell-sync.json"));
    QCOMPARE(readBytes(folder + "/notes.txt"), QByteArray("not a card"));
    QCOMPARE(readBytes(folder + "/.hidden.vcf"), card("x", "Hidden", "Card"));
    QCOMPARE(readBytes(folder + "/ann.vcf"), card("ann-1", "Lee", "Ann"));
    const QList<SyncPair> p = pairs(folder);
    QCOMPARE(p.size(), 3);
    const SyncPair cyd = *std::find_if(p.begin(), p.end(),
                                       [](const SyncPair& x) { return x.base.LastName == "Ng"; });
    QCOMPARE(cyd.file, cyd.uid + ".vcf");
    QCOMPARE(cyd.base.LastName, QString("Ng"));
    QVERIFY(readBytes(folder + u'/' + cyd.file).contains("UID:" + cyd.uid.toUtf8()));
    QCOMPARE(cyd.hash, CardHash(readBytes(folder + u'/' + cyd.file)));
    QVERIFY(r.out.contains("Book: added Bob Marsh (from card bob.vcf)."));
    QVERIFY(r.out.contains("Cards: added " + cyd.file + " for Cyd Ng."));
    QVERIFY(r.out.contains("Book: 1 added, 0 changed, 0 removed. Cards: 1 added, 0 changed, "
                           "0 removed. Left alone: none."));
}

void TestSyncFolder::nothingToDoTouchesNoFile()
{
    TestDir dir;
    const QString folder = dir.file("cards");
    QVERIFY(QDir().mkdir(folder));
    // An empty folder and no book: nothing to do, not even a book to make.
    Run r = sync(folder);
    QCOMPARE(r.status, 0);
    QCOMPARE(filesIn(folder), QStringList());
    QVERIFY(!QFileInfo::exists(DataFileName()));

    writeBytes(folder + "/ann.vcf", card("ann-1", "Lee", "Ann"));
    writeBytes(DataFileName(), record("Ng", "Cyd"));
    QCOMPARE(sync(folder).status, 0);
    const QStringList before = snapshot(dir.path());
    r = sync(folder);
    QCOMPARE(r.status, 0);
    QCOMPARE(snapshot(dir.path()), before);

    // A change to what the book has no field for: the book stays, the pair
    // notes the card's new bytes.
    writeBytes(folder + "/ann.vcf",
               QByteArray(card("ann-1", "Lee", "Ann")).replace("1990-01-01", "1991-02-02"));
    const QByteArray book = readBytes(DataFileName());
    r = sync(folder);
    QCOMPARE(r.status, 0);
    QCOMPARE(readBytes(DataFileName()), book);
    QVERIFY(r.out.contains("Book: 0 added, 0 changed, 0 removed. Cards: 0 added, 0 changed"));
}

void TestSyncFolder::changedEntryOfATwinIsRemovedAndAdded()
{
    // Two entries of one name, both changed: neither can be told from the
    // other, so each counts as removed and added; nothing is lost.
    TestDir dir;
    const QString folder = dir.file("cards");
    QVERIFY(QDir().mkdir(folder));
    writeBytes(folder + "/a.vcf", card("a", "Lee", "Ann", "1"));
    writeBytes(folder + "/b.vcf", card("b", "Lee", "Ann", "2"));
    writeBytes(folder + "/c.vcf", card("c", "Ng", "Cyd", "3"));
    QCOMPARE(sync(folder).status, 0);
    QCOMPARE(entries().size(), 3);
    writeBytes(DataFileName(), record("Ng", "Cyd", "()3") + record("Lee", "Ann", "()8") +
                                   record("Lee", "Ann", "()9"));
    const Run r = sync(folder);
    QVERIFY2(r.status == 0, qPrintable(r.all()));
    for (const char* name : {"a", "b"})
        QVERIFY2(r.out.contains(QStringLiteral("Cards: removed %1.vcf (Ann Lee was removed from "
                                               "the book); moved to .trash/.")
                                    .arg(name)),
                 qPrintable(r.out));
    QVERIFY(r.out.contains("Book: 0 added, 0 changed, 0 removed. Cards: 2 added, 0 changed, 2 "
                           "removed."));
    QCOMPARE(readBytes(folder + "/.trash/a.vcf"), card("a", "Lee", "Ann", "1"));
    QCOMPARE(readBytes(folder + "/.trash/b.vcf"), card("b", "Lee", "Ann", "2"));
    QCOMPARE(readBytes(folder + "/c.vcf"), card("c", "Ng", "Cyd", "3"));
}

void TestSyncFolder::cardsThatDoNotFit()
{
    TestDir dir;
    const QString folder = dir.file("cards");
    QVERIFY(QDir().mkdir(folder));
    writeBytes(folder + "/ann.vcf", card("ann-1", "Lee", "Ann"));
    writeBytes(folder + "/two.vcf", card("t1", "Two", "One") + card("t2", "Two", "Two"));
    writeBytes(folder + "/org.vcf", "BEGIN:VCARD\r\nVERSION:3.0\r\nUID:o\r\nBDAY:2000-01-01\r\n"
                                    "END:VCARD\r\n");
    Run r = sync(folder);
    QCOMPARE(r.status, 1);
    QVERIFY2(r.err.contains("Left alone: card two.vcf: it does not fit the phone book. It holds "
                            "2 vCards, not one."),
             qPrintable(r.err));
    QVERIFY(r.err.contains("Left alone: card org.vcf: it does not fit the phone book. It holds "
                           "nothing that the phone book keeps."));
    QCOMPARE(entries().size(), 1);

    // A paired card that no longer fits is left as it is on both sides.
    const QByteArray book = readBytes(DataFileName());
    const QByteArray state = readBytes(SyncStateFileName(folder));
    const QByteArray tooLong =
        QByteArray(card("ann-1", "Lee", "Ann"))
            .replace("END:VCARD", "NOTE:" + QByteArray(40000, 'n') + "\r\nEND:VCARD");
    writeBytes(folder + "/ann.vcf", tooLong);
    r = sync(folder);
    QCOMPARE(r.status, 1);
    QVERIFY2(r.err.contains("Left alone: Ann Lee (card ann.vcf): the card does not fit the phone "
                            "book. The comments is too long to be stored: 40000 characters"),
             qPrintable(r.err));
    QCOMPARE(readBytes(DataFileName()), book);
    QCOMPARE(readBytes(SyncStateFileName(folder)), state);
    QCOMPARE(readBytes(folder + "/ann.vcf"), tooLong);
}

void TestSyncFolder::fullBook()
{
    TestDir dir;
    const QString folder = dir.file("cards");
    QVERIFY(QDir().mkdir(folder));
    writeBytes(DataFileName(), numberedBook(MaxEntries - 1));
    numberedCards(folder, MaxEntries - 1);
    Run first = sync(folder);
    QVERIFY2(first.out.contains("Book: 0 added, 0 changed, 0 removed. Cards: 0 added"),
             qPrintable(first.all()));
    QCOMPARE(pairs(folder).size(), MaxEntries - 1);
    for (const char* name : {"x1", "x2", "x3"})
        writeBytes(folder + "/" + name + ".vcf", card(name, "New", name));
    const Run r = sync(folder);
    QCOMPARE(r.status, 1);
    QVERIFY(r.out.contains("Book: added x1 New (from card x1.vcf)."));
    for (const char* name : {"x2", "x3"})
        QVERIFY2(r.err.contains(QStringLiteral("Left alone: card %1.vcf (%1 New): the phone book "
                                               "is full; it holds at most 3060 entries.")
                                    .arg(name)),
                 qPrintable(r.err));
    QCOMPARE(entries().size(), MaxEntries);
}

void TestSyncFolder::recordsBehindTheIndexAreKept()
{
    TestDir dir;
    const QString folder = dir.file("cards");
    QVERIFY(QDir().mkdir(folder));
    const QByteArray behind = record("Behind", "One") + record("Behind", "Two");
    writeBytes(DataFileName(), numberedBook(MaxEntries) + behind);
    numberedCards(folder, MaxEntries);
    QCOMPARE(sync(folder).status, 0);
    QCOMPARE(pairs(folder).size(), MaxEntries); // the listed ones only
    // A card changed on the phone changes its entry; the book is written anew.
    const SyncPair first = pairs(folder).first();
    QByteArray bytes = readBytes(folder + u'/' + first.file);
    writeBytes(folder + u'/' + first.file,
               bytes.replace("END:VCARD", "EMAIL:a@b.example\r\nEND:VCARD"));
    const Run r = sync(folder);
    QVERIFY2(r.status == 0, qPrintable(r.all()));
    QVERIFY(r.out.contains("Book: 0 added, 1 changed, 0 removed."));
    const QByteArray now = readBytes(DataFileName());
    QVERIFY(now.endsWith(behind));
    QCOMPARE(entries().size(), MaxEntries + 2);
    QVERIFY(entries().at(MaxEntries - 1).endsWith("|a@b.example|" + first.base.Comments));
}

void TestSyncFolder::trashKeepsEveryVersion()
{
    TestDir dir;
    const QString folder = dir.file("cards");
    QVERIFY(QDir().mkdir(folder));
    for (const char* name : {"a", "b", "c", "d"})
        writeBytes(folder + "/" + name + ".vcf", card(name, name, "X"));
    QCOMPARE(sync(folder).status, 0);
    QVERIFY(QDir(folder).mkdir(".trash"));
    writeBytes(folder + "/.trash/a.vcf", "an older a");
    // The phone removed a: the entry goes, kept as a card, beside the older a.
    QVERIFY(QFile::remove(folder + "/a.vcf"));
    Run r = sync(folder);
    QVERIFY2(r.status == 0, qPrintable(r.all()));
    QCOMPARE(readBytes(folder + "/.trash/a.vcf"), QByteArray("an older a"));
    const QByteArray kept = readBytes(folder + "/.trash/a-2.vcf");
    QVERIFY2(kept.contains("UID:a\r\n") && kept.contains("N:a;X;;;"), kept.constData());
    // The book removed b: its card goes to the trash as it was.
    QStringList book = entries();
    book.removeAt(0);
    writeBytes(DataFileName(), record("c", "X", "()555 0100") + record("d", "X", "()555 0100"));
    r = sync(folder);
    QVERIFY2(r.status == 0, qPrintable(r.all()));
    QCOMPARE(readBytes(folder + "/.trash/b.vcf"), card("b", "b", "X"));
    QVERIFY(!QFileInfo::exists(folder + "/b.vcf"));
    QCOMPARE(pairs(folder).size(), 2);
}

void TestSyncFolder::unreadableStateIsRefused_data()
{
    QTest::addColumn<QByteArray>("state");
    QTest::addColumn<QString>("why");
    const QByteArray entry = "\"entry\": [\"Lee\",\"Ann\",\"\",\"\",\"\",\"\",\"\",\"\","
                             "\"()\",\"()\",\"()\",\"\",\"\"]";
    QTest::newRow("not JSON") << QByteArray("{\"format\": ")
                              << "it is not JSON (unterminated object at byte 11)";
    QTest::newRow("another format") << QByteArray("{\"format\": \"something else\"}")
                                    << "it does not say it is \"quintabell-sync 1\"";
    QTest::newRow("a pair without fields")
        << QByteArray("{\"format\": \"quintabell-sync 1\", \"pairs\": [{\"file\": \"a.vcf\"}]}")
        << "pair 1 is incomplete";
    // The sync would move the card of a removed entry: never out of the folder.
    QTest::newRow("a card outside the folder")
        << "{\"format\": \"quintabell-sync 1\", \"pairs\": [{\"file\": \"../x.vcf\", " + entry +
               "}]}"
        << "pair 1 names no card of the folder: \"../x.vcf\"";
    QTest::newRow("a hidden file")
        << "{\"format\": \"quintabell-sync 1\", \"pairs\": [{\"file\": "
           "\".quintabell-sync.json\", " +
               entry + "}]}"
        << "pair 1 names no card of the folder: \".quintabell-sync.json\"";
}

void TestSyncFolder::unreadableStateIsRefused()
{
    QFETCH(QByteArray, state);
    QFETCH(QString, why);
    TestDir dir;
    const QString folder = dir.file("cards");
    QVERIFY(QDir().mkdir(folder));
    writeBytes(folder + "/a.vcf", card("a", "Lee", "Ann"));
    writeBytes(SyncStateFileName(folder), state);
    const QStringList before = snapshot(dir.path());
    const Run r = sync(folder);
    QCOMPARE(r.status, 1);
    QVERIFY2(r.err.contains("cannot be read: " + why + ". Nothing was changed"), qPrintable(r.err));
    QCOMPARE(snapshot(dir.path()), before);
}

void TestSyncFolder::dryRunWritesNothing()
{
    TestDir dir;
    const QString folder = dir.file("cards");
    QVERIFY(QDir().mkdir(folder));
    writeBytes(folder + "/a.vcf", card("a", "Lee", "Ann"));
    writeBytes(DataFileName(), record("Ng", "Cyd"));
    const QStringList before = snapshot(dir.path());
    const Run r = sync(folder, {"dry-run"});
    QCOMPARE(r.status, 0);
    QCOMPARE(snapshot(dir.path()), before);
    QVERIFY(r.out.contains("Would do: Book: added Ann Lee (from card a.vcf)."));
    QVERIFY(r.out.contains("Dry run, nothing was written: would sync"));
}

void TestSyncFolder::removedOnOneSideChangedOnTheOther_data()
{
    QTest::addColumn<bool>("cardRemoved"); // else the entry was removed
    QTest::addColumn<QString>("prefer");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("said");
    QTest::addColumn<int>("entries"); // Ann Lee's, after the sync
    QTest::addColumn<int>("cards");

    QTest::newRow("card removed, entry changed: left alone")
        << true << "" << 1
        << "Left alone: Ann Lee (card a.vcf): the card was removed, but the entry was changed in "
           "the book. Give --prefer book to keep it (as a new card) or --prefer cards to remove "
           "it."
        << 1 << 0;
    QTest::newRow("card removed, entry changed: the book keeps it")
        << true << "book" << 0 << "for Ann Lee (its old card was removed, but the book changed it)."
        << 1 << 1;
    QTest::newRow("card removed, entry changed: the cards remove it")
        << true << "cards" << 0 << "Book: removed Ann Lee (card a.vcf was removed" << 0 << 0;
    QTest::newRow("entry removed, card changed: left alone")
        << false << "" << 1
        << "Left alone: Ann Lee (card a.vcf): the entry was removed from the book, but the card "
           "was changed. Give --prefer cards to keep it or --prefer book to remove it."
        << 0 << 1;
    QTest::newRow("entry removed, card changed: the cards keep it")
        << false << "cards" << 0
        << "Book: added Ann Lee (from card a.vcf, changed after the entry was removed)." << 1 << 1;
    QTest::newRow("entry removed, card changed: the book removes it")
        << false << "book" << 0 << "Cards: removed a.vcf (Ann Lee was removed from the book)" << 0
        << 0;
}

void TestSyncFolder::removedOnOneSideChangedOnTheOther()
{
    QFETCH(bool, cardRemoved);
    QFETCH(QString, prefer);
    QFETCH(int, status);
    QFETCH(QString, said);
    QFETCH(int, entries);
    QFETCH(int, cards);

    TestDir dir;
    const QString folder = dir.file("cards");
    QVERIFY(QDir().mkdir(folder));
    for (const char* name : {"a", "b", "c"})
        writeBytes(folder + "/" + name + ".vcf",
                   card(name, name == QByteArray("a") ? "Lee" : name, "Ann", name));
    QCOMPARE(sync(folder).status, 0);
    QStringList book = ::entries();
    if (cardRemoved) {
        QVERIFY(QFile::remove(folder + "/a.vcf"));
        book[0].replace("()a", "()a2");
    } else {
        book.removeAt(0);
        writeBytes(folder + "/a.vcf", card("a", "Lee", "Ann", "a2"));
    }
    QByteArray bytes;
    for (const QString& line : book) {
        QList<QByteArray> fields;
        for (const QString& f : line.split(u'|'))
            fields.append(f.toLatin1());
        bytes += recordBytes(fields);
    }
    writeBytes(DataFileName(), bytes);

    const Run r = sync(folder, {prefer});
    QCOMPARE(r.status, status);
    QVERIFY2(r.all().contains(said), qPrintable(r.all()));
    const QStringList now = ::entries();
    QCOMPARE(int(std::count_if(now.begin(), now.end(),
                               [](const QString& line) { return line.startsWith("Lee|Ann|"); })),
             entries);
    int annCards = 0;
    for (const QString& name : filesIn(folder)) {
        if (name.endsWith(".vcf") && readBytes(folder + u'/' + name).contains("N:Lee;Ann;"))
            ++annCards;
    }
    QCOMPARE(annCards, cards);
    // What the sync removed from a side is in the trash.
    const bool removed = status == 0 && (cardRemoved ? entries == 0 : cards == 0);
    QCOMPARE(filesIn(folder + "/.trash"), removed ? QStringList{"a.vcf"} : QStringList());
    // The next sync has nothing left to settle.
    if (status == 0) {
        const Run again = sync(folder);
        QVERIFY2(again.status == 0 && again.out.contains("Book: 0 added, 0 changed, 0 removed. "
                                                         "Cards: 0 added, 0 changed, 0 removed."),
                 qPrintable(again.all()));
    }
}

void TestSyncFolder::oneSyncAtATime()
{
    TestDir dir;
    const QString folder = dir.file("cards");
    QVERIFY(QDir().mkdir(folder));
    writeBytes(folder + "/a.vcf", card("a", "Lee", "Ann"));
    // Another sync holds the folder.
    const int fd = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY);
    QVERIFY(fd >= 0);
    QCOMPARE(::flock(fd, LOCK_EX), 0);
    Run r = sync(folder);
    ::close(fd);
    QCOMPARE(r.status, 1);
    QVERIFY2(r.err.contains("Another sync is running on " + folder + "; nothing was changed."),
             qPrintable(r.err));
    QVERIFY(!QFileInfo::exists(DataFileName()));
    r = sync(folder);
    QVERIFY2(r.status == 0, qPrintable(r.all()));
}

void TestSyncFolder::killedBeforeEveryFileOperation()
{
    // A sync with something of every kind to do, stopped (SIGKILL) right
    // before each of its file operations and run again, ends as one
    // uninterrupted sync does.
    TestDir dir;
    const QString start = dir.file("start");
    const QString folder = dir.file("folder");
    QVERIFY(QDir().mkdir(start));
    DataPath = start + u'/';
    const QByteArray names = "abcdef";
    const auto tel = [](char name) { return QByteArray("555 010") + char(name - 'a' + '1'); };
    for (char name : names)
        writeBytes(start + "/" + name + ".vcf",
                   card(QByteArray(1, name), QByteArray(1, name), "X", tel(name)));
    writeBytes(DataFileName(), record("Ng", "Cyd") + record("Ortiz", "Dee"));
    QCOMPARE(sync(start).status, 0);
    // On the phone: a changed, b removed, g new, Cyd Ng's card changed. In
    // the book: c changed, d removed, a new entry.
    writeBytes(start + "/a.vcf", card("a", "a", "X", "555 0111"));
    QVERIFY(QFile::remove(start + "/b.vcf"));
    writeBytes(start + "/g.vcf", card("g", "g", "X"));
    for (const SyncPair& p : pairs(start)) {
        if (p.base.LastName == "Ng") {
            QByteArray bytes = readBytes(start + u'/' + p.file);
            writeBytes(start + u'/' + p.file,
                       bytes.replace("END:VCARD", "EMAIL:cyd@example.org\r\nEND:VCARD"));
        }
    }
    QByteArray book = record("Ng", "Cyd") + record("Ortiz", "Dee");
    for (char name : names) {
        if (name != 'd')
            book += record(QByteArray(1, name), name == 'c' ? "Z" : "X", "()" + tel(name));
    }
    writeBytes(DataFileName(), book + record("New", "Entry"));

    const auto copyStart = [&] {
        QDir(folder).removeRecursively();
        QProcess cp;
        cp.start("cp", {"-a", start, folder});
        QVERIFY(cp.waitForFinished(10000));
        DataPath = folder + u'/';
    };
    // The end of a sync, its random UIDs aside.
    const auto end = [&] {
        QStringList all = entries();
        for (const QString& sub : {QString(), QStringLiteral("/.trash")}) {
            for (const QString& name : filesIn(folder + sub)) {
                QByteArray bytes = readBytes(folder + sub + u'/' + name);
                if (name.endsWith(".vcf") && name.size() > 30) {
                    bytes.replace(bytes.mid(bytes.indexOf("UID:"), 42), "UID");
                    all.append(sub + "/(new)" + bytes);
                } else if (name == ".quintabell-sync.json") {
                    for (const SyncPair& p : pairs(folder))
                        all.append(fieldsOf(p.base).join(u'|'));
                } else {
                    all.append(sub + u'/' + name + u' ' + bytes);
                }
            }
        }
        all.sort();
        return all;
    };

    copyStart();
    Run r = sync(folder);
    QVERIFY2(r.status == 0, qPrintable(r.all()));
    QVERIFY2(r.out.contains("Book: 1 added, 2 changed, 1 removed. Cards: 1 added, 1 changed, 1 "
                            "removed."),
             qPrintable(r.out));
    const QStringList wanted = end();

    int points = 0;
    for (int n = 1;; ++n) {
        QVERIFY2(n < 200, "the sync never ended");
        copyStart();
        const pid_t pid = ::fork();
        if (pid == 0) {
            new FaultPlan(n, FaultPlan::Mode::Kill);
            ::_exit(sync(folder).status);
        }
        const int code = Unprivileged::waitForChild(pid);
        if (code == 0)
            break;
        QCOMPARE(code, 128 + SIGKILL);
        ++points;
        r = sync(folder);
        QVERIFY2(r.status == 0, qPrintable(QStringLiteral("killed before operation %1, the next "
                                                          "sync: %2")
                                               .arg(n)
                                               .arg(r.all())));
        QCOMPARE(end(), wanted);
        QVERIFY(!QFileInfo::exists(folder + "/.quintabell-sync.tmp"));
    }
    QVERIFY2(points > 10, qPrintable(QString::number(points)));
}

void TestSyncFolder::refusedWhileTheProgramRuns()
{
    TestDir dir;
    const QString folder = dir.file("cards");
    QVERIFY(QDir().mkdir(folder));
    writeBytes(folder + "/a.vcf", card("a", "Lee", "Ann"));
    const QString program = dir.file("quintabell");
    QVERIFY(QFile::copy(QStringLiteral(QUINTABELL_EXE), program));
    QVERIFY(QFile::setPermissions(program, QFileDevice::ReadOwner | QFileDevice::ExeOwner));
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("QT_QPA_PLATFORM", "offscreen");
    p.setProcessEnvironment(env);
    p.start(program, {});
    QVERIFY(p.waitForStarted());
    // Polls until the program listens and has its book.
    const QByteArray listening =
        (SingleInstance::socketFolder() + u'/' + RunningCopy::serverName(dir.path())).toUtf8();
    QElapsedTimer waited;
    waited.start();
    while (!readBytes("/proc/net/unix").contains(listening) || !QFileInfo::exists(DataFileName())) {
        QVERIFY2(waited.elapsed() < 10000, "the program does not listen");
        QTest::qWait(20);
    }
    const Run r = sync(folder);
    const Run dry = sync(folder, {"dry-run"});
    p.kill();
    p.waitForFinished(10000);
    QVERIFY2(dry.status == 0, qPrintable(dry.all())); // a dry run writes nothing and may run
    QCOMPARE(r.status, 1);
    QVERIFY2(r.err.contains("Quintabell is running on the phone book " +
                            QFileInfo(DataFileName()).absoluteFilePath()),
             qPrintable(r.err));
    QVERIFY(r.err.contains("Close it, then sync again; nothing was changed."));
}

QTEST_GUILESS_MAIN(TestSyncFolder)
#include "tst_syncfolder.moc"
