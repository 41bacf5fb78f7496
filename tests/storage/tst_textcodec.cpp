#include "storage/textcodec.h"

#include <QStringDecoder>
#include <QTest>

class TestTextCodec : public QObject
{
    Q_OBJECT
private slots:
    void everyByteComesBack();
    void refusalDoesNotStick();
};

void TestTextCodec::everyByteComesBack()
{
    QByteArray all;
    for (int b = 0; b < 256; ++b)
        all.append(char(b));
    const QString text = TextCodec::decode(all);
    QCOMPARE(text.size(), 256);
    QCOMPARE(text.at(0x80), QChar(0x20AC)); // the euro sign
    // Each byte reads as the system's windows-1252 decoder reads it.
    QStringDecoder cp1252("windows-1252");
    QVERIFY(cp1252.isValid());
    QCOMPARE(text, QString(cp1252.decode(all)));
    bool ok = false;
    QCOMPARE(TextCodec::encode(text, &ok), all);
    QVERIFY(ok);
}

void TestTextCodec::refusalDoesNotStick()
{
    // A character the code page lacks is refused, and the next text is not.
    bool ok = true;
    TextCodec::encode(QString::fromUtf8("\xc5\x81ukasz"), &ok);
    QVERIFY(!ok);
    QCOMPARE(TextCodec::firstUnencodable(QString::fromUtf8("ab\xe2\x86\x92"
                                                           "c")),
             QString::fromUtf8("\xe2\x86\x92"));
    QCOMPARE(TextCodec::encode(QStringLiteral("Changed"), &ok), QByteArray("Changed"));
    QVERIFY(ok);
    QVERIFY(TextCodec::canEncode(QString::fromUtf8("caf\xc3\xa9 \xe2\x82\xac")));
    QVERIFY(!TextCodec::canEncode(QString::fromUtf8("\xf0\x9f\x98\x80"))); // outside the BMP
}

QTEST_GUILESS_MAIN(TestTextCodec)
#include "tst_textcodec.moc"
