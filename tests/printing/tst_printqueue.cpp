#include "printfixture.h"
#include "scriptedboxes.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>

// Printing through a real print queue: the scheduler of with_cups.sh with a
// PDF queue as the default, reached through the program's own printer.

namespace {

const QDateTime At = QDateTime(QDate(2024, 3, 7), QTime(9, 5, 1));

// Eight entries under tab "M"; the third has comments of two lines.
QByteArray book()
{
    QByteArray bytes;
    for (int i = 1; i <= 8; ++i)
        bytes += recordBytes({"Miller " + QByteArray::number(i), "Mo", "", "1 Long Road", "",
                              "Mapleton", "ME", "04757", "(207)555-01" + QByteArray::number(i),
                              "()", "()", "mo" + QByteArray::number(i) + "@example.com",
                              i == 3 ? "First line\r\nSecond line" : ""});
    return bytes;
}

QString run(const QString& program, const QStringList& arguments)
{
    QProcess p;
    p.start(program, arguments);
    if (!p.waitForFinished(60000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
        qWarning("%s failed: %s", qPrintable(program), p.readAllStandardError().constData());
        return QString();
    }
    return QString::fromUtf8(p.readAllStandardOutput());
}

// The jobs the scheduler has completed, one line each.
QStringList completedJobs()
{
    return run(QStringLiteral("lpstat"),
               {QStringLiteral("-W"), QStringLiteral("completed"), QStringLiteral("-o")})
        .split(u'\n', Qt::SkipEmptyParts);
}

// The lines that hold text, without the blanks at their ends and without
// the indent they all share (the page's margin).
QStringList textLines(const QString& text)
{
    QStringList out;
    static const QRegularExpression lineEnd(QStringLiteral("\r\n|\r|\n|\f"));
    qsizetype indent = -1;
    for (const QString& line : text.split(lineEnd)) {
        QString trimmed = line;
        while (!trimmed.isEmpty() && trimmed.back().isSpace())
            trimmed.chop(1);
        if (trimmed.isEmpty())
            continue;
        qsizetype lead = 0;
        while (trimmed.at(lead).isSpace())
            ++lead;
        indent = indent < 0 ? lead : qMin(indent, lead);
        out << trimmed;
    }
    for (QString& line : out)
        line.remove(0, indent);
    return out;
}

// True when fontconfig knows the face of PostScript name `name` as a
// regular fixed-pitch one.
bool regularFixedPitchFace(const QString& name)
{
    const QString face =
        run(QStringLiteral("fc-list"), {QStringLiteral(":postscriptname=") + name,
                                        QStringLiteral("spacing"), QStringLiteral("weight")});
    return face.contains(QStringLiteral("spacing=100")) &&
           face.contains(QStringLiteral("weight=80"));
}

// The PDF files cups-pdf has written so far.
QStringList pdfFiles(const QString& out)
{
    return QDir(out).entryList({QStringLiteral("*.pdf")}, QDir::Files, QDir::Name);
}

// Waits for a PDF that is not among `before`, and returns its path; empty
// when none comes within a minute and a half.
QString awaitNewPdf(const QString& out, const QStringList& before)
{
    QElapsedTimer waited;
    waited.start();
    while (waited.elapsed() < 90000) {
        for (const QString& name : pdfFiles(out))
            if (!before.contains(name) &&
                !run(QStringLiteral("pdfinfo"), {QDir(out).filePath(name)}).isEmpty())
                return QDir(out).filePath(name);
        QTest::qWait(250);
    }
    return QString();
}

// Every message box asked while it lives, as "title:text", each answered OK.
class AskedBoxes
{
public:
    AskedBoxes()
    {
        MessageBox::setAnswerer([this](const MessageBox::Question& q) {
            asked << q.title + u':' + q.text;
            return MessageBox::Answer::Ok;
        });
    }
    ~AskedBoxes() { MessageBox::setAnswerer({}); }
    QStringList asked;
};

} // namespace

class TestPrintQueue : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup() { cleanupModals(); }
    void longViewThroughTheQueue();
    void longLineCarriedOn();
    void refusedJob();
    void stoppedQueue();
    void noPrintQueue();

private:
    QString m_out;
};

void TestPrintQueue::init()
{
    m_out = qEnvironmentVariable("QB_PDF_OUT");
    const bool withoutQueue = QTest::currentTestFunction() == QLatin1String("noPrintQueue");
    if (withoutQueue && !qEnvironmentVariableIsSet("QB_NO_PRINT_QUEUE"))
        QSKIP("needs CUPS_SERVER to name a scheduler that is not there");
    if (!withoutQueue && m_out.isEmpty())
        QSKIP("needs a print scheduler of its own: run through with_cups.sh");
}

