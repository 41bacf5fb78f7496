/*
 * These table-driven tests feed small literal inputs to the converter's text functions and compare
 * the results exactly, byte for byte where the function deals in bytes. Each check is a pair: a
 * data function fills a table of inputs and expected results, and the function of the same name
 * without "_data" runs once per row. Several checks go both ways, turning a result back or reading
 * it again, so a row has to hold in both directions. The last pair compares two routes to the same
 * export, one from raw record bytes and one from the decoded entry. The tests share no state, so
 * their order doesn't matter.
 */
#include "convert/csv.h"
#include "convert/fitting.h"
#include "convert/mapping.h"
#include "convert/vcard.h"
#include "editor/form2.h"

#include <QTest>

// The pieces the converter is made of: telephones in the entry's form, the
// middle initial, CSV records, vCard content lines.
class TestConvertMapping : public QObject
{
    Q_OBJECT
private slots:
    // Qt Test finds the table by name: it calls telephones_data() first, then telephones() for
    // each row. Renaming one of a pair without the other leaves the test without its rows.
    void telephones_data();
    void telephones();
    void middleInitial_data();
    void middleInitial();
    void readCsv_data();
    void readCsv();
    void csvLine_data();
    void csvLine();
    void unfolding_data();
    void unfolding();
    void fitted_data();
    void fitted();
    void separator_data();
    void separator();
    void recordExport_data();
    void recordExport();
};

// The stored form opens with a bracketed area code, "()" when there is none, and the rest of the
// text follows as it was written. Each row must also survive the way back, so "written" has to be
// exactly what WrittenTelephone() makes of "stored".
void TestConvertMapping::telephones_data()
{
    QTest::addColumn<QString>("written");
    QTest::addColumn<QString>("stored");
    QTest::addColumn<QString>("area"); // as the editor shows it

    QTest::newRow("area code in brackets") << "(617) 555-0100"
                                           << "(617) 555-0100"
                                           << "617";
    QTest::newRow("as the editor stores it") << "(617)555-0100"
                                             << "(617)555-0100"
                                             << "617";
    QTest::newRow("short area code") << "(61)5550100"
                                     << "(61)5550100"
                                     << "61";
    QTest::newRow("international") << "+1 617 555 0100"
                                   << "()+1 617 555 0100"
                                   << "";
    QTest::newRow("plain number") << "555-0100"
                                  << "()555-0100"
                                  << "";
    // No telephone is still stored as the two brackets, and "()" has to be written out as empty
    // text again.
    QTest::newRow("empty") << ""
                           << "()"
                           << "";
    QTest::newRow("area code only") << "(212)"
                                    << "(212)"
                                    << "212";
    // Two or three digits in leading brackets pass as an area code in these rows, four do not.
    // "(0049) 221 12" is therefore kept whole as the number behind an empty "()", and the brackets
    // typed by the user survive.
    QTest::newRow("brackets too wide for an area code") << "(0049) 221 12"
                                                        << "()(0049) 221 12"
                                                        << "";
    QTest::newRow("bracket never closed") << "(617 555"
                                          << "()(617 555"
                                          << "";
    QTest::newRow("a bracket further on") << "0 (800) 12"
                                          << "()0 (800) 12"
                                          << "";
    QTest::newRow("long number") << "+49 (0)221 123456789 ext. 12"
                                 << "()+49 (0)221 123456789 ext. 12"
                                 << "";
}

void TestConvertMapping::telephones()
{
    QFETCH(QString, written);
    QFETCH(QString, stored);
    QFETCH(QString, area);
    QCOMPARE(StoredTelephone(written), stored);
    // The editor shows it whole: its two boxes give back the stored text.
    QString shownArea, shownNumber;
    QVERIFY(SplitTelephone(stored, &shownArea, &shownNumber));
    QCOMPARE(shownArea, area);
    QCOMPARE(u'(' + shownArea + u')' + shownNumber, stored);
    // Written out and read again, it is what it was.
    QCOMPARE(StoredTelephone(WrittenTelephone(stored)), stored);
    // Stricter than the check before it, which would pass if the spelling changed on the way out
    // but led to the same stored text. Here "()555-0100" must come back as "555-0100", without the
    // empty brackets.
    QCOMPARE(WrittenTelephone(stored), written);
}

// A plain name is cut to its first letter, while text already made of dotted initials stays whole:
// "J.R." is kept but "QUINCY" gives "Q", so capitals alone don't make initials.
void TestConvertMapping::middleInitial_data()
{
    QTest::addColumn<QString>("names");
    QTest::addColumn<QString>("initial");
    QTest::newRow("a name") << "Quincy"
                            << "Q";
    QTest::newRow("several names") << "Ann Marie"
                                   << "A";
    QTest::newRow("an initial") << "J"
                                << "J";
    QTest::newRow("an initial with its dot") << "J."
                                             << "J.";
    QTest::newRow("two initials") << "J.R."
                                  << "J.R.";
    QTest::newRow("a name in capitals") << "QUINCY"
                                        << "Q";
    QTest::newRow("a letter beyond ASCII") << "\u00c9mile"
                                           << "\u00c9";
    QTest::newRow("blanks around") << "  Quincy "
                                   << "Q";
    QTest::newRow("none") << ""
                          << "";
}

