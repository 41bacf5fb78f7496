#pragma once

#include <QString>

// The outcome of a store operation. On failure `reason` says what went wrong
// in a sentence fit for a message box; on success it is empty, or says what
// the user must still be told (a change made that a power loss could undo).
struct StoreResult
{
    bool ok = true;
    QString reason;
    // The data file was changed elsewhere since it was last read (by another
    // copy of the program sharing the folder, say): nothing was written, and
    // the index was reloaded, so the caller refills the list.
    bool bookChanged = false;
    // On failure: the data file may now hold part of what was to be written
    // (AppendEntry has then reloaded the index to show the file as it is).
    bool fileChanged = false;
    explicit operator bool() const { return ok; }
    static StoreResult failure(const QString& why) { return {false, why}; }
};
