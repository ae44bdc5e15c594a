#pragma once

#include <QtGlobal>

class QFileDevice;

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

// Starts the kernel writing a job's files back to disk while the job goes
// on, so that the one sync that makes them durable has little left to do.
// Only a hint: nothing here makes a file durable by itself.
class WriteBack
{
public:
    // Whether the job has been stopped; called from any of its threads.
    using StopTest = std::function<bool()>;

    // maxHandles: how many files' handles it may hold at once, those it is
    // working on included. stopped: once it returns true, no write-back is
    // started any more, and handles are only closed.
    explicit WriteBack(int maxHandles, StopTest stopped = {});
    ~WriteBack(); // as Finish()
    WriteBack(const WriteBack &) = delete;
    WriteBack &operator=(const WriteBack &) = delete;

    // Starts the write-back of a range of an open file, from the caller's thread.
    static void StartRange(int fd, qint64 from, qint64 len);
    // Takes a complete file's handle: its write-back is started and the
    // handle closed on a thread of its own. unstarted: the bytes of it whose
    // write-back has not been started yet. Waits while it holds as many
    // handles as it may, however slow the disk, but not past a stop: then
    // the handle is closed at once.
    void HandOver(int fd, qint64 unstarted);
    // Every handle taken has been dealt with and closed; the thread is gone.
    void Finish();

    // The step that starts a range's write-back: sync_file_range() with
    // SYNC_FILE_RANGE_WRITE. Replaceable so tests can make it slow, as a
    // slow disk does; an empty function restores the real one.
    using RangeStep = std::function<void(int fd, qint64 from, qint64 len)>;
    static void SetRangeStep(RangeStep step);

private:
    void Work();
    bool Stopped() const;

    const StopTest m_stopped;
    std::mutex m_mutex;
    std::condition_variable m_wake;     // the thread: a batch is waiting
    std::condition_variable m_roomWake; // the job: a handle was closed
    std::deque<int> m_fds;
    const size_t m_maxHandles;
    const size_t m_batch;
    size_t m_inHand = 0;       // waiting or being worked on
    qint64 m_waitingBytes = 0; // of the files waiting
    bool m_finishing = false;
    std::thread m_thread;
};

// Follows what is written to one open file and starts its write-back every
// few MiB, so that a large file is not left whole to the final sync.
class WriteBackRange
{
public:
    // len more bytes have been handed to file.
    void Written(QFileDevice *file, qint64 len);
    // len more bytes have been written to the handle fd.
    void Written(int fd, qint64 len);
    void Reset();
    // Bytes written whose write-back has not been started.
    qint64 unstarted() const { return m_written - m_started; }

private:
    // Counts len more bytes; whether the write-back of a step is due.
    bool StepDue(qint64 len);
    // Starts the write-back of what was written since the last start.
    void StartStep(int fd);

    qint64 m_written = 0;
    qint64 m_started = 0; // bytes whose write-back has been started
};