void TestConvertMapping::middleInitial()
{
    QFETCH(QString, names);
    QFETCH(QString, initial);
    QCOMPARE(MiddleInitialOf(names), initial);
}

// "lines" holds the line, counted from 1, on which each record starts. It needs one number per
// record, since readCsv() looks it up by the record's index.
void TestConvertMapping::readCsv_data()
{
    QTest::addColumn<QByteArray>("data");
    QTest::addColumn<QList<QList<QByteArray>>>("records");
    QTest::addColumn<QList<int>>("lines");
    using R = QList<QList<QByteArray>>;

    QTest::newRow("plain") << QByteArray("a,b\r\nc,d\r\n") << R{{"a", "b"}, {"c", "d"}}
                           << QList<int>{1, 2};
    QTest::newRow("no line end at the end") << QByteArray("a,b") << R{{"a", "b"}} << QList<int>{1};
    // A comma separates, it doesn't end a field: one comma alone makes two empty fields, and ",,x"
    // makes three.
    QTest::newRow("empty fields") << QByteArray(",\r\n,,x\r\n") << R{{"", ""}, {"", "", "x"}}
                                  << QList<int>{1, 2};
    QTest::newRow("quotes, commas, doubled quotes")
        << QByteArray("\"a,b\",\"say \"\"hi\"\"\",\"\"\r\n") << R{{"a,b", "say \"hi\"", ""}}
        << QList<int>{1};
    QTest::newRow("line breaks inside quotes count as lines")
        << QByteArray("\"one\r\ntwo\nthree\",x\r\nnext,y\r\n")
        << R{{"one\r\ntwo\nthree", "x"}, {"next", "y"}} << QList<int>{1, 4};
    QTest::newRow("LF and lone CR line ends, blank lines")
        << QByteArray("a\n\nb\rc\r\n\r\n") << R{{"a"}, {"b"}, {"c"}} << QList<int>{1, 3, 4};
    // The mark must not become part of the first field. In this literal the hex escape ends
    // because "n" is no hex digit; a column name starting with a to f would be read into the
    // escape.
    QTest::newRow("byte order mark")
        << QByteArray("\xEF\xBB\xBFname\r\n") << R{{"name"}} << QList<int>{1};
}

void TestConvertMapping::readCsv()
{
    QFETCH(QByteArray, data);
    QFETCH(QList<QList<QByteArray>>, records);
    QFETCH(QList<int>, lines);
    const QList<CsvRecord> read = ReadCsv(data);
    // QCOMPARE leaves the function when it fails, so the loop can't index past the end of the
    // expected lists.
    QCOMPARE(read.size(), records.size());
    for (qsizetype i = 0; i < read.size(); ++i) {
        QCOMPARE(read.at(i).fields, records.at(i));
        QCOMPARE(read.at(i).line, lines.at(i));
        // A row with a quote left open would need its own expectation, as this demands a closed
        // record every time.
        QVERIFY(read.at(i).closed);
    }
}

void TestConvertMapping::csvLine_data()
{
    QTest::addColumn<QStringList>("fields");
    QTest::addColumn<QByteArray>("line");
    QTest::newRow("plain") << QStringList{"a", "", "b"} << QByteArray("a,,b\r\n");
    // Commas, quotes and line breaks bring on the quoting. A semicolon doesn't, because the
    // separator written here is the comma.
    QTest::newRow("quoted when needed")
        << QStringList{"a,b", "say \"hi\"", "one\r\ntwo", "semi;colon"}
        << QByteArray("\"a,b\",\"say \"\"hi\"\"\",\"one\r\ntwo\",semi;colon\r\n");
    QTest::newRow("UTF-8") << QStringList{"\u00e9\u20ac"} << QByteArray("\xC3\xA9\xE2\x82\xAC\r\n");
}

void TestConvertMapping::csvLine()
{
    QFETCH(QStringList, fields);
    QFETCH(QByteArray, line);
    QCOMPARE(CsvLine(fields), line);
    // Reading the line back shows that the quoting holds: an unprotected "a,b" would count as two
    // fields, and a bare line break would end the first record early. The count is compared here,
    // not the contents.
    QCOMPARE(ReadCsv(line).first().fields.size(), fields.size());
}

