#include "mainwindow/entrylist.h"
#include "mainwindow/listline.h"

#include <QCollator>
#include <QLocale>
#include <QTest>

#include <algorithm>

class TestListLine : public QObject
{
    Q_OBJECT
private slots:
    void line_data();
    void line();
    void tab_data();
    void tab();
    void sameNameListsRow10First();
    void orderIgnoresCase_data();
    void orderIgnoresCase();
    void orderFollowsTheLocale();
    void orderIsTheCollationOrder();
    void sortedAgainAfterOtherLines();
};

static IndexRow rowOf(const QString& sortKey, const QString& last, const QString& first,
                      const QString& tel)
{
    IndexRow r;
    r.SortKey = sortKey;
    r.LastName = last;
    r.FirstName = first;
    r.Tel1 = tel;
    return r;
}

void TestListLine::line_data()
{
    QTest::addColumn<int>("sortkey");
    QTest::addColumn<QString>("sortText");
    QTest::addColumn<QString>("tel");
    QTest::addColumn<int>("rowNumber");
    QTest::addColumn<QString>("name");       // columns 1-40
    QTest::addColumn<QString>("telColumns"); // columns 50-69

    const QString tel = QStringLiteral("(617)555-0101");
    QTest::newRow("last name") << 0 << "Lee" << tel << 7 << "Lee, Ann" << tel;
    QTest::newRow("first name") << 1 << "Ann" << tel << 7 << "Ann Lee" << tel;
    QTest::newRow("city") << 2 << "Boston" << tel << 7 << "Boston -- Ann Lee" << tel;
    QTest::newRow("other key cut at 15")
        << 6 << "Met at the county fair" << tel << 7 << "Met at the coun -- Ann Lee" << tel;
    QTest::newRow("out of range key") << 9 << "Lee" << tel << 7 << "Lee -- Ann Lee" << tel;
    QTest::newRow("empty last name") << 0 << ""
                                     << "()" << 1 << ", Ann"
                                     << "()";
    QTest::newRow("name cut at 40")
        << 0 << QString(43, u'x') << tel << 12 << QString(40, u'x') << tel;
    QTest::newRow("telephone cut at 20") << 0 << "Lee"
                                         << "(617)555-0101-2345678" << 3 << "Lee, Ann"
                                         << "(617)555-0101-234567";
}

void TestListLine::line()
{
    QFETCH(int, sortkey);
    QFETCH(QString, sortText);
    QFETCH(QString, tel);
    QFETCH(int, rowNumber);
    QFETCH(QString, name);
    QFETCH(QString, telColumns);

    const QString l = ListLine(rowOf(sortText, "Lee", "Ann", tel), rowNumber, qint16(sortkey));
    QCOMPARE(l.size(), 100);
    QCOMPARE(l.left(40), name.leftJustified(40));
    QCOMPARE(l.mid(40, 9), QString(9, u' '));
    QCOMPARE(l.mid(49, 20), telColumns.leftJustified(20));
    QCOMPARE(l.mid(69, 20), QString(20, u' '));
    QCOMPARE(l.mid(89, 11), QString::number(rowNumber).leftJustified(11));
    QCOMPARE(ListLineRow(l), rowNumber);
}

void TestListLine::tab_data()
{
    QTest::addColumn<QString>("sortText");
    QTest::addColumn<int>("tab");

    QTest::newRow("capital") << "Lee" << 11;
    QTest::newRow("small letter") << "smith" << 18;
    QTest::newRow("z") << "zed" << 25;
    QTest::newRow("empty") << "" << 26;
    QTest::newRow("telephone") << "(617)555" << 26;
    QTest::newRow("zip code") << "02101" << 26;
    QTest::newRow("accented") << QString::fromUtf8("\xc3\x89mile") << 26;
    QTest::newRow("leading space") << " Lee" << 26;
}

void TestListLine::tab()
{
    QFETCH(QString, sortText);
    QFETCH(int, tab);
    QCOMPARE(TabOfSortKey(sortText), tab);
}

void TestListLine::sameNameListsRow10First()
{
    const IndexRow r = rowOf("Lee", "Lee", "Ann", "(617)555-0101");
    QStringList lines{ListLine(r, 9, 0), ListLine(r, 10, 0)};
    EntryList::sortLines(lines);
    QCOMPARE(ListLineRow(lines[0]), 10);
    QCOMPARE(ListLineRow(lines[1]), 9);
}

void TestListLine::orderIgnoresCase_data()
{
    QTest::addColumn<QLocale>("locale");
    QTest::newRow("C") << QLocale::c();
    QTest::newRow("POSIX") << QLocale(QStringLiteral("POSIX"));
    QTest::newRow("C.UTF-8") << QLocale(QStringLiteral("C.UTF-8"));
    QTest::newRow("en_US") << QLocale(QLocale::English, QLocale::UnitedStates);
    QTest::newRow("de_DE") << QLocale(QLocale::German, QLocale::Germany);
}

