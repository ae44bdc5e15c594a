/*
 * Tests StopableThread's pause and stop requests through SteppedWorker, whose run() signals each
 * arrival at a check point and then waits after every unit until the test lets it go on. The test
 * can therefore ask for a pause, a stop or a resume at a known unit and then check m_done, the
 * count of finished units. The tests expect Slot_WaitForConfirmStop to hold the worker at its next
 * CheckPoint, Slot_ContinueProcessing to let it go on, and Slot_ConfirmStop to make CheckPoint
 * return false.
 */
#include "stopablethread.h"
#include "threadend.h"

#include <QSemaphore>
#include <QSignalSpy>
#include <QTest>

#include <atomic>

namespace {

// A worker driven step by step: each unit of work waits for the test to
// release it, so the test knows exactly where the worker stands.
class SteppedWorker : public StopableThread
{
public:
    explicit SteppedWorker(int units) : StopableThread(nullptr), m_units(units) {}

    void run() override
    {
        for (int i = 0; i < m_units; ++i) {
            // Released before CheckPoint, so the test can tell the worker has arrived even while
            // CheckPoint holds it there.
            m_atCheckPoint.release();
            if (!CheckPoint())
                break;
            m_done.fetch_add(1);
            m_unitDone.release();
            // Waits for the test to release m_go, so the worker never starts the next unit on its
            // own.
            m_go.acquire();
        }
    }

    int m_units;
    std::atomic<int> m_done{0};
    QSemaphore m_atCheckPoint;
    QSemaphore m_unitDone;
    QSemaphore m_go;
};

} // namespace

class TestStopableThread : public QObject
{
    Q_OBJECT
private slots:
    void newThreadIsNotStopped();
    void pauseThenContinueResumesWithoutSkipping();
    void stopWhilePausedBeginsNoFurtherUnit();
    void stopWithoutPauseEndsAtNextCheckPoint();
    void waitForConfirmTwiceEmitsTwice();
    void continueWhileNotPausedChangesNothing();
};

void TestStopableThread::newThreadIsNotStopped()
{
    SteppedWorker w(0);
    QVERIFY(!w.IsStopped());
}

void TestStopableThread::pauseThenContinueResumesWithoutSkipping()
{
    SteppedWorker w(3);
    ThreadEnd end(&w);
    w.start();
    QVERIFY(w.m_unitDone.tryAcquire(1, 5000)); // unit 0 done
    w.Slot_WaitForConfirmStop();
    w.m_go.release();
    // Two permits: check point 0's was never taken, and check point 1's comes only after unit 0
    // was let go.
    QVERIFY(w.m_atCheckPoint.tryAcquire(2, 5000)); // reached check point 1, now waiting
    // Gives a worker that wrongly runs on time to do so; m_done staying at 1 shows CheckPoint held
    // it.
    QTest::qWait(50);
    QCOMPARE(w.m_done.load(), 1);
    w.Slot_ContinueProcessing();
    QVERIFY(w.m_unitDone.tryAcquire(1, 5000));
    QCOMPARE(w.m_done.load(), 2);
    w.m_go.release(2);
    QVERIFY(end.Wait(5000));
    QCOMPARE(w.m_done.load(), 3);
    QVERIFY(!w.IsStopped());
}

void TestStopableThread::stopWhilePausedBeginsNoFurtherUnit()
{
    SteppedWorker w(5);
    ThreadEnd end(&w);
    w.start();
    QVERIFY(w.m_unitDone.tryAcquire(1, 5000));
    w.Slot_WaitForConfirmStop();
    w.m_go.release();
    QVERIFY(w.m_atCheckPoint.tryAcquire(2, 5000));
    w.Slot_ConfirmStop();
    QVERIFY(end.Wait(5000));
    QCOMPARE(w.m_done.load(), 1);
    QVERIFY(w.IsStopped());
}

void TestStopableThread::stopWithoutPauseEndsAtNextCheckPoint()
{
    SteppedWorker w(5);
    ThreadEnd end(&w);
    w.start();
    QVERIFY(w.m_unitDone.tryAcquire(1, 5000));
    // Confirmed while the worker still waits on m_go, with no pause asked first; its next
    // CheckPoint then ends the loop.
    w.Slot_ConfirmStop();
    w.m_go.release();
    QVERIFY(end.Wait(5000));
    QCOMPARE(w.m_done.load(), 1);
    QVERIFY(w.IsStopped()); // still tells after the end
}

void TestStopableThread::waitForConfirmTwiceEmitsTwice()
{
    SteppedWorker w(0);
    QSignalSpy spy(&w, &StopableThread::Signal_WaitForConfirmStop);
    w.Slot_WaitForConfirmStop();
    w.Slot_WaitForConfirmStop();
    QCOMPARE(spy.count(), 2);
    w.Slot_ContinueProcessing();
}

void TestStopableThread::continueWhileNotPausedChangesNothing()
{
    SteppedWorker w(2);
    w.Slot_ContinueProcessing();
    ThreadEnd end(&w);
    w.start();
    QVERIFY(w.m_unitDone.tryAcquire(1, 5000));
    w.m_go.release(2);
    QVERIFY(end.Wait(5000));
    QCOMPARE(w.m_done.load(), 2);
    QVERIFY(!w.IsStopped());
}

QTEST_GUILESS_MAIN(TestStopableThread)
#include "tst_stopablethread.moc"
