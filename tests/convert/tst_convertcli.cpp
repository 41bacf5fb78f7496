// quintabell-convert started as a process, from a program directory of its
// own, beside the graphical program.
#include "convert/commandline.h"
#include "convert/runningcopy.h"
#include "peerprocess.h"
#include "platform/core/singleinstance.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

class TestConvertCli : public QObject
{
    Q_OBJECT
private slots:
    void wrongCommandLine_data();
    void wrongCommandLine();
    void help_data();
    void help();
    void version();
    void importOfNoFile_data();
    void importOfNoFile();
    void standardInputAndOutput();
    void dataPrefix_data();
    void dataPrefix();
    void folderWithoutItsSlash();
    void sameNameAsTheProgram();
    void refusedWhileTheProgramRuns();
    void refusedWhenAnotherUserTookTheName();
};

namespace {

// Both executables copied into a fresh directory.
struct ProgramDir
{
    QTemporaryDir dir;

    ProgramDir()
    {
        for (const auto& [from, name] :
             {std::pair{QStringLiteral(QUINTABELL_EXE), QStringLiteral("quintabell")},
              std::pair{QStringLiteral(CONVERT_EXE), QStringLiteral("quintabell-convert")}}) {
            QFile::copy(from, file(name));
            QFile::setPermissions(file(name), QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                                  QFileDevice::ExeOwner);
        }
    }
    QString path() const { return QDir(dir.path()).absolutePath(); }
    QString file(const QString& name) const { return path() + u'/' + name; }
    QStringList others() const
    {
        QStringList names = QDir(path()).entryList(QDir::Files | QDir::Hidden);
        names.removeAll(QStringLiteral("quintabell"));
        names.removeAll(QStringLiteral("quintabell-convert"));
        return names;
    }
};

struct Result
{
    int status = -1;
    QByteArray out;
    QByteArray err;
};

Result convert(const ProgramDir& dir, const QStringList& args, const QByteArray& input = {})
{
    QProcess p;
    p.setWorkingDirectory(dir.path());
    p.start(dir.file("quintabell-convert"), args);
    if (!p.waitForStarted())
        return {};
    p.write(input);
    p.closeWriteChannel();
    if (!p.waitForFinished(30000))
        return {};
    return {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1, p.readAllStandardOutput(),
            p.readAllStandardError()};
}

QByteArray readBytes(const QString& name)
{
    QFile f(name);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

bool waitUntil(const std::function<bool()>& done, int ms = 10000)
{
    QElapsedTimer t;
    t.start();
    while (!done()) {
        if (t.elapsed() > ms)
            return false;
        QTest::qWait(20);
    }
    return true;
}

const QByteArray OneCard = "BEGIN:VCARD\r\nVERSION:3.0\r\nN:Lee;Ann;;;\r\nEND:VCARD\r\n";
// Ann Lee as the book stores her.
const QByteArray AnnLee("\x03\x00Lee\x03\x00"
                        "Ann\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00"
                        "\x02\x00()\x02\x00()\x02\x00()\x00\x00\x00\x00",
                        38);

} // namespace

void TestConvertCli::wrongCommandLine_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QString>("message");
    QTest::newRow("nothing") << QStringList{} << "no command given.";
    QTest::newRow("unknown command")
        << QStringList{"convert", "a.vcf"} << "unknown command \"convert\".";
    QTest::newRow("no file") << QStringList{"import"}
                             << "import needs a file (\"-\" for standard input).";
    QTest::newRow("no file, only options") << QStringList{"export", "--format", "csv"}
                                           << "export needs a file (\"-\" for standard output).";
    QTest::newRow("two files") << QStringList{"import", "a.vcf", "b.vcf"}
                               << "one file only: \"b.vcf\" is one too many.";
    QTest::newRow("unknown option")
        << QStringList{"import", "a.vcf", "--force"} << "unknown option \"--force\".";
    QTest::newRow("unknown short option")
        << QStringList{"export", "-f", "csv", "a.csv"} << "unknown option \"-f\".";
    QTest::newRow("--data without its value")
        << QStringList{"import", "a.vcf", "--data"} << "--data needs a value.";
    QTest::newRow("--data twice") << QStringList{"import", "a.vcf", "--data", "x/", "--data=y/"}
                                  << "--data is given twice.";
    QTest::newRow("unknown format") << QStringList{"export", "a.txt", "--format", "ldif"}
                                    << "unknown format \"ldif\": it is vcard or csv.";
    QTest::newRow("format not told by the name")
        << QStringList{"export", "contacts.txt"}
        << "the format of \"contacts.txt\" cannot be told from its name: give --format vcard or "
           "--format csv.";
    QTest::newRow("standard output needs a format")
        << QStringList{"export", "-"}
        << "the format of \"-\" cannot be told from its name: give --format vcard or --format "
           "csv.";
    QTest::newRow("--format on import")
        << QStringList{"import", "a.csv", "--format", "csv"}
        << "--format is for export; an import tells the format from the file's content.";
    QTest::newRow("sync without a folder")
        << QStringList{"sync", "--dry-run"} << "sync needs a folder of vCard files.";
    QTest::newRow("sync of standard input")
        << QStringList{"sync", "-"} << "sync needs a folder of vCard files.";
    QTest::newRow("--prefer of no side") << QStringList{"sync", "cards/", "--prefer", "phone"}
                                         << "unknown side \"phone\": --prefer takes book or cards.";
    QTest::newRow("--prefer twice")
        << QStringList{"sync", "cards/", "--prefer=book", "--prefer", "cards"}
        << "--prefer is given twice.";
    QTest::newRow("--prefer on import")
        << QStringList{"import", "a.vcf", "--prefer", "book"} << "unknown option \"--prefer\".";
    QTest::newRow("--format on sync")
        << QStringList{"sync", "cards/", "--format", "csv"} << "--format is for export.";
    QTest::newRow("--dry-run on export")
        << QStringList{"export", "a.vcf", "--dry-run"} << "--dry-run is for import and sync.";
    QTest::newRow("--strict on export")
        << QStringList{"export", "a.vcf", "--strict"} << "--strict is for import.";
}

