#include "entryfixture.h"
#include "storage/recordformat.h"
#include "testdir.h"

#include <QTest>

// The record format as functions over bytes: length prefixes, where a record
// ends, the whole records of a block, encoding and decoding.
class TestRecordFormat : public QObject
{
    Q_OBJECT
private slots:
    void fieldLength_data();
    void fieldLength();
    void scanRecord_data();
    void scanRecord();
    void recordFieldsAt_data();
    void recordFieldsAt();
    void wholeRecordsLength_data();
    void wholeRecordsLength();
    void encodeRecord_data();
    void encodeRecord();
    void refusedRecord_data();
    void refusedRecord();
};

namespace {

// 38 bytes: "Lee", "Ann", six empty texts, three times "()", two empty texts.
const QByteArray LeeAnn = QByteArray::fromHex("03004c6565"
                                              "0300416e6e"
                                              "000000000000000000000000"
                                              "02002829"
                                              "02002829"
                                              "02002829"
                                              "00000000");
const QByteArray Empty(26, '\0');

QStringList textsOf(const QByteArrayView (&fields)[EntryRecord::FieldCount])
{
    QStringList texts;
    for (const QByteArrayView& f : fields)
        texts << QString::fromLatin1(f.toByteArray());
    return texts;
}

} // namespace

void TestRecordFormat::fieldLength_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<int>("length");
    QTest::newRow("zero") << QByteArray::fromHex("0000") << 0;
    QTest::newRow("low byte first") << QByteArray::fromHex("0300") << 3;
    QTest::newRow("high byte counts 256") << QByteArray::fromHex("0001") << 256;
    QTest::newRow("both bytes") << QByteArray::fromHex("3412") << 0x1234;
    QTest::newRow("largest, 32767") << QByteArray::fromHex("ff7f") << 32767;
    QTest::newRow("sign bit: -32768") << QByteArray::fromHex("0080") << -32768;
    QTest::newRow("all ones: -1") << QByteArray::fromHex("ffff") << -1;
}

void TestRecordFormat::fieldLength()
{
    QFETCH(QByteArray, bytes);
    QFETCH(int, length);
    QCOMPARE(int(FieldLengthAt(bytes.constData())), length);
    if (length >= 0) {
        QByteArray written("x");
        AppendFieldLength(&written, length);
        QCOMPARE(written, "x" + bytes);
    }
}

void TestRecordFormat::scanRecord_data()
{
    QTest::addColumn<QByteArray>("data");
    QTest::addColumn<int>("pos");
    QTest::addColumn<int>("state");
    QTest::addColumn<int>("end");
    QTest::addColumn<QStringList>("texts"); // for a whole record

    const QStringList leeAnn{"Lee", "Ann", "", "", "", "", "", "", "()", "()", "()", "", ""};
    const QStringList empty(EntryRecord::FieldCount);
    QStringList ordered;
    QList<QByteArray> orderedBytes;
    for (int i = 0; i < EntryRecord::FieldCount; ++i) {
        ordered << QString(i + 1, QChar('a' + i));
        orderedBytes << QByteArray(i + 1, char('a' + i));
    }

    QTest::newRow("no bytes: the first length is missing")
        << QByteArray() << 0 << int(RecordScan::CutShort) << 2 << QStringList();
    QTest::newRow("one byte of the first length")
        << QByteArray(1, '\0') << 0 << int(RecordScan::CutShort) << 2 << QStringList();
    QTest::newRow("thirteen empty texts") << Empty << 0 << int(RecordScan::Whole) << 26 << empty;
    QTest::newRow("Lee, Ann") << LeeAnn << 0 << int(RecordScan::Whole) << 38 << leeAnn;
    QTest::newRow("every field in file order")
        << recordBytes(orderedBytes) << 0 << int(RecordScan::Whole) << 26 + 91 << ordered;
    QTest::newRow("bytes behind the record are not its own")
        << LeeAnn + QByteArray::fromHex("0500") << 0 << int(RecordScan::Whole) << 38 << leeAnn;
    QTest::newRow("the second record, from its position")
        << Empty + LeeAnn << 26 << int(RecordScan::Whole) << 64 << leeAnn;
    QTest::newRow("cut inside the first text: needs its end")
        << QByteArray::fromHex("03004c65") << 0 << int(RecordScan::CutShort) << 5 << QStringList();
    QTest::newRow("cut inside the last length")
        << Empty.first(25) << 0 << int(RecordScan::CutShort) << 26 << QStringList();
    QTest::newRow("cut inside the last text, found from the second record")
        << LeeAnn + Empty.first(24) + QByteArray::fromHex("0400ab") << 38
        << int(RecordScan::CutShort) << 38 + 30 << QStringList();
    QTest::newRow("negative first length") << QByteArray::fromHex("0080") + Empty << 0
                                           << int(RecordScan::BadLength) << 0 << QStringList();
    QTest::newRow("negative last length, at byte 24")
        << Empty.first(24) + QByteArray::fromHex("ffff") << 0 << int(RecordScan::BadLength) << 24
        << QStringList();
    QTest::newRow("negative length before the data runs out")
        << QByteArray::fromHex("0200") + "ab" + QByteArray::fromHex("fe ff") << 0
        << int(RecordScan::BadLength) << 4 << QStringList();
    QTest::newRow("a length of 32767 with its text")
        << QByteArray::fromHex("ff7f") + QByteArray(32767, 'x') + Empty.first(24) << 0
        << int(RecordScan::Whole) << 32767 + 26 << QStringList();
}

