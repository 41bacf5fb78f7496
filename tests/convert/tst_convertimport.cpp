#include "convert/convert.h"
#include "convert/inputfile.h"
#include "convertfixture.h"
#include "entryfixture.h"
#include "faultplan.h"
#include "filesizelimit.h"
#include "storage/entrystore.h"
#include "testdir.h"
#include "unprivileged.h"
#include "waitforbyte.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QTest>
#include <QTextStream>

#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>

// Contacts brought into the phone book: what each kind of file gives, byte
// for byte, what is skipped and said, and that the book gets all or nothing.
class TestConvertImport : public QObject
{
    Q_OBJECT
private slots:
    void vcard_data();
    void vcard();
    void csv_data();
    void csv();
    void realWorld_data();
    void realWorld();
    void strictSkipsWhatTheBookCannotHold();
    void appendsBehindTheBook();
    void dryRunWritesNothing();
    void fullBook();
    void largeFile_data();
    void largeFile();
    void fullDiskAddsNothing_data();
    void fullDiskAddsNothing();
    void damagedTailMovedAside();
    void notAContactsFile();
    void failedWriteSaysWhatIsKnown_data();
    void failedWriteSaysWhatIsKnown();
    void renameSaidToFailAfterAll();
    void twoImportsAtOnce();
    void inputThatIsNoFile_data();
    void inputThatIsNoFile();
    void inputFromAPipe();
    void inputSizeLimit_data();
    void inputSizeLimit();
};

namespace {

QByteArray crlf(QByteArray text)
{
    return text.replace("\n", "\r\n");
}

// Names in letters that code page 1252 lacks (ł, ę, ř) and one it holds (€).
const QByteArray
    CannotHold("BEGIN:VCARD\r\nVERSION:3.0\r\nN:Wa\xC5\x82\xC4\x99sa;Lech;;;\r\nEND:VCARD\r\n"
               "BEGIN:VCARD\r\nVERSION:3.0\r\nN:Dvo\xC5\x99\xC3\xA1k;Anton\xC3\xADn;;;\r\n"
               "END:VCARD\r\n"
               "BEGIN:VCARD\r\nVERSION:3.0\r\nN:Ch\xC3\xA2teau;Ren\xC3\xA9\xE2\x82\xAC;;;\r\n"
               "END:VCARD\r\n");

// An entry in the file format from its cp1252 texts; telephones left out
// are "()", as the editor stores them.
QByteArray entry(QList<QByteArray> fields)
{
    while (fields.size() < 13)
        fields.append(fields.size() >= 8 && fields.size() <= 10 ? QByteArray("()") : QByteArray());
    return recordBytes(fields);
}

void addColumns()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QByteArray>("book"); // the data file afterwards
    QTest::addColumn<int>("status");
    QTest::addColumn<QStringList>("said"); // texts that the messages hold
}

void check(const TestDir& dir, const ConvertRun& run)
{
    QFETCH(QByteArray, book);
    QFETCH(int, status);
    QFETCH(QStringList, said);
    for (const QString& text : said)
        QVERIFY2(run.all().contains(text),
                 qPrintable(QStringLiteral("\"%1\" not in:\n%2").arg(text, run.all())));
    QVERIFY2(run.status == status, qPrintable(run.all()));
    QCOMPARE(readBytes(dir.file("quintabl.dat")), book);
}

} // namespace

