#pragma once

#include "convert/syncmerge.h"

#include <QString>

class QTextStream;

// Keeps the phone book in DataPath and a folder of vCard files (one card a
// file, as vdirsyncer keeps a CardDAV address book) in step, both ways.

struct SyncOptions
{
    QString folder;
    bool dryRun = false;
    SyncPrefer prefer = SyncPrefer::None;
    bool force = false; // may remove more than the guard allows
};

// Returns the exit status: 0 when everything was carried out, 1 when
// something was left alone or failed (the messages say what).
int SyncWithFolder(const SyncOptions& options, QTextStream& out, QTextStream& err);
