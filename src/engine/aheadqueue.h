#pragma once

#include "containerreader.h"
#include "encheader.h"
#include "runarena.h"

#include <QByteArray>
#include <QString>

#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

// What a job's read-ahead hands to the job's own thread, in order: the
// start of a file (or entry), then runs of its blocks, which the cipher
// pool may still be working on.
struct AheadItem
{
    enum class Kind { Start, Data };
    Kind kind = Kind::Start;
    int index = -1; // file or entry number

    // What names a source file and tells its content apart, as the system
    // keeps it: a file that no longer has the same is not the one read.
    struct SourceStamp
    {
        quint64 device = 0;
        quint64 inode = 0;
        qint64 size = 0;
        qint64 modified = 0; // seconds and nanoseconds
        qint64 modifiedNs = 0;
        qint64 changed = 0; // of its status
        qint64 changedNs = 0;
        bool operator==(const SourceStamp &) const = default;
    };

    // Start of a source file: opened and measured, or why not.
    bool ok = true;
    int error = 0; // errno
    qint64 size = 0;
    int fd = -1;
    SourceStamp stamp; // when it was opened
    // Start of a container entry.
    EncFileEntry entry;
    QByteArray storedPath;
    ContainerReader::Error readerError = ContainerReader::Error::NoError;
    QString errorString;

    // A run of whole blocks, back to back in the queue's arena; every block
    // has blockSize bytes but the last, which has lastLength. faultAfter:
    // the block after these could not be read, or (cipherRefused) not be
    // enciphered or deciphered; errorString says why where the read-ahead
    // has no errno for it.
    char *bytes = nullptr;
    qint32 blockSize = 0;
    qint32 blocks = 0;
    qint32 lastLength = 0;
    bool faultAfter = false;
    bool cipherRefused = false;
    // A source's last run, or the start of an empty source: once read
    // (and its run hook called), its path no longer named the file that was
    // opened, as it was then.
    bool changedOnceRead = false;

    // guarded by the queue. A run belongs to the reading side until it is
    // handed to a cipher thread, then to that thread until it is ready, and
    // to the job after that.
    bool ready = false;

    // The next run of an item's data from block `first` on: at most about
    // runBytes, cut as the item's entry cuts it (blockCount blocks of
    // blockSize, the last of remainder bytes when that is not 0). It has
    // no bytes yet: the window must have room for length() first.
    static std::shared_ptr<AheadItem> NewRun(int index, qint32 first, qint32 blockCount,
                                             qint32 blockSize, qint32 remainder, qint64 runBytes);
    qint64 length() const { return blocks == 0 ? 0 : qint64(blocks - 1) * blockSize + lastLength; }
    qint32 blockLength(qint32 b) const { return b + 1 == blocks ? lastLength : blockSize; }
    // Only the whole blocks of the first `got` bytes were read; the block
    // after them could not be.
    void KeepWholeBlocks(qint64 got);
    // Each block of the run in place, with one call of its own: the last
    // len % 8 bytes of a call take the keyless tail transform. A block the
    // cipher refuses ends the run before it.
    void CipherBlocks(bool (*cipher)(const char *, char *, int, const char *),
                      const QByteArray &key);
};

// A bounded queue between the thread that reads ahead and the job's own
// thread. Its runs' bytes live in one arena of byteLimit bytes, and it
// holds at most unitLimit open files.
class AheadQueue
{
public:
    using ItemPtr = std::shared_ptr<AheadItem>;

    // The window of a job's read-ahead, whatever the sizes of its files:
    // enough runs for every cipher thread to have one and the job to have
    // the next in hand, few enough that the window is touched quickly.
    static constexpr qint64 kWindowBytes = 8 << 20;
    // Data is read and enciphered in runs of about this size.
    static constexpr qint64 kRunBytes = 512 << 10;

    AheadQueue(qint64 byteLimit, int unitLimit);

    // Reading side. Each wait returns false once the queue is cancelled.
    // Where it has to wait, it first calls beforeWait, which must not wait
    // for the job itself, and then waits until a quarter of the limit is
    // free again: the two sides meet once per batch of files, not per file.
    using BeforeWait = std::function<void()>;
    bool WaitForUnits(int units, const BeforeWait &beforeWait = {});
    // Gives run its bytes, room for its length(), once the window has it,
    // calling beforeWait first where it has to wait. A run longer than the
    // whole window would never have room: it is cut to no blocks at once
    // and faults before its first, as a read that failed there (error
    // EFBIG), and has no bytes to read into.
    bool WaitForBytes(AheadItem *run, const BeforeWait &beforeWait = {});
    void Push(const ItemPtr &item, int units);
    void SetReady(AheadItem *item);
    void SetReady(const std::vector<ItemPtr> &items);
    void Finish(); // nothing more will come
    bool Cancelled() const;

    // Job side. Pop waits until the next item is ready, calling beforeWait
    // first where it has to wait; null when nothing more will come.
    ItemPtr Pop(const BeforeWait &beforeWait = {});
    // Gives a run's bytes back to the window.
    void ReleaseBytes(AheadItem *run);
    void ReleaseUnit();
    void Cancel();
    // Everything still queued, once the reading side has ended.
    std::deque<ItemPtr> Drain();

private:
    // Whether the job waiting in Pop can go on now; with the lock held.
    bool JobCanGoOn() const;

    mutable std::mutex m_mutex;
    std::condition_variable m_readerWake;
    std::condition_variable m_jobWake;
    std::deque<ItemPtr> m_items;
    RunArena m_arena;
    const int m_unitLimit;
    int m_units = 0;
    bool m_finished = false;
    bool m_cancelled = false;
    // Who waits, and for what: each side wakes the other only when that
    // one waits and can go on.
    bool m_jobWaits = false;
    int m_readerWaitsForUnits = 0; // units it waits to be free; 0: none
    bool m_readerWaitsForBytes = false;
};

// The job's side of the runs of one file or entry: their blocks in order.
class RunCursor
{
public:
    enum class Result { Block, Fault, Ended };

    // Where a run goes once its blocks have been taken: by default its
    // bytes go back to the window at once. A job that still needs them
    // keeps the run and gives its bytes back itself, to the queue it came
    // from, once it is done with them.
    using Keep = std::function<void(AheadQueue *queue, const AheadQueue::ItemPtr &run)>;
    void SetKeep(Keep keep) { m_keep = std::move(keep); }
    // Called before the cursor waits for the next run.
    void SetBeforeWait(AheadQueue::BeforeWait beforeWait) { m_beforeWait = std::move(beforeWait); }

    // The next block of item `index`. Fault: it could not be read, and
    // *faulted is the run that says why. Ended: no run of that item came.
    Result Next(AheadQueue *queue, int index, const char **data, qint32 *len,
                AheadQueue::ItemPtr *faulted);
    // Gives the run in hand back to the window, or to whoever keeps it.
    void Drop(AheadQueue *queue);
    // Whether the block last given was the last of its run, which goes back
    // to the window at the next call.
    bool RunTaken() const { return m_run && m_taken == m_run->blocks; }
    // The run of the block last given, until the next call.
    const AheadItem *run() const { return m_run.get(); }

private:
    AheadQueue::ItemPtr m_run;
    qint32 m_taken = 0;  // blocks of m_run taken
    qint64 m_offset = 0; // into m_run's bytes
    Keep m_keep;
    AheadQueue::BeforeWait m_beforeWait;
};
