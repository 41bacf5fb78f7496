#pragma once

#include "storage/storeresult.h"

#include <QString>

#include <sys/types.h>

// The data file, its cross-process lock, and which file the store last knew.

QString DataFileName(); // DataPath + "quintabl.dat"

// The data file's advisory lock (flock), held while this lives, so that two
// copies of the program sharing one folder never write into each other's
// writes. Writers take it exclusively for the length of each write, readers
// of the whole file shared; a holder made while another one lives shares the
// outer one. A writer is never made inside a reader: asking for that is a
// fault of the program and fails. A write that replaces the file hands the
// lock on to the new file (handOn) before it takes the file's name.
// Waits a few seconds for another holder (or `waitMs`, for work that can be
// left for later), then gives up with a message.
class BookLock
{
public:
    enum Kind { Shared, Exclusive };
    explicit BookLock(Kind kind = Exclusive, int waitMs = -1);
    ~BookLock() { release(); }
    BookLock(const BookLock&) = delete;
    BookLock& operator=(const BookLock&) = delete;

    // A failure when the data file could be neither opened (created when
    // missing) nor locked, or when a writer was asked for inside a reader.
    const StoreResult& result() const { return m_result; }
    // The data file, open for reading, and for writing when it may be written.
    int handle() const;
    bool writable() const;
    // The lock goes on with `newFile`, the data file's writable replacement,
    // which is closed: handle() now stands for it.
    void handOn(int newFile);
    // Lets go of the lock before this goes (when no outer holder keeps it).
    void release();

private:
    bool m_held = false;
    StoreResult m_result;
};

// The data file as this program last knew it whole: the file the index was
// loaded from, or as the program's own appends left it since. Any other
// change was made elsewhere.
struct FileIdentity
{
    bool known = false;
    dev_t dev = 0;
    ino_t ino = 0;
    off_t size = 0;
    qint64 mtimeSec = 0;
    long mtimeNsec = 0;

    bool operator==(const FileIdentity& o) const
    {
        return known && o.known && dev == o.dev && ino == o.ino && size == o.size &&
               mtimeSec == o.mtimeSec && mtimeNsec == o.mtimeNsec;
    }
    bool operator!=(const FileIdentity& o) const { return !(*this == o); }
};
FileIdentity IdentityOf(int fd);
extern FileIdentity KnownBook; // set by LoadIndex, moved on by the program's own appends

// The core of the stale-index check: whether the file under `lock` is the
// one the store last knew.
bool IsKnownBook(const BookLock& lock);
// What a writer is told when it is not: `notDone` (such as "The entry was not
// deleted"), then why.
QString ChangedElsewhere(const QString& notDone);

// For opening the store's files: never waiting on a pipe or device put at a
// name, and taking only plain files.
// Whether `fd`, opened for the store's file `name`, is a plain file; else it
// is closed and `problem` says what it is (`what` names the file: "The file").
bool KeepIfPlain(int fd, const QString& what, const QString& name, QString* problem);
// Why `name` could not be opened (`err`) when it is no plain file, or empty.
QString NotPlainProblem(const QString& what, const QString& name, int err);
// What a name that stands for no plain file is, for messages ("a folder").
QString KindOf(mode_t mode);
// "... could not be opened or created", or what is wrong with the data folder.
QString OpenFailure(const QString& name, int err);
