#include "entryfixture.h"
#include "formfixture.h"
#include "mainwindow/entrylist.h"
#include "mainwindow/form1.h"
#include "mainwindow/listline.h"
#include "mainwindow/sortedrows.h"
#include "platform/widgets/messagebox.h"
#include "scriptedboxes.h"
#include "storage/entrystore.h"
#include "storage/search.h"
#include "storage/settings.h"
#include "storage/textcodec.h"

#include <QFile>
#include <QRandomGenerator>
#include <QTest>

#include <algorithm>
#include <fcntl.h>
#include <sys/stat.h>

// The list's orders made ahead of time give exactly the lines the list
// sorts itself, for every sort order, tab and search, in every collation;
// and are never used for a book that has changed since they were made.

namespace {

// A book of names that sort alike: case, accents, ligatures, blanks,
// digits, empty fields, the same entry twice, line breaks.
QByteArray trickyBook(quint32 seed, int count)
{
    const char* const last[] = {"Lee",   "lee",     "LEE",   "Müller", "Muller", "Mueller",
                                "Æby",   "Aeby",    "",      "O'Neil", "ONeil",  "van Dyke",
                                "Ðan",   "Smith",   "smith", "Zorro",  "Ängel",  "Angel",
                                "12 Co", "Åberg",   "Œuvre", "Straße", "Strasse"};
    const char* const first[] = {"Ann", "ann", "Anne", "", "Émile", "Emile", "Bo", "Zoë"};
    const char* const city[] = {"Boston", "boston", "", "Zürich", "Zurich", "Åre", "Are"};
    const char* const note[] = {"", "Likes tea", "likes\r\ntea", "Ä", "A", "a b", "ab"};
    QRandomGenerator random(seed);
    const auto pick = [&](const auto& list) {
        return TextCodec::encode(QString::fromUtf8(list[random.bounded(int(std::size(list)))]));
    };
    QByteArray book;
    QByteArray previous;
    for (int i = 0; i < count; ++i) {
        QByteArray record = recordBytes(
            {pick(last), pick(first), "", "", "", pick(city), pick(note).left(2).toUpper(),
             QByteArray::number(random.bounded(3)),
             "(0" + QByteArray::number(random.bounded(5)) + ")555", "()", "()", "",
             pick(note)});
        if (i % 17 == 5)
            record = previous; // the same entry again
        book += record;
        previous = record;
    }
    return book;
}

void setFindAll(const QString& text)
{
    FindText = text;
    std::fill(std::begin(FindOptions), std::end(FindOptions), qint16(1));
}

// Reads the book whole into the index again (so no order is made for it).
void readWhole(qint16 sortkey)
{
    const struct timespec times[2] = {{0, UTIME_OMIT}, {1100000000, 0}};
    QCOMPARE(::utimensat(AT_FDCWD, QFile::encodeName(DataFileName()).constData(), times, 0), 0);
    QB_VERIFY_STORE(LoadIndex(sortkey));
}

} // namespace

class TestSortedRows : public QObject
{
    Q_OBJECT
private slots:
    void cleanup() { QLocale::setDefault(QLocale::c()); }
    void sameLinesAsSorted_data();
    void sameLinesAsSorted();
    void notUsedForAChangedBook();
};

void TestSortedRows::sameLinesAsSorted_data()
{
    QTest::addColumn<QString>("locale");
    QTest::addColumn<int>("sortkey");
    QTest::addColumn<int>("tab");
    QTest::addColumn<QString>("find"); // for the "?" tab
    const char* const keys[] = {"last name", "first name", "city",     "state",
                                "zip code",  "telephone",  "comments"};
    for (const char* locale : {"en_US", "sv_SE", "C"})
        for (int key = 0; key < 7; ++key) {
            // Zip codes and telephones start with no letter.
            if (key != 4 && key != 5)
                QTest::addRow("%s, by %s, its largest letter tab", locale, keys[key])
                    << locale << key << -1 << "";
            QTest::addRow("%s, by %s, tab ...", locale, keys[key]) << locale << key << 26 << "";
            QTest::addRow("%s, by %s, every entry", locale, keys[key])
                << locale << key << 27 << "";
            QTest::addRow("%s, by %s, found \"e\"", locale, keys[key])
                << locale << key << 27 << "e";
        }
}