void TestConvertImport::vcard_data()
{
    addColumns();

    QTest::newRow("2.1, quoted-printable with a charset")
        << crlf("BEGIN:VCARD\n"
                "VERSION:2.1\n"
                "N;CHARSET=ISO-8859-1;ENCODING=QUOTED-PRINTABLE:M=FCller;J=FCrgen;;;\n"
                "FN;CHARSET=ISO-8859-1;ENCODING=QUOTED-PRINTABLE:J=FCrgen M=FCller\n"
                "TEL;HOME;VOICE:030 1234\n"
                "TEL;CELL:0170 555\n"
                "TEL;WORK;VOICE:030 777\n"
                "TEL;FAX:030 999\n"
                "NOTE;CHARSET=UTF-8;ENCODING=QUOTED-PRINTABLE:Erste Zeile=0D=0AZweite mit =C3=\n"
                "=A9 und umbro=\n"
                "chen\n"
                "END:VCARD\n")
        << entry({"M\xfcller", "J\xfcrgen", "", "", "", "", "", "", "()030 1234", "()0170 555",
                  "()030 999", "", "Erste Zeile\r\nZweite mit \xe9 und umbrochen"})
        << 0 << QStringList{"Added 1 entry", "skipped none", "left out 1 item", "1 TEL"};

    QTest::newRow("3.0, folding, escapes, groups, lower case, byte order mark, LF")
        << QByteArray("\xEF\xBB\xBF"
                      "begin:vcard\n"
                      "version:3.0\n"
                      "item1.n:O'Brien\\;Jr;Se\xC3\xA1n;Patrick;;\n"
                      "item1.ADR;type=HOME:;Apt 4;12 Main St\\, Unit B;Boston;MA;02110;\n"
                      "tel;type=work,voice:(617) 555-0100\n"
                      "TEL;TYPE=\"HOME\":+1 617 555 0199\n"
                      "item2.EMAIL;TYPE=INTERNET:sean@example.org\n"
                      "NOTE:A note that is folded across two lines becau\n"
                      " se it is long\\, and has a\\nline break and a \\\\.\n"
                      "X-ANDROID-CUSTOM:vnd.android.cursor.item/nickname;Paddy\n"
                      "end:vcard\n")
        << entry({"O'Brien;Jr", "Se\xe1n", "P", "12 Main St, Unit B", "Apt 4", "Boston", "MA",
                  "02110", "(617) 555-0100", "()+1 617 555 0199", "()", "sean@example.org",
                  "A note that is folded across two lines because it is long, and has a\r\nline "
                  "break and a \\."})
        << 0 << QStringList{"Added 1 entry", "left out 1 item", "1 X-ANDROID-CUSTOM"};

    QTest::newRow("4.0, several cards")
        << crlf("BEGIN:VCARD\n"
                "VERSION:4.0\n"
                "N:Doe;Jane;Ann,Marie;Dr.;\n"
                "FN:Dr. Jane Doe\n"
                "TEL;VALUE=uri;TYPE=\"voice,home\":tel:+1-555-555-0199\n"
                "TEL;VALUE=uri;TYPE=pager:tel:+1-555-555-0111\n"
                "EMAIL;PREF=1:jane@example.com\n"
                "EMAIL:jane@work.example.com\n"
                "BDAY:19850412\n"
                "END:VCARD\n"
                "BEGIN:VCARD\n"
                "VERSION:4.0\n"
                "N:Roe;Richard;;;\n"
                "TEL;TYPE=fax:(212)555-0100\n"
                "END:VCARD\n")
        << entry({"Doe", "Jane", "A", "", "", "", "", "", "()+1-555-555-0199", "()",
                  "()+1-555-555-0111", "jane@example.com"}) +
               entry({"Roe", "Richard", "", "", "", "", "", "", "()", "()", "(212)555-0100"})
        << 0
        << QStringList{"Added 2 entries", "left out 3 items", "1 BDAY", "1 EMAIL", "1 name prefix"};

    QTest::newRow("files joined into one, each with its byte order mark")
        << QByteArray("\xEF\xBB\xBF"
                      "BEGIN:VCARD\r\nVERSION:3.0\r\nN:One;Ann;;;\r\nEND:VCARD\r\n"
                      "\xEF\xBB\xBF"
                      "BEGIN:VCARD\r\nVERSION:3.0\r\nN:Two;Bob;;;\r\nEND:VCARD\r\n")
        << entry({"One", "Ann"}) + entry({"Two", "Bob"}) << 0
        << QStringList{"Added 2 entries", "left out nothing"};

    QTest::newRow("missing N: the formatted name is split")
        << crlf("BEGIN:VCARD\nVERSION:3.0\nFN:Mary Ann Louise Smith\nEND:VCARD\n"
                "BEGIN:VCARD\nVERSION:3.0\nFN:Smith\\, John Q.\nN:;;;;\nEND:VCARD\n"
                "BEGIN:VCARD\nVERSION:3.0\nFN:Ann Lee\nORG:Acme Hardware\nEND:VCARD\n")
        << entry({"Smith", "Mary", "A"}) + entry({"Smith", "John", "Q."}) + entry({"Lee", "Ann"})
        << 0 << QStringList{"Added 3 entries", "1 ORG"};

    QTest::newRow("companies: the name goes whole into the last name")
        << crlf("BEGIN:VCARD\nVERSION:3.0\nFN:Acme Hardware\nORG:Acme Hardware\nEND:VCARD\n"
                "BEGIN:VCARD\nVERSION:3.0\nN:;;;;\nFN:Acme W. Inc.\nX-ABShowAs:COMPANY\n"
                "END:VCARD\n"
                "BEGIN:VCARD\nVERSION:3.0\nN:;;;;\nFN:The Shop\nORG:Acme W. Inc.;Sales\n"
                "X-ABShowAs:COMPANY\nEND:VCARD\n"
                "BEGIN:VCARD\nVERSION:2.1\nORG:Joe's Diner\nTEL:555\nEND:VCARD\n"
                "BEGIN:VCARD\nVERSION:3.0\nN:Doe;Jane;;;\nORG:Acme\nEND:VCARD\n")
        << entry({"Acme Hardware"}) + entry({"Acme W. Inc."}) + entry({"Acme W. Inc."}) +
               entry({"Joe's Diner", "", "", "", "", "", "", "", "()555"}) + entry({"Doe", "Jane"})
        << 0 << QStringList{"Added 5 entries", "left out 1 item that has no field (1 ORG)"};

    QTest::newRow("empty telephones take no field; preferred ones come first")
        << crlf("BEGIN:VCARD\nVERSION:3.0\nN:Pref;Ann;;;\nTEL;TYPE=HOME:\n"
                "TEL;TYPE=CELL:555-0101\nTEL;TYPE=WORK,pref:555-0102\nTEL;TYPE=FAX:\n"
                "EMAIL:a@example.org\nEMAIL;TYPE=INTERNET,PREF:b@example.org\nEND:VCARD\n"
                "BEGIN:VCARD\nVERSION:2.1\nN:Pref;Bob\nTEL;HOME:555-0201\nTEL;PREF;CELL:555-0202\n"
                "TEL;HOME:555-0203\nEND:VCARD\n"
                "BEGIN:VCARD\nVERSION:4.0\nN:Pref;Cy;;;\nEMAIL;PREF=2:two@example.org\n"
                "EMAIL;PREF=1:one@example.org\nEND:VCARD\n")
        << entry({"Pref", "Ann", "", "", "", "", "", "", "()555-0102", "()555-0101", "()",
                  "b@example.org"}) +
               entry({"Pref", "Bob", "", "", "", "", "", "", "()555-0202", "()555-0201"}) +
               entry({"Pref", "Cy", "", "", "", "", "", "", "()", "()", "()", "one@example.org"})
        << 0 << QStringList{"Added 3 entries", "left out 3 items", "2 EMAIL", "1 TEL"};

    QTest::newRow("an unknown escape gives the character itself")
        << crlf("BEGIN:VCARD\nVERSION:3.0\nN:Quote;Gmail;;;\n"
                "NOTE:He said \\\"hi\\\" \\\\ \\x\nEND:VCARD\n"
                "BEGIN:VCARD\nVERSION:2.1\nN:Path;Old\nNOTE:C:\\temp\\x\nEND:VCARD\n")
        << entry({"Quote", "Gmail", "", "", "", "", "", "", "()", "()", "()", "",
                  "He said \"hi\" \\ x"}) +
               entry({"Path", "Old", "", "", "", "", "", "", "()", "()", "()", "", "C:\\temp\\x"})
        << 0 << QStringList{"Added 2 entries"};

    QTest::newRow("a 2.1 AGENT card is part of the outer card")
        << crlf("BEGIN:VCARD\nVERSION:2.1\nN:Boss;Big\nAGENT:\nBEGIN:VCARD\nVERSION:2.1\n"
                "N:Helper;Little\nTEL:555-0001\nEND:VCARD\nTEL;WORK:555-0002\nEND:VCARD\n"
                "BEGIN:VCARD\nVERSION:2.1\nN:Next;One\nEND:VCARD\n")
        << entry({"Boss", "Big", "", "", "", "", "", "", "()555-0002"}) + entry({"Next", "One"})
        << 0 << QStringList{"Added 2 entries", "left out 1 item that has no field (1 AGENT)"};

    QTest::newRow("a card without END")
        << crlf("BEGIN:VCARD\nVERSION:3.0\nN:First;Cut;;;\n"
                "BEGIN:VCARD\nVERSION:3.0\nN:Whole;Kept;;;\nEND:VCARD\n"
                "BEGIN:VCARD\nVERSION:3.0\nN:Last;Cut;;;\n")
        << entry({"Whole", "Kept"}) << 1
        << QStringList{"line 1 (Cut First): skipped. The card has no END:VCARD.",
                       "line 8 (Cut Last): skipped. The card has no END:VCARD.", "Added 1 entry",
                       "skipped 2"};

    QTest::newRow("an empty file") << QByteArray() << QByteArray() << 0
                                   << QStringList{"holds no contacts; nothing was added."};

    QTest::newRow("blank lines only") << QByteArray("\r\n\r\n \r\n") << QByteArray() << 0
                                      << QStringList{"holds no contacts; nothing was added."};

    QTest::newRow("a text that code page 1252 cannot hold: the nearest letters")
        << CannotHold
        << entry({"Walesa", "Lech"}) + entry({"Dvor\xe1k", "Anton\xedn"}) +
               entry({"Ch\xe2teau", "Ren\xe9\x80"})
        << 1
        << QStringList{"line 1 (Lech Walesa): changed to fit code page 1252: the last name "
                       "\"Wa\u0142\u0119sa\" became \"Walesa\".",
                       "line 5 (Anton\u00edn Dvor\u00e1k): changed to fit code page 1252: the "
                       "last name \"Dvo\u0159\u00e1k\" became \"Dvor\u00e1k\".",
                       "Added 3 entries", "skipped none",
                       "; the text of 2 contacts changed to fit code page 1252 (named above)."};

    QTest::newRow("a text over 32767 bytes")
        << crlf("BEGIN:VCARD\nVERSION:3.0\nN:Long;Note;;;\nNOTE:" + QByteArray(40000, 'x') +
                "\nEND:VCARD\nBEGIN:VCARD\nVERSION:3.0\nN:Short;Note;;;\nNOTE:" +
                QByteArray(32767, 'y') + "\nEND:VCARD\n")
        << entry({"Short", "Note", "", "", "", "", "", "", "()", "()", "()", "",
                  QByteArray(32767, 'y')})
        << 1
        << QStringList{"line 1 (Note Long): skipped. The comments is too long to be stored: "
                       "40000 characters, at most 32767."};

    QTest::newRow("a card of nothing but symbols")
        << crlf("BEGIN:VCARD\nVERSION:3.0\nN:;\xE2\x9D\xA4\xEF\xB8\x8F;;;\nEND:VCARD\n"
                "BEGIN:VCARD\nVERSION:3.0\nN:Kept;One;;;\nEND:VCARD\n")
        << entry({"Kept", "One"}) << 1
        << QStringList{"line 1 (\u2764\ufe0f): skipped. Nothing of its text is left in code page "
                       "1252.",
                       "Added 1 entry", "skipped 1"};

    QTest::newRow("text that is not UTF-8: code page 1252")
        << QByteArray("BEGIN:VCARD\r\nVERSION:3.0\r\nN:M\xFCller;Hans;;;\r\nEND:VCARD\r\n"
                      "BEGIN:VCARD\r\nVERSION:3.0\r\nN:M\xC3\xBCller;Eva;;;\r\nEND:VCARD\r\n")
        << entry({"M\xfcller", "Hans"}) + entry({"M\xfcller", "Eva"}) << 0
        << QStringList{"Added 2 entries", "skipped none; left out nothing; the text of 1 contact "
                                          "read as code page 1252, since it is not UTF-8."};
    QTest::newRow("a CHARSET that does not fit stays refused")
        << QByteArray("BEGIN:VCARD\r\nVERSION:3.0\r\nN;CHARSET=UTF-8:M\xFCller;Hans;;;\r\n"
                      "END:VCARD\r\n")
        << QByteArray() << 1
        << QStringList{"line 1 ((no name)): skipped. The card cannot be read: its N is not text "
                       "in UTF-8."};

    QTest::newRow("a card with nothing the book keeps")
        << crlf("BEGIN:VCARD\nVERSION:3.0\nN:;;;;\nFN:\nBDAY:2000-01-01\nEND:VCARD\n")
        << QByteArray() << 1
        << QStringList{"line 1 ((no name)): skipped. It holds nothing that the phone book keeps."};
    QTest::newRow("an empty card: an empty entry")
        << crlf("BEGIN:VCARD\nVERSION:3.0\nN:;;;;\nFN:\nEND:VCARD\n") << entry({}) << 0
        << QStringList{"Added 1 entry"};
}

