#include "convert/convert.h"
#include "convert/mapping.h"
#include "convertfixture.h"
#include "entryfixture.h"
#include "filesizelimit.h"
#include "storage/bulkappend.h"
#include "storage/entrystore.h"
#include "storage/settings.h"
#include "testdir.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTest>

// The phone book taken out as vCard and CSV: the bytes written, a round trip
// back into an empty book, a reader that no one here wrote, and exports
// that fail without leaving half a file.
class TestConvertExport : public QObject
{
    Q_OBJECT
private slots:
    void writtenBytes_data();
    void writtenBytes();
    void roundTrip_data();
    void roundTrip();
    void readByVobject();
    void recordsBehindTheIndexNamed();
    void failedExportKeepsTheOldFile();
    void replacesWhatALinkPointsTo();
    void refused_data();
    void refused();
};

namespace {

QByteArray crlf(QByteArray text)
{
    return text.replace("\n", "\r\n");
}

QByteArray bookOf(const QList<QStringList>& entries)
{
    QByteArray book;
    for (const QStringList& fields : entries) {
        QByteArray bytes;
        const StoreResult r = EncodeEntry(entryOf(fields), &bytes);
        if (!r)
            qFatal("%s", qPrintable(r.reason));
        book += bytes;
    }
    return book;
}

// A book of varied entries, as the editor writes them and a little beyond.
QList<QStringList> variedEntries()
{
    const QString cp1252 = QStringLiteral(
        "\u20ac\u201a\u0192\u201e\u2026\u2020\u2021\u02c6\u2030\u0160\u2039\u0152\u017d\u2018"
        "\u2019\u201c\u201d\u2022\u2013\u2014\u02dc\u2122\u0161\u203a\u0153\u017e\u0178 "
        "\u00a0\u00a9\u00ab\u00b0\u00bd\u00bf\u00c0\u00c9\u00d1\u00d6\u00df\u00e0\u00e9\u00ef"
        "\u00f1\u00f6\u00f8\u00fc\u00ff");
    return {
        // every field
        {"Lee", "Ann", "B", "12 Main St, Apt 4", "c/o Smith; rear door", "Boston", "MA",
         "02110-1234", "(617)555-0100", "(61)555 0101", "(6)0199", "ann.lee@example.org",
         "First line\r\nSecond line, with; all \\ kinds: of \"marks\"\r\n\r\nafter a blank line"},
        // empty fields and "()" telephones
        {"Solo", "", "", "", "", "", "", "", "()", "()", "()", "", ""},
        // only a later telephone of its kind, and a fax with area code only
        {"", "Second", "", "", "", "", "", "", "()", "()555-0102", "(212)", "", ""},
        // code page 1252 letters in every text field
        {QStringLiteral("M\u00fcller-L\u00fcdenscheidt"), QStringLiteral("J\u00fcrgen \u00c5sa"),
         QStringLiteral("\u00c9."), QStringLiteral("Stra\u00dfe 5 \u2013 Hof"), cp1252,
         QStringLiteral("K\u00f6ln"), QStringLiteral("NRW"), QStringLiteral("50667"),
         QStringLiteral("(049)221 \u2022 12"), "()", "()", QStringLiteral("j\u00fcrgen@example.de"),
         QStringLiteral("Gr\u00fc\u00dfe \u2014 \u201cquoted\u201d\r\n\u20ac 5\r\n")},
        // blanks kept where they stand, initials of several letters
        {"  Spaced ", " Out  ", "J.R.", " lead", "trail ", "", "", "", "() 555", "()", "()", "",
         "   indented\r\n\ttabbed\r\n"},
        // a long comment that is folded many times
        {"Long", "Comment", "", "", "", "", "", "", "()", "()", "()", "",
         QString(QStringLiteral("\u00e9t\u00e9 \u20ac ")).repeated(3000)},
        // an empty entry
        {"", "", "", "", "", "", "", "", "()", "()", "()", "", ""},
        // texts that look like vCard or CSV
        {"END:VCARD", "BEGIN:VCARD", "", "a,b", "\"q\"", "x;y", "", "", "()", "()", "()", "\\n",
         "NOTE:inside\r\nEND:VCARD\r\n"},
    };
}

int countOf(const QByteArray& data, const QByteArray& what)
{
    return int(data.count(what));
}

} // namespace

