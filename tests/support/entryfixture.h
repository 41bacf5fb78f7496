#pragma once

#include "storage/entrystore.h"

#include <QByteArray>
#include <QStringList>
#include <QTest>

// Checks that a store operation succeeded and shows its reason when not.
#define QB_VERIFY_STORE(expr)                                                                      \
    do {                                                                                           \
        const StoreResult result_ = (expr);                                                        \
        QVERIFY2(result_.ok, qPrintable(result_.reason));                                          \
    } while (false)

// Records for the store's tests, built from their texts.

// An entry whose fields are `fields` in file order; missing ones are empty.
EntryRecord entryOf(const QStringList& fields);

// The thirteen texts of `record` in file order, for comparing whole records.
QStringList fieldsOf(const EntryRecord& record);

// The bytes of entry number `i` of a made-up phone book: plain ASCII texts
// that differ from entry to entry in content and in size.
QByteArray numberedRecord(int i);

// Entries 1 to `count` of that phone book, back to back.
QByteArray numberedBook(int count);
