#include "entryfixture.h"
#include "storage/entrystore.h"
#include "storage/settings.h"
#include "testdir.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTest>

#include <unistd.h>

// The data file byte by byte, the index built from it, and removals.
class TestEntryStore : public QObject
{
    Q_OBJECT
private slots:
    void recordFormat_data();
    void recordFormat();
    void allByteValuesComeBack();
    void emptyBook_data();
    void emptyBook();
    void readAtOffsetZeroReadsNothing();
    void sortKey_data();
    void sortKey();
    void fullIndex_data();
    void fullIndex();
    void damagedTail_data();
    void damagedTail();
    void removeRow_data();
    void removeRow();
    void removeRowOutOfRange_data();
    void removeRowOutOfRange();
    void changeEntry_data();
    void changeEntry();
    void linkedDataFile_data();
    void linkedDataFile();
    void staleTempLink_data();
    void staleTempLink();
    void storeNotice_data();
    void storeNotice();
    void refusedRecord_data();
    void refusedRecord();
};

void TestEntryStore::recordFormat_data()
{
    QTest::addColumn<QStringList>("fields");
    QTest::addColumn<QByteArray>("bytes");

    QTest::newRow("Lee, Ann and three empty telephones")
        << QStringList{"Lee", "Ann", "", "", "", "", "", "", "()", "()", "()"}
        << QByteArray::fromHex("03004c6565"
                               "0300416e6e"
                               "000000000000000000000000"
                               "02002829"
                               "02002829"
                               "02002829"
                               "00000000");
    QTest::newRow("thirteen empty fields") << QStringList{} << QByteArray(26, '\0');

    // Texts of different sizes, so a field stored in the wrong place shows.
    QStringList ordered;
    QList<QByteArray> orderedBytes;
    for (int i = 0; i < EntryRecord::FieldCount; ++i) {
        ordered << QString(i + 1, QChar('a' + i));
        orderedBytes << QByteArray(i + 1, char('a' + i));
    }
    QTest::newRow("every field in file order") << ordered << recordBytes(orderedBytes);

    QTest::newRow("cp1252 letters and CR LF")
        << QStringList{QStringLiteral("Lef\u00e8vre"),
                       QStringLiteral("Zo\u00eb"),
                       "",
                       QStringLiteral("Caf\u00e9 du Nord"),
                       "",
                       "",
                       "",
                       "",
                       "(089)123",
                       "()",
                       "()",
                       "",
                       QStringLiteral("Price: 5 \u20ac\r\nSecond line\r\n")}
        << recordBytes({"Lef\xe8vre", "Zo\xeb", "", "Caf\xe9 du Nord", "", "", "", "", "(089)123",
                        "()", "()", "", "Price: 5 \x80\r\nSecond line\r\n"});

    QStringList longest(EntryRecord::FieldCount);
    longest[12] = QString(MaxTextBytes, u'x');
    QByteArray longestBytes(26, '\0');
    longestBytes[24] = '\xff';
    longestBytes[25] = '\x7f';
    longestBytes += QByteArray(MaxTextBytes, 'x');
    QTest::newRow("comments of 32767 bytes") << longest << longestBytes;
}

void TestEntryStore::recordFormat()
{
    QFETCH(QStringList, fields);
    QFETCH(QByteArray, bytes);
    TestDir dir;
    const QStringList expected = fieldsOf(entryOf(fields));

    CurrentEntry = entryOf(fields);
    QB_VERIFY_STORE(AppendToDataFile());
    QCOMPARE(readBytes(DataFileName()), bytes);

    // The same bytes written elsewhere, behind another record so the offset counts.
    const QByteArray front = numberedRecord(1);
    writeBytes(DataFileName(), front + bytes);
    QB_VERIFY_STORE(LoadIndex(SortByLastName));
    CurrentEntry = EntryRecord();
    QB_VERIFY_STORE(ReadEntryAt(front.size() + 1));
    QCOMPARE(fieldsOf(CurrentEntry), expected);
    QCOMPARE(NextOffset, front.size() + bytes.size() + 1);

    QCOMPARE(EntryCount, 2);
    QCOMPARE(EntryIndex[2].Offset, front.size() + 1);
    QCOMPARE(EntryIndex[2].LastName, expected[0]);
    QCOMPARE(EntryIndex[2].FirstName, expected[1]);
    QCOMPARE(EntryIndex[2].Tel1, expected[8]);
    QCOMPARE(EntryIndex[2].SortKey, expected[0]);
    QCOMPARE(DamagedBytes, 0);
}