void TestSortedRows::sameLinesAsSorted()
{
    QFETCH(QString, locale);
    QFETCH(int, sortkey);
    QFETCH(int, tab);
    QFETCH(QString, find);
    QLocale::setDefault(QLocale(locale));
    FormFixture f(FormFixture::Files{QByteArray(), trickyBook(7, 400), true});
    Form1& w = f.form();
    qbsettings::sortkey = qint16(sortkey);
    readWhole(qbsettings::sortkey);
    setFindAll(find);
    if (tab < 0) {
        int count[26] = {};
        for (int row = 1; row <= EntryCount; ++row)
            if (const int t = TabOfSortKey(EntryIndex[row].SortKey); t < 26)
                ++count[t];
        tab = int(std::max_element(std::begin(count), std::end(count)) - std::begin(count));
    }
    w.CurrentTab = qint16(tab);

    QVERIFY(!SortedRows::find(qbsettings::sortkey));
    w.FillEntryList();
    const QStringList sorted = w.listLines();
    QVERIFY2(sorted.size() > 10, qPrintable(QString::number(sorted.size())));

    // Every order made, the current one first, then the list filled again.
    while (SortedRows::makeNext(qbsettings::sortkey)) {
    }
    QVERIFY(SortedRows::done());
    QVERIFY(SortedRows::find(qbsettings::sortkey));
    w.CurrentTab = qint16(tab == 0 ? 1 : 0);
    w.FillEntryList(); // other lines in between
    w.CurrentTab = qint16(tab);
    w.FillEntryList();
    QCOMPARE(w.listLines(), sorted);

    // The same for an order reached by a change of sort order, whose load
    // of the index reads only the new texts.
    const qint16 other = qint16((sortkey + 3) % 7);
    qbsettings::sortkey = other;
    QB_VERIFY_STORE(LoadIndex(other));
    QVERIFY(SortedRows::find(other));
    w.FillEntryList();
    QStringList expected = w.listLines();
    EntryList::orderLines(expected);
    QCOMPARE(w.listLines(), expected);
}

void TestSortedRows::notUsedForAChangedBook()
{
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    FormFixture f(FormFixture::Files{QByteArray(), trickyBook(11, 200), true});
    f.show();
    Form1& w = f.form();
    qbsettings::sortkey = 2;
    QB_VERIFY_STORE(LoadIndex(2));
    // The orders are made when the window is left alone for a moment.
    w.makeSortedRowsLater(); // as the start asks
    QTRY_VERIFY_WITH_TIMEOUT(SortedRows::done(), 5000);
    QVERIFY(SortedRows::find(2));

    // Another program puts another book in its place: the same size and
    // entries in another order, which the old order would list wrongly.
    const QByteArray book = trickyBook(12, 200);
    const QString tmp = DataFileName() + QStringLiteral(".new");
    writeBytes(tmp, book);
    QCOMPARE(::rename(QFile::encodeName(tmp).constData(),
                      QFile::encodeName(DataFileName()).constData()),
             0);
    setFindAll(QString());
    w.CurrentTab = 27;
    ScriptedBoxes boxes;
    boxes.message(BookReadAgain);
    w.FillEntryList();
    boxes.verifyAllAsked();
    const QStringList shown = w.listLines();
    QCOMPARE(shown.size(), 200);
    QStringList expected = shown;
    EntryList::orderLines(expected);
    QCOMPARE(shown, expected);
}

QTEST_MAIN(TestSortedRows)
#include "tst_sortedrows.moc"
