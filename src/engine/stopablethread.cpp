/*
 * The owner's slots set atomic pause and stop flags; the worker's CheckPoint then passes at once,
 * sleeps while paused, or reports that it must leave.
 */
#include "stopablethread.h"

StopableThread::StopableThread(QObject *parent) : QThread(parent) {}

StopableThread::~StopableThread() = default;

void StopableThread::Stop()
{
    m_bStop.store(true, std::memory_order_release);
}

bool StopableThread::IsStopped() const
{
    return m_bStop.load(std::memory_order_acquire);
}

void StopableThread::Slot_WaitForConfirmStop()
{
    SetPause(true);
    emit Signal_WaitForConfirmStop();
}

void StopableThread::Slot_ConfirmStop()
{
    // The stop must be visible before the pause is lifted, so a worker
    // released from its wait leaves at that same check point.
    Stop();
    SetPause(false);
}

void StopableThread::Slot_ContinueProcessing()
{
    SetPause(false);
}

void StopableThread::SetPause(bool pause)
{
    {
        const std::lock_guard<std::mutex> lock(m_pauseMutex);
        // The flag is stored under the mutex so that a worker between testing its predicate and
        // sleeping cannot miss the wake-up that follows.
        m_bPause.store(pause, std::memory_order_release);
    }
    if (!pause)
        m_pauseLifted.notify_all();
}

bool StopableThread::CheckPoint()
{
    if (m_bStop.load(std::memory_order_acquire))
        return false;
    if (!m_bPause.load(std::memory_order_acquire))
        return true;
    {
        std::unique_lock<std::mutex> lock(m_pauseMutex);
        m_pauseLifted.wait(lock, [this] { return !m_bPause.load(std::memory_order_acquire); });
    }
    // Stop is read again after the wait, because Slot_ConfirmStop sets it before it lifts the
    // pause.
    return !m_bStop.load(std::memory_order_acquire);
}