void TestEntryStore::allByteValuesComeBack()
{
    // A file written on Windows may hold any byte, also the five that cp1252
    // leaves undefined; reading and appending must give every one back.
    QByteArray all;
    for (int b = 0; b < 256; ++b)
        all.append(char(b));
    QByteArray reversed = all;
    std::reverse(reversed.begin(), reversed.end());
    QList<QByteArray> spread;
    for (int i = 0; i < EntryRecord::FieldCount; ++i)
        spread << all.mid(i * 20, 20);
    spread[12] = all;
    const QByteArray book = recordBytes(spread) + recordBytes({reversed, "", "", "", "", "", "", "",
                                                               all.mid(0x80, 0x20)});

    TestDir dir;
    writeBytes(DataFileName(), book);
    QB_VERIFY_STORE(LoadIndex(SortByLastName));
    QCOMPARE(EntryCount, 2);
    QList<EntryRecord> records;
    for (int row = 1; row <= EntryCount; ++row) {
        QB_VERIFY_STORE(ReadEntryAt(EntryIndex[row].Offset));
        records << CurrentEntry;
    }
    const QString comments = records[0].Comments;
    QCOMPARE(comments.size(), 256);
    QCOMPARE(comments.at(0x80), QChar(0x20ac));
    QCOMPARE(comments.at(0xe9), QChar(0xe9));

    QVERIFY(QFile::remove(DataFileName()));
    for (const EntryRecord& record : records) {
        CurrentEntry = record;
        QB_VERIFY_STORE(AppendToDataFile());
    }
    QCOMPARE(readBytes(DataFileName()), book);
}

void TestEntryStore::emptyBook_data()
{
    QTest::addColumn<bool>("fileExists");
    QTest::newRow("missing data file") << false;
    QTest::newRow("empty data file") << true;
}

void TestEntryStore::emptyBook()
{
    QFETCH(bool, fileExists);
    TestDir dir;
    if (fileExists)
        writeBytes(DataFileName(), QByteArray());

    QB_VERIFY_STORE(LoadIndex(SortByLastName));
    QCOMPARE(EntryCount, 0);
    QVERIFY(QFileInfo::exists(DataFileName()));
    QCOMPARE(QFileInfo(DataFileName()).size(), 0);
    QVERIFY(StoreNotice().isEmpty());
}

void TestEntryStore::readAtOffsetZeroReadsNothing()
{
    TestDir dir;
    writeBytes(DataFileName(), numberedBook(2));
    CurrentEntry = entryOf({"Kept"});
    NextOffset = 77;
    QB_VERIFY_STORE(ReadEntryAt(0));
    QCOMPARE(fieldsOf(CurrentEntry), fieldsOf(entryOf({"Kept"})));
    QCOMPARE(NextOffset, 77);
}

void TestEntryStore::sortKey_data()
{
    QTest::addColumn<int>("sortkey");
    QTest::addColumn<QString>("expected");
    QTest::newRow("0 last name") << 0 << "Last";
    QTest::newRow("1 first name") << 1 << "First";
    QTest::newRow("2 city") << 2 << "City";
    QTest::newRow("3 state") << 3 << "ST";
    QTest::newRow("4 zip code") << 4 << "Zip";
    QTest::newRow("5 telephone 1") << 5 << "(1)11";
    QTest::newRow("6 comments") << 6 << "Com\r\nments";
    QTest::newRow("7 falls back to last name") << 7 << "Last";
    QTest::newRow("-1 falls back to last name") << -1 << "Last";
}

void TestEntryStore::sortKey()
{
    QFETCH(int, sortkey);
    QFETCH(QString, expected);
    TestDir dir;
    const QByteArray record =
        recordBytes({"Last", "First", "M", "Addr1", "Addr2", "City", "ST", "Zip", "(1)11", "(2)22",
                     "(3)33", "Mail", "Com\r\nments"});
    writeBytes(DataFileName(), record + record);
    QB_VERIFY_STORE(LoadIndex(qint16(sortkey)));
    QCOMPARE(EntryCount, 2);
    QCOMPARE(EntryIndex[1].SortKey, expected);
    // The store's own reload after a removal keeps the order the index was loaded by.
    QB_VERIFY_STORE(RemoveEntry(1));
    QCOMPARE(EntryCount, 1);
    QCOMPARE(EntryIndex[1].SortKey, expected);
}

