#include "writeback.h"

#include "threadname.h"

#include <QFileDevice>

#include <algorithm>
#include <chrono>

#ifdef Q_OS_LINUX
#include <fcntl.h>
#endif
#ifdef Q_OS_UNIX
#include <unistd.h>
#endif

namespace {

// The thread is woken for a batch of small files, not for every one, or
// as soon as the files waiting hold this much: the disk is not to idle
// while larger files gather.
constexpr size_t kBatch = 32;
constexpr qint64 kBatchBytes = 1 << 20;
// A file's write-back is started every this many bytes.
constexpr qint64 kRangeStep = 2 << 20;
// How often a job that waits for room looks whether it was stopped: only
// its owner knows, and it does not wake the wait.
constexpr std::chrono::milliseconds kStopLook{20};

void CloseHandle(int fd)
{
#ifdef Q_OS_UNIX
    ::close(fd);
#else
    Q_UNUSED(fd);
#endif
}

WriteBack::RangeStep &RangeStepInForce()
{
    static WriteBack::RangeStep step;
    return step;
}

} // namespace

WriteBack::WriteBack(int maxHandles, StopTest stopped)
    : m_stopped(std::move(stopped)), m_maxHandles(size_t(std::max(1, maxHandles))),
      m_batch(std::max<size_t>(1, std::min(kBatch, m_maxHandles / 2)))
{
}

bool WriteBack::Stopped() const
{
    return m_stopped && m_stopped();
}

WriteBack::~WriteBack()
{
    Finish();
}

void WriteBack::SetRangeStep(RangeStep step)
{
    RangeStepInForce() = std::move(step);
}

void WriteBack::StartRange(int fd, qint64 from, qint64 len)
{
    if (fd < 0 || len <= 0)
        return;
    if (const RangeStep &step = RangeStepInForce()) {
        step(fd, from, len);
        return;
    }
#if defined(Q_OS_LINUX) && defined(SYNC_FILE_RANGE_WRITE)
    ::sync_file_range(fd, from, len, SYNC_FILE_RANGE_WRITE);
#endif
}

void WriteBack::HandOver(int fd, qint64 unstarted)
{
    std::unique_lock<std::mutex> lock(m_mutex);
    if (!m_thread.joinable()) {
        m_finishing = false;
        m_thread = std::thread([this] { Work(); });
    }
    // A slow disk: the job waits rather than hold more handles.
    while (m_inHand >= m_maxHandles && !Stopped()) {
        m_wake.notify_one();
        m_roomWake.wait_for(lock, kStopLook);
    }
    if (Stopped()) {
        // A stopped job ends as soon as the file in hand is dealt with. The
        // file is complete and named; the job's final sync makes it durable.
        lock.unlock();
        CloseHandle(fd);
        return;
    }
    m_fds.push_back(fd);
    ++m_inHand;
    m_waitingBytes += unstarted;
    const bool wake = m_fds.size() >= m_batch || m_waitingBytes >= kBatchBytes;
    lock.unlock();
    if (wake)
        m_wake.notify_one();
}

void WriteBack::Finish()
{
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        m_finishing = true;
    }
    m_wake.notify_one();
    if (m_thread.joinable())
        m_thread.join();
}

void WriteBack::Work()
{
    ThreadName::Set("tolva-writeback");
    for (;;) {
        std::deque<int> batch;
        {
            std::unique_lock<std::mutex> lock(m_mutex);
            m_wake.wait(lock, [this] {
                return m_finishing || m_fds.size() >= m_batch || m_waitingBytes >= kBatchBytes ||
                       (!m_fds.empty() && m_inHand >= m_maxHandles);
            });
            if (m_fds.empty())
                return;
            batch.swap(m_fds);
            m_waitingBytes = 0;
        }
        for (const int fd : batch) {
            // After a stop the handles still waiting are only closed: on a
            // slow disk each start can take as long as the write itself.
            if (!Stopped())
                StartRange(fd, 0, 0x7fffffffffffffffLL);
            CloseHandle(fd);
            {
                const std::lock_guard<std::mutex> lock(m_mutex);
                --m_inHand;
            }
            m_roomWake.notify_one();
        }
    }
}

void WriteBackRange::Written(QFileDevice *file, qint64 len)
{
    // Its bytes reach the handle only once the device has flushed them.
    if (StepDue(len) && file->handle() >= 0 && file->flush())
        StartStep(file->handle());
}

void WriteBackRange::Written(int fd, qint64 len)
{
    if (StepDue(len))
        StartStep(fd);
}

bool WriteBackRange::StepDue(qint64 len)
{
    m_written += len;
    return m_written - m_started >= kRangeStep;
}

void WriteBackRange::StartStep(int fd)
{
    WriteBack::StartRange(fd, m_started, m_written - m_started);
    m_started = m_written;
}

void WriteBackRange::Reset()
{
    m_written = 0;
    m_started = 0;
}
