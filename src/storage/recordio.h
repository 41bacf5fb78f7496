#pragma once

#include "storage/recordformat.h"
#include "storage/storeresult.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QtGlobal>

// The data file read record by record and files written block by block,
// through buffers of bounded size: the file may be far larger than the index
// can hold (a sparse file, a file of another program), so it is never read
// whole on the way.

// How much of the data file is read or copied at a time.
constexpr qsizetype BlockSize = 64 * 1024;

// Reads the data file record by record through a window that holds at most
// one record and one block: pread at explicit positions, so the descriptor's
// own position does not matter.
class RecordReader
{
public:
    enum Status {
        Whole,   // a whole record, from recordStart() to position()
        End,     // no byte left
        Damaged, // cut short by the file's end, or a negative length
        Failed,  // the read failed: error() has errno
    };
    RecordReader(int fd, qint64 start) : m_fd(fd), m_bufStart(start), m_recordStart(start) {}

    // The next record; on Whole, `fields` (when given) get views of its
    // texts, valid until the next call.
    Status next(QByteArrayView* fields = nullptr);

    // 0-based: just behind the last whole record read.
    qint64 position() const { return m_bufStart + m_at; }
    // 0-based: where the record that next() read or tried began.
    qint64 recordStart() const { return m_recordStart; }
    int error() const { return m_err; }

private:
    // Whether the buffer holds its first `end` bytes, reading blocks as needed.
    bool have(qsizetype end);

    int m_fd;
    qint64 m_bufStart; // file position of m_buf's first byte
    qint64 m_recordStart;
    QByteArray m_buf;
    qsizetype m_at = 0; // buffer position behind the last whole record
    int m_err = 0;
    bool m_eof = false;
};

// Walks whole records from byte `from` (0-based) on, at most `limit` of them
// (-1: as many as there are).
struct RecordWalk
{
    RecordReader::Status stop = RecordReader::End; // why the walk stopped
    qint64 end = 0;                                // behind the last whole record
    qint64 count = 0;
    int error = 0;
};
RecordWalk WalkRecords(int fd, qint64 from, qint64 limit = -1);

// Gathers bytes for a new file and writes them at its end in blocks, never
// holding more than a block: small books still go in one write.
class BlockWriter
{
public:
    explicit BlockWriter(int fd, qint64 at = 0) : m_fd(fd), m_pos(at) {}

    bool add(const char* p, qsizetype n);
    bool add(const QByteArray& bytes) { return add(bytes.constData(), bytes.size()); }

    // Copies bytes [from, to) (0-based) of the file `source`. A failed read
    // is told in `readError`; a failed write leaves errno.
    bool copy(int source, qint64 from, qint64 to, QString* readError);

    bool flush();

private:
    int m_fd;
    qint64 m_pos;
    QByteArray m_buf;
};

// The size of the open file `fd`, or -1 (errno set).
qint64 FileSize(int fd);

// The `length` bytes at `pos` (0-based) of `fd`; false when fewer are there.
bool ReadBytesAt(int fd, qint64 pos, qint64 length, QByteArray* bytes);

// The whole of the open data file `fd`, in one read.
StoreResult ReadWholeBook(int fd, QByteArray* data);

// "The phone book file ... could not be read", for errno `err`.
QString ReadFailure(int err);
