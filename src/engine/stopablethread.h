#pragma once

#include <QThread>

#include <atomic>
#include <condition_variable>
#include <mutex>

// Base of every stoppable worker: the owner pauses the worker while it asks
// the user whether to stop, then either lets it go on or confirms the stop.
class StopableThread : public QThread
{
    Q_OBJECT
public:
    explicit StopableThread(QObject *parent);
    ~StopableThread() override;

    void Stop();
    bool IsStopped() const;

signals:
    void Signal_WaitForConfirmStop();
    void Signal_Accept();
    void Signal_Cancel();
    void Signal_Step(int nValue);

public slots:
    void Slot_WaitForConfirmStop();
    void Slot_ConfirmStop();
    void Slot_ContinueProcessing();

protected:
    // The check point taken before each unit of work. Returns false when the
    // worker must leave its loop: a stop was confirmed before, or while it
    // waited here.
    bool CheckPoint();

private:
    void SetPause(bool pause);

    std::atomic<bool> m_bStop{false};
    std::atomic<bool> m_bPause{false};
    // The paused worker sleeps on this condition; the slots that lift the
    // pause wake it, so a pause costs no processor time. The standard
    // library's, as everywhere in the engine: a thread checker sees what it
    // orders.
    std::mutex m_pauseMutex;
    std::condition_variable m_pauseLifted;
};