void TestConvertExport::writtenBytes_data()
{
    QTest::addColumn<QList<QStringList>>("entries");
    QTest::addColumn<bool>("csv");
    QTest::addColumn<QByteArray>("written");

    const QList<QStringList> two = {
        {"Lee", "Ann", "B", "12 Main St, Apt 4", "", "Boston", "MA", "02110", "(617)555-0100", "()",
         "()555-0199", "ann@example.org", "Line one\r\nLine; two"},
        {"", "", "", "", "", "", "", "", "()", "()", "()", "", ""},
    };
    QTest::newRow("vCard") << two << false
                           << crlf("BEGIN:VCARD\n"
                                   "VERSION:3.0\n"
                                   "N:Lee;Ann;B;;\n"
                                   "FN:Ann B Lee\n"
                                   "ADR:;;12 Main St\\, Apt 4;Boston;MA;02110;\n"
                                   "TEL;TYPE=VOICE:(617)555-0100\n"
                                   "TEL;TYPE=FAX:555-0199\n"
                                   "EMAIL;TYPE=INTERNET:ann@example.org\n"
                                   "NOTE:Line one\\nLine\\; two\n"
                                   "END:VCARD\n"
                                   "BEGIN:VCARD\n"
                                   "VERSION:3.0\n"
                                   "N:;;;;\n"
                                   "FN:\n"
                                   "END:VCARD\n");
    QTest::newRow("CSV") << two << true
                         << crlf("LastName,FirstName,MiddleInitial,Address1,Address2,City,State,"
                                 "ZipCode,Tel1,Tel2,FaxBeeper,EMail,Comments\n"
                                 "Lee,Ann,B,\"12 Main St, Apt 4\",,Boston,MA,02110,(617)555-0100,,"
                                 "555-0199,ann@example.org,\"Line one\nLine; two\"\n"
                                 ",,,,,,,,,,,,\n");

    // An empty telephone is left out; one behind it names its field, so it
    // comes back there. Control characters are left out, tabs are text.
    QTest::newRow("vCard, a second telephone without a first, control characters")
        << QList<QStringList>{{QStringLiteral("Nul\u0000Bell\u0007"), "Del\u007f", "", "", "", "",
                               "", "", "()", "()555-0102", "()", "",
                               QStringLiteral("a\tb\u0001\u0081c")}}
        << false
        << crlf("BEGIN:VCARD\nVERSION:3.0\nN:NulBell;Del;;;\nFN:Del NulBell\n"
                "TEL;TYPE=VOICE;X-QUINTABELL-FIELD=Tel2:555-0102\nNOTE:a\tbc\nEND:VCARD\n");

    // UTF-8, folded at 75 octets, never inside a character.
    const QString name = QStringLiteral("\u00c9") + QString(80, u'a');
    QTest::newRow("vCard, a folded line")
        << QList<QStringList>{{name, "", "", "", "", "", "", "", "()", "()", "()", "", ""}} << false
        << crlf("BEGIN:VCARD\nVERSION:3.0\nN:\xC3\x89" + QByteArray(71, 'a') + "\n " +
                QByteArray(9, 'a') + ";;;;\nFN:\xC3\x89" + QByteArray(70, 'a') + "\n " +
                QByteArray(10, 'a') + "\nEND:VCARD\n");
    QTest::newRow("vCard, a fold before a two-octet letter")
        << QList<QStringList>{{QString(72, u'b') + QStringLiteral("\u00fc\u00fc"), "", "", "", "",
                               "", "", "", "()", "()", "()", "", ""}}
        << false
        << crlf("BEGIN:VCARD\nVERSION:3.0\nN:" + QByteArray(72, 'b') +
                "\n \xC3\xBC\xC3\xBC;;;;\n"
                "FN:" +
                QByteArray(72, 'b') + "\n \xC3\xBC\xC3\xBC\nEND:VCARD\n");
}

void TestConvertExport::writtenBytes()
{
    QFETCH(QList<QStringList>, entries);
    QFETCH(bool, csv);
    QFETCH(QByteArray, written);
    TestDir dir;
    writeBytes(dir.file("quintabl.dat"), bookOf(entries));
    const QString file = dir.file(csv ? "out.csv" : "out.vcf");
    const ConvertRun run = exportTo(file, csv);
    QVERIFY2(run.status == 0, qPrintable(run.all()));
    QCOMPARE(readBytes(file), written);
    QVERIFY(run.out.contains(QStringLiteral("Exported %1 entr").arg(entries.size())));
}

void TestConvertExport::roundTrip_data()
{
    QTest::addColumn<bool>("csv");
    QTest::newRow("vCard") << false;
    QTest::newRow("CSV") << true;
}

