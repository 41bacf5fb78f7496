#include "storage/recordio.h"

#include "platform/core/durablefile.h"
#include "platform/core/fileaccess.h"
#include "storage/booklock.h"
#include "storage/storeresult.h"

#include <cerrno>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

RecordReader::Status RecordReader::next(QByteArrayView* fields)
{
    // What was read is dropped in place: the buffer keeps its memory, so a
    // walk through a large file allocates nothing more after its start.
    if (m_at >= BlockSize) {
        const qsizetype rest = m_buf.size() - m_at;
        std::memmove(m_buf.data(), m_buf.constData() + m_at, size_t(rest));
        m_buf.resize(rest);
        m_bufStart += m_at;
        m_at = 0;
    }
    m_recordStart = position();
    if (!have(m_at + 1))
        return m_err ? Failed : End;
    // Read on just as far as the record is known to reach.
    for (;;) {
        const RecordScan scan = ScanRecord(m_buf, m_at, fields);
        if (scan.state == RecordScan::Whole) {
            m_at = scan.end;
            return Whole;
        }
        if (scan.state == RecordScan::BadLength)
            return Damaged;
        if (!have(scan.end))
            return m_err ? Failed : Damaged;
    }
}

bool RecordReader::have(qsizetype end)
{
    while (m_buf.size() < end) {
        if (m_eof)
            return false;
        const qsizetype old = m_buf.size();
        const qsizetype want = qMax(BlockSize, end - old);
        m_buf.resize(old + want);
        ssize_t n;
        do
            n = ::pread(m_fd, m_buf.data() + old, size_t(want), off_t(m_bufStart + old));
        while (n < 0 && errno == EINTR);
        if (n < 0) {
            m_err = errno;
            m_buf.resize(old);
            return false;
        }
        m_buf.resize(old + n);
        m_eof = n == 0;
    }
    return true;
}

RecordWalk WalkRecords(int fd, qint64 from, qint64 limit)
{
    RecordReader reader(fd, from);
    RecordWalk walk;
    while (limit < 0 || walk.count < limit) {
        walk.stop = reader.next();
        if (walk.stop != RecordReader::Whole)
            break;
        ++walk.count;
    }
    walk.end = reader.position();
    walk.error = reader.error();
    return walk;
}

bool BlockWriter::add(const char* p, qsizetype n)
{
    while (n > 0) {
        const qsizetype take = qMin(n, BlockSize - m_buf.size());
        m_buf.append(p, take);
        p += take;
        n -= take;
        if (m_buf.size() >= BlockSize && !flush())
            return false;
    }
    return true;
}

bool BlockWriter::copy(int source, qint64 from, qint64 to, QString* readError)
{
    QByteArray block(BlockSize, Qt::Uninitialized);
    while (from < to) {
        const ssize_t n =
            ::pread(source, block.data(), size_t(qMin(BlockSize, to - from)), off_t(from));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            *readError = QStringLiteral("the phone book file %1 could not be read: %2")
                             .arg(DataFileName(), DurableFile::systemError(n < 0 ? errno : EIO));
            return false;
        }
        if (!add(block.constData(), n))
            return false;
        from += n;
    }
    return true;
}

bool BlockWriter::flush()
{
    if (m_buf.isEmpty())
        return true;
    if (!FileAccess::writeAt(m_fd, m_buf, off_t(m_pos)))
        return false;
    m_pos += m_buf.size();
    m_buf.resize(0); // keeps its memory for the next block
    return true;
}

qint64 FileSize(int fd)
{
    struct stat st;
    return ::fstat(fd, &st) == 0 ? qint64(st.st_size) : -1;
}

bool ReadBytesAt(int fd, qint64 pos, qint64 length, QByteArray* bytes)
{
    bytes->resize(length);
    qint64 got = 0;
    while (got < length) {
        const ssize_t n = ::pread(fd, bytes->data() + got, size_t(length - got), off_t(pos + got));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        got += n;
    }
    return true;
}

StoreResult ReadWholeBook(int fd, QByteArray* data)
{
    data->clear();
    char buffer[65536];
    off_t pos = 0;
    for (;;) {
        const ssize_t n = ::pread(fd, buffer, sizeof buffer, pos);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return StoreResult::failure(
                QStringLiteral("The phone book file %1 could not be read: %2.")
                    .arg(DataFileName(), DurableFile::systemError(errno)));
        if (n == 0)
            return {};
        data->append(buffer, n);
        pos += n;
    }
}

QString ReadFailure(int err)
{
    return QStringLiteral("The phone book file %1 could not be read: %2.")
        .arg(DataFileName(), DurableFile::systemError(err));
}
