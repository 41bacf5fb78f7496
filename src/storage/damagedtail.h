#pragma once

#include "storage/storeresult.h"

#include <QByteArray>
#include <QFile>
#include <QString>
#include <QtGlobal>

// Bytes at the end of the data file that hold no whole record are never
// written behind nor dropped: they are moved to the side file, and taken
// back from it when the change they made way for is not made after all.

QString DamageFileName(); // DataPath + "quintabl.bad": where damaged bytes are kept

// Where the whole records of the open data file end (`*good`), and its size:
// read record by record, never whole.
StoreResult FindDamage(QFile& data, qint64* good, qint64* size);

// Adds the damaged bytes [from, to) (0-based) of the open data file `source`
// to the damage file, in blocks. `*oldSize` gets the damage file's size
// before, or -1 when it was new, for DropDamagedBytes. The damage file may
// lie in a folder others can write to: a link or anything but a plain file
// at its name is refused, never written through.
StoreResult KeepDamagedBytes(int source, qint64 from, qint64 to, qint64* oldSize);

// The same for damaged bytes already read into memory (by a reader of the
// whole book that found them at its end); several calls may add in turn.
StoreResult KeepDamagedBytes(const QByteArray& tail, qint64* oldSize);

// Takes back what KeepDamagedBytes added since a size that a call gave, when
// the data file kept them after all.
void DropDamagedBytes(qint64 oldSize);

// Moves the damaged bytes [goodLength, length) at the end of the open data
// file to the damage file and cuts them off, so that nothing is ever written
// behind them. Once the cut may have been made, the damage file keeps the
// bytes whatever follows.
StoreResult SecureDamagedTail(QFile& data, qint64 goodLength, qint64 length);