void TestConvertCli::wrongCommandLine()
{
    QFETCH(QStringList, args);
    QFETCH(QString, message);
    ProgramDir dir;
    const Result r = convert(dir, args);
    QCOMPARE(r.status, 2);
    QCOMPARE(QString::fromUtf8(r.err), "quintabell-convert: " + message + "\n" + UsageText());
    QVERIFY(r.out.isEmpty());
    QCOMPARE(dir.others(), QStringList()); // nothing read or made
}

void TestConvertCli::help_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::newRow("--help") << QStringList{"--help"};
    QTest::newRow("-h") << QStringList{"-h"};
    QTest::newRow("after a command") << QStringList{"export", "a.vcf", "--help"};
}

void TestConvertCli::help()
{
    QFETCH(QStringList, args);
    ProgramDir dir;
    const Result r = convert(dir, args);
    QCOMPARE(r.status, 0);
    QVERIFY(r.err.isEmpty());
    for (const QString& part :
         {QStringLiteral("Usage: quintabell-convert import FILE [--data PREFIX] [--dry-run]"),
          QStringLiteral("quintabell-convert export FILE [--data PREFIX] [--format vcard|csv]"),
          QStringLiteral("quintabell-convert --help | --version"), QStringLiteral("--data PREFIX"),
          QStringLiteral("--dry-run"), QStringLiteral("--format vcard|csv"),
          QStringLiteral(".vcf or .vcard for vCard, .csv for CSV"),
          QStringLiteral("standard input"), QStringLiteral("standard output"),
          QStringLiteral("Exit status"), QStringLiteral("3060"), QStringLiteral("code page 1252"),
          QStringLiteral("at most 512 MiB"), QStringLiteral("PREFIX + \"quintabl.dat\""),
          // Where the book lies without --data.
          QStringLiteral("  ") + QFileInfo(dir.path()).canonicalFilePath() +
              QStringLiteral("/quintabl.dat\n")})
        QVERIFY2(r.out.contains(part.toUtf8()), qPrintable(part));
    for (const char* part :
         {"quintabell-convert sync DIR [--data PREFIX] [--dry-run] [--prefer book|cards]",
          "--prefer book|cards", "--force", ".trash"})
        QVERIFY2(r.out.contains(part), part);
    QCOMPARE(dir.others(), QStringList());
}

void TestConvertCli::version()
{
    ProgramDir dir;
    const Result r = convert(dir, {"--version"});
    QCOMPARE(r.status, 0);
    QCOMPARE(r.out, QByteArray("quintabell-convert " QUINTABELL_VERSION "\n"));
    QVERIFY(r.err.isEmpty());
    QCOMPARE(dir.others(), QStringList());
}

void TestConvertCli::importOfNoFile_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<QString>("said");
    QTest::newRow("a device that never ends") << "/dev/zero"
                                              << "it is a device, not a file";
    QTest::newRow("a folder") << "/"
                              << "it is a folder, not a file";
}

