/*
 * Runs submitted tasks on a fixed set of threads that take them from one shared queue in the order
 * they were submitted. The mutex guards both the queue and the closing flag. Submit wakes one
 * worker; destruction sets the flag, drops queued tasks, wakes every worker and joins them all.
 */
#include "cipherpool.h"

#include "threadname.h"

#include <QThread>

#include <algorithm>

int CipherPool::DefaultThreadCount()
{
    // With 8 hardware threads this gives 7; with 1, or when the count is unknown (0 or less), it
    // still gives 1.
    return std::max(1, QThread::idealThreadCount() - 1);
}

CipherPool::CipherPool(int threads)
{
    const int n = threads > 0 ? threads : DefaultThreadCount();
    m_threads.reserve(size_t(n));
    for (int i = 0; i < n; ++i)
        m_threads.emplace_back([this] { Work(); });
}

CipherPool::~CipherPool()
{
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        m_closing = true;
        m_tasks.clear();
    }
    m_wake.notify_all();
    for (std::thread &t : m_threads)
        t.join();
}

void CipherPool::Submit(std::function<void()> task)
{
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        // Once closing, a submitted task is dropped without running.
        if (m_closing)
            return;
        m_tasks.push_back(std::move(task));
    }
    m_wake.notify_one();
}

void CipherPool::Work()
{
    ThreadName::Set("tolva-cipher");
    for (;;) {
        std::function<void()> task;
        {
            std::unique_lock<std::mutex> lock(m_mutex);
            m_wake.wait(lock, [this] { return m_closing || !m_tasks.empty(); });
            // Closing is checked before the queue, so a woken worker exits even if tasks remain.
            if (m_closing)
                return;
            task = std::move(m_tasks.front());
            m_tasks.pop_front();
        }
        task();
    }
}