void TestEntryStore::fullIndex_data()
{
    QTest::addColumn<int>("count");
    QTest::newRow("3060 records") << 3060;
    QTest::newRow("3061 records") << 3061;
    QTest::newRow("3063 records") << 3063;
}

void TestEntryStore::fullIndex()
{
    QFETCH(int, count);
    TestDir dir;
    const QByteArray book = numberedBook(count);
    writeBytes(DataFileName(), book);

    QB_VERIFY_STORE(LoadIndex(SortByLastName));
    QCOMPARE(EntryCount, MaxEntries);
    // Only the first record behind the index's end is read, to know there is one.
    QCOMPARE(UnlistedRecords, count > MaxEntries ? 1 : 0);
    QCOMPARE(DamagedBytes, 0);
    QCOMPARE(EntryIndex[MaxEntries].LastName, QStringLiteral("Last%1").arg(MaxEntries));
    QCOMPARE(EntryIndex[MaxEntries].Offset, numberedBook(MaxEntries - 1).size() + 1);
    if (count > MaxEntries)
        QVERIFY(StoreNotice().contains(QStringLiteral("more entries than the 3060")));
    else
        QVERIFY(StoreNotice().isEmpty());

    // The records behind the index's end are carried over by a removal.
    QB_VERIFY_STORE(RemoveEntry(1));
    QCOMPARE(readBytes(DataFileName()), book.mid(numberedRecord(1).size()));
    const int left = count - 1;
    QCOMPARE(EntryCount, qMin(left, MaxEntries));
    QCOMPARE(UnlistedRecords, left > EntryCount ? 1 : 0);
    QCOMPARE(EntryIndex[EntryCount].LastName, QStringLiteral("Last%1").arg(EntryCount + 1));
}

void TestEntryStore::damagedTail_data()
{
    QTest::addColumn<QByteArray>("tail");
    QTest::addColumn<bool>("byRemoval");
    QTest::addColumn<bool>("sinceLoad"); // the tail appeared after the last load

    const QList<std::pair<const char*, QByteArray>> tails = {
        {"one byte of a length", QByteArray("\x05")},
        {"cut inside a text", recordBytes({"Cut short"}).left(6)},
        {"last length missing", recordBytes({"Nearly"}).chopped(2)},
        {"cut inside the last text",
         recordBytes({"", "", "", "", "", "", "", "", "", "", "", "", "Comments"}).chopped(1)},
        {"negative first length", QByteArray("\xff\xff") + QByteArray(300, 'x')},
        // A whole record behind the bad length stays out of the book too.
        {"negative later length", QByteArray("\x01\x00"
                                             "A"
                                             "\x01\x00"
                                             "B"
                                             "\x00\x80",
                                             8) +
                                      recordBytes({"Hidden"})},
    };
    for (const auto& [name, tail] : tails) {
        QTest::addRow("%s, then an append", name) << tail << false << false;
        QTest::addRow("%s, then a removal", name) << tail << true << false;
        // Another copy of the program, in another folder with the same data
        // prefix, may have left it: what counts is the file as it is now.
        QTest::addRow("%s since the load, then an append", name) << tail << false << true;
        QTest::addRow("%s since the load, then a removal", name) << tail << true << true;
    }
}

