/*
 * Merges a stream of requests into runs of one action, spaced at least one interval apart.
 */
#include "ratelimiter.h"

#include <utility>

RateLimiter::RateLimiter(int intervalMs, std::function<void()> action, QObject *parent)
    : QObject(parent), m_intervalMs(intervalMs), m_action(std::move(action))
{
    m_timer.setSingleShot(true);
    connect(&m_timer, &QTimer::timeout, this, &RateLimiter::Flush);
}

RateLimiter::~RateLimiter() = default;

void RateLimiter::Request()
{
    m_pending = true;
    // A limiter that has never run counts as a full interval old, so the first request runs at
    // once. Example: with an interval of 100 ms and a last run 30 ms ago, the timer is set to 70
    // ms unless it is already running.
    const qint64 since = m_lastRun.isValid() ? m_lastRun.elapsed() : m_intervalMs;
    if (since >= m_intervalMs) {
        Run();
        return;
    }
    if (!m_timer.isActive())
        m_timer.start(int(m_intervalMs - since));
}

void RateLimiter::Flush()
{
    if (m_pending)
        Run();
}

void RateLimiter::Run()
{
    m_pending = false;
    // Stopping the timer keeps a shot that was already scheduled from running the action a second
    // time after a direct run.
    m_timer.stop();
    m_lastRun.start();
    m_action();
}
