/*
 * Implements a seekable in-memory QIODevice whose reads and writes share one byte budget,
 * m_failAfter. The first call made once the budget is used up returns -1 with an error string.
 * QIODevice keeps the position, and seek stays within the current data.
 */
#include "failingdevice.h"

#include <algorithm>
#include <cstring>

FailingDevice::FailingDevice(qint64 failAfter, QObject *parent)
    : QIODevice(parent), m_failAfter(failAfter)
{
}

bool FailingDevice::seek(qint64 pos)
{
    if (pos < 0 || pos > m_data.size())
        return false;
    return QIODevice::seek(pos);
}

qint64 FailingDevice::readData(char *data, qint64 maxSize)
{
    // Reads and writes draw on the same counter, so bytes already written count against a later
    // read.
    const qint64 left = m_failAfter - m_moved;
    if (left <= 0) {
        setErrorString(QStringLiteral("read fault"));
        return -1;
    }
    const qint64 n = std::min({maxSize, left, qint64(m_data.size()) - pos()});
    // At the end of the data, a read returns 0 rather than failing.
    if (n <= 0)
        return 0;
    std::memcpy(data, m_data.constData() + pos(), size_t(n));
    m_moved += n;
    return n;
}

qint64 FailingDevice::writeData(const char *data, qint64 maxSize)
{
    const qint64 left = m_failAfter - m_moved;
    if (left <= 0) {
        setErrorString(QStringLiteral("No space left on device"));
        return -1;
    }
    // A write that crosses the limit is cut short to the bytes left, and only the next call fails.
    // For example, with 10 left, a write of 16 reports 10.
    const qint64 n = std::min(maxSize, left);
    const qint64 at = pos();
    // Writing past the end grows the array, the way a file grows.
    if (at + n > m_data.size())
        m_data.resize(at + n);
    std::memcpy(m_data.data() + at, data, size_t(n));
    m_moved += n;
    return n;
}