void TestEntryStore::damagedTail()
{
    QFETCH(QByteArray, tail);
    QFETCH(bool, byRemoval);
    QFETCH(bool, sinceLoad);
    TestDir dir;
    const QByteArray whole = numberedBook(2);
    if (sinceLoad) {
        writeBytes(DataFileName(), whole);
        QB_VERIFY_STORE(LoadIndex(SortByLastName));
        QCOMPARE(DamagedBytes, 0);
        writeBytes(DataFileName(), whole + tail);
    } else {
        writeBytes(DataFileName(), whole + tail);
        QB_VERIFY_STORE(LoadIndex(SortByLastName));
        QCOMPARE(DamagedBytes, tail.size());
        QVERIFY(StoreNotice().contains(QString::number(tail.size())));
        QVERIFY(StoreNotice().contains(DamageFileName()));
    }
    QCOMPARE(EntryCount, 2);
    QCOMPARE(UnlistedRecords, 0);

    if (byRemoval && sinceLoad) {
        // The index may no longer match what is in the file: it is read
        // again first, and nothing is removed by the stale one.
        const StoreResult stale = RemoveEntry(1);
        QVERIFY(!stale.ok);
        QVERIFY(stale.bookChanged);
        QCOMPARE(readBytes(DataFileName()), whole + tail);
        QCOMPARE(DamagedBytes, tail.size());
    }

    // A read of the damaged bytes (after the index is read again, when the
    // file changed since the load) reads nothing.
    CurrentEntry = entryOf({"Untouched"});
    const StoreResult read = ReadEntryAt(whole.size() + 1);
    QVERIFY(!read.ok);
    if (read.bookChanged)
        QVERIFY(!ReadEntryAt(whole.size() + 1).ok);
    QCOMPARE(CurrentEntry.LastName, QStringLiteral("Untouched"));
    QVERIFY(!QFileInfo::exists(DamageFileName()));

    QByteArray expected;
    if (byRemoval) {
        QB_VERIFY_STORE(RemoveEntry(1));
        expected = numberedRecord(2);
    } else {
        CurrentEntry = entryOf({"New"});
        QB_VERIFY_STORE(AppendToDataFile());
        expected = whole + recordBytes({"New"});
    }
    QCOMPARE(readBytes(DataFileName()), expected);
    QCOMPARE(readBytes(DamageFileName()), tail);

    QB_VERIFY_STORE(LoadIndex(SortByLastName));
    QCOMPARE(DamagedBytes, 0);
    QVERIFY(StoreNotice().isEmpty());
}

void TestEntryStore::removeRow_data()
{
    QTest::addColumn<int>("count");
    QTest::addColumn<int>("row");
    QTest::addColumn<bool>("staleTemp");
    QTest::addColumn<bool>("prefixPath");
    QTest::newRow("only entry") << 1 << 1 << false << false;
    QTest::newRow("first of three") << 3 << 1 << false << false;
    QTest::newRow("middle of three") << 3 << 2 << false << false;
    QTest::newRow("last of three") << 3 << 3 << false << false;
    QTest::newRow("fourth of nine") << 9 << 4 << false << false;
    QTest::newRow("stale temporary file") << 3 << 2 << true << false;
    QTest::newRow("data path is a name prefix") << 3 << 2 << false << true;
}

void TestEntryStore::removeRow()
{
    QFETCH(int, count);
    QFETCH(int, row);
    QFETCH(bool, staleTemp);
    QFETCH(bool, prefixPath);
    TestDir dir;
    if (prefixPath)
        DataPath = dir.path() + QStringLiteral("/book-");
    writeBytes(DataFileName(), numberedBook(count));
    if (staleTemp)
        writeBytes(TempFileName(), numberedRecord(99) + "\xff");
    QB_VERIFY_STORE(LoadIndex(SortByLastName));
    const QList<IndexRow> before(EntryIndex + 1, EntryIndex + 1 + count);
    const qint32 removedSize = qint32(numberedRecord(row).size());

    QB_VERIFY_STORE(RemoveEntry(qint16(row)));

    QByteArray expected;
    for (int i = 1; i <= count; ++i) {
        if (i != row)
            expected += numberedRecord(i);
    }
    QVERIFY(QFileInfo::exists(DataFileName()));
    QCOMPARE(readBytes(DataFileName()), expected);
    QVERIFY(!QFileInfo::exists(TempFileName()));
    QCOMPARE(EntryCount, count - 1);
    for (int i = 1; i < count; ++i) {
        const IndexRow& old = before[i < row ? i - 1 : i];
        QCOMPARE(EntryIndex[i].LastName, old.LastName);
        QCOMPARE(EntryIndex[i].Offset, old.Offset - (i < row ? 0 : removedSize));
    }
    if (prefixPath)
        QVERIFY(QFileInfo::exists(dir.file("book-quintabl.dat")));
}

void TestEntryStore::removeRowOutOfRange_data()
{
    QTest::addColumn<int>("row");
    QTest::newRow("row 0") << 0;
    QTest::newRow("row -1") << -1;
    QTest::newRow("one past the last") << 4;
}

void TestEntryStore::removeRowOutOfRange()
{
    QFETCH(int, row);
    TestDir dir;
    const QByteArray book = numberedBook(3);
    writeBytes(DataFileName(), book);
    QB_VERIFY_STORE(LoadIndex(SortByLastName));

    const StoreResult result = RemoveEntry(qint16(row));
    QVERIFY(!result.ok);
    QVERIFY(!result.reason.isEmpty());
    QCOMPARE(readBytes(DataFileName()), book);
    QCOMPARE(EntryCount, 3);
}

