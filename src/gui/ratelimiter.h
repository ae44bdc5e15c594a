#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QTimer>

#include <functional>

// Runs an action for the latest of a stream of requests, at most once per
// interval: a request runs it at once when the interval has passed since it
// last ran, otherwise once when it has. For work whose result only the last
// request decides (a preview, a scroll position) and that a job asks for
// far more often than anyone can see.
class RateLimiter : public QObject
{
    Q_OBJECT

public:
    RateLimiter(int intervalMs, std::function<void()> action, QObject *parent);
    ~RateLimiter() override;

    void Request();
    // Runs a request still waiting, now.
    void Flush();

private:
    void Run();

    int m_intervalMs;
    std::function<void()> m_action;
    QElapsedTimer m_lastRun;
    QTimer m_timer;
    bool m_pending = false;
};
