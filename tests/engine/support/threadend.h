#pragma once

#include <QThread>

#include <condition_variable>
#include <memory>
#include <mutex>

// Waits for a thread to finish through a wait of the standard library, so
// that a thread checker sees everything the thread did as done before the
// wait returns. QThread::wait() orders that through Qt's own futexes, which
// a checker does not see in an uninstrumented Qt, and it then reports the
// test's later reads of what the thread wrote.
class ThreadEnd
{
public:
    // Before the thread starts.
    explicit ThreadEnd(QThread *thread);
    ThreadEnd(const ThreadEnd &) = delete;
    ThreadEnd &operator=(const ThreadEnd &) = delete;

    // True once the thread's run() has returned and the thread has
    // finished, within ms milliseconds for each; ms < 0: however long.
    bool Wait(int ms = -1);

private:
    struct State
    {
        std::mutex mutex;
        std::condition_variable ended;
        bool done = false;
    };

    QThread *m_thread;
    // Shared with the connection, which may outlive this.
    std::shared_ptr<State> m_state;
};