void TestEntryStore::changeEntry_data()
{
    QTest::addColumn<int>("count");
    QTest::addColumn<int>("row");
    QTest::newRow("first of three") << 3 << 1;
    QTest::newRow("last of three") << 3 << 3;
    QTest::newRow("first of a full index") << MaxEntries << 1;
    QTest::newRow("first of 3061") << MaxEntries + 1 << 1;
    QTest::newRow("middle of 3063") << MaxEntries + 3 << 1500;
    QTest::newRow("last listed of 3063") << MaxEntries + 3 << int(MaxEntries);
}

void TestEntryStore::changeEntry()
{
    QFETCH(int, count);
    QFETCH(int, row);
    TestDir dir;
    writeBytes(DataFileName(), numberedBook(count));
    QB_VERIFY_STORE(LoadIndex(SortByLastName));

    CurrentEntry = entryOf({"Changed", "Entry", "", "", "", "", "", "", "(1)2"});
    QB_VERIFY_STORE(ChangeEntry(qint16(row)));

    // The others keep their order; the changed one follows the last record
    // the index holds, ahead of those behind its end, so it stays listed.
    const int listed = qMin(count, MaxEntries);
    QByteArray expected;
    for (int i = 1; i <= listed; ++i) {
        if (i != row)
            expected += numberedRecord(i);
    }
    expected += recordBytes({"Changed", "Entry", "", "", "", "", "", "", "(1)2"});
    for (int i = listed + 1; i <= count; ++i)
        expected += numberedRecord(i);
    QCOMPARE(readBytes(DataFileName()), expected);
    QVERIFY(!QFileInfo::exists(TempFileName()));
    QCOMPARE(EntryCount, qint16(listed));
    QCOMPARE(UnlistedRecords, count > listed ? 1 : 0);
    QCOMPARE(EntryIndex[EntryCount].LastName, QStringLiteral("Changed"));
}

void TestEntryStore::linkedDataFile_data()
{
    QTest::addColumn<QString>("operation");
    QTest::addColumn<QByteArray>("link"); // what the link holds
    for (const char* op : {"remove", "change", "append"}) {
        QTest::addRow("%s, absolute link", op) << op << QByteArray();
        QTest::addRow("%s, relative link", op) << op << QByteArray("synced/book.dat");
        QTest::addRow("%s, link to a link", op) << op << QByteArray("synced/current");
    }
}

void TestEntryStore::linkedDataFile()
{
    // A book kept in a synced folder, linked into the data folder: it is
    // the file in the synced folder that changes, and the link stays.
    QFETCH(QString, operation);
    QFETCH(QByteArray, link);
    TestDir dir;
    QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("synced")));
    const QString target = dir.file(QStringLiteral("synced/book.dat"));
    writeBytes(target, numberedBook(3));
    QCOMPARE(::symlink("book.dat", QFile::encodeName(dir.file("synced/current")).constData()), 0);
    const QByteArray linkText = link.isEmpty() ? QFile::encodeName(target) : link;
    QCOMPARE(::symlink(linkText.constData(), QFile::encodeName(DataFileName()).constData()), 0);

    QB_VERIFY_STORE(LoadIndex(SortByLastName));
    QCOMPARE(EntryCount, 3);
    CurrentEntry = entryOf({"New"});
    QByteArray expected;
    if (operation == "remove") {
        QB_VERIFY_STORE(RemoveEntry(2));
        expected = numberedRecord(1) + numberedRecord(3);
    } else if (operation == "change") {
        QB_VERIFY_STORE(ChangeEntry(2));
        expected = numberedRecord(1) + numberedRecord(3) + recordBytes({"New"});
    } else {
        QB_VERIFY_STORE(AppendToDataFile());
        expected = numberedBook(3) + recordBytes({"New"});
    }

    QCOMPARE(readBytes(target), expected);
    QVERIFY(QFileInfo(DataFileName()).isSymLink());
    char buffer[4096];
    const ssize_t n =
        ::readlink(QFile::encodeName(DataFileName()).constData(), buffer, sizeof buffer);
    QCOMPARE(QByteArray(buffer, int(qMax<ssize_t>(n, 0))), linkText);
    QVERIFY(QFileInfo(dir.file("synced/current")).isSymLink());
    const auto entries = [](const QString& d) {
        return QDir(d).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System,
                                 QDir::Name);
    };
    QCOMPARE(entries(dir.path()), (QStringList{"quintabl.dat", "synced"}));
    QCOMPARE(entries(dir.file("synced")), (QStringList{"book.dat", "current"}));
}

