#pragma once

#include <QMetaMethod>
#include <QObject>
#include <QString>
#include <QTimer>

#include <mutex>
#include <vector>

// Carries a worker's reports to the thread its receivers live in, in
// batches. A queued signal costs the worker an event of its own, an
// allocation and, on most event loops, a system call to wake the other
// thread; a job of many small files sent far more reports than it wrote
// files, and the two threads spent their time handing them over.
//
// Here the worker only appends each report to a buffer. The receivers'
// thread takes the whole buffer at most once every kIntervalMs and emits
// every report there, in the order the worker made them, through the
// subclass's signals. The worker wakes that thread only when it is idle, so
// it is woken a bounded number of times a second however many reports come;
// the last report of a job is delivered without waiting for the interval.
// A report made in the receivers' own thread is delivered at once, after
// every report that waits before it.
class ReportRelay : public QObject
{
    Q_OBJECT
public:
    // One report of a worker: which of its signals, and that signal's arguments.
    struct Entry
    {
        Entry() = default;
        explicit Entry(int signal, int a = 0, int b = 0) : signal(signal), a(a), b(b) {}
        Entry(int signal, quint64 count) : signal(signal), count(count) {}
        Entry(int signal, const QString &text, const QString &text2 = QString(), int a = 0)
            : signal(signal), a(a), text(text), text2(text2)
        {
        }

        int signal = 0;
        int a = 0;
        int b = 0;
        quint64 count = 0;
        QString text;
        QString text2;
    };

    // Less than two frames: nobody sees a report arrive this much later.
    static constexpr int kIntervalMs = 20;

    explicit ReportRelay(QObject *parent);
    ~ReportRelay() override;

    // From any thread. last: the worker's final report.
    void Post(Entry report, bool last = false);
    // In the receivers' thread: delivers every report posted so far, now;
    // what a receiver cuts afterwards gets nothing the worker sent before.
    void Flush();

protected:
    // Emits the signal that stands for the report, in the receivers' thread.
    virtual void Deliver(const Entry &report) = 0;
    // That signal, for a kind of report. A report that nobody receives is
    // not carried at all, as a queued signal without receivers makes no
    // event.
    virtual QMetaMethod Mirror(int kind) const = 0;
    bool event(QEvent *event) override;

private:
    void Tick();
    // Delivers the batch in hand, or else takes what was posted since the
    // last one and delivers that. Whether anything was delivered.
    bool DeliverBatch();

    std::mutex m_mutex;
    std::vector<Entry> m_posted; // guarded by m_mutex
    bool m_idle = true;          // guarded: no tick is due, so a report must wake
    bool m_wakePending = false;  // guarded: a wake-up event is on its way

    // The receivers' thread only. A receiver that runs an event loop of its
    // own gets the rest of the batch delivered inside it, in order, as
    // queued signals would be.
    std::vector<Entry> m_batch;
    size_t m_next = 0;
    QTimer m_timer;
};