void TestConvertImport::vcard()
{
    QFETCH(QByteArray, content);
    TestDir dir;
    check(dir, importContent(dir, content));
}

void TestConvertImport::csv_data()
{
    addColumns();
    const QByteArray header =
        "LastName,FirstName,MiddleInitial,Address1,Address2,City,State,ZipCode,Tel1,Tel2,"
        "FaxBeeper,EMail,Comments\r\n";

    QTest::newRow("all thirteen fields, quotes, commas and line breaks")
        << header + "Lee,Ann,B,\"12 Main St, Apt 4\",,Boston,MA,02110,(617) 555-0100,+1 555 0101,,"
                    "ann@example.org,\"She said \"\"hi\"\"\r\nsecond line\nthird line\"\r\n"
                    "\xC3\x86ther,Bj\xC3\xB6rn,,,,,,,,,,,\r\n"
        << entry({"Lee", "Ann", "B", "12 Main St, Apt 4", "", "Boston", "MA", "02110",
                  "(617) 555-0100", "()+1 555 0101", "()", "ann@example.org",
                  "She said \"hi\"\r\nsecond line\r\nthird line"}) +
               entry({"\xc6ther", "Bj\xf6rn"})
        << 0 << QStringList{"Added 2 entries", "left out nothing"};

    QTest::newRow("columns by name in any order, unknown ones left out")
        << QByteArray("\xEF\xBB\xBF"
                      "email,Nickname,lastname,Tel1\n"
                      "a@b.org,Al,Able,555-1\n"
                      "c@d.org,,Baker,\n")
        << entry({"Able", "", "", "", "", "", "", "", "()555-1", "()", "()", "a@b.org"}) +
               entry({"Baker", "", "", "", "", "", "", "", "()", "()", "()", "c@d.org"})
        << 0 << QStringList{"Added 2 entries", "left out 1 item", "1 Nickname"};

    QTest::newRow("a quoted field that runs to the end")
        << header + "Kept,One,,,,,,,,,,,\r\nCut,Two,,,,,,,,,,,\"never closed\r\n"
        << entry({"Kept", "One"}) << 1
        << QStringList{"line 3 (Two Cut): skipped. A quoted field runs to the end of the file."};

    QTest::newRow("a file that is not UTF-8: code page 1252, whole")
        << header +
               "Gr\xFC\xDF,Hans,,,,,,,,,,,\r\nFine,Row,,,,,,,,,,,\r\nLast,\xC3\xA9,,,,,,,,,,,\r\n"
        << entry({"Gr\xfc\xdf", "Hans"}) + entry({"Fine", "Row"}) + entry({"Last", "\xc3\xa9"}) << 0
        << QStringList{"Added 3 entries", "; read as code page 1252, since it is not UTF-8."};

    QTest::newRow("another program's columns that share a word with the book's")
        << QByteArray("\"First\",\"Middle\",\"Last\",\"Email\",\"Comments\"\r\n"
                      "\"Ann\",\"Beth\",\"Lee\",\"ann@example.org\",\"hi\"\r\n")
        << entry({"Lee", "Ann", "B", "", "", "", "", "", "()", "()", "()", "ann@example.org", "hi"})
        << 0 << QStringList{"Added 1 entry", "left out nothing"};

    QTest::newRow("separated by tabs, a whole name split")
        << QByteArray("Name\tPhone\tMobile\tFax\r\nMary Ann Smith\t555-1\t555-2\t555-3\r\n"
                      "Smith, John\t\t555-4\t\r\n")
        << entry({"Smith", "Mary", "A", "", "", "", "", "", "()555-1", "()555-2", "()555-3"}) +
               entry({"Smith", "John", "", "", "", "", "", "", "()555-4"})
        << 0 << QStringList{"Added 2 entries"};

    QTest::newRow("header only") << header << QByteArray() << 0
                                 << QStringList{"holds no contacts; nothing was added."};
}

