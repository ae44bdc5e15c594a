/*
 * Counts the bytes written on the writer's thread. Each time 16 << 20 of them accumulate, it marks
 * a sync due and wakes a worker thread that is started only at the first due sync. The worker runs
 * the sync step outside the lock and keeps the first error. Finish and Cancel both set finishing
 * and join the worker: Finish lets a due sync still run, while Cancel drops it.
 */
#include "syncbehind.h"

#include "threadname.h"

#include <cerrno>

#ifdef Q_OS_UNIX
#include <unistd.h>
#endif

namespace {

// A sync is due every this many bytes: a few per second of a fast disk's
// writing, each short, and none at all for a small container.
constexpr qint64 kStep = 16 << 20;

// A function-local static, so the replaceable step exists before its first use; an empty one
// selects the real sync.
SyncBehind::SyncStep &SyncStepInForce()
{
    static SyncBehind::SyncStep step;
    return step;
}

// 0, or the errno of the failed sync.
int SyncNow(int fd)
{
    errno = 0;
    int done = 0;
    if (const SyncBehind::SyncStep &step = SyncStepInForce())
        done = step(fd);
#ifdef Q_OS_UNIX
    else
        done = ::fdatasync(fd);
#else
    Q_UNUSED(fd);
#endif
    // A failing step that left errno at 0 still reports EIO, so a failure is never read as
    // success.
    return done == 0 ? 0 : (errno ? errno : EIO);
}

} // namespace

void SyncBehind::SetSyncStep(SyncStep step)
{
    SyncStepInForce() = std::move(step);
}

SyncBehind::SyncBehind(int fd) : m_fd(fd) {}

SyncBehind::~SyncBehind()
{
    Cancel();
}

void SyncBehind::Written(qint64 len)
{
    m_unsynced += len;
    if (m_unsynced < kStep)
        return;
    m_unsynced = 0;
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        if (m_finishing)
            return;
        m_due = true;
        if (!m_thread.joinable())
            m_thread = std::thread([this] { Work(); });
    }
    m_wake.notify_one();
}

int SyncBehind::Finish()
{
    End(true);
    const std::lock_guard<std::mutex> lock(m_mutex);
    return m_error;
}

void SyncBehind::Cancel()
{
    End(false);
}

void SyncBehind::End(bool dueToo)
{
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        m_finishing = true;
        m_cancelled = m_cancelled || !dueToo;
    }
    m_wake.notify_one();
    if (m_thread.joinable())
        m_thread.join();
}

void SyncBehind::Work()
{
    ThreadName::Set("tolva-sync");
    std::unique_lock<std::mutex> lock(m_mutex);
    for (;;) {
        m_wake.wait(lock, [this] { return m_due || m_finishing; });
        if (!m_due || m_cancelled)
            return;
        m_due = false;
        lock.unlock();
        const int error = SyncNow(m_fd);
        lock.lock();
        if (error && !m_error)
            m_error = error;
    }
}