void TestPrintQueue::longViewThroughTheQueue()
{
    FormFixture f(FormFixture::Files{QByteArray(), book(), true});
    f.show();
    Form1& w = f.form();
    FixedClock clock(At);
    openTab(w, 12);
    QCOMPARE(w.Combo1->count(), 8);
    const int jobsBefore = int(completedJobs().size());

    const QString warning = QStringLiteral(
        "You have chosen to print all the entries in the current tab using the 'Long View' "
        "style. Assuming 2 entries per page, this will use of about 4 pages.\r\rDo you wish to "
        "continue?");
    ScriptedBoxes boxes;
    for (int run = 0; run < 2; ++run)
        boxes.expect({warning, QStringLiteral("Printing Warning"), MessageBox::Buttons::YesNo,
                      MessageBox::Icon::Warning, MessageBox::Answer::Yes});
    boxes.message(QStringLiteral("Printed to file 'quintprn.txt'"));

    // On the printer, then the same run into the print file.
    withPrintDialog(w, [&](Form8& d) { runFromDialog(d, {1, true, false}); });
    withPrintDialog(w, [&](Form8& d) { runFromDialog(d, {1, true, true}); });
    boxes.verifyAllAsked();

    // The job completes and cups-pdf writes its PDF.
    QElapsedTimer waited;
    waited.start();
    QStringList pdfs;
    while (waited.elapsed() < 90000) {
        pdfs = QDir(m_out).entryList({QStringLiteral("*.pdf")}, QDir::Files);
        if (completedJobs().size() > jobsBefore && !pdfs.isEmpty())
            break;
        QTest::qWait(250);
    }
    QCOMPARE(int(completedJobs().size()), jobsBefore + 1);
    QCOMPARE(pdfs.size(), 1);
    const QString pdf = QDir(m_out).filePath(pdfs.first());

    // 3 header lines and 8 blocks of 12, one more for the comments' line
    // break: 100 lines of 12 points, two pages.
    const QByteArray file = readBytes(f.dir().file(QStringLiteral("quintprn.txt")));
    QCOMPARE(file.count("\r\n"), 100);
    const QString info = run(QStringLiteral("pdfinfo"), {pdf});
    QVERIFY2(info.contains(QRegularExpression(QStringLiteral("^Pages:\\s+2$"),
                                              QRegularExpression::MultilineOption)),
             qPrintable(info));

    // The paper holds the lines of the file, columns and all.
    // Read back on a grid of 7.2 points, the width of a character at 12
    // points in these faces.
    const QString paper =
        run(QStringLiteral("pdftotext"), {QStringLiteral("-layout"), QStringLiteral("-fixed"),
                                          QStringLiteral("7.2"), pdf, QStringLiteral("-")});
    QCOMPARE(textLines(paper), textLines(QString::fromLatin1(file)));

    // In a fixed-pitch face, not a bold one.
    const QStringList fonts =
        run(QStringLiteral("pdffonts"), {pdf}).split(u'\n', Qt::SkipEmptyParts).mid(2);
    QVERIFY(!fonts.isEmpty());
    for (const QString& line : fonts) {
        QString name = line.section(u' ', 0, 0);
        name = name.mid(name.indexOf(u'+') + 1); // without the subset's tag
        QVERIFY2(regularFixedPitchFace(name), qPrintable(line));
    }
}

void TestPrintQueue::longLineCarriedOn()
{
    // A comments line of 120 characters, wider than the page: on paper it
    // goes on at the left margin of the next line, every character there;
    // the print file keeps it as one line.
    QByteArray longLine;
    for (int i = 0; i < 120; ++i)
        longLine += char(i % 10 == 9 ? 'A' + i / 10 : '0' + (i % 10 + 1) % 10);
    FormFixture f(FormFixture::Files{QByteArray(),
                                     recordBytes({"Miller", "Mo", "", "", "", "", "", "", "", "",
                                                  "", "", "Short\r\n" + longLine}),
                                     true});
    f.show();
    Form1& w = f.form();
    FixedClock clock(At);
    openTab(w, 12);
    showLine(w, 0);
    const QStringList before = pdfFiles(m_out);
    ScriptedBoxes boxes;
    boxes.message(QStringLiteral("Printed to file 'quintprn.txt'"));
    withPrintDialog(w, [&](Form8& d) { runFromDialog(d, {2, true, false}); });
    withPrintDialog(w, [&](Form8& d) { runFromDialog(d, {2, true, true}); });
    boxes.verifyAllAsked();

    const QByteArray file = readBytes(f.dir().file(QStringLiteral("quintprn.txt")));
    QVERIFY2(file.contains("\r\nComments: Short\r\n" + longLine + "\r\n"), file.constData());

    const QString pdf = awaitNewPdf(m_out, before);
    QVERIFY2(!pdf.isEmpty(), "the job came out of the queue as no PDF");
    const QStringList paper = textLines(
        run(QStringLiteral("pdftotext"), {QStringLiteral("-layout"), QStringLiteral("-fixed"),
                                          QStringLiteral("7.2"), pdf, QStringLiteral("-")}));
    const qsizetype at = paper.indexOf(QStringLiteral("Comments: Short"));
    QVERIFY2(at >= 0 && at + 2 < paper.size(), qPrintable(paper.join(u'\n')));
    const QString first = paper.at(at + 1);
    const QString second = paper.at(at + 2);
    // Two lines at the same margin, the first as wide as the page holds.
    QVERIFY2(first.size() >= 80 && first.size() < 120, qPrintable(first));
    QCOMPARE(first + second, QString::fromLatin1(longLine));
    // The lines of the file around it are where they were.
    QCOMPARE(paper.at(at - 1), QStringLiteral("E-Mail:"));
    QCOMPARE(paper.at(at + 3), QStringLiteral("---"));
}

