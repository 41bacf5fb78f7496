#pragma once

#include "storage/entrystore.h"

#include <QList>
#include <QPair>
#include <functional>

// The decisions of a sync between the phone book and a folder of cards,
// apart from the files: merging an entry's fields, finding entries again,
// and the guard against emptying a side.

enum class SyncPrefer { None, Book, Cards };

struct FieldMerge
{
    EntryRecord merged;   // the entry both sides get
    QList<int> fromBook;  // fields the card gets from the book
    QList<int> fromCard;  // fields the book gets from the card
    QList<int> conflicts; // changed on both sides to different values
    // True when the contact can be synced: no conflict, or one that
    // `prefer` settles.
    bool settled = true;
};

// Compares each side with `base`, field by field: a field changed on one
// side goes to the other, fields changed on different sides merge, the same
// field changed on both sides to different values is a conflict, settled by
// `prefer` when it names a side. A card's field that reads as the base would
// read through a card (a middle initial "Jo" comes back as "J") is no change.
FieldMerge MergeFields(const EntryRecord& base, const EntryRecord& book, const EntryRecord& card,
                       SyncPrefer prefer);

// Pairs the entries of `from` with equal ones of `to`, each used once, in
// order: result[i] is the index in `to` of the entry paired with from[i], or
// -1. With `throughCard`, `to` holds cards as read, and an entry also equals
// a card that reads as the entry would read through a card.
QList<int> MatchEqual(const QList<EntryRecord>& from, const QList<EntryRecord>& to,
                      bool throughCard = false);

// An entry has no identity in the book: a changed entry is one that vanished
// and one that appeared. Pairs them when exactly one vanished and exactly one
// appeared entry share the last and first name; for those left, when they
// share a telephone or the e-mail address and share it with no other entry
// left. Gives (vanished index, appeared index) pairs.
QList<QPair<int, int>> PairChangedEntries(const QList<EntryRecord>& vanished,
                                          const QList<EntryRecord>& appeared);

// Whether removing `removed` of the `held` contacts of one side is too much
// to do without being told to: more than half of them and more than 5, or
// all of them.
bool RemovalNeedsForce(int removed, int held);

// The names of the fields, as the CSV columns give them.
QString FieldName(int field);