void TestRecordFormat::scanRecord()
{
    QFETCH(QByteArray, data);
    QFETCH(int, pos);
    QFETCH(int, state);
    QFETCH(int, end);
    QFETCH(QStringList, texts);

    QByteArrayView fields[EntryRecord::FieldCount];
    const RecordScan scan = ScanRecord(data, pos, fields);
    QCOMPARE(int(scan.state), state);
    QCOMPARE(int(scan.end), end);
    QCOMPARE(int(RecordEnd(data, pos)), state == RecordScan::Whole ? end : -1);
    if (state != RecordScan::Whole)
        return;
    if (!texts.isEmpty())
        QCOMPARE(textsOf(fields), texts);
    // The views lie in `data`, back to back behind their lengths.
    qsizetype at = pos;
    for (const QByteArrayView& f : fields) {
        at += 2;
        QCOMPARE(f.data(), data.constData() + at);
        at += f.size();
    }
    QCOMPARE(int(at), end);
}

void TestRecordFormat::recordFieldsAt_data()
{
    QTest::addColumn<int>("offset");
    QTest::addColumn<bool>("found");
    QTest::addColumn<QString>("lastName");
    // A book of Lee, Ann, an empty record, and 5 bytes of a record cut short.
    QTest::newRow("offset 0 is no record") << 0 << false << QString();
    QTest::newRow("negative offset") << -1 << false << QString();
    QTest::newRow("the first record, at byte 1") << 1 << true << "Lee";
    QTest::newRow("the second record, behind the first") << 39 << true << "";
    QTest::newRow("the middle of a record reads another thing")
        << 2 << false << QString(); // its length would be 0x4c00
    QTest::newRow("the record cut short") << 65 << false << QString();
    QTest::newRow("the last byte") << 69 << false << QString();
    QTest::newRow("behind the end") << 70 << false << QString();
}

void TestRecordFormat::recordFieldsAt()
{
    QFETCH(int, offset);
    QFETCH(bool, found);
    QFETCH(QString, lastName);
    const QByteArray book = LeeAnn + Empty + LeeAnn.first(5);
    QCOMPARE(book.size(), 69);
    QByteArrayView fields[EntryRecord::FieldCount];
    QCOMPARE(RecordFieldsAt(book, offset, fields), found);
    if (found)
        QCOMPARE(QString::fromLatin1(fields[0].toByteArray()), lastName);
}

