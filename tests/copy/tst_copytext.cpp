#include "copy/copytext.h"
#include "entryfixture.h"

#include <QTest>

namespace {

// Fields in file order: last, first, middle, address 1 and 2, city, state,
// zip, telephone 1 and 2, fax/beeper, e-mail, comments.
const QStringList Ann{"Lee",
                      "Ann",
                      "Q",
                      "12 Main Street",
                      "Flat 4",
                      "Boston",
                      "MA",
                      "02101",
                      "(617)555-0101",
                      "(617)555-0102",
                      "(617)555-0199",
                      "ann@example.com",
                      "Met at the fair\r\nLikes tea"};
const QStringList Bob{"adams", "Bob", "", "", "", "", "", "", "()", "()", "()"};
const QStringList Padded{" Kim ", "  Jo", "",       " 1 Elm ",        "",
                         "Rome ", "NY",   " 13440", "(315) 555-0000 "};

// Nine choices written as digits, in the order of the dialog's boxes.
QList<qint16> choicesOf(const char* digits)
{
    QList<qint16> out;
    for (const char* c = digits; *c; ++c)
        out << qint16(*c - '0');
    return out;
}

} // namespace

class TestCopyText : public QObject
{
    Q_OBJECT
private slots:
    void layouts_data();
    void layouts();
};

void TestCopyText::layouts_data()
{
    QTest::addColumn<QByteArray>("choices");
    QTest::addColumn<bool>("spreadsheet");
    QTest::addColumn<QStringList>("entry");
    QTest::addColumn<QString>("text");

    const char* const startup = "111110000";
    QTest::newRow("start-up choices, letterhead")
        << QByteArray(startup) << false << Ann
        << "Ann Q Lee\r\n12 Main Street\r\nFlat 4\r\nBoston MA 02101\r\n(617)555-0101";
    QTest::newRow("start-up choices, spreadsheet")
        << QByteArray(startup) << true << Ann
        << "Ann\tQ\tLee\r\n12 Main Street\r\nFlat 4\r\nBoston\tMA\t02101\r\n(617)555-0101";
    QTest::newRow("only last name, letterhead")
        << QByteArray("010000000") << false << Ann << " Lee";
    QTest::newRow("only last name, spreadsheet")
        << QByteArray("010000000") << true << Ann << "\tLee";
    QTest::newRow("only telephone 1")
        << QByteArray("000010000") << false << Ann << "\r\n(617)555-0101";
    QTest::newRow("no middle initial, letterhead")
        << QByteArray("111000000") << false << Bob << "Bob  adams";
    QTest::newRow("no middle initial, spreadsheet")
        << QByteArray("111000000") << true << Bob << "Bob\t\tadams";
    QTest::newRow("empty address fields, letterhead")
        << QByteArray("000100000") << false << Bob << "\r\n\r\n\r\n  ";
    QTest::newRow("empty address fields, spreadsheet")
        << QByteArray("000100000") << true << Bob << "\r\n\r\n\r\n\t\t";
    QTest::newRow("nothing checked") << QByteArray("000000000") << true << Ann << "";
    QTest::newRow("comments with line breaks")
        << QByteArray("000000001") << false << Ann << "\r\nMet at the fair\r\nLikes tea";
    // The middle initial comes before the last name whatever the boxes'
    // order, and each part adds its own line.
    QTest::newRow("every part, spreadsheet")
        << QByteArray("111111111") << true << Ann
        << "Ann\tQ\tLee\r\n12 Main Street\r\nFlat 4\r\nBoston\tMA\t02101\r\n(617)555-0101"
           "\r\n(617)555-0102\r\n(617)555-0199\r\nann@example.com\r\nMet at the fair\r\nLikes tea";
    QTest::newRow("fields as stored, blanks kept")
        << QByteArray("110110000") << false << Padded
        << "  Jo  Kim \r\n 1 Elm \r\n\r\nRome  NY  13440\r\n(315) 555-0000 ";
}

void TestCopyText::layouts()
{
    QFETCH(QByteArray, choices);
    QFETCH(bool, spreadsheet);
    QFETCH(QStringList, entry);
    QFETCH(QString, text);

    const QList<qint16> c = choicesOf(choices.constData());
    QCOMPARE(c.size(), 9);
    const EntryRecord record = entryOf(entry);
    QCOMPARE(spreadsheet ? SpreadsheetText(record, c.constData())
                         : LetterheadText(record, c.constData()),
             text);
}

QTEST_APPLESS_MAIN(TestCopyText)
#include "tst_copytext.moc"
