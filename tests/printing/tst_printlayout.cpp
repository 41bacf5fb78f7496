#include "printing/printlayout.h"
#include "printing/printoptions.h"

#include <QTest>

namespace {

// An 80-column line with each text written from its column (from 1) on.
QString columns(const QList<std::pair<int, QString>>& parts)
{
    QString line(80, u' ');
    for (const auto& [column, text] : parts)
        line.replace(column - 1, text.size(), text);
    return line;
}

PrintFields fieldsOf(const QStringList& texts)
{
    PrintFields f;
    for (int i = 0; i < texts.size() && i < 12; ++i)
        f[i] = texts[i];
    return f;
}

ListTicks ticksOf(const QList<int>& fields)
{
    ListTicks t{};
    for (int i : fields)
        t[i] = 1;
    return t;
}

const PrintFields Lee =
    fieldsOf({"Ann", "Lee", "12 Main Street", "Flat 4", "Boston", "MA", "02101", "(617)555-0101",
              "()", "(617)555-0199", "ann@example.com", "Met at the fair\r\nLikes tea"});

} // namespace

Q_DECLARE_METATYPE(PrintFields)
Q_DECLARE_METATYPE(ListTicks)

class TestPrintLayout : public QObject
{
    Q_OBJECT
private slots:
    void longBlock_data();
    void longBlock();
    void listLine_data();
    void listLine();
    void captionLine_data();
    void captionLine();
    void header_data();
    void header();
    void pageWarning_data();
    void pageWarning();
};

void TestPrintLayout::longBlock_data()
{
    QTest::addColumn<PrintFields>("fields");
    QTest::addColumn<QStringList>("lines");

    QTest::newRow("full entry") << Lee
                                << QStringList{"",
                                               "Name      Ann Lee",
                                               "Address:  12 Main Street",
                                               "          Flat 4",
                                               "          Boston,MA 02101",
                                               "Tel1:     (617)555-0101",
                                               "Tel2:     ()",
                                               "Fax/Beep: (617)555-0199",
                                               "E-Mail:   ann@example.com",
                                               "Comments: Met at the fair\r\nLikes tea",
                                               "",
                                               "---"};
    QTest::newRow("only a last name") << fieldsOf({"", "Lee"})
                                      << QStringList{"",
                                                     "Name       Lee",
                                                     "Address:  ",
                                                     QString(10, u' '),
                                                     "          , ",
                                                     "Tel1:     ",
                                                     "Tel2:     ",
                                                     "Fax/Beep: ",
                                                     "E-Mail:   ",
                                                     "Comments: ",
                                                     "",
                                                     "---"};

    // Names, address lines and the city line are cut to 70; the telephones,
    // e-mail and comments are not.
    const QString first(40, u'f');
    const QString last(40, u'l');
    const QString long90(90, u'x');
    const PrintFields longOnes =
        fieldsOf({first, last, long90, long90, QString(30, u'c'), QString(30, u's'),
                  QString(30, u'z'), long90, long90, long90, long90, long90});
    QTest::newRow("long texts") << longOnes
                                << QStringList{"",
                                               "Name      " + (first + u' ' + last).left(70),
                                               "Address:  " + long90.left(70),
                                               "          " + long90.left(70),
                                               "          " +
                                                   (QString(30, u'c') + u',' + QString(30, u's') +
                                                    u' ' + QString(30, u'z'))
                                                       .left(70),
                                               "Tel1:     " + long90,
                                               "Tel2:     " + long90,
                                               "Fax/Beep: " + long90,
                                               "E-Mail:   " + long90,
                                               "Comments: " + long90,
                                               "",
                                               "---"};
    QTest::newRow("texts kept as stored") << fieldsOf({" Ann ", "Lee ", " 12"})
                                          << QStringList{"",
                                                         "Name       Ann  Lee ",
                                                         "Address:   12",
                                                         "          ",
                                                         "          , ",
                                                         "Tel1:     ",
                                                         "Tel2:     ",
                                                         "Fax/Beep: ",
                                                         "E-Mail:   ",
                                                         "Comments: ",
                                                         "",
                                                         "---"};
}

void TestPrintLayout::longBlock()
{
    QFETCH(PrintFields, fields);
    QFETCH(QStringList, lines);
    QCOMPARE(LongEntryLines(fields), lines);
}

