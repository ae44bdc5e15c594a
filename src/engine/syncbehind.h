#pragma once

#include <QtGlobal>

#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

// Makes a file that is being written durable behind its writer, a step at
// a time, on a thread of its own, while the writes go on: the sync that
// must come once the file is complete then has only the last step left. A
// disk's cache takes about as long to flush as the data it holds, so a file
// synced only once complete waits for all of it there.
class SyncBehind
{
public:
    explicit SyncBehind(int fd);
    ~SyncBehind(); // as Cancel()
    SyncBehind(const SyncBehind &) = delete;
    SyncBehind &operator=(const SyncBehind &) = delete;

    // len more bytes have been written to the file; from the one thread
    // that writes it.
    void Written(qint64 len);
    // Waits for the sync in hand, and one that is due. The errno of the
    // first sync that failed, 0 when none did: the system reports a failed
    // write-back to one sync only, and a later sync of the file may well
    // succeed.
    int Finish();
    // Starts no more syncs and waits only for the one in hand.
    void Cancel();

    // The step that makes the file durable: fdatasync() of the handle fd;
    // 0, or -1 with errno set. Replaceable so tests can make it fail; an
    // empty function restores the real one.
    using SyncStep = std::function<int(int fd)>;
    static void SetSyncStep(SyncStep step);

private:
    void Work();
    void End(bool dueToo);

    const int m_fd;
    qint64 m_unsynced = 0; // the writing thread's own
    std::mutex m_mutex;
    std::condition_variable m_wake;
    bool m_due = false;       // guarded: a sync is to start
    bool m_finishing = false; // guarded
    bool m_cancelled = false; // guarded
    int m_error = 0;          // guarded
    std::thread m_thread;     // started with the first sync
};
