#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

// The threads of one job that encipher or decipher its data ahead of it.
// They live exactly as long as the pool: its destructor drops the work not
// yet begun, waits for the work in hand and joins every thread.
class CipherPool
{
public:
    // threads <= 0: as many as the machine runs at once, less one for the
    // job's own thread.
    explicit CipherPool(int threads = 0);
    ~CipherPool();
    CipherPool(const CipherPool &) = delete;
    CipherPool &operator=(const CipherPool &) = delete;

    int threadCount() const { return static_cast<int>(m_threads.size()); }
    void Submit(std::function<void()> task);

    static int DefaultThreadCount();

private:
    void Work();

    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::deque<std::function<void()>> m_tasks;
    bool m_closing = false;
    std::vector<std::thread> m_threads;
};
