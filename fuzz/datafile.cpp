// Fuzz target: any bytes as the phone book quintabl.dat.
//
// The store loads what it can of them; every listed entry reads back whole
// and matches its index row. A new entry then goes in behind the whole
// records, with any damaged end moved to quintabl.bad byte for byte. Finally
// the listed entries are written back one by one into a new book, which
// loads again with the same records, in the same bytes.

#include "fuzzsupport.h"
#include "storage/entrystore.h"
#include "storage/recordformat.h"
#include "storage/settings.h"

#include <QByteArray>
#include <QFile>
#include <QList>

#include <cstddef>
#include <cstdint>

using FuzzSupport::check;

namespace {

QList<EntryRecord> readListedEntries()
{
    QList<EntryRecord> entries;
    for (int i = 1; i <= EntryCount; ++i) {
        const StoreResult r = ReadEntryAt(EntryIndex[i].Offset);
        check(r.ok, "a listed entry does not read", r.reason);
        entries << CurrentEntry;
    }
    return entries;
}

bool sameRecord(const EntryRecord& a, const EntryRecord& b)
{
    for (int f = 0; f < EntryRecord::FieldCount; ++f)
        if (a.field(f) != b.field(f))
            return false;
    return true;
}

// The field the index sorts by for each sortkey value 0 to 6; last name for
// any other value.
int sortField(int key)
{
    static const int fields[7] = {0, 1, 5, 6, 7, 8, 12};
    return key >= 0 && key <= 6 ? fields[key] : 0;
}

void checkIndex(const QList<EntryRecord>& entries, qint16 sortkey)
{
    qint32 offset = 1;
    for (int i = 1; i <= EntryCount; ++i) {
        const IndexRow& row = EntryIndex[i];
        const EntryRecord& e = entries[i - 1];
        check(row.Offset == offset, "index rows are not back to back");
        check(row.LastName == e.LastName && row.FirstName == e.FirstName && row.Tel1 == e.Tel1,
              "an index row does not match its entry");
        check(row.SortKey == e.field(sortField(sortkey)), "an index row sorts by the wrong field");
        offset += 2 * EntryRecord::FieldCount;
        for (int f = 0; f < EntryRecord::FieldCount; ++f)
            offset += qint32(e.field(f).size()); // one byte per character in cp1252
    }
    check(NextOffset == offset, "NextOffset is not behind the last listed entry");
}

QString g_folder;

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    g_folder = FuzzSupport::makeWorkFolder("datafile");
    FuzzSupport::removeAtExit(g_folder);
    AppPath = g_folder;
    DataPath = g_folder;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray input(reinterpret_cast<const char*>(data), qsizetype(size));
    QFile::remove(DamageFileName());
    QFile::remove(TempFileName());
    FuzzSupport::writeFile(DataFileName(), input);
    // Every sort order, values outside 0 to 6 included.
    const qint16 sortkey = qint16(int(size % 9) - 1);

    StoreResult r = LoadIndex(sortkey);
    check(r.ok, "LoadIndex failed", r.reason);
    check(EntryCount >= 0 && EntryCount <= MaxEntries, "EntryCount out of range");
    check(DamagedBytes >= 0 && DamagedBytes <= input.size(), "DamagedBytes out of range");
    check(UnlistedRecords >= 0, "UnlistedRecords out of range");
    check(UnlistedRecords == 0 || EntryCount == MaxEntries, "entries unlisted in a book not full");
    const QList<EntryRecord> entries = readListedEntries();
    checkIndex(entries, sortkey);
    const qsizetype listedLength = NextOffset - 1;
    const qsizetype goodLength = input.size() - DamagedBytes;
    check(listedLength <= goodLength, "the listed entries reach into the damaged end");
    check(EntryCount == MaxEntries || goodLength == listedLength,
          "whole records behind the listed ones in a book not full");
    // The record format over the bytes in memory finds the same whole records
    // as the store reading the file block by block.
    qsizetype wholeCount = 0;
    const qsizetype wholeLength = WholeRecordsLength(input, &wholeCount);
    check(UnlistedRecords > 0 ? wholeLength > listedLength && wholeCount > EntryCount
                              : wholeLength == goodLength && wholeCount == EntryCount,
          "the whole records of the bytes are not those the store found");
    const qint64 damaged = DamagedBytes;
    const qint32 unlisted = UnlistedRecords;

    // A new entry: the first one again, or an empty one (26 zero bytes).
    const EntryRecord fresh = entries.isEmpty() ? EntryRecord() : entries.first();
    const QByteArray freshBytes =
        entries.isEmpty() ? QByteArray(2 * EntryRecord::FieldCount, '\0')
                          : input.first(EntryCount > 1 ? EntryIndex[2].Offset - 1 : listedLength);
    CurrentEntry = fresh;
    const qint16 countBefore = EntryCount;
    r = AppendToDataFile();
    check(r.ok, "a new entry could not be added", r.reason);
    // Behind the index's end the load reads only the first record: damage
    // behind the records there is found by the append, not the load.
    check(unlisted > 0 ||
              FuzzSupport::readFile(DataFileName()) == input.first(goodLength) + freshBytes,
          "the book after adding is not its whole records and the new one");
    if (unlisted == 0 && damaged > 0) {
        check(QFile::exists(DamageFileName()), "damaged bytes were not kept");
        check(FuzzSupport::readFile(DamageFileName()) == input.sliced(goodLength),
              "the damage file does not hold the damaged bytes");
    } else if (unlisted == 0) {
        check(!QFile::exists(DamageFileName()), "a damage file for an undamaged book");
    }
    r = LoadIndex(sortkey);
    check(r.ok, "LoadIndex after adding failed", r.reason);
    check(DamagedBytes == 0, "damaged bytes left in the book after adding");
    // UnlistedRecords says only whether there are records behind the index.
    check(unlisted > 0 || EntryCount + UnlistedRecords == countBefore + 1,
          "adding an entry did not add one record");
    if (countBefore < MaxEntries && unlisted == 0) {
        r = ReadEntryAt(EntryIndex[EntryCount].Offset);
        check(r.ok && sameRecord(CurrentEntry, fresh), "the new entry does not read back");
    }

    // The new entry goes again; the book is the one before it, less its damage.
    if (countBefore < MaxEntries && unlisted == 0) {
        r = RemoveEntry(EntryCount);
        check(r.ok, "the new entry could not be removed", r.reason);
        check(FuzzSupport::readFile(DataFileName()) == input.first(goodLength),
              "removing the new entry did not give the old book back");
        check(!QFile::exists(TempFileName()), "the temporary file was left behind");
    }

    // The listed entries written back one by one into a new book.
    QFile::remove(DataFileName());
    QFile::remove(DamageFileName());
    for (const EntryRecord& e : entries) {
        CurrentEntry = e;
        r = AppendToDataFile();
        check(r.ok, "an entry could not be written back", r.reason);
    }
    r = LoadIndex(sortkey);
    check(r.ok, "LoadIndex of the written book failed", r.reason);
    check(DamagedBytes == 0 && UnlistedRecords == 0, "the written book is damaged");
    check(EntryCount == entries.size(), "the written book has another number of entries");
    const QList<EntryRecord> again = readListedEntries();
    for (int i = 0; i < entries.size(); ++i)
        check(sameRecord(entries[i], again[i]), "an entry changed on its way through the store");
    check(FuzzSupport::readFile(DataFileName()) == input.first(listedLength),
          "the written book differs from the listed records' bytes");
    return 0;
}