void TestConvertExport::roundTrip()
{
    QFETCH(bool, csv);
    const QByteArray book = bookOf(variedEntries());
    TestDir dir;
    writeBytes(dir.file("quintabl.dat"), book);
    const QString file = dir.file(csv ? "book.csv" : "book.vcf");
    const ConvertRun exported = exportTo(file, csv);
    QVERIFY2(exported.status == 0, qPrintable(exported.all()));

    const QByteArray written = readBytes(file);
    if (!csv) {
        for (const QByteArray& line : written.split('\n'))
            QVERIFY2(line.size() <= 76, line.constData()); // 75 octets and the CR
    }

    QVERIFY(QDir(dir.path()).mkdir("other"));
    DataPath = dir.file("other/");
    const ConvertRun imported = importContent(dir, written, false, csv ? "in.csv" : "in.vcf");
    QVERIFY2(imported.status == 0, qPrintable(imported.all()));
    QVERIFY2(imported.out.contains(QStringLiteral("Added %1 entries").arg(variedEntries().size())),
             qPrintable(imported.out));
    QVERIFY2(imported.out.contains("skipped none; left out nothing"), qPrintable(imported.out));
    QCOMPARE(readBytes(dir.file("other/quintabl.dat")), book);
}

void TestConvertExport::readByVobject()
{
    // The reader is python3-vobject, which the test set-up installs.
    QProcess probe;
    probe.start(QStringLiteral(DEBIAN_PYTHON), {"-c", "import vobject"});
    QVERIFY2(probe.waitForFinished(30000) && probe.exitCode() == 0,
             DEBIAN_PYTHON " with vobject is needed: bash scripts/setup.sh test installs it");

    const QList<QStringList> entries = variedEntries();
    TestDir dir;
    writeBytes(dir.file("quintabl.dat"), bookOf(entries));
    const QString file = dir.file("book.vcf");
    const ConvertRun run = exportTo(file, false);
    QVERIFY2(run.status == 0, qPrintable(run.all()));

    QProcess reader;
    reader.start(QStringLiteral(DEBIAN_PYTHON), {QStringLiteral(READ_VOBJECT), file});
    QVERIFY(reader.waitForFinished(30000));
    QVERIFY2(reader.exitCode() == 0, reader.readAllStandardError().constData());
    const QList<QByteArray> lines = reader.readAllStandardOutput().trimmed().split('\n');
    QCOMPARE(lines.size(), entries.size());

    for (qsizetype i = 0; i < entries.size(); ++i) {
        const EntryRecord e = entryOf(entries.at(i));
        const QJsonObject card = QJsonDocument::fromJson(lines.at(i)).object();
        QCOMPARE(card.value("family").toString(), e.LastName);
        QCOMPARE(card.value("given").toString(), e.FirstName);
        QCOMPARE(card.value("additional").toString(), e.MiddleInitial);

        // An empty telephone is written only to keep a later one of its kind
        // in its place; the numbers come in the entry's order.
        QStringList tels;
        for (const QJsonValue& v : card.value("tel").toArray()) {
            if (!v.toString().isEmpty())
                tels << v.toString();
        }
        QStringList expected;
        for (const QString& t : {e.Tel1, e.Tel2, e.FaxBeeper}) {
            if (!WrittenTelephone(t).isEmpty())
                expected << WrittenTelephone(t);
        }
        QCOMPARE(tels, expected);

        const QJsonArray emails = card.value("email").toArray();
        QCOMPARE(emails.isEmpty() ? QString() : emails.first().toString(), e.EMail);
        const QJsonArray notes = card.value("note").toArray();
        QString comments = e.Comments;
        comments.replace(QLatin1String("\r\n"), QLatin1String("\n"));
        QCOMPARE(notes.isEmpty() ? QString() : notes.first().toString(), comments);
    }
}

void TestConvertExport::recordsBehindTheIndexNamed()
{
    // What the window shows is exported, read record by record: the records
    // behind the 3060th are never read (a book may be a sparse file of
    // gigabytes), and are named, as damaged bytes at the end are.
    TestDir dir;
    writeBytes(dir.file("quintabl.dat"), numberedBook(MaxEntries + 2));
    const QString file = dir.file("all.vcf");
    const ConvertRun run = exportTo(file, false);
    QVERIFY2(run.status == 1, qPrintable(run.all()));
    QVERIFY2(run.err.contains("The phone book holds more entries than the 3060 that Quintabell "
                              "shows; only those 3060 were exported."),
             qPrintable(run.err));
    const QByteArray written = readBytes(file);
    QCOMPARE(countOf(written, "BEGIN:VCARD\r\n"), MaxEntries);
    QCOMPARE(countOf(written, "END:VCARD\r\n"), MaxEntries);
    QVERIFY(written.contains("N:Last3060;First3060;;;\r\n"));
    QVERIFY(!written.contains("N:Last3061;"));

    writeBytes(dir.file("quintabl.dat"), numberedBook(20) + QByteArray("\x09\x00xy", 4));
    const ConvertRun damaged = exportTo(file, false);
    QVERIFY2(damaged.status == 1, qPrintable(damaged.all()));
    QVERIFY2(damaged.err.contains("The last 4 bytes of the phone book hold no whole entry and "
                                  "were not exported."),
             qPrintable(damaged.err));
    QCOMPARE(countOf(readBytes(file), "BEGIN:VCARD\r\n"), 20);
}

