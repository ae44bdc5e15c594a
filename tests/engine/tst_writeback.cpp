#include "writeback.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <fcntl.h>
#include <future>
#include <mutex>
#include <thread>
#include <unistd.h>

namespace {

bool IsOpen(int fd)
{
    return ::fcntl(fd, F_GETFD) != -1 || errno != EBADF;
}

// The write-back's step as a disk that takes as long as the test wants: the
// first call is held until the test lets it go. Counts the calls.
class HeldDisk
{
public:
    HeldDisk()
    {
        WriteBack::SetRangeStep([this](int, qint64, qint64) {
            std::unique_lock<std::mutex> lock(m_mutex);
            if (m_calls++ == 0) {
                m_holding = true;
                m_changed.notify_all();
                m_changed.wait(lock, [this] { return m_released; });
            }
        });
    }
    ~HeldDisk()
    {
        Release();
        WriteBack::SetRangeStep({});
    }
    HeldDisk(const HeldDisk &) = delete;
    HeldDisk &operator=(const HeldDisk &) = delete;

    // Until the first call is held.
    bool WaitHolding()
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        return m_changed.wait_for(lock, std::chrono::seconds(60), [this] { return m_holding; });
    }
    void Release()
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        m_released = true;
        m_changed.notify_all();
    }
    int calls()
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        return m_calls;
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    int m_calls = 0;
    bool m_holding = false;
    bool m_released = false;
};

} // namespace

// The thread that starts the write-back of a restore's files and closes
// their handles.
class TestWriteBack : public QObject
{
    Q_OBJECT
private slots:
    void stopWhileTheDiskHoldsTheWriteBack();
};

// A stop while the disk holds the write-back of one file: the job's thread
// waiting for room goes on at once, its handle closed, and no write-back is
// started for the handles still waiting; every handle is closed.
void TestWriteBack::stopWhileTheDiskHoldsTheWriteBack()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    int fds[3];
    for (int k = 0; k < 3; ++k) {
        fds[k] = ::open(QFile::encodeName(dir.filePath(QStringLiteral("f%1").arg(k))).constData(),
                        O_CREAT | O_RDWR | O_CLOEXEC, 0644);
        QVERIFY(fds[k] >= 0);
    }
    HeldDisk disk;
    std::atomic<bool> stopped{false};
    WriteBack writeBack(2, [&stopped] { return stopped.load(); });
    writeBack.HandOver(fds[0], 100);
    QVERIFY(disk.WaitHolding());
    writeBack.HandOver(fds[1], 100); // waits behind the held one
    // No room for a third: the job waits, however long the disk takes.
    std::future<void> third =
        std::async(std::launch::async, [&] { writeBack.HandOver(fds[2], 100); });

    stopped.store(true);
    const bool wentOn = third.wait_for(std::chrono::seconds(30)) == std::future_status::ready;
    QVERIFY(IsOpen(fds[0])); // still held by the disk
    disk.Release();
    third.wait();
    QVERIFY2(wentOn, "the job waited for the disk after the stop");
    QVERIFY(!IsOpen(fds[2]));
    writeBack.Finish();
    QCOMPARE(disk.calls(), 1);
    for (const int fd : fds)
        QVERIFY(!IsOpen(fd));
}

QTEST_GUILESS_MAIN(TestWriteBack)
#include "tst_writeback.moc"
