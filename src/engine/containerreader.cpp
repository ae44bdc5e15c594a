/*
 * Reads the container in sequence. ReadHeader must succeed first: it records the device's size and
 * places m_nextEntry right after the header. Each ReadEntry seeks to m_nextEntry, checks the
 * record and the size it claims against that device size, and moves m_nextEntry past the contents.
 * ReadData then consumes at most m_dataLeft bytes of the current entry. SetError returns false, so
 * each check can return through it.
 */
#include "containerreader.h"

#include "deviceio.h"
#include "gbktext.h"

#include <QIODevice>

using DeviceIo::ReadFully;

ContainerReader::ContainerReader(QIODevice *device) : m_device(device) {}

bool ContainerReader::SetError(Error error, const QString &text)
{
    m_error = error;
    m_errorString = text;
    return false;
}

bool ContainerReader::ReadHeader()
{
    // Every bound below is measured against this size, taken once.
    m_total = m_device->size();
    char raw[EncHeader::Size];
    if (ReadFully(m_device, raw, EncHeader::Size) != EncHeader::Size)
        return SetError(Error::NotAContainer, QStringLiteral("too short for a container header"));
    m_header = EncHeader::fromBytes(raw, EncHeader::Size);
    if (!m_header.SignaturesMatch())
        return SetError(Error::NotAContainer, QStringLiteral("no container signatures"));
    if (!m_header.DecipherInPlace())
        return SetError(Error::NotAContainer, QStringLiteral("damaged header record"));
    m_baseDir = GbkText::Decode(m_header.fieldText(EncHeader::Field::BaseDir));
    m_createTime = m_header.CreateTimeText();
    m_nextEntry = EncHeader::Size;
    // Checked after the fields are deciphered, so header() and baseDir() hold them even when the
    // count is rejected.
    if (m_header.fileCount() < 0)
        return SetError(Error::DamagedHeader, QStringLiteral("negative entry count"));
    return true;
}

bool ContainerReader::ReadEntry(EncFileEntry *entry, QByteArray *storedPath)
{
    const qint64 pos = m_nextEntry;
    // Zeroed before any check, so after a rejected entry ReadData refuses every read.
    m_dataLeft = 0;
    if (m_total - pos < EncFileEntry::Size)
        return SetError(Error::DamagedEntry, QStringLiteral("entry cut at offset %1").arg(pos));
    // No seek is needed when the previous entry's contents were read to their end.
    if (m_device->pos() != pos && !m_device->seek(pos))
        return SetError(Error::DamagedEntry, QStringLiteral("cannot seek to offset %1").arg(pos));
    if (ReadFully(m_device, entry->data(), EncFileEntry::Size) != EncFileEntry::Size)
        return SetError(Error::DamagedEntry, QStringLiteral("entry cut at offset %1").arg(pos));
    QByteArray entryBase;
    if (!entry->srcPath(storedPath) || !entry->baseDir(&entryBase) || !entry->BlocksConsistent())
        return SetError(Error::DamagedEntry, QStringLiteral("damaged entry at offset %1").arg(pos));
    const qint64 size = entry->fileSize();
    // With m_total 5000 and pos 1000, any size above 4000 minus EncFileEntry::Size is refused as
    // Truncated.
    if (size > m_total - pos - EncFileEntry::Size)
        return SetError(
            Error::Truncated,
            QStringLiteral("entry at offset %1 claims more than the file holds").arg(pos));
    m_dataLeft = size;
    // The next entry's position depends only on the claimed size, so contents left unread are
    // passed over.
    m_nextEntry = pos + EncFileEntry::Size + size;
    return true;
}

qint64 ContainerReader::ReadData(char *data, qint64 len)
{
    // An over-long read is refused before anything is read, and m_dataLeft stays as it was.
    if (len > m_dataLeft) {
        SetError(Error::ReadFailed, QStringLiteral("read past an entry's contents"));
        return 0;
    }
    const qint64 got = ReadFully(m_device, data, len);
    // Only the bytes that arrived are counted off, so m_dataLeft still matches the device position
    // after a short read.
    m_dataLeft -= got;
    if (got != len)
        SetError(Error::ReadFailed, m_device->errorString().isEmpty()
                                        ? QStringLiteral("container cut inside an entry")
                                        : m_device->errorString());
    return got;
}