void TestConvertCli::importOfNoFile()
{
    QFETCH(QString, file);
    QFETCH(QString, said);
    ProgramDir dir;
    const Result r = convert(dir, {"import", file});
    QCOMPARE(r.status, 1);
    QCOMPARE(QString::fromUtf8(r.err),
             QStringLiteral("quintabell-convert: %1 cannot be read: %2.\n").arg(file, said));
    QVERIFY(r.out.isEmpty());
}

void TestConvertCli::standardInputAndOutput()
{
    // Without --data the book lies beside the program, as for the program.
    ProgramDir dir;
    Result r = convert(dir, {"import", "-"}, OneCard);
    QVERIFY2(r.status == 0, r.err.constData());
    QVERIFY(r.out.contains("Added 1 entry to " + dir.file("quintabl.dat").toUtf8()));
    QCOMPARE(readBytes(dir.file("quintabl.dat")), AnnLee);
    QCOMPARE(dir.others(), QStringList{"quintabl.dat"}); // no settings file is made

    r = convert(dir, {"export", "-", "--format", "csv"});
    QCOMPARE(r.status, 0);
    QCOMPARE(r.out, QByteArray("LastName,FirstName,MiddleInitial,Address1,Address2,City,State,"
                               "ZipCode,Tel1,Tel2,FaxBeeper,EMail,Comments\r\n"
                               "Lee,Ann,,,,,,,,,,,\r\n"));
    QVERIFY(r.err.contains("Exported 1 entry"));

    r = convert(dir, {"export", "--format=vcard", "-"});
    QCOMPARE(r.status, 0);
    QCOMPARE(r.out, QByteArray("BEGIN:VCARD\r\nVERSION:3.0\r\nN:Lee;Ann;;;\r\nFN:Ann Lee\r\n"
                               "END:VCARD\r\n"));
}

void TestConvertCli::dataPrefix_data()
{
    QTest::addColumn<QStringList>("options");
    QTest::addColumn<QString>("book"); // inside the program directory
    QTest::newRow("a folder") << QStringList{"--data", "books/"} << "books/quintabl.dat";
    QTest::newRow("a folder, one argument") << QStringList{"--data=books/"} << "books/quintabl.dat";
    QTest::newRow("a prefix of the file name")
        << QStringList{"--data", "books/home-"} << "books/home-quintabl.dat";
    QTest::newRow("with a blank") << QStringList{"--data", "books/my book "}
                                  << "books/my book quintabl.dat";
    QTest::newRow("empty: beside the program") << QStringList{"--data="} << "quintabl.dat";
}

void TestConvertCli::dataPrefix()
{
    QFETCH(QStringList, options);
    QFETCH(QString, book);
    ProgramDir dir;
    QVERIFY(QDir(dir.path()).mkdir("books"));
    Result r = convert(dir, QStringList{"import", "-"} + options, OneCard);
    QVERIFY2(r.status == 0, r.err.constData());
    QCOMPARE(readBytes(dir.file(book)), AnnLee);
    r = convert(dir, QStringList{"export", "out.vcf"} + options);
    QVERIFY2(r.status == 0, r.err.constData());
    QVERIFY(readBytes(dir.file("out.vcf")).contains("N:Lee;Ann;;;"));
}

void TestConvertCli::folderWithoutItsSlash()
{
    // A folder named without its "/" would give a new book beside it.
    ProgramDir dir;
    QVERIFY(QDir(dir.path()).mkdir("books"));
    const QString folder = dir.file("books");
    for (const QStringList& args : {QStringList{"import", "-", "--data", folder},
                                    QStringList{"export", "out.vcf", "--data", folder}}) {
        const Result r = convert(dir, args, OneCard);
        QCOMPARE(r.status, 2);
        QVERIFY2(r.err.startsWith("quintabell-convert: --data \"" + folder.toUtf8() +
                                  "\" is a folder, and the phone book would be the new file \"" +
                                  folder.toUtf8() +
                                  "quintabl.dat\" beside it; for the phone book "
                                  "in the folder, give --data \"" +
                                  folder.toUtf8() + "/\"."),
                 r.err.constData());
        QCOMPARE(dir.others(), QStringList());
    }
    // A book that lies at the prefix itself is the user's own choice.
    QFile book(dir.file("booksquintabl.dat"));
    QVERIFY(book.open(QIODevice::WriteOnly));
    book.close();
    const Result r = convert(dir, {"import", "-", "--data", folder}, OneCard);
    QVERIFY2(r.status == 0, r.err.constData());
    QCOMPARE(readBytes(dir.file("booksquintabl.dat")), AnnLee);
}

void TestConvertCli::sameNameAsTheProgram()
{
    // The converter finds the program by the name the program listens on.
    for (const QString& path :
         {QStringLiteral("/"), QStringLiteral("/home/me/.local/lib/quintabell"),
          QStringLiteral("/tmp/dir with blank")})
        QCOMPARE(RunningCopy::serverName(path), SingleInstance::serverName(path));
}

