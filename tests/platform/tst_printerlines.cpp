#include "platform/widgets/printerlines.h"

#include <QTest>

// How a printed line goes onto paper: cut at its own line breaks and carried
// on at the left margin where it is wider than the page.

namespace {

// A fixed-pitch face at 12 points: every character 7.2 points wide, a
// character of two code units too.
qreal fixedPitch(const QString& text)
{
    qsizetype characters = 0;
    for (qsizetype i = 0; i < text.size(); ++i)
        if (!text.at(i).isLowSurrogate())
            ++characters;
    return characters * 7.2;
}

// `count` characters that tell their place: "1234567890" again and again,
// each ten marked by its letter (A for the first ten, B for the second...).
QString counted(int count, int from = 0)
{
    QString text;
    for (int i = from; i < from + count; ++i)
        text += i % 10 == 9 ? QChar(u'A' + (i / 10) % 26) : QChar(u'0' + (i % 10 + 1) % 10);
    return text;
}

} // namespace

class TestPrinterLines : public QObject
{
    Q_OBJECT
private slots:
    void lines_data();
    void lines();
};

void TestPrinterLines::lines_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("columns"); // the page's width, in characters
    QTest::addColumn<QStringList>("paper");

    const QString surrogatePair = QString::fromUcs4(U"\U0001F4DE");

    QTest::newRow("empty") << QString() << 80 << QStringList{QString()};
    QTest::newRow("as wide as the page") << counted(80) << 80 << QStringList{counted(80)};
    QTest::newRow("120 characters on 72 columns")
        << counted(120) << 72 << QStringList{counted(72), counted(48, 72)};
    QTest::newRow("250 characters on 80 columns")
        << counted(250) << 80
        << QStringList{counted(80), counted(80, 80), counted(80, 160), counted(10, 240)};
    QTest::newRow("one character more than the page")
        << counted(81) << 80 << QStringList{counted(80), counted(1, 80)};
    QTest::newRow("line breaks, then a long line")
        << QStringLiteral("Comments: one\r\ntwo\rthree\n") + counted(100) << 80
        << QStringList{"Comments: one", "two", "three", counted(80), counted(20, 80)};
    QTest::newRow("empty lines between line breaks")
        << QStringLiteral("a\r\n\r\nb") << 80 << QStringList{"a", "", "b"};
    // The spaces that fill an 80-column line show nothing past the edge.
    QTest::newRow("spaces past the edge stay on the line")
        << counted(70) + QString(10, u' ') << 72 << QStringList{counted(70) + QString(10, u' ')};
    QTest::newRow("a space at the edge goes on")
        << QStringLiteral("ab cd") << 2 << QStringList{"ab", " c", "d"};
    QTest::newRow("a page narrower than a character")
        << QStringLiteral("abc") << 0 << QStringList{"a", "b", "c"};
    QTest::newRow("a character of two code units is not split")
        << QStringLiteral("ab") + surrogatePair + QStringLiteral("cd") << 3
        << QStringList{QStringLiteral("ab") + surrogatePair, QStringLiteral("cd")};
    QTest::newRow("two code units on a page narrower than a character")
        << surrogatePair + QStringLiteral("x") << 0 << QStringList{surrogatePair, "x"};
}

void TestPrinterLines::lines()
{
    QFETCH(QString, text);
    QFETCH(int, columns);
    QFETCH(QStringList, paper);

    const QStringList got = PaperLines(text, columns * 7.2, fixedPitch);
    QCOMPARE(got, paper);
    // Whatever the page, every character is on it.
    if (!text.contains(u'\r') && !text.contains(u'\n'))
        QCOMPARE(got.join(QString()), text);
}

QTEST_GUILESS_MAIN(TestPrinterLines)
#include "tst_printerlines.moc"
