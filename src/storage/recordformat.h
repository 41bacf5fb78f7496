#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QtGlobal>

// One record of the data file: thirteen fields back to back, each a 16-bit
// signed little-endian length and that many cp1252 bytes, no terminator, no
// header or separator between records. Pure functions over bytes.

struct EntryRecord
{
    QString LastName;
    QString FirstName;
    QString MiddleInitial;
    QString Address1;
    QString Address2;
    QString City;
    QString State;
    QString ZipCode;
    QString Tel1;
    QString Tel2;
    QString FaxBeeper;
    QString EMail;
    QString Comments;

    static constexpr int FieldCount = 13;
    // Field i (0 to 12) in file order.
    QString& field(int i);
    const QString& field(int i) const;
};

constexpr int MaxTextBytes = 32767;

// The length prefix at `p` (two bytes); negative in a damaged file.
qint16 FieldLengthAt(const char* p);
// Adds the length prefix of a text of `length` bytes (0 to MaxTextBytes).
void AppendFieldLength(QByteArray* bytes, qsizetype length);

// What the bytes of `data` from `pos` (0-based) hold.
struct RecordScan
{
    enum State {
        Whole,     // a whole record, ending at `end`
        CutShort,  // `data` ends inside it: `end` is how far it must reach to tell more
        BadLength, // a negative length, at `end`
    };
    State state = CutShort;
    qsizetype end = 0;
};
// On Whole, `fields` (when given) get views of the record's texts in `data`.
RecordScan ScanRecord(QByteArrayView data, qsizetype pos, QByteArrayView* fields = nullptr);

// Where the record at byte `pos` (0-based) of `data` ends, or -1 when it is
// cut short or has a negative length. `fields` as for ScanRecord.
qsizetype RecordEnd(QByteArrayView data, qsizetype pos, QByteArrayView* fields = nullptr);

// The texts of the record at `offset` (1-based) within `data`, as views into
// it. False when the record there is damaged or `offset` lies outside.
bool RecordFieldsAt(const QByteArray& data, qint32 offset,
                    QByteArrayView fields[EntryRecord::FieldCount]);

// How many bytes at the start of `block` are whole records (`*count` gets
// how many records they are): what follows is a record cut short by the
// block's end, or damaged.
qsizetype WholeRecordsLength(QByteArrayView block, qsizetype* count = nullptr);

// The bytes of `entry` as one record. False, with `*why` a sentence fit for a
// message box, when a text holds a character cp1252 cannot hold or is longer
// than MaxTextBytes.
bool EncodeRecord(const EntryRecord& entry, QByteArray* record, QString* why);

// The same record appended to `records`, which is left as it was on failure.
bool AppendRecord(QByteArray* records, const EntryRecord& entry, QString* why);

// The record whose texts are `fields`, decoded from cp1252.
EntryRecord DecodeRecord(const QByteArrayView (&fields)[EntryRecord::FieldCount]);