void TestConvertCli::refusedWhileTheProgramRuns()
{
    ProgramDir dir;  // the program runs from here on books/ ...
    ProgramDir away; // ... and a converter from elsewhere on the same book
    QVERIFY(QDir(dir.path()).mkdir("books"));
    const QString prefix = dir.file("books/");

    QProcess program;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("QT_QPA_PLATFORM", "offscreen");
    program.setProcessEnvironment(env);
    program.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    program.start(dir.file("quintabell"), {prefix});
    QVERIFY(program.waitForStarted());
    const QString listening =
        SingleInstance::socketFolder() + u'/' + RunningCopy::serverName(dir.path());
    QVERIFY2(waitUntil([&] { return readBytes("/proc/net/unix").contains(listening.toUtf8()); }),
             "the program does not listen");
    QVERIFY(waitUntil([&] { return QFileInfo::exists(prefix + "quintabl.dat"); }));

    for (const ProgramDir* from : {&dir, &away}) {
        const Result r = convert(*from, {"import", "-", "--data", prefix}, OneCard);
        QCOMPARE(r.status, 1);
        QVERIFY2(r.err.contains("Quintabell is running on the phone book " + prefix.toUtf8() +
                                "quintabl.dat (process " + QByteArray::number(program.processId()) +
                                "). Close it, then import again; nothing was added."),
                 r.err.constData());
        QCOMPARE(readBytes(prefix + "quintabl.dat"), QByteArray());
    }

    // A dry run writes nothing and may run; so may an import into another
    // book, and an export.
    Result r = convert(dir, {"import", "-", "--data", prefix, "--dry-run"}, OneCard);
    QCOMPARE(r.status, 0);
    r = convert(dir, {"import", "-"}, OneCard);
    QVERIFY2(r.status == 0, r.err.constData());
    QCOMPARE(readBytes(dir.file("quintabl.dat")), AnnLee);
    r = convert(away, {"export", "out.csv", "--data", prefix});
    QCOMPARE(r.status, 0);

    program.kill(); // as a crash would end it: nothing is left that blocks an import
    QVERIFY(program.waitForFinished(10000));
    r = convert(away, {"import", "-", "--data", prefix}, OneCard);
    QVERIFY2(r.status == 0, r.err.constData());
    QCOMPARE(readBytes(prefix + "quintabl.dat"), AnnLee);
}

void TestConvertCli::refusedWhenAnotherUserTookTheName()
{
    if (::geteuid() != 0)
        QSKIP("running a process as another user needs root");
    QTemporaryDir open;
    const QString peer = PeerProcess::publicCopy(QStringLiteral(INSTANCEPEER_EXE), open);
    QVERIFY(!peer.isEmpty());
    ProgramDir dir;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("QT_QPA_PLATFORM", "offscreen");

    // The name the program listens on is there for anybody to read.
    QString name;
    {
        QProcess program;
        program.setProcessEnvironment(env);
        program.start(dir.file("quintabell"));
        QVERIFY(program.waitForStarted());
        QVERIFY2(waitUntil([&] {
                     name = PeerProcess::listedName(RunningCopy::serverName(dir.path()));
                     return !name.isEmpty();
                 }),
                 "the program does not listen");
        program.kill();
        QVERIFY(program.waitForFinished(10000));
    }
    QFile::remove(dir.file("quintabl.dat"));

    // Another user takes it while the program is not running; then the
    // program starts.
    PeerProcess::Peer stranger(peer, {"listen", name}, true);
    const QByteArray took = stranger.line();
    QVERIFY2(took == "listening" || took.startsWith("failed"), took.constData());
    QProcess program;
    program.setProcessEnvironment(env);
    program.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    program.start(dir.file("quintabell"));
    QVERIFY(program.waitForStarted());
    QVERIFY(waitUntil([&] { return QFileInfo::exists(dir.file("quintabl.dat")); }));

    const Result r = convert(dir, {"import", "-"}, OneCard);
    QVERIFY2(r.status == 1, ("imported while the program runs; the other user's bind of " +
                             name.toUtf8() + ": " + took)
                                .constData());
    QVERIFY2(r.err.contains("(process " + QByteArray::number(program.processId()) + ")"),
             r.err.constData());
    QCOMPARE(readBytes(dir.file("quintabl.dat")), QByteArray());
    program.kill();
    program.waitForFinished();
}

QTEST_GUILESS_MAIN(TestConvertCli)
#include "tst_convertcli.moc"
