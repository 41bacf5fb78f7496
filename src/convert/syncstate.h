#pragma once

#include "storage/entrystore.h"

#include <QByteArray>
#include <QList>
#include <QString>

// What the last sync of the phone book with a folder of vCard files left:
// one pair for each entry and card it keeps in step. Kept in the folder as
// a hidden file, beside the cards.

struct SyncPair
{
    QString file;     // the card's file name in the folder
    QString uid;      // its UID
    QByteArray hash;  // SHA-256 of its bytes, in hex
    EntryRecord base; // the entry's fields as both sides last had them
};

struct SyncState
{
    QList<SyncPair> pairs;
};

// The name of the state file in `folder`.
QString SyncStateFileName(const QString& folder);

// The state's bytes (JSON, pairs in the order given), and the state read
// back from them. False and why when the bytes are no state of this program.
QByteArray SyncStateBytes(const SyncState& state);
bool ParseSyncState(const QByteArray& bytes, SyncState* state, QString* why);

// The hash a pair keeps of a card's bytes.
QByteArray CardHash(const QByteArray& bytes);