void TestRecordFormat::wholeRecordsLength_data()
{
    QTest::addColumn<QByteArray>("block");
    QTest::addColumn<int>("length");
    QTest::addColumn<int>("count");
    QTest::newRow("empty") << QByteArray() << 0 << 0;
    QTest::newRow("one empty record") << Empty << 26 << 1;
    QTest::newRow("three records") << LeeAnn + Empty + LeeAnn << 102 << 3;
    QTest::newRow("a record cut short at the end") << LeeAnn + Empty.first(25) << 38 << 1;
    QTest::newRow("one stray byte") << LeeAnn + QByteArray(1, '\0') << 38 << 1;
    QTest::newRow("no whole record") << LeeAnn.first(37) << 0 << 0;
    QTest::newRow("a negative length ends the whole records, whatever follows")
        << Empty + QByteArray::fromHex("0080") + Empty + LeeAnn << 26 << 1;
}

void TestRecordFormat::wholeRecordsLength()
{
    QFETCH(QByteArray, block);
    QFETCH(int, length);
    QFETCH(int, count);
    qsizetype n = -1;
    QCOMPARE(int(WholeRecordsLength(block, &n)), length);
    QCOMPARE(int(n), count);
    QCOMPARE(int(WholeRecordsLength(block)), length);
}

void TestRecordFormat::encodeRecord_data()
{
    QTest::addColumn<QStringList>("fields");
    QTest::addColumn<QByteArray>("bytes");
    QTest::newRow("Lee, Ann") << QStringList{"Lee", "Ann", "", "", "", "", "", "", "()", "()", "()"}
                              << LeeAnn;
    QTest::newRow("thirteen empty texts") << QStringList() << Empty;
    QTest::newRow("cp1252 letters and CR LF")
        << QStringList{QStringLiteral("Lef\u00e8vre"),
                       "",
                       "",
                       "",
                       "",
                       "",
                       "",
                       "",
                       "",
                       "",
                       "",
                       "",
                       QStringLiteral("5 \u20ac\r\nnext")}
        << QByteArray::fromHex("07004c6566e8767265") + Empty.first(22) +
               QByteArray::fromHex("09003520800d0a6e657874");
    QStringList longest(EntryRecord::FieldCount);
    longest[12] = QString(MaxTextBytes, u'x');
    QTest::newRow("comments of 32767 bytes")
        << longest << Empty.first(24) + QByteArray::fromHex("ff7f") + QByteArray(MaxTextBytes, 'x');
}

void TestRecordFormat::encodeRecord()
{
    QFETCH(QStringList, fields);
    QFETCH(QByteArray, bytes);
    const EntryRecord entry = entryOf(fields);
    QByteArray record("left over");
    QString why;
    QVERIFY2(EncodeRecord(entry, &record, &why), qPrintable(why));
    QCOMPARE(record, bytes);

    // And back: the record's fields decode to the same thirteen texts.
    QByteArrayView views[EntryRecord::FieldCount];
    QCOMPARE(int(RecordEnd(record, 0, views)), int(record.size()));
    QCOMPARE(fieldsOf(DecodeRecord(views)), fieldsOf(entry));
}

void TestRecordFormat::refusedRecord_data()
{
    QTest::addColumn<int>("field");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("why");
    QTest::newRow("a character cp1252 has not, in the city")
        << 5 << QStringLiteral("K\u00f8ln \u0141\u00f3d\u017a")
        << QStringLiteral("The city holds a character that cannot be stored: \"\u0141\".");
    QTest::newRow("32768 bytes of comments")
        << 12 << QString(MaxTextBytes + 1, u'x')
        << QStringLiteral(
               "The comments is too long to be stored: 32768 characters, at most 32767.");
    QTest::newRow("a character cp1252 has not, in telephone 1")
        << 8 << QStringLiteral("(1)\u2460")
        << QStringLiteral("The telephone 1 holds a character that cannot be stored: \"\u2460\".");
}

void TestRecordFormat::refusedRecord()
{
    QFETCH(int, field);
    QFETCH(QString, text);
    QFETCH(QString, why);
    EntryRecord entry;
    entry.field(field) = text;
    QByteArray record;
    QString reason;
    QVERIFY(!EncodeRecord(entry, &record, &reason));
    QCOMPARE(reason, why);
}

QTEST_APPLESS_MAIN(TestRecordFormat)
#include "tst_recordformat.moc"
