#include "threadend.h"

#include <chrono>

ThreadEnd::ThreadEnd(QThread *thread) : m_thread(thread), m_state(std::make_shared<State>())
{
    // Direct: QThread emits finished() on the thread itself, after run().
    QObject::connect(
        thread, &QThread::finished, thread,
        [state = m_state] {
            // Notified under the lock: the thread touches nothing of this
            // connection after the waiter may have gone on.
            const std::lock_guard<std::mutex> lock(state->mutex);
            state->done = true;
            state->ended.notify_all();
        },
        Qt::DirectConnection);
}

bool ThreadEnd::Wait(int ms)
{
    const auto done = [this] { return m_state->done; };
    std::unique_lock<std::mutex> lock(m_state->mutex);
    if (ms < 0) {
        m_state->ended.wait(lock, done);
        lock.unlock();
        return m_thread->wait();
    }
    if (!m_state->ended.wait_for(lock, std::chrono::milliseconds(ms), done))
        return false;
    lock.unlock();
    return m_thread->wait(ms);
}