void TestConvertImport::csv()
{
    QFETCH(QByteArray, content);
    TestDir dir;
    check(dir, importContent(dir, content, false, QStringLiteral("contacts.csv")));
}

void TestConvertImport::realWorld_data()
{
    QTest::addColumn<QString>("sample"); // in tests/convert/data, where its source is named
    QTest::addColumn<QByteArray>("book");
    QTest::addColumn<int>("status");
    QTest::addColumn<QStringList>("said");

    QTest::newRow("Google Contacts")
        << "google.csv"
        << entry({"Example", "Alice", "B", "1 Main St", "Apt 4", "Springfield", "IL", "62701",
                  "()+1 202-555-0143", "()", "(202) 555-0110", "alice@example.com",
                  "Met at the conference"}) +
               entry({"Acme Widgets", "", "", "", "", "", "", "", "()+44 7911 123456", "()", "()",
                      "sales@example.net"})
        << 0
        << QStringList{"Added 2 entries", "skipped none; left out 3 items that have no field (2 "
                                          "Labels, 1 Phone 1 - Value)."};
    QTest::newRow("Google Contacts, the older export")
        << "google-legacy.csv"
        << entry({"Exemplo", "Bruno", "", "", "", "", "", "", "()+55 11 3123-4567",
                  "()+55 11 91234-5678", "()", "bruno@example.com", "Customer since 2019"}) +
               entry({"Dias", "Carla", "", "", "", "", "", "", "(11) 3222-0000"})
        << 0
        << QStringList{"Added 2 entries", "left out 2 items that have no field (2 Group "
                                          "Membership)."};
    QTest::newRow("Outlook")
        << "outlook.csv"
        << entry({"Sample", "Carl", "", "22 Elm Rd", "", "Oakland", "CA", "94601", "(415) 555-0177",
                  "(415) 555-0123", "(415) 555-0199", "carl@example.com", "Prefers e-mail"}) +
               entry({"Demo", "Dana", "L", "1 Office Park", "", "London", "", "SW1A 1AA",
                      "()020 7946 0018", "()", "()07700 900123"})
        << 0
        << QStringList{"Added 2 entries",
                       "left out 7 items that have no field (1 Business City, 1 Business Postal "
                       "Code, 1 Business State, 1 Business Street, 1 Business Street 2, 1 "
                       "Company, 1 Title)."};
    QTest::newRow("Thunderbird")
        << "thunderbird.csv"
        << entry({"Acer America", "", "", "", "", "", "", "", "(800) 000-0000"}) +
               entry({"Example", "Erin", "", "12 High St", "Flat 2", "Bristol", "", "BS1 4DJ",
                      "()555-1000", "()555-2000", "()555-4000", "erin@example.com", "Two lines"})
        << 0
        << QStringList{"Added 2 entries", "left out 3 items that have no field (1 Home Country, "
                                          "1 Secondary Email, 1 Work Phone)."};
    QTest::newRow("Yahoo") << "yahoo.csv"
                           << entry({"Tester", "Fay", "Q", "9 Oak Ave", "", "Springfield", "OR",
                                     "97477", "()555-0101", "()555-0102", "()555-0104",
                                     "fay@example.com", "Book club"}) +
                                  entry({"Sample", "Gus", "", "4 Mill Rd", "", "Salem", "OR",
                                         "97301", "()555-0200", "()", "()", "gus@example.com"})
                           << 0
                           << QStringList{"Added 2 entries",
                                          "left out 1 item that has no field (1 Work)."};
    QTest::newRow("a spreadsheet")
        << "spreadsheet.csv"
        << entry({"Plain", "Hana", "", "3 Pine St", "", "Portland", "ME", "04101", "()555-0300",
                  "()", "()", "hana@example.com"}) +
               entry({"Row", "Ivo", "", "", "", "Bangor", "ME", "", "()555-0301"})
        << 0 << QStringList{"Added 2 entries", "skipped none; left out nothing."};
    QTest::newRow("a spreadsheet in code page 1252 with semicolons")
        << "spreadsheet-semicolon.csv"
        << entry({"M\xfcller", "J\xfcrgen", "",
                  "Hauptstra\xdf"
                  "e 5",
                  "", "Berlin", "", "10115", "()030 1234", "()", "()", "j@example.de",
                  "Nachbar; nett"}) +
               entry({"Wei\xdf", "Klara", "", "", "", "", "", "", "()030 5678"})
        << 0
        << QStringList{"Added 2 entries", "left out nothing; read as code page 1252, since it "
                                          "is not UTF-8."};
    QTest::newRow("UTF-16, big endian, with tabs")
        << "utf16be.csv"
        << entry({"\xc6r\xf8", "Zo\xeb", "", "", "", "", "", "", "()+47 412 34 567", "()", "()",
                  "zoe@example.no"}) +
               entry({"Wei", "Li", "", "", "", "", "", "", "()+86 138 0013 8000"})
        << 0 << QStringList{"Added 2 entries", "left out nothing; read as UTF-16 (big endian)."};
    QTest::newRow("a vCard in code page 1252")
        << "cp1252.vcf"
        << entry({"B\xe4"
                  "cker",
                  "J\xf6rg", "",
                  "Hauptstra\xdf"
                  "e 7",
                  "", "K\xf6ln", "", "50667", "()0221 12345"}) +
               entry({"Plain", "Otto", "", "", "", "", "", "", "()0221 99999"})
        << 0
        << QStringList{"Added 2 entries", "left out 1 item that has no field (1 ADR country); "
                                          "the text of 1 contact read as code page 1252, since "
                                          "it is not UTF-8."};
    QTest::newRow("companies")
        << "company.vcf"
        << entry({"Acme W. Inc.", "", "", "", "", "", "", "", "(617) 555-0100"}) +
               entry({"Joe's Diner", "", "", "", "", "", "", "", "()555-0111"})
        << 0 << QStringList{"Added 2 entries", "skipped none; left out nothing."};
    QTest::newRow("emoji and letters outside code page 1252")
        << "emoji.vcf"
        << entry({"", "Mom", "", "", "", "", "", "", "()+1 555 0100"}) +
               entry({"Walesa", "Lukasz", "", "", "", "", "", "", "()+48 22 555 0101"})
        << 1
        << QStringList{"emoji.vcf line 1 (Mom): changed to fit code page 1252: the first name "
                       "\"Mom \u2764\ufe0f\" became \"Mom\".",
                       "emoji.vcf line 7 (Lukasz Walesa): changed to fit code page 1252: the "
                       "last name \"Wa\u0142\u0119sa\" became \"Walesa\"; the first name "
                       "\"\u0141ukasz\" became \"Lukasz\".",
                       "Added 2 entries",
                       "; the text of 2 contacts changed to fit code page 1252 (named above)."};
    QTest::newRow("UTF-16, little endian")
        << "utf16le.vcf"
        << entry({"\xd8ster", "\xc5se", "", "", "", "", "", "", "()22 55 01 00"}) +
               entry({"Lund", "Per", "", "", "", "", "", "", "()", "()", "()", "per@example.no"})
        << 0 << QStringList{"Added 2 entries", "left out nothing; read as UTF-16 (little endian)."};
}

