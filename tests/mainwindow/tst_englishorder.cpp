// The list's own English order against the system's collator, which it
// stands in for: the same sign for every pair of the code page's
// characters, for texts that differ only in accents, case, expansions or
// ignorable characters, and for many random texts.
#include "mainwindow/englishorder.h"
#include "storage/textcodec.h"

#include <QCollator>
#include <QLocale>
#include <QRandomGenerator>
#include <QTest>

namespace {

int sign(int v)
{
    return (v > 0) - (v < 0);
}

// The characters of the code page's 256 bytes, as the program reads them.
QString codePage()
{
    QByteArray bytes(256, Qt::Uninitialized);
    for (int b = 0; b < 256; ++b)
        bytes[b] = char(b);
    return TextCodec::decode(bytes);
}

class Reference
{
public:
    Reference() : m_collator(QLocale(QLocale::English, QLocale::UnitedStates))
    {
        m_collator.setCaseSensitivity(Qt::CaseInsensitive);
    }
    int compare(const QString& a, const QString& b) const { return sign(m_collator.compare(a, b)); }

private:
    QCollator m_collator;
};

} // namespace

class TestEnglishOrder : public QObject
{
    Q_OBJECT
private slots:
    void everyPairOfCharacters();
    void textsThatDifferSubtly_data();
    void textsThatDifferSubtly();
    void randomTexts();
    void charactersOutsideTheCodePage();
};

void TestEnglishOrder::everyPairOfCharacters()
{
    const Reference ref;
    const QString chars = codePage();
    int mismatches = 0;
    for (QChar a : chars)
        for (QChar b : chars) {
            const QString x(a), y(b);
            const std::optional<int> order = EnglishOrder::compare(x, y);
            QVERIFY(order);
            if (sign(*order) != ref.compare(x, y) && ++mismatches <= 10)
                qWarning("U+%04X against U+%04X: %d, the collator %d", a.unicode(), b.unicode(),
                         *order, ref.compare(x, y));
        }
    QCOMPARE(mismatches, 0);
}

void TestEnglishOrder::textsThatDifferSubtly_data()
{
    QTest::addColumn<QString>("a");
    QTest::addColumn<QString>("b");
    const auto row = [](const char* name, const QString& a, const QString& b) {
        QTest::newRow(name) << a << b;
    };
    row("case", u"lee, Ann"_qs, u"LEE, Ann"_qs);
    row("accent after the letters", u"Muller"_qs, u"Müller"_qs);
    row("accent against a later letter", u"Müller"_qs, u"Mullet"_qs);
    row("two accents", u"Éléonore"_qs, u"Eleonore"_qs);
    row("accent places", u"résumé"_qs, u"résume"_qs);
    row("ae", u"Aeby"_qs, u"Æby"_qs);
    row("ae later", u"Aebz"_qs, u"Æby"_qs);
    row("sharp s", u"Strasse"_qs, u"Straße"_qs);
    row("sharp s and more", u"Strasset"_qs, u"Straße"_qs);
    row("oe", u"Oeuvre"_qs, u"Œuvre"_qs);
    row("ellipsis", u"A..."_qs, u"A…"_qs);
    row("trade mark", u"AcmeTM"_qs, u"Acme™"_qs);
    row("half", u"1/2"_qs, u"½"_qs);
    row("thorn", u"Thor"_qs, u"Þor"_qs);
    row("eth", u"Dan"_qs, u"Ðan"_qs);
    row("soft hyphen", u"Anne"_qs, u"An\u00ADne"_qs);
    row("control character", u"Anne"_qs, u"An\u0081ne"_qs);
    row("only ignorable", u"\u00AD"_qs, u"\u0001"_qs);
    row("empty against ignorable", QString(), u"\u00AD"_qs);
    row("empty against a letter", QString(), u"a"_qs);
    row("prefix", u"Ann"_qs, u"Anne"_qs);
    row("space before letters", u"Ann Lee"_qs, u"Anna"_qs);
    row("punctuation", u"O'Brien"_qs, u"Obrien"_qs);
    row("hyphen", u"Smith-Jones"_qs, u"Smith Jones"_qs);
    row("digits", u"Apt 10"_qs, u"Apt 9"_qs);
    row("y diaeresis", u"Ÿves"_qs, u"Yves"_qs);
    row("caron", u"Šimon"_qs, u"Simon"_qs);
    row("quotes", u"\u2018A\u2019"_qs, u"'A'"_qs);
    row("dashes", u"A\u2013B"_qs, u"A\u2014B"_qs);
    row("euro", u"\u20AC5"_qs, u"$5"_qs);
    row("micro", u"µm"_qs, u"mm"_qs);
    row("ordinal", u"Nº"_qs, u"No"_qs);
    row("superscript", u"x²"_qs, u"x2"_qs);
    row("l with a middle dot", u"Col·lecció"_qs, u"Colðe"_qs);
    row("capital L with a middle dot", u"COL·LA"_qs, u"COL.LA"_qs);
    row("middle dot alone", u"A·B"_qs, u"AðB"_qs);
    row("l in common, then a middle dot", u"Al·b"_qs, u"Alb"_qs);
    row("the same to the end of one", u"Lee"_qs, u"Lee\u00AD"_qs);
    row("padded lines", u"Lee, Ann                    1"_qs, u"Lee, Ann                    2"_qs);
}