void TestConvertExport::failedExportKeepsTheOldFile()
{
    TestDir dir;
    writeBytes(dir.file("quintabl.dat"), numberedBook(200));
    const QString file = dir.file("backup.vcf");
    const QByteArray old = "an older backup\r\n";
    writeBytes(file, old);
    const QStringList before = QDir(dir.path()).entryList(QDir::Files);

    ConvertRun run;
    {
        FileSizeLimit limit(4096); // the export takes some 40000 bytes
        QVERIFY(limit.active());
        run = exportTo(file, false);
    }
    QVERIFY2(run.status == 1, qPrintable(run.all()));
    QVERIFY2(run.err.contains(QStringLiteral("%1 could not be written").arg(file)),
             qPrintable(run.err));
    QVERIFY(run.err.contains("Nothing was exported."));
    QCOMPARE(readBytes(file), old);
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files), before); // no temporary file left
    QCOMPARE(readBytes(dir.file("quintabl.dat")), numberedBook(200));
}

void TestConvertExport::replacesWhatALinkPointsTo()
{
    // A backup kept elsewhere through a link, with permissions of its own.
    TestDir dir;
    writeBytes(dir.file("quintabl.dat"), numberedBook(1));
    QVERIFY(QDir(dir.path()).mkdir("safe"));
    const QString real = dir.file("safe/backup.csv");
    writeBytes(real, "old\r\n");
    QVERIFY(QFile::setPermissions(real, QFileDevice::ReadOwner | QFileDevice::WriteOwner));
    QVERIFY(QFile::link(real, dir.file("backup.csv")));
    const QFileDevice::Permissions modes = QFileInfo(real).permissions();
    const ConvertRun run = exportTo(dir.file("backup.csv"), true);
    QVERIFY2(run.status == 0, qPrintable(run.all()));
    QVERIFY(QFileInfo(dir.file("backup.csv")).isSymLink());
    QVERIFY(readBytes(real).startsWith("LastName,FirstName,"));
    QCOMPARE(QFileInfo(real).permissions(), modes);
    QCOMPARE(QDir(dir.file("safe")).entryList(QDir::Files | QDir::Hidden),
             QStringList{"backup.csv"});
}

void TestConvertExport::refused_data()
{
    QTest::addColumn<QString>("target"); // inside the test directory
    QTest::addColumn<bool>("withBook");
    QTest::addColumn<QString>("said");
    QTest::newRow("no phone book") << "out.vcf" << false << "There is no phone book at";
    QTest::newRow("the phone book itself") << "quintabl.dat" << true << "is the phone book itself";
    QTest::newRow("a link to the phone book") << "link.vcf" << true << "is the phone book itself";
    QTest::newRow("a folder that is not there")
        << "missing/out.vcf" << true << "could not be written";
}

void TestConvertExport::refused()
{
    QFETCH(QString, target);
    QFETCH(bool, withBook);
    QFETCH(QString, said);
    TestDir dir;
    if (withBook)
        writeBytes(dir.file("quintabl.dat"), numberedBook(2));
    QFile::link(dir.file("quintabl.dat"), dir.file("link.vcf"));
    const ConvertRun run = exportTo(dir.file(target), false);
    QVERIFY2(run.status == 1, qPrintable(run.all()));
    QVERIFY2(run.err.contains(said), qPrintable(run.err));
    QVERIFY(run.err.contains("Nothing was exported") || run.err.contains("nothing was exported"));
    if (withBook)
        QCOMPARE(readBytes(dir.file("quintabl.dat")), numberedBook(2));
    else
        QVERIFY(!QFileInfo::exists(dir.file("quintabl.dat")));
}

QTEST_GUILESS_MAIN(TestConvertExport)
#include "tst_convertexport.moc"
