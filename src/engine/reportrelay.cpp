#include "reportrelay.h"

#include <QCoreApplication>
#include <QEvent>
#include <QThread>

#include <utility>

namespace {

QEvent::Type WakeEvent()
{
    static const QEvent::Type type = QEvent::Type(QEvent::registerEventType());
    return type;
}

} // namespace

ReportRelay::ReportRelay(QObject *parent) : QObject(parent), m_timer(this)
{
    m_timer.setInterval(kIntervalMs);
    connect(&m_timer, &QTimer::timeout, this, &ReportRelay::Tick);
}

ReportRelay::~ReportRelay() = default;

void ReportRelay::Post(Entry report, bool last)
{
    // Safe from any thread, as an emission is.
    if (!isSignalConnected(Mirror(report.signal)))
        return;
    if (QThread::currentThread() == thread()) {
        Flush();
        Deliver(report);
        return;
    }
    bool wake = false;
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        m_posted.push_back(std::move(report));
        if (!m_wakePending && (m_idle || last)) {
            m_wakePending = true;
            m_idle = false;
            wake = true;
        }
    }
    // At most once per wake of the receivers' thread, never per report.
    if (wake)
        QCoreApplication::postEvent(this, new QEvent(WakeEvent()));
}

bool ReportRelay::event(QEvent *event)
{
    if (event->type() != WakeEvent())
        return QObject::event(event);
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        m_wakePending = false;
    }
    // Started first: a receiver that runs an event loop of its own while
    // this batch is delivered gets the rest of it from the timer.
    if (!m_timer.isActive())
        m_timer.start();
    DeliverBatch();
    return true;
}

void ReportRelay::Tick()
{
    if (DeliverBatch())
        return;
    const std::lock_guard<std::mutex> lock(m_mutex);
    if (!m_posted.empty())
        return; // came meanwhile: the next tick takes it
    m_idle = true;
    m_timer.stop();
    // A job's relay lives as long as the job, which outlives its work; the
    // room its batches grew to goes now, and comes back if reports do.
    if (m_next >= m_batch.size()) {
        std::vector<Entry>().swap(m_batch);
        m_next = 0;
    }
    std::vector<Entry>().swap(m_posted);
}

void ReportRelay::Flush()
{
    // What is in hand first, then everything posted up to now.
    if (m_next < m_batch.size())
        DeliverBatch();
    DeliverBatch();
}

bool ReportRelay::DeliverBatch()
{
    if (m_next >= m_batch.size()) {
        m_batch.clear(); // keeps its room for the worker's next batch
        m_next = 0;
        const std::lock_guard<std::mutex> lock(m_mutex);
        m_batch.swap(m_posted);
    }
    const bool any = m_next < m_batch.size();
    // Members, not locals: a receiver's own event loop may deliver the rest
    // of this batch, or take the next one, before the call below returns.
    while (m_next < m_batch.size()) {
        const Entry report = std::move(m_batch[m_next++]);
        Deliver(report);
    }
    return any;
}
