#pragma once

#include "syncbehind.h"
#include "writeback.h"

#include <QByteArray>
#include <QtGlobal>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

// Writes a file's bytes on a thread of its own, in the order they are
// handed, while the one who hands them goes on: a container job only
// gathers its container, and a slow write holds it up only once two
// batches wait for the disk. Bytes are copied, or written from where they
// lie when their owner keeps them there until told they are written. The
// thread starts the file's write-back as it grows and has it synced behind
// (SyncBehind), so that the sync once it is complete has little left. The
// first write that fails ends the writing; its errno is kept, and every
// later call fails with it.
class WriteBehind
{
public:
    // Called once the bytes handed before it are written, or dropped.
    using Done = std::function<void()>;

    explicit WriteBehind(int fd);
    // Drops what is not written yet, as Discard().
    ~WriteBehind();
    WriteBehind(const WriteBehind &) = delete;
    WriteBehind &operator=(const WriteBehind &) = delete;

    // These are called from one thread, the one that hands the bytes.
    // False once a write has failed; the bytes are then not taken.
    bool Copy(const char *data, qint64 len);
    // Bytes the caller keeps where they are until a Done handed after them
    // has run.
    bool Refer(const char *data, qint64 len);
    // done runs on the writing thread once everything handed before it is
    // written, or dropped after a failure; on the caller's in Discard().
    void WhenWritten(Done done);
    // What was gathered goes to the thread now rather than once there is
    // enough of it. Waits while two batches wait for the disk.
    bool Hand();
    // Every byte handed is written and the syncs behind have ended: 0, or
    // the errno of the first write or sync that failed.
    int Finish();
    // Gives up what is not written yet: waits only for the write in hand,
    // and every Done has run once it returns.
    void Discard();
    // The errno of the write that failed, 0 while none has; any thread.
    int error() const;

private:
    // One piece of a batch: bytes of the batch's store from `at`, or bytes
    // that lie elsewhere (at -1), or a Done (len 0).
    struct Piece
    {
        const char *data = nullptr;
        qint64 at = -1;
        qint64 len = 0;
        Done done;
    };
    struct Batch
    {
        QByteArray store;
        std::vector<Piece> pieces;
        qint64 bytes = 0;
    };

    bool HandIfFull();
    void Work();
    // Writes a batch's bytes; false with errno set.
    bool WriteBatch(const Batch &batch);
    static void RunDone(Batch *batch);

    const int m_fd;
    Batch m_gathering; // the handing thread's own

    std::mutex m_mutex;
    std::condition_variable m_wake;     // the thread: a batch is waiting, or the end
    std::condition_variable m_roomWake; // the writer: a batch is done
    std::deque<Batch> m_batches;        // handed and not done; the thread works on the front
    bool m_finishing = false;
    bool m_discarding = false;
    std::atomic<int> m_error{0};
    std::thread m_thread;

    // The thread's own.
    WriteBackRange m_writeBack;
    SyncBehind m_sync;
};
