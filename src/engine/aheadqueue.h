#pragma once

#include "containerreader.h"
#include "encheader.h"

#include <QByteArray>
#include <QString>

#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>

// What a job's read-ahead hands to the job's own thread, in order: the
// start of a file (or entry), then runs of its blocks, which the cipher
// pool may still be working on.
struct AheadItem
{
    enum class Kind { Start, Data };
    Kind kind = Kind::Start;
    int index = -1; // file or entry number

    // Start of a source file: opened and measured, or why not.
    bool ok = true;
    int error = 0; // errno
    qint64 size = 0;
    int fd = -1;
    // Start of a container entry.
    EncFileEntry entry;
    QByteArray storedPath;
    ContainerReader::Error readerError = ContainerReader::Error::NoError;
    QString errorString;

    // A run of whole blocks, back to back; every block has blockSize bytes
    // but the last, which has lastLength. faultAfter: the block after these
    // could not be read.
    QByteArray bytes;
    qint32 blockSize = 0;
    qint32 blocks = 0;
    qint32 lastLength = 0;
    bool faultAfter = false;

    bool ready = false; // guarded by the queue
};

// A bounded queue between the thread that reads ahead and the job's own
// thread. It holds at most byteLimit bytes of data (at least one run) and
// at most unitLimit open files.
class AheadQueue
{
public:
    using ItemPtr = std::shared_ptr<AheadItem>;

    AheadQueue(qint64 byteLimit, int unitLimit);

    // Reading side. WaitForRoom returns false once the queue is cancelled.
    bool WaitForRoom(qint64 bytes, int units);
    void Push(const ItemPtr &item, int units);
    void SetReady(AheadItem *item);
    void Finish(); // nothing more will come
    bool Cancelled() const;

    // Job side. Pop waits until the next item is ready; null when nothing
    // more will come.
    ItemPtr Pop();
    void ReleaseBytes(qint64 bytes);
    void ReleaseUnit();
    void Cancel();
    // Everything still queued, once the reading side has ended.
    std::deque<ItemPtr> Drain();

private:
    mutable std::mutex m_mutex;
    std::condition_variable m_readerWake;
    std::condition_variable m_jobWake;
    std::deque<ItemPtr> m_items;
    const qint64 m_byteLimit;
    const int m_unitLimit;
    qint64 m_bytes = 0;
    int m_units = 0;
    bool m_finished = false;
    bool m_cancelled = false;
};