void TestEntryStore::staleTempLink_data()
{
    QTest::addColumn<bool>("toDataFile"); // else to a file of someone else's
    QTest::newRow("link to the data file") << true;
    QTest::newRow("link to another file") << false;
}

void TestEntryStore::staleTempLink()
{
    // A link left at the temporary file's name is never written through.
    QFETCH(bool, toDataFile);
    TestDir dir;
    writeBytes(DataFileName(), numberedBook(3));
    const QString other = dir.file(QStringLiteral("other"));
    writeBytes(other, "keep me");
    const QByteArray linked = QFile::encodeName(toDataFile ? DataFileName() : other);
    QCOMPARE(::symlink(linked.constData(), QFile::encodeName(TempFileName()).constData()), 0);

    QB_VERIFY_STORE(LoadIndex(SortByLastName));
    QB_VERIFY_STORE(RemoveEntry(2));
    QCOMPARE(readBytes(DataFileName()), numberedRecord(1) + numberedRecord(3));
    QVERIFY(!QFileInfo(DataFileName()).isSymLink());
    QCOMPARE(readBytes(other), QByteArray("keep me"));
    QVERIFY(!QFileInfo(TempFileName()).isSymLink());
    QVERIFY(!QFileInfo::exists(TempFileName()));
    QCOMPARE(EntryCount, 2);
}

void TestEntryStore::storeNotice_data()
{
    QTest::addColumn<int>("damaged");
    QTest::addColumn<int>("unlisted");
    QTest::addColumn<QString>("expected"); // %1 data file, %2 damage file
    QTest::newRow("one damaged byte")
        << 1 << 0
        << "The last 1 byte of the phone book %1 could not be read; it will be kept in %2 when "
           "the phone book is next changed.";
    QTest::newRow("two damaged bytes")
        << 2 << 0
        << "The last 2 bytes of the phone book %1 could not be read; they will be kept in %2 "
           "when the phone book is next changed.";
    QTest::newRow("one entry behind the index")
        << 0 << 1
        << "The phone book holds more entries than the 3060 that can be shown; they are kept "
           "in the file but cannot be shown.";
    // Records behind the first one behind the index's end are never read.
    QTest::newRow("two entries behind the index")
        << 0 << 2
        << "The phone book holds more entries than the 3060 that can be shown; they are kept "
           "in the file but cannot be shown.";
}

void TestEntryStore::storeNotice()
{
    QFETCH(int, damaged);
    QFETCH(int, unlisted);
    QFETCH(QString, expected);
    TestDir dir;
    const int count = unlisted > 0 ? MaxEntries + unlisted : 2;
    writeBytes(DataFileName(), numberedBook(count) + QByteArray("\x05\x00", 2).left(damaged));
    QB_VERIFY_STORE(LoadIndex(SortByLastName));
    QCOMPARE(DamagedBytes, damaged);
    QCOMPARE(UnlistedRecords, qMin(unlisted, 1));
    QCOMPARE(StoreNotice(),
             expected.contains(u'%') ? expected.arg(DataFileName(), DamageFileName()) : expected);
}

void TestEntryStore::refusedRecord_data()
{
    QTest::addColumn<QStringList>("fields");
    QStringList tooLong(EntryRecord::FieldCount);
    tooLong[12] = QString(MaxTextBytes + 1, u'x');
    QTest::newRow("comments of 32768 bytes") << tooLong;
    // 65539 would be stored as a length of 3 if it were let through.
    QTest::newRow("last name of 65539 bytes") << QStringList{QString(65539, u'x')};
    QTest::newRow("a letter cp1252 lacks") << QStringList{QStringLiteral("\u0100da")};
    QTest::newRow("a character outside the BMP")
        << QStringList{"A", "B", "",   "",   "",   "",
                       "",  "",  "()", "()", "()", QStringLiteral("smile\U0001F600@example.org")};
}

void TestEntryStore::refusedRecord()
{
    QFETCH(QStringList, fields);
    TestDir dir;
    const QByteArray book = numberedBook(2);
    writeBytes(DataFileName(), book);

    CurrentEntry = entryOf(fields);
    const StoreResult result = AppendToDataFile();
    QVERIFY(!result.ok);
    QVERIFY(!result.reason.isEmpty());
    QCOMPARE(readBytes(DataFileName()), book);
}

QTEST_GUILESS_MAIN(TestEntryStore)
#include "tst_entrystore.moc"
