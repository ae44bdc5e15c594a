#pragma once

#include "aheadqueue.h"
#include "cipherpool.h"
#include "containerreader.h"

#include <QByteArray>
#include <QString>

#include <atomic>
#include <memory>
#include <thread>

// Reads a container ahead of the restoring job, entry by entry in large
// runs, and has each run deciphered on a cipher pool block by block, cut as
// the entry says. The job takes entries and blocks in order and meets a
// damaged entry or a short container exactly where it lies. The reader is
// used by the read-ahead alone from construction to destruction.
class ContainerReadAhead
{
public:
    // reader has read the header; count entries follow.
    ContainerReadAhead(ContainerReader *reader, qint32 count, const QByteArray &dataKey);
    ~ContainerReadAhead(); // stops reading and joins every thread
    ContainerReadAhead(const ContainerReadAhead &) = delete;
    ContainerReadAhead &operator=(const ContainerReadAhead &) = delete;

    // The next entry; what is left of the current one is passed over.
    // False when it is damaged or cut: error() and errorString() say how.
    bool NextEntry(EncFileEntry *entry, QByteArray *storedPath);
    // The next deciphered block of the current entry. False when the
    // container could not be read that far. The block stays where it is
    // until the next call, and until the call after that unless RunEnds().
    bool NextBlock(const char **data, qint32 *len);
    // Whether the block last given ends a run: the blocks taken so far are
    // gone at the next call.
    bool RunEnds() const { return m_cursor.RunTaken(); }
    // The rest of the current entry's data is not wanted.
    void SkipRest();
    // Once every entry has been taken: whether the container ends right
    // after the last one. False when it holds more, with error() and
    // errorString() set.
    bool EndsAfterLastEntry();

    ContainerReader::Error error() const { return m_error; }
    QString errorString() const { return m_errorString; }
    // Whether the block NextBlock could not give was refused by the cipher
    // rather than cut from the container.
    bool cipherRefused() const { return m_cipherRefused; }

private:
    void ReadAll();
    bool ReadData(int index, const EncFileEntry &entry);

    ContainerReader *m_reader;
    const qint32 m_count;
    const QByteArray m_dataKey;
    AheadQueue m_queue;
    std::atomic<int> m_skip{-1}; // an entry whose data is not wanted
    // Set by the reading side before it finishes: what follows the last
    // entry, when every entry could be read.
    qint64 m_bytesAfterLast = 0;
    std::unique_ptr<CipherPool> m_pool;
    std::thread m_thread;

    // Job side.
    int m_current = -1;
    RunCursor m_cursor;
    ContainerReader::Error m_error = ContainerReader::Error::NoError;
    QString m_errorString;
    bool m_cipherRefused = false;
};
