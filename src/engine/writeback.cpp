#include "writeback.h"

#include "threadname.h"

#include <QFileDevice>

#ifdef Q_OS_LINUX
#include <fcntl.h>
#include <unistd.h>
#endif

namespace {

// Beyond this many handles waiting, the caller closes a file itself and
// leaves its write-back to the final sync.
constexpr size_t kMaxWaiting = 1024;
constexpr size_t kBatch = 32;
// A file's write-back is started every this many bytes.
constexpr qint64 kRangeStep = 8 << 20;

} // namespace

WriteBack::WriteBack() = default;

WriteBack::~WriteBack()
{
    Finish();
}

void WriteBack::StartRange(int fd, qint64 from, qint64 len)
{
#if defined(Q_OS_LINUX) && defined(SYNC_FILE_RANGE_WRITE)
    if (fd >= 0 && len > 0)
        ::sync_file_range(fd, from, len, SYNC_FILE_RANGE_WRITE);
#else
    Q_UNUSED(fd);
    Q_UNUSED(from);
    Q_UNUSED(len);
#endif
}

void WriteBack::HandOver(int fd)
{
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        if (m_fds.size() < kMaxWaiting) {
            if (!m_thread.joinable()) {
                m_finishing = false;
                m_thread = std::thread([this] { Work(); });
            }
            m_fds.push_back(fd);
            // Woken for a batch, not for every small file.
            const bool wake = m_fds.size() >= kBatch;
            lock.unlock();
            if (wake)
                m_wake.notify_one();
            return;
        }
    }
    ::close(fd);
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
            m_wake.wait(lock, [this] { return m_finishing || m_fds.size() >= kBatch; });
            if (m_fds.empty())
                return;
            batch.swap(m_fds);
        }
        for (const int fd : batch) {
            StartRange(fd, 0, 0x7fffffffffffffffLL);
            ::close(fd);
        }
    }
}

void WriteBackRange::Written(QFileDevice *file, qint64 len)
{
    m_written += len;
    if (m_written - m_started < kRangeStep)
        return;
    const int fd = file->handle();
    if (fd < 0 || !file->flush())
        return;
    WriteBack::StartRange(fd, m_started, m_written - m_started);
    m_started = m_written;
}

void WriteBackRange::Reset()
{
    m_written = 0;
    m_started = 0;
}