void TestConvertImport::realWorld()
{
    QFETCH(QString, sample);
    const QByteArray content = readBytes(QStringLiteral(SAMPLES_DIR "/") + sample);
    QVERIFY2(!content.isEmpty(), qPrintable(sample + " is missing"));
    TestDir dir;
    check(dir, importContent(dir, content, false, sample));
}

void TestConvertImport::strictSkipsWhatTheBookCannotHold()
{
    // With --strict a contact is added as it stands or not at all.
    TestDir dir;
    const ConvertRun run = importContent(dir, CannotHold, false, "contacts.vcf", true);
    QVERIFY2(run.status == 1, qPrintable(run.all()));
    for (const QString& said :
         {QStringLiteral("line 1 (Lech Wa\u0142\u0119sa): skipped. The last name holds a "
                         "character that cannot be stored: \"\u0142\"."),
          QStringLiteral("line 5 (Anton\u00edn Dvo\u0159\u00e1k): skipped. The last name holds a "
                         "character that cannot be stored: \"\u0159\"."),
          QStringLiteral("Added 1 entry"), QStringLiteral("skipped 2; left out nothing.")})
        QVERIFY2(run.all().contains(said), qPrintable(said + "\n" + run.all()));
    QCOMPARE(readBytes(dir.file("quintabl.dat")), entry({"Ch\xe2teau", "Ren\xe9\x80"}));
}

void TestConvertImport::appendsBehindTheBook()
{
    TestDir dir;
    const QByteArray old = numberedBook(3);
    writeBytes(dir.file("quintabl.dat"), old);
    const ConvertRun run =
        importContent(dir, crlf("BEGIN:VCARD\nVERSION:3.0\nN:New;One;;;\nEND:VCARD\n"
                                "BEGIN:VCARD\nVERSION:3.0\nN:New;Two;;;\nEND:VCARD\n"));
    QVERIFY2(run.status == 0, qPrintable(run.all()));
    QCOMPARE(readBytes(dir.file("quintabl.dat")),
             old + entry({"New", "One"}) + entry({"New", "Two"}));
    QVERIFY(
        run.out.contains(QStringLiteral("Added 2 entries to %1").arg(dir.file("quintabl.dat"))));
}

void TestConvertImport::dryRunWritesNothing()
{
    const QByteArray cards = crlf("BEGIN:VCARD\nVERSION:3.0\nN:New;One;;;\nEND:VCARD\n"
                                  "BEGIN:VCARD\nVERSION:3.0\nN:Bad;Cut;;;\n");
    {
        TestDir dir; // no book yet: none is made
        const ConvertRun run = importContent(dir, cards, true);
        QVERIFY2(run.status == 1, qPrintable(run.all()));
        QVERIFY(run.out.contains("Would add 1 entry"));
        QVERIFY(run.out.contains("would skip 1"));
        QVERIFY(run.out.contains("Nothing was written (dry run)."));
        QVERIFY(!QFileInfo::exists(dir.file("quintabl.dat")));
    }
    {
        TestDir dir;
        writeBytes(dir.file("quintabl.dat"), numberedBook(2));
        const ConvertRun run = importContent(dir, cards, true);
        QVERIFY2(run.status == 1, qPrintable(run.all()));
        QCOMPARE(readBytes(dir.file("quintabl.dat")), numberedBook(2));
    }
}

void TestConvertImport::fullBook()
{
    // Two places are left: the first two contacts go in, the others are
    // named with their lines.
    TestDir dir;
    const QByteArray old = numberedBook(MaxEntries - 2);
    writeBytes(dir.file("quintabl.dat"), old);
    QByteArray cards;
    for (const char* name : {"One", "Two", "Three", "Four"})
        cards += crlf(QByteArray("BEGIN:VCARD\nVERSION:3.0\nN:New;") + name + ";;;\nEND:VCARD\n");
    const ConvertRun run = importContent(dir, cards);
    QVERIFY2(run.status == 1, qPrintable(run.all()));
    QCOMPARE(readBytes(dir.file("quintabl.dat")),
             old + entry({"New", "One"}) + entry({"New", "Two"}));
    QVERIFY2(run.err.contains("line 9 (Three New): skipped. The phone book is full: it holds at "
                              "most 3060 entries."),
             qPrintable(run.err));
    QVERIFY(run.err.contains("line 13 (Four New): skipped."));
    QVERIFY(run.out.contains("Added 2 entries"));
    QVERIFY(run.out.contains("skipped 2"));
}