void TestPrintLayout::listLine_data()
{
    QTest::addColumn<ListTicks>("ticks");
    QTest::addColumn<PrintFields>("fields");
    QTest::addColumn<QString>("line");

    QTest::newRow("default ticks")
        << DefaultListTicks() << Lee
        << columns({{1, "Ann"}, {21, "Lee"}, {41, "12 Main Street"}, {61, "(617)555-0101"}});
    // Columns take the ticked fields in field order, not in ticking order.
    QTest::newRow("fewer ticks") << ticksOf({10, 4}) << Lee
                                 << columns({{1, "Boston"}, {21, "ann@example.com"}});
    QTest::newRow("no ticks") << ListTicks{} << Lee << QString(80, u' ');
    QTest::newRow("long values cut")
        << DefaultListTicks()
        << fieldsOf({QString(20, u'a'), QString(20, u'b'), QString(20, u'c'), "", "", "", "",
                     QString(20, u'd')})
        << columns({{1, QString(16, u'a')},
                    {21, QString(16, u'b')},
                    {41, QString(16, u'c')},
                    {61, QString(14, u'd')}});
    QTest::newRow("comments fourth: first line, 14 characters")
        << ticksOf({0, 1, 4, 11}) << Lee
        << columns({{1, "Ann"}, {21, "Lee"}, {41, "Boston"}, {61, "Met at the fai"}});
    QTest::newRow("comments fourth: first line shorter")
        << ticksOf({0, 1, 4, 11})
        << fieldsOf({"Ann", "Lee", "", "", "Boston", "", "", "", "", "", "", "Hi\r\nthere"})
        << columns({{1, "Ann"}, {21, "Lee"}, {41, "Boston"}, {61, "Hi"}});
    // Only the last column is cut at a line break; an earlier one keeps it.
    QTest::newRow("line break in an earlier column")
        << ticksOf({0, 11})
        << fieldsOf({"Ann", "", "", "", "", "", "", "", "", "", "", "Hi\r\nthere"})
        << columns({{1, "Ann"}, {21, "Hi\r\nthere"}});
}

void TestPrintLayout::listLine()
{
    QFETCH(ListTicks, ticks);
    QFETCH(PrintFields, fields);
    QFETCH(QString, line);
    const QString got = ListEntryLine(ticks, fields);
    QCOMPARE(got, line);
    QCOMPARE(got.size(), 80);
}

void TestPrintLayout::captionLine_data()
{
    QTest::addColumn<ListTicks>("ticks");
    QTest::addColumn<QString>("line");

    QTest::newRow("default ticks") << DefaultListTicks()
                                   << columns({{1, "First Name"},
                                               {21, "Last Name"},
                                               {41, "Address (Line 1"},
                                               {61, "Telephone 1"}});
    QTest::newRow("fewer ticks") << ticksOf({3, 11})
                                 << columns({{1, "Address (Line 2"}, {21, "Comments"}});
    QTest::newRow("no ticks") << ListTicks{} << QString(80, u' ');
    QTest::newRow("last fields")
        << ticksOf({8, 9, 10, 11})
        << columns({{1, "Telephone 2"}, {21, "Fax/Beeper"}, {41, "E-Mail"}, {61, "Comments"}});
}

void TestPrintLayout::captionLine()
{
    QFETCH(ListTicks, ticks);
    QFETCH(QString, line);
    QCOMPARE(ListCaptionLines(ticks), (QStringList{line, QString(80, u'-')}));
}

void TestPrintLayout::header_data()
{
    QTest::addColumn<QDateTime>("at");
    QTest::addColumn<qint16>("style");
    QTest::addColumn<QStringList>("lines");

    const QString dashes(80, u'-');
    // Columns 22 to 56: a 35-character title on 80 columns.
    QTest::newRow("long view, morning")
        << QDateTime(QDate(2024, 3, 7), QTime(9, 5, 1)) << qint16(1)
        << QStringList{dashes, columns({{22, "AW's Quintabell 03-07-2024 09:05:01"}}), dashes};
    QTest::newRow("list view, evening")
        << QDateTime(QDate(1999, 12, 31), QTime(23, 59, 59)) << qint16(2)
        << QStringList{dashes, columns({{22, "AW's Quintabell 12-31-1999 23:59:59"}}), dashes,
                       columns({{1, "First Name"},
                                {21, "Last Name"},
                                {41, "Address (Line 1"},
                                {61, "Telephone 1"}}),
                       dashes};
}

void TestPrintLayout::header()
{
    QFETCH(QDateTime, at);
    QFETCH(qint16, style);
    QFETCH(QStringList, lines);
    const QStringList got = HeaderLines(at, style, DefaultListTicks());
    QCOMPARE(got, lines);
    for (const QString& line : got)
        QCOMPARE(line.size(), 80);
}

void TestPrintLayout::pageWarning_data()
{
    QTest::addColumn<int>("entries");
    QTest::addColumn<QString>("pages");
    QTest::newRow("3 entries") << 3 << "1.5";
    QTest::newRow("8 entries") << 8 << "4";
    QTest::newRow("25 entries") << 25 << "12.5";
    QTest::newRow("3060 entries") << 3060 << "1530";
}

void TestPrintLayout::pageWarning()
{
    QFETCH(int, entries);
    QFETCH(QString, pages);
    QCOMPARE(PageWarningText(QStringLiteral("about "), entries),
             QStringLiteral("about ") + pages +
                 QStringLiteral(" pages.\r\rDo you wish to continue?"));
}

QTEST_APPLESS_MAIN(TestPrintLayout)
#include "tst_printlayout.moc"