void TestListLine::orderIgnoresCase()
{
    QFETCH(QLocale, locale);
    QLocale::setDefault(locale);
    QStringList lines{ListLine(rowOf("LEE", "LEE", "Ann", ""), 1, 0),
                      ListLine(rowOf("Lane", "Lane", "Bob", ""), 2, 0),
                      ListLine(rowOf("Liu", "Liu", "Carla", ""), 3, 0),
                      ListLine(rowOf("lambert", "lambert", "Gus", ""), 4, 0),
                      ListLine(rowOf("lee", "lee", "Ann", ""), 5, 0)};
    EntryList::sortLines(lines);
    QList<int> rows;
    for (const QString& l : lines)
        rows << ListLineRow(l);
    QLocale::setDefault(QLocale::c());
    // lambert, Lane, then the two Lees in either order, then Liu.
    QCOMPARE(rows.size(), 5);
    QCOMPARE(rows.mid(0, 2), (QList<int>{4, 2}));
    QVERIFY(rows.mid(2, 2) == (QList<int>{1, 5}) || rows.mid(2, 2) == (QList<int>{5, 1}));
    QCOMPARE(rows.at(4), 3);
}

void TestListLine::orderFollowsTheLocale()
{
    // The same lines sorted again under another locale take its order:
    // Swedish puts the a with diaeresis after z, English beside a.
    const QStringList lines{ListLine(rowOf("zed", "zed", "Al", ""), 1, 0),
                            ListLine(rowOf(QString::fromUtf8("\xc3\xa4pple"),
                                           QString::fromUtf8("\xc3\xa4pple"), "Bo", ""),
                                     2, 0)};
    const auto firstRow = [](QStringList l) {
        EntryList::sortLines(l);
        return ListLineRow(l.first());
    };
    QLocale::setDefault(QLocale(QLocale::Swedish, QLocale::Sweden));
    QCOMPARE(firstRow(lines), 1);
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    QCOMPARE(firstRow(lines), 2);
    QLocale::setDefault(QLocale::c());
    QCOMPARE(firstRow(lines), 2); // C sorts as English
    QLocale::setDefault(QLocale(QLocale::Swedish, QLocale::Sweden));
    QCOMPARE(firstRow(lines), 1);
    QLocale::setDefault(QLocale::c());
}

void TestListLine::orderIsTheCollationOrder()
{
    // Lines that share long beginnings, differ only in case or accents, or
    // begin with digits and punctuation come in the order of the collator's
    // sort keys for the whole line, a tie keeping the earlier line first.
    const char* const names[][2] = {
        {"M\xc3\xbcller", "Ann"}, {"Muller", "Ann"},      {"MULLER", "ann"},
        {"M\xc3\xb8ller", "Bo"},  {"Moller", "Bo"},       {"de Vries", "Jan"},
        {"De Vries", "Jan"},       {"deVries", "Jan"},     {"O'Brien", "Liam"},
        {"OBrien", "Liam"},        {"12th Street Deli", ""}, {"(unknown)", ""},
        {"\xc3\x85ngstr\xc3\xb6m", "Anders"}, {"Angstrom", "Anders"},
        {"\xc3\x89lise", "Zo\xc3\xab"},     {"Elise", "Zoe"},
        {"Smith", "Ann"},          {"Smith", "Ann"},       {"Smith", "ann"},
        {"Smithe", ""},            {"", "Ann"},            {"St. John", "Paul"}};
    QStringList lines;
    int row = 1;
    for (const auto& n : names) {
        const QString last = QString::fromUtf8(n[0]);
        lines << ListLine(rowOf(last, last, QString::fromUtf8(n[1]), "(617)555-0101"), row++, 0);
    }
    for (const QLocale& locale : {QLocale(QLocale::English, QLocale::UnitedStates),
                                  QLocale(QLocale::German, QLocale::Germany),
                                  QLocale(QLocale::Swedish, QLocale::Sweden)}) {
        QLocale::setDefault(locale);
        QCollator collator(locale);
        collator.setCaseSensitivity(Qt::CaseInsensitive);
        QStringList expected = lines;
        std::stable_sort(expected.begin(), expected.end(), [&](const QString& a, const QString& b) {
            return collator.sortKey(a).compare(collator.sortKey(b)) < 0;
        });
        QStringList sorted = lines;
        EntryList::sortLines(sorted);
        QCOMPARE(sorted, expected);
    }
    QLocale::setDefault(QLocale::c());
}

void TestListLine::sortedAgainAfterOtherLines()
{
    // One list after another, some of them the same again and some differing
    // from the one before in a single line: each comes out in its own order.
    const auto line = [](const char* last, int row) {
        return ListLine(rowOf(last, last, "Ann", "(617)555-0101"), row, 0);
    };
    const QStringList abc{line("Carter", 1), line("Adams", 2), line("Baker", 3)};
    QStringList abz = abc;
    abz[1] = line("Zhang", 2); // as long as the line it replaces
    const QStringList more = abc + QStringList{line("Aaron", 4)};
    const QList<QStringList> runs{abc, abc, abz, abc, more, abc, {}, abc};
    const QList<QList<int>> rows{{2, 3, 1}, {2, 3, 1}, {3, 1, 2}, {2, 3, 1},
                                 {4, 2, 3, 1}, {2, 3, 1}, {}, {2, 3, 1}};
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    for (qsizetype i = 0; i < runs.size(); ++i) {
        QStringList sorted = runs[i];
        EntryList::sortLines(sorted);
        QList<int> got;
        for (const QString& l : sorted)
            got << ListLineRow(l);
        QVERIFY2(got == rows[i], qPrintable(QStringLiteral("list %1").arg(i)));
    }
    QLocale::setDefault(QLocale::c());
}

QTEST_MAIN(TestListLine)
#include "tst_listline.moc"