void TestConvertImport::largeFile_data()
{
    QTest::addColumn<bool>("csv");
    QTest::newRow("vCard") << false;
    QTest::newRow("CSV") << true;
}

void TestConvertImport::largeFile()
{
    // A file of thousands of contacts is read in parts at once: what it
    // gives must be what one pass through it gives, in the file's order,
    // the messages too (lines, names), up to the full book and past it.
    QFETCH(bool, csv);
    TestDir dir;
    constexpr int Count = MaxEntries + 40;
    const QByteArray note(90, 'n');
    QByteArray content = csv ? QByteArray("LastName,FirstName,Comments\r\n") : QByteArray();
    QByteArray book;
    QStringList changes, full;
    int line = 1;
    int accepted = 0;
    for (int k = 0; k < Count; ++k) {
        // Every 400th name has a letter the code page lacks.
        const bool fitted = k % 400 == 7;
        const QByteArray last = (fitted ? "Wa\xC5\x82" : "Lee") + QByteArray::number(k);
        const QByteArray stored = (fitted ? "Wal" : "Lee") + QByteArray::number(k);
        const int at = csv ? ++line : line;
        if (csv)
            content += last + ",Ann," + note + "\r\n";
        else
            content += crlf("BEGIN:VCARD\nVERSION:3.0\nN:" + last + ";Ann;;;\nNOTE:" + note +
                            "\nEND:VCARD\n");
        line += csv ? 0 : 5;
        if (fitted && accepted < MaxEntries)
            changes.append(QStringLiteral("line %1 (Ann %2): changed to fit code page 1252: the "
                                          "last name \"%3\" became \"%2\".")
                               .arg(at)
                               .arg(QString::fromLatin1(stored), QString::fromUtf8(last)));
        if (accepted < MaxEntries) {
            book += entry({stored, "Ann", "", "", "", "", "", "", "()", "()", "()", "", note});
            ++accepted;
        } else {
            full.append(QStringLiteral("line %1 (Ann %2): skipped. The phone book is full")
                            .arg(at)
                            .arg(QString::fromLatin1(stored)));
        }
    }
    QVERIFY(content.size() > 512 * 1024 / 2); // large enough to be read in parts
    const ConvertRun run =
        importContent(dir, content, false, csv ? "contacts.csv" : "contacts.vcf");
    QVERIFY2(run.status == 1, qPrintable(run.out));
    QVERIFY2(run.out.contains(QStringLiteral("Added %1 entries").arg(MaxEntries)),
             qPrintable(run.out));
    QVERIFY2(run.out.contains(QStringLiteral("skipped %1;").arg(Count - MaxEntries)),
             qPrintable(run.out));
    QCOMPARE(readBytes(dir.file("quintabl.dat")), book);
    // Each said in order.
    qsizetype from = 0;
    for (const QString& said : changes + full) {
        const qsizetype at = run.err.indexOf(said, from);
        QVERIFY2(at >= 0, qPrintable(said));
        from = at + said.size();
    }
}

void TestConvertImport::fullDiskAddsNothing_data()
{
    QTest::addColumn<int>("room"); // bytes the disk takes behind the book
    for (int room : {0, 1, 100, 40000})
        QTest::addRow("room for %d bytes", room) << room;
}

void TestConvertImport::fullDiskAddsNothing()
{
    QFETCH(int, room);
    TestDir dir;
    const QByteArray old = numberedBook(5);
    writeBytes(dir.file("quintabl.dat"), old);
    QByteArray cards;
    for (int i = 0; i < 20; ++i)
        cards += crlf("BEGIN:VCARD\nVERSION:3.0\nN:Name" + QByteArray::number(i) +
                      ";;;;\nNOTE:" + QByteArray(4000, 'n') + "\nEND:VCARD\n");
    const QString input = dir.file("contacts.vcf");
    writeBytes(input, cards);

    ConvertRun run;
    {
        FileSizeLimit limit(rlim_t(old.size() + room));
        QVERIFY(limit.active());
        QTextStream out(&run.out);
        QTextStream err(&run.err);
        run.status = ImportContacts(input, false, out, err);
    }
    QVERIFY2(run.status == 1, qPrintable(run.all()));
    QVERIFY2(run.err.contains("could not be written"), qPrintable(run.err));
    QVERIFY(run.err.contains("Nothing was added."));
    QCOMPARE(readBytes(dir.file("quintabl.dat")), old);
}

void TestConvertImport::damagedTailMovedAside()
{
    TestDir dir;
    const QByteArray good = numberedBook(2);
    const QByteArray damaged("\x05\x00"
                             "Ab",
                             4); // a text cut short
    writeBytes(dir.file("quintabl.dat"), good + damaged);
    const ConvertRun run =
        importContent(dir, crlf("BEGIN:VCARD\nVERSION:3.0\nN:New;One;;;\nEND:VCARD\n"));
    QVERIFY2(run.status == 0, qPrintable(run.all()));
    QCOMPARE(readBytes(dir.file("quintabl.dat")), good + entry({"New", "One"}));
    QCOMPARE(readBytes(dir.file("quintabl.bad")), damaged);
    QVERIFY2(run.all().contains("quintabl.bad"), qPrintable(run.all()));
}

void TestConvertImport::notAContactsFile()
{
    TestDir dir;
    writeBytes(dir.file("quintabl.dat"), numberedBook(1));
    const ConvertRun run =
        importContent(dir, "just,some,columns\r\n1,2,3\r\n", false, QStringLiteral("other.csv"));
    QVERIFY2(run.status == 1, qPrintable(run.all()));
    QVERIFY2(run.err.contains("is neither a vCard file nor a CSV file of contacts. No column names "
                              "a name or a telephone; the columns are: just, some, columns. "
                              "Nothing was added."),
             qPrintable(run.err));
    QCOMPARE(readBytes(dir.file("quintabl.dat")), numberedBook(1));
}

