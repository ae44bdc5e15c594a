#include "writeback.h"

#include "threadname.h"

#include <QFileDevice>

#include <algorithm>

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

WriteBack::RangeStep &RangeStepInForce()
{
    static WriteBack::RangeStep step;
    return step;
}

} // namespace

WriteBack::WriteBack(int maxHandles)
    : m_maxHandles(size_t(std::max(1, maxHandles))),
      m_batch(std::max<size_t>(1, std::min(kBatch, m_maxHandles / 2)))
{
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
    if (m_inHand >= m_maxHandles) {
        // A slow disk: the job waits rather than hold more handles.
        m_wake.notify_one();
        m_roomWake.wait(lock, [this] { return m_inHand < m_maxHandles; });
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
            StartRange(fd, 0, 0x7fffffffffffffffLL);
#ifdef Q_OS_UNIX
            ::close(fd);
#endif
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