void TestEnglishOrder::textsThatDifferSubtly()
{
    QFETCH(QString, a);
    QFETCH(QString, b);
    const Reference ref;
    for (const auto& [x, y] : {std::pair{a, b}, std::pair{b, a}, std::pair{a, a}}) {
        const std::optional<int> order = EnglishOrder::compare(x, y);
        QVERIFY(order);
        QCOMPARE(sign(*order), ref.compare(x, y));
    }
}

void TestEnglishOrder::randomTexts()
{
    // Short texts over a few letters and the characters that behave
    // unlike letters, so that many pairs share long beginnings; and the
    // whole code page.
    const QString few =
        u"aAeEsSoOlL\u00B7 \u00E6\u00C6\u00DF\u0153\u00E9\u00C9\u00AD\u0081,-.'\u2026\u00BD1"_qs;
    const QString all = codePage();
    const Reference ref;
    QRandomGenerator random(20241225);
    int mismatches = 0;
    for (int round = 0; round < 200000; ++round) {
        const QString& alphabet = round % 4 == 0 ? all : few;
        const auto text = [&] {
            QString s;
            for (int n = int(random.bounded(9)); n > 0; --n)
                s += alphabet[int(random.bounded(alphabet.size()))];
            return s;
        };
        const QString prefix = text();
        const QString a = prefix + text();
        const QString b = prefix + text();
        const std::optional<int> order = EnglishOrder::compare(a, b);
        QVERIFY(order);
        if (sign(*order) != ref.compare(a, b) && ++mismatches <= 10)
            qWarning() << a << b << *order << ref.compare(a, b);
    }
    QCOMPARE(mismatches, 0);
}

void TestEnglishOrder::charactersOutsideTheCodePage()
{
    // Left to the collator, unless the texts differ before such a character.
    QVERIFY(!EnglishOrder::compare(u"Ann\u0301"_qs, u"Anne"_qs));
    QVERIFY(!EnglishOrder::compare(u"\U0001F600"_qs, u"a"_qs));
    QVERIFY(!EnglishOrder::compare(u"a\u0100"_qs, u"a\u0100"_qs));
    // Wherever it stands in a long beginning the two have in common.
    for (int at = 0; at < 12; ++at) {
        QString common = u"Lee, Ann     "_qs;
        common[at] = QChar(0x0100);
        QVERIFY2(!EnglishOrder::compare(common + u"1"_qs, common + u"2"_qs), qPrintable(common));
        QVERIFY2(!EnglishOrder::compare(common, common), qPrintable(common));
    }
    const std::optional<int> before = EnglishOrder::compare(u"Bob\u0100"_qs, u"Ann"_qs);
    QVERIFY(before);
    QCOMPARE(sign(*before), Reference().compare(u"Bob\u0100"_qs, u"Ann"_qs));
}

QTEST_GUILESS_MAIN(TestEnglishOrder)
#include "tst_englishorder.moc"