namespace {

// Cards "<name>1" to "<name><count>", and their entries as the book stores them.
QByteArray namedCards(const QByteArray& name, int count)
{
    QByteArray cards;
    for (int i = 1; i <= count; ++i)
        cards += crlf("BEGIN:VCARD\nVERSION:3.0\nN:" + name + QByteArray::number(i) +
                      ";Card;;;\nEND:VCARD\n");
    return cards;
}
QByteArray namedEntries(const QByteArray& name, int count)
{
    QByteArray book;
    for (int i = 1; i <= count; ++i)
        book += entry({name + QByteArray::number(i), "Card"});
    return book;
}

} // namespace

void TestConvertImport::failedWriteSaysWhatIsKnown_data()
{
    QTest::addColumn<int>("mode");
    QTest::addColumn<QByteArray>("tail"); // damaged bytes at the book's end
    const QByteArray cut("\x05\x00"
                         "Ab",
                         4);
    for (const FaultPlan::Mode mode : {FaultPlan::Mode::Once, FaultPlan::Mode::FromThenOn}) {
        const QString name = FaultPlan::modeName(mode);
        QTest::addRow("%s", qPrintable(name)) << int(mode) << QByteArray();
        QTest::addRow("%s, damaged end", qPrintable(name)) << int(mode) << cut;
    }
}

void TestConvertImport::failedWriteSaysWhatIsKnown()
{
    // Every file operation of the import fails in turn (only it, or it and
    // all after it): the book is then the old one and the converter says
    // nothing was added, or it is the whole new one and the converter says so.
    QFETCH(int, mode);
    QFETCH(QByteArray, tail);
    TestDir dir;
    const QByteArray good = numberedBook(5);
    const QByteArray old = good + tail;
    const QByteArray fresh = good + namedEntries("New", 3);
    const QString input = dir.file("contacts.vcf");
    writeBytes(input, namedCards("New", 3));
    const QString book = dir.file("quintabl.dat");
    const QString bad = dir.file("quintabl.bad");

    int added = 0, unchanged = 0;
    for (int n = 1;; ++n) {
        QVERIFY2(n < 100, "the import never ended");
        writeBytes(book, old);
        QFile::remove(bad);
        QFile::remove(dir.file("quintabl.tmp"));
        ConvertRun run;
        QString operations;
        int failures = 0;
        {
            FaultPlan plan(n, FaultPlan::Mode(mode));
            QTextStream out(&run.out);
            QTextStream err(&run.err);
            run.status = ImportContacts(input, false, out, err);
            failures = plan.failures();
            operations = plan.describe();
        }
        const QByteArray now = readBytes(book);
        const QString where = QStringLiteral("operation %1 failed of:\n%2\nsaid:\n%3")
                                  .arg(n)
                                  .arg(operations, run.all());
        if (run.status == 0) {
            QVERIFY2(now == fresh, qPrintable(where));
            QVERIFY2(run.out.contains("Added 3 entries"), qPrintable(where));
            // Only the folder's flush may fail then, and it is told.
            QVERIFY2(failures == 0 || run.err.contains("its folder could not be flushed"),
                     qPrintable(where));
            if (!tail.isEmpty())
                QVERIFY2(readBytes(bad) == tail, qPrintable(where));
            added += failures > 0;
        } else {
            QVERIFY2(run.status == 1, qPrintable(where));
            QVERIFY2(run.err.contains("Nothing was added."), qPrintable(where));
            QVERIFY2(now == old, qPrintable(where));
            // The damaged bytes are back in the book; a copy left where they
            // could not be taken back is no more than they are.
            QVERIFY2(readBytes(bad).isEmpty() || readBytes(bad) == tail, qPrintable(where));
            ++unchanged;
        }
        if (failures == 0) {
            qInfo("%d fault points: the book unchanged and said so %d times, the new book "
                  "whole and said so %d times",
                  n - 1, unchanged, added);
            break;
        }
    }
}

void TestConvertImport::renameSaidToFailAfterAll()
{
    // The new book takes the old one's name, yet the rename reports a
    // failure: the converter cannot know what the book holds, and says so.
    TestDir dir;
    const QByteArray old = numberedBook(2);
    writeBytes(DataFileName(), old);
    const QString input = dir.file("contacts.vcf");
    writeBytes(input, namedCards("New", 3));
    FileAccess::setFaultHook([](FileAccess::Op op, const QString& path) {
        if (op != FileAccess::Op::Rename)
            return 0;
        ::rename(QFile::encodeName(TempFileName()).constData(),
                 QFile::encodeName(path).constData());
        return EIO;
    });
    ConvertRun run;
    {
        QTextStream out(&run.out);
        QTextStream err(&run.err);
        run.status = ImportContacts(input, false, out, err);
    }
    FileAccess::setFaultHook({});
    QCOMPARE(run.status, 1);
    QVERIFY2(run.err.contains("Whether the new phone book took the old one's place cannot be "
                              "told. The phone book may now hold what this import adds (3 "
                              "entries), all of it or nothing; look at it before importing "
                              "again."),
             qPrintable(run.err));
    QVERIFY2(!run.all().contains("Nothing was added"), qPrintable(run.all()));
    QCOMPARE(readBytes(DataFileName()), old + namedEntries("New", 3));
}

void TestConvertImport::twoImportsAtOnce()
{
    // Two imports started together into a book with room for 50 more: the
    // first one in takes its 40 contacts, the other only the 10 left.
    TestDir dir;
    const QByteArray old = numberedBook(MaxEntries - 50);
    writeBytes(dir.file("quintabl.dat"), old);
    writeBytes(dir.file("a.vcf"), namedCards("A", 40));
    writeBytes(dir.file("b.vcf"), namedCards("B", 40));

    int ready[2], go[2];
    QVERIFY(::pipe(ready) == 0 && ::pipe(go) == 0);
    QList<pid_t> children;
    for (const char* name : {"a.vcf", "b.vcf"}) {
        const QString input = dir.file(name);
        const pid_t pid = ::fork();
        if (pid == 0) {
            // Both reach their first file operation before either goes on.
            FileAccess::setFaultHook([&](FileAccess::Op, const QString&) {
                static bool waited = false;
                if (!waited) {
                    waited = true;
                    if (::write(ready[1], "r", 1) != 1 || !waitForByte(go[0], 10000))
                        ::_exit(70);
                }
                return 0;
            });
            QString said;
            QTextStream out(&said);
            ::_exit(ImportContacts(input, false, out, out));
        }
        QVERIFY(pid > 0);
        children.append(pid);
    }
    const bool bothReady = waitForByte(ready[0], 10000) && waitForByte(ready[0], 10000);
    if (bothReady)
        QCOMPARE(::write(go[1], "gg", 2), ssize_t(2));
    QList<int> codes;
    for (pid_t pid : children) {
        if (!bothReady)
            ::kill(pid, SIGKILL);
        codes.append(Unprivileged::waitForChild(pid));
    }
    for (int fd : {ready[0], ready[1], go[0], go[1]})
        ::close(fd);
    QVERIFY2(bothReady, "the imports did not both reach the book");
    std::sort(codes.begin(), codes.end());
    QCOMPARE(codes, (QList<int>{0, 1}));

    const QByteArray now = readBytes(dir.file("quintabl.dat"));
    QB_VERIFY_STORE(LoadIndex(SortByLastName));
    QCOMPARE(int(EntryCount), MaxEntries);
    QCOMPARE(UnlistedRecords, 0);
    QVERIFY2(now == old + namedEntries("A", 40) + namedEntries("B", 10) ||
                 now == old + namedEntries("B", 40) + namedEntries("A", 10),
             qPrintable(QStringLiteral("the book has %1 bytes").arg(now.size())));
}

