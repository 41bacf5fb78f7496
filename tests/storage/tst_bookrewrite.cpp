#include "entryfixture.h"
#include "faultplan.h"
#include "storage/bulkappend.h"
#include "storage/entrystore.h"
#include "testdir.h"
#include "unprivileged.h"

#include <QDir>
#include <QFileInfo>
#include <QTest>

#include <sys/stat.h>

// The book written anew as its records minus some plus new ones: what the
// new book holds byte for byte, what the plan is shown, and what is refused.
class TestBookRewrite : public QObject
{
    Q_OBJECT
private slots:
    void rewrite_data();
    void rewrite();
    void refusedPlanWritesNothing();
    void noSuchRow();
    void readOnlyBook();
    void linkedBook();
    void pipeInTheBooksPlace();
};

namespace {

// A record of about `size` bytes.
QByteArray bigRecord(int i, int size)
{
    return recordBytes({"Big" + QByteArray::number(i), "", "", "", "", "", "", "", "()", "()", "()",
                        "", QByteArray(size, char('a' + i % 26))});
}

QByteArray bigBook(int from, int to, int size)
{
    QByteArray book;
    for (int i = from; i <= to; ++i)
        book += bigRecord(i, size);
    return book;
}

QByteArray added(const QString& name)
{
    return recordBytes({name.toLatin1(), "New"});
}

} // namespace

void TestBookRewrite::rewrite_data()
{
    QTest::addColumn<QByteArray>("old");
    QTest::addColumn<QList<int>>("dropped");
    QTest::addColumn<QStringList>("added"); // last names
    QTest::addColumn<QByteArray>("fresh");
    QTest::addColumn<QByteArray>("kept");    // in the damage file afterwards
    QTest::addColumn<QList<qint64>>("seen"); // records, listed, damaged bytes

    const QByteArray cut("\x05\x00"
                         "Ab",
                         4);
    QTest::newRow("new entries into no book")
        << QByteArray() << QList<int>{} << QStringList{"A", "B"} << added("A") + added("B")
        << QByteArray() << QList<qint64>{0, 0, 0};
    QTest::newRow("behind the records")
        << numberedBook(3) << QList<int>{} << QStringList{"A"} << numberedBook(3) + added("A")
        << QByteArray() << QList<qint64>{3, 3, 0};
    QTest::newRow("some dropped, in any order, some added")
        << numberedBook(5) << QList<int>{4, 1} << QStringList{"A"}
        << numberedRecord(2) + numberedRecord(3) + numberedRecord(5) + added("A") << QByteArray()
        << QList<qint64>{5, 5, 0};
    QTest::newRow("all dropped") << numberedBook(2) << QList<int>{1, 2} << QStringList{}
                                 << QByteArray() << QByteArray() << QList<qint64>{2, 2, 0};
    QTest::newRow("nothing to change: nothing written, damage left where it is")
        << numberedBook(2) + cut << QList<int>{} << QStringList{} << numberedBook(2) + cut
        << QByteArray() << QList<qint64>{2, 2, 4};
    QTest::newRow("a damaged end moved aside")
        << numberedBook(2) + cut << QList<int>{} << QStringList{"A"} << numberedBook(2) + added("A")
        << cut << QList<qint64>{2, 2, 4};
    // Records of about 900 bytes: the book is read and copied over several blocks.
    QTest::newRow("a full book: new ones listed, those behind the index kept")
        << bigBook(1, MaxEntries + 2, 900) << QList<int>{1, 1500} << QStringList{"A", "B"}
        << bigBook(2, 1499, 900) + bigBook(1501, MaxEntries, 900) + added("A") + added("B") +
               bigBook(MaxEntries + 1, MaxEntries + 2, 900)
        << QByteArray() << QList<qint64>{MaxEntries + 2, MaxEntries, 0};
    const QByteArray longDamage = "\xff\xff" + QByteArray(3 << 19, 'd'); // a length of -1
    QTest::newRow("a damaged end larger than a block")
        << bigBook(1, 10, 900) + longDamage << QList<int>{3} << QStringList{}
        << bigBook(1, 2, 900) + bigBook(4, 10, 900) << longDamage
        << QList<qint64>{10, 10, longDamage.size()};
}

