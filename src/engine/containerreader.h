#pragma once

#include "encheader.h"

#include <QByteArray>
#include <QString>

#include <memory>

class QIODevice;

// Reads a container from a device: the header, then entry by entry its
// record and its enciphered contents. Nothing of a record is used before
// it has been checked against its own rules and against what the device
// really holds.
class ContainerReader
{
public:
    enum class Error {
        NoError,
        NotAContainer, // too short for a header, or its signatures differ
        DamagedHeader, // a header record or the entry count is out of range
        DamagedEntry,  // an entry record that is cut, damaged or inconsistent
        Truncated,     // an entry claims more contents than the device holds
        ReadFailed,    // the device failed inside an entry's contents
    };

    explicit ContainerReader(QIODevice *device);

    // Reads and deciphers the header. On a damaged header, header() is
    // still the deciphered part that could be read.
    bool ReadHeader();
    const EncHeader &header() const { return m_header; }
    QString baseDir() const { return m_baseDir; }       // ends with "/"
    QString createTime() const { return m_createTime; } // first 20 bytes of its field
    qint32 fileCount() const { return m_header.fileCount(); }

    // Reads the next entry, at its own position after the previous one's
    // contents, whether or not those were read.
    bool ReadEntry(EncFileEntry *entry, QByteArray *storedPath);
    // The next len bytes of the current entry's contents. Returns how many
    // could be read; fewer than len only with an error set.
    qint64 ReadData(char *data, qint64 len);
    // What the device holds after the entries read so far and their
    // contents; once every counted entry is read, a whole container has 0.
    qint64 BytesAfterEntries() const { return m_total - m_nextEntry; }

    Error error() const { return m_error; }
    QString errorString() const { return m_errorString; }

private:
    bool SetError(Error error, const QString &text);

    QIODevice *m_device;
    qint64 m_total = 0;
    EncHeader m_header;
    QString m_baseDir;
    QString m_createTime;
    qint64 m_nextEntry = EncHeader::Size;
    qint64 m_dataLeft = 0; // of the current entry
    Error m_error = Error::NoError;
    QString m_errorString;
};