void TestConvertImport::inputThatIsNoFile_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("said"); // the end of the one message
    QTest::newRow("a folder") << "folder"
                              << "it is a folder, not a file";
    QTest::newRow("a device") << "/dev/null"
                              << "it is a device, not a file";
    QTest::newRow("a socket") << "socket"
                              << "it is a socket, not a file";
    QTest::newRow("nothing") << "missing"
                             << "No such file or directory";
}

void TestConvertImport::inputThatIsNoFile()
{
    QFETCH(QString, kind);
    QFETCH(QString, said);
    TestDir dir;
    writeBytes(dir.file("quintabl.dat"), numberedBook(2));
    QString name = dir.file(kind);
    if (kind == QLatin1String("folder")) {
        QVERIFY(QDir(dir.path()).mkdir(kind));
    } else if (kind == QLatin1String("socket")) {
        const int s = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        const QByteArray path = QFile::encodeName(name);
        QVERIFY(size_t(path.size()) < sizeof address.sun_path);
        std::memcpy(address.sun_path, path.constData(), size_t(path.size()));
        QVERIFY(::bind(s, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0);
        ::close(s);
    } else if (kind.startsWith(u'/')) {
        name = kind;
    }
    ConvertRun run;
    {
        QTextStream out(&run.out);
        QTextStream err(&run.err);
        run.status = ImportContacts(name, false, out, err);
    }
    QCOMPARE(run.status, 1);
    QCOMPARE(run.err,
             QStringLiteral("quintabell-convert: %1 cannot be read: %2.\n").arg(name, said));
    QVERIFY(run.out.isEmpty());
    QCOMPARE(readBytes(dir.file("quintabl.dat")), numberedBook(2));
}

void TestConvertImport::inputFromAPipe()
{
    // A named pipe is read as its writer writes it, the writer waited for
    // (the pipe is opened without blocking, where it reads as empty until a
    // writer comes) and read to the writer's end.
    TestDir dir;
    const QString fifo = dir.file("contacts.vcf");
    QVERIFY(::mkfifo(QFile::encodeName(fifo).constData(), 0600) == 0);
    const QByteArray cards = namedCards("Piped", 300);
    std::thread writer([&] {
        // The writer comes once the import has the pipe open: until then
        // an open without blocking fails (ENXIO). It gives up after ten seconds.
        int fd = -1;
        QElapsedTimer t;
        t.start();
        while (fd < 0 && t.elapsed() < 10000) {
            fd = ::open(QFile::encodeName(fifo).constData(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
            if (fd < 0)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        if (fd < 0)
            return;
        ::fcntl(fd, F_SETFL, 0);
        // In pieces, so the reader meets an empty pipe in between.
        for (qsizetype at = 0; at < cards.size(); at += 4096)
            if (::write(fd, cards.constData() + at,
                        size_t(std::min<qsizetype>(4096, cards.size() - at))) < 0)
                break;
        ::close(fd);
    });
    ConvertRun run;
    {
        QTextStream out(&run.out);
        QTextStream err(&run.err);
        run.status = ImportContacts(fifo, false, out, err);
    }
    writer.join();
    QVERIFY2(run.status == 0, qPrintable(run.all()));
    QCOMPARE(readBytes(dir.file("quintabl.dat")), namedEntries("Piped", 300));
}

void TestConvertImport::inputSizeLimit_data()
{
    QTest::addColumn<bool>("pipe");
    QTest::addColumn<int>("size");
    QTest::addColumn<bool>("read");
    const int limit = 10000;
    for (const bool pipe : {false, true}) {
        const char* kind = pipe ? "a pipe" : "a file";
        QTest::addRow("%s of the limit", kind) << pipe << limit << true;
        QTest::addRow("%s one byte over", kind) << pipe << limit + 1 << false;
        QTest::addRow("%s far over", kind) << pipe << 50 * limit << false;
    }
}

void TestConvertImport::inputSizeLimit()
{
    QFETCH(bool, pipe);
    QFETCH(int, size);
    QFETCH(bool, read);
    const int limit = 10000;
    TestDir dir;
    const QString name = dir.file("input");
    const QByteArray content(size, 'x');
    std::thread writer;
    if (pipe) {
        QVERIFY(::mkfifo(QFile::encodeName(name).constData(), 0600) == 0);
        writer = std::thread([&] {
            const int fd = ::open(QFile::encodeName(name).constData(), O_WRONLY | O_CLOEXEC);
            // A reader that stops early leaves the rest unwritten (EPIPE).
            std::signal(SIGPIPE, SIG_IGN);
            if (fd >= 0 && ::write(fd, content.constData(), size_t(content.size())) >= 0)
                ::close(fd);
            else if (fd >= 0)
                ::close(fd);
        });
    } else {
        writeBytes(name, content);
    }
    QByteArray data;
    QString why;
    const bool ok = ReadInputFile(name, limit, &data, &why);
    if (writer.joinable())
        writer.join();
    QVERIFY2(ok == read, qPrintable(why));
    if (read)
        QCOMPARE(data, content);
    else
        QCOMPARE(why, QStringLiteral("it is larger than 10000 bytes, the most an import reads; "
                                     "split it into smaller files"));
}

QTEST_GUILESS_MAIN(TestConvertImport)
#include "tst_convertimport.moc"