void TestBookRewrite::rewrite()
{
    QFETCH(QByteArray, old);
    QFETCH(QList<int>, dropped);
    QFETCH(QStringList, added);
    QFETCH(QByteArray, fresh);
    QFETCH(QByteArray, kept);
    QFETCH(QList<qint64>, seen);
    TestDir dir;
    if (!old.isEmpty())
        writeBytes(DataFileName(), old);
    BookContents shown;
    FaultPlan plan;
    QB_VERIFY_STORE(RewriteBook([&](const BookContents& book, BookChange* change) {
        shown = book;
        change->dropped = dropped;
        for (const QString& name : added)
            change->added.append(entryOf({name, "New"}));
        return StoreResult();
    }));
    QCOMPARE((QList<qint64>{shown.records, shown.listed, shown.damagedBytes}), seen);
    QCOMPARE(readBytes(DataFileName()), fresh);
    QCOMPARE(readBytes(DamageFileName()), kept);
    QVERIFY(!QFileInfo::exists(TempFileName()));
    // A change of nothing writes nothing.
    if (dropped.isEmpty() && added.isEmpty())
        QVERIFY2(plan.count() <= 1, qPrintable(plan.describe())); // the book's own open
}

void TestBookRewrite::refusedPlanWritesNothing()
{
    TestDir dir;
    const QByteArray old = numberedBook(3) + QByteArray("\x05\x00"
                                                        "Ab",
                                                        4);
    writeBytes(DataFileName(), old);
    const StoreResult r = RewriteBook([](const BookContents&, BookChange* change) {
        change->added.append(entryOf({"Never"}));
        return StoreResult::failure(QStringLiteral("Not now."));
    });
    QVERIFY(!r.ok);
    QCOMPARE(r.reason, QStringLiteral("Not now."));
    QCOMPARE(readBytes(DataFileName()), old);
    QVERIFY(!QFileInfo::exists(DamageFileName()));
}

void TestBookRewrite::noSuchRow()
{
    TestDir dir;
    writeBytes(DataFileName(), numberedBook(3));
    for (int row : {0, 4}) {
        const StoreResult r = RewriteBook([&](const BookContents&, BookChange* change) {
            change->dropped = {1, row};
            return StoreResult();
        });
        QVERIFY(!r.ok);
        QCOMPARE(r.reason, QStringLiteral("There is no entry %1 to remove.").arg(row));
        QCOMPARE(readBytes(DataFileName()), numberedBook(3));
    }
    // A text the book cannot hold refuses the whole change.
    const StoreResult r = RewriteBook([](const BookContents&, BookChange* change) {
        change->added = {entryOf({"Fine"}), entryOf({QStringLiteral("Wa\u0142\u0119sa")})};
        return StoreResult();
    });
    QVERIFY(!r.ok);
    QVERIFY2(r.reason.contains("cannot be stored"), qPrintable(r.reason));
    QCOMPARE(readBytes(DataFileName()), numberedBook(3));
}

void TestBookRewrite::readOnlyBook()
{
    TestDir dir;
    QVERIFY(::chmod(QFile::encodeName(dir.path()).constData(), Unprivileged::writableFolder()) ==
            0);
    writeBytes(DataFileName(), numberedBook(2));
    QVERIFY(::chmod(QFile::encodeName(DataFileName()).constData(), 0444) == 0);
    const int code = Unprivileged::run([] {
        const StoreResult r = RewriteBook([](const BookContents&, BookChange* change) {
            change->added.append(entryOf({"A"}));
            return StoreResult();
        });
        if (r.ok)
            return 1;
        if (!r.reason.endsWith(QStringLiteral("It is unchanged.")) || r.fileChanged)
            return 2;
        return 0;
    });
    QCOMPARE(code, 0);
    QCOMPARE(readBytes(DataFileName()), numberedBook(2));
}

void TestBookRewrite::linkedBook()
{
    // A book that is a link to a file elsewhere stays a link; the file it
    // points to is replaced.
    TestDir dir;
    QVERIFY(QDir(dir.path()).mkdir("real"));
    const QString real = dir.file("real/book.dat");
    writeBytes(real, numberedBook(2));
    QVERIFY(QFile::link(real, DataFileName()));
    QB_VERIFY_STORE(AppendEntries({entryOf({"A", "New"})}));
    QVERIFY(QFileInfo(DataFileName()).isSymLink());
    QCOMPARE(readBytes(real), numberedBook(2) + added("A"));
}

void TestBookRewrite::pipeInTheBooksPlace()
{
    TestDir dir;
    QVERIFY(::mkfifo(QFile::encodeName(DataFileName()).constData(), 0600) == 0);
    const StoreResult r = AppendEntries({entryOf({"A"})});
    QVERIFY(!r.ok);
    // Refused as it is opened, before anything is read or written.
    QCOMPARE(r.reason, QStringLiteral("The phone book file %1 is a named pipe, not a plain file, "
                                      "so Quintabell neither reads it nor writes to it.")
                           .arg(DataFileName()));
    struct stat st;
    QVERIFY(::stat(QFile::encodeName(DataFileName()).constData(), &st) == 0 &&
            S_ISFIFO(st.st_mode));
}

QTEST_GUILESS_MAIN(TestBookRewrite)
#include "tst_bookrewrite.moc"