// Each card holds VERSION and one more property, which unfolding() relies on when it takes the
// last one. The version matters, as it decides what happens to the blank that starts a continued
// line.
void TestConvertMapping::unfolding_data()
{
    QTest::addColumn<QByteArray>("data");
    QTest::addColumn<QByteArray>("name");
    QTest::addColumn<QByteArray>("value"); // unfolded, still escaped
    // The second line begins with two blanks and loses one, giving "ab cd"; the third loses its
    // tab, giving "ab cdef".
    QTest::newRow("3.0 fold: one blank goes")
        << QByteArray("BEGIN:VCARD\r\nVERSION:3.0\r\nNOTE:ab\r\n  cd\r\n\tef\r\nEND:VCARD\r\n")
        << QByteArray("NOTE") << QByteArray("ab cdef");
    QTest::newRow("2.1 fold: the blank stays")
        << QByteArray("BEGIN:VCARD\r\nVERSION:2.1\r\nNOTE:ab\r\n cd\r\nEND:VCARD\r\n")
        << QByteArray("NOTE") << QByteArray("ab cd");
    // The "=" at the end of a line goes together with the line break. "=3D" stays coded, because
    // the value is compared before any decoding.
    QTest::newRow("quoted-printable soft break")
        << QByteArray("BEGIN:VCARD\r\nVERSION:2.1\r\nNOTE;ENCODING=QUOTED-PRINTABLE:ab=\r\ncd=\r\n"
                      "=3D\r\nEND:VCARD\r\n")
        << QByteArray("NOTE") << QByteArray("abcd=3D");
    // The name comes back without its "item9." prefix and in capitals. The value starts after the
    // colon outside the quotes; stopping at the first colon would give a value beginning with "b".
    QTest::newRow("a colon in a quoted parameter")
        << QByteArray("BEGIN:VCARD\nVERSION:4.0\nitem9.Tel;TYPE=\"a:b\";pref=1:123\nEND:VCARD\n")
        << QByteArray("TEL") << QByteArray("123");
}

void TestConvertMapping::unfolding()
{
    QFETCH(QByteArray, data);
    QFETCH(QByteArray, name);
    QFETCH(QByteArray, value);
    const QList<VCard> cards = ReadVCards(data);
    QCOMPARE(cards.size(), 1);
    QVERIFY(cards.first().complete);
    QCOMPARE(cards.first().properties.size(), 2); // VERSION and the one looked at
    const VCardProperty& p = cards.first().properties.last();
    QCOMPARE(p.name, name);
    QCOMPARE(p.value, value);
}

void TestConvertMapping::fitted_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("fitted");
    QTest::newRow("code page 1252 stays")
        << QStringLiteral("M\u00fcller \u20ac \u0152uvre \u2013 \u00c5")
        << QStringLiteral("M\u00fcller \u20ac \u0152uvre \u2013 \u00c5");
    // Only what code page 1252 lacks is replaced: the r with caron becomes a plain "r", while the
    // a with acute in the same word stays.
    QTest::newRow("marks the code page lacks")
        << QStringLiteral("Dvo\u0159\u00e1k Wa\u0142\u0119sa \u0150z")
        << QStringLiteral("Dvor\u00e1k Walesa Oz");
    QTest::newRow("letters that do not decompose")
        << QStringLiteral("\u0141\u0142 \u0110\u0111 \u0131 \u0127") << QStringLiteral("Ll Dd i h");
    // One character can turn into two, as the "fi" ligature does, so fitted text may be longer
    // than its source.
    QTest::newRow("ligatures and wide letters")
        << QStringLiteral("\ufb01ne \uff21") << QStringLiteral("fine A");
    QTest::newRow("Greek") << QStringLiteral(
                                  "\u03a3\u03bf\u03c6\u03af\u03b1 \u0398\u03b5\u03cc\u03c2")
                           << QStringLiteral("Sofia Theos");
    QTest::newRow("Cyrillic") << QStringLiteral(
                                     "\u042e\u0440\u0438\u0439 \u0416\u0443\u043a\u043e\u0432")
                              << QStringLiteral("Yuriy Zhukov");
    QTest::newRow("an emoji at the end")
        << QStringLiteral("Mom \u2764\ufe0f") << QStringLiteral("Mom");
    QTest::newRow("an emoji at the start")
        << QStringLiteral("\U0001F600 Ann") << QStringLiteral("Ann");
    // The joined emoji goes as a whole, and one of the blanks around it goes too, so the words
    // stay one blank apart.
    QTest::newRow("an emoji between words")
        << QStringLiteral("Ann \U0001F468\u200D\U0001F469 Lee") << QStringLiteral("Ann Lee");
    // The snowman has a blank before it but a letter after it, so dropping it leaves no surplus
    // blank, and the two blanks already there are kept.
    QTest::newRow("blanks elsewhere stay")
        << QStringLiteral(" a  \u2603b ") << QStringLiteral(" a  b ");
    QTest::newRow("only symbols") << QStringLiteral("\u260e \u2605") << QString();
}

