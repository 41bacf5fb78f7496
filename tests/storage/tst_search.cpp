#include "entryfixture.h"
#include "storage/search.h"
#include "storage/settings.h"
#include "testdir.h"

#include <QTest>

class TestSearch : public QObject
{
    Q_OBJECT
private slots:
    void matches_data();
    void matches();
    void marksRowsOfTheIndex();
    void emptyBookMarksNothing();
    void everyEntryMarksEveryRow();
    void searchAgainAfterAnotherOrder_data();
    void searchAgainAfterAnotherOrder();
};

// Entry with: first "Ann", last "Lee", Address1 "12 Main Street", Address2
// "Flat 4 Rosewood", city "Boston", state "MA", Tel1 "(617)555-0101",
// Tel2 "(617)555-0199", e-mail empty, comments "Met at the fair".
static EntryRecord sample()
{
    return entryOf({"Lee", "Ann", "", "12 Main Street", "Flat 4 Rosewood", "Boston", "MA", "02101",
                    "(617)555-0101", "(617)555-0199", "()", "", "Met at the fair"});
}

void TestSearch::matches_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("options"); // eight digits, op0 to op7
    QTest::addColumn<bool>("found");

    QTest::newRow("empty text, a chosen field filled") << ""
                                                       << "11000000" << true;
    QTest::newRow("empty text, only an empty field") << ""
                                                     << "00000010" << false;
    QTest::newRow("all choices off") << "Lee"
                                     << "00000000" << false;
    QTest::newRow("case ignored, inside a word") << "OST"
                                                 << "00010000" << true;
    QTest::newRow("at the end, small letters") << "fair"
                                               << "00000001" << true;
    QTest::newRow("last name is choice 1") << "lee"
                                           << "10000000" << false;
    QTest::newRow("second address line never searched") << "Rosewood"
                                                        << "00100000" << false;
    QTest::newRow("first address line") << "main"
                                        << "00100000" << true;
    QTest::newRow("bracket in the first telephone") << "("
                                                    << "00000100" << true;
    QTest::newRow("second telephone never searched") << "0199"
                                                     << "00000100" << false;
    QTest::newRow("greyed choice searches nothing") << "Ann"
                                                    << "20000000" << false;
    QTest::newRow("no trimming") << " Lee"
                                 << "01000000" << false;
}

void TestSearch::matches()
{
    QFETCH(QString, text);
    QFETCH(QString, options);
    QFETCH(bool, found);
    qint16 opts[8];
    for (int k = 0; k < 8; ++k)
        opts[k] = qint16(options.at(k).digitValue());
    QCOMPARE(EntryMatches(sample(), text, opts), found);
}

void TestSearch::marksRowsOfTheIndex()
{
    TestDir dir;
    writeBytes(DataFileName(), recordBytes({"Lee", "Ann", "", "", "", "", "", "", "()"}) +
                                   recordBytes({"Smith", "Bob"}) + recordBytes({"Leeds", "Carl"}));
    QB_VERIFY_STORE(LoadIndex(SortByLastName));
    const qint16 options[8] = {0, 1, 0, 0, 0, 0, 0, 0};
    std::copy(options, options + 8, FindOptions);
    FoundFlags[2] = -1; // stale marks are cleared
    QB_VERIFY_STORE(SearchEntries(QStringLiteral("LEE")));
    QCOMPARE(FoundFlags[1], qint16(-1));
    QCOMPARE(FoundFlags[2], qint16(0));
    QCOMPARE(FoundFlags[3], qint16(-1));
    QCOMPARE(CurrentEntry.LastName, QStringLiteral("Leeds")); // the last entry read
}

void TestSearch::emptyBookMarksNothing()
{
    TestDir dir;
    QB_VERIFY_STORE(LoadIndex(SortByLastName));
    FoundFlags[1] = -1;
    QB_VERIFY_STORE(SearchEntries(QString()));
    QCOMPARE(FoundFlags[1], qint16(0));
}

