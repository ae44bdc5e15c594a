#include "aheadqueue.h"

#include <QTest>

#include <cerrno>
#include <chrono>
#include <future>

// The queue between a job's read-ahead and the job: runs wait for room in
// its window, and the job meets a run's fault at the block where it lies.
class TestAheadQueue : public QObject
{
    Q_OBJECT
private slots:
    void runsThatDoNotFitTheWindow_data();
    void runsThatDoNotFitTheWindow();
};

void TestAheadQueue::runsThatDoNotFitTheWindow_data()
{
    QTest::addColumn<qint32>("blockSize");
    QTest::addColumn<qint32>("blockCount");
    QTest::addColumn<bool>("fits");
    // A window of 1000 bytes.
    QTest::newRow("a run as long as the window") << qint32(250) << qint32(4) << true;
    QTest::newRow("a run of blocks longer than the window") << qint32(300) << qint32(4) << false;
    QTest::newRow("one block longer than the window") << qint32(1001) << qint32(1) << false;
}

// However long a run is, the reading side never waits for room that cannot
// come: a run longer than the whole window faults before its first block,
// and the job meets that fault instead of waiting for the run.
void TestAheadQueue::runsThatDoNotFitTheWindow()
{
    QFETCH(qint32, blockSize);
    QFETCH(qint32, blockCount);
    QFETCH(bool, fits);
    AheadQueue queue(1000, 4);
    const AheadQueue::ItemPtr run =
        AheadItem::NewRun(0, 0, blockCount, blockSize, 0, AheadQueue::kRunBytes);
    QCOMPARE(run->length(), qint64(blockSize) * blockCount);

    std::future<bool> waited =
        std::async(std::launch::async, [&] { return queue.WaitForBytes(run.get()); });
    const bool returned = waited.wait_for(std::chrono::seconds(30)) == std::future_status::ready;
    if (!returned)
        queue.Cancel();
    QVERIFY2(returned, "the reading side waits for room that never comes");
    QVERIFY(waited.get());
    QCOMPARE(run->bytes != nullptr, fits);
    QCOMPARE(run->blocks, fits ? blockCount : 0);
    QCOMPARE(run->faultAfter, !fits);

    queue.Push(run, 0);
    queue.SetReady(run.get());
    queue.Finish();
    RunCursor cursor;
    const char *data = nullptr;
    qint32 len = 0;
    AheadQueue::ItemPtr faulted;
    for (qint32 b = 0; fits && b < blockCount; ++b) {
        QCOMPARE(cursor.Next(&queue, 0, &data, &len, &faulted), RunCursor::Result::Block);
        QCOMPARE(len, blockSize);
    }
    if (fits) {
        QCOMPARE(cursor.Next(&queue, 0, &data, &len, &faulted), RunCursor::Result::Ended);
        return;
    }
    QCOMPARE(cursor.Next(&queue, 0, &data, &len, &faulted), RunCursor::Result::Fault);
    QCOMPARE(faulted, run);
    QCOMPARE(faulted->error, EFBIG);
    QVERIFY(!faulted->errorString.isEmpty());
}

QTEST_GUILESS_MAIN(TestAheadQueue)
#include "tst_aheadqueue.moc"
