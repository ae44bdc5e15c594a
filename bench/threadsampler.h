#pragma once

// The time each thread of this process spends while a piece of work runs,
// read from /proc/self/task/<tid>/stat (name, user and system time) and
// .../schedstat where the kernel has it (time on a CPU and time waiting for
// one, in ns). A sampler thread reads every thread every few milliseconds
// and keeps the last values seen per thread: a thread that is joined before
// the work ends is gone by the time anyone could read it afterwards.

#include <QByteArray>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <thread>

#include <dirent.h>
#include <fcntl.h>
#include <pthread.h>
#include <sys/types.h>
#include <unistd.h>

namespace bench {

class ThreadSampler
{
public:
    struct Times
    {
        QByteArray name; // the last name seen
        double user = 0; // seconds, to a clock tick
        double system = 0;
        double runNs = -1;  // on a CPU; -1 without schedstat
        double waitNs = -1; // runnable, waiting for a CPU
    };
    using PerThread = std::map<pid_t, Times>;

    explicit ThreadSampler(int periodMs = 2) : m_period(periodMs) {}
    ~ThreadSampler() { Stop(); }
    ThreadSampler(const ThreadSampler &) = delete;
    ThreadSampler &operator=(const ThreadSampler &) = delete;

    // Takes the threads that exist now as the baseline, then samples until
    // Stop().
    void Start()
    {
        Stop();
        m_baseline = {};
        ReadAll(&m_baseline, 0);
        m_last = {};
        m_running = true;
        m_thread = std::thread([this] {
            ::pthread_setname_np(::pthread_self(), "bench-sampler");
            m_self = ::gettid();
            while (m_running) {
                ReadAll(&m_last, m_self);
                std::this_thread::sleep_for(std::chrono::milliseconds(m_period));
            }
        });
    }

    // Stops sampling, reads the threads still there once more, and returns
    // per thread the time it spent since Start() (the sampler left out).
    PerThread Stop()
    {
        if (!m_thread.joinable())
            return {};
        m_running = false;
        m_thread.join();
        ReadAll(&m_last, m_self);
        PerThread spent = m_last;
        for (auto &[tid, times] : spent) {
            const auto before = m_baseline.find(tid);
            if (before == m_baseline.end())
                continue;
            times.user -= before->second.user;
            times.system -= before->second.system;
            if (times.runNs >= 0 && before->second.runNs >= 0) {
                times.runNs -= before->second.runNs;
                times.waitNs -= before->second.waitNs;
            }
        }
        return spent;
    }

    // Whether a thread existed when sampling started.
    bool WasThere(pid_t tid) const { return m_baseline.count(tid) != 0; }

private:
    static void ReadAll(PerThread *into, pid_t skip)
    {
        DIR *dir = ::opendir("/proc/self/task");
        if (dir == nullptr)
            return;
        while (const dirent *entry = ::readdir(dir)) {
            const pid_t tid = pid_t(std::atoi(entry->d_name));
            if (tid <= 0 || tid == skip)
                continue;
            Times times;
            if (!ReadThread(tid, &times))
                continue;
            // A thread that went between its two reads keeps its whole
            // earlier record.
            const auto seen = into->find(tid);
            if (seen != into->end() && seen->second.runNs >= 0 && times.runNs < 0)
                continue;
            (*into)[tid] = times;
        }
        ::closedir(dir);
    }

    static bool ReadText(const char *path, char *buffer, size_t size)
    {
        const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
        if (fd < 0)
            return false;
        const ssize_t got = ::read(fd, buffer, size - 1);
        ::close(fd);
        if (got <= 0)
            return false;
        buffer[got] = '\0';
        return true;
    }

    // False when the thread has gone; its earlier values then stay.
    static bool ReadThread(pid_t tid, Times *times)
    {
        char path[64];
        char text[1024];
        std::snprintf(path, sizeof path, "/proc/self/task/%d/stat", int(tid));
        if (!ReadText(path, text, sizeof text))
            return false;
        // The name is in parentheses and may hold spaces and parentheses
        // itself: the fields follow the last ")".
        const char *open = std::strchr(text, '(');
        const char *close = std::strrchr(text, ')');
        if (open == nullptr || close == nullptr || close < open)
            return false;
        times->name = QByteArray(open + 1, int(close - open - 1));
        // After the name: state (field 3) ... utime (14), stime (15).
        const char *p = close + 1;
        unsigned long long ticks[2] = {};
        for (int field = 3; field <= 15 && *p != '\0'; ++field) {
            while (*p == ' ')
                ++p;
            if (field >= 14)
                ticks[field - 14] = std::strtoull(p, nullptr, 10);
            while (*p != ' ' && *p != '\0')
                ++p;
        }
        static const double tick = 1.0 / double(::sysconf(_SC_CLK_TCK));
        times->user = double(ticks[0]) * tick;
        times->system = double(ticks[1]) * tick;
        std::snprintf(path, sizeof path, "/proc/self/task/%d/schedstat", int(tid));
        unsigned long long run = 0;
        unsigned long long wait = 0;
        if (ReadText(path, text, sizeof text) && std::sscanf(text, "%llu %llu", &run, &wait) == 2) {
            times->runNs = double(run);
            times->waitNs = double(wait);
        }
        return true;
    }

    const int m_period;
    std::atomic<bool> m_running{false};
    std::thread m_thread;
    pid_t m_self = 0;
    PerThread m_baseline;
    PerThread m_last;
};

} // namespace bench