void TestSearch::everyEntryMarksEveryRow()
{
    // Every row, whatever the text and the options, an entry without a
    // single field filled too; and only while it is asked for.
    TestDir dir;
    writeBytes(DataFileName(), recordBytes({"Lee", "Ann"}) + recordBytes({}) +
                                   recordBytes({"", "", "", "", "", "Boston"}));
    QB_VERIFY_STORE(LoadIndex(SortByLastName));
    const qint16 none[8] = {0, 0, 0, 0, 0, 0, 0, 0};
    std::copy(none, none + 8, FindOptions);
    FindEveryEntry = true;
    const StoreResult every = SearchEntries(QStringLiteral("not in any entry"));
    const QList<qint16> marked{FoundFlags[1], FoundFlags[2], FoundFlags[3]};
    FindEveryEntry = false;
    QB_VERIFY_STORE(every);
    QCOMPARE(marked, (QList<qint16>{-1, -1, -1}));
    QCOMPARE(CurrentEntry.City, QStringLiteral("Boston")); // the last entry read
    QB_VERIFY_STORE(SearchEntries(QString()));
    QCOMPARE((QList<qint16>{FoundFlags[1], FoundFlags[2], FoundFlags[3]}),
             (QList<qint16>{0, 0, 0}));
}

void TestSearch::searchAgainAfterAnotherOrder_data()
{
    // What changes between a search and the same search after the index
    // was loaded in another order; the second search must mark what a
    // search of its own text and options on the book as it is marks.
    QTest::addColumn<QString>("change");
    QTest::addColumn<QList<qint16>>("marked"); // rows 1 to 3 after
    QTest::addColumn<QString>("last");         // CurrentEntry's last name after

    QTest::newRow("nothing") << "nothing" << QList<qint16>{-1, 0, -1} << "Leeds";
    QTest::newRow("the text") << "text" << QList<qint16>{0, -1, 0} << "Leeds";
    QTest::newRow("an option") << "option" << QList<qint16>{0, 0, 0} << "Leeds";
    QTest::newRow("every entry") << "every" << QList<qint16>{-1, -1, -1} << "Leeds";
    QTest::newRow("the book, by another program")
        << "book" << QList<qint16>{0, 0, -1} << "Leeds-Carter";
}

void TestSearch::searchAgainAfterAnotherOrder()
{
    QFETCH(QString, change);
    QFETCH(QList<qint16>, marked);
    QFETCH(QString, last);

    TestDir dir;
    writeBytes(DataFileName(), recordBytes({"Lee", "Ann"}) + recordBytes({"Smith", "Bob"}) +
                                   recordBytes({"Leeds", "Carl"}));
    QB_VERIFY_STORE(LoadIndex(SortByLastName));
    const qint16 lastName[8] = {0, 1, 0, 0, 0, 0, 0, 0};
    std::copy(lastName, lastName + 8, FindOptions);
    FindEveryEntry = false;
    QB_VERIFY_STORE(SearchEntries(QStringLiteral("lee")));
    QB_VERIFY_STORE(LoadIndex(2)); // by city

    QString text = QStringLiteral("lee");
    if (change == "text")
        text = QStringLiteral("smi");
    else if (change == "option")
        FindOptions[1] = 0;
    else if (change == "every")
        FindEveryEntry = true;
    CurrentEntry = EntryRecord();
    StoreResult r;
    if (change == "book") {
        // Another copy of the program wrote the book anew: other names, a
        // longer file.
        writeBytes(DataFileName(), recordBytes({"Ames", "Ann"}) + recordBytes({"Brown", "Bob"}) +
                                       recordBytes({"Leeds-Carter", "Carl"}));
        r = SearchEntries(text);
        QVERIFY(r.bookChanged);
        QCOMPARE(EntryIndex[3].LastName, QStringLiteral("Leeds-Carter"));
    }
    r = SearchEntries(text);
    const QList<qint16> after{FoundFlags[1], FoundFlags[2], FoundFlags[3]};
    FindEveryEntry = false;
    QB_VERIFY_STORE(r);
    QCOMPARE(after, marked);
    QCOMPARE(CurrentEntry.LastName, last); // the last entry, as a walk leaves it
}

QTEST_GUILESS_MAIN(TestSearch)
#include "tst_search.moc"