void TestConvertMapping::fitted()
{
    QFETCH(QString, text);
    QFETCH(QString, fitted);
    QCOMPARE(FittedText(text), fitted);
}

void TestConvertMapping::separator_data()
{
    QTest::addColumn<QByteArray>("data");
    QTest::addColumn<char>("separator");
    // The first line decides: it has two commas against one semicolon. Counted over both lines,
    // the semicolons would win by five to two.
    QTest::newRow("commas") << QByteArray("a,b;c,d\r\n1;2;3;4;5\r\n") << ',';
    QTest::newRow("semicolons") << QByteArray("Name;Phone;\"Street, No\"\r\n") << ';';
    QTest::newRow("tabs") << QByteArray("Name\tPhone\tCity, State\n") << '\t';
    // A plain count would find two commas and one semicolon, but both commas are inside quotes.
    QTest::newRow("commas inside quotes say nothing") << QByteArray("\"a,b,c\";\"d\"\r\n") << ';';
    // With no separator to count, the comma is the default.
    QTest::newRow("one column") << QByteArray("Name\r\nAnn\r\n") << ',';
}

void TestConvertMapping::separator()
{
    QFETCH(QByteArray, data);
    QFETCH(char, separator);
    QCOMPARE(CsvSeparator(data), separator);
}

void TestConvertMapping::recordExport_data()
{
    // An export writes from the book's bytes; what it writes must be what
    // the writers of decoded entries write. Fields in file order, cp1252.
    QTest::addColumn<QList<QByteArray>>("fields");
    using F = QList<QByteArray>;
    QTest::newRow("plain") << F{
        "Lee",           "Ann",        "B",  "1 Main St",       "",  "Boston", "MA", "02134",
        "(617)555-0100", "()555 0101", "()", "ann@example.com", "Hi"};
    QTest::newRow("escapes and line breaks") << F{"O\\Neil; Jr",
                                                  "Ann,\r\nMarie",
                                                  "",
                                                  "Flat 2\nBack",
                                                  "",
                                                  "",
                                                  "",
                                                  "",
                                                  "()",
                                                  "",
                                                  "",
                                                  "a@b\r\nc",
                                                  "one\r\ntwo\rthree\nfour, \"five\""};
    // This row holds all five bytes that code page 1252 leaves undefined: 81, 8D, 8F, 90 and 9D.
    // Both routes must treat them alike. The field that starts with a zero byte needs its explicit
    // length, or the literal would end there and give an empty field.
    QTest::newRow("controls, blanks and the code page's high bytes")
        << F{QByteArray("Lee\x01\x7f\x81", 6),
             "\xa0 Ann\t",
             "\x8d",
             "\x80 \x85 \x9f \xe9",
             QByteArray("\x00x", 2),
             "\x90\x9d",
             "",
             "",
             "()(61)5",
             "(6175)1",
             "()(617)55",
             "\xff",
             "\x8f\r\n"};
    // The accented letter takes two bytes in UTF-8 and a comma in a vCard text is escaped to two
    // characters, so this 301-byte comment exercises both routes where a long line might be split
    // inside such a pair.
    QTest::newRow("a second telephone without a first, a long comment")
        << F{"",
             "",
             "",
             "",
             "",
             "",
             "",
             "",
             "()",
             "(617)555-0100",
             "()+1 617",
             "",
             QByteArray(200, 'x') + "\xe9" + QByteArray(100, ',')};
    QTest::newRow("empty") << F{"", "", "", "", "", "", "", "", "", "", "", "", ""};
}

// Equal output proves that the two routes agree, not that the format itself is right. A row needs
// at least FieldCount fields, since the loop reads that many with at().
void TestConvertMapping::recordExport()
{
    QFETCH(QList<QByteArray>, fields);
    QByteArrayView views[EntryRecord::FieldCount];
    for (int i = 0; i < EntryRecord::FieldCount; ++i)
        views[i] = fields.at(i);
    const EntryRecord entry = DecodeRecord(views);

    QByteArray fromBytes, fromTexts;
    AppendVCardOfRecord(&fromBytes, views);
    AppendVCard(&fromTexts, entry);
    QCOMPARE(fromBytes, fromTexts);
    // The writers append, so without clearing, the CSV rows would be compared with the vCards
    // still in front of them.
    fromBytes.clear();
    fromTexts.clear();
    AppendCsvRowOfRecord(&fromBytes, views);
    AppendCsvRow(&fromTexts, entry);
    QCOMPARE(fromBytes, fromTexts);
}

// Supplies a main() without a GUI application, so the tests run without a display.
QTEST_GUILESS_MAIN(TestConvertMapping)
#include "tst_convertmapping.moc"