void TestPrintQueue::refusedJob()
{
    // A queue that takes no jobs: told, and the run ends as one that printed.
    QCOMPARE(run(QStringLiteral("cupsreject"), {QStringLiteral("QuintabellPDF")}), QString());
    FormFixture f(FormFixture::Files{QByteArray(), book(), true});
    f.show();
    Form1& w = f.form();
    openTab(w, 12);
    showLine(w, 0);
    QStringList asked;
    MessageBox::setAnswerer([&](const MessageBox::Question& q) {
        asked << q.title + u':' + q.text;
        return MessageBox::Answer::Ok;
    });
    withPrintDialog(w, [&](Form8& d) { runFromDialog(d, {2, true, false}); });
    MessageBox::setAnswerer({});
    run(QStringLiteral("cupsaccept"), {QStringLiteral("QuintabellPDF")});
    QCOMPARE(asked.size(), 1);
    QVERIFY2(asked.first().startsWith(
                 QStringLiteral("Quintabell:The printer QuintabellPDF refused the print job")),
             qPrintable(asked.first()));
    QVERIFY(w.isEnabled());
    QVERIFY(w.EntryShown);
}

void TestPrintQueue::stoppedQueue()
{
    // A stopped queue takes the job and keeps it: the user is told where it
    // waits, once, and the run ends as one that printed.
    QCOMPARE(run(QStringLiteral("cupsdisable"), {QStringLiteral("QuintabellPDF")}), QString());
    FormFixture f(FormFixture::Files{QByteArray(), book(), true});
    f.show();
    Form1& w = f.form();
    openTab(w, 12);
    showLine(w, 0);
    QStringList asked;
    {
        AskedBoxes boxes;
        withPrintDialog(w, [&](Form8& d) { runFromDialog(d, {2, true, false}); });
        asked = boxes.asked;
    }
    const QStringList waiting =
        run(QStringLiteral("lpstat"), {QStringLiteral("-o"), QStringLiteral("QuintabellPDF")})
            .split(u'\n', Qt::SkipEmptyParts);
    // The job goes, not printed, before the queue is started for the tests
    // that follow.
    run(QStringLiteral("cancel"), {QStringLiteral("-a"), QStringLiteral("QuintabellPDF")});
    run(QStringLiteral("cupsenable"), {QStringLiteral("QuintabellPDF")});
    QCOMPARE(asked, QStringList{QStringLiteral(
                        "Quintabell:The print job waits in the print queue QuintabellPDF, which "
                        "is stopped: it is printed when the queue is started again.")});
    QCOMPARE(waiting.size(), 1);
    QVERIFY(w.isEnabled());
    QVERIFY(w.EntryShown);
}

void TestPrintQueue::noPrintQueue()
{
    // No scheduler answers: told once, before any line, and nothing else.
    FormFixture f(FormFixture::Files{QByteArray(), book(), true});
    f.show();
    Form1& w = f.form();
    openTab(w, 12);
    QStringList asked;
    {
        AskedBoxes boxes;
        withPrintDialog(w, [&](Form8& d) { runFromDialog(d, {1, false, false}); });
        asked = boxes.asked;
    }
    // The service is named as CUPS_SERVER names it: that is where to look.
    QCOMPARE(asked, QStringList{QStringLiteral("Quintabell:The print service (%1) cannot be "
                                               "reached, so nothing was printed. Check that it "
                                               "is running, and print again.")
                                    .arg(qEnvironmentVariable("CUPS_SERVER"))});
    QVERIFY(w.isEnabled());
    QVERIFY(!w.EntryShown);
    QCOMPARE(w.Combo1->count(), 8);
}

QTEST_MAIN(TestPrintQueue)
#include "tst_printqueue.moc"
